#include "book/fontunits.h"

#include "book/csstokens.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace book {

namespace {

// The largest length written, in the font's sizes: far beyond any page.
constexpr double kLargest = 1e6;

// The length of the number at the front of a dimension's bytes: a sign,
// digits, a fraction and an exponent, as the tokenizer took them.
size_t NumberLength(std::string_view text) {
    size_t i = 0;
    auto digit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    while (digit(i)) {
        ++i;
    }
    if (i < text.size() && text[i] == '.' && digit(i + 1)) {
        i += 2;
        while (digit(i)) {
            ++i;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t k = i + 1;
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) {
            ++k;
        }
        if (digit(k)) {
            i = k;
            while (digit(i)) {
                ++i;
            }
        }
    }
    return i;
}

// value as the layout engine reads a number: plain decimals, no exponent.
std::string PlainNumber(double value) {
    if (!std::isfinite(value)) {
        return "0";
    }
    char text[64];
    int length = std::snprintf(text, sizeof text, "%.4f", value);
    std::string out(text, std::clamp<size_t>(length > 0 ? length : 0, 0, sizeof text - 1));
    if (out.find('.') != std::string::npos) {
        out.erase(out.find_last_not_of('0') + 1);
        if (out.back() == '.') {
            out.pop_back();
        }
    }
    if (out == "-0") {
        out = "0";
    }
    return out;
}

} // namespace

bool MayHoldFontUnits(std::string_view css) {
    for (size_t i = 2; i < css.size(); ++i) {
        char c = static_cast<char>(css[i] | 0x20);
        char before = static_cast<char>(css[i - 1] | 0x20);
        // A unit follows the digits of its number.
        if (((c == 'x' && before == 'e') || (c == 'h' && before == 'c')) && css[i - 2] >= '0' &&
            css[i - 2] <= '9') {
            return true;
        }
    }
    // An escaped letter may spell a unit.
    return css.find('\\') != std::string_view::npos;
}

std::string FontUnitsAsEm(std::string_view css, const FontRatios& ratios) {
    if (!MayHoldFontUnits(css)) {
        return std::string(css);
    }
    std::string out;
    out.reserve(css.size());
    size_t copied = 0;
    for (const CssToken& token : CssTokens(css)) {
        if (token.type != CssTokenType::dimension) {
            continue;
        }
        const bool ex = CssNameIs(token, "ex");
        if (!ex && !CssNameIs(token, "ch")) {
            continue;
        }
        std::string_view bytes = css.substr(token.start, token.end - token.start);
        std::string number(bytes.substr(0, NumberLength(bytes)));
        // from_chars takes no leading plus.
        const char* first = number.data() + (!number.empty() && number[0] == '+' ? 1 : 0);
        double value = 0;
        std::errc error = std::from_chars(first, number.data() + number.size(), value).ec;
        if (error == std::errc::result_out_of_range) {
            // Past what a double holds: nothing with a large negative
            // exponent, else the largest length the layout takes.
            const size_t e = number.find_first_of("eE");
            value = e != std::string::npos && number[e + 1] == '-' ? 0 : kLargest;
            value = number[0] == '-' ? -value : value;
        } else if (error != std::errc()) {
            continue;
        }
        out.append(css.substr(copied, token.start - copied));
        value = std::clamp(value, -kLargest, kLargest);
        out += PlainNumber(value * (ex ? ratios.exPerEm : ratios.chPerEm));
        out += "em";
        copied = token.end;
    }
    out.append(css.substr(copied));
    return out;
}

} // namespace book
