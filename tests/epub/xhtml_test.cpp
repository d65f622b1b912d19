/*
 * Tests how old HTML pages are turned into EPUB XHTML, and the helpers this rests on. These are
 * HtmlToXhtml, ScanHtml and ScanSvg, the CSS reference finder, rewriter and cleaner, the
 * converters from attribute values to CSS, and the naming of package files and anchor ids.
 * Conversions go through Convert, which fixes the title and language and answers every reference
 * the converter meets through SmallBook. Case tables list substrings that must and must not
 * appear. ExpectConverted also runs the XML and content-model checks on each result.
 */
#include "epub/css.h"
#include "epub/cssvalues.h"
#include "epub/names.h"
#include "epub/xhtml.h"
#include "epub/xmlcheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using epub::Reference;
using epub::Rewrite;

// Links to "page.htm" and pictures named "*.gif" are in the book; a link to
// "song.mp3" plays a sound; everything else is not in the book.
Rewrite SmallBook(const Reference& reference) {
    // Each branch tests the kind before the value, so the same name can be in the book as one kind
    // of reference and missing as another.
    const std::string& value = reference.value;
    if (reference.kind == Reference::link && value.rfind("page.htm", 0) == 0) {
        // The prefix match keeps whatever follows the eight characters of "page.htm", so
        // "page.htm#x" becomes "page.xhtml#x".
        return {Rewrite::href, "page.xhtml" + value.substr(8)};
    }
    if (reference.kind == Reference::link && value == "song.mp3") {
        // Rewrite::audio makes the converter keep the link text as a span and follow it with an
        // audio element; the links case checks that output.
        return {Rewrite::audio, "song.mp3"};
    }
    // Absolute http addresses are returned unchanged, so the converter keeps them as links out of
    // the book.
    if (reference.kind == Reference::link && value.rfind("http", 0) == 0) {
        return {Rewrite::href, value};
    }
    // Requiring size > 4 keeps compare's start position valid and makes a bare ".gif" no picture.
    // "a.gif" becomes "pic-a.gif", which lets the cases see that a reference was rewritten.
    if (reference.kind == Reference::picture && value.size() > 4 &&
        value.compare(value.size() - 4, 4, ".gif") == 0) {
        return {Rewrite::href, "pic-" + value};
    }
    if (reference.kind == Reference::styleSheet && value == "book.css") {
        return {Rewrite::href, "book.css"};
    }
    // A default Rewrite means the target is not in the book. The cases show such links turning
    // into spans and such CSS urls into none.
    return {};
}

// Every case is converted with the same title and language, so only the HTML differs between
// cases.
std::string Convert(const std::string& html) {
    return epub::HtmlToXhtml(html, "Title", "en", SmallBook);
}

// present and absent are searched in the whole converted document, head included, so style moved
// to the head still counts.
struct Case {
    const char* name;
    std::string html;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

// Each page converted is well-formed and holds what it should, and not what
// it should not.
void ExpectConverted(const std::vector<Case>& cases) {
    // SCOPED_TRACE names the failing case, because one loop runs all of them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string xhtml = Convert(c.html);
        // An empty string from XmlError means the document parsed. The converted text is streamed
        // on failure, so the broken markup shows in the test log.
        EXPECT_EQ(epubtest::XmlError(xhtml), "") << xhtml;
        // This rejects elements standing where their parent forbids them; the ContentModelError
        // test lists the messages it gives.
        EXPECT_EQ(epubtest::ContentModelError(xhtml), "") << xhtml;
        for (const std::string& text : c.present) {
            // Substring search only: a present text may match anywhere, so each one is written out
            // whole enough to fix its context.
            EXPECT_NE(xhtml.find(text), std::string::npos) << "missing: " << text << "\nin\n"
                                                           << xhtml;
        }
        for (const std::string& text : c.absent) {
            EXPECT_EQ(xhtml.find(text), std::string::npos) << "present: " << text << "\nin\n"
                                                           << xhtml;
        }
    }
}

