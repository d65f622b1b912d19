/*
 * Splits a style sheet into tokens by the CSS Syntax Level 3 rules, moving one forward cursor over
 * the text. Run calls Next once per token and records the bytes that Next consumed as the token's
 * span, so the spans meet end to end. Next looks at the first one to three characters to choose a
 * Take method. Those methods advance the shared cursor i_ and resolve escapes into the token's
 * value. Characters are read as ints through At, which gives each byte as 0 to 255 and kEnd past
 * the end, so look-ahead never reads outside the sheet.
 */
#include "book/csstokens.h"

#include "book/html.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <cstdint>

namespace book {

namespace {

// kEnd lies below every byte that At returns, so the predicates below answer false for it unless
// they test for it by name.
constexpr int kEnd = -1;
constexpr uint32_t kReplacement = 0xFFFD;

bool IsNewline(int c) {
    return c == '\n' || c == '\r' || c == '\f';
}

bool IsSpace(int c) {
    return c == ' ' || c == '\t' || IsNewline(c);
}

bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}

// Characters come as ints (kEnd past the end), so only ASCII is asked.
bool IsHex(int c) {
    return c >= 0 && c < 0x80 && platform::HexDigitValue(static_cast<char>(c)) >= 0;
}

// A NUL stands for U+FFFD, which starts a name like every non-ASCII character.
bool IsNameStart(int c) {
    // Every byte of 0x80 and above counts, so each byte of a UTF-8 sequence is a name character
    // and non-ASCII names pass through whole.
    return (c >= 0 && platform::IsAsciiLetter(static_cast<uint32_t>(c))) || c == '_' || c >= 0x80 ||
           c == 0;
}

bool IsName(int c) {
    return IsNameStart(c) || IsDigit(c) || c == '-';
}

// These are the control bytes other than tab, LF, FF and CR. Inside an unquoted url() they make
// the url bad.
bool IsNonPrintable(int c) {
    return (c >= 0 && c <= 8) || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F;
}

// Each tokenizer is good for one pass: i_ starts at 0 and is never reset, so a second Run on the
// same object returns no tokens.
class Tokenizer {
  public:
    explicit Tokenizer(std::string_view css) : s_(css) {}

    // Each call to Next consumes at least one byte, because every branch takes its first character
    // or more, so the loop ends. The start and end of a token are the cursor before and after, and
    // css.substr(start, end - start) gives its exact bytes.
    std::vector<CssToken> Run() {
        std::vector<CssToken> tokens;
        while (i_ < s_.size()) {
            CssToken token;
            token.start = i_;
            Next(token);
            token.end = i_;
            tokens.push_back(std::move(token));
        }
        return tokens;
    }

  private:
    // Bytes are widened through unsigned char, so 0xC3 reads as 195 and never as a negative number
    // that could be taken for kEnd.
    int At(size_t k) const { return k < s_.size() ? static_cast<unsigned char>(s_[k]) : kEnd; }
    int Peek(size_t ahead = 0) const { return At(i_ + ahead); }

    // A newline: CR LF counts as one.
    void SkipNewline() {
        // This is also used after a hex escape for any white space character: it takes one byte,
        // or two for CR LF.
        if (Peek() == '\r' && Peek(1) == '\n') {
            ++i_;
        }
        ++i_;
    }

    // A backslash before a newline is no escape. A backslash at the very end is one, since kEnd is
    // no newline, and TakeEscape then yields U+FFFD.
    bool ValidEscape(size_t k) const { return At(k) == '\\' && !IsNewline(At(k + 1)); }

    // Looks at up to three characters from k without moving the cursor. "-x", "--" and "-\41"
    // start names; "-" followed by a digit or by nothing does not.
    bool StartsIdent(size_t k) const {
        int c = At(k);
        if (c == '-') {
            return IsNameStart(At(k + 1)) || At(k + 1) == '-' || ValidEscape(k + 1);
        }
        if (c == '\\') {
            return ValidEscape(k);
        }
        return c != kEnd && IsNameStart(c);
    }

