#pragma once
// Whole reads and writes on open descriptors: short transfers and
// interrupted calls are retried.

#include <cstddef>
#include <cstdint>

namespace platform {

// Writes all size bytes; false when a write fails.
bool WriteAll(int fd, const void* data, size_t size);

// Reads up to count bytes at offset (without moving the file position);
// returns how many were read, fewer at the end of the file or on an error.
size_t ReadAtMost(int fd, int64_t offset, void* buffer, size_t count);

} // namespace platform
