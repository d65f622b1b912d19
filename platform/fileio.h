#pragma once
// Whole reads and writes on open descriptors: short transfers and
// interrupted calls are retried.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace platform {

// Writes all size bytes; false when a write fails, with its errno in error
// when it is given.
bool WriteAll(int fd, const void* data, size_t size, int* error = nullptr);

// Reads up to count bytes from the file position; returns how many were
// read, fewer only at the end of the file or on an error. When error is
// given, it receives the errno of a read that failed, 0 when none did (a
// short count then means the end of the file).
size_t ReadUpTo(int fd, void* buffer, size_t count, int* error = nullptr);

// Reads up to count bytes at offset (without moving the file position), as
// ReadUpTo does.
size_t ReadAtMost(int fd, int64_t offset, void* buffer, size_t count, int* error = nullptr);

// Appends to data what fd holds from its file position on, until the end
// of the file or until data holds `most` bytes. The first read asks for
// `first` bytes (the size the caller expects, say), each further one for as
// many as data holds (64 KiB at least), so that a file of unknown size takes
// few reads. False
// when a read fails, with its errno in error when it is given; what was
// read stays in data. The descriptor stays open.
bool ReadRest(int fd, std::string& data, size_t most, size_t first = 65536, int* error = nullptr);

// A descriptor closed when it goes away, on every path out of its scope.
class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }
    void Reset(int fd);

  private:
    int fd_;
};

// Why OpenRegularFile gave no descriptor.
enum class OpenRefusal {
    none,
    cannotOpen, // the open or its fstat failed: errno says why
    folder,     // errno EISDIR
    notRegular, // a FIFO, device or socket
};

// Opens path for reading when it is a regular file. A FIFO, device or socket
// is refused without waiting for a writer, and so is a folder; -1 then, or
// when the open fails, with the reason in refusal when it is given.
// When info is given, it receives the open file's status.
int OpenRegularFile(const std::string& path, struct stat* info = nullptr,
                    OpenRefusal* refusal = nullptr);

// The same, throwing platform::Error: "Cannot open file <path>", with
// ": it is not a regular file" when that is why.
int OpenRegularFileOrThrow(const std::string& path);

} // namespace platform
