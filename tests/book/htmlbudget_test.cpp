// The budgets a page must keep before it is parsed and laid out, the spans
// of table cells, and the tiles of a background picture.

#include "book/htmlbudget.h"

#include <gtest/gtest.h>

#include <map>

using book::HtmlBudgetProblem;
using book::StyleSheet;
using book::TileRun;
using book::TilesAlong;

namespace {

std::string Repeat(int count, const std::function<std::string(int)>& part) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += part(i);
    }
    return text;
}

std::string Attributes(int count) {
    return Repeat(count, [](int i) { return " a" + std::to_string(i) + "=1"; });
}

TEST(TilesAlong, FindsTheFirstVisibleTileWithoutSteppingThere) {
    struct Case {
        const char* what;
        int64_t origin, size;
        bool repeat;
        int64_t clipStart, clipEnd;
        TileRun expected;
    } cases[] = {
        {"origin at the clip", 0, 10, true, 0, 100, {0, 10}},
        {"origin inside the clip", 35, 10, true, 0, 100, {-5, 11}},
        {"origin before the clip", -35, 10, true, 0, 100, {-5, 11}},
        {"negative clip", 3, 10, true, -100, -50, {-107, 6}},
        {"far origin, 1-pixel tile", 2147483647, 1, true, 0, 1280, {0, 1280}},
        {"far negative origin", -2147483647 - 1LL, 7, true, 0, 700, {-2, 101}},
        {"tile as large as the origin is far", 2147483647, 2147483647, true, 0, 100, {0, 1}},
        {"clip end on a tile edge", 0, 25, true, 10, 50, {0, 2}},
        {"no repeat, inside", 40, 10, false, 0, 100, {40, 1}},
        {"no repeat, beyond", 2147483647, 1, false, 0, 1280, {2147483647, 0}},
        {"no repeat, ends at the clip", -10, 10, false, 0, 100, {-10, 0}},
        {"empty clip", 0, 10, true, 50, 50, {0, 0}},
        {"no size", 0, 0, true, 0, 100, {0, 0}},
    };
    for (const Case& c : cases) {
        TileRun run = TilesAlong(c.origin, c.size, c.repeat, c.clipStart, c.clipEnd);
        EXPECT_EQ(run.count, c.expected.count) << c.what;
        if (c.expected.count > 0) {
            EXPECT_EQ(run.first, c.expected.first) << c.what;
            // The run covers the clip and no tile lies wholly outside it.
            EXPECT_GT(run.first + c.size, c.clipStart) << c.what;
            if (c.repeat) {
                EXPECT_LE(run.first, c.clipStart) << c.what;
                EXPECT_GE(run.first + run.count * c.size, c.clipEnd) << c.what;
                EXPECT_LT(run.first + (run.count - 1) * c.size, c.clipEnd) << c.what;
                EXPECT_EQ((run.first - c.origin) % c.size, 0) << c.what;
            }
        }
    }
}

TEST(ClampedSpan, ReadsSpansAsBrowsersDo) {
    struct Case {
        const char* value;
        int colspan, rowspan;
    } cases[] = {
        {"3", 3, 3},
        {" +4 ", 4, 4},
        {"7px", 7, 7},
        {"0", 1, 0},
        {"-2", 1, 1},
        {"", 1, 1},
        {"x", 1, 1},
        {"1000", 1000, 1000},
        {"1001", 1000, 1001},
        {"2147483647", 1000, 65534},
        {"99999999999999999999999", 1000, 65534},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(book::ClampedSpan(c.value, false), c.colspan) << c.value;
        EXPECT_EQ(book::ClampedSpan(c.value, true), c.rowspan) << c.value;
    }
}

