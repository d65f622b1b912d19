#include "book/cssdisplay.h"

#include "book/csstokens.h"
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
        for (const auto& [display, outside] : kBoxDisplays) {
            if (CssNameIs(tokens[value], display)) {
                out.append(css.substr(copied, tokens[value].start - copied));
                out += outside;
                copied = tokens[value].end;
                break;
            }
        }
        i = value;
    }
    out.append(css.substr(copied));
    return out;
}

} // namespace book
