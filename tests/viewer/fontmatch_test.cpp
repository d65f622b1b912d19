// The fonts chosen for font-family lists and the runs of text split by the
// fonts that have their characters. The fonts are the ones scripts/bootstrap
// installs: DejaVu, Liberation, WenQuanYi Micro Hei and the Kacst Arabic set.

#include "viewer/fontmatch.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using viewer::FamilyNames;
using viewer::FontFaceRule;
using viewer::FontFaceRules;
using viewer::FontMatcher;
using viewer::FontRun;

TEST(FamilyNames, ReadsCssListsInOrder) {
    struct Case {
        const char* list;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {R"("Liberation Sans", Arial, sans-serif)",
         {"Liberation Sans", "Arial", "Arial", "sans-serif"}},
        // Unquoted names of several words, spaces folded; the default family
        // after them, as browsers have it: Times New Roman, then serif.
        {"  Courier   New\tBold ", {"Courier New Bold", "Times New Roman", "serif"}},
        {"sans-serif, serif", {"Arial", "sans-serif", "Times New Roman", "serif"}},
        // A comma inside quotes is part of the name.
        {"'A, B', monospace", {"A, B", "monospace"}},
        // Generic keywords in any case, the ui- and system ones as fontconfig names them.
        {"SYSTEM-UI", {"sans-serif"}},
        {"ui-monospace, Cursive", {"monospace", "cursive"}},
        // A quoted generic name is a family name: the default still follows.
        {R"("monospace")", {"monospace", "Times New Roman", "serif"}},
        // Empty items are skipped; nothing at all leaves the default.
        {R"(, ,"" , x)", {"x", "Times New Roman", "serif"}},
        {"", {"Times New Roman", "serif"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FamilyNames(c.list, "serif"), c.names) << c.list;
    }
    // A default that is no generic family is taken as it is.
    EXPECT_EQ(FamilyNames("x", "Liberation Mono"),
              (std::vector<std::string>{"x", "Liberation Mono"}));
}

TEST(FontMatcher, MatchesNamedFamiliesInOrderThenGenerics) {
    FontMatcher fonts;
    struct Case {
        const char* list;
        const char* family; // the primary face's family
    };
    const Case cases[] = {
        {R"("Liberation Serif", "Liberation Sans")", "Liberation Serif"},
        {R"("No Such Font", "Liberation Sans", serif)", "Liberation Sans"},
        // A name the desktop maps to another family: fontconfig's alias.
        {"Arial, serif", "Liberation Sans"},
        {"DejaVu Sans Mono", "DejaVu Sans Mono"},
        // The generic families as Chromium draws them here: the metric
        // twins of Times New Roman and Arial, and fontconfig's monospace.
        {"serif", "Liberation Serif"},
        {"sans-serif", "Liberation Sans"},
        {"Verdana, sans-serif", "Liberation Sans"},
        {"monospace", "DejaVu Sans Mono"},
        {"No Such Font", "Liberation Serif"},
    };
    for (const Case& c : cases) {
        const int set = fonts.Match(c.list, 400, false);
        EXPECT_EQ(fonts.Face(fonts.Primary(set)).family, c.family) << c.list;
    }
    // An unknown name alone falls to the default family, not to whatever
    // fontconfig prefers.
    EXPECT_EQ(fonts.Face(fonts.Primary(fonts.Match("No Such Font", 400, false, "monospace"))),
              fonts.Face(fonts.Primary(fonts.Match("monospace", 400, false))));
}

TEST(FontMatcher, KeepsOneSetPerRequestWithItsWeightAndSlant) {
    FontMatcher fonts;
    const int plain = fonts.Match("Liberation Sans", 400, false);
    EXPECT_EQ(fonts.Match("Liberation Sans", 400, false), plain);
    EXPECT_EQ(fonts.Match("Liberation Sans", 500, false), plain); // drawn the same
    const int bold = fonts.Match("Liberation Sans", 700, false);
    const int italic = fonts.Match("Liberation Sans", 400, true);
    EXPECT_NE(bold, plain);
    EXPECT_NE(italic, plain);
    EXPECT_NE(italic, bold);
    EXPECT_FALSE(fonts.Face(fonts.Primary(plain)).bold);
    EXPECT_TRUE(fonts.Face(fonts.Primary(bold)).bold);
    EXPECT_FALSE(fonts.Face(fonts.Primary(bold)).italic);
    EXPECT_TRUE(fonts.Face(fonts.Primary(italic)).italic);
    EXPECT_EQ(fonts.Face(fonts.Primary(italic)).family, "Liberation Sans");
}

TEST(FontMatcher, SplitsTextWhereThePrimaryFontLacksACharacter) {
    FontMatcher fonts;
    // A font without Hebrew and Arabic.
    const int set = fonts.Match("DejaVu Serif", 400, false);
    const int primary = fonts.Primary(set);
    std::vector<FontRun> runs;

    fonts.Split(set, "", runs);
    EXPECT_TRUE(runs.empty());

    fonts.Split(set, "plain text", runs);
    EXPECT_EQ(runs, (std::vector<FontRun>{{0, 10, primary}}));

    // Chinese in a CJK font, the Latin letters around it in the primary one.
    fonts.Split(set, "a\u4e2d\u6587b", runs);
    ASSERT_EQ(runs.size(), 3u);
    const int cjk = runs[1].face;
    EXPECT_NE(cjk, primary);
    EXPECT_EQ(fonts.Face(cjk).family, "WenQuanYi Micro Hei");
    EXPECT_EQ(runs, (std::vector<FontRun>{{0, 1, primary}, {1, 7, cjk}, {7, 8, primary}}));

    // A combining mark stays with the letter before it.
    fonts.Split(set, "\u4e2d\u0301", runs);
    EXPECT_EQ(runs, (std::vector<FontRun>{{0, 5, cjk}}));

    // Hebrew and Arabic letters that the serif font lacks come from fonts
    // that have them, not from the CJK one.
    for (const char* letter : {"\u05d0", "\u0628"}) {
        fonts.Split(set, letter, runs);
        ASSERT_EQ(runs.size(), 1u) << letter;
        EXPECT_NE(runs[0].face, primary) << letter;
        EXPECT_NE(runs[0].face, cjk) << letter;
    }

    // What no font has, and bytes that are not UTF-8, stay in the primary
    // font (its missing-glyph box), one byte a character.
    fonts.Split(set, "\U0010FFFD", runs);
    EXPECT_EQ(runs, (std::vector<FontRun>{{0, 4, primary}}));
    fonts.Split(set, "\xff\xfe\xe4\xb8", runs);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().begin, 0u);
    EXPECT_EQ(runs.back().end, 4u);
    for (size_t i = 1; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].begin, runs[i - 1].end);
    }
}

