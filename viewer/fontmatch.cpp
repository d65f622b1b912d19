#include "viewer/fontmatch.h"

#include "book/csstokens.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
// After fontconfig's and FreeType's own headers, whose names it uses.
#include <fontconfig/fcfreetype.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>

namespace viewer {

namespace {

// The start of the names that the book's fonts are known by to fontconfig:
// no desktop font has such a name.
constexpr std::string_view kBookFamilyPrefix = "Quirebind Book Font ";

// CSS weights from this one on are drawn bold.
constexpr int kBoldWeight = 600;

// The families for the generic families of CSS, as fontconfig names them.
// serif and sans-serif are the families that browsers use for them, Times
// New Roman and Arial, which authors design their pages for: fontconfig's
// metric aliases give a font of their widths (Liberation Serif and Sans)
// where the desktop has one, and its own choice for the generic family
// otherwise. monospace is fontconfig's choice, as in browsers.
struct Generic {
    std::string_view css;
    std::string_view family;
    std::string_view then; // a second family, or nothing
};
constexpr std::array<Generic, 12> kGenerics = {{
    {"serif", "Times New Roman", "serif"},
    {"sans-serif", "Arial", "sans-serif"},
    {"monospace", "monospace", ""},
    {"cursive", "cursive", ""},
    {"fantasy", "fantasy", ""},
    {"system-ui", "sans-serif", ""},
    {"ui-serif", "serif", ""},
    {"ui-sans-serif", "sans-serif", ""},
    {"ui-monospace", "monospace", ""},
    {"ui-rounded", "sans-serif", ""},
    {"emoji", "emoji", ""},
    {"math", "math", ""},
}};

// Adds the families for a generic family (lower case) to names; false when
// it is none.
bool AddGeneric(std::string_view css, std::vector<std::string>& names) {
    for (const Generic& generic : kGenerics) {
        if (css == generic.css) {
            names.emplace_back(generic.family);
            if (!generic.then.empty()) {
                names.emplace_back(generic.then);
            }
            return true;
        }
    }
    return false;
}

// Characters drawn together with the one before them: combining marks,
// joiners and variation selectors.
bool JoinsPrevious(uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200C ||
           c == 0x200D || (c >= 0xE0100 && c <= 0xE01EF);
}

} // namespace

std::vector<std::string> FamilyNames(std::string_view families, std::string_view fallbackFamily) {
    std::vector<std::string> names;
    bool generic = false;
    size_t start = 0;
    while (start <= families.size()) {
        // A comma inside quotes belongs to the name.
        size_t end = start;
        char quote = 0;
        while (end < families.size() && (quote != 0 || families[end] != ',')) {
            if (quote == 0 && (families[end] == '"' || families[end] == '\'')) {
                quote = families[end];
            } else if (families[end] == quote) {
                quote = 0;
            }
            ++end;
        }
        std::string_view item = platform::TrimAsciiSpace(families.substr(start, end - start));
        if (item.size() >= 2 && (item.front() == '"' || item.front() == '\'') &&
            item.back() == item.front()) {
            std::string_view name = platform::TrimAsciiSpace(item.substr(1, item.size() - 2));
            if (!name.empty()) {
                names.emplace_back(name);
            }
        } else if (!item.empty()) {
            // An unquoted name: its words with single spaces between them.
            std::string name;
            for (char c : item) {
                if (c == '"' || c == '\'') {
                    continue;
                }
                const bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
                if (space) {
                    if (!name.empty() && name.back() != ' ') {
                        name += ' ';
                    }
                } else {
                    name += c;
                }
            }
            if (AddGeneric(platform::LowerAscii(name), names)) {
                generic = true;
            } else if (!name.empty()) {
                names.push_back(std::move(name));
            }
        }
        start = end + 1;
    }
    if (!generic && !fallbackFamily.empty() &&
        !AddGeneric(platform::LowerAscii(fallbackFamily), names)) {
        names.emplace_back(fallbackFamily);
    }
    return names;
}

std::vector<FontFaceRule> FontFaceRules(std::string_view css) {
    using book::CssTokenType;
    const std::vector<book::CssToken> tokens = book::CssTokens(css);
    std::vector<FontFaceRule> rules;
    auto skipSpace = [&](size_t i) {
        while (i < tokens.size() && (tokens[i].type == CssTokenType::whitespace ||
                                     tokens[i].type == CssTokenType::comment)) {
            ++i;
        }
        return i;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].type != CssTokenType::atKeyword || !book::CssNameIs(tokens[i], "font-face")) {
            continue;
        }
        i = skipSpace(i + 1);
        if (i >= tokens.size() || tokens[i].type != CssTokenType::openCurly) {
            continue;
        }
        FontFaceRule rule;
        // The declarations of the block: a name, a colon, and the value's
        // tokens up to a semicolon or the block's end.
        ++i;
        while (i < tokens.size() && tokens[i].type != CssTokenType::closeCurly) {
            i = skipSpace(i);
            if (i >= tokens.size() || tokens[i].type == CssTokenType::closeCurly) {
                break;
            }
            std::string name;
            if (tokens[i].type == CssTokenType::ident) {
                name = platform::LowerAscii(tokens[i].value);
                i = skipSpace(i + 1);
            }
            if (i >= tokens.size() || tokens[i].type != CssTokenType::colon) {
                name.clear();
            }
            std::vector<const book::CssToken*> value;
            int depth = 0;
            for (; i < tokens.size(); ++i) {
                const CssTokenType type = tokens[i].type;
                if (depth == 0 &&
                    (type == CssTokenType::semicolon || type == CssTokenType::closeCurly)) {
                    break;
                }
                if (type == CssTokenType::openCurly || type == CssTokenType::function ||
                    type == CssTokenType::openParen || type == CssTokenType::openSquare) {
                    ++depth;
                } else if (depth > 0 &&
                           (type == CssTokenType::closeCurly || type == CssTokenType::closeParen ||
                            type == CssTokenType::closeSquare)) {
                    --depth;
                }
                if (type != CssTokenType::whitespace && type != CssTokenType::comment &&
                    type != CssTokenType::colon) {
                    value.push_back(&tokens[i]);
                }
            }
            if (i < tokens.size() && tokens[i].type == CssTokenType::semicolon) {
                ++i;
            }
            if (name == "font-family") {
                std::string family;
                for (const book::CssToken* token : value) {
                    if (token->type == CssTokenType::string) {
                        family = token->value;
                        break;
                    }
                    if (token->type == CssTokenType::ident) {
                        family += (family.empty() ? "" : " ") + token->value;
                    }
                }
                rule.family = std::move(family);
            } else if (name == "src") {
                for (size_t v = 0; v < value.size(); ++v) {
                    if (value[v]->type == CssTokenType::url) {
                        rule.sources.push_back(value[v]->value);
                    } else if (value[v]->type == CssTokenType::function &&
                               book::CssNameIs(*value[v], "url") && v + 1 < value.size() &&
                               value[v + 1]->type == CssTokenType::string) {
                        rule.sources.push_back(value[v + 1]->value);
                    }
                }
            } else if (name == "font-weight" && !value.empty()) {
                const book::CssToken& token = *value.front();
                if (token.type == CssTokenType::ident) {
                    rule.weight = book::CssNameIs(token, "bold") ? 700 : 400;
                } else if (token.type == CssTokenType::number) {
                    double number = 400;
                    const std::string_view text = css.substr(token.start, token.end - token.start);
                    std::from_chars(text.data(), text.data() + text.size(), number);
                    rule.weight = static_cast<int>(std::clamp(number, 1.0, 1000.0));
                }
            } else if (name == "font-style" && !value.empty()) {
                rule.italic = book::CssNameIs(*value.front(), "italic") ||
                              book::CssNameIs(*value.front(), "oblique");
            }
        }
        std::erase_if(rule.sources, [](const std::string& source) { return source.empty(); });
        if (!rule.family.empty() && !rule.sources.empty()) {
            rules.push_back(std::move(rule));
        }
    }
    return rules;
}

