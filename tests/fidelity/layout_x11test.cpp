// Old layout attributes look as browsers show them: each page must look
// exactly like the same page written with the style that browsers give the
// attribute.

#include "fidelity/fidelity.h"

#include "book/testpictures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using booktest::Page;

TEST(OldLayout, AttributesLookLikeTheirStyles) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    const std::string picture = booktest::SolidGif(40, 60, {200, 0, 0});
    const std::string words = "Words beside the picture, and more words to wrap. ";
    const std::string code = "<pre>    indented\nflush left and longer</pre>";
    struct Case {
        const char* name;
        std::string withAttribute;
        std::string withStyle;
    } cases[] = {
        {"br clear", "<img src='a.gif' align='left'>x<br clear='all'>" + words,
         "<img src='a.gif' align='left'>x<br><div style='clear:both'></div>" + words},
        {"br clear in capitals", "<img src='a.gif' align='left'>x<br clear='ALL'>" + words,
         "<img src='a.gif' align='left'>x<br><div style='clear:both'></div>" + words},
        {"br clear left", "<img src='a.gif' align='left'>x<br clear='left'>" + words,
         "<img src='a.gif' align='left'>x<br><div style='clear:left'></div>" + words},
        {"hspace and vspace", "<img src='a.gif' align='left' hspace='20' vspace='10'>" + words,
         "<img src='a.gif' style='float:left;margin:10px 20px'>" + words},
        {"center around a table of code",
         "<center><table><tr><td>" + code + "</td></tr></table></center>",
         "<div style='text-align:center'><table style='margin:0 auto;text-align:left'><tr><td>" +
             code + "</td></tr></table></div>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fidelity::Image attribute =
            fidelity::Shoot({{"p.htm", Page("Layout", c.withAttribute)}, {"a.gif", picture}});
        const fidelity::Image style =
            fidelity::Shoot({{"p.htm", Page("Layout", c.withStyle)}, {"a.gif", picture}});
        EXPECT_GT(fidelity::InkCount(style), 0u);
        EXPECT_EQ(fidelity::Differing(attribute, style), 0u);
    }
}

