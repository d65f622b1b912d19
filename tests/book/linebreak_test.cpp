// Text is cut into words where a line may break: at spaces, and between the
// characters of scripts written without spaces, but never before closing
// punctuation nor after opening brackets; a word that may break anywhere
// falls into its characters with their marks.

#include "book/linebreak.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pieces of text as "word|word| |word", spaces as themselves.
std::string Pieces(const std::string& text) {
    std::string out;
    book::SplitAtBreaks(
        text,
        [&](std::string_view word) {
            out += out.empty() ? "" : "|";
            out += word;
        },
        [&](std::string_view space) {
            out += out.empty() ? "" : "|";
            out += space == "\n" ? "\\n" : std::string(space);
        });
    return out;
}

std::string WithoutMarks(std::string marked) {
    std::erase(marked, '|');
    return marked;
}

TEST(LineBreak, CutsWhereALineMayBreak) {
    // Each case is the text with a '|' wherever a line may break.
    const char* cases[] = {
        // Latin words stay whole; every space is a piece of its own.
        "Linux| |system|\t|and| | |more",
        "well-known.| |(see)",
        // Every kana, ideograph and Hangul syllable may stand alone.
        "ひ|ら|が|な|と|カ|タ|カ|ナ",
        "漢|字|か|な|交|じ|り",
        "한|국|어",
        // No break before closing punctuation or iteration marks, none
        // after opening brackets; small kana and the prolonged sound mark
        // may begin a line, as in browsers' normal line breaking.
        "コ|ン|ピ|ュ|ー|タ|ー|の|た|め|の",
        "「あ|い」|と|『う|え』、|お。",
        "し|ょ|っ|ち|ゅ|う",
        "人々|とゝ〜|あ",
        "（全|角）！？|ａ|ｂ|ｃ",
        // Beside Latin letters and digits the CJK side decides.
        "Linux| |シ|ス|テ|ム|で|す。",
        "ABC|日|本|123|語",
        "日|本.ABC(x)|日",
        "(日|本)",
        // Quotation marks and no-break spaces hold both neighbours.
        "\"日|本\"",
        "日\u00a0本",
        // Combining marks stay with their character.
        "か\u3099|き",
    };
    for (const char* marked : cases) {
        SCOPED_TRACE(marked);
        EXPECT_EQ(Pieces(WithoutMarks(marked)), marked);
    }
}

TEST(LineBreak, SpacesAndBrokenBytes) {
    EXPECT_EQ(Pieces(""), "");
    EXPECT_EQ(Pieces(" \n\r\f"), " |\\n|\r|\f");
    // A stray byte neither stops nor splits the word it stands in.
    EXPECT_EQ(Pieces("ab\xff"
                     "cd ef"),
              "ab\xff"
              "cd| |ef");
    // Beside kana it stands alone like any letter beside kana.
    EXPECT_EQ(Pieces("あ\xff"), "あ|\xff");
}

TEST(LineBreak, MayBreakBetween) {
    const struct {
        uint32_t before, after;
        bool expected;
    } cases[] = {
        {U'a', U'b', false},      {U'あ', U'い', true},        {U'a', U'あ', true},
        {U'あ', U'a', true},      {U'あ', U'ー', true},        {U'あ', U'っ', true},
        {U'あ', U'。', false},    {U'。', U'あ', true},        {U'「', U'あ', false},
        {U'あ', U'「', true},     {U'가', U'나', true},        {U'\u200b', U'a', true},
        {U'a', U'\u200b', false}, {U'\U00020000', U'a', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.before << " " << c.after);
        EXPECT_EQ(book::MayBreakBetween(c.before, c.after), c.expected);
    }
}

TEST(LineBreak, CharacterPiecesKeepMarksWithTheirCharacter) {
    const struct {
        const char* word;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {}},
        {"abc", {"a", "b", "c"}},
        {"/usr/é", {"/", "u", "s", "r", "/", "é"}},
        {"e\u0301x", {"e\u0301", "x"}},           // combining acute accent
        {"\u2764\ufe0f!", {"\u2764\ufe0f", "!"}}, // variation selector
        {"\U0001F469\u200d\U0001F4BB.", {"\U0001F469\u200d\U0001F4BB", "."}}, // joined
        {"a\xff", {"a", "\xff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        std::vector<std::string> got;
        for (std::string_view piece : book::CharacterPieces(c.word)) {
            got.emplace_back(piece);
        }
        EXPECT_EQ(got, c.pieces);
    }
}

} // namespace