// Pages that would keep the parser or the layout busy for seconds, and the
// words their error page says.
TEST(HtmlBudgetProblem, RefusesPagesTooCostlyToParseOrLayOut) {
    std::string ps = Repeat(1000, [](int i) { return "<p class=c" + std::to_string(i) + ">x"; });
    struct Case {
        const char* what;
        std::string html;
        const char* says;
    } cases[] = {
        {"100,000 attributes on one element", "<div" + Attributes(100000) + ">x</div>",
         "gives one element 100000 attributes"},
        {"attributes without blanks between them",
         "<div " + Repeat(20000, [](int i) { return "a" + std::to_string(i) + "/"; }) + ">",
         "gives one element 20000 attributes"},
        {"in a comment (the parser may read it as a tag)",
         "<!-- <div" + Attributes(20000) + "> -->", "20000 attributes"},
        {"in a style element inside svg",
         "<svg><style><div" + Attributes(20000) + "></style></svg>", "20000 attributes"},
        {"behind a quote that a comment holds",
         "<!-- <x a=\" --><div" + Attributes(20000) + ">x</div>", "20000 attributes"},
        {"behind a quote that a script holds",
         "<script>s = \"<x a='\";</script><div" + Attributes(20000) + ">", "20000 attributes"},
        {"a style element behind a quote that a comment holds",
         "<!-- <x a=\" --><style>" + Repeat(6000, [](int) { return "p { color: red }\n"; }) +
             "</style>" + ps,
         "style rules"},
        {"many elements of many attributes",
         Repeat(2000, [](int) { return "<p" + Attributes(200) + ">"; }), "attributes"},
        {"6,000 rules that all match",
         "<style>" + Repeat(6000, [](int) { return "p { color: red }\n"; }) + "</style>" + ps,
         "1001 elements and"},
        {"30,000 rules",
         "<style>" +
             Repeat(30000, [](int i) { return ".c" + std::to_string(i) + " { color: red }\n"; }) +
             "</style>" + ps,
         "style rules"},
        // The layout engine reads rules from brace to brace, quotes and all,
        // and cuts each comment out of the whole sheet.
        {"rules behind a quote",
         "<style>a { content: \"}\n" + Repeat(6000, [](int) { return "p { color: red }\n"; }) +
             "</style>" + ps,
         "style rules"},
        {"rules behind a second brace",
         "<style>a {{ }\n" + Repeat(6000, [](int) { return "p { color: red }\n"; }) + "</style>" +
             ps,
         "style rules"},
        {"a run of closing braces, each the end of a rule",
         "<style>" + std::string(40000, '}') + "p {}</style>", "style rules"},
        {"200,000 comments", "<style>" + Repeat(200000, [](int) { return "/**/"; }) + "</style>",
         "style rules"},
        {"media blocks nested 10,000 deep",
         "<style>" + Repeat(10000, [](int) { return "@media screen {"; }) + "p {}" +
             std::string(10000, '}') + "</style>",
         "style rules"},
        {"rules for a class written as a character reference",
         "<style>" + Repeat(6000, [](int) { return ".c { color: red }\n"; }) + "</style>" +
             Repeat(1000, [](int) { return "<p class='&#99;'>x"; }),
         "style rules"},
        {"rules for a class written as a character reference inside svg",
         "<svg><style>" + Repeat(6000, [](int) { return ".&#99; { color: red }\n"; }) +
             "</style></svg>" + Repeat(1000, [](int) { return "<p class=c>x"; }),
         "style rules"},
        {"rules for a class in capitals",
         "<style>" + Repeat(6000, [](int) { return ".C { color: red }\n"; }) + "</style>" +
             Repeat(1000, [](int) { return "<p class=c>x"; }),
         "style rules"},
        {"rules whose last part has a blank inside brackets",
         "<style>" + Repeat(6000, [](int) { return "[title='x y'] { color: red }\n"; }) +
             "</style>" + Repeat(1000, [](int) { return "<p title='x y'>x"; }),
         "style rules"},
        {"rules that look through the siblings of each match",
         "<style>" + Repeat(800, [](int) { return "p:nth-child(2n) { color: red }\n"; }) +
             "</style>" + Repeat(3000, [](int) { return "<p>x"; }),
         "style rules"},
        {"rules in a media block",
         "<style>@media screen {" + Repeat(6000, [](int) { return "p, div { color: red }\n"; }) +
             "}</style>" + ps,
         "style rules"},
        // Each word and blank of a text is a sibling the layout engine counts
        // through (here 15 s of it).
        {"rules that count through the words beside each match",
         "<style>" + Repeat(100, [](int) { return "b:last-child { color: red }\n"; }) +
             "</style><p>" + Repeat(3000, [](int) { return "w w w <b>x</b> "; }),
         "style rules"},
        // A class selector is compared with every class of every element.
        {"rules for classes, on elements of thousands of classes",
         "<style>" +
             Repeat(6000, [](int i) { return ".z" + std::to_string(i) + " { color: red }\n"; }) +
             "</style>" +
             Repeat(50,
                    [](int) {
                        return "<p class='" +
                               Repeat(5000, [](int i) { return "k" + std::to_string(i) + " "; }) +
                               "'>x";
                    }),
         "style rules"},
        {"rules for the last child of a parent that holds many words",
         "<style>" + Repeat(100, [](int) { return "div > b:last-child { color: red }\n"; }) +
             "</style><div>" + Repeat(3000, [](int) { return "w w w <b>x</b> "; }),
         "style rules"},
        // Every ancestor is tried for each part of a chain, and for each that
        // fits, every ancestor of it for the part before: one rule, seconds.
        {"a chain of descendant parts over a deep tree",
         "<style>span div div p { color: red }</style>" + Repeat(900, [](int) { return "<div>"; }) +
             "<p>x",
         "1 or more style rules"},
        // Likewise every sibling before: a minute.
        {"a chain of sibling parts",
         "<style>span ~ p ~ p ~ p { color: red }</style>" + Repeat(600, [](int) { return "<p>x"; }),
         "1 or more style rules"},
    };
    for (const Case& c : cases) {
        std::string problem = HtmlBudgetProblem(c.html);
        EXPECT_NE(problem.find(c.says), std::string::npos) << c.what << ": " << problem;
    }
}

