#pragma once
// Helpers of the fuzz targets: fuzz input as a file in memory (the readers
// take paths), and a small ebook built byte by byte.

#include "archive/format.h"
#include "platform/memoryfile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Fuzz input as a file in memory (the readers take paths).
class MemoryFile : public platform::MemoryFile {
  public:
    MemoryFile(const uint8_t* data, size_t size)
        : platform::MemoryFile(std::string_view(reinterpret_cast<const char*>(data), size)) {}
};

// Template bytes, an archive of a reading list and two stored pages, and
// the archive offset.
inline std::string SmallEbook() {
    std::string out = "TEMPLATE";
    const int32_t offset = static_cast<int32_t>(out.size());
    auto entry = [&out](const std::string& name, const std::string& data) {
        archive::PutInt32(out, static_cast<int32_t>(name.size()));
        out += name;
        archive::PutInt32(out, -1);
        out.append(archive::kChunkMarker, 4);
        archive::PutInt32(out, -static_cast<int32_t>(data.size()));
        out += data;
        archive::PutInt32(out, 0);
    };
    archive::PutInt32(out, 5);
    out += "Ebook";
    archive::PutInt32(out, 0);
    archive::PutInt32(out, 4);
    entry("/b/t.rea", "/b/a.htm\r\n/b/sub/c.htm\r\n");
    entry("/b/a.htm", "<a href='sub/c.htm#x'>c</a>");
    entry("/b/sub/c.htm", "<p id='x'>c</p>");
    entry("/b/bell.wav", "RIFF....WAVE");
    archive::PutInt32(out, 0);
    archive::PutInt32(out, offset);
    return out;
}

} // namespace fuzz
