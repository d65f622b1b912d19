#pragma once
// Book pages as XHTML content documents: HTML tag soup parsed by gumbo (the
// parser of the HTML standard) and written back as well-formed XHTML whose
// elements and attributes are those of HTML today. Presentational markup of
// old pages (<font>, <center>, bgcolor, align, ...) becomes CSS; scripts,
// frames, plug-ins and form controls are left out. Inline SVG pictures stay,
// in SVG's namespace, with what epub/svg.h keeps of them.

#include "book/html.h"

#include <compare>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace epub {

// Something a page refers to, as written in its markup (entities decoded).
struct Reference {
    enum Kind {
        link,       // <a href>, <area href>
        picture,    // <img src>, a background, a url() of a style
        styleSheet, // <link rel="stylesheet" href>, an @import of a style
    };
    Kind kind = link;
    std::string value;

    auto operator<=>(const Reference&) const = default;
};

// What the package makes of a reference.
struct Rewrite {
    enum Kind {
        drop,  // a link becomes plain text; a picture its alt text; a style sheet goes
        href,  // the reference is written as value
        audio, // a link to a sound: its text, then an audio control playing value
    };
    Rewrite() = default;
    Rewrite(Kind k, std::string v, std::string o = {})
        : kind(k), value(std::move(v)), original(std::move(o)) {}

    Kind kind = drop;
    std::string value;
    // audio: the sound as the book has it, in a form readers need not play
    // (a WAV sound), offered before value, its MP3 copy; empty when value is
    // the book's own sound.
    std::string original;
};
using RewriteFunction = std::function<Rewrite(const Reference&)>;

// A page read and written but for what its references become.
struct PageDraft;

// What a page holds that the package needs to know before it is written,
// and the page itself, read once.
struct PageScan {
    std::vector<Reference> references;   // in document order, repeats left in
    std::unordered_set<std::string> ids; // the anchors of the page, as AnchorId writes them
    std::vector<std::string> problems;   // what the page loses, one line each
    bool svg = false;                    // it holds an SVG picture (the manifest says so)
    // The pictures (<img src>) it shows, and those of them without a text
    // alternative (no alt attribute; alt="" says a picture is decoration).
    size_t pictures = 0;
    std::vector<std::string> picturesWithoutAlt;
    std::shared_ptr<const PageDraft> draft;
    // What its tree costs to lay out; beyond the viewer's limits (too deep,
    // tables too large) the page is not written: nothing else is set, and
    // the draft is an empty page.
    book::HtmlShape shape;
    bool written = true;
};

// Reads an HTML page (UTF-8).
PageScan ScanHtml(std::string_view html);

// The scanned page as an XHTML content document with the given title and
// language (the page's own language wins), its references as rewrite gives them.
std::string WritePage(const PageDraft& draft, std::string_view title, std::string_view language,
                      const RewriteFunction& rewrite);

// The first alt text that says something which the scanned page gives the
// picture it refers to as reference (a Reference's value); empty if none.
std::string PictureAlt(const PageDraft& draft, const std::string& reference);

// Reads an SVG picture file (UTF-8): its first svg element, sifted as the
// inline SVG of a page is (see WritePage). Not written (and nothing else
// set) when it holds none, or its tree is beyond the viewer's limits.
PageScan ScanSvg(std::string_view svg);

// The scanned SVG file as an SVG document, its references (pictures, style
// sheets) as rewrite gives them.
std::string WriteSvgFile(const PageDraft& draft, const RewriteFunction& rewrite);

// The page as an XHTML content document with the given title and language
// (ScanHtml and WritePage in one).
std::string HtmlToXhtml(std::string_view html, std::string_view title, std::string_view language,
                        const RewriteFunction& rewrite);

// A whole XHTML content document around body markup (already XHTML).
// headMarkup goes into the head after the title.
std::string XhtmlDocument(std::string_view title, std::string_view language,
                          std::string_view bodyMarkup, std::string_view headMarkup = "",
                          std::string_view bodyAttributes = "");

// A style sheet with its references (pictures, @import style sheets)
// written as rewrite gives them; those it drops go (see RewriteCss). The
// sheet is taken as it is: CleanStyleSheet leaves out what readers drop.
std::string RewriteStyleSheet(std::string_view css, const RewriteFunction& rewrite);

// An audio control playing mp3, or original (a WAV sound) where the reader
// plays it and else its MP3 copy.
std::string AudioMarkup(std::string_view mp3, std::string_view original = "");

// Text for XML character data and attribute values: &, <, > and " as
// references; characters XML does not allow are left out.
std::string EscapeXml(std::string_view text);

// The text without the characters XML does not allow (as EscapeXml leaves
// them out; bytes that are no UTF-8 become U+FFFD): what a reader of the
// package reads, for text such as CSS that is read again after.
std::string XmlCharacters(std::string_view text);

} // namespace epub
