#pragma once
// CSS split into tokens as the CSS Syntax Level 3 tokenizer splits it:
// escapes (hexadecimal ones too), strings with escaped newlines, comments,
// url() with and without quotes, functions, at-keywords. Every token keeps
// the bytes it came from, so that a tool can rewrite one token and leave
// the rest of a style sheet as it was. No widgets: the exporter uses it, and
// so can the viewer.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace book {

enum class CssTokenType {
    whitespace,
    comment,
    string,
    badString, // a string broken by a newline
    url,       // url(...) without quotes
    badUrl,
    ident,
    function,  // a name and "("
    atKeyword, // "@" and a name
    hash,
    number,
    percentage,
    dimension,
    delim,
    cdo, // <!--
    cdc, // -->
    colon,
    semicolon,
    comma,
    openSquare,
    closeSquare,
    openParen,
    closeParen,
    openCurly,
    closeCurly,
};

struct CssToken {
    CssTokenType type = CssTokenType::delim;
    size_t start = 0; // the bytes [start, end) of the sheet
    size_t end = 0;
    // ident, function, at-keyword, hash: the name; dimension: the unit;
    // string, url: the text; delim: the character. Escapes are resolved.
    std::string value;
    // A string, url or comment that the sheet's end cut short.
    bool unterminated = false;
};

// The tokens of the sheet, in order; together they cover every byte.
std::vector<CssToken> CssTokens(std::string_view css);

// Whether the token's name or value equals word (ASCII letters compared
// without regard to case).
bool CssNameIs(const CssToken& token, std::string_view word);

} // namespace book