// The bytes of the book's fonts: fontconfig lists their faces for the
// program's life, so they stay until it ends.
static std::deque<std::string>& BookBytes() {
    static auto* bytes = new std::deque<std::string>;
    return *bytes;
}

struct FontMatcher::Impl {
    struct Candidate {
        FcCharSet* charset = nullptr; // owned by the set's FcFontSet
        int face = 0;
    };
    struct Set {
        FcPattern* pattern = nullptr; // the request as fontconfig completed it
        FcPattern* best = nullptr;    // fontconfig's best font for it
        bool bold = false;
        bool italic = false;
        // The fonts for the characters that the best one lacks, sorted when
        // the first such character comes.
        bool sorted = false;
        FcFontSet* fonts = nullptr;
        std::vector<Candidate> candidates; // best first
        int primary = 0;
        FcCharSet* primaryCharset = nullptr;
        std::bitset<128> asciiInPrimary;
        // The face of each character looked up so far that the primary font lacks.
        std::unordered_map<uint32_t, int> fallback;
        // The book's families that the list names: the book's fonts draw
        // these alone, never another list's characters.
        std::vector<std::string> bookFamilies;
    };

    std::map<std::string, int> setIds;
    std::vector<Set> sets;
    std::map<std::tuple<std::string, bool, bool>, int> faceIds;
    std::deque<FontFace> faces; // a face stays where it is: Face hands out references

