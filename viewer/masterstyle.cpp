// The default style sheet of every page: the one that comes with the litehtml
// library (Copyright (c) 2013, Yuri Kobets; BSD licence), as the layout engine
// expects it.

#include "viewer/masterstyle.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace viewer {

// Handed to the layout engine as raw text; the body's width of 100% set here is what SetsOwnLayout
// counts as no width of the page's own.
const char* const kMasterStyleSheet = R"css(
html {
    display: block;
    height:100%;
    width:100%;
	position: relative;
}

head {
    display: none
}

meta {
    display: none
}

title {
    display: none
}

link {
    display: none
}

style {
    display: none
}

script {
    display: none
}

body {
	display:block; 
	margin:8px; 
    height:100%;
    width:100%;
}

p {
	display:block; 
	margin-top:1em; 
	margin-bottom:1em;
}

b, strong {
	display:inline; 
	font-weight:bold;
}

i, em {
	display:inline; 
	font-style:italic;
}

center 
{
	text-align:center;
	display:block;
}

/* A table in a center element stands in the middle, and its cells start
   their lines at the left, as in browsers (for pages without a document
   type they do not inherit the centring): its alignment is the initial one,
   start, which the layout engine reads as left and which leaves header
   cells centred. */
center > table
{
	margin-left:auto;
	margin-right:auto;
	text-align:start;
}

a:link
{
	text-decoration: underline;
	color: #00f;
	cursor: pointer;
}

u, ins {
	text-decoration: underline;
}

s, strike, del {
	text-decoration: line-through;
}

h1, h2, h3, h4, h5, h6, div {
	display:block;
}

h1 {
	font-weight:bold; 
	margin-top:0.67em; 
	margin-bottom:0.67em; 
	font-size: 2em;
}

h2 {
	font-weight:bold; 
	margin-top:0.83em; 
	margin-bottom:0.83em; 
	font-size: 1.5em;
}

h3 {
	font-weight:bold; 
	margin-top:1em; 
	margin-bottom:1em; 
	font-size:1.17em;
}

h4 {
	font-weight:bold; 
	margin-top:1.33em; 
	margin-bottom:1.33em
}

h5 {
	font-weight:bold; 
	margin-top:1.67em; 
	margin-bottom:1.67em;
	font-size:.83em;
}

h6 {
	font-weight:bold; 
	margin-top:2.33em; 
	margin-bottom:2.33em;
	font-size:.67em;
} 

br {
	display:inline-block;
}

br[clear="all"]
{
	clear:both;
}

br[clear="left"]
{
	clear:left;
}

br[clear="right"]
{
	clear:right;
}

span {
	display:inline
}

img {
	display: inline-block;
}

img[align="right"]
{
	float: right;
}

img[align="left"]
{
	float: left;
}

hr {
    display: block;
    margin-top: 0.5em;
    margin-bottom: 0.5em;
    margin-left: auto;
    margin-right: auto;
    border-style: inset;
    border-width: 1px;
    border-color: gray
}


/***************** TABLES ********************/

table {
    display: table;
    border-collapse: separate;
    border-spacing: 2px;
    border-top-color:gray;
    border-left-color:gray;
    border-bottom-color:black;
    border-right-color:black;
}

tbody, tfoot, thead {
	display:table-row-group;
	vertical-align:middle;
}

tr {
    display: table-row;
    vertical-align: inherit;
    border-color: inherit;
}

td, th {
    display: table-cell;
    vertical-align: inherit;
    border-width:1px;
    padding:1px;
}

th {
	font-weight: bold;
}

table[border] {
    border-style:solid;
}

table[border|=0] {
    border-style:none;
}

table[border] td, table[border] th {
    border-style:solid;
    border-top-color:black;
    border-left-color:black;
    border-bottom-color:gray;
    border-right-color:gray;
}

table[border|=0] td, table[border|=0] th {
    border-style:none;
}

caption {
	display: table-caption;
}

td[nowrap], th[nowrap] {
	white-space:nowrap;
}