    // "+.5" and ".5" start numbers; "+." and ".a" do not.
    bool StartsNumber(size_t k) const {
        int c = At(k);
        if (c == '+' || c == '-') {
            return IsDigit(At(k + 1)) || (At(k + 1) == '.' && IsDigit(At(k + 2)));
        }
        if (c == '.') {
            return IsDigit(At(k + 1));
        }
        return IsDigit(c);
    }

    // One character as UTF-8 bytes (a whole sequence when it is one; a NUL
    // as U+FFFD).
    void TakeCharacter(std::string& out) {
        if (Peek() == 0) {
            AppendUtf8(out, kReplacement);
            ++i_;
            return;
        }
        size_t start = i_++;
        // A lead byte of 0xC0 or more takes the continuation bytes that follow it, up to four
        // bytes in all, so 0xC3 0xA9 is copied as one two-byte character. An ASCII byte or a stray
        // continuation byte is taken alone.
        if (static_cast<unsigned char>(s_[start]) >= 0xC0) {
            while (i_ < s_.size() && (static_cast<unsigned char>(s_[i_]) & 0xC0) == 0x80 &&
                   i_ - start < 4) {
                ++i_;
            }
        }
        out.append(s_.substr(start, i_ - start));
    }

    // After a backslash that starts a valid escape.
    void TakeEscape(std::string& out) {
        if (Peek() == kEnd) {
            AppendUtf8(out, kReplacement);
            return;
        }
        if (IsHex(Peek())) {
            uint32_t code = 0;
            // Reads up to six hex digits, then takes one white space character as part of the
            // escape. "\41 x" gives 0x41 = 65, that is "A", and the name continues with "x"
            // directly, giving "Ax".
            for (int n = 0; n < 6 && IsHex(Peek()); ++n) {
                code = code * 16 + platform::HexDigitValue(static_cast<char>(Peek()));
                ++i_;
            }
            if (IsSpace(Peek())) {
                SkipNewline(); // one white space character; CR LF counts as one
            }
            // Six digits can reach 0xFFFFFF, so this test also bounds code before it is encoded.
            if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
                code = kReplacement;
            }
            AppendUtf8(out, code);
            return;
        }
        // Any other character after the backslash stands for itself, so "\." is a literal dot
        // inside a name.
        TakeCharacter(out);
    }

    // Every caller calls this where a name character or a valid escape comes next, so the name
    // returned is never empty.
    std::string TakeName() {
        std::string name;
        while (true) {
            if (i_ < s_.size() && IsName(Peek())) {
                TakeCharacter(name);
            } else if (ValidEscape(i_)) {
                ++i_;
                TakeEscape(name);
            } else {
                return name;
            }
        }
    }

    void TakeString(CssToken& token, int quote) {
        // Skips the opening quote. The other kind of quote is ordinary text inside the string.
        ++i_;
        token.type = CssTokenType::string;
        while (true) {
            int c = Peek();
            if (c == kEnd) {
                token.unterminated = true;
                return;
            }
            if (c == quote) {
                ++i_;
                return;
            }
            // An unescaped newline cannot stand in a string. It ends the token, and the next token
            // starts at that newline as white space.
            if (IsNewline(c)) {
                token.type = CssTokenType::badString; // the newline is not taken
                return;
            }
            if (c == '\\') {
                // A backslash at the end is dropped. A backslash before a newline continues the
                // string, and neither of the two is kept. Anything else after a backslash is an
                // escape.
                if (Peek(1) == kEnd) {
                    ++i_;
                } else if (IsNewline(Peek(1))) {
                    ++i_;
                    SkipNewline();
                } else {
                    ++i_;
                    TakeEscape(token.value);
                }
                continue;
            }
            TakeCharacter(token.value);
        }
    }

