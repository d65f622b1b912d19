/*
 * Implements the output streams: FileOutputStream writes through a POSIX descriptor and tracks its
 * own position, starting from the descriptor's offset and adding each byte written;
 * StringOutputStream appends to a string. A descriptor from Open is owned and closed, one given to
 * the constructor is only let go. Failures store errno in error_ and return false.
 */
#include "archive/stream.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace archive {

FileOutputStream::FileOutputStream(int fd) : fd_(fd), owned_(false) {
    // lseek fails on a pipe, so the position then starts at 0.
    off_t at = fd >= 0 ? lseek(fd, 0, SEEK_CUR) : -1;
    position_ = at < 0 ? 0 : static_cast<int64_t>(at);
}

FileOutputStream::~FileOutputStream() {
    Close();
}

bool FileOutputStream::Open(const std::string& path, bool create) {
    Close();
    int flags = O_WRONLY | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        error_ = errno;
        return false;
    }
    fd_ = fd;
    owned_ = true;
    position_ = 0;
    error_ = 0;
    return true;
}

bool FileOutputStream::SeekToEnd() {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    off_t end = lseek(fd_, 0, SEEK_END);
    if (end < 0) {
        error_ = errno;
        return false;
    }
    position_ = static_cast<int64_t>(end);
    return true;
}

bool FileOutputStream::Close() {
    if (fd_ < 0) {
        return true;
    }
    bool ok = true;
    if (owned_ && ::close(fd_) != 0) {
        error_ = errno;
        ok = false;
    }
    // The descriptor is dropped even when close fails, so a second Close returns true.
    fd_ = -1;
    owned_ = false;
    return ok;
}

bool FileOutputStream::Write(const void* data, size_t size) {
    if (fd_ < 0) {
        error_ = EBADF;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t done = ::write(fd_, bytes, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            error_ = errno;
            return false;
        }
        // A zero-byte write is reported as EIO, so the loop cannot spin forever.
        if (done == 0) {
            error_ = EIO;
            return false;
        }
        bytes += done;
        size -= static_cast<size_t>(done);
        position_ += done;
    }
    return true;
}

bool StringOutputStream::Write(const void* data, size_t size) {
    data_.append(static_cast<const char*>(data), size);
    return true;
}

} // namespace archive
