#pragma once
// Text from a book (entry names, titles, paths of pages, messages that carry
// them) made safe to print on a terminal.

#include <string>
#include <string_view>

namespace platform {

// The text as it may reach a terminal: printable ASCII and valid UTF-8 pass
// unchanged; everything that could steer the terminal or disguise the text
// is written out in backslash notation instead:
//   - C0 controls and DEL as \xNN (ESC as \x1B),
//   - bytes that are no valid UTF-8 (stray continuation bytes, C1 controls
//     sent as single bytes, overlong forms, surrogates, beyond U+10FFFF)
//     as \xNN, one per byte,
//   - C1 controls sent as UTF-8 (U+0080..U+009F), the line and paragraph
//     separators (U+2028, U+2029) and the direction marks, embeddings,
//     overrides and isolates (U+061C, U+200E, U+200F, U+202A..U+202E,
//     U+2066..U+2069) as \uNNNN.
// A backslash itself is kept: names made on Windows are full of them.
std::string TerminalText(std::string_view text);

// At most maxBytes of the end of text (already made safe), cut before a
// UTF-8 character rather than inside one; text itself when it fits.
std::string TerminalTail(std::string_view text, size_t maxBytes);

} // namespace platform
