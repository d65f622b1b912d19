/*
 * Splits line list text into entries and joins entries back into text, and reads or writes such
 * files whole. A file written by WriteLineList reads back as the same entries, as long as no entry
 * holds CR, LF or a zero byte.
 */
#include "platform/linelist.h"

#include "platform/errors.h"
#include "platform/filecopy.h"

#include <cerrno>

namespace platform {

std::vector<std::string> ParseLineList(const std::string& text) {
    std::vector<std::string> lines;
    // Only the bytes before the first zero byte count; anything after it is ignored.
    size_t end = text.find('\0');
    if (end == std::string::npos) {
        end = text.size();
    }
    size_t start = 0;
    while (start < end) {
        size_t stop = start;
        while (stop < end && text[stop] != '\r' && text[stop] != '\n') {
            ++stop;
        }
        lines.push_back(text.substr(start, stop - start));
        // CR LF is taken as one line end, so "a\r\nb" gives two entries and no empty one between
        // them; a lone CR or a lone LF also ends a line.
        if (stop < end && text[stop] == '\r') {
            ++stop;
            if (stop < end && text[stop] == '\n') {
                ++stop;
            }
        } else if (stop < end) {
            ++stop;
        }
        // A line end at the very end starts no further entry: "a\r\n" gives just "a".
        start = stop;
    }
    return lines;
}

std::string FormatLineList(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::vector<std::string> ReadLineList(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) {
        throw CannotOpen(path);
    }
    return ParseLineList(text);
}

void WriteLineList(const std::string& path, const std::vector<std::string>& lines) {
    if (!WriteFileAtomically(path, FormatLineList(lines))) {
        throw CannotCreate(path, errno);
    }
}

} // namespace platform
