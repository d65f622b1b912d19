#pragma once
// Bytes as a file that lives in memory only (memfd), for code that reads
// from a path: /proc/self/fd/N names it while the object lives. The bytes
// never reach the disk.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class MemoryFile {
  public:
    explicit MemoryFile(std::string_view bytes);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // False when the file could not be made or written.
    bool ok() const { return fd_ >= 0; }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

  private:
    int fd_;
};

} // namespace platform