    // Consumes up to and including the first ")", or to the end. Escapes are stepped over, so "\)"
    // does not close the url. The value gathered so far is left as it is.
    void TakeBadUrlRest(CssToken& token) {
        token.type = CssTokenType::badUrl;
        while (true) {
            int c = Peek();
            if (c == kEnd) {
                return;
            }
            if (c == ')') {
                ++i_;
                return;
            }
            if (ValidEscape(i_)) {
                ++i_;
                std::string ignored;
                TakeEscape(ignored);
            } else {
                ++i_;
            }
        }
    }

    // After "url(" and its white space, with no quote next.
    void TakeUrl(CssToken& token) {
        // "url( a )" gives a url with the value "a". "url(a b)" becomes a bad url, because white
        // space may only stand just before the ")".
        token.type = CssTokenType::url;
        while (IsSpace(Peek())) {
            ++i_;
        }
        while (true) {
            int c = Peek();
            if (c == ')') {
                ++i_;
                return;
            }
            if (c == kEnd) {
                token.unterminated = true;
                return;
            }
            if (IsSpace(c)) {
                while (IsSpace(Peek())) {
                    ++i_;
                }
                if (Peek() == ')') {
                    ++i_;
                    return;
                }
                if (Peek() == kEnd) {
                    token.unterminated = true;
                    return;
                }
                TakeBadUrlRest(token);
                return;
            }
            // Quotes, "(" and control bytes cannot stand unescaped in an unquoted url.
            if (c == '"' || c == '\'' || c == '(' || IsNonPrintable(c)) {
                TakeBadUrlRest(token);
                return;
            }
            if (c == '\\') {
                if (!ValidEscape(i_)) {
                    TakeBadUrlRest(token);
                    return;
                }
                ++i_;
                TakeEscape(token.value);
                continue;
            }
            TakeCharacter(token.value);
        }
    }

    void TakeIdentLike(CssToken& token) {
        std::string name = TakeName();
        if (Peek() == '(' && platform::EqualsNoCase(name, "url")) {
            ++i_;
            // Looks past the blanks without taking them. k stops on the last blank before a
            // non-blank, or on that non-blank, so next is the first non-blank character.
            size_t k = i_;
            while (IsSpace(At(k)) && IsSpace(At(k + 1))) {
                ++k;
            }
            int next = IsSpace(At(k)) ? At(k + 1) : At(k);
            token.value = std::move(name);
            // A quoted url stays a function token "url", then a whitespace token of one blank,
            // then the string. With "url(  'a')" the function token takes the first blank and the
            // second blank forms the whitespace token.
            if (next == '"' || next == '\'') {
                i_ = k;
                token.type = CssTokenType::function;
                return;
            }
            // For an unquoted url the value is only the address. TakeUrl builds it and skips the
            // leading blanks itself, starting from i_.
            token.value.clear();
            TakeUrl(token);
            return;
        }
        token.value = std::move(name);
        if (Peek() == '(') {
            ++i_;
            token.type = CssTokenType::function;
        } else {
            token.type = CssTokenType::ident;
        }
    }