TEST(HtmlToXhtml, OldPagesBecomeWellFormedXhtmlOfToday) {
    // Worked examples: size=+1 becomes font-size: large, the value CssFontSize gives below. Table
    // parts are regrouped as caption, the first thead, the tbodies in order, then tfoot, and the
    // second thead is written as a tbody. The anchor "Part 2" becomes id "_Part_202". The id "top"
    // repeated on the paragraph is dropped there, because the anchor already took it.
    const std::vector<Case> cases = {
        {"font and center become CSS",
         "<center><font color=red face='Arial, Helvetica' size=+1>big</font></center>",
         {"<div style=\"text-align: center\"><span style=\"color: red; font-family: 'Arial', "
          "'Helvetica'; font-size: large\">big</span></div>"},
         {"<font", "<center"}},
        {"font around paragraphs is a div",
         "<font color=#00ff00><p>one</p><p>two</p></font>",
         {"<div style=\"color: #00ff00\"><p>one</p><p>two</p></div>"},
         {"<span"}},
        {"bold around a paragraph is a bold div",
         "<b><p>strong words</p></b>",
         {"<div style=\"font-weight: bold\"><p>strong words</p></div>"},
         {}},
        {"a table inside a paragraph of a page without doctype",
         "<p>before<table><tr><td>cell</td></tr></table>",
         {"<td>cell</td>"},
         {"<p>before<table"}},
        {"table parts in the order HTML has them",
         "<table><tbody><tr><td>1</td></tr></tbody><thead><tr><th>h</th></tr></thead><tfoot>"
         "<tr><td>f</td></tr></tfoot><tbody><tr><td>2</td></tr></tbody><thead><tr><th>i</th>"
         "</tr></thead><caption>c</caption></table>",
         {"<table><caption>c</caption><thead><tr><th>h</th></tr></thead><tbody><tr><td>1</td>"
          "</tr></tbody><tbody><tr><td>2</td></tr></tbody><tbody><tr><th>i</th></tr></tbody>"
          "<tfoot><tr><td>f</td></tr></tfoot></table>"},
         {}},
        {"an area is written only as a link",
         "<img src=a.gif usemap=#m><map name=m><area shape=rect coords=0,0,1,1><area id=x "
         "coords=1,1,2,2 href=gone.htm><area href=page.htm coords=2,2,3,3 alt=Page></map>",
         {"<map name=\"m\"><span id=\"x\"></span><area coords=\"2,2,3,3\" href=\"page.xhtml\" "
          "alt=\"Page\"/></map>"},
         {"0,0,1,1", "gone"}},
        {"CSS is read as the package's reader reads it, without what XML cannot hold",
         "<style>p { background: url\x0C(http://h/a.png) }</style><p style=\"background: "
         "url\x0C(http://h/b.png)\">x</p>",
         {"p { background: none }", "style=\"background: none\""},
         {"h/a.png", "h/b.png"}},
        {"style that CSS readers drop is left out",
         "<style>p { color: blue }} div { color } h1 { color: red }</style>"
         "<p style=\"color: red; }\">x</p>",
         {"<style>p { color: blue } h1 { color: red }</style>", "<p style=\"color: red\">"},
         {"div {"}},
        {"table attributes",
         "<table border=2 bgcolor=ffffcc align=center width=80% cellspacing=3><tr valign=top>"
         "<td nowrap colspan=2 width=100>x</td></tr></table>",
         {"border=\"1\"", "background-color: #ffffcc", "margin-left: auto", "width: 80%",
          "border-spacing: 3px", "vertical-align: top", "colspan=\"2\"", "white-space: nowrap",
          "width: 100px"},
         {"bgcolor", "nowrap=", "cellspacing="}},
        {"lists hold only items",
         "<ul><ul><li>inner</li></ul>text<li>item</li></ul><li>alone</li>",
         {"<ul><li style=\"list-style-type: none\"><ul><li>inner</li></ul>text</li><li>item</li>"
          "</ul>",
          "<div>alone</div>"},
         {}},
        {"scripts, handlers, frames and form controls go",
         "<script>alert(1)</script><p onclick=\"x()\">text<input value=1>"
         "<iframe src=a.htm></iframe><noscript>shown</noscript></p>",
         {"<p>textshown</p>"},
         {"script", "onclick", "input", "iframe", "alert"}},
        {"anchors: name becomes id, a repeated id is written once",
         "<a name=\"top\">t</a><a name=\"Part 2\"></a><p id=top>again</p>",
         {"<span id=\"top\">t</span>", "id=\"_Part_202\"", "<p>again</p>"},
         {"name="}},
        {"an anchor the parser keeps open around blocks holds them in a div",
         "<p>before</p><a id=\"x\"/><p>one</p><pre>two</pre><hr><div>three</div>",
         {"<div id=\"x\"><p>one</p><pre>two</pre><hr/><div>three</div></div>"},
         {"<span id=\"x\"><p>"}},
        {"a link to a missing page that holds blocks is plain text in a div",
         "<a href=\"gone.htm\" name=\"top\">link<ul><li>deep</li></ul></a>",
         {"<div id=\"top\">link<ul><li>deep</li></ul></div>"},
         {"<span id=\"top\">link<ul>"}},
        {"a definition list: a stray anchor first is a term, details first follow an empty "
         "term, a last term gets empty details",
         "<dl><a name=\"x\"></a><dt>term</dt><dd>what</dd></dl>"
         "<dl><dd>alone</dd><dt>end</dt></dl>",
         {"<dl><dt><span id=\"x\"></span></dt><dt>term</dt><dd>what</dd></dl>",
          "<dl><dt></dt><dd>alone</dd><dt>end</dt><dd></dd></dl>"},
         {"<dd><span id=\"x\">"}},
        {"links: in the book, outside it, missing, and a sound",
         "<a href=\"page.htm#x\">in</a><a href=\"http://example.org/?a=1&amp;b=2\">out</a>"
         "<a href=\"gone.htm\">gone</a><a href=\"song.mp3\">song</a>",
         {"<a href=\"page.xhtml#x\">in</a>", "<a href=\"http://example.org/?a=1&amp;b=2\">out</a>",
          "<span>gone</span>",
          "<span>song</span> <audio controls=\"controls\" src=\"song.mp3\"></audio>"},
         {"gone.htm"}},
        {"pictures: in the book, missing (alt text), sizes",
         "<img src=a.gif width=50% height=20 border=1 align=left>"
         "<img src=b.jpg alt=\"A &amp; B\" id=gone>",
         {"src=\"pic-a.gif\"", "alt=\"\"", "height=\"20\"", "width: 50%", "float: left",
          "border: 1px solid", "<span id=\"gone\">A &amp; B</span>"},
         {"b.jpg", "align="}},
        {"style sheets of the page go to the head, their references rewritten",
         "<body background=a.gif><style>p { background: url(x.gif) } q { background: "
         "url('gone.png') }</style><link rel=stylesheet href=book.css><link rel=stylesheet "
         "href=gone.css><p style=\"background-image: url(b.gif)\">x</p>",
         {"<style>p { background: url(&quot;pic-x.gif&quot;) } q { background: none }</style>",
          "<link rel=\"stylesheet\" type=\"text/css\" href=\"book.css\"/>",
          "<body style=\"background-image: url(&quot;pic-a.gif&quot;)\">",
          "style=\"background-image: url(&quot;pic-b.gif&quot;)\""},
         {"gone.css", "gone.png"}},
        {"characters XML has not never reach the page; text is escaped",
         std::string("<p title='\x02'>a\x01"
                     "b\x1F"
                     "c &lt;&amp;&gt; \xEF\xBF\xBE"
                     "d</p>"),
         {"c &lt;&amp;&gt; "},
         {"\x01", "\x02", "\x1F", "\xEF\xBF\xBE"}},
        {"unknown elements keep their content; foreign ones go",
         "<blink>on</blink><custom-tag>kept</custom-tag><math><mi>gone</mi></math>",
         {"<span>on</span>kept"},
         {"custom", "math", "gone"}},
        {"the body keeps its own style; its colours become CSS",
         "<body bgcolor=white text=navy id=top style=\"margin: 0\"><p>x",
         {"<body id=\"top\" style=\"background-color: white; color: navy; margin: 0\">"},
         {"bgcolor", "text="}},
        {"a frameset page is an empty body",
         "<frameset><frame src=a.htm></frameset>",
         {"<body>"},
         {"frame"}},
    };
    // Each case must also pass both checks in ExpectConverted, so a fixed-up page is judged by
    // more than its listed substrings.
    ExpectConverted(cases);
}