tt, code, kbd, samp {
    font-family: monospace
}

pre, xmp, plaintext, listing {
    display: block;
    font-family: monospace;
    white-space: pre;
    margin: 1em 0
}

/***************** LISTS ********************/

ul, menu, dir {
    display: block;
    list-style-type: disc;
    margin-top: 1em;
    margin-bottom: 1em;
    margin-left: 0;
    margin-right: 0;
    padding-left: 40px
}

ol {
    display: block;
    list-style-type: decimal;
    margin-top: 1em;
    margin-bottom: 1em;
    margin-left: 0;
    margin-right: 0;
    padding-left: 40px
}

li {
    display: list-item;
}

ul ul, ol ul {
    list-style-type: circle;
}

ol ol ul, ol ul ul, ul ol ul, ul ul ul {
    list-style-type: square;
}

dd {
    display: block;
    margin-left: 40px;
}

dl {
    display: block;
    margin-top: 1em;
    margin-bottom: 1em;
    margin-left: 0;
    margin-right: 0;
}

dt {
    display: block;
}

ol ul, ul ol, ul ul, ol ol, dl dl, dl ul, dl ol, ul dl, ol dl {
    margin-top: 0;
    margin-bottom: 0
}

blockquote {
	display: block;
	margin-top: 1em;
	margin-bottom: 1em;
	margin-left: 40px;
	margin-right: 40px;
}

/*********** FORM ELEMENTS ************/

form {
	display: block;
	margin-top: 0em;
}

option {
	display: none;
}

input, textarea, keygen, select, button, isindex {
	margin: 0em;
	color: initial;
	line-height: normal;
	text-transform: none;
	text-indent: 0;
	text-shadow: none;
	display: inline-block;
}
input[type="hidden"] {
	display: none;
}


article, aside, footer, header, hgroup, nav, section 
{
	display: block;
}

)css";

namespace {

// Compares the tag's name byte for byte, so case counts; an element that reports no tag name never
// matches.
bool IsTag(const litehtml::element::ptr& element, const char* name) {
    const char* tag = element->get_tagName();
    return tag != nullptr && std::strcmp(tag, name) == 0;
}

// Reads the value set on the element itself, not one inherited (the false), and counts it only
// when non-empty and neither transparent nor none.
bool OwnValue(const litehtml::element::ptr& element, const char* property) {
    const char* value = element->get_style_property(property, false, nullptr);
    return value != nullptr && *value != '\0' && std::strcmp(value, "transparent") != 0 &&
           std::strcmp(value, "none") != 0;
}

// Either a colour or a picture counts, so a body showing only an image still paints its own
// ground.
bool OwnGround(const litehtml::element::ptr& element) {
    return OwnValue(element, "background-color") || OwnValue(element, "background-image");
}

// Keeps the low 24 bits as six lower-case hex digits: 0x1336699 becomes "#336699"; eight
// characters hold the hash, six digits and the terminator.
std::string Hex(unsigned colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", colour & 0xffffffu);
    return text;
}

// Calls visit(element, depth) on every element below root, root first,
// without recursion (pages nest deeply); visit returns whether to go into
// the element's children.
template <typename Visit> void Walk(const litehtml::element::ptr& root, Visit visit) {
    // Each entry pairs an element with the index of its next child to go into.
    std::vector<std::pair<litehtml::element::ptr, size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        // A copy, not a reference: emplace_back below can move the vector's storage while element
        // is still in use.
        auto [element, next] = stack.back();
        // visit runs only on first reaching an element (next still 0); a false drops the element
        // with its whole subtree.
        if (next == 0 && !visit(element)) {
            stack.pop_back();
            continue;
        }
        if (next < element->get_children_count()) {
            // The parent's index moves on before its child is pushed, so that once the child is
            // popped the parent goes on with its next child, in document order.
            ++stack.back().second;
            stack.emplace_back(element->get_child(static_cast<int>(next)), 0);
        } else {
            stack.pop_back();
        }
    }
}