    // Only a dimension gets a value, which is its unit. The number itself stays only in the
    // token's bytes, so numbers and percentages have an empty value.
    void TakeNumeric(CssToken& token) {
        if (Peek() == '+' || Peek() == '-') {
            ++i_;
        }
        while (IsDigit(Peek())) {
            ++i_;
        }
        if (Peek() == '.' && IsDigit(Peek(1))) {
            i_ += 2;
            while (IsDigit(Peek())) {
                ++i_;
            }
        }
        // An e is an exponent only before a digit or a signed digit. "1e3px" is 1000 with the unit
        // px, while "1em" is 1 with the unit em.
        if ((Peek() == 'e' || Peek() == 'E') &&
            (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
            i_ += 2;
            while (IsDigit(Peek())) {
                ++i_;
            }
        }
        if (StartsIdent(i_)) {
            token.type = CssTokenType::dimension;
            token.value = TakeName();
        } else if (Peek() == '%') {
            ++i_;
            token.type = CssTokenType::percentage;
        } else {
            token.type = CssTokenType::number;
        }
    }

    void Delim(CssToken& token) {
        token.type = CssTokenType::delim;
        TakeCharacter(token.value);
    }

    void Next(CssToken& token) {
        int c = Peek();
        // The order of the checks matters. A comment is found before "/" could become a delim. In
        // the "-" case "-->" is tested before an ident, since "--" also starts an ident.
        if (c == '/' && Peek(1) == '*') {
            token.type = CssTokenType::comment;
            // An unclosed comment runs to the end of the sheet and is marked unterminated.
            size_t end = s_.find("*/", i_ + 2);
            if (end == std::string_view::npos) {
                token.unterminated = true;
                i_ = s_.size();
            } else {
                i_ = end + 2;
            }
            return;
        }
        if (IsSpace(c)) {
            token.type = CssTokenType::whitespace;
            while (IsSpace(Peek())) {
                ++i_;
            }
            return;
        }
        switch (c) {
        case '"':
        case '\'':
            TakeString(token, c);
            return;
        case '#':
            // A hash accepts any name character after "#", digits included, so "#1a" is a hash
            // with the name "1a".
            if (IsName(Peek(1)) || ValidEscape(i_ + 1)) {
                ++i_;
                token.type = CssTokenType::hash;
                token.value = TakeName();
            } else {
                Delim(token);
            }
            return;
        case '(':
        case ')':
        case ',':
        case ':':
        case ';':
        case '[':
        case ']':
        case '{':
        case '}': {
            // kTypes lists the token types in the order of the characters in kSingles, so the two
            // must change together. The find always succeeds, because the case labels are the same
            // nine characters.
            static constexpr std::string_view kSingles = "(),:;[]{}";
            static constexpr CssTokenType kTypes[] = {
                CssTokenType::openParen,   CssTokenType::closeParen, CssTokenType::comma,
                CssTokenType::colon,       CssTokenType::semicolon,  CssTokenType::openSquare,
                CssTokenType::closeSquare, CssTokenType::openCurly,  CssTokenType::closeCurly};
            token.type = kTypes[kSingles.find(static_cast<char>(c))];
            ++i_;
            return;
        }
        case '+':
        case '.':
            if (StartsNumber(i_)) {
                TakeNumeric(token);
            } else {
                Delim(token);
            }
            return;
        case '-':
            if (StartsNumber(i_)) {
                TakeNumeric(token);
            } else if (Peek(1) == '-' && Peek(2) == '>') {
                token.type = CssTokenType::cdc;
                i_ += 3;
            } else if (StartsIdent(i_)) {
                TakeIdentLike(token);
            } else {
                Delim(token);
            }
            return;
        case '<':
            if (s_.substr(i_, 4) == "<!--") {
                token.type = CssTokenType::cdo;
                i_ += 4;
            } else {
                Delim(token);
            }
            return;
        case '@':
            if (StartsIdent(i_ + 1)) {
                ++i_;
                token.type = CssTokenType::atKeyword;
                token.value = TakeName();
            } else {
                Delim(token);
            }
            return;
        case '\\':
            if (ValidEscape(i_)) {
                TakeIdentLike(token);
            } else {
                Delim(token);
            }
            return;
        default:
            break;
        }
        // Bytes of 0x80 and above, and NUL, start names through IsNameStart.
        if (IsDigit(c)) {
            TakeNumeric(token);
        } else if (IsNameStart(c)) {
            TakeIdentLike(token);
        } else {
            Delim(token);
        }
    }

    std::string_view s_;
    size_t i_ = 0;
};

} // namespace

// Token values are owned strings; start and end are byte offsets into css.
std::vector<CssToken> CssTokens(std::string_view css) {
    return Tokenizer(css).Run();
}

bool CssNameIs(const CssToken& token, std::string_view word) {
    // Compares the resolved value, so an escaped name such as "\65x" equals "ex".
    return platform::EqualsNoCase(token.value, word);
}

} // namespace book
