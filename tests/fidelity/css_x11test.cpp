// CSS that the layout engine does not know is shown as browsers show it:
// each page must look exactly like the same page written in the CSS that
// means the same to a browser, which the layout engine does know.

#include "fidelity/fidelity.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using booktest::BookFile;
using booktest::Page;

struct Case {
    const char* name;
    std::vector<BookFile> written;    // the page as authors write it
    std::vector<BookFile> equivalent; // the same page in CSS the engine knows
};

void ExpectSameLook(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fidelity::Image written = fidelity::Shoot(c.written);
        const fidelity::Image equivalent = fidelity::Shoot(c.equivalent);
        EXPECT_GT(fidelity::InkCount(equivalent), 0u);
        EXPECT_EQ(fidelity::Differing(written, equivalent), 0u);
    }
}

// A page whose head holds the given style element.
std::string Styled(const std::string& css, const std::string& body) {
    return "<html><head><style>" + css + "</style></head><body>" + body + "</body></html>";
}

class Css : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
    }
};

// A flexible box or a grid keeps its padding, borders and background, as a
// block does: its text is pushed below the padding.
TEST_F(Css, FlexibleBoxesAndGridsAreBlocksFromOutside) {
    const std::string box = "<div class='d'><div>Text below the padding</div></div><p>after</p>";
    const std::string inlineBox = "<p>before <span class='d'>inline box</span> after</p>";
    auto sheet = [](const std::string& display) {
        return ".d { display: " + display +
               "; padding: 30px 10px 5px; border: 3px solid #48c; background: #cde }";
    };
    auto linked = [&](const std::string& display, const std::string& body) {
        return std::vector<BookFile>{
            {"p.htm", "<html><head><link rel='stylesheet' href='s.css'></head><body>" + body +
                          "</body></html>"},
            {"s.css", sheet(display)}};
    };
    auto inlineStyle = [](const std::string& display) {
        return "<div style='display:" + display +
               ";padding-top:40px;background:#cde'><div>Text</div></div>";
    };
    ExpectSameLook({
        {"flex in a style element",
         {{"p.htm", Styled(sheet("flex"), box)}},
         {{"p.htm", Styled(sheet("block"), box)}}},
        {"grid in a linked sheet", linked("grid", box), linked("block", box)},
        {"prefixed flex in a linked sheet", linked("-webkit-box", box), linked("block", box)},
        {"inline-flex",
         {{"p.htm", Styled(sheet("inline-flex"), inlineBox)}},
         {{"p.htm", Styled(sheet("inline-block"), inlineBox)}}},
        {"flex in a style attribute",
         {{"p.htm", Page("Flex", inlineStyle("flex"))}},
         {{"p.htm", Page("Flex", inlineStyle("block"))}}},
    });
}

// The items of a flexible box that lays them out in a row stand side by
// side, at the top of the row or where align-items puts them, as wide as a
// basis of a length makes them; a column stays a column.
TEST_F(Css, ItemsOfAFlexibleRowStandSideBySide) {
    auto page = [](const std::string& body) {
        return std::vector<BookFile>{{"p.htm", Page("Flex", body)}};
    };
    const std::string item = "border:1px solid #48c;";
    auto items = [&](const std::string& first, const std::string& second) {
        return "<div style='" + item + first + "'>Logo<br>two lines</div><span style='" + item +
               second + "'>Search</span>";
    };
    ExpectSameLook({
        {"row", page("<div style='display:flex'>" + items("flex:0 0 200px", "") + "</div>"),
         page("<div>" +
              items("display:inline-block;vertical-align:top;width:200px",
                    "display:inline-block;vertical-align:top") +
              "</div>")},
        {"row of centred items",
         page("<div style='display:-webkit-box;align-items:center'>" +
              items("flex-basis:10em", "") + "</div>"),
         page("<div>" +
              items("display:inline-block;vertical-align:middle;width:10em",
                    "display:inline-block;vertical-align:middle") +
              "</div>")},
        {"column",
         page("<div style='display:flex;flex-direction:column'>" + items("", "") + "</div>"),
         page("<div>" + items("", "display:block") + "</div>")},
    });
}

