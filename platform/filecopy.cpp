#include "platform/filecopy.h"

#include "platform/fileio.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The most bytes of the target's name that a temporary file's name holds.
constexpr size_t kMaxNameInTemporary = 128;

// The process's file mode creation mask, read without changing it (umask()
// would change it for every thread for a moment).
mode_t CurrentUmask() {
    std::string status;
    if (ReadWholeFile("/proc/self/status", status)) {
        size_t at = status.find("\nUmask:");
        if (at != std::string::npos) {
            return static_cast<mode_t>(std::strtoul(status.c_str() + at + 8, nullptr, 8)) & 0777;
        }
    }
    return 022;
}

} // namespace

int CreateTemporaryBeside(const std::string& target, std::string& name, mode_t mode, int at) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // A long name is cut, so that the temporary name stays within the
    // 255 bytes that a file name may have.
    const std::string stem =
        FolderPart(target) + "." + FileNamePart(target).substr(0, kMaxNameInTemporary) + ".tmp-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
            return -1;
        }
        name = stem;
        for (unsigned char byte : random) {
            name += kLetters[byte % (sizeof kLetters - 1)];
        }
        int fd =
            openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

bool WriteFileAtomically(const std::string& givenPath, const std::string& data) {
    const std::string path = FollowLink(givenPath);
    // An existing file that may not be written stays as it is.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) {
        return false;
    }
    if (IsFolder(path)) {
        errno = EISDIR;
        return false;
    }
    struct stat info {};
    mode_t mode = 0666 & ~CurrentUmask();
    if (stat(path.c_str(), &info) == 0) {
        mode = info.st_mode & 07777;
    }
    return ReplaceFileAtomically(path, data, mode);
}

bool ReplaceFileAtomically(const std::string& path, const std::string& data, mode_t mode) {
    std::string temporary;
    int fd = CreateTemporaryBeside(path, temporary);
    if (fd < 0) {
        return false;
    }
    // The data reaches the disk before the rename, so that a crash leaves
    // either the old file or the new one.
    bool ok = WriteAll(fd, data.data(), data.size()) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        unlink(temporary.c_str());
        errno = error;
    }
    return ok;
}

bool ReadWholeFile(const std::string& path, std::string& data) {
    int fd = OpenRegularFile(path);
    if (fd < 0) {
        return false;
    }
    Descriptor closer(fd);
    data.clear();
    return ReadRest(fd, data, data.max_size());
}

bool CopyFile(const std::string& source, const std::string& target) {
    int in = OpenRegularFile(source);
    if (in < 0) {
        return false;
    }
    struct stat info {};
    if (fstat(in, &info) != 0) {
        close(in);
        return false;
    }
    // A file copied onto itself would be emptied by the truncation below.
    if (FileIdOfPath(target) == FileId{info.st_dev, info.st_ino}) {
        close(in);
        return false;
    }
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return false;
    }
    char buffer[65536];
    int error = 0;
    size_t got = sizeof buffer;
    bool ok = true;
    while (ok && got == sizeof buffer) {
        got = ReadUpTo(in, buffer, sizeof buffer, &error);
        ok = error == 0 && WriteAll(out, buffer, got);
    }
    ok = ok && fchmod(out, info.st_mode & 07777) == 0;
    ok = (close(out) == 0) && ok;
    close(in);
    if (!ok) {
        unlink(target.c_str());
    }
    return ok;
}

bool DeleteFile(const std::string& path) {
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}

std::optional<FileId> FileIdOfPath(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return FileId{info.st_dev, info.st_ino};
}

std::optional<FileId> FileIdOf(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return std::nullopt;
    }
    return FileId{info.st_dev, info.st_ino};
}

bool SameFile(const std::string& a, const std::string& b) {
    const auto first = FileIdOfPath(a);
    return first && first == FileIdOfPath(b);
}

TemporaryFile::~TemporaryFile() {
    if (!path_.empty()) {
        unlink(path_.c_str());
    }
}

bool TemporaryFile::Create(const std::string& target, bool ordinaryMode, int* error) {
    std::string name;
    int fd = CreateTemporaryBeside(target, name, ordinaryMode ? 0666 : 0600);
    if (fd < 0) {
        if (error != nullptr) {
            *error = errno;
        }
        return false;
    }
    close(fd);
    path_ = std::move(name);
    return true;
}

bool TemporaryFile::RenameTo(const std::string& target) {
    if (rename(path_.c_str(), target.c_str()) != 0) {
        return false;
    }
    path_.clear();
    return true;
}

} // namespace platform
