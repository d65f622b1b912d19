#pragma once
// The archive format: an ebook is the viewer template's bytes, the archive and
// an int32 archive offset. Every int32 is little-endian two's complement.
//
// archive  := header entry* endMark
// header   := int32 titleLength, title bytes, int32 totalSize, int32 fileCount
// entry    := int32 nameLength (>= 1), name bytes, int32 dosDate, chunkStream?
// chunkStream := chunkMarker, record*, int32 0 (terminator)
// record   := int32 L (!= 0), then L bytes of one zlib stream (L > 0) or
//             -L stored bytes (L < 0)
// endMark  := int32 0

#include "platform/bytes.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace archive {

// "EC2" followed by a zero byte.
constexpr char kChunkMarker[4] = {'E', 'C', '2', '\0'};
constexpr int32_t kChunkMarkerValue = 3294021;
// Every chunk holds at most this many bytes of the file.
constexpr int32_t kChunkSize = 16384;
// Sizes and offsets are int32: nothing may pass this.
constexpr int64_t kMaxInt32 = 2147483647;
// Bytes of the archive offset behind the archive.
constexpr int kOffsetSize = 4;

inline void PutInt32(std::string& out, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                     static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
    out.append(bytes, 4);
}

inline int32_t GetInt32(const unsigned char* bytes) {
    return static_cast<int32_t>(
        platform::Little32(std::string_view(reinterpret_cast<const char*>(bytes), 4), 0));
}

} // namespace archive
