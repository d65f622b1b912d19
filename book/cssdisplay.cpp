#include "book/cssdisplay.h"

#include "book/csstokens.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <array>
#include <utility>

namespace book {

namespace {

// The displays of flexible boxes and grids, with the ones of older
// browsers' prefixes, and what each is from outside.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kBoxDisplays{{
    {"flex", "block"},
    {"grid", "block"},
    {"-webkit-flex", "block"},
    {"-webkit-box", "block"},
    {"-moz-box", "block"},
    {"-ms-flexbox", "block"},
    {"-ms-grid", "block"},
    {"inline-flex", "inline-block"},
    {"inline-grid", "inline-block"},
    {"-webkit-inline-flex", "inline-block"},
    {"-webkit-inline-box", "inline-block"},
    {"-moz-inline-box", "inline-block"},
    {"-ms-inline-flexbox", "inline-block"},
    {"-ms-inline-grid", "inline-block"},
}};

// The display as written, which the layout engine keeps as a property of an
// unknown name.
constexpr std::string_view kWrittenDisplay = "-qb-display";

bool Blank(const CssToken& token) {
    return token.type == CssTokenType::whitespace || token.type == CssTokenType::comment;
}

// The index of the first token at or after i that is not blank.
size_t SkipBlanks(const std::vector<CssToken>& tokens, size_t i) {
    while (i < tokens.size() && Blank(tokens[i])) {
        ++i;
    }
    return i;
}

bool ContainsWord(std::string_view text, std::string_view word) {
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < word.size() && platform::LowerAsciiChar(text[i + k]) == word[k]) {
            ++k;
        }
        if (k == word.size()) {
            return true;
        }
    }
    return false;
}

} // namespace

bool MayHoldBoxDisplays(std::string_view css) {
    // Every such display has one of these words; an escape may spell one.
    return ContainsWord(css, "flex") || ContainsWord(css, "grid") || ContainsWord(css, "box") ||
           css.find('\\') != std::string_view::npos;
}

std::string BoxDisplaysAsBlocks(std::string_view css) {
    if (!MayHoldBoxDisplays(css)) {
        return std::string(css);
    }
    const std::vector<CssToken> tokens = CssTokens(css);
    std::string out;
    out.reserve(css.size());
    size_t copied = 0;
    // Whether the next token starts a declaration: at the start of a
    // declaration list, or after "{" or ";".
    bool declarationStart = true;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const CssToken& name = tokens[i];
        if (Blank(name)) {
            continue;
        }
        const bool starts = declarationStart;
        declarationStart =
            name.type == CssTokenType::openCurly || name.type == CssTokenType::semicolon;
        if (!starts || name.type != CssTokenType::ident || !CssNameIs(name, "display")) {
            continue;
        }
        const size_t colon = SkipBlanks(tokens, i + 1);
        if (colon >= tokens.size() || tokens[colon].type != CssTokenType::colon) {
            continue;
        }
        const size_t value = SkipBlanks(tokens, colon + 1);
        if (value >= tokens.size() || tokens[value].type != CssTokenType::ident) {
            continue;
        }
        // The declaration's end: its value and any !important.
        size_t end = value;
        bool important = false;
        const size_t bang = SkipBlanks(tokens, value + 1);
        if (bang < tokens.size() && tokens[bang].type == CssTokenType::delim &&
            tokens[bang].value == "!") {
            const size_t word = SkipBlanks(tokens, bang + 1);
            if (word < tokens.size() && tokens[word].type == CssTokenType::ident &&
                CssNameIs(tokens[word], "important")) {
                end = word;
                important = true;
            }
        }
        out.append(css.substr(copied, tokens[value].start - copied));
        std::string_view written =
            css.substr(tokens[value].start, tokens[value].end - tokens[value].start);
        for (const auto& [display, outside] : kBoxDisplays) {
            if (CssNameIs(tokens[value], display)) {
                written = outside;
                break;
            }
        }
        out += written;
        out.append(css.substr(tokens[value].end, tokens[end].end - tokens[value].end));
        out += ";";
        out += kWrittenDisplay;
        out += ":";
        out += platform::LowerAscii(tokens[value].value);
        out += important ? " !important" : "";
        copied = tokens[end].end;
        i = end;
    }
    out.append(css.substr(copied));
    return out;
}

} // namespace book
