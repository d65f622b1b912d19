#pragma once
// Names of the files inside an EPUB package and of the anchors on its pages.
//
// A file's name inside the package is made from the last part of its name
// in the book only, so that the author's folders never show. Names are
// lower-case ASCII letters, digits, '-' and '_' with one extension, unique,
// and the same for the same book every time.

#include <string>
#include <string_view>
#include <unordered_set>

namespace epub {

class PackageNames {
  public:
    // The package's own files (the navigation document, the NCX) are
    // reserved from the start.
    PackageNames();

    // A new name for a file of the book whose name (or path) is sourceName,
    // with the extension given (".xhtml"): "Über Uns.HTM" gives
    // "uber-uns.xhtml", a second "uber-uns.xhtml" gives "uber-uns-2.xhtml".
    std::string Assign(std::string_view sourceName, std::string_view extension);

  private:
    std::unordered_set<std::string> taken_;
};

inline constexpr const char* kNavName = "nav.xhtml";
inline constexpr const char* kNcxName = "toc.ncx";
inline constexpr const char* kPackageName = "content.opf";

// The stem of a safe name: the file name part of sourceName without its
// extension, Latin letters with accents written without them, every other
// run of characters a single '-'; "page" when nothing is left.
std::string SafeStem(std::string_view sourceName);

// The id under which an anchor (an id or an <a name>) is written on a page:
// the text itself when it is a plain word (a letter, then letters, digits,
// '-' and '.'), else a form of it in those characters alone that no other
// text has.
std::string AnchorId(std::string_view anchor);

// Text for a URL: every byte but the unreserved ones and those in keep
// written as %XX.
std::string PercentEncode(std::string_view text, std::string_view keep = "");

} // namespace epub
