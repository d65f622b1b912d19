// Writes a bare archive of many small entries for bench/entries_run: each a
// page of a few words in one compressed chunk record, under a path as deep
// as an author's folders.
//
//   qb_many_entries TARGET COUNT

#include "archive/format.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <zlib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s TARGET COUNT\n", argv[0]);
        return 2;
    }
    // COUNT is read in base 10. Text that is no number gives 0, which writes only the header and
    // the closing zero.
    const long count = std::strtol(argv[2], nullptr, 10);
    const std::string page = "<p>A page of a few words.</p>";
    // Every entry holds the same page, so it is compressed once here and the same bytes are reused
    // for each entry.
    uLongf packedSize = compressBound(static_cast<uLong>(page.size()));
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
              reinterpret_cast<const Bytef*>(page.data()), static_cast<uLong>(page.size()),
              Z_BEST_SPEED);
    // compress2 has set packedSize to the actual compressed length.
    packed.resize(packedSize);

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::string bytes;
    // The header holds the title's length and the title, then the uncompressed total of 29 bytes
    // times count, then the entry count. Both values are cast to int32.
    archive::PutInt32(bytes, 5);
    bytes += "Ebook";
    archive::PutInt32(bytes, static_cast<int32_t>(count * page.size()));
    archive::PutInt32(bytes, static_cast<int32_t>(count));
    for (long i = 0; i < count; ++i) {
        char name[64];
        // The seven-digit, zero-padded number keeps every name distinct and of one length for up
        // to 10,000,000 entries.
        std::snprintf(name, sizeof name, "/home/ann/books/novel/pages/page%07ld.htm", i);
        archive::PutInt32(bytes, static_cast<int32_t>(std::string(name).size()));
        bytes += name;
        archive::PutInt32(bytes, 0x5A6E8A3C); // 2025-03-14 17:20:56
        // After the name and the stamp come the marker, one record whose positive length marks it
        // as compressed, and a zero that ends this entry's records.
        bytes.append(archive::kChunkMarker, 4);
        archive::PutInt32(bytes, static_cast<int32_t>(packed.size()));
        bytes += packed;
        archive::PutInt32(bytes, 0);
        // The buffer is written out whenever it passes 1 MiB, so memory stays small for any count.
        if (bytes.size() > (1 << 20)) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            bytes.clear();
        }
    }
    // A zero after the last entry ends the archive.
    archive::PutInt32(bytes, 0);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    return std::fclose(out) == 0 ? 0 : 1;
}
