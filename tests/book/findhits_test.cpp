// Finding a text among the words that the layout placed.

#include "book/findhits.h"

#include <gtest/gtest.h>

using book::FindHits;
using book::Hit;

namespace {

// Each expected hit lists spans as run, start byte and end byte: "book" is bytes 4 to 8 of
// "notebook", and the blanks at the ends of a query are dropped, so "  notebook   of " matches
// like "notebook of".
TEST(FindHits, FindsEveryPlaceAcrossRunsWithoutRegardToCase) {
    std::vector<std::string> runs{"The", " ", "notebook", " ", "of", "  ", "BOOKS"};
    struct Case {
        const char* query;
        std::vector<Hit> hits;
    } cases[] = {
        {"book", {{{2, 4, 8}}, {{6, 0, 4}}}},
        {"of books", {{{4, 0, 2}, {5, 0, 1}, {6, 0, 5}}}},
        {"  notebook   of ", {{{2, 0, 8}, {3, 0, 1}, {4, 0, 2}}}},
        {"k of b", {{{2, 7, 8}, {3, 0, 1}, {4, 0, 2}, {5, 0, 1}, {6, 0, 1}}}},
        {"missing", {}},
        {"   ", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindHits(runs, c.query), c.hits) << c.query;
    }
}

// "10 km" hits bytes 0 to 6 of the first run, because the no-break space there takes two bytes,
// and "more " drops its trailing blank to give bytes 8 to 12.
TEST(FindHits, ATypedBlankFindsANoBreakSpace) {
    // U+00A0 is two bytes in UTF-8: a hit covers both.
    std::vector<std::string> runs{"10\xC2\xA0km", " ", "and\xC2\xA0\xC2\xA0 more", "\xC2\xA0"};
    struct Case {
        const char* query;
        std::vector<Hit> hits;
    } cases[] = {
        {"10 km", {{{0, 0, 6}}}},
        {"10\xC2\xA0km", {{{0, 0, 6}}}},
        {"km and", {{{0, 4, 6}, {1, 0, 1}, {2, 0, 3}}}},
        {"and more", {{{2, 0, 12}}}},
        {"more ", {{{2, 8, 12}}}},
        {"\xC2\xA0", {}},
        {"\xC2", {}}, // a byte of the no-break space alone is no blank
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FindHits(runs, c.query), c.hits) << c.query;
    }
}

// Tabs, newlines and rows of blanks match one blank, but "tenkm" holds no blank at all, and a
// query of only blanks holds in no text.
TEST(TextHolds, ComparesAsTheFindOnAPage) {
    struct Case {
        const char* text;
        const char* query;
        bool holds;
    } cases[] = {
        {"Ten\xC2\xA0Km away", "ten km", true},
        {"ten   km", "TEN\xC2\xA0KM", true},
        {"ten\n\tkm", " ten km ", true},
        {"tenkm", "ten km", false},
        {"ten km", "", false},
        {"ten km", " \xC2\xA0 ", false},
        {"caf\xC3\xA9", "caf\xC3\xA9", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(book::TextHolds(c.text, c.query), c.holds) << c.text << " / " << c.query;
    }
}

// After a hit, the search goes on past it, so "aaaa" yields hits at bytes 0 and 2 only.
TEST(FindHits, HitsDoNotOverlap) {
    EXPECT_EQ(FindHits({"aaaa"}, "aa").size(), 2u);
    EXPECT_EQ(FindHits({"a", "a", "a"}, "aa").size(), 1u);
}

} // namespace
