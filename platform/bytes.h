#pragma once
// Integers read from bytes in a file's own order. The caller makes sure the
// bytes are there (at + width <= bytes.size()).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

inline uint32_t Byte(std::string_view bytes, size_t at) {
    return static_cast<unsigned char>(bytes[at]);
}

inline uint32_t Big16(std::string_view bytes, size_t at) {
    return Byte(bytes, at) << 8 | Byte(bytes, at + 1);
}

inline uint32_t Big32(std::string_view bytes, size_t at) {
    return Big16(bytes, at) << 16 | Big16(bytes, at + 2);
}

inline uint32_t Little16(std::string_view bytes, size_t at) {
    return Byte(bytes, at) | Byte(bytes, at + 1) << 8;
}

inline uint32_t Little32(std::string_view bytes, size_t at) {
    return Little16(bytes, at) | Little16(bytes, at + 2) << 16;
}

inline uint64_t Little64(std::string_view bytes, size_t at) {
    return Little32(bytes, at) | uint64_t{Little32(bytes, at + 4)} << 32;
}

} // namespace platform
