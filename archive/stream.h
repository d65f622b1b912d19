#pragma once
// Output streams that the archive writer writes into. The writer borrows a
// stream from its caller and never closes it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace archive {

// A sink of bytes with a position.
class OutputStream {
  public:
    virtual ~OutputStream() = default;
    // Writes all size bytes, or returns false (some of them may have been
    // written then).
    virtual bool Write(const void* data, size_t size) = 0;
    // The position at which the next byte goes.
    virtual int64_t Position() const = 0;
};

// A stream over a POSIX file descriptor, either opened by path (and then
// owned and closed by the stream) or attached to a descriptor that the
// caller keeps.
class FileOutputStream : public OutputStream {
  public:
    FileOutputStream() = default;
    // Attaches to fd; the stream does not close it. The position is the
    // descriptor's current offset (0 when it cannot be seeked, as for a pipe).
    explicit FileOutputStream(int fd);
    ~FileOutputStream() override;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    // Opens path for writing, positioned at its start. With create, a missing
    // file is created (mode 0666 less the umask) and an existing one is
    // truncated; without it, the file must exist and keeps its bytes.
    // Closes whatever the stream held before. False on failure (see Error()).
    bool Open(const std::string& path, bool create = false);
    // Moves to the end of the file; false on failure.
    bool SeekToEnd();
    // Closes an opened file (a descriptor attached by the constructor is
    // only let go). False when the close reported an error, such as a write
    // that could not be completed.
    bool Close();

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // The errno of the last failure, 0 when none.
    int Error() const { return error_; }

    bool Write(const void* data, size_t size) override;
    int64_t Position() const override { return position_; }

  private:
    int fd_ = -1;
    bool owned_ = false;
    int64_t position_ = 0;
    int error_ = 0;
};

// A stream that collects its bytes in memory.
class StringOutputStream : public OutputStream {
  public:
    bool Write(const void* data, size_t size) override;
    int64_t Position() const override { return static_cast<int64_t>(data_.size()); }
    const std::string& Data() const { return data_; }

  private:
    std::string data_;
};

} // namespace archive