// A grid of two columns shows each item of its first column at the left,
// as wide as its track lets it, with the next item beside it; grids of
// other shapes are blocks.
TEST_F(Css, AGridOfTwoColumnsPutsItsItemsSideBySide) {
    auto fields = [](const std::string& grid, const std::string& label) {
        std::string list = "<dl style='margin:0;" + grid + "'>";
        for (const char* field : {"Author", "Release"}) {
            list += "<dt style='background:#fcc;" + label + "'>" + field +
                    ":</dt><dd style='margin:0'>The value of the field, " + field + "</dd>";
        }
        return std::vector<BookFile>{{"p.htm", Page("Grid", list + "</dl>")}};
    };
    const std::string left = "float:left;clear:left;";
    ExpectSameLook({
        {"fit-content", fields("display:grid;grid-template-columns:fit-content(30%) auto", ""),
         fields("", left + "max-width:30%")},
        {"fr units", fields("display:grid;grid-template-columns:repeat(2, 1fr)", ""),
         fields("", left + "width:50%")},
        {"three columns", fields("display:grid;grid-template-columns:1fr 1fr 1fr", ""),
         fields("", "")},
    });
}

// Header cells are centred unless an alignment is set on them or around
// them; headings and row groups take their align attribute.
TEST_F(Css, HeaderCellsAndAlignAttributesAlignAsInBrowsers) {
    auto table = [](const std::string& attributes, const std::string& th) {
        return "<table border='1' style='width:400px'><tr" + attributes + "><th" + th +
               ">Header</th></tr><tr><td>A longer data cell</td></tr></table>";
    };
    auto page = [](const std::string& body) {
        return std::vector<BookFile>{{"p.htm", Page("Align", body)}};
    };
    ExpectSameLook({
        {"header cell", page(table("", "")), page(table("", " style='text-align:center'"))},
        {"header cell in a row aligned left", page(table(" align='left'", "")),
         page(table("", " style='text-align:left'"))},
        {"header cell that inherits",
         {{"p.htm", Styled("th { text-align: inherit }", table("", ""))}},
         page(table("", " style='text-align:left'"))},
        {"header cell of a table in a center element",
         page("<center>" + table("", "") + "</center>"),
         page("<center>" + table("", " style='text-align:center'") + "</center>")},
        {"heading", page("<h3 align='center'>Common Links</h3><h1 align='RIGHT'>Right</h1>"),
         page("<h3 style='text-align:center'>Common Links</h3>"
              "<h1 style='text-align:right'>Right</h1>")},
        {"row group",
         page("<table style='width:400px'><tbody align='right'><tr><td>Cell</td></tr>"
              "</tbody></table>"),
         page("<table style='width:400px'><tbody><tr><td style='text-align:right'>Cell</td></tr>"
              "</tbody></table>")},
    });
}

// Lists inside lists, definition lists among them, stand without margins
// of their own, as browsers' default style has it.
TEST_F(Css, ListsInsideListsHaveNoMargins) {
    auto page = [](const std::string& body) {
        return std::vector<BookFile>{{"p.htm", Page("Lists", body)}};
    };
    const std::string none = " style='margin-top:0;margin-bottom:0'";
    struct Nesting {
        const char* name;
        const char* outer;
        const char* item;
        const char* inner;
    } nestings[] = {
        {"dl in dl", "dl", "dd", "dl"},
        {"dl in ul", "ul", "li", "dl"},
        {"ul in dl", "dl", "dd", "ul"},
        {"ol in dl", "dl", "dd", "ol"},
    };
    std::vector<Case> cases;
    for (const Nesting& n : nestings) {
        auto nested = [&n](const std::string& style) {
            const std::string inner = n.inner;
            const std::string entry =
                inner == "dl" ? "<dt>inner</dt><dd>text</dd>" : "<li>inner</li>";
            return "<p style='margin:0'>a</p><" + std::string(n.outer) + "><" + n.item + ">outer<" +
                   inner + style + ">" + entry + "</" + inner + "></" + n.item + "></" + n.outer +
                   "><p style='margin:0'>b</p>";
        };
        cases.push_back({n.name, page(nested("")), page(nested(none))});
    }
    ExpectSameLook(cases);
}

