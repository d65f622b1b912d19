#include "book/linebreak.h"

#include "platform/text.h"

#include <algorithm>
#include <iterator>

namespace book {

namespace {

// What a character allows beside it.
enum : uint8_t {
    kBreaksBeside = 1, // of the scripts written without spaces: a line may break beside it
    kNoBreakBefore = 2,
    kNoBreakAfter = 4,
    kGlued = kNoBreakBefore | kNoBreakAfter,
    kAttached = 8, // belongs to the character before it (combining marks, joiners)
};

struct Range {
    uint32_t first;
    uint32_t last;
    uint8_t flags;
};

constexpr uint8_t kCjk = kBreaksBeside;
constexpr uint8_t kCjkClosing = kBreaksBeside | kNoBreakBefore;
constexpr uint8_t kCjkOpening = kBreaksBeside | kNoBreakAfter;

// Characters that differ from the blocks of kBlocks, by code point. Closing
// punctuation and iteration marks take no break before them (classes CL, CP,
// EX and NS), opening brackets none after (OP). Small kana and the prolonged
// sound mark (CJ) are left as other kana, as browsers' normal line breaking
// reads them.
constexpr Range kSingles[] = {
    {0x00A0, 0x00A0, kGlued},             // no-break space
    {0x200B, 0x200B, kCjkClosing},        // zero width space: a break after it
    {0x200D, 0x200D, kGlued | kAttached}, // zero width joiner
    {0x2010, 0x2010, kNoBreakBefore},     // hyphen
    {0x2011, 0x2011, kGlued},             // non-breaking hyphen
    {0x2018, 0x2019, kGlued},             // quotation marks
    {0x201C, 0x201D, kGlued},
    {0x2025, 0x2026, kNoBreakBefore},          // leaders
    {0x202F, 0x202F, kGlued},                  // narrow no-break space
    {0x2060, 0x2060, kGlued},                  // word joiner
    {0x3000, 0x3002, kCjkClosing},             // ideographic space, 、。
    {0x3005, 0x3005, kCjkClosing},             // 々
    {0x3008, 0x3008, kCjkOpening},             // 〈
    {0x3009, 0x3009, kCjkClosing},             // 〉
    {0x300A, 0x300A, kCjkOpening},             // 《
    {0x300B, 0x300B, kCjkClosing},             // 》
    {0x300C, 0x300C, kCjkOpening},             // 「
    {0x300D, 0x300D, kCjkClosing},             // 」
    {0x300E, 0x300E, kCjkOpening},             // 『
    {0x300F, 0x300F, kCjkClosing},             // 』
    {0x3010, 0x3010, kCjkOpening},             // 【
    {0x3011, 0x3011, kCjkClosing},             // 】
    {0x3014, 0x3014, kCjkOpening},             // 〔
    {0x3015, 0x3015, kCjkClosing},             // 〕
    {0x3016, 0x3016, kCjkOpening},             // 〖
    {0x3017, 0x3017, kCjkClosing},             // 〗
    {0x3018, 0x3018, kCjkOpening},             // 〘
    {0x3019, 0x3019, kCjkClosing},             // 〙
    {0x301A, 0x301A, kCjkOpening},             // 〚
    {0x301B, 0x301C, kCjkClosing},             // 〛〜
    {0x301D, 0x301D, kCjkOpening},             // 〝
    {0x301E, 0x301F, kCjkClosing},             // 〞〟
    {0x303B, 0x303C, kCjkClosing},             // 〻〼
    {0x3099, 0x309A, kCjkClosing | kAttached}, // combining sound marks
    {0x309B, 0x309E, kCjkClosing},             // ゛゜ゝゞ
    {0x30A0, 0x30A0, kCjkClosing},             // ゠
    {0x30FB, 0x30FB, kCjkClosing},             // ・
    {0x30FD, 0x30FE, kCjkClosing},             // ヽヾ
    {0xFF01, 0xFF01, kCjkClosing},             // ！
    {0xFF04, 0xFF04, kCjkOpening},             // ＄
    {0xFF05, 0xFF05, kCjkClosing},             // ％
    {0xFF08, 0xFF08, kCjkOpening},             // （
    {0xFF09, 0xFF09, kCjkClosing},             // ）
    {0xFF0C, 0xFF0C, kCjkClosing},             // ，
    {0xFF0E, 0xFF0E, kCjkClosing},             // ．
    {0xFF1A, 0xFF1B, kCjkClosing},             // ：；
    {0xFF1F, 0xFF1F, kCjkClosing},             // ？
    {0xFF3B, 0xFF3B, kCjkOpening},             // ［
    {0xFF3D, 0xFF3D, kCjkClosing},             // ］
    {0xFF5B, 0xFF5B, kCjkOpening},             // ｛
    {0xFF5D, 0xFF5D, kCjkClosing},             // ｝
    {0xFF5F, 0xFF5F, kCjkOpening},             // ｟
    {0xFF60, 0xFF61, kCjkClosing},             // ｠｡
    {0xFF62, 0xFF62, kCjkOpening},             // ｢
    {0xFF63, 0xFF65, kCjkClosing},             // ｣､･
    {0xFF9E, 0xFF9F, kCjkClosing},             // halfwidth sound marks
    {0xFFE0, 0xFFE0, kCjkClosing},             // ￠
    {0xFFE1, 0xFFE1, kCjkOpening},             // ￡
    {0xFFE5, 0xFFE6, kCjkOpening},             // ￥￦
};

// The blocks of the scripts written without spaces, and of the marks that
// attach to the character before them.
constexpr Range kBlocks[] = {
    {0x0300, 0x036F, kAttached},   // combining diacritical marks
    {0x1AB0, 0x1AFF, kAttached},   // their extensions
    {0x1DC0, 0x1DFF, kAttached},   // and supplement
    {0x20D0, 0x20FF, kAttached},   // combining marks for symbols
    {0x2E80, 0x2FFF, kCjk},        // radicals, ideographic description
    {0x3000, 0x30FF, kCjk},        // CJK symbols and punctuation, kana
    {0x3100, 0x31FF, kCjk},        // bopomofo, Hangul letters, kanbun, strokes
    {0x3200, 0x4DBF, kCjk},        // enclosed and compatibility, ideographs (extension A)
    {0x4E00, 0x9FFF, kCjk},        // unified ideographs
    {0xA000, 0xA4CF, kCjk},        // Yi
    {0xAC00, 0xD7A3, kCjk},        // Hangul syllables
    {0xF900, 0xFAFF, kCjk},        // compatibility ideographs
    {0xFE00, 0xFE0F, kAttached},   // variation selectors
    {0xFE20, 0xFE2F, kAttached},   // combining half marks
    {0xFE30, 0xFE4F, kCjk},        // compatibility forms
    {0xFF01, 0xFF9F, kCjk},        // fullwidth forms, halfwidth katakana
    {0xFFE0, 0xFFE6, kCjk},        // fullwidth signs
    {0x20000, 0x2FFFD, kCjk},      // ideographs (extensions B and after)
    {0x30000, 0x3FFFD, kCjk},      // ideographs (extension G and after)
    {0xE0100, 0xE01EF, kAttached}, // variation selectors supplement
};

constexpr bool Ordered(const Range* begin, const Range* end) {
    for (const Range* r = begin; r != end; ++r) {
        if (r->first > r->last || (r + 1 != end && r->last >= (r + 1)->first)) {
            return false;
        }
    }
    return true;
}
static_assert(Ordered(std::begin(kSingles), std::end(kSingles)));
static_assert(Ordered(std::begin(kBlocks), std::end(kBlocks)));

uint8_t AsciiFlags(uint32_t c) {
    switch (c) {
    case ')':
    case ']':
    case '}':
    case '!':
    case '?':
    case ',':
    case '.':
    case ':':
    case ';':
    case '/':
    case '-':
    case '%':
        return kNoBreakBefore;
    case '(':
    case '[':
    case '{':
    case '$':
        return kNoBreakAfter;
    case '"':
    case '\'':
        return kGlued;
    default:
        return 0;
    }
}

const Range* Find(const Range* begin, const Range* end, uint32_t c) {
    const Range* it =
        std::upper_bound(begin, end, c, [](uint32_t v, const Range& r) { return v < r.first; });
    if (it == begin) {
        return nullptr;
    }
    --it;
    return c <= it->last ? it : nullptr;
}

uint8_t Flags(uint32_t c) {
    if (c < 0x80) {
        return AsciiFlags(c);
    }
    if (c < 0x0300) {
        return c == 0x00A0 ? kGlued : 0;
    }
    if (const Range* r = Find(std::begin(kSingles), std::end(kSingles), c)) {
        return r->flags;
    }
    if (const Range* r = Find(std::begin(kBlocks), std::end(kBlocks), c)) {
        return r->flags;
    }
    return 0;
}

bool IsSpace(uint32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The code point at text[at] and its length; a byte that starts no UTF-8
// sequence stands alone as U+FFFD.
size_t Next(std::string_view text, size_t at, uint32_t& c) {
    size_t length = platform::Utf8Decode(text, at, c);
    if (length == 0) {
        c = 0xFFFD;
        return 1;
    }
    return length;
}

} // namespace

bool MayBreakBetween(uint32_t before, uint32_t after) {
    const uint8_t a = Flags(before);
    const uint8_t b = Flags(after);
    return ((a | b) & kBreaksBeside) != 0 && (b & (kNoBreakBefore | kAttached)) == 0 &&
           (a & kNoBreakAfter) == 0;
}

void SplitAtBreaks(std::string_view text, const std::function<void(std::string_view)>& onWord,
                   const std::function<void(std::string_view)>& onSpace) {
    size_t wordStart = 0;
    uint32_t previous = 0;
    for (size_t at = 0; at < text.size();) {
        uint32_t c;
        const size_t length = Next(text, at, c);
        if (IsSpace(c)) {
            if (at > wordStart) {
                onWord(text.substr(wordStart, at - wordStart));
            }
            onSpace(text.substr(at, length));
            wordStart = at + length;
        } else if (at > wordStart && MayBreakBetween(previous, c)) {
            onWord(text.substr(wordStart, at - wordStart));
            wordStart = at;
        }
        previous = c;
        at += length;
    }
    if (wordStart < text.size()) {
        onWord(text.substr(wordStart));
    }
}

std::vector<std::string_view> CharacterPieces(std::string_view word) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    bool joined = false; // the character before was a joiner
    for (size_t at = 0; at < word.size();) {
        uint32_t c;
        const size_t length = Next(word, at, c);
        if (at > start && !joined && (Flags(c) & kAttached) == 0) {
            pieces.push_back(word.substr(start, at - start));
            start = at;
        }
        joined = c == 0x200D;
        at += length;
    }
    if (start < word.size()) {
        pieces.push_back(word.substr(start));
    }
    return pieces;
}

} // namespace book
