/*
 * Implements BeneathFolder. Open makes and opens the root folder once. WriteFile then calls
 * OpenParents, which walks the relative path one part at a time, opening each part by name inside
 * the descriptor of the one before with O_NOFOLLOW. WriteFile inspects the final place with
 * fstatat without following links, streams the produced bytes into a temporary file beside that
 * place, and renames the temporary file into the place. Every result carries a code, an errno and
 * a message. The Temporary guard removes the temporary file on every exit but success.
 */
#include "platform/beneath.h"

#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

// Builds a non-done result; error stays 0 for problems that come from no system call, such as
// inTheWay.
BeneathResult Problem(BeneathResult::Code code, std::string message, int error = 0) {
    BeneathResult result;
    result.code = code;
    result.error = error;
    result.message = std::move(message);
    return result;
}

// "<what> <path>: <why>" for the errno error.
BeneathResult Failed(const char* what, const std::string& path, int error) {
    return Problem(BeneathResult::Code::failed,
                   std::string(what) + " " + path + ": " + std::strerror(error), error);
}

// The temporary file of one write: removed when the object goes unless it
// was renamed into its place.
class Temporary {
  public:
    explicit Temporary(int folder) : folder_(folder) {}
    // Unlinks by name relative to the folder descriptor, so that descriptor must still be open; in
    // WriteFile the guard is declared after the folder's Descriptor and is therefore destroyed
    // first.
    ~Temporary() {
        if (!name_.empty()) {
            ::unlinkat(folder_, name_.c_str(), 0);
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    // Returned by reference so CreateTemporaryBeside can fill in the name it picked.
    std::string& Name() { return name_; }
    // An empty name is the signal that the destructor must leave the file alone.
    void Kept() { name_.clear(); }

  private:
    int folder_;
    std::string name_;
};

} // namespace

BeneathFolder::~BeneathFolder() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

BeneathFolder::BeneathFolder(BeneathFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

// The self-move check keeps the object from closing the descriptor it is about to keep.
BeneathFolder& BeneathFolder::operator=(BeneathFolder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

BeneathFolder BeneathFolder::Open(const std::string& path, BeneathResult& result) {
    // Reset first so a success leaves the code as done with an empty message.
    result = {};
    // Something else than a folder in its place is told by the open.
    int error = 0;
    // ENOTDIR is let through so that the open below reports the clearer notAFolder message.
    if (!MakeFolders(path, 0777, &error) && error != ENOTDIR) {
        result = Failed("cannot create", path, error);
        return {};
    }
    // O_DIRECTORY makes a non-folder fail with ENOTDIR instead of opening.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        result = errno == ENOTDIR
                     ? Problem(BeneathResult::Code::notAFolder, path + " is not a folder", errno)
                     : Failed("cannot open", path, errno);
        return {};
    }
    return BeneathFolder(fd, path);
}

int BeneathFolder::OpenParents(const std::string& relative, BeneathResult& result) const {
    // A duplicate lets the walk replace and close descriptors freely and hand one to the caller,
    // while fd_ stays untouched; a relative path with no '/' returns just this duplicate.
    Descriptor folder(::fcntl(fd_, F_DUPFD_CLOEXEC, 0));
    if (folder.Get() < 0) {
        result = Failed("cannot open", path_, errno);
        return -1;
    }
    size_t start = 0;
    size_t stop;
    while ((stop = relative.find('/', start)) != std::string::npos) {
        const std::string part = relative.substr(start, stop - start);
        const std::string shown = path_ + "/" + relative.substr(0, stop);
        start = stop + 1;
        // EEXIST is accepted; the openat below then decides whether what exists is a folder.
        if (::mkdirat(folder.Get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
            result = Failed("cannot create", shown, errno);
            return -1;
        }
        const int next =
            ::openat(folder.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            result = errno == ENOTDIR || errno == ELOOP ? Problem(BeneathResult::Code::notAFolder,
                                                                  shown + " is not a folder", errno)
                                                        : Failed("cannot open", shown, errno);
            return -1;
        }
        folder.Reset(next);
    }
    // Ownership passes to the caller, which wraps the descriptor in its own Descriptor.
    return folder.Release();
}

BeneathResult BeneathFolder::WriteFile(const std::string& relative, const BeneathWrite& write,
                                       const FileProducer& produce) const {
    using Code = BeneathResult::Code;
    const std::string target = path_ + "/" + relative;
    BeneathResult result;
    Descriptor folder(OpenParents(relative, result));
    if (folder.Get() < 0) {
        return result;
    }
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole string is the leaf.
    const std::string leaf = relative.substr(relative.rfind('/') + 1);

    // What is in the place now.
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW makes a link show up as a link rather than as whatever it points to.
    const bool exists = ::fstatat(folder.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists) {
        if (S_ISDIR(info.st_mode)) {
            return Problem(Code::inTheWay, target + " is a folder");
        }
        if (S_ISLNK(info.st_mode)) {
            return Problem(Code::inTheWay, target + " is a symbolic link");
        }
        if (!S_ISREG(info.st_mode)) {
            return Problem(Code::inTheWay, target + " is not a regular file");
        }
        // A missing callback counts as a refusal; declined carries no message.
        if (!write.mayReplace || !write.mayReplace()) {
            return Problem(Code::declined, {});
        }
    } else if (errno != ENOENT) {
        return Failed("cannot create", target, errno);
    }

    // The bytes, into a new file beside the place.
    Temporary temporary(folder.Get());
    Descriptor out(CreateTemporaryBeside(leaf, temporary.Name(), 0666, folder.Get()));
    if (out.Get() < 0) {
        const int error = errno;
        temporary.Kept(); // nothing was made
        return Failed("cannot create", target, error);
    }
    int writeError = 0;
    // After the first write error the remaining pieces are skipped. An exception from produce
    // unwinds through the guard, which removes the temporary file.
    produce([&](std::string_view piece) {
        if (writeError == 0) {
            WriteAll(out.Get(), piece.data(), piece.size(), &writeError);
        }
    });
    if (writeError != 0) {
        return Failed("cannot write", target, writeError);
    }
    if (write.modified) {
        // Access and modification time are both set to the given second, with zero nanoseconds.
        const timespec times[2] = {{*write.modified, 0}, {*write.modified, 0}};
        ::futimens(out.Get(), times);
    }
    // Released before close so the Descriptor does not close it again; a failing close counts as a
    // failed write.
    if (::close(out.Release()) != 0) {
        return Failed("cannot write", target, errno);
    }

    // Into the place: a file that appeared since the look is not replaced
    // unasked (a file system without RENAME_NOREPLACE gets a plain rename).
    int renamed = ::renameat2(folder.Get(), temporary.Name().c_str(), folder.Get(), leaf.c_str(),
                              exists ? 0 : RENAME_NOREPLACE);
    // The plain rename fallback is used only when the place was empty, since RENAME_NOREPLACE is
    // requested only then.
    if (renamed != 0 && errno == EINVAL && !exists) {
        renamed = ::renameat(folder.Get(), temporary.Name().c_str(), folder.Get(), leaf.c_str());
    }
    if (renamed != 0) {
        // EEXIST means a file took the place after the fstatat check; that file stays and the
        // guard removes the temporary file.
        return errno == EEXIST
                   ? Problem(Code::appeared, target + " appeared while it was written: it was kept",
                             EEXIST)
                   : Failed("cannot create", target, errno);
    }
    temporary.Kept();
    // result still holds the done value that OpenParents left in it.
    return result;
}

} // namespace platform
