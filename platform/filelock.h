#pragma once
// An advisory lock that keeps two runs from writing the same file at once:
// flock on a hidden lock file beside it, made when the lock is taken and
// removed when it is released. Only runs that take the lock are kept out.

#include <string>

namespace platform {

class FileLock {
  public:
    enum class State {
        locked,      // this run holds the lock
        busy,        // another run holds it
        unavailable, // no lock file can be made there (the folder refuses it)
    };

    // Tries once, without waiting, to lock the file at path.
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    State state() const { return state_; }
    // The lock file's path: ".NAME.lock" in the folder of path.
    const std::string& LockPath() const { return lockPath_; }
    // Releases the lock early and removes the lock file.
    void Release();

  private:
    std::string lockPath_;
    int fd_ = -1;
    State state_ = State::unavailable;
};

} // namespace platform