// Vertical margins that meet collapse into the larger one, as in browsers:
// each page must look like the page with the smaller margins left out and
// the larger on the outermost block it reaches. A margin passes up out of
// any number of blocks, through white space between the tags, and meets
// the margin of the block before, whatever border that block has; a
// border or padding of the child's own keeps it whole; content or padding
// before it holds it in.
TEST(OldLayout, MarginsThatMeetCollapse) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    struct Case {
        const char* name;
        std::string both;
        std::string larger;
    } cases[] = {
        {"siblings", "<p style='margin:0 0 30px'>a</p><p style='margin:20px 0 0'>b</p>",
         "<p style='margin:0 0 30px'>a</p><p style='margin:0'>b</p>"},
        {"parent and first child",
         "<p style='margin:0'>a</p><div style='margin-top:30px'><p "
         "style='margin-top:20px'>b</p></div>",
         "<p style='margin:0'>a</p><div style='margin-top:30px'><p "
         "style='margin-top:0'>b</p></div>"},
        {"nested sections",
         "<p style='margin:0'>a</p><div style='margin:20px 0'><div style='margin:20px 0'>"
         "<p style='margin:20px 0'>b</p></div></div><p style='margin:0'>c</p>",
         "<p style='margin:0'>a</p><div style='margin:20px 0'><div style='margin:0'>"
         "<p style='margin:0'>b</p></div></div><p style='margin:0'>c</p>"},
        {"first child through two blocks",
         "<p style='margin:0'>a</p><div><div><p style='margin:20px 0 0'>b</p></div></div>",
         "<p style='margin:0'>a</p><div style='margin-top:20px'><div><p style='margin:0'>b</p>"
         "</div></div>"},
        {"through three blocks to the margin before",
         "<p style='margin:0 0 16px'>a</p><div><div style='margin-top:4px'><div>"
         "<p style='margin-top:20px'>b</p></div></div></div>",
         "<p style='margin:0'>a</p><div style='margin-top:20px'><div><div>"
         "<p style='margin:0'>b</p></div></div></div>"},
        {"white space between the tags",
         "<p style='margin:0'>a</p>\n<div>\n  <div style='background:#cde'>\n"
         "    <p style='margin:20px 0'>b</p>\n  </div>\n</div>\n<p style='margin:0'>c</p>",
         "<p style='margin:0'>a</p>\n<div style='margin:20px 0'>\n  <div "
         "style='background:#cde'>\n    <p style='margin:0'>b</p>\n  </div>\n</div>\n"
         "<p style='margin:0'>c</p>"},
        {"last child through two blocks",
         "<div><div><p style='margin:0 0 20px'>a</p></div></div><p style='margin:10px 0 0'>c</p>",
         "<div style='margin-bottom:20px'><div><p style='margin:0'>a</p></div></div>"
         "<p style='margin:0'>c</p>"},
        {"child with a border of its own",
         "<p style='margin:0 0 10px'>a</p><div><p style='border:2px solid;margin:20px 0'>b</p>"
         "</div><p style='margin:10px 0 0'>c</p>",
         "<p style='margin:0'>a</p><div style='margin:20px 0'><p "
         "style='border:2px solid;margin:0'>b</p></div><p style='margin:0'>c</p>"},
        {"block with a bottom border before",
         "<p style='border-bottom:2px solid;margin:0 0 16px'>a</p><a name='b'></a>"
         "<p style='margin:20px 0 0'>b</p>",
         "<p style='border-bottom:2px solid;margin:0'>a</p><a name='b'></a>"
         "<p style='margin:20px 0 0'>b</p>"},
        {"content before the block",
         "<div>a<div><div><p style='margin-top:20px'>b</p></div></div></div>",
         "<div>a<div style='margin-top:20px'><div><p style='margin:0'>b</p></div></div></div>"},
        {"padding before the block",
         "<div style='padding-top:1px;background:#cde'><div><div>"
         "<p style='margin-top:20px'>b</p></div></div></div>",
         "<div style='padding-top:1px;background:#cde'><div style='margin-top:20px'><div>"
         "<p style='margin:0'>b</p></div></div></div>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fidelity::Image both = fidelity::Shoot({{"p.htm", Page("Margins", c.both)}});
        const fidelity::Image larger = fidelity::Shoot({{"p.htm", Page("Margins", c.larger)}});
        EXPECT_GT(fidelity::InkCount(larger), 0u);
        EXPECT_EQ(fidelity::Differing(both, larger), 0u);
    }
}

// A box that lays out its contents on its own keeps the margins of its
// first and last child within it, as in browsers: each page must look like
// the page with those margins given as the box's padding. Below the
// contents of a box of a given height, a margin changes nothing.
TEST(OldLayout, MarginsStayInBoxesOfTheirOwn) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    struct Case {
        const char* name;
        std::string margins;
        std::string padding;
    } cases[] = {
        {"overflow hidden",
         "<div style='overflow:hidden;background:#cde'><div><p style='margin:20px 0'>b</p>"
         "</div></div>",
         "<div style='overflow:hidden;background:#cde;padding:20px 0'><div><p "
         "style='margin:0'>b</p></div></div>"},
        {"inline block",
         "<div style='display:inline-block;background:#cde'><p style='margin:20px 0'>b</p></div>",
         "<div style='display:inline-block;background:#cde;padding:20px 0'><p "
         "style='margin:0'>b</p></div>"},
        {"table cell",
         "<table cellspacing='0'><tr><td style='padding:0;background:#cde'><p "
         "style='margin:20px 0'>b</p></td></tr></table>",
         "<table cellspacing='0'><tr><td style='padding:20px 0;background:#cde'><p "
         "style='margin:0'>b</p></td></tr></table>"},
        {"height of its own",
         "<div style='height:40px;background:#cde'><p style='margin:0 0 30px'>b</p></div>",
         "<div style='height:40px;background:#cde'><p style='margin:0'>b</p></div>"},
    };
    // The box between two lines without margins.
    auto shoot = [](const std::string& box) {
        return fidelity::Shoot({{"p.htm", Page("Margins", "<p style='margin:0'>a</p>" + box +
                                                              "<p style='margin:0'>c</p>")}});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fidelity::Image margins = shoot(c.margins);
        const fidelity::Image padding = shoot(c.padding);
        EXPECT_GT(fidelity::InkCount(padding), 0u);
        EXPECT_EQ(fidelity::Differing(margins, padding), 0u);
    }
}

} // namespace
