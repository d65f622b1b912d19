/*
 * Escapes text for a terminal. Printable ASCII is copied as it is, and other bytes go through
 * Utf8Decode; whatever fails to decode, or decodes to a character that Disguises flags, is written
 * in backslash notation. TerminalTail shortens already escaped text to its last bytes without
 * splitting a UTF-8 sequence.
 */
#include "platform/terminaltext.h"

#include "platform/text.h"

#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

// Characters that a terminal shows but that reorder or break the line
// around them, so that a name can pass for another.
bool Disguises(uint32_t codePoint) {
    // Every code point up to 0x9F counts, which covers C0, DEL and C1. Only the C1 part can reach
    // this from decoding, because bytes below 0x80 are never decoded.
    return codePoint <= 0x9F || codePoint == 0x061C || codePoint == 0x200E || codePoint == 0x200F ||
           codePoint == 0x2028 || codePoint == 0x2029 ||
           (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069);
}

} // namespace

std::string TerminalText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    char escaped[12];
    size_t at = 0;
    while (at < text.size()) {
        const unsigned char byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += static_cast<char>(byte);
            ++at;
            continue;
        }
        uint32_t codePoint = 0;
        // A byte below 0x80 that reaches this point is a control or DEL; a length of 0 sends it to
        // the \xNN branch without decoding.
        const size_t length = byte < 0x80 ? 0 : Utf8Decode(text, at, codePoint);
        if (length == 0) {
            // One invalid byte is escaped and the scan resumes at the next byte, so a sequence cut
            // short after two bytes gives two escapes.
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
            ++at;
        } else if (Disguises(codePoint)) {
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(codePoint));
            shown += escaped;
            at += length;
        } else {
            shown.append(text.substr(at, length));
            at += length;
        }
    }
    return shown;
}

std::string TerminalTail(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    size_t start = text.size() - maxBytes;
    // Skips continuation bytes (10xxxxxx) at the cut, so the tail starts at a lead byte; the
    // result may be shorter than maxBytes.
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        ++start;
    }
    return std::string(text.substr(start));
}

} // namespace platform
