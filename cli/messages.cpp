/*
 * Both escape their text for the terminal; Complain prefixes the program's name, Warn prints the
 * bare line.
 */
#include "cli/messages.h"

#include "platform/terminaltext.h"

namespace cli {

void Complain(const std::string& message, FILE* to) {
    std::fprintf(to, "quirebind-cli: %s\n", platform::TerminalText(message).c_str());
}

void Warn(const std::string& line, FILE* to) {
    std::fprintf(to, "%s\n", platform::TerminalText(line).c_str());
}

} // namespace cli
