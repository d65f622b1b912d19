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
         ".document { display: block;-qb-display:flex; padding-top: 40px }"},
        {"a{display:inline-flex}b{display:GRID!important}c{display:inline-grid}",
         "a{display:inline-block;-qb-display:inline-flex}"
         "b{display:block!important;-qb-display:grid !important}"
         "c{display:inline-block;-qb-display:inline-grid}"},
        // A declaration list, as a style attribute holds it.
        {"display:flex", "display:block;-qb-display:flex"},
        {"color: red; display /* why */ : /* not */ grid ! important",
         "color: red; display /* why */ : /* not */ block ! important;-qb-display:grid "
         "!important"},
        // The forms of older browsers, written before the standard one.
        {"p { display: -webkit-box; display: -ms-flexbox; display: flex }",
         "p { display: block;-qb-display:-webkit-box; display: block;-qb-display:-ms-flexbox; "
         "display: block;-qb-display:flex }"},
        {"p { display: -webkit-inline-flex; display: -ms-inline-grid }",
         "p { display: inline-block;-qb-display:-webkit-inline-flex; display: "
         "inline-block;-qb-display:-ms-inline-grid }"},
        // Other displays of the sheet are kept too: they may hide or undo a
        // flexible box.
        {".nav { display: flex } @media (max-width: 1023px) { .nav { display: BLOCK } }",
         ".nav { display: block;-qb-display:flex } @media (max-width: 1023px) { .nav { display: "
         "BLOCK;-qb-display:block } }"},
        {"p { display: block; flex: 1 1 auto; grid-template-columns: 1fr 2fr }",
         "p { display: block;-qb-display:block; flex: 1 1 auto; grid-template-columns: 1fr 2fr }"},
        // Names that only start as those displays do stay.
        {"p { display: flexible; display: gridlock }",
         "p { display: flexible;-qb-display:flexible; display: gridlock;-qb-display:gridlock }"},
        // An escaped letter still spells the display.
        {"p { display: fl\\65x }", "p { display: block;-qb-display:flex }"},
        {"p { DISPLAY: Flex }", "p { DISPLAY: block;-qb-display:flex }"},
        // Cut short, as a sheet may be.
        {"p { display: flex", "p { display: block;-qb-display:flex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.css);
        EXPECT_EQ(book::BoxDisplaysAsBlocks(c.css), c.expected);
    }
}

TEST(CssDisplay, EverythingElseStaysAsItWas) {
    const char* unchanged[] = {
        // No display of a flexible box or a grid: nothing to tell apart.
        "p { display: table-cell } .fle { display: inline }",
        // Names, strings, comments and conditions.
        ".flex, #grid, .display { content: 'display: flex' } /* display: grid */",
        "@supports (display: grid) { p { color: red } }",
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