    // The fonts that the book brings: FreeType faces on the bytes that
    // BookBytes keeps, each in fontconfig's set of the program's own fonts
    // under a family name of its own that no desktop font has, so that it
    // wins its family and stays out of every other.
    FT_Library library = nullptr;
    size_t bookByteCount = 0;
    int bookFontCount = 0;
    std::map<std::string, std::string> bookFamilies; // CSS family, lower case -> our name
    std::map<std::string, bool> bookKeys;            // whether the font under the key was added
    struct BookFont {
        const std::string* bytes = nullptr;
        std::string family;           // our name of its family
        FcPattern* pattern = nullptr; // in fontconfig's set of the program's fonts
        std::set<int> sizes;          // the pixel sizes it is opened at
    };
    std::vector<BookFont> bookFonts;
    std::set<std::string> bookNames; // our names of the book's families
    // The CSS families (lower case) of the book's fonts that the page's
    // rules declare.
    std::set<std::string> activeFamilies;

    ~Impl() {
        // The faces of the book's fonts stay with fontconfig, which lists
        // them for the program's life; a library that opened none goes.
        if (library != nullptr && bookFonts.empty()) {
            FT_Done_FreeType(library);
        }
        for (Set& set : sets) {
            if (set.fonts != nullptr) {
                FcFontSetDestroy(set.fonts);
            }
            if (set.best != nullptr) {
                FcPatternDestroy(set.best);
            }
            if (set.pattern != nullptr) {
                FcPatternDestroy(set.pattern);
            }
        }
    }

    int FaceId(std::string family, bool bold, bool italic) {
        auto key = std::make_tuple(family, bold, italic);
        auto found = faceIds.find(key);
        if (found != faceIds.end()) {
            return found->second;
        }
        const int id = static_cast<int>(faces.size());
        faces.push_back({std::move(family), bold, italic});
        faceIds.emplace(std::move(key), id);
        return id;
    }

    bool PrimaryHas(const Set& set, uint32_t c) const {
        if (c < 128) {
            return set.asciiInPrimary[c];
        }
        return set.primaryCharset != nullptr && FcCharSetHasChar(set.primaryCharset, c);
    }

