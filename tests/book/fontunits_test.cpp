// Lengths in ex and ch become lengths in em by the measured ratios, and
// nothing else of a style sheet changes.

#include "book/fontunits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FontUnits, LengthsInExAndChBecomeEm) {
    const book::FontRatios ratios{0.5, 0.625};
    const struct {
        const char* css;
        const char* expected;
    } cases[] = {
        {"p { margin-left: 10ex }", "p { margin-left: 5em }"},
        {"p{width:8ch;text-indent:-2EX}", "p{width:5em;text-indent:-1em}"},
        {"a { padding: .5ex 1.5ch +3ex 1e1ex }", "a { padding: 0.25em 0.9375em 1.5em 5em }"},
        {"@media (min-width: 60ex) { p { margin: 0 2ex } }",
         "@media (min-width: 30em) { p { margin: 0 1em } }"},
        // An escaped unit is still the unit (the escape takes its blank).
        {"p { width: 4e\\78 }", "p { width: 2em}"},
        {"margin-left:0ex", "margin-left:0em"},
        // Beyond what a number holds: the largest length, or none.
        {"p { width: 1e999ex; margin: -1e999ch 1e-999ex 3e81ex }",
         "p { width: 500000em; margin: -625000em 0em 500000em }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.css);
        EXPECT_EQ(book::FontUnitsAsEm(c.css, ratios), c.expected);
    }
}

TEST(FontUnits, EverythingElseStaysAsItWas) {
    const book::FontRatios ratios{0.5, 0.5};
    const char* unchanged[] = {
        "p { margin: 1em 2px 3% 4ch5 }",                // another unit
        ".ex, #ch1, .a3ex { content: '10ex 2ch' }",     // names and strings
        "/* 10ex */ body { background: url(1ex.png) }", // comments and addresses
        "p { font-family: ex, ch; width: calc(10px) }",
        "p { margin: 2 ex }", // a number and a name apart
        "",
    };
    for (const char* css : unchanged) {
        SCOPED_TRACE(css);
        EXPECT_EQ(book::FontUnitsAsEm(css, ratios), css);
    }
    EXPECT_FALSE(book::MayHoldFontUnits("p { margin: 1em; text-align: center; z-index: 2 }"));
    EXPECT_TRUE(book::MayHoldFontUnits("p { margin: 1EX }"));
}

} // namespace
