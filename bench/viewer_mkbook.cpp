// Writes a large ebook quickly for the viewer benchmark: the viewer template,
// an archive of a first page, a picture and big incompressible "pictures"
// made of stored chunk records, and the archive offset. The bytes follow the
// archive format exactly; only the compression is left out, which the format
// allows for chunks that do not shrink.
//
//   qb_viewer_mkbook TEMPLATE TARGET MEGABYTES [cjk]
//
// With "cjk" the first page holds 20,000 different CJK ideographs, each
// once, in paragraphs: a page whose every character is measured and drawn
// for the first time.

#include "archive/format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

constexpr int64_t kEntryBytes = 64LL << 20; // each big picture: 64 MiB at most

std::string Int32(int32_t value) {
    std::string out;
    archive::PutInt32(out, value);
    return out;
}

// One compressed chunk record of a small text.
std::string CompressedRecord(const std::string& text) {
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  Z_BEST_SPEED) != Z_OK) {
        std::fprintf(stderr, "compression failed\n");
        std::exit(1);
    }
    out.resize(size);
    return Int32(static_cast<int32_t>(out.size())) + out;
}

// An entry of a small file (one compressed chunk).
std::string SmallEntry(const std::string& name, const std::string& bytes) {
    std::string entry = Int32(static_cast<int32_t>(name.size())) + name + Int32(0x2A6E53D6) +
                        std::string(archive::kChunkMarker, 4);
    for (size_t at = 0; at < bytes.size(); at += archive::kChunkSize) {
        entry += CompressedRecord(bytes.substr(at, archive::kChunkSize));
    }
    return entry + Int32(0);
}

// The first page: a title and a line, or 20,000 different CJK ideographs
// (U+4E00 on) in paragraphs of 40.
std::string FirstPage(bool cjk) {
    std::string page = "<html><head><title>A Big Book</title></head><body><h1>A Big Book</h1>";
    if (!cjk) {
        return page + "<p>Its pictures fill the rest of the file.</p>"
                      "<p><img src=\"dot.bmp\"></p></body></html>";
    }
    constexpr uint32_t kFirst = 0x4E00;
    constexpr uint32_t kCount = 20000;
    for (uint32_t c = kFirst; c < kFirst + kCount; ++c) {
        if ((c - kFirst) % 40 == 0) {
            page += c == kFirst ? "<p>" : "</p><p>";
        }
        page += static_cast<char>(0xE0 | (c >> 12));
        page += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        page += static_cast<char>(0x80 | (c & 0x3F));
    }
    return page + "</p><p><img src=\"dot.bmp\"></p></body></html>";
}

class Writer {
  public:
    explicit Writer(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
        if (file_ == nullptr) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
    ~Writer() {
        if (file_ != nullptr && std::fclose(file_) != 0) {
            std::perror("close");
            std::exit(1);
        }
    }
    void Put(const void* data, size_t size) {
        if (std::fwrite(data, 1, size, file_) != size) {
            std::perror("write");
            std::exit(1);
        }
        written_ += static_cast<int64_t>(size);
    }
    void Put(const std::string& bytes) { Put(bytes.data(), bytes.size()); }
    int64_t Written() const { return written_; }

  private:
    FILE* file_;
    int64_t written_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    const bool cjk = argc == 5 && std::string(argv[4]) == "cjk";
    if (argc != 4 && !cjk) {
        std::fprintf(stderr, "usage: %s TEMPLATE TARGET MEGABYTES [cjk]\n", argv[0]);
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::string templateBytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (templateBytes.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    int64_t total = std::atoll(argv[3]) << 20;

    const std::string folder = "/books/big/";
    std::vector<std::string> lines = {folder + "Welcome.htm"};
    int64_t bigCount = (total + kEntryBytes - 1) / kEntryBytes;
    for (int64_t i = 0; i < bigCount; ++i) {
        lines.push_back(folder + "Plate" + std::to_string(i) + ".jpg");
    }
    std::string readingList;
    for (const auto& line : lines) {
        readingList += line + "\r\n";
    }
    const std::string page = FirstPage(cjk);
    // A 1x1 BMP.
    const std::string dot("BM\x3a\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00"
                          "\x01\x00\x00\x00\x01\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00"
                          "\x04\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00"
                          "\x00\x00\x00\x00\x00\x00\xff\x00",
                          58);

    Writer out(argv[2]);
    out.Put(templateBytes);
    int64_t offset = out.Written();
    const std::string title = "Ebook";
    int64_t totalSize = total + static_cast<int64_t>(readingList.size() + page.size() + dot.size());
    out.Put(Int32(static_cast<int32_t>(title.size())) + title +
            Int32(static_cast<int32_t>(std::min<int64_t>(totalSize, archive::kMaxInt32))) +
            Int32(static_cast<int32_t>(lines.size() + 2)));
    out.Put(SmallEntry("/books/big/big.rea", readingList));
    out.Put(SmallEntry(folder + "welcome.htm", page));
    out.Put(SmallEntry(folder + "dot.bmp", dot));

    std::vector<uint64_t> chunk(archive::kChunkSize / 8);
    uint64_t state = 0x9E3779B97F4A7C15ULL;
    int64_t left = total;
    for (int64_t i = 0; i < bigCount; ++i) {
        std::string name = "/books/big/plate" + std::to_string(i) + ".jpg";
        out.Put(Int32(static_cast<int32_t>(name.size())) + name + Int32(0x2A6E53D6) +
                std::string(archive::kChunkMarker, 4));
        int64_t bytes = std::min(left, kEntryBytes);
        left -= bytes;
        for (int64_t done = 0; done < bytes; done += archive::kChunkSize) {
            int32_t size =
                static_cast<int32_t>(std::min<int64_t>(bytes - done, archive::kChunkSize));
            for (auto& word : chunk) { // xorshift: bytes that do not compress
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                word = state;
            }
            out.Put(Int32(-size));
            out.Put(chunk.data(), static_cast<size_t>(size));
        }
        out.Put(Int32(0));
    }
    out.Put(Int32(0)); // end mark
    out.Put(Int32(static_cast<int32_t>(offset)));
    return 0;
}
