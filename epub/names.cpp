/*
 * Makes the names used inside the package: file names built from the last part of a book path and
 * folded to lower-case ASCII, plus ids and URL text for anchors. SafeStem walks a name by UTF-8
 * code point, keeps ASCII letters, digits and underscores, maps accented Latin-1 letters through a
 * table, and turns every other run into one dash. PackageNames remembers every name it hands out,
 * so each Assign depends on the calls before it, and the same order of calls gives the same names.
 */
#include "epub/names.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <cstdint>

namespace epub {

using platform::IsAsciiDigit;
using platform::IsAsciiLetter;

namespace {

// The plain letters of U+00C0 to U+00FF, "" for the signs among them.
const char* const kLatin1Letters[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y"};

// The code point of the UTF-8 sequence at text[i] and its length; a byte
// that starts no valid sequence counts as one character of its own.
uint32_t NextCodePoint(std::string_view text, size_t& i) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The length comes from the lead byte's high bits, and the mask 0x7F >> length keeps its
    // payload bits. For é (bytes C3 A9) the length is 2, the lead keeps 0x03, and the result is (3
    // << 6) | 0x29 = 0xE9.
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    // A sequence cut off by the end of the text, or one containing a byte that is not a
    // continuation, yields only its lead byte and advances by one.
    if (lead < 0x80 || i + length > text.size()) {
        ++i;
        return lead;
    }
    uint32_t code = lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
            ++i;
            return lead;
        }
        code = (code << 6) | (next & 0x3F);
    }
    i += length;
    return code;
}

} // namespace

PackageNames::PackageNames() : taken_{kNavName, kNcxName, kPackageName} {}

std::string PackageNames::Assign(std::string_view sourceName, std::string_view extension) {
    std::string stem = SafeStem(sourceName);
    std::string name = stem + std::string(extension);
    // Numbering starts at 2, so the first file keeps the bare stem and later ones get -2, -3 and
    // so on.
    for (int n = 2; taken_.count(name) != 0; ++n) {
        name = stem + "-" + std::to_string(n) + std::string(extension);
    }
    taken_.insert(name);
    return name;
}

std::string SafeStem(std::string_view sourceName) {
    std::string fileName = platform::FileNamePart(sourceName);
    std::string_view base = fileName;
    // A dot at offset 0 is not taken as an extension, so .htaccess keeps its whole name.
    if (size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
        base = base.substr(0, dot);
    }
    std::string stem;
    bool gap = false;
    auto append = [&](std::string_view letters) {
        // A dash goes in only between kept letters, so leading and trailing runs of other
        // characters vanish: --Intro  2.html gives intro-2.
        if (gap && !stem.empty()) {
            stem += '-';
        }
        gap = false;
        stem += letters;
    };
    // The 60-byte limit is tested before each character, so the last dash and letters added can
    // take the stem slightly past it.
    for (size_t i = 0; i < base.size() && stem.size() < 60;) {
        uint32_t code = NextCodePoint(base, i);
        if (code < 0x80 && (IsAsciiLetter(code) || IsAsciiDigit(code) || code == '_')) {
            char c = static_cast<char>(code);
            append(std::string(1, platform::LowerAsciiChar(c)));
        } else if (code >= 0xC0 && code <= 0xFF && *kLatin1Letters[code - 0xC0] != '\0') {
            append(kLatin1Letters[code - 0xC0]);
        } else {
            gap = true;
        }
    }
    return stem.empty() ? "page" : stem;
}

std::string AnchorId(std::string_view anchor) {
    bool plain = !anchor.empty() && IsAsciiLetter(static_cast<unsigned char>(anchor[0]));
    for (unsigned char c : anchor) {
        plain = plain && (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.');
    }
    if (plain) {
        return std::string(anchor);
    }
    // '_' never stands in a plain word, so the escaped forms meet no plain one.
    static const char* digits = "0123456789abcdef";
    // Each byte outside letters, digits, '-' and '.' becomes '_' and two lower-case hex digits, so
    // "a b" gives "_a_20b".
    std::string id = "_";
    for (unsigned char c : anchor) {
        if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.') {
            id += static_cast<char>(c);
        } else {
            id += '_';
            id += digits[c >> 4];
            id += digits[c & 15];
        }
    }
    return id;
}

std::string PercentEncode(std::string_view text, std::string_view keep) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        // Every other byte becomes upper-case %XX. With keep "/", "a b/c" gives "a%20b/c".
        if (IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
            keep.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

} // namespace epub
