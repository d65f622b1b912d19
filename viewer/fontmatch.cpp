#include "viewer/fontmatch.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <fontconfig/fontconfig.h>

#include <array>
#include <bitset>
#include <deque>
#include <map>
#include <unordered_map>

namespace viewer {

namespace {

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
    };

    std::map<std::string, int> setIds;
    std::vector<Set> sets;
    std::map<std::tuple<std::string, bool, bool>, int> faceIds;
    std::deque<FontFace> faces; // a face stays where it is: Face hands out references

    ~Impl() {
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
            candidate.face = FaceId(reinterpret_cast<const char*>(family), set.bold, set.italic);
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
    auto found = impl_->setIds.find(key);
    if (found != impl_->setIds.end()) {
        return found->second;
    }

    const std::vector<std::string> names = FamilyNames(families, fallbackFamily);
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

const FontFace& FontMatcher::Face(int face) const {
    return impl_->faces.at(static_cast<size_t>(face));
}

int FontMatcher::FaceCount() const {
    return static_cast<int>(impl_->faces.size());
}

} // namespace viewer
