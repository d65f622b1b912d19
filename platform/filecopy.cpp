#include "platform/filecopy.h"

#include "platform/fileio.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Creates a temporary file beside path; returns its descriptor (or -1) and name.
int CreateTemporaryBeside(const std::string& path, std::string& temporary) {
    temporary = path + ".tmp-XXXXXX";
    return mkstemp(temporary.data());
}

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

// A symbolic link is written through: the file it names is replaced, and
// the link stays.
std::string ThroughLinks(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
        return path;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string target(resolved);
    free(resolved);
    return target;
}

} // namespace

bool WriteFileAtomically(const std::string& givenPath, const std::string& data) {
    const std::string path = ThroughLinks(givenPath);
    // An existing file that may not be written stays as it is.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) {
        return false;
    }
    if (IsFolder(path)) {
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
        unlink(temporary.c_str());
    }
    return ok;
}

bool ReadWholeFile(const std::string& path, std::string& data) {
    int fd = OpenRegularFile(path);
    if (fd < 0) {
        return false;
    }
    data.clear();
    char buffer[65536];
    bool ok = true;
    while (true) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        if (got == 0) {
            break;
        }
        data.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return ok;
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
    bool ok = true;
    char buffer[65536];
    while (ok) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = WriteAll(out, buffer, static_cast<size_t>(got));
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

bool TemporaryFile::Create(const std::string& target, bool ordinaryMode) {
    std::string name = FolderPart(target) + "." + FileNamePart(target) + ".tmp-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) {
        return false;
    }
    bool ok = !ordinaryMode || fchmod(fd, 0666 & ~CurrentUmask()) == 0;
    close(fd);
    path_ = std::move(name);
    return ok;
}

bool TemporaryFile::RenameTo(const std::string& target) {
    if (rename(path_.c_str(), target.c_str()) != 0) {
        return false;
    }
    path_.clear();
    return true;
}

} // namespace platform
