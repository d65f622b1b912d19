/*
 * Wraps POSIX write, read and open so that callers see whole transfers. Writes and reads loop past
 * EINTR and short counts. ReadUpTo and ReadAtMost share one loop that differs only in read versus
 * pread. ReadRest grows a string through ReadUpTo, and OpenRegularFile checks the file type on the
 * descriptor it opened.
 */
#include "platform/fileio.h"

#include "platform/errors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool WriteAll(int fd, const void* data, size_t size, int* error) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = write(fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A write that moves no bytes counts as a failure rather than being retried, so the loop
        // cannot spin.
        if (written <= 0) {
            if (error != nullptr) {
                // A write of nothing says no reason: the device's error.
                *error = written < 0 ? errno : EIO;
            }
            return false;
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

namespace {

// The one read loop: read() from the file position, or pread() from
// *offset onwards, until count bytes are in or the file ends or fails.
size_t ReadLoop(int fd, const int64_t* offset, void* buffer, size_t count, int* error) {
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    int failure = 0;
    while (done < count) {
        // With an offset, each pread starts at *offset plus the bytes already read, so the file
        // position never moves.
        ssize_t got = offset == nullptr
                          ? read(fd, bytes + done, count - done)
                          : pread(fd, bytes + done, count - done,
                                  static_cast<off_t>(*offset + static_cast<int64_t>(done)));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            failure = errno;
        }
        // Zero bytes means end of file, and failure then stays 0, so callers can tell the end of
        // the file from an error.
        if (got <= 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    if (error != nullptr) {
        *error = failure;
    }
    return done;
}

} // namespace

size_t ReadUpTo(int fd, void* buffer, size_t count, int* error) {
    return ReadLoop(fd, nullptr, buffer, count, error);
}

size_t ReadAtMost(int fd, int64_t offset, void* buffer, size_t count, int* error) {
    return ReadLoop(fd, &offset, buffer, count, error);
}

// The least a read after the first asks for.
constexpr size_t kGrowth = 65536;

bool ReadRest(int fd, std::string& data, size_t most, size_t first, int* error) {
    int failed = 0;
    // The first request is at least 1 byte and at most the room left under most. A string already
    // holding most or more bytes gives want 0 and no read. With most 100, data empty and first
    // 65536, want is 100.
    size_t want = std::min(std::max<size_t>(first, 1), most - std::min(most, data.size()));
    while (want > 0) {
        const size_t done = data.size();
        data.resize(done + want);
        const size_t got = ReadUpTo(fd, data.data() + done, want, &failed);
        data.resize(done + got);
        if (got < want) {
            break;
        }
        // Each later request is as large as data already is, at least kGrowth and capped by most.
        // After a full first read of 65536 bytes the next asks for 65536, then 131072.
        want = std::min(most - data.size(), std::max<size_t>(data.size(), kGrowth));
    }
    if (error != nullptr) {
        *error = failed;
    }
    return failed == 0;
}

void Descriptor::Reset(int fd) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
}

int OpenRegularFile(const std::string& path, struct stat* status, OpenRefusal* refusal) {
    OpenRefusal ignored;
    OpenRefusal& why = refusal != nullptr ? *refusal : ignored;
    // Set first, so that a failed open or fstat returns with cannotOpen.
    why = OpenRefusal::cannotOpen;
    // Non-blocking, so that opening a FIFO does not wait for its writer;
    // it makes no difference to regular files.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        // close may overwrite errno, so the fstat's reason is saved and restored.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    // The type is checked on the open descriptor, not the path, so the file checked is the one
    // returned.
    if (!S_ISREG(info.st_mode)) {
        why = S_ISDIR(info.st_mode) ? OpenRefusal::folder : OpenRefusal::notRegular;
        close(fd);
        if (why == OpenRefusal::folder) {
            errno = EISDIR;
        }
        return -1;
    }
    why = OpenRefusal::none;
    if (status != nullptr) {
        *status = info;
    }
    return fd;
}

int OpenRegularFileOrThrow(const std::string& path) {
    OpenRefusal refusal = OpenRefusal::none;
    int fd = OpenRegularFile(path, nullptr, &refusal);
    if (fd < 0) {
        if (refusal == OpenRefusal::notRegular) {
            throw Error(CannotOpen(path).what() + std::string(": it is not a regular file"));
        }
        throw CannotOpen(path);
    }
    return fd;
}

} // namespace platform
