#pragma once
// File copy and deletion.

#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// Copies source over target (replacing it), keeping the source's permission
// bits. Returns false, leaving no partial target behind, when it fails;
// a target that is the source itself (by another path, a link) is refused
// and left as it is.
bool CopyFile(const std::string& source, const std::string& target);

// Writes data into path atomically: a temporary file in the same folder is
// written and renamed over path. Returns false on any failure, leaving path
// as it was and no temporary file behind, with errno saying why (EISDIR for
// a folder at path).
bool WriteFileAtomically(const std::string& path, const std::string& data);

// Replaces path with data as WriteFileAtomically does, the new file with the
// given mode, but a symbolic link at path is replaced rather than written
// through (the temporary file is made new, and the rename replaces the link).
bool ReplaceFileAtomically(const std::string& path, const std::string& data, mode_t mode);

// Makes the new file that is written before it replaces target: a hidden
// file ".NAME.tmp-XXXXXX" in the target's folder (NAME the target's file
// name, its first 128 bytes when it is longer, XXXXXX six random letters and
// digits), made new (never through a
// link), with mode less the umask. target is taken relative to the open
// folder at (AT_FDCWD: the current folder), and name receives the new file's
// path in the same way. Returns its descriptor, open for writing, or -1 with
// errno. Every file written beside its target is named so.
int CreateTemporaryBeside(const std::string& target, std::string& name, mode_t mode = 0600,
                          int at = AT_FDCWD);

// The file that a run writes before it replaces its target
// (CreateTemporaryBeside), removed when the object goes unless it was
// renamed over the target.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Makes the file (mode 0600, or 0666 less the umask with ordinaryMode);
    // false when it cannot be made, with the reason's errno in error when it
    // is given.
    bool Create(const std::string& target, bool ordinaryMode = false, int* error = nullptr);
    const std::string& Path() const { return path_; }
    // Renames the file over target; it is then no longer removed.
    bool RenameTo(const std::string& target);

  private:
    std::string path_;
};

// Reads the whole file; returns false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& data);

// Deletes a file; a missing file is no failure.
bool DeleteFile(const std::string& path);

// A file's identity: its device and inode. Two paths, or a path and an open
// descriptor, name the same file exactly when their identities are equal,
// hard and symbolic links included.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};
// The identity of the file a path names (following links), or nothing when
// it does not exist.
std::optional<FileId> FileIdOfPath(const std::string& path);
// The identity of an open file, or nothing when it cannot be read.
std::optional<FileId> FileIdOf(int fd);

// True when both paths name the same existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

} // namespace platform
