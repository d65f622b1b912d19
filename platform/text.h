#pragma once
// Small helpers for reading text.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A to Z or a to z. Takes code points too; a byte above 0x7F, of either
// signedness, is no letter.
constexpr bool IsAsciiLetter(uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// 0 to 9, as IsAsciiLetter.
constexpr bool IsAsciiDigit(uint32_t c) {
    return c >= '0' && c <= '9';
}

// A to Z become a to z; every other byte stays.
constexpr char LowerAsciiChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// a to z become A to Z; every other byte stays.
constexpr char UpperAsciiChar(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// White space as HTML, CSS and XML read it: space, tab, line feed, form
// feed and carriage return.
constexpr bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Calls visit for each word of a list separated by white space (IsAsciiSpace).
template <class Visit> void ForEachWord(std::string_view list, Visit visit) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && IsAsciiSpace(list[i])) {
            ++i;
        }
        size_t start = i;
        while (i < list.size() && !IsAsciiSpace(list[i])) {
            ++i;
        }
        if (i > start) {
            visit(list.substr(start, i - start));
        }
    }
}

// text without the white space (IsAsciiSpace) at its ends.
constexpr std::string_view TrimAsciiSpace(std::string_view text) {
    while (!text.empty() && IsAsciiSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsAsciiSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Decodes %XX escapes; malformed escapes stay as they are.
std::string PercentDecode(std::string_view text);

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1 for any other
// character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The length of the valid UTF-8 sequence at text[at] (1 for ASCII), with
// its code point, or 0 when none starts there: a stray byte, a sequence cut
// short, an overlong form, a surrogate or a value beyond U+10FFFF.
size_t Utf8Decode(std::string_view text, size_t at, uint32_t& codePoint);

// FNV-1a, 64 bits: start from kFnvBasis and mix in one byte at a time.
constexpr uint64_t kFnvBasis = 14695981039346656037ULL;
constexpr uint64_t FnvMix(uint64_t hash, unsigned char byte) {
    return (hash ^ byte) * 1099511628211ULL;
}

// The whole text as a decimal integer (an optional leading '-', then
// digits only), or nothing: no blanks, signs, fractions or trailing words,
// and nothing out of range.
inline std::optional<int64_t> ParseInteger(std::string_view text) {
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace platform
