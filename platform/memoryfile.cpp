#include "platform/memoryfile.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

MemoryFile::MemoryFile(std::string_view bytes) : fd_(memfd_create("memory", MFD_CLOEXEC)) {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        ssize_t wrote = write(fd_, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            close(fd_);
            fd_ = -1;
            break;
        }
        done += static_cast<size_t>(wrote);
    }
}

MemoryFile::~MemoryFile() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

} // namespace platform
