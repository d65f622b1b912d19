// Finding a text among the words that the layout placed.

#include "book/findhits.h"

#include <gtest/gtest.h>

using book::FindHits;
using book::Hit;

namespace {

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

TEST(FindHits, HitsDoNotOverlap) {
    EXPECT_EQ(FindHits({"aaaa"}, "aa").size(), 2u);
    EXPECT_EQ(FindHits({"a", "a", "a"}, "aa").size(), 1u);
}

} // namespace
