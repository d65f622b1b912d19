#include "platform/terminaltext.h"

#include <gtest/gtest.h>

#include <string>

using platform::TerminalText;

// Going by the case names, invalid UTF-8 is escaped byte by byte: overlong forms, surrogates,
// values past the top of Unicode, and cut or stray sequences. Well-formed characters that are C1
// controls, separators or direction controls are escaped as one code point each.
TEST(TerminalText, LeavesPlainTextAndWritesOutWhatCouldSteerTheTerminal) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain ASCII", "/book/Intro 1.htm", "/book/Intro 1.htm"},
        {"Windows path", "c:\\book\\a.htm", "c:\\book\\a.htm"},
        {"accents, CJK and emoji", "caf\xC3\xA9/\xE6\x9C\xAC/\xF0\x9F\x93\x96",
         "caf\xC3\xA9/\xE6\x9C\xAC/\xF0\x9F\x93\x96"},
        {"window title", "\x1B]2;owned\x07", "\\x1B]2;owned\\x07"},
        {"clear screen", "\x1B[2J\x1B[H", "\\x1B[2J\\x1B[H"},
        {"line ends and tab", "a\r\nb\tc", "a\\x0D\\x0Ab\\x09c"},
        {"NUL and DEL", "a\0b\x7F"s, "a\\x00b\\x7F"},
        {"C1 CSI as a byte",
         "\x9B"
         "2J",
         "\\x9B2J"},
        {"C1 CSI as UTF-8",
         "\xC2\x9B"
         "2J",
         "\\u009B2J"},
        {"NEL as UTF-8", "a\xC2\x85z", "a\\u0085z"},
        {"first printable above C1", "\xC2\xA0", "\xC2\xA0"},
        {"Latin-1 byte", "caf\xE9", "caf\\xE9"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"overlong ESC", "\xE0\x80\x9B", "\\xE0\\x80\\x9B"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"cut sequence at the end", "ab\xE2\x80", "ab\\xE2\\x80"},
        {"stray continuation", "\x80x", "\\x80x"},
        {"right-to-left override", "evil\xE2\x80\xAEgpj.exe", "evil\\u202Egpj.exe"},
        {"embeddings and pop", "\xE2\x80\xAA\xE2\x80\xAC", "\\u202A\\u202C"},
        {"isolates", "\xE2\x81\xA6x\xE2\x81\xA9", "\\u2066x\\u2069"},
        {"marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200E\\u200F\\u061C"},
        {"line and paragraph separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029"},
        {"neighbours of the overrides stay", "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5",
         "\\u2029\xE2\x80\xAF\xE2\x81\xA5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = TerminalText(c.text);
        EXPECT_EQ(shown, c.shown);
        // This holds for every case, including the backslash escapes themselves, so no output byte
        // may be below 0x20 or equal to 0x7F.
        for (unsigned char byte : shown) {
            EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << static_cast<int>(byte);
        }
    }
}

// Every first byte is paired with second bytes chosen to complete, break or start a sequence,
// including ESC and a continuation byte. ASSERT stops at the first bad byte, so one fault does not
// flood the output.
TEST(TerminalText, EveryByteValueComesOutWithoutControls) {
    for (int first = 0; first < 256; ++first) {
        for (int second : {0x00, 0x1B, 0x80, 0x9B, 0xA0, 0xBF, 0xC2}) {
            std::string text{static_cast<char>(first), static_cast<char>(second)};
            for (unsigned char byte : TerminalText(text)) {
                ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << first << " " << second;
            }
        }
    }
}

TEST(TerminalText, TailCutsBeforeACharacter) {
    using platform::TerminalTail;
    EXPECT_EQ(TerminalTail("short", 10), "short");
    // The limit counts bytes from the end: the last eight of sixteen bytes are exactly the name.
    EXPECT_EQ(TerminalTail("/folder/name.htm", 8), "name.htm");
    // "é" is two bytes: a cut inside it drops the whole character.
    EXPECT_EQ(TerminalTail("ab\xC3\xA9z", 2), "z");
    // With a limit of 3, the last three bytes begin at the lead byte of the two-byte character, so
    // all of it is kept. With a limit of 3 on a four-byte character, no whole character fits and
    // the result is empty.
    EXPECT_EQ(TerminalTail("ab\xC3\xA9z", 3), "\xC3\xA9z");
    EXPECT_EQ(TerminalTail("\xF0\x9F\x93\x96", 3), "");
}