// A break ends a line, as in browsers: a block that holds only a break, or
// starts with one, has the empty line that the break ends; a break at the
// end of a line adds none.
TEST_F(Css, ABreakEndsALine) {
    auto page = [](const std::string& body) {
        return std::vector<BookFile>{{"p.htm", Page("Breaks", body)}};
    };
    ExpectSameLook({
        {"block holding a break", page("<div>a</div><div><br></div><div>b</div>"),
         page("<div>a</div><div>&nbsp;</div><div>b</div>")},
        {"block starting with a break", page("<div>a</div><div><span><br/></span>b</div>"),
         page("<div>a</div><div>&nbsp;<br>b</div>")},
        {"break after a block", page("<div><p>a</p><br></div><p>b</p>"),
         page("<div><p>a</p>&nbsp;</div><p>b</p>")},
        {"cell holding a break",
         page("<table border='1'><tr><td style='width:30px'><br></td></tr></table>"),
         page("<table border='1'><tr><td style='width:30px'>&nbsp;</td></tr></table>")},
        {"two breaks", page("<p>para<br><br>after two</p>"),
         page("<p>para<br>&nbsp;<br>after two</p>")},
        {"break at the end", page("<div>a<br></div><div>b<br> </div>"),
         page("<div>a</div><div>b</div>")},
    });
}

// A min-width larger than the max-width wins, as CSS has it: the box and
// its lines are as wide as the min-width makes them.
TEST_F(Css, AMinWidthLargerThanTheMaxWidthWins) {
    const std::string words =
        "Words enough to fill a line of the page and wrap onto another line where the box ends, "
        "and a few more words.";
    auto box = [&](const std::string& tag, const std::string& style) {
        return std::vector<BookFile>{
            {"p.htm", Page("Widths", "<" + tag + " style='background:#cde;" + style + "'>" + words +
                                         "</" + tag + ">")}};
    };
    ExpectSameLook({
        {"percentage over pixels", box("div", "min-width:100%;max-width:200px"), box("div", "")},
        {"pixels over pixels", box("p", "min-width:300px;max-width:200px"),
         box("p", "width:300px")},
        {"em over a percentage", box("section", "min-width:20em;max-width:10%"),
         box("section", "width:20em")},
        {"the max-width where it is larger", box("div", "min-width:100px;max-width:300px"),
         box("div", "width:300px")},
    });
}

// The generic families are drawn as Chromium draws them on a desktop with
// the fonts that scripts/bootstrap installs: serif and sans-serif in the
// metric twins of Times New Roman and Arial, monospace in fontconfig's
// choice. Text whose family is just the generic monospace, at a size that
// comes from the default, is drawn at 13/16 of it.
TEST_F(Css, GenericFamiliesAndMonospaceSizesAreTheBrowsers) {
    const std::string words = "Quick brown foxes jump over 1234567890 lazy dogs";
    auto page = [&](const std::string& body) {
        return std::vector<BookFile>{{"p.htm", Page("Fonts", body)}};
    };
    const std::string mono = "font-family:'DejaVu Sans Mono'";
    ExpectSameLook({
        {"serif", page("<p style='font-family:serif'>" + words + "</p>"),
         page("<p style=\"font-family:'Liberation Serif'\">" + words + "</p>")},
        {"no family", page("<p>" + words + "</p>"),
         page("<p style=\"font-family:'Liberation Serif'\">" + words + "</p>")},
        {"a missing family, then sans-serif",
         page("<p style='font-family:Verdana, sans-serif'>" + words + "</p>"),
         page("<p style=\"font-family:'Liberation Sans'\">" + words + "</p>")},
        {"pre", page("<pre>" + words + "</pre>"),
         page("<pre style=\"" + mono + ";font-size:13px\">" + words + "</pre>")},
        {"code in a line", page("<p>See <code>" + words + "</code> here</p>"),
         page("<p>See <span style=\"" + mono + ";font-size:13px\">" + words + "</span> here</p>")},
        {"code in a heading", page("<h1><tt>code</tt> title</h1>"),
         page("<h1><span style=\"" + mono + ";font-size:26px\">code</span> title</h1>")},
        {"monospace, monospace opts out",
         page("<p style='font-family:monospace, monospace'>" + words + "</p>"),
         page("<p style=\"" + mono + "\">" + words + "</p>")},
        {"a size in pixels opts out",
         page("<div style='font-size:20px'><code>" + words + "</code></div>"),
         page("<div style='font-size:20px'><span style=\"" + mono + "\">" + words +
              "</span></div>")},
        {"another family within monospace",
         page("<pre>a <span style='font-family:sans-serif'>" + words + "</span></pre>"),
         page("<pre style=\"" + mono +
              ";font-size:13px\">a <span "
              "style=\"font-family:'Liberation Sans';font-size:16px\">" +
              words + "</span></pre>")},
    });
}

} // namespace
