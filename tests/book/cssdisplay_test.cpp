// Displays of flexible boxes and grids become the block displays they are
// from outside, and nothing else of a style sheet changes.

#include "book/cssdisplay.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CssDisplay, FlexibleBoxesAndGridsBecomeBlocks) {
    const struct {
        const char* css;
        const char* expected;
    } cases[] = {
        {".document { display: flex; padding-top: 40px }",
         ".document { display: block; padding-top: 40px }"},
        {"a{display:inline-flex}b{display:GRID!important}c{display:inline-grid}",
         "a{display:inline-block}b{display:block!important}c{display:inline-block}"},
        // A declaration list, as a style attribute holds it.
        {"display:flex", "display:block"},
        {"color: red; display /* why */ : /* not */ grid",
         "color: red; display /* why */ : /* not */ block"},
        // The forms of older browsers, written before the standard one.
        {"p { display: -webkit-box; display: -ms-flexbox; display: flex }",
         "p { display: block; display: block; display: block }"},
        {"p { display: -webkit-inline-flex; display: -ms-inline-grid }",
         "p { display: inline-block; display: inline-block }"},
        {"@media (max-width: 1023px) { .nav { display: flex } }",
         "@media (max-width: 1023px) { .nav { display: block } }"},
        // An escaped letter still spells the display.
        {"p { display: fl\\65x }", "p { display: block }"},
        {"p { DISPLAY: Flex }", "p { DISPLAY: block }"},
        // Cut short, as a sheet may be.
        {"p { display: flex", "p { display: block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.css);
        EXPECT_EQ(book::BoxDisplaysAsBlocks(c.css), c.expected);
    }
}

TEST(CssDisplay, EverythingElseStaysAsItWas) {
    const char* unchanged[] = {
        "p { display: block; flex: 1 1 auto; grid-template-columns: 1fr 2fr }",
        "p { display: table-cell } .flex { display: inline }",
        // Names, strings, comments and conditions.
        ".flex, #grid, .display { content: 'display: flex' } /* display: grid */",
        "@supports (display: grid) { p { color: red } }",
        "p { box-sizing: border-box; display: flexible; display: gridlock }",
        // Not a declaration's name.
        "p { font-family: display; x: display: flex }",
        // Cut short, as a sheet may be.
        "p { display:",
        "display",
        "",
    };
    for (const char* css : unchanged) {
        SCOPED_TRACE(css);
        EXPECT_EQ(book::BoxDisplaysAsBlocks(css), css);
    }
}

TEST(CssDisplay, TheCheapCheckMissesNoDisplay) {
    for (const char* css :
         {"p{display:flex}", "p{display:-webkit-BOX}", "p{display:Grid}", "p{display:fl\\65x}"}) {
        SCOPED_TRACE(css);
        EXPECT_TRUE(book::MayHoldBoxDisplays(css));
    }
    EXPECT_FALSE(book::MayHoldBoxDisplays("p { display: block; margin: 1em }"));
}

} // namespace
