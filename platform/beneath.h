#pragma once
// Files beneath a folder, never through a link. The folder is opened once;
// each folder on the way to a file is made when missing and opened by its
// name in the one before, so that a link or a file anywhere on the way stops
// the write instead of leading it elsewhere. A file is written under a new
// temporary name beside its place and renamed there when it is complete:
// the place itself is never opened, so nothing is written through a link
// and a FIFO or device there cannot make the writer wait.

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// How a call below ended. The message is meant for the user and names the
// path as the folder's path followed by the relative path; it is empty when
// the call was done or declined.
struct BeneathResult {
    enum class Code {
        done,
        declined,   // a file was in the place and the caller kept it
        notAFolder, // the folder, or a part on the way to the file, is no folder
        inTheWay,   // the file's place holds a folder, a link or a special file
        appeared,   // a file appeared in the place while it was written: it was kept
        failed,     // a system call failed: error is its errno
    };

    Code code = Code::done;
    int error = 0;
    std::string message;

    bool Done() const { return code == Code::done; }
};

// Hands the bytes of a file to write, piece by piece.
using PieceSink = std::function<void(std::string_view piece)>;
// Produces a file's bytes by calling the sink for each piece; it may throw
// to stop the write.
using FileProducer = std::function<void(const PieceSink& sink)>;

struct BeneathWrite {
    // Asked when a regular file is in the place: true replaces it.
    std::function<bool()> mayReplace;
    // The modification (and access) time the file gets, when given.
    std::optional<std::time_t> modified;
};

// A folder open to write files beneath; closed when the object goes.
class BeneathFolder {
  public:
    BeneathFolder() = default;
    ~BeneathFolder();
    BeneathFolder(BeneathFolder&& other) noexcept;
    BeneathFolder& operator=(BeneathFolder&& other) noexcept;
    BeneathFolder(const BeneathFolder&) = delete;
    BeneathFolder& operator=(const BeneathFolder&) = delete;

    // Opens the folder at path, making it and the folders above it that are
    // missing (mode 0777 less the umask). Messages: "cannot create PATH:
    // why", "PATH is not a folder", "cannot open PATH: why".
    static BeneathFolder Open(const std::string& path, BeneathResult& result);

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // Writes the file at relative ('/' between parts, none of them empty,
    // "." or "..") with the bytes that produce gives. The folders on the
    // way are made (mode 0777 less the umask) and the file made with mode
    // 0666 less the umask. A regular file in the place is replaced only
    // when write.mayReplace says so; anything else there stops the write.
    // On every way out but done the temporary file is removed; an
    // exception from produce is passed on after that. Messages, with FILE
    // the folder's path, '/' and relative, and PART the same up to a folder
    // on the way: "PART is not a folder", "cannot create|open PART: why",
    // "FILE is a folder", "FILE is a symbolic link", "FILE is not a regular
    // file", "FILE appeared while it was written: it was kept", and
    // "cannot create|write FILE: why".
    BeneathResult WriteFile(const std::string& relative, const BeneathWrite& write,
                            const FileProducer& produce) const;

  private:
    BeneathFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    // The folder of relative's last part, opened as WriteFile says; -1 with
    // the problem in result.
    int OpenParents(const std::string& relative, BeneathResult& result) const;

    int fd_ = -1;
    std::string path_;
};

} // namespace platform
