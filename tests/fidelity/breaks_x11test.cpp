// Lines break where browsers break them. Japanese, Chinese and Korean text
// wraps between its characters inside its box, and long words break where
// the style lets them: each page must look exactly like the same text whose
// break points are made by hand, one span a piece (the viewer breaks lines
// between elements).

#include "fidelity/fidelity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using booktest::Page;

// A 300 px box with a red right border and the given style, holding body.
std::string Boxed(const std::string& body, const std::string& style = "") {
    return Page("Breaks", "<div style='width:300px;border-right:2px solid #f00;margin:0;"
                          "font-family:\"Liberation Sans\";font-size:16px;color:#000;" +
                              style + "'>" + body + "</div>");
}

// The text of marked with each '|' made a break point between spans.
std::string Spans(const std::string& marked) {
    std::string out = "<span>";
    for (char c : marked) {
        out += c == '|' ? std::string("</span><span>") : std::string(1, c);
    }
    return out + "</span>";
}

// Each character of text a span of its own.
std::string CharacterSpans(const std::string& text) {
    std::string marked;
    for (char c : text) {
        const bool continues = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        marked += marked.empty() || continues ? std::string(1, c) : "|" + std::string(1, c);
    }
    return Spans(marked);
}

std::string Unmarked(std::string marked) {
    std::erase(marked, '|');
    return marked;
}

// The rightmost column that holds the box's red border, or -1.
int BorderColumn(const fidelity::Image& page) {
    int column = -1;
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            const fidelity::Rgb p = page.At(x, y);
            if (p.r > 200 && p.g < 60 && p.b < 60) {
                column = std::max(column, x);
            }
        }
    }
    return column;
}

// The box around the ink left of the box's border.
fidelity::Box TextInk(const fidelity::Image& page) {
    return fidelity::InkBox(page, fidelity::Box{0, 0, BorderColumn(page) - 1, page.height});
}

TEST(LineBreaks, CjkTextWrapsBetweenItsCharacters) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    // Each text with a '|' wherever a line may break: between any two
    // characters, but not before closing punctuation or iteration marks,
    // nor after opening brackets; Latin words stay whole.
    const char* cases[] = {
        "ひ|ら|が|な|と|カ|タ|カ|ナ|だ|け|の|な|が|い|ぶ|ん|し|ょ|う|は|ど|こ|で|お|り|か|え|さ|れ|"
        "る|の|で|し|ょ|う|か|カ|タ|カ|ナ|カ|タ|カ|ナ|カ|タ|カ|ナ",
        "Linux シ|ス|テ|ム|は|ネ|ッ|ト|ワ|ー|ク|化|さ|れ|た|コ|ン|ピ|ュ|ー|タ|ー|の|た|め|の|非|常|"
        "に|パ|ワ|フ|ル|な|コ|ン|ピ|ュ|ー|タ|ー|プ|ラ|ッ|ト|フ|ォ|ー|ム|で|す。|し|か|し、|"
        "Linux の|全|能|力|を|利|用|す|る|方|法|を|学|ぶ|こ|と|は|た|や|す|い|こ|と|で|は|あ|り|ま|"
        "せ|ん。",
        "「人々|が|使|う|言|葉」|と|『漢|字』|（か|ん|じ）|を|並|べ|た|文|章|で|す。|こ|れ|は|"
        "長|い|文|章|で、|箱|の|中|で|折|り|返|さ|れ|ま|す。",
        "한|국|어|문|장|도|글|자|사|이|에|서|줄|이|바|뀝|니|다|한|국|어|문|장|도|글|자|사|이|에|서|"
        "줄|이|바|뀝|니|다|한|국|어|문|장|도|글|자|사|이|에|서|줄|이|바|뀝|니|다",
    };
    const fidelity::Image oneLine = fidelity::Shoot({{"p.htm", Boxed("あ")}});
    ASSERT_GT(TextInk(oneLine).Height(), 0);
    for (const char* marked : cases) {
        SCOPED_TRACE(marked);
        const fidelity::Image text = fidelity::Shoot({{"p.htm", Boxed(Unmarked(marked))}});
        const fidelity::Image byHand = fidelity::Shoot({{"p.htm", Boxed(Spans(marked))}});
        // The text takes several lines, all inside the box.
        EXPECT_GT(TextInk(text).Height(), 2 * TextInk(oneLine).Height());
        const int border = BorderColumn(text);
        ASSERT_GT(border, 0);
        EXPECT_TRUE(
            fidelity::InkBox(text, fidelity::Box{border + 1, 0, text.width, text.height}).Empty());
        EXPECT_EQ(fidelity::Differing(text, byHand), 0u);
    }
}

TEST(LineBreaks, LongWordsBreakWhereTheStyleLetsThem) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    const std::string url = "https://example.org/a/very/long/address/that/does/not/fit/at/all";
    const std::string path = "/usr/share/doc/aptitude/README/a/long/path/without/any/space";
    struct Case {
        const char* name;
        std::string styled;
        std::string byHand;
    } cases[] = {
        // A word wider than the box starts a line of its own and breaks
        // where the line is full.
        {"word-wrap: break-word", Boxed("Address: " + url, "word-wrap:break-word"),
         Boxed("Address:<br>" + CharacterSpans(url))},
        {"overflow-wrap: anywhere", Boxed("Address: " + url, "overflow-wrap:anywhere"),
         Boxed("Address:<br>" + CharacterSpans(url))},
        {"inherited into code that keeps its spaces",
         Boxed("<code>see " + path + "</code>", "white-space:pre-wrap;word-wrap:break-word"),
         Boxed("<code>see<br>" + CharacterSpans(path) + "</code>", "white-space:pre-wrap")},
        // break-all breaks words anywhere, right after the text before.
        {"word-break: break-all", Boxed("Address: " + url, "word-break:break-all"),
         Boxed("Address: " + CharacterSpans(url))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fidelity::Image styled = fidelity::Shoot({{"p.htm", c.styled}});
        const fidelity::Image byHand = fidelity::Shoot({{"p.htm", c.byHand}});
        const int border = BorderColumn(styled);
        ASSERT_GT(border, 0);
        EXPECT_TRUE(
            fidelity::InkBox(styled, fidelity::Box{border + 1, 0, styled.width, styled.height})
                .Empty());
        EXPECT_EQ(fidelity::Differing(styled, byHand), 0u);
    }
    // A long word that fits a line of its own is not broken, and without
    // the style a word wider than the box runs out of it.
    const std::string fitting = "Some words and then averyveryverylongword";
    EXPECT_EQ(
        fidelity::Differing(fidelity::Shoot({{"p.htm", Boxed(fitting, "word-wrap:break-word")}}),
                            fidelity::Shoot({{"p.htm", Boxed(fitting)}})),
        0u);
    const fidelity::Image plain = fidelity::Shoot({{"p.htm", Boxed("Address: " + url)}});
    EXPECT_FALSE(fidelity::InkBox(
                     plain, fidelity::Box{BorderColumn(plain) + 1, 0, plain.width, plain.height})
                     .Empty());
}

} // namespace
