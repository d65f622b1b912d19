/*
 * Copies bytes into an anonymous in-memory file whose descriptor the object owns and closes.
 */
#include "platform/memoryfile.h"

#include "platform/fileio.h"

#include <sys/mman.h>
#include <unistd.h>

namespace platform {

MemoryFile::MemoryFile(std::string_view bytes) : fd_(memfd_create("memory", MFD_CLOEXEC)) {
    // A failed write closes the file and sets fd_ to -1, so ok() is false.
    if (fd_ >= 0 && !WriteAll(fd_, bytes.data(), bytes.size())) {
        close(fd_);
        fd_ = -1;
    }
}

MemoryFile::~MemoryFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

} // namespace platform
