#pragma once
// Line list files: one entry per line, in the system's 8-bit text.

#include <string>
#include <vector>

namespace platform {

// Parses the text of a line list file: a line ends at CR, LF or CR LF; an
// empty line is an empty entry; a last line without a line end counts; a
// zero byte ends the text.
std::vector<std::string> ParseLineList(const std::string& text);
// Each entry followed by CR LF, the last one included; no entries give "".
std::string FormatLineList(const std::vector<std::string>& lines);

// Reads a line list file; throws platform::Error "Cannot open file %s".
std::vector<std::string> ReadLineList(const std::string& path);
// Creates or replaces the file whole. The new text is written to a temporary
// file beside it and renamed over it, so a failure never leaves a
// half-written file; throws platform::Error "Cannot create file %s: " with
// the system's reason (platform::CannotCreate).
void WriteLineList(const std::string& path, const std::vector<std::string>& lines);

} // namespace platform
