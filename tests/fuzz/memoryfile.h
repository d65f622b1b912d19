#pragma once
// Helpers of the fuzz targets: fuzz input as a file in memory (the readers
// take paths), and a small ebook built byte by byte.

#include "archive/format.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzz {

class MemoryFile {
  public:
    MemoryFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz", MFD_CLOEXEC)) {
        size_t done = 0;
        while (fd_ >= 0 && done < size) {
            ssize_t wrote = write(fd_, data + done, size - done);
            if (wrote <= 0) {
                break;
            }
            done += static_cast<size_t>(wrote);
        }
    }
    ~MemoryFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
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