// Inline SVG as EPUB readers take it: in SVG's namespace, its elements and
// attributes spelt as SVG spells them, without what could run or load.
// The content model check that the pages above pass finds what is out of
// place.
TEST(ContentModelError, FindsElementsWhereTheirParentsDoNotLetThemStand) {
    // Each body is wrapped in an XHTML html and body. The second member is the exact message
    // expected, and an empty one means the markup fits: a block inside a plain link and a
    // dt-then-dd list are allowed.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<span><p>x</p></span>", "p inside span"},
        {"<p><a id=\"x\"><div>y</div></a></p>", "div inside a"},
        {"<ul><p>x</p></ul>", "p inside ul"},
        {"<dl><dd>x</dd></dl>", "dd before any dt inside dl"},
        {"<dl><dt>x</dt></dl>", "dl ending with a dt"},
        {"<div><li>x</li></div>", "li inside div"},
        {"<div><a href=\"#\"><p>fine</p></a><dl><dt>a</dt><dd>b</dd></dl></div>", ""},
    };
    // The body is streamed on failure, since the message alone does not say which case failed.
    for (const auto& [body, error] : cases) {
        EXPECT_EQ(
            epubtest::ContentModelError("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body>" +
                                        body + "</body></html>"),
            error)
            << body;
    }
}

