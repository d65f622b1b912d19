#pragma once
// What quirebind-cli prints on stderr besides its progress bar. Every text
// may carry names from a book, a script or the command line, so each goes
// through the terminal escape: no name can steer the terminal.

#include <cstdio>
#include <string>

namespace cli {

// A failure or a wrong use, on a line of its own: "quirebind-cli: message".
// The tool's own messages are phrases without a full stop; an error that
// the composer or the exporter words as a sentence is passed as it is.
void Complain(const std::string& message, FILE* to = stderr);

// A line that tells what a book will lack, without the program's name,
// such as "not found: PATH".
void Warn(const std::string& line, FILE* to = stderr);

} // namespace cli
