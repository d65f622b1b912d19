#pragma once
// Errors that end a command and reach the general error report.

#include <stdexcept>
#include <string>

namespace platform {

// A failure with a message meant for the user, such as "Cannot open file /x".
class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "Cannot open file %s"
Error CannotOpen(const std::string& path);
// "Cannot create file %s"
Error CannotCreate(const std::string& path);

// The general error report's text: a full stop is added when the last
// character sorts after "." (letters and digits do).
std::string WithFullStop(const std::string& message);

} // namespace platform