TEST(HtmlToXhtml, InlineSvgStaysAsSvgWithoutWhatRunsOrLoads) {
    // Worked examples of references: the id "sky blue" becomes "_sky_20blue", and in-page urls are
    // rewritten to match. An outside url in stroke is removed and the fallback red kept. clip-path
    // to a missing id becomes none. A use element keeps its reference only when it names a
    // drawable symbol on the page. An image outside the book becomes a g that keeps its id, and a
    // link becomes a plain g.
    const std::vector<Case> cases = {
        {"namespaced, names spelt as SVG spells them",
         "<p>x<SVG VIEWBOX='0 0 100 50' preserveaspectratio='xMidYMid meet' width=200>"
         "<RECT x=1 y=1 width=98 height=48 fill=none stroke=black /><text x=10 y=30>label "
         "<tspan font-weight=bold>&amp; more</tspan></text><LINEARGRADIENT id=g "
         "GRADIENTUNITS=userSpaceOnUse><stop offset=0 stop-color=red></stop></LINEARGRADIENT>"
         "<clippath id=c><circle cx=5 cy=5 r=5></circle></clippath></SVG></p>",
         {"<p>x<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/"
          "xlink\" viewBox=\"0 0 100 50\" preserveAspectRatio=\"xMidYMid meet\" width=\"200\">",
          "<rect x=\"1\" y=\"1\" width=\"98\" height=\"48\" fill=\"none\" stroke=\"black\">"
          "</rect>",
          "<text x=\"10\" y=\"30\">label <tspan font-weight=\"bold\">&amp; more</tspan></text>",
          "<linearGradient id=\"g\" gradientUnits=\"userSpaceOnUse\"><stop offset=\"0\" "
          "stop-color=\"red\"></stop></linearGradient>",
          "<clipPath id=\"c\">", "</svg></p>"},
         {"VIEWBOX", "viewbox", "RECT", "lineargradient"}},
        {"scripts, handlers, animation and foreign objects go",
         "<svg onload=\"alert(1)\"><script>alert(2)</script><rect onclick=\"alert(3)\" "
         "ONMOUSEOVER=alert(4) width=1 height=1 /><foreignObject width=9 height=9><p>inside</p>"
         "<script>alert(5)</script></foreignObject><animate attributeName=href "
         "to=\"javascript:alert(6)\"/><set attributeName=x to=1></set><text>t<set/></text>"
         "</svg>",
         {"<rect width=\"1\" height=\"1\"></rect>", "<text>t</text>"},
         {"alert", "onload", "onclick", "onmouseover", "foreignObject", "inside", "animate",
          "javascript", "<set", "<script"}},
        {"references to the page's own elements stay (a use names what it can draw); to "
         "anything else they go",
         "<svg><defs><linearGradient id=\"sky blue\"></linearGradient></defs>"
         "<rect fill=\"url(#sky%20blue)\" stroke=\"url(http://example.org/p.svg#g) red\" "
         "style=\"fill: url(#sky%20blue)\" width=1 height=1 clip-path=\"url(#nowhere)\" />"
         "<symbol id=\"mark 1\"><circle r=1 /></symbol><use xlink:href=\"#mark%201\"/>"
         "<use href=\"http://example.org/x.svg#a\"/><use href=\"#nowhere\"/>"
         "<use href=\"#sky%20blue\"/><image href=\"a.gif\" width=1 height=1 />"
         "<image xlink:href=\"b.jpg\" id=b width=2 height=2 /><a xlink:href=\"page.htm\">"
         "<circle r=1 /></a></svg>",
         {"<linearGradient id=\"_sky_20blue\">", "fill=\"url(#_sky_20blue)\"", "stroke=\"red\"",
          "clip-path=\"none\"", "style=\"fill: url(&quot;#_sky_20blue&quot;)\"",
          "<use xlink:href=\"#_mark_201\"></use><use></use><use></use><use></use>",
          "<image width=\"1\" height=\"1\" xlink:href=\"pic-a.gif\"></image><g id=\"b\"></g>"
          "<g><circle r=\"1\"></circle></g></svg>"},
         {"example.org", "nowhere", "b.jpg", "<a", "page"}},
        {"elements stand only where SVG lets them, and with what they cannot be drawn without",
         "<svg><rect width=5><circle r=1 /></rect><rect width=1 height=1><title>t</title>"
         "<rect width=2 height=2 /></rect><stop offset=1 /><linearGradient id=l><rect/><stop/>"
         "<title>late</title></linearGradient><text>a<rect width=1 height=1 />b<tspan>c"
         "<textPath>d</textPath></tspan></text><filter id=f><feGaussianBlur stdDeviation=2 "
         "class=x style=\"x:y\" /><feFuncR/><feComponentTransfer><feFuncA/>"
         "</feComponentTransfer></filter><a transform=\"scale(2)\"><path d=\"M0 0h1\"/></a>"
         "</svg>",
         {"<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
          "<rect width=\"1\" height=\"1\"><title>t</title></rect><linearGradient id=\"l\">"
          "<stop offset=\"0\"></stop></linearGradient><text>ab<tspan>c</tspan></text>"
          "<filter id=\"f\"><feGaussianBlur stdDeviation=\"2\"></feGaussianBlur>"
          "<feComponentTransfer><feFuncA type=\"identity\"></feFuncA></feComponentTransfer>"
          "</filter><g transform=\"scale(2)\"><path d=\"M0 0h1\"></path></g></svg>"},
         {"width=\"5\"", "late", "offset=\"1\"", "x:y", "feFuncR", "textPath", "circle"}},
        {"attributes stand only on elements that take them; values SVG 1.1 lacks become CSS",
         "<svg><rect width=1 height=1 font-size=9 r=3 fill=red font-weight=550 "
         "stroke-linecap=round /><text font-weight=550 font-size=9 x=1 r=2 "
         "preserveAspectRatio=none style=\"fill: red\">t</text><image width=1 height=1 "
         "href=a.gif preserveAspectRatio=\"xMidYMid slice\" fill=red /><image width=2 height=2 "
         "href=a.gif preserveAspectRatio=middle /><linearGradient gradientUnits=bogus "
         "spreadMethod=reflect fill=red /></svg>",
         {"<rect width=\"1\" height=\"1\" fill=\"red\" stroke-linecap=\"round\"></rect>",
          "<text font-size=\"9\" x=\"1\" style=\"font-weight: 550; fill: red\">t</text>",
          "<image width=\"1\" height=\"1\" preserveAspectRatio=\"xMidYMid slice\" "
          "xlink:href=\"pic-a.gif\"></image><image width=\"2\" height=\"2\" "
          "xlink:href=\"pic-a.gif\"></image>",
          "<linearGradient spreadMethod=\"reflect\"></linearGradient>"},
         {"r=", "bogus", "middle", "none"}},
        {"unknown elements and text outside text elements are not drawn",
         "<svg>stray<blink>b</blink><custom>c</custom><sodipodi:namedview id=n /><g><desc>"
         "about</desc><text>shown</text></g></svg>",
         {"<svg xmlns=", "<g><desc>about</desc><text>shown</text></g></svg>"},
         {"stray", "blink", "custom", "namedview", ">b<", "\"n\""}},
    };
    // The SVG cases go through the same checks as the HTML cases, so sifted SVG must also be
    // well-formed and fit the content model.
    ExpectConverted(cases);
    // The style sheet of a picture styles the whole page, from its head.
    std::string xhtml = Convert("<p>x</p><svg><style>rect { fill: url(#g) } circle { fill: "
                                "url(c.gif) } line { fill: url(gone.png) }</style><rect/></svg>");
    // The in-page url "#g" is kept, "c.gif" is rewritten through SmallBook, and the missing
    // "gone.png" becomes none, just as for the page's own style.
    size_t style = xhtml.find("<style>rect { fill: url(&quot;#g&quot;) } circle { fill: "
                              "url(&quot;pic-c.gif&quot;) } line { fill: none }</style>");
    // A missing sheet gives npos, the largest size_t, so this fails both when the sheet is missing
    // and when it stands after the body.
    EXPECT_LT(style, xhtml.find("<body")) << xhtml;
    // No second style element follows, so the sheet was moved out of the svg rather than copied.
    EXPECT_EQ(xhtml.find("<style", style + 1), std::string::npos) << xhtml;
}

