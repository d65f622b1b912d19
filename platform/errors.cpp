/*
 * Builds the platform::Error values that commands throw, each with a message for the user and a
 * kind, and tells whether a caught exception carries a given kind.
 */
#include "platform/errors.h"

#include <system_error>

namespace platform {

bool IsErrorOfKind(const std::exception& error, ErrorKind kind) {
    // dynamic_cast gives null for exceptions not derived from Error, so those never match any
    // kind.
    const auto* known = dynamic_cast<const Error*>(&error);
    return known != nullptr && known->Kind() == kind;
}

Error CannotOpen(const std::string& path) {
    return Error("Cannot open file " + path);
}

Error CannotCreate(const std::string& path) {
    return Error("Cannot create file " + path);
}

Error CannotCreate(const std::string& path, int error) {
    if (error == 0) {
        return CannotCreate(path);
    }
    return Error("Cannot create file " + path + ": " + std::generic_category().message(error));
}

Error Cancelled(const std::string& message) {
    return Error(message, ErrorKind::cancelled);
}

std::string WithFullStop(const std::string& message) {
    // The unsigned cast counts UTF-8 bytes as sorting after '.', so "Done" gets "Done." while
    // "Done." stays as it is.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') {
        return message + ".";
    }
    return message;
}

} // namespace platform