TEST(HtmlBudgetProblem, KeepsPagesOfRealSize) {
    // A documentation page: 16,000 elements of a few classes, 900 rules
    // (most of them for classes the page has once, some for links inside
    // a class), a table of spans.
    std::string sheet = Repeat(900, [](int i) {
        std::string k = ".k" + std::to_string(i);
        return "/* rule " + std::to_string(i) + " */\n" +
               (i % 18 == 0 ? k + " a { color: red }\n"
                            : k + ", " + k + ":hover { color: red; content: \"{\" }\n");
    });
    sheet += "@media print { body { margin: 0 } }\n";
    sheet += "body { margin: 0 } p { margin: 1em } a { color: blue } td { padding: 2px }\n";
    std::string body = Repeat(4000, [](int i) {
        return "<p class='k" + std::to_string(i % 900) + " text' id=p" + std::to_string(i) +
               "><a href='#x'>a</a> <span>b</span> <code>c</code></p>";
    });
    body += "<table><tr><td colspan=3>a</td></tr><tr><td>1<td>2<td>3</table>";
    std::string page = "<html><head><style>" + sheet + "</style></head><body" + Attributes(40) +
                       ">" + body + "</body></html>";
    EXPECT_EQ(HtmlBudgetProblem(page), "");
    // A reference page of 17,000 elements whose sheet asks where elements
    // stand among their siblings, and for ancestors and siblings of theirs,
    // as documentation themes do; the layout engine styles it in a fraction
    // of a second, since each element has few siblings and few ancestors.
    std::string themed;
    for (const char* parent : {"td", "th", "dd", "div.topic", "div.admonition"}) {
        for (const char* child : {":first-child", ":last-child"}) {
            themed += std::string(parent) + " > " + child + " { margin: 0 }\n";
        }
    }
    themed += ":not(li) > ul > li:first-child > :first-child { margin: 0 }\n"
              "dl > dd:last-child > :last-child { margin: 0 }\n"
              "dl > dt span ~ em { color: red }\n"
              "div.body div.admonition p { margin: 0 }\n"
              ".toggler__input:checked ~ .toggler__label span { color: red }\n";
    std::string reference = Repeat(3400, [](int i) {
        return i % 10 == 0 ? "<dl><dt><span>a</span> <em>b</em></dt><dd><p>c</p></dd></dl>"
                           : "<p><a>x</a> <code>y</code> <em>z</em> <b>w</b></p>";
    });
    EXPECT_EQ(HtmlBudgetProblem("<style>" + Repeat(3, [&](int) { return themed; }) +
                                "</style><div class=body>" + reference + "</div>"),
              "");
    EXPECT_EQ(HtmlBudgetProblem("<p>tag<p>soup<td colspan=2147483647>"), "");
    // A style element that is never closed holds the rest of the page,
    // other "<style" included.
    EXPECT_EQ(HtmlBudgetProblem(Repeat(100000, [](int) { return "<style>x"; })), "");
    EXPECT_EQ(HtmlBudgetProblem(""), "");
}