// The manifest marks the pages that hold SVG, and the page tells what its
// pictures lost beyond scripts.
TEST(ScanHtml, TellsWhetherThePageHoldsSvgAndWhatItsPicturesLost) {
    struct SvgCase {
        const char* html;
        bool svg;
        bool lost;
    };
    // svg is true only for inline svg elements; an img pointing at an .svg file or a math element
    // does not count. Scripts, handlers and animation are removed without a report. Foreign
    // content, unknown elements and loose text each give a problem that mentions SVG.
    const std::vector<SvgCase> cases = {
        {"<p>text <img src=a.svg></p>", false, false},
        {"<math><mi>x</mi></math>", false, false},
        {"<p><svg></svg></p>", true, false},
        {"<svg><script>x()</script><rect onclick=y() /><animate/></svg>", true, false},
        {"<svg><foreignObject><p>html</p></foreignObject></svg>", true, true},
        {"<svg><blink/></svg>", true, true},
        {"<svg>loose text</svg>", true, true},
    };
    for (const SvgCase& c : cases) {
        epub::PageScan scan = epub::ScanHtml(c.html);
        EXPECT_EQ(scan.svg, c.svg) << c.html;
        // Any problem message containing "SVG" counts, so the wording of the other messages does
        // not matter here.
        bool lost =
            std::any_of(scan.problems.begin(), scan.problems.end(),
                        [](const std::string& p) { return p.find("SVG") != std::string::npos; });
        EXPECT_EQ(lost, c.lost) << c.html;
    }
}

// An SVG picture file is written again as inline SVG is, as a document of
// its own; what it refers to is found for the package.
TEST(ScanSvg, APictureFileIsWrittenAsASiftedSvgDocument) {
    // The input has an XML declaration, a DOCTYPE, a foreign namespace with its own element and
    // attribute, an onload handler, a script, and a style sheet wrapped in CDATA.
    const std::string file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG "
        "1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\" viewBox=\"0 0 10 10\" "
        "inkscape:version=\"1.0\" onload=\"alert(1)\"><style type=\"text/css\"><![CDATA[ .a { "
        "fill: url(back.gif) } .b { fill: url(#g) } ]]></style><script><![CDATA[ alert(2) ]]>"
        "</script><inkscape:grid/><linearGradient id=\"g\"/><rect class=\"a\" width=\"10\" "
        "height=\"10\"/><image xlink:href=\"dot.gif\" width=\"1\" height=\"1\"/></svg>";
    // written reports whether a sifted document was drafted. The draft is dereferenced below only
    // after that is asserted.
    epub::PageScan scan = epub::ScanSvg(file);
    ASSERT_TRUE(scan.written);
    // Exact order: the url in the style sheet comes before the image's href, and the in-page "#g"
    // is not a reference for the package.
    EXPECT_EQ(scan.references, (std::vector<Reference>{{Reference::picture, "back.gif"},
                                                       {Reference::picture, "dot.gif"}}));
    // WriteSvgFile resolves references through the same SmallBook, so the file's pictures get the
    // same names as those of pages.
    std::string svg = epub::WriteSvgFile(*scan.draft, SmallBook);
    EXPECT_EQ(epubtest::XmlError(svg), "") << svg;
    // rfind with position 0 tests for a prefix: the declaration, then the svg root with only the
    // two standard namespaces and viewBox. The DOCTYPE, the foreign attribute and onload are all
    // gone.
    EXPECT_EQ(
        svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/"
                  "2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 10 10\">",
                  0),
        0u)
        << svg;
    // The CDATA wrapper is removed and the sheet's quotes escaped, with its urls resolved as for a
    // page.
    for (const char* text : {"<style> .a { fill: url(&quot;pic-back.gif&quot;) } .b { fill: "
                             "url(&quot;#g&quot;) } </style>",
                             "xlink:href=\"pic-dot.gif\"", "<rect class=\"a\""}) {
        EXPECT_NE(svg.find(text), std::string::npos) << text << "\nin\n" << svg;
    }
    for (const char* text : {"alert", "inkscape", "DOCTYPE", "script", "CDATA"}) {
        EXPECT_EQ(svg.find(text), std::string::npos) << text << "\nin\n" << svg;
    }
    // A file without a picture, or one nested deeper than the viewer reads.
    std::string deep = "<svg>";
    // Two thousand nested g elements, none of them closed.
    for (int i = 0; i < 2000; ++i) {
        deep += "<g>";
    }
    // Empty input, HTML with no svg root, and nesting past the limit each give no written
    // document. Only the first 40 bytes are streamed, to keep the deep case's log short.
    for (const std::string& none : {std::string(), std::string("<html><p>no picture</p>"), deep}) {
        EXPECT_FALSE(epub::ScanSvg(none).written) << none.substr(0, 40);
    }
}