TEST(FontFaceRules, ReadsFamilySourcesWeightAndStyle) {
    struct Case {
        const char* css;
        std::vector<FontFaceRule> rules;
    };
    const Case cases[] = {
        {"@font-face{font-family:\"Book Face\";src:url(a.ttf)}", {{"Book Face", {"a.ttf"}}}},
        // Unquoted names, local() passed over, quoted url()s with formats,
        // escapes resolved.
        {"@font-face { font-family: Book  Face; src: local(Book), url('b.otf') "
         "format('opentype'), url(c\\.woff) }",
         {{"Book Face", {"b.otf", "c.woff"}}}},
        {"@font-face{font-family:'B';src:url(b.ttf);font-weight:bold;font-style:italic}",
         {{"B", {"b.ttf"}, 700, true}}},
        {"@font-face{font-family:'B';src:url(b.ttf);font-weight:300 900;font-style:oblique 10deg}",
         {{"B", {"b.ttf"}, 300, true}}},
        // Any case, inside other at-rules, among comments and other rules.
        {"p{color:red}/* @font-face{} */@media screen{@FONT-FACE/**/{FONT-FAMILY:x;SRC:URL(x.ttf)}"
         " h1{font-family:x}}@font-face{font-family:y;src:url(\"y.ttf\")}",
         {{"x", {"x.ttf"}}, {"y", {"y.ttf"}}}},
        // Without a family or a source the rule names no font.
        {"@font-face{src:url(a.ttf)}@font-face{font-family:a}@font-face{font-family:a;src:url()}",
         {}},
        {"@font-face;@font-face", {}},
        // A sheet cut short inside the rule.
        {"@font-face{font-family:a;src:url(a.ttf", {{"a", {"a.ttf"}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FontFaceRules(c.css), c.rules) << c.css;
    }
}

class BookFonts : public testing::Test {
  protected:
    void SetUp() override {
        mono_ = testsupport::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
    }
    std::string mono_;
};

TEST_F(BookFonts, ABooksFontNamesItsFamilyFirstAndKeepsFallback) {
    FontMatcher fonts;
    const int before = fonts.Match("'Book Face', serif", 400, false);
    const std::string fallback = fonts.Face(fonts.Primary(before)).family;
    ASSERT_TRUE(fonts.AddBookFont("a", "Book Face", 400, false, mono_));
    EXPECT_TRUE(fonts.HasBookFont("a"));
    EXPECT_FALSE(fonts.HasBookFont("b"));
    // The family, in any case, now comes from the book; other lists do not.
    const int set = fonts.Match("'BOOK face', serif", 400, false);
    const std::string family = fonts.Face(fonts.Primary(set)).family;
    EXPECT_NE(family, fallback);
    EXPECT_NE(family, "DejaVu Sans Mono");
    EXPECT_EQ(fonts.Face(fonts.Primary(fonts.Match("serif", 400, false))).family, fallback);
    // Its bold is the nearest face declared: the same one.
    EXPECT_EQ(fonts.Face(fonts.Primary(fonts.Match("'Book Face'", 700, false))).family, family);
    // Characters the font lacks still go to fonts that have them.
    std::vector<FontRun> runs;
    fonts.Split(set, "ab\u4e2d", runs);
    ASSERT_EQ(runs.size(), 2U);
    EXPECT_EQ(runs[0].face, fonts.Primary(set));
    EXPECT_NE(fonts.Face(runs[1].face).family, family);
    // A page without the rule draws the family as the desktop does; a page
    // whose rule names the font again, in the book's font.
    fonts.ForgetPageFamilies();
    EXPECT_EQ(fonts.Face(fonts.Primary(fonts.Match("'BOOK face', serif", 400, false))).family,
              fallback);
    fonts.UseBookFamily("No Such Family");
    EXPECT_EQ(fonts.Face(fonts.Primary(fonts.Match("'BOOK face', serif", 400, false))).family,
              fallback);
    fonts.UseBookFamily("book FACE");
    EXPECT_EQ(fonts.Face(fonts.Primary(fonts.Match("'BOOK face', serif", 400, false))).family,
              family);
    // A key is tried once: the same rule again adds nothing, and one that
    // was refused stays refused.
    EXPECT_FALSE(fonts.AddBookFont("a", "Book Face", 400, false, mono_));
    EXPECT_FALSE(fonts.RefusedBookFont("a"));
    EXPECT_FALSE(fonts.AddBookFont("c", "Book Face", 400, false, "not a font"));
    EXPECT_FALSE(fonts.AddBookFont("c", "Book Face", 400, false, mono_));
    EXPECT_TRUE(fonts.RefusedBookFont("c"));
}

TEST_F(BookFonts, ABooksFontHasAFamilyForEachSize) {
    FontMatcher fonts;
    ASSERT_TRUE(fonts.AddBookFont("a", "Book Face", 400, false, mono_));
    const int book = fonts.Primary(fonts.Match("'Book Face'", 400, false));
    const int desktop = fonts.Primary(fonts.Match("serif", 400, false));
    EXPECT_TRUE(fonts.IsBookFace(book));
    EXPECT_FALSE(fonts.IsBookFace(desktop));
    EXPECT_EQ(fonts.SizedFamily(desktop, 20), fonts.Face(desktop).family);
    const std::string at20 = fonts.SizedFamily(book, 20);
    EXPECT_NE(at20, fonts.Face(book).family);
    EXPECT_NE(at20, fonts.SizedFamily(book, 40));
    EXPECT_EQ(at20, fonts.SizedFamily(book, 20));
    // Beyond the bound of sizes, the font's one family for all of them.
    for (int size = 100; size < 100 + viewer::kMaxBookFontSizes; ++size) {
        fonts.SizedFamily(book, size);
    }
    EXPECT_EQ(fonts.SizedFamily(book, 300), fonts.Face(book).family);
}

TEST_F(BookFonts, BadOrTooManyFontsAreRefused) {
    FontMatcher fonts;
    const std::string fallback = fonts.Face(fonts.Primary(fonts.Match("'Bad'", 400, false))).family;
    const std::string cases[] = {"", std::string(4096, 'x'), mono_.substr(0, mono_.size() / 50),
                                 std::string(viewer::kMaxBookFontBytes + 1, '\0')};
    for (const std::string& bytes : cases) {
        const std::string key = "bad" + std::to_string(bytes.size());
        EXPECT_FALSE(fonts.AddBookFont(key, "Bad", 400, false, bytes)) << bytes.size();
        EXPECT_TRUE(fonts.RefusedBookFont(key));
        EXPECT_FALSE(fonts.HasBookFont(key));
    }
    EXPECT_EQ(fonts.Face(fonts.Primary(fonts.Match("'Bad'", 400, false))).family, fallback);
    // No more than so many fonts for one book.
    for (int i = 0; i < viewer::kMaxBookFonts; ++i) {
        EXPECT_TRUE(
            fonts.AddBookFont(std::to_string(i), "F" + std::to_string(i), 400, false, mono_));
    }
    EXPECT_FALSE(fonts.AddBookFont("last", "Last", 400, false, mono_));
    EXPECT_EQ(fonts.Face(fonts.Primary(fonts.Match("Last", 400, false))).family,
              fonts.Face(fonts.Primary(fonts.Match("serif", 400, false))).family);
}

} // namespace
