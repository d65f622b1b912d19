// Margins that pass up through nested blocks stay collapsed when the page
// is laid out again, also after the styles of an element on their way were
// read again, as they are for a hovered element (run under Xvfb: fonts are
// measured on the display).

// GoogleTest first: X11's headers define names such as None as macros.
#include <gtest/gtest.h>

#include "viewer/htmlcontainer.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <cstdlib>
#include <string>

namespace {

class MarginCollapseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        fl_open_display();
    }

    // The document of body laid out at the viewport's width.
    litehtml::document::ptr Lay(const std::string& body) {
        container.StartPage("page.htm");
        litehtml::document::ptr document = container.Parse(
            "<html><head><title>Margins</title></head><body>" + body + "</body></html>");
        document->render(viewport.layoutW);
        return document;
    }

    static litehtml::element::ptr Find(const litehtml::document::ptr& document,
                                       const std::string& id) {
        litehtml::element::ptr found = document->root()->select_one("#" + id);
        EXPECT_TRUE(found) << id;
        return found;
    }

    // Where the element with the id "b" stands on the page.
    static int TopOfB(const litehtml::document::ptr& document) {
        litehtml::element::ptr b = Find(document, "b");
        return b ? b->get_placement().y : -1;
    }

    viewer::Viewport viewport{{0, 0, 400, 300}, 384, 300, 16};
    viewer::HtmlContainer container{[this] { return viewport; }};
};

TEST_F(MarginCollapseTest, LayingOutAgainAfterStylesAreReadKeepsThePlaces) {
    struct Case {
        const char* name;
        std::string page;
        std::string reread; // the id of the element whose styles are read again
        std::string same;   // the page written with the margins where they end up
    } cases[] = {
        {"innermost of nested blocks",
         "<p style='margin:0'>a</p><div id='o'><div id='m'><p id='b' style='margin:20px 0'>b</p>"
         "</div></div>",
         "b",
         "<p style='margin:0'>a</p><div style='margin:20px 0'><div><p id='b' "
         "style='margin:0'>b</p></div></div>"},
        {"middle of nested blocks",
         "<p style='margin:0'>a</p><div id='o'><div id='m'><p id='b' style='margin:20px 0'>b</p>"
         "</div></div>",
         "m",
         "<p style='margin:0'>a</p><div style='margin:20px 0'><div><p id='b' "
         "style='margin:0'>b</p></div></div>"},
        {"block after a bottom border",
         "<p style='border-bottom:2px solid;margin:0 0 30px'>a</p><p id='b' "
         "style='margin:10px 0 0'>b</p>",
         "b",
         "<p style='border-bottom:2px solid;margin:0'>a</p><p id='b' style='margin:30px 0 "
         "0'>b</p>"},
        {"first block in a box of its own",
         "<p style='margin:0'>a</p><div style='overflow:hidden'><p id='b' "
         "style='margin:20px 0'>b</p></div>",
         "b",
         "<p style='margin:0'>a</p><div style='overflow:hidden;padding:20px 0'><p id='b' "
         "style='margin:0'>b</p></div>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int expected = TopOfB(Lay(c.same));
        litehtml::document::ptr document = Lay(c.page);
        EXPECT_EQ(TopOfB(document), expected);
        document->render(viewport.layoutW);
        EXPECT_EQ(TopOfB(document), expected);
        if (litehtml::element::ptr reread = Find(document, c.reread)) {
            reread->refresh_styles();
            reread->parse_styles();
        }
        document->render(viewport.layoutW);
        EXPECT_EQ(TopOfB(document), expected);
    }
}

} // namespace