TEST(HtmlToXhtml, TheDocumentHasTitleLanguageAndNamespaces) {
    // The title argument replaces the page's own title element, while the page's lang wins over
    // the "en" passed in.
    std::string xhtml = epub::HtmlToXhtml("<html lang=de><title>ignored</title><p>x",
                                          "Äpfel & Birnen", "en", SmallBook);
    // A prefix test: the XML declaration and the HTML doctype come first, in that order.
    EXPECT_EQ(xhtml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(xhtml.find("<html xmlns=\"http://www.w3.org/1999/xhtml\""), std::string::npos);
    EXPECT_NE(xhtml.find("lang=\"de\" xml:lang=\"de\""), std::string::npos);
    // The title is escaped: its ampersand becomes an entity.
    EXPECT_NE(xhtml.find("<title>Äpfel &amp; Birnen</title>"), std::string::npos);
    EXPECT_EQ(xhtml.find("ignored"), std::string::npos);
}

TEST(EscapeXml, LeavesOutWhatXmlHasNot) {
    // The length 16 is given explicitly. The control byte and the three-byte sequence before the
    // last are left out, while tab, CR, LF and the final sequence stay and markup characters
    // become entities.
    EXPECT_EQ(epub::EscapeXml(std::string("a\x01<b>\t\"&\r\n\xEF\xBF\xBF\xEF\xBF\xBD", 16)),
              "a&lt;b&gt;\t&quot;&amp;\r\n\xEF\xBF\xBD");
    // A title given in Latin-1 (a byte that starts no UTF-8 character).
    EXPECT_EQ(epub::EscapeXml("caf\xE9 \xC3"), "caf\xEF\xBF\xBD \xEF\xBF\xBD");
    // The length 3 is given because the string constructor would otherwise stop at the embedded
    // NUL. The NUL must vanish from the title and leave the page well-formed.
    std::string page = epub::XhtmlDocument(std::string("x\x00y", 3), "en", "<p>z</p>");
    EXPECT_EQ(epubtest::XmlError(page), "");
    EXPECT_NE(page.find("<title>xy</title>"), std::string::npos);
}

TEST(ScanHtml, FindsEveryReferenceAndTheAnchorsAsWritten) {
    // The page references things by link, @import, url() in a style element, body background, a
    // href, img src and area href, and names anchors both by name and by id.
    epub::PageScan scan = epub::ScanHtml(
        "<link rel=stylesheet href=s.css><style>@import 'more.css'; b { background: url(c.gif) }"
        "</style><body background=bg.gif><a href=a.htm name=n1>x</a><img src=p.gif>"
        "<a name=\"two words\"></a><div id=d></div><div id=d></div><area href=m.htm>");
    // Membership is checked, not order, and extra references are allowed, so the area's "m.htm" is
    // neither required nor forbidden.
    const std::vector<Reference> expected = {
        {Reference::styleSheet, "more.css"}, {Reference::picture, "c.gif"},
        {Reference::styleSheet, "s.css"},    {Reference::picture, "bg.gif"},
        {Reference::link, "a.htm"},          {Reference::picture, "p.gif"},
    };
    ASSERT_GE(scan.references.size(), expected.size());
    for (const Reference& reference : expected) {
        EXPECT_NE(std::find(scan.references.begin(), scan.references.end(), reference),
                  scan.references.end())
            << reference.value;
    }
    // The ids are given as they will be written: "two words" becomes "_two_20words", and the
    // repeated "d" appears once because the result is a set.
    EXPECT_EQ(scan.ids, (std::unordered_set<std::string>{"n1", "_two_20words", "d"}));
}

TEST(CssValues, OldAttributeValuesAsCss) {
    // A bare number gains px, a percentage is trimmed of spaces, and px passes through. em, text
    // and a seven-digit number give an empty string, meaning the attribute is dropped.
    const std::vector<std::pair<std::string, std::string>> lengths = {
        {"120", "120px"}, {" 50% ", "50%"}, {"7px", "7px"},
        {"12em", ""},     {"abc", ""},      {"1234567", ""}};
    for (const auto& [in, out] : lengths) {
        EXPECT_EQ(epub::CssLength(in), out) << in;
    }
    // Six or three hex digits gain a leading #, and names are lowercased. Five digits, text with a
    // semicolon, and an empty string give nothing.
    const std::vector<std::pair<std::string, std::string>> colors = {
        {"#FFCC00", "#FFCC00"}, {"ffcc00", "#ffcc00"}, {"abc", "#abc"}, {"Navy", "navy"},
        {"12345", ""},          {"red;x", ""},         {"", ""}};
    for (const auto& [in, out] : colors) {
        EXPECT_EQ(epub::CssColor(in), out) << in;
    }
    // 3 is medium and +1 gives large, one step above it. Values past the ends clamp: -9 gives
    // x-small like 1, and 8 gives xxx-large.
    const std::vector<std::pair<std::string, std::string>> sizes = {
        {"1", "x-small"},  {"3", "medium"},    {"+1", "large"},
        {"-9", "x-small"}, {"8", "xxx-large"}, {"big", ""}};
    for (const auto& [in, out] : sizes) {
        EXPECT_EQ(epub::CssFontSize(in), out) << in;
    }
    // Each family is quoted on its own. The semicolon is removed inside the name, not treated as a
    // separator, so it cannot end the declaration.
    EXPECT_EQ(epub::CssFontFamily("Arial, 'Times New Roman';x"), "'Arial', 'Times New Romanx'");
    for (const char* tag : {"en", "de-CH", "zh-Hant-TW"}) {
        EXPECT_TRUE(epub::IsLanguageTag(tag)) << tag;
    }
    // A tag must not be empty, start or end with a hyphen, contain a space, start with a digit, or
    // have a subtag as long as "toolongtag".
    for (const char* tag : {"", "-en", "en-", "en us", "1en", "toolongtag"}) {
        EXPECT_FALSE(epub::IsLanguageTag(tag)) << tag;
    }
}

TEST(Css, ReferencesAreFoundOutsideCommentsAndStrings) {
    // The input hides url( inside a comment, inside a string and at the end of myurl. Only the two
    // @import rules and the uppercase URL with spaces are real.
    const char* css = "@import url(\"a.css\") screen;\n/* url(no.gif) */ p { content: 'url(no)'; "
                      "background: URL( b.gif ) } @import 'c.css'; i { x: myurl(no) }";
    std::vector<epub::CssReference> references = epub::CssReferences(css);
    // The order is the order in the text: an @import, the url() in a rule, then the later @import.
    ASSERT_EQ(references.size(), 3u);
    EXPECT_TRUE(references[0].import);
    EXPECT_EQ(references[0].url, "a.css");
    EXPECT_FALSE(references[1].import);
    EXPECT_EQ(references[1].url, "b.gif");
    EXPECT_EQ(references[2].url, "c.css");

    // Only a.css gets a new address, and the others get nullopt. That drops the background url to
    // none and removes the whole @import 'c.css'; rule, leaving the space before it.
    std::string rewritten =
        epub::RewriteCss(css, [](const epub::CssReference& r) -> std::optional<std::string> {
            if (r.url == "a.css") {
                return std::string("x\"y.css");
            }
            return std::nullopt;
        });
    // The quote in the new address is escaped with a backslash inside url("..."), so it cannot end
    // the string early.
    EXPECT_EQ(rewritten,
              "@import url(\"x\\\"y.css\") screen;\n/* url(no.gif) */ p { content: 'url(no)'; "
              "background: none }  i { x: myurl(no) }");
}

// Every form in which a CSS reader loads something: found, then rewritten
// or dropped, the text around it kept byte for byte.
TEST(Css, EveryFormOfReferenceIsFoundAndRewrittenOrDropped) {
    // Each form names its first reference and the exact text after rewriting or dropping it; only
    // the reference's own bytes may change.
    struct Form {
        const char* css;
        bool import;
        const char* url;
        const char* kept;    // with the reference rewritten to "x"
        const char* dropped; // with the reference dropped
    };
    // Worked forms: an escaped letter in url or @import still counts. A backslash-newline inside a
    // string is a line continuation and vanishes from the address. The escape \29 yields ")" in
    // "a).gif". Both addresses in image-set are rewritten, but dropping either one turns the whole
    // value into none. src() is written back as url(). A dropped @import goes with its media list
    // and semicolon.
    const std::vector<Form> forms = {
        {"p{background:url(a.gif)}", false, "a.gif", "p{background:url(\"x\")}",
         "p{background:none}"},
        {"p{background:URL( 'a b.gif' ) red}", false, "a b.gif", "p{background:url(\"x\") red}",
         "p{background:none red}"},
        {"p{background:\\75 rl(http://h/a.gif)}", false, "http://h/a.gif",
         "p{background:url(\"x\")}", "p{background:none}"},
        {"p{background:u\\rl(\"a\\\n.gif\")}", false, "a.gif", "p{background:url(\"x\")}",
         "p{background:none}"},
        {"p{background:url(a\\29.gif)}", false, "a).gif", "p{background:url(\"x\")}",
         "p{background:none}"},
        {"p{background:image-set(\"http://h/a.gif\" 1x, url(b.gif) 2x)}", false, "http://h/a.gif",
         "p{background:image-set(\"x\" 1x, url(\"x\") 2x)}", "p{background:none}"},
        {"p{background:-webkit-image-set('a.gif' 1x)}", false, "a.gif",
         "p{background:-webkit-image-set(\"x\" 1x)}", "p{background:none}"},
        {"@font-face{src:src(\"f.ttf\") format(\"truetype\")}", false, "f.ttf",
         "@font-face{src:url(\"x\") format(\"truetype\")}",
         "@font-face{src:none format(\"truetype\")}"},
        {"@import url(a.css) screen;p{}", true, "a.css", "@import url(\"x\") screen;p{}", "p{}"},
        {"@import 'a.css' print;p{}", true, "a.css", "@import url(\"x\") print;p{}", "p{}"},
        {"@\\69mport \"http://h/a.css\";p{}", true, "http://h/a.css", "@\\69mport url(\"x\");p{}",
         "p{}"},
        {"@IMPORT url( \"a.css\" );", true, "a.css", "@IMPORT url(\"x\");", ""},
    };
    // Only found[0] is compared; the image-set form holds two references and names the first.
    for (const Form& form : forms) {
        std::vector<epub::CssReference> found = epub::CssReferences(form.css);
        ASSERT_FALSE(found.empty()) << form.css;
        EXPECT_EQ(found[0].import, form.import) << form.css;
        EXPECT_EQ(found[0].url, form.url) << form.css;
        // The rewriter ignores its argument, so every reference in the form becomes "x".
        EXPECT_EQ(epub::RewriteCss(form.css, [](const epub::CssReference&) { return "x"; }),
                  form.kept)
            << form.css;
        std::string dropped =
            epub::RewriteCss(form.css, [](const epub::CssReference&) { return std::nullopt; });
        EXPECT_EQ(dropped, form.dropped) << form.css;
        // After dropping, nothing that loads remains, so a second pass finds nothing to drop.
        EXPECT_TRUE(epub::CssReferences(dropped).empty()) << form.css;
    }
    // An @import without an address goes too: dropping the one beside it
    // would give it one.
    EXPECT_EQ(epub::RewriteCss("@import @import 'a.css';\n'b.css'; p{}",
                               [](const epub::CssReference&) { return std::nullopt; }),
              "\n'b.css'; p{}");
    // An @import rule ends with the block around it.
    EXPECT_EQ(epub::RewriteCss("p{x:image-set(@import 'a.css') 'b.gif'; y:z}",
                               [](const epub::CssReference&) { return std::nullopt; }),
              "p{x:image-set() 'b.gif'; y:z}");
    // Text that only looks like a reference is none.
    for (const char* none :
         {"p{content:'url(a.gif)'}", "/* @import 'a.css'; */", "p{x:myurl(a.gif)}",
          "p{x:\"image-set('a.gif')\"}", "p{x:attr(\"a.gif\")}", "p{font-family:'a.gif'}"}) {
        // Quoted text, comments, a function whose name merely ends in url, attr() and a quoted
        // font name are not references.
        EXPECT_TRUE(epub::CssReferences(none).empty()) << none;
    }
}

// What a CSS reader drops is left out; a sound sheet stays as it was.
TEST(Css, RulesAndDeclarationsThatReadersDropAreLeftOut) {
    // Worked sheets: a stray } is removed. A declaration without a colon leaves an empty block. A
    // bad selector drops its rule up to the matching block. A newline inside a string drops that
    // declaration. An @import after a rule and an unknown at-rule are dropped, and so is a bad
    // rule inside @media.
    const std::vector<std::pair<std::string, std::string>> sheets = {
        {"p { color: blue }}", "p { color: blue }"},
        {"div { color } h1 { color: red }", "div {} h1 { color: red }"},
        {"garbage {{ x } p { margin: 0 }", "garbage {}"},
        {"p { color: red", "p { color: red}"},
        {"p color: red; } i { x: y }", ""},
        {"{ color: red } i { x: y }", " i { x: y }"},
        {"p { : red; color: red; ; }", "p { color: red }"},
        {"p { content: 'un\nterminated; margin: 0 }", "p { margin: 0 }"},
        {"1p { color: red } a:: { b: c } p[ { color: red }", "  "},
        {"p { color: (red } i { x: y }", "p {}"},
        {"p { x: y } @import \"late.css\"; @foo bar; @media print { q { x: y } ]{} }",
         "p { x: y }   @media print { q { x: y }  }"},
    };
    for (const auto& [in, out] : sheets) {
        epub::CleanCss clean = epub::CleanStyleSheet(in);
        EXPECT_EQ(clean.css, out) << in;
        // Only the sheet whose block is cut off at the end of input reports nothing dropped:
        // closing it adds a } and removes no text.
        EXPECT_EQ(clean.dropped, in != "p { color: red") << in;
    }
    // A sound sheet using @charset, a leading @import, HTML comment tokens, complex selectors,
    // !important, shorthand values and nested at-rules. It must come back byte for byte, with
    // dropped false.
    const std::string sound =
        "@charset \"utf-8\";\n@import url(a.css) screen;\n<!-- -->\n"
        "a:hover, ul > li + li, p ~ .x, #main[lang|=\"en\" i]::first-line, td:nth-child(2n+1) "
        "{ color: #fff !important; background: url(a.gif) no-repeat; font: 12px/1.5 \"A B\" }\n"
        "@media screen and (min-width: 10em) { @supports (display: grid) { * { margin: 0 } } }\n"
        "@font-face { font-family: X; src: url(x.ttf) }\n@page :first { margin: 1in }\n"
        "@keyframes spin { from { opacity: 0 } 50%, to { opacity: 1 } }\n";
    epub::CleanCss clean = epub::CleanStyleSheet(sound);
    EXPECT_EQ(clean.css, sound);
    EXPECT_FALSE(clean.dropped);

    // For style attributes, empty declarations are removed and a stray } ends the list. A lone
    // word, a braced block, or an unclosed parenthesis leaves nothing.
    const std::vector<std::pair<std::string, std::string>> attributes = {
        {"color: red; margin: 0", "color: red; margin: 0"},
        {"color: red; }", "color: red"},
        {"color", ""},
        {"{color: red}", ""},
        {"color: red;; ; x: y", "color: red; x: y"},
        {"color: (red", ""},
    };
    for (const auto& [in, out] : attributes) {
        EXPECT_EQ(epub::CleanDeclarations(in).css, out) << in;
    }
}

TEST(PackageNames, AreSafeUniqueAndFreeOfFolders) {
    // Folders and the extension go, letters are lowercased, and spaces become hyphens. Accented
    // letters become plain ones, and runs of hyphens collapse while underscores stay. A leading
    // dot is dropped. A stem left with no usable characters becomes "page".
    const std::vector<std::pair<std::string, std::string>> stems = {
        {"/home/ann/Secret Folder/Welcome Page.HTM", "welcome-page"},
        {"c:\\Books\\Über Äpfel.htm", "uber-apfel"},
        {"/b/...htm", "page"},
        {"/b/日本.txt", "page"},
        {"/b/a__b--c.gif", "a__b-c"},
        {"/b/.profile", "profile"},
    };
    for (const auto& [source, stem] : stems) {
        EXPECT_EQ(epub::SafeStem(source), stem) << source;
    }
    // "nav" is taken before any page is assigned, so nav.htm becomes nav-2. A.html from another
    // folder stems to "a" like a.htm and becomes a-2. a.gif is free because a.gif is not the same
    // name as a.xhtml.
    epub::PackageNames names;
    EXPECT_EQ(names.Assign("/x/nav.htm", ".xhtml"), "nav-2.xhtml"); // the navigation document's
    EXPECT_EQ(names.Assign("/x/a.htm", ".xhtml"), "a.xhtml");
    EXPECT_EQ(names.Assign("/y/A.html", ".xhtml"), "a-2.xhtml");
    EXPECT_EQ(names.Assign("/y/a.gif", ".gif"), "a.gif");
}

TEST(AnchorId, PlainWordsStayAndOthersGetFormsNoOtherTextHas) {
    // A name already made of letters, digits, hyphens and dots stays as written.
    EXPECT_EQ(epub::AnchorId("chapter-1.2"), "chapter-1.2");
    // Each anchor sits beside text that looks like the escaped form of another, such as "a b"
    // beside "a_20b" and "a%20b", so the ids must all differ.
    const std::vector<std::string> anchors = {"1",  "_31", "a b",   "a_20b",
                                              "_a", "ä",   "a%20b", "a b "};
    std::unordered_set<std::string> ids;
    for (const std::string& anchor : anchors) {
        std::string id = epub::AnchorId(anchor);
        // Every id uses only ASCII letters, digits, hyphen, dot and underscore, whatever the
        // anchor held.
        EXPECT_EQ(id.find_first_not_of(
                      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._"),
                  std::string::npos)
            << anchor;
        // insert reports false for an id already seen, so a repeat names both the anchor and the
        // id it gave.
        EXPECT_TRUE(ids.insert(id).second) << anchor << " gave " << id;
    }
}

} // namespace