    // fontconfig's fonts for the set, best first, each one adding
    // characters that the ones before it lack.
    void Sort(Set& set) {
        set.sorted = true;
        FcResult result = FcResultNoMatch;
        set.fonts = FcFontSort(nullptr, set.pattern, FcTrue, nullptr, &result);
        if (set.fonts == nullptr) {
            return;
        }
        for (int i = 0; i < set.fonts->nfont; ++i) {
            FcPattern* font = set.fonts->fonts[i];
            FcChar8* family = nullptr;
            Candidate candidate;
            if (FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch ||
                family == nullptr ||
                FcPatternGetCharSet(font, FC_CHARSET, 0, &candidate.charset) != FcResultMatch) {
                continue;
            }
            const std::string_view name(reinterpret_cast<const char*>(family));
            if (name.starts_with(kBookFamilyPrefix) &&
                std::find(set.bookFamilies.begin(), set.bookFamilies.end(), name) ==
                    set.bookFamilies.end()) {
                continue;
            }
            candidate.face = FaceId(std::string(name), set.bold, set.italic);
            set.candidates.push_back(candidate);
        }
    }

    int FaceFor(Set& set, uint32_t c) {
        auto found = set.fallback.find(c);
        if (found != set.fallback.end()) {
            return found->second;
        }
        if (!set.sorted) {
            Sort(set);
        }
        int face = set.primary;
        for (const Candidate& candidate : set.candidates) {
            if (candidate.charset != nullptr && FcCharSetHasChar(candidate.charset, c)) {
                face = candidate.face;
                break;
            }
        }
        set.fallback.emplace(c, face);
        return face;
    }
};

FontMatcher::FontMatcher() : impl_(std::make_unique<Impl>()) {}

FontMatcher::~FontMatcher() = default;

int FontMatcher::Match(std::string_view families, int weight, bool italic,
                       std::string_view fallbackFamily) {
    const bool bold = weight >= kBoldWeight;
    std::string key(families);
    key += '\n';
    key += fallbackFamily;
    key += bold ? "\nb" : "\n-";
    key += italic ? 'i' : '-';
    // A list that names a family of the book's fonts in use on this page
    // is another request than the same list on a page without them.
    std::vector<std::string> names;
    std::vector<std::string> bookFamilies;
    if (!impl_->activeFamilies.empty()) {
        names = FamilyNames(families, fallbackFamily);
        for (std::string& name : names) {
            const std::string css = platform::LowerAscii(name);
            auto book = impl_->bookFamilies.find(css);
            if (book != impl_->bookFamilies.end() && impl_->activeFamilies.contains(css)) {
                name = book->second;
                bookFamilies.push_back(name);
                key += '\n';
                key += name;
            }
        }
    }
    auto found = impl_->setIds.find(key);
    if (found != impl_->setIds.end()) {
        return found->second;
    }
    if (names.empty()) {
        names = FamilyNames(families, fallbackFamily);
    }
    FcPattern* pattern = FcPatternCreate();
    for (const std::string& name : names) {
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    }
    // The weight and slant that the drawing library asks for.
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    Impl::Set set;
    set.pattern = pattern;
    set.bold = bold;
    set.italic = italic;
    set.bookFamilies = std::move(bookFamilies);
    FcResult result = FcResultNoMatch;
    set.best = FcFontMatch(nullptr, pattern, &result);
    FcChar8* family = nullptr;
    if (set.best != nullptr &&
        FcPatternGetString(set.best, FC_FAMILY, 0, &family) == FcResultMatch && family != nullptr) {
        set.primary = impl_->FaceId(reinterpret_cast<const char*>(family), bold, italic);
        if (FcPatternGetCharSet(set.best, FC_CHARSET, 0, &set.primaryCharset) != FcResultMatch) {
            set.primaryCharset = nullptr;
        }
    } else {
        // No font at all: the drawing library's own choice for the first name.
        set.primary = impl_->FaceId(names.empty() ? "sans-serif" : names.front(), bold, italic);
    }
    for (uint32_t c = 0; c < 128; ++c) {
        set.asciiInPrimary[c] = set.primaryCharset == nullptr ||
                                FcCharSetHasChar(set.primaryCharset, c) || c < 0x20 ||
                                c == 0x7F; // controls are never drawn, whatever the font
    }

    const int id = static_cast<int>(impl_->sets.size());
    impl_->sets.push_back(std::move(set));
    impl_->setIds.emplace(std::move(key), id);
    return id;
}

