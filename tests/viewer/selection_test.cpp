// Selecting text on a laid-out page: the place under the mouse, words and
// paragraphs, the selected text and its highlight, on runs placed as a
// layout places them, with every byte 10 pixels wide.

#include "viewer/selection.h"
#include "viewer/soundpage.h"

#include <gtest/gtest.h>

using viewer::Box;
using viewer::TextPoint;
using viewer::TextRange;
using viewer::TextRun;

namespace {

// Two paragraphs: "Alpha beta," on line 1 and "Grüße" on line 2 (block 1);
// "Delta" on line 3 (block 2).
std::vector<TextRun> Runs() {
    return {
        {10, 0, 50, 20, "Alpha", 1},  {60, 0, 10, 20, " ", 1},      {70, 0, 50, 20, "beta,", 1},
        {120, 0, 10, 20, " ", 1},     {10, 20, 70, 20, "Grüße", 1}, // 7 bytes
        {10, 50, 50, 20, "Delta", 2},
    };
}

const std::vector<TextRun> kRuns = Runs();

int Measure(size_t, size_t bytes) {
    return static_cast<int>(bytes) * 10;
}

TEST(Selection, ThePlaceUnderThePoint) {
    const struct {
        int x, y;
        TextPoint expected;
    } cases[] = {
        {-50, -5, {0, 0}}, // above all text: the start
        {14, 5, {0, 0}},   // nearer the left edge of "A"
        {26, 5, {0, 2}},   // between "l" and "p"
        {500, 5, {3, 1}},  // right of the line: its last run's end
        {92, 5, {2, 2}},   // inside "beta,"
        {0, 25, {4, 0}},   // left of line 2
        {41, 25, {4, 4}},  // after "Grü", never between the two bytes of "ü"
        {40, 45, {5, 3}},  // between the paragraphs: the nearest line
        {20, 500, {5, 5}}, // below all text: the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(viewer::PointAt(kRuns, c.x, c.y, Measure), c.expected) << c.x << "," << c.y;
    }
    EXPECT_EQ(viewer::PointAt({}, 5, 5, Measure), TextPoint{});
}

TEST(Selection, WordsParagraphsAndEverything) {
    const struct {
        TextPoint at;
        TextRange word;
    } words[] = {
        {{2, 2}, {{2, 0}, {2, 4}}}, // "beta", without the comma
        {{2, 4}, {{2, 0}, {2, 4}}}, // just after the word
        {{2, 5}, {{2, 0}, {2, 5}}}, // after the comma: the whole run
        {{1, 0}, {{1, 0}, {1, 1}}}, // a space
        {{4, 3}, {{4, 0}, {4, 7}}}, // letters beyond ASCII are letters
    };
    for (const auto& c : words) {
        EXPECT_EQ(viewer::WordAt(kRuns, c.at), c.word) << c.at.run << ":" << c.at.offset;
    }
    EXPECT_EQ(viewer::BlockAt(kRuns, {2, 1}), (TextRange{{0, 0}, {4, 7}}));
    EXPECT_EQ(viewer::BlockAt(kRuns, {5, 1}), (TextRange{{5, 0}, {5, 5}}));
    EXPECT_EQ(viewer::Everything(kRuns), (TextRange{{0, 0}, {5, 5}}));
    EXPECT_TRUE(viewer::Everything({}).Empty());
    EXPECT_EQ(viewer::Between({3, 0}, {1, 2}), (TextRange{{1, 2}, {3, 0}}));
}

TEST(Selection, TheTextReadsInOrderWithALineBreakBetweenParagraphs) {
    const struct {
        TextRange range;
        std::string text;
    } cases[] = {
        {{{0, 2}, {2, 3}}, "pha bet"},
        {{{0, 0}, {5, 5}}, "Alpha beta, Grüße\nDelta"},
        {{{2, 0}, {5, 2}}, "beta, Grüße\nDe"},
        {{{3, 0}, {5, 5}}, "Grüße\nDelta"}, // a paragraph's edge loses its space
        {{{2, 2}, {2, 2}}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(viewer::TextOf(kRuns, c.range), c.text) << c.text;
    }
    // A line broken at a space the layout left out reads with that space;
    // ideographs broken without one stay together.
    std::vector<TextRun> lines{{0, 0, 30, 20, "the", 1},
                               {0, 20, 70, 20, "gallery", 1, true},
                               {0, 40, 20, 20, "漢", 2},
                               {0, 60, 20, 20, "字", 2}};
    EXPECT_EQ(viewer::TextOf(lines, viewer::Everything(lines)), "the gallery\n\u6F22\u5B57");
    EXPECT_EQ(viewer::TextOf(lines, {{1, 0}, {1, 7}}), "gallery");

    // Line breaks and white space shown as written (pre) are kept, but
    // for the blanks that end a line.
    std::vector<TextRun> pre{
        {0, 0, 10, 20, "x", 1, false, 0, true},   {10, 0, 10, 20, " ", 1, false, 0, true},
        {20, 0, 10, 20, " ", 1, false, 0, true},  {0, 20, 10, 20, "\t", 1, false, 2, true},
        {10, 20, 10, 20, "y", 1, false, 0, true}, {0, 40, 10, 20, "z", 1, false, 1, false}};
    EXPECT_EQ(viewer::TextOf(pre, viewer::Everything(pre)), "x\n\n\ty\nz");
}

TEST(Selection, TheHighlightCoversTheSelectedPartOfEachRun) {
    std::vector<Box> boxes = viewer::HighlightBoxes(kRuns, {{2, 2}, {4, 3}}, Measure);
    std::vector<Box> expected{{2, 90, 0, 30, 20}, {3, 120, 0, 10, 20}, {4, 10, 20, 30, 20}};
    EXPECT_EQ(boxes, expected);
    EXPECT_TRUE(viewer::HighlightBoxes(kRuns, {}, Measure).empty());
}

TEST(SoundPage, NamesTheKindAndOffersPlay) {
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"bell.wav", "no player for WAV sounds on this desktop"},
        {"Chime.Ogg", "no player for OGG sounds on this desktop"},
        {"noise", "no player for these sounds on this desktop"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(viewer::NoPlayerMessage(c.name), c.message) << c.name;
    }
    std::string page = viewer::SoundPageHtml("a b&c.wav");
    EXPECT_NE(page.find("href=\"a%20b%26c.wav\""), std::string::npos) << page;
    EXPECT_NE(page.find("a b&amp;c.wav"), std::string::npos) << page;
    EXPECT_NE(page.find("Play</a>"), std::string::npos) << page;
}

} // namespace