// Looks only among root's own children and returns the first body, or nullptr when there is none.
litehtml::element::ptr Body(const litehtml::element::ptr& root) {
    for (size_t i = 0; i < root->get_children_count(); ++i) {
        litehtml::element::ptr child = root->get_child(static_cast<int>(i));
        if (IsTag(child, "body")) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

bool SetsOwnLayout(const litehtml::element::ptr& root, const std::string& column) {
    if (!root) {
        return false;
    }
    if (litehtml::element::ptr body = Body(root)) {
        // (The master style sheet gives the body a width of 100%.)
        for (const char* property : {"width", "max-width"}) {
            const char* value = body->get_style_property(property, false, nullptr);
            // std::string compares by content here: with column "650px", a body max-width of
            // "650px" is the reader's own and passes, while "800px" returns true.
            if (value != nullptr && std::strcmp(value, "100%") != 0 &&
                std::strcmp(value, "none") != 0 && std::strcmp(value, "auto") != 0 &&
                value != column) {
                return true;
            }
        }
    }
    bool found = false;
    Walk(root, [&found](const litehtml::element::ptr& element) {
        // Once a table has a width every further element is skipped, so a later table without one
        // cannot set found back to false.
        if (found) {
            return false;
        }
        if (IsTag(element, "table")) {
            // A width attribute counts by its presence, whatever its value.
            found = element->get_attr("width") != nullptr || OwnValue(element, "width");
            return false; // tables inside a table lay out nothing more
        }
        return true;
    });
    return found;
}

std::optional<unsigned> OwnGroundColour(const litehtml::element::ptr& root,
                                        litehtml::document_container* container) {
    if (!root) {
        return std::nullopt;
    }
    litehtml::element::ptr body = Body(root);
    // The html element is tried before the body, and the first with an opaque colour of its own
    // wins; a missing body is skipped.
    for (const litehtml::element::ptr& element : {root, body}) {
        if (element && OwnValue(element, "background-color")) {
            litehtml::web_color colour = litehtml::web_color::from_string(
                element->get_style_property("background-color", false, nullptr), container);
            // A colour with any transparency is passed over, falling through to the body or to no
            // colour at all.
            if (colour.alpha == 255) {
                // Packs the channels as 0xRRGGBB: "#336699" gives 0x33 << 16 | 0x66 << 8 | 0x99 =
                // 0x336699.
                return static_cast<unsigned>(colour.red) << 16 |
                       static_cast<unsigned>(colour.green) << 8 | colour.blue;
            }
        }
    }
    return std::nullopt;
}

bool SetsOwnGround(const litehtml::element::ptr& root) {
    if (!root) {
        return false;
    }
    litehtml::element::ptr body = Body(root);
    // Unlike OwnGroundColour, a picture or a translucent colour counts here too.
    return OwnGround(root) || (body && OwnGround(body));
}

void KeepThemeText(const litehtml::element::ptr& root, const ThemeColours& colours) {
    if (!root) {
        return;
    }
    // The theme's colours as the same "#rrggbb" strings that add_style writes below, so a colour
    // already set to them compares equal.
    const std::string text = Hex(colours.text);
    const std::string link = Hex(colours.link);
    std::vector<litehtml::element::ptr> changed;
    Walk(root, [&](const litehtml::element::ptr& element) {
        // An element with its own ground keeps its colours, and so does everything inside it,
        // since the false skips the subtree.
        if (OwnGround(element)) {
            return false; // the page's colours over the page's own ground
        }
        const char* colour = element->get_style_property("color", false, nullptr);
        // Only a colour set on the element itself is replaced, with the link colour for a
        // elements; one written exactly as the theme's string is left alone, so a second pass
        // changes nothing more.
        if (colour != nullptr && colour != text && colour != link) {
            element->add_style("color: " + (IsTag(element, "a") ? link : text), "");
            changed.push_back(element);
        }
        return true;
    });
    // Styles are parsed again only after the walk, once for each changed element, so that the
    // added colour takes effect.
    for (const auto& element : changed) {
        element->parse_styles(true);
    }
}

} // namespace viewer
