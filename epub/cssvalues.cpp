/*
 * Turns the values of old presentational HTML attributes into CSS text and checks a few restricted
 * attribute values. The converters trim blanks and controls first, and each function gives an
 * empty string or false for any value outside its narrow form.
 */
#include "epub/cssvalues.h"

#include "platform/paths.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace epub {

bool IsDigits(std::string_view text) {
    // At most nine digits, so the value always fits an int for atoi.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::string CssLength(std::string_view value) {
    std::string text = platform::TrimBlanksAndControls(value);
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    // One to six leading digits followed by nothing, px in any case, or %. " 120PX " gives
    // "120px"; "1.5" and "-3" give an empty string.
    if (digits == 0 || digits > 6) {
        return {};
    }
    std::string number = text.substr(0, digits);
    std::string rest = platform::LowerAscii(text.substr(digits));
    if (rest.empty() || rest == "px") {
        return number + "px";
    }
    return rest == "%" ? number + "%" : std::string();
}

namespace {

bool IsHexDigits(std::string_view text) {
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string CssColor(std::string_view value) {
    std::string text = platform::TrimBlanksAndControls(value);
    std::string_view digits = text;
    if (!digits.empty() && digits[0] == '#') {
        digits.remove_prefix(1);
    }
    // Three or six hex digits, with or without '#', keep their case, so "bad" becomes "#bad".
    // Otherwise 1 to 30 letters are taken as a colour name, lowercased.
    if ((digits.size() == 3 || digits.size() == 6) && IsHexDigits(digits)) {
        return "#" + std::string(digits);
    }
    for (char c : text) {
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            return {};
        }
    }
    return text.empty() || text.size() > 30 ? std::string() : platform::LowerAscii(text);
}

std::string CssFontSize(std::string_view value) {
    static const char* sizes[] = {"x-small", "small",    "medium",   "large",
                                  "x-large", "xx-large", "xxx-large"};
    std::string text = platform::TrimBlanksAndControls(value);
    if (text.empty()) {
        return {};
    }
    int base = 0;
    if (text[0] == '+' || text[0] == '-') {
        base = 3;
    }
    std::string number = text.substr(base != 0 ? 1 : 0);
    if (!IsDigits(number)) {
        return {};
    }
    int size = std::atoi(number.c_str());
    // Signed values count from 3, and every result is clamped to 1..7: "+2" gives 5 (xx-large),
    // "-5" gives 1, "9" gives 7.
    size = base == 0 ? size : text[0] == '+' ? base + size : base - size;
    size = std::max(1, std::min(7, size));
    return sizes[size - 1];
}

std::string CssFontFamily(std::string_view value) {
    std::string families;
    size_t start = 0;
    // Uses <= so the segment after the last comma is read too. Each segment keeps only letters,
    // digits, space, '-' and '_', and empty segments are skipped: "Times New Roman", serif gives
    // 'Times New Roman', 'serif'.
    while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) {
            comma = value.size();
        }
        std::string name = platform::TrimBlanksAndControls(value.substr(start, comma - start));
        std::string safe;
        for (char c : name) {
            if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_') {
                safe += c;
            }
        }
        if (!safe.empty()) {
            families += (families.empty() ? "'" : ", '") + safe + "'";
        }
        start = comma + 1;
    }
    return families;
}

bool IsLanguageTag(std::string_view text) {
    if (text.empty() || text.size() > 35) {
        return false;
    }
    size_t part = 0;
    // Subtags of 1 to 8 letters or digits, split by '-', with a letter first; "en-" and "en--US"
    // fail on an empty subtag.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '-') {
            if (part == 0 || part > 8) {
                return false;
            }
            part = 0;
        } else if (std::isalnum(static_cast<unsigned char>(text[i]))) {
            ++part;
        } else {
            return false;
        }
    }
    return std::isalpha(static_cast<unsigned char>(text[0]));
}

} // namespace epub
