#pragma once
// Errors that end a command and reach the general error report.
//
// Work that cannot go on throws platform::Error (or a type derived from it)
// with a kind that says why; runs with progress and cancel return a
// RunOutcome (platform/run.h) instead of throwing; bool and errno are left
// to the calls inside platform/.

#include <exception>
#include <stdexcept>
#include <string>

namespace platform {

enum class ErrorKind {
    format,    // the input's bytes are not what they should be
    io,        // a file cannot be opened, read or written
    limit,     // the input passes a size or count that the program sets
    cancelled, // the user asked the work to stop
};

// A failure with a message meant for the user, such as "Cannot open file /x".
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message, ErrorKind kind = ErrorKind::io)
        : std::runtime_error(message), kind_(kind) {}
    explicit Error(const char* message, ErrorKind kind = ErrorKind::io)
        : std::runtime_error(message), kind_(kind) {}

    ErrorKind Kind() const { return kind_; }

  private:
    ErrorKind kind_;
};

// Whether error is an Error of this kind.
bool IsErrorOfKind(const std::exception& error, ErrorKind kind);

// "Cannot open file %s"
Error CannotOpen(const std::string& path);
// "Cannot create file %s"
Error CannotCreate(const std::string& path);
// "Cannot create file %s: " and the system's text of the errno value error
// ("Permission denied"); without the reason when error is 0.
Error CannotCreate(const std::string& path, int error);
// The error of work that stopped because the user asked it to.
Error Cancelled(const std::string& message);

// The general error report's text: a full stop is added when the last
// character sorts after "." (letters and digits do).
std::string WithFullStop(const std::string& message);

} // namespace platform