TEST(HtmlBudgetProblem, CountsTheSheetsALinkOrAnImportBrings) {
    std::string many = Repeat(30000, [](int i) { return ".c" + std::to_string(i) + " {}\n"; });
    std::map<std::string, std::string> book = {
        {"/b/many.css", many},
        {"/b/small.css", "p { color: red }"},
        {"/b/via.css", "@import url('many.css');\np { margin: 0 }"},
        {"/b/self.css", "@import \"self.css\";"},
        {"/b/ring1.css", "@import 'ring2.css'; @import url(many.css) print;"},
        {"/b/ring2.css", "@import \"ring1.css\";"},
        {"/b/selfmany.css", "@import url(selfmany.css);\n" + many},
        {"/b/large.css", "/*" + std::string(4000000, 'a') + "*/ p { color: red }"},
    };
    // A chain of distinct sheets deeper than any real one.
    for (int i = 0; i < 40; ++i) {
        book["/b/deep" + std::to_string(i) + ".css"] =
            "@import 'deep" + std::to_string(i + 1) + ".css';";
    }
    std::vector<std::string> asked;
    book::SheetLoader sheets = [&](const std::string& from,
                                   const std::string& href) -> std::optional<StyleSheet> {
        asked.push_back(from + " -> " + href);
        auto found = book.find("/b/" + href);
        if (found == book.end()) {
            return std::nullopt;
        }
        return StyleSheet{found->first, found->second};
    };
    struct Case {
        std::string html;
        bool refused;
    } cases[] = {
        {"<link rel=stylesheet href=many.css><p>x", true},
        {"<link rel='alternate stylesheet' href='many.css'><p>x", true},
        {"<link rel=icon href=many.css><p>x", false},
        // The parser keeps the first rel and decodes character references.
        {"<link rel=stylesheet rel=icon href=many.css><p>x", true},
        {"<link rel=stylesheet href='many&#46;css'><p>x", true},
        {"<link rel=stylesheet href='many&period;css'><p>x", true},
        {"<link rel='style&#115;heet' href=many.css><p>x", true},
        {"<svg><style>@import url(many&#46;css);</style></svg><p>x", true},
        {"<link rel=stylesheet href=small.css><p>x", false},
        {"<link rel=stylesheet href=gone.css><p>x", false},
        {"<style>@import url(via.css);</style><p>x", true},
        // A sheet that imports itself, directly or through another, is
        // read once, as browsers read it.
        {"<link rel=stylesheet href=self.css><p>x", false},
        {"<link rel=stylesheet href=ring1.css><p>x", true},
        {"<style>@import url(ring2.css);</style><p>x", true},
        {"<link rel=stylesheet href=selfmany.css><p>x", true},
        {"<link rel=stylesheet href=deep0.css><p>x", true},
        {"<link rel=stylesheet href=deep30.css><p>x", false},
        // Every sheet named is found and read again, even the same one.
        {Repeat(5000, [](int) { return "<link rel=stylesheet href=small.css>"; }), true},
        {"<style>" + Repeat(5000, [](int) { return "@import 'small.css';"; }) + "</style>", true},
        {Repeat(500, [](int) { return "<link rel=stylesheet href=small.css>"; }), false},
        // Each is read whole, however little of it is rules.
        {Repeat(150, [](int) { return "<link rel=stylesheet href=large.css>"; }), true},
        {Repeat(10, [](int) { return "<link rel=stylesheet href=large.css>"; }), false},
    };
    for (const Case& c : cases) {
        asked.clear();
        std::string problem = HtmlBudgetProblem(c.html, "/b/page.htm", sheets);
        EXPECT_EQ(!problem.empty(), c.refused) << c.html << ": " << problem;
        // Without the book's sheets only the page itself counts; with
        // them, counting stops once the page is too costly.
        EXPECT_EQ(HtmlBudgetProblem(c.html), "") << c.html;
        EXPECT_LT(asked.size(), 5000u) << c.html;
    }
    // An import resolves from the sheet that holds it; a sheet that imports
    // itself again is asked for once more and not read.
    asked.clear();
    HtmlBudgetProblem("<link rel=stylesheet href=via.css>", "/b/page.htm", sheets);
    EXPECT_EQ(asked,
              (std::vector<std::string>{"/b/page.htm -> via.css", "/b/via.css -> many.css"}));
    asked.clear();
    HtmlBudgetProblem("<link rel=stylesheet href=ring2.css>", "/b/page.htm", sheets);
    EXPECT_EQ(asked,
              (std::vector<std::string>{"/b/page.htm -> ring2.css", "/b/ring2.css -> ring1.css",
                                        "/b/ring1.css -> ring2.css", "/b/ring1.css -> many.css"}));
}

TEST(SheetAddress, TakesOffWhatCssWrapsAroundIt) {
    struct Case {
        const char* written;
        const char* address;
    } cases[] = {
        {"a.css", "a.css"},
        {"  sub/a.css?v=2  ", "sub/a.css?v=2"},
        {"url(a.css)", "a.css"},
        {"URL( \"../a b.css\" )", "../a b.css"},
        {"url('a.css')", "a.css"},
        {"\"a.css\"", "a.css"},
        {"'a.css'", "a.css"},
        {"\"a.css", "a.css"}, // cut short
        {"url(a.css", "a.css"},
        {"\"\"", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(book::SheetAddress(c.written), c.address) << c.written;
    }
}

} // namespace
