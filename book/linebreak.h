#pragma once
// Where a line of text may break, as browsers break it: at spaces, and
// beside the characters of the scripts that write no spaces between words
// (Chinese and Japanese ideographs, kana, Korean syllables, fullwidth forms
// and the punctuation of these scripts), except before closing punctuation
// and iteration marks, and after opening brackets. Latin words stay whole.
// The classes follow Unicode's line breaking algorithm (UAX #14) for the
// characters that matter here, read as CSS's normal line breaking reads them
// (line-break: normal): a line may break before small kana and the prolonged
// sound mark.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace book {

// Whether a line may break between the code points before and after when
// neither is a space.
bool MayBreakBetween(uint32_t before, uint32_t after);

// Cuts UTF-8 text into its words and spaces, in order: each of the spaces
// ' ', '\t', '\n', '\r' and '\f' is a piece of its own (onSpace), and a word
// is the text between two places where a line may break (onWord). Bytes that
// are not UTF-8 stay in the word they stand in.
void SplitAtBreaks(std::string_view text, const std::function<void(std::string_view)>& onWord,
                   const std::function<void(std::string_view)>& onSpace);

// The pieces of a word that may break anywhere: its characters, each with
// the combining marks, variation selectors and joined characters that
// follow it.
std::vector<std::string_view> CharacterPieces(std::string_view word);

} // namespace book
