// Fuzz target: where lines may break in a page's text. The words and spaces
// that the text is cut into are never empty and add up to the text, each
// space is one blank, and the characters of a word add up to the word.

#include "book/linebreak.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string joined;
    const auto check = [](bool ok) {
        if (!ok) {
            __builtin_trap();
        }
    };
    book::SplitAtBreaks(
        text,
        [&](std::string_view word) {
            check(!word.empty());
            std::string characters;
            for (std::string_view piece : book::CharacterPieces(word)) {
                check(!piece.empty());
                characters += piece;
            }
            check(characters == word);
            joined += word;
        },
        [&](std::string_view space) {
            check(space.size() == 1 &&
                  std::string_view(" \t\n\r\f").find(space[0]) != std::string_view::npos);
            joined += space;
        });
    check(joined == text);
    return 0;
}