int FontMatcher::Primary(int set) const {
    return impl_->sets.at(static_cast<size_t>(set)).primary;
}

void FontMatcher::Split(int setId, std::string_view text, std::vector<FontRun>& runs) {
    runs.clear();
    Impl::Set& set = impl_->sets.at(static_cast<size_t>(setId));
    size_t at = 0;
    while (at < text.size()) {
        uint32_t c = 0xFFFD;
        size_t length = 1;
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            c = byte;
        } else if (size_t decoded = platform::Utf8Decode(text, at, c); decoded != 0) {
            length = decoded;
        } else {
            c = 0xFFFD;
        }
        int face = set.primary;
        if (JoinsPrevious(c) && !runs.empty()) {
            face = runs.back().face;
        } else if (!impl_->PrimaryHas(set, c)) {
            face = impl_->FaceFor(set, c);
        }
        if (!runs.empty() && runs.back().face == face) {
            runs.back().end = at + length;
        } else {
            runs.push_back({at, at + length, face});
        }
        at += length;
    }
}

bool FontMatcher::AddBookFont(const std::string& key, std::string_view family, int weight,
                              bool italic, std::string bytes) {
    if (impl_->bookKeys.contains(key)) {
        return false;
    }
    const bool added = AddBookFontOnce(family, weight, italic, std::move(bytes));
    impl_->bookKeys.emplace(key, added);
    return added;
}

bool FontMatcher::AddBookFontOnce(std::string_view family, int weight, bool italic,
                                  std::string bytes) {
    Impl& impl = *impl_;
    if (family.empty() || impl.bookFontCount >= kMaxBookFonts ||
        bytes.size() > kMaxBookFontBytes - impl.bookByteCount) {
        return false;
    }
    if (impl.library == nullptr && FT_Init_FreeType(&impl.library) != 0) {
        impl.library = nullptr;
        return false;
    }
    std::string& kept = BookBytes().emplace_back(std::move(bytes));
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(impl.library, reinterpret_cast<const FT_Byte*>(kept.data()),
                           static_cast<FT_Long>(kept.size()), 0, &face) != 0) {
        BookBytes().pop_back();
        return false;
    }
    FcPattern* pattern =
        FcFreeTypeQueryFace(face, reinterpret_cast<const FcChar8*>(""), 0, nullptr);
    FcCharSet* charset = nullptr;
    // fontconfig keeps the program's own fonts in a set that it makes with
    // the first one added; a file that is not there makes the set and adds
    // nothing.
    FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetApplication);
    if (fonts == nullptr) {
        FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(""));
        fonts = FcConfigGetFonts(nullptr, FcSetApplication);
    }
    if (pattern == nullptr || fonts == nullptr ||
        FcPatternGetCharSet(pattern, FC_CHARSET, 0, &charset) != FcResultMatch) {
        if (pattern != nullptr) {
            FcPatternDestroy(pattern);
        }
        FT_Done_Face(face);
        BookBytes().pop_back();
        return false;
    }
    const std::string css = platform::LowerAscii(family);
    auto named = impl.bookFamilies.find(css);
    if (named == impl.bookFamilies.end()) {
        // fontconfig's set is one for the program: the names count on
        // across matchers.
        static int families = 0;
        named = impl.bookFamilies
                    .emplace(css, std::string(kBookFamilyPrefix) + std::to_string(families++))
                    .first;
    }
    // The font as the rule names it: its own names, file, weight and
    // slant give way to the rule's.
    for (const char* object :
         {FC_FILE, FC_FAMILY, FC_FAMILYLANG, FC_STYLE, FC_STYLELANG, FC_FULLNAME, FC_FULLNAMELANG,
          FC_POSTSCRIPT_NAME, FC_WEIGHT, FC_SLANT}) {
        FcPatternDel(pattern, object);
    }
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(named->second.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT,
                        static_cast<int>(FcWeightFromOpenTypeDouble(std::clamp(weight, 1, 1000))));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Xft draws a font whose pattern holds a FreeType face and no file with
    // that face, and leaves it open.
    FcPatternAddFTFace(pattern, FC_FT_FACE, face);
    if (!FcFontSetAdd(fonts, pattern)) {
        FcPatternDestroy(pattern);
        FT_Done_Face(face);
        BookBytes().pop_back();
        return false;
    }
    impl.bookFonts.push_back({&kept, named->second, pattern, {}});
    impl.bookNames.insert(named->second);
    impl.bookByteCount += kept.size();
    ++impl.bookFontCount;
    impl.activeFamilies.insert(css);
    return true;
}

