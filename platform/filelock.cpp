#include "platform/filelock.h"

#include "platform/paths.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

FileLock::FileLock(const std::string& path)
    : lockPath_(FolderPart(path) + "." + FileNamePart(path) + ".lock") {
    // The holder removes the file when it is done, so the file locked here
    // may be gone by the time the lock is granted: lock again then.
    for (int attempt = 0; attempt < 10; ++attempt) {
        int fd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            state_ = State::unavailable;
            return;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            state_ = errno == EWOULDBLOCK ? State::busy : State::unavailable;
            return;
        }
        struct stat held {};
        struct stat named {};
        if (fstat(fd, &held) == 0 && stat(lockPath_.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            fd_ = fd;
            state_ = State::locked;
            return;
        }
        close(fd);
    }
    state_ = State::busy;
}

FileLock::~FileLock() {
    Release();
}

FileLock::FileLock(FileLock&& other) noexcept
    : lockPath_(std::move(other.lockPath_)), fd_(std::exchange(other.fd_, -1)),
      state_(other.state_) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        lockPath_ = std::move(other.lockPath_);
        fd_ = std::exchange(other.fd_, -1);
        state_ = other.state_;
    }
    return *this;
}

void FileLock::Release() {
    if (fd_ < 0) {
        return;
    }
    // Removed while still held, so that no other run locks the old file.
    unlink(lockPath_.c_str());
    close(fd_);
    fd_ = -1;
}

} // namespace platform
