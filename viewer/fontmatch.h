#pragma once
// Fonts chosen by fontconfig for a CSS font-family list, and text split into
// runs that each name a font that has their characters. The names in the
// list are matched in order, then the generic families; a character that
// the first font lacks goes to the first font of fontconfig's sorted match
// that has it. Measuring and drawing use the same runs, so layout and
// drawing agree. The fonts that a book brings with @font-face come first
// for their families, ahead of the desktop's.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

// A face as a drawing library asks for it: a family name that fontconfig
// knows, and the weight and slant asked for.
struct FontFace {
    std::string family;
    bool bold = false;
    bool italic = false;
    bool operator==(const FontFace&) const = default;
};

// A piece [begin, end) of a text, in bytes, drawn with face.
struct FontRun {
    size_t begin = 0;
    size_t end = 0;
    int face = 0;
    bool operator==(const FontRun&) const = default;
};

class FontMatcher {
  public:
    FontMatcher();
    ~FontMatcher();
    FontMatcher(const FontMatcher&) = delete;
    FontMatcher& operator=(const FontMatcher&) = delete;

    // The fonts for a font-family list (as CSS writes it: names, quoted or
    // not, and generic families, separated by commas) at a CSS weight and
    // slant. fallbackFamily is the generic family used after the list when
    // the list names none. Returns the id of the set, kept for the
    // matcher's life; the same request gives the same id.
    int Match(std::string_view families, int weight, bool italic,
              std::string_view fallbackFamily = "serif");

    // The face of the set's best font: the one for the characters that it has.
    int Primary(int set) const;

    // Splits text (UTF-8) into runs of the faces that have its characters,
    // in order, covering the whole text. A character that no font has goes
    // to the primary face; a byte that is not UTF-8 counts as one character.
    void Split(int set, std::string_view text, std::vector<FontRun>& runs);

    // A face by its id (a FontRun's face or Primary's result).
    const FontFace& Face(int face) const;

    // How many faces the matcher has handed out: ids are 0 to FaceCount()-1.
    int FaceCount() const;

    // A font that the book brings (an @font-face rule): bytes of a TrueType,
    // OpenType or WOFF font, read by FreeType from memory and kept for the
    // matcher's life. Then family (compared without regard to ASCII case)
    // names it, on this page, before any desktop font, at the rule's weight and
    // slant; fontconfig chooses the nearest of a family's faces. key names
    // the rule and source so that a page read again adds nothing. False when
    // the font cannot be read, or the book has brought kMaxBookFonts fonts or
    // kMaxBookFontBytes bytes already: the family's other sources, then the
    // list's other families, apply.
    bool AddBookFont(const std::string& key, std::string_view family, int weight, bool italic,
                     std::string bytes);
    // Whether a font was added under key; whether one was refused under it
    // (a key is tried once: AddBookFont with it again returns false).
    bool HasBookFont(const std::string& key) const;
    bool RefusedBookFont(const std::string& key) const;
    // The book's fonts name their families on the page whose rules declare
    // them, as in browsers: ForgetPageFamilies when a page starts, then
    // AddBookFont, or UseBookFamily for a family whose font came with an
    // earlier page, for each rule of the page.
    void UseBookFamily(std::string_view family);
    void ForgetPageFamilies();

    // The family that fontconfig knows the face by at a pixel size. The
    // book's fonts are opened once for each size they are drawn at (at most
    // kMaxBookFontSizes): the drawing library keeps a size per opened face,
    // not per font, so two sizes that shared a face would draw each other's
    // glyphs. Any other face's family is its own.
    std::string SizedFamily(int face, int pixelSize);
    // Whether the face is one of the book's fonts.
    bool IsBookFace(int face) const;

  private:
    bool AddBookFontOnce(std::string_view family, int weight, bool italic, std::string bytes);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The family names of a CSS font-family list, in order, without quotes;
// generic families (serif, sans-serif, monospace, cursive, fantasy,
// system-ui and the ui- ones) unquoted come as the families that browsers
// use for them (serif as Times New Roman then serif, sans-serif as Arial
// then sans-serif), the others as fontconfig names them. Ends with
// fallbackFamily, a generic family taken so too, when the list names no
// generic family.
std::vector<std::string> FamilyNames(std::string_view families, std::string_view fallbackFamily);

// The bounds of the fonts that one book brings.
constexpr int kMaxBookFonts = 16;
constexpr size_t kMaxBookFontBytes = size_t{32} << 20;
constexpr int kMaxBookFontSizes = 32;

// An @font-face rule of a style sheet: its family, the addresses of its
// src's url()s in order (as written, escapes resolved; local() names are
// passed over), its weight (1 to 1000: normal 400, bold 700; a range counts
// as its first weight) and whether its style is italic or oblique.
struct FontFaceRule {
    std::string family;
    std::vector<std::string> sources;
    int weight = 400;
    bool italic = false;
    bool operator==(const FontFaceRule&) const = default;
};

// The @font-face rules of a style sheet that name a family and a source,
// in order; rules inside other at-rules (@media, @supports) count too.
std::vector<FontFaceRule> FontFaceRules(std::string_view css);

} // namespace viewer