void FontMatcher::UseBookFamily(std::string_view family) {
    std::string css = platform::LowerAscii(family);
    if (impl_->bookFamilies.contains(css)) {
        impl_->activeFamilies.insert(std::move(css));
    }
}

void FontMatcher::ForgetPageFamilies() {
    impl_->activeFamilies.clear();
}

bool FontMatcher::IsBookFace(int face) const {
    return impl_->bookNames.contains(Face(face).family);
}

std::string FontMatcher::SizedFamily(int face, int pixelSize) {
    Impl& impl = *impl_;
    const std::string& family = Face(face).family;
    if (!impl.bookNames.contains(family)) {
        return family;
    }
    const std::string sized = family + " " + std::to_string(pixelSize) + "px";
    FcFontSet* fonts = FcConfigGetFonts(nullptr, FcSetApplication);
    bool any = false;
    for (Impl::BookFont& font : impl.bookFonts) {
        if (font.family != family) {
            continue;
        }
        if (font.sizes.contains(pixelSize)) {
            any = true;
            continue;
        }
        if (fonts == nullptr || font.sizes.size() >= static_cast<size_t>(kMaxBookFontSizes)) {
            continue;
        }
        // The same bytes again, as a face of its own under the sized name.
        FT_Face sizedFace = nullptr;
        if (FT_New_Memory_Face(impl.library, reinterpret_cast<const FT_Byte*>(font.bytes->data()),
                               static_cast<FT_Long>(font.bytes->size()), 0, &sizedFace) != 0) {
            continue;
        }
        FcPattern* pattern = FcPatternDuplicate(font.pattern);
        FcPatternDel(pattern, FC_FAMILY);
        FcPatternDel(pattern, FC_FT_FACE);
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(sized.c_str()));
        FcPatternAddFTFace(pattern, FC_FT_FACE, sizedFace);
        if (!FcFontSetAdd(fonts, pattern)) {
            FcPatternDestroy(pattern);
            FT_Done_Face(sizedFace);
            continue;
        }
        font.sizes.insert(pixelSize);
        any = true;
    }
    return any ? sized : family;
}

bool FontMatcher::HasBookFont(const std::string& key) const {
    auto found = impl_->bookKeys.find(key);
    return found != impl_->bookKeys.end() && found->second;
}

bool FontMatcher::RefusedBookFont(const std::string& key) const {
    auto found = impl_->bookKeys.find(key);
    return found != impl_->bookKeys.end() && !found->second;
}

const FontFace& FontMatcher::Face(int face) const {
    return impl_->faces.at(static_cast<size_t>(face));
}

int FontMatcher::FaceCount() const {
    return static_cast<int>(impl_->faces.size());
}

} // namespace viewer
