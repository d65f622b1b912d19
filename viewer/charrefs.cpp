// The character references of HTML (&amp;, &#233;, &#x20AC;) for the static
// template's HTML parser.
//
// The parser library reads a reference through one function, and its own
// finds names with a generated state machine whose tables take some 228 KB
// of the template. This definition takes its place in the template alone
// and reads the same references to the same characters from a sorted table
// of the standard's 2,231 names (viewer/htmlentities.inc, some 35 KB):
//
// - "&" before a blank, "<", "&", the end or the caller's extra character
//   (a quote that ends an attribute) is a plain "&";
// - "&#" and decimal digits, or "&#x" and hex digits, with or without the
//   ";", is that character: U+FFFD for a surrogate or beyond U+10FFFF, the
//   Windows-1252 character for 0x80 to 0x9F, U+FFFD for 0;
// - "&" and the longest name of the table that the text starts with is its
//   characters, except that in an attribute a name without ";" that an "="
//   or a letter or digit follows stays text (a link's "&copy=2").
//
// Only the template links this file; the tests compare it with the
// library's own reader. What it does not do is record the parse errors
// that the library would, which nothing in the viewer reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

struct EntityRow {
    uint16_t offset; // of the name in kEntityNames
    uint8_t length;
    uint8_t second; // index into kSecondCodepoints
    char32_t first;
};

#include "viewer/htmlentities.inc"

constexpr size_t kLongestName = 32;

std::string_view NameOf(const EntityRow& row) {
    return {kEntityNames + row.offset, row.length};
}

// The row whose name is exactly name, or null.
const EntityRow* FindEntity(std::string_view name) {
    size_t low = 0, high = std::size(kEntities);
    while (low < high) {
        size_t middle = (low + high) / 2;
        std::string_view candidate = NameOf(kEntities[middle]);
        if (candidate == name) {
            return &kEntities[middle];
        }
        if (candidate < name) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return nullptr;
}

bool IsAsciiAlnum(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int DigitValue(int c, bool hex) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// What a numeric reference to these code points gives instead (0, CR and
// the C1 controls that Windows-1252 has characters for).
int Replacement(long codepoint) {
    static constexpr char16_t kWindows1252[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (codepoint == 0) {
        return 0xFFFD;
    }
    if (codepoint == 0x0D) {
        return 0x0D;
    }
    if (codepoint >= 0x80 && codepoint <= 0x9F) {
        return kWindows1252[codepoint - 0x80];
    }
    return -1;
}

} // namespace

// The parser library's interface to its reader of references, and the
// parts of its text iterator that the reader uses.
extern "C" {

struct GumboInternalParser;
struct GumboInternalUtf8Iterator;

struct OneOrTwoCodepoints {
    int first;
    int second;
};

int utf8iterator_current(const GumboInternalUtf8Iterator* iterator);
void utf8iterator_next(GumboInternalUtf8Iterator* iterator);
void utf8iterator_mark(GumboInternalUtf8Iterator* iterator);
void utf8iterator_reset(GumboInternalUtf8Iterator* iterator);
bool utf8iterator_maybe_consume_match(GumboInternalUtf8Iterator* iterator, const char* prefix,
                                      size_t length, bool caseSensitive);
const char* utf8iterator_get_char_pointer(const GumboInternalUtf8Iterator* iterator);
const char* utf8iterator_get_end_pointer(const GumboInternalUtf8Iterator* iterator);
bool utf8_is_invalid_code_point(int c);

extern const int kGumboNoChar;
const int kGumboNoChar = -1;

bool consume_char_ref(GumboInternalParser*, GumboInternalUtf8Iterator* input,
                      int additionalAllowedChar, bool isInAttribute, OneOrTwoCodepoints* output);

} // extern "C"

namespace {

// After "&#": the number, the iterator after it (and its ";").
bool ConsumeNumeric(GumboInternalUtf8Iterator* input, int* output) {
    utf8iterator_next(input);
    int c = utf8iterator_current(input);
    const bool hex = c == 'x' || c == 'X';
    if (hex) {
        utf8iterator_next(input);
        c = utf8iterator_current(input);
    }
    int digit = DigitValue(c, hex);
    if (digit < 0) {
        utf8iterator_reset(input); // no digit: a plain "&"
        *output = kGumboNoChar;
        return false;
    }
    // Past U+10FFFF the value only needs to stay past it.
    long codepoint = 0;
    do {
        codepoint = codepoint * (hex ? 16 : 10) + digit;
        if (codepoint > 0x110000) {
            codepoint = 0x110000;
        }
        utf8iterator_next(input);
        digit = DigitValue(utf8iterator_current(input), hex);
    } while (digit >= 0);
    bool clean = true;
    if (utf8iterator_current(input) == ';') {
        utf8iterator_next(input);
    } else {
        clean = false;
    }
    if (int replacement = Replacement(codepoint); replacement >= 0) {
        *output = replacement;
        return false;
    }
    if ((codepoint >= 0xD800 && codepoint <= 0xDFFF) || codepoint > 0x10FFFF) {
        *output = 0xFFFD;
        return false;
    }
    *output = static_cast<int>(codepoint);
    // A noncharacter or a control other than a blank is kept, as an error.
    return clean && !utf8_is_invalid_code_point(*output) && codepoint != 0x0B;
}

// At the first character of a name.
bool ConsumeNamed(GumboInternalUtf8Iterator* input, bool isInAttribute,
                  OneOrTwoCodepoints* output) {
    const char* start = utf8iterator_get_char_pointer(input);
    const char* end = utf8iterator_get_end_pointer(input);
    const size_t available = static_cast<size_t>(end - start);
    const EntityRow* found = nullptr;
    for (size_t length = available < kLongestName ? available : kLongestName;
         length > 0 && found == nullptr; --length) {
        found = FindEntity({start, length});
    }
    if (found == nullptr) {
        // Not a reference: "&" stays text. Letters and digits up to a ";"
        // would have been one (an error).
        const char* at = start;
        while (at < end && IsAsciiAlnum(static_cast<unsigned char>(*at))) {
            ++at;
        }
        utf8iterator_reset(input);
        return !(at < end && *at == ';');
    }
    const char* after = start + found->length;
    if (start[found->length - 1] != ';' && isInAttribute && after < end &&
        (*after == '=' || IsAsciiAlnum(static_cast<unsigned char>(*after)))) {
        utf8iterator_reset(input);
        return true;
    }
    output->first = static_cast<int>(found->first);
    output->second =
        found->second != 0 ? static_cast<int>(kSecondCodepoints[found->second]) : kGumboNoChar;
    utf8iterator_maybe_consume_match(input, start, found->length, true);
    return start[found->length - 1] == ';';
}

} // namespace

extern "C" bool consume_char_ref(GumboInternalParser*, GumboInternalUtf8Iterator* input,
                                 int additionalAllowedChar, bool isInAttribute,
                                 OneOrTwoCodepoints* output) {
    utf8iterator_mark(input);
    utf8iterator_next(input);
    const int c = utf8iterator_current(input);
    output->first = kGumboNoChar;
    output->second = kGumboNoChar;
    if (c == additionalAllowedChar || c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' ||
        c == '&' || c == -1) {
        utf8iterator_reset(input);
        return true;
    }
    if (c == '#') {
        return ConsumeNumeric(input, &output->first);
    }
    return ConsumeNamed(input, isInAttribute, output);
}
