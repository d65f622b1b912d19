/*
 * Pairs the tokens of a style sheet into blocks once (Sheet), then walks them in two ways:
 * ReferenceScan records each @import address, url token, url() or src() function and image-set
 * string with its byte span, and Cleaner rebuilds the sheet from the rules and declarations it
 * keeps. CssReferences and RewriteCss each run a fresh scan. RewriteCss asks map about each live
 * reference, turns the answers into byte-range edits, sorts them and splices them into the
 * original text, so bytes outside the edits pass through unchanged. Cleaner copies kept text out
 * of the source by token ranges, recurses into grouping at-rules up to a depth limit, and sets one
 * dropped flag whenever it leaves something out. Indexes are token indexes, except the spans in
 * Found, ImageSet and Edit, which are byte offsets.
 */
#include "epub/css.h"

#include "book/csstokens.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>

namespace epub {

namespace {

using book::CssNameIs;
using book::CssToken;
using book::CssTokens;
using T = book::CssTokenType;

// Marks "no token": a block that never closes, a closer without an opener, or a reference outside
// any image set.
constexpr size_t kNone = static_cast<size_t>(-1);

// Function tokens count as openers because their arguments run to a matching ')'; CloserOf gives
// closeParen for both a function and '('.
bool IsOpener(T type) {
    return type == T::function || type == T::openParen || type == T::openSquare ||
           type == T::openCurly;
}

T CloserOf(T type) {
    return type == T::openSquare  ? T::closeSquare
           : type == T::openCurly ? T::closeCurly
                                  : T::closeParen;
}

bool IsBlank(const CssToken& token) {
    return token.type == T::whitespace || token.type == T::comment;
}

// The tokens of a sheet with, for each block that opens, where it closes
// (as the CSS parser pairs them: inside a block only its own closer counts).
class Sheet {
  public:
    // Pairs blocks with one stack. A token that closes the innermost open block pops it. Any other
    // closer stays unmatched and leaves the stack alone, so in "( ] )" the ']' gets no opener and
    // the ')' closes the '('. Blocks still open at the end keep kNone.
    explicit Sheet(std::string_view css) : css_(css), tokens_(CssTokens(css)) {
        match_.assign(tokens_.size(), kNone);
        opener_.assign(tokens_.size(), kNone);
        std::vector<size_t> open;
        for (size_t t = 0; t < tokens_.size(); ++t) {
            T type = tokens_[t].type;
            if (!open.empty() && type == CloserOf(tokens_[open.back()].type)) {
                match_[open.back()] = t;
                opener_[t] = open.back();
                open.pop_back();
            } else if (IsOpener(type)) {
                open.push_back(t);
            }
        }
    }

    size_t Size() const { return tokens_.size(); }
    const CssToken& operator[](size_t t) const { return tokens_[t]; }
    // Bytes from the start of token from to the start of token to, or to the sheet's end when to
    // is past the last token, so blanks before token to come along; empty when to <= from.
    std::string_view Text(size_t from, size_t to) const {
        return to <= from ? std::string_view()
                          : css_.substr(tokens_[from].start,
                                        (to < tokens_.size() ? tokens_[to].start : css_.size()) -
                                            tokens_[from].start);
    }
    // One past the last token stands for the sheet's end, so a limit of Size() maps to the byte
    // size.
    size_t Start(size_t t) const { return t < tokens_.size() ? tokens_[t].start : css_.size(); }

    // The closer of the block opening at t, or kNone when the sheet ends first.
    size_t Closer(size_t t) const { return match_[t]; }
    // The opener of the block that closes at t, or kNone.
    size_t Opener(size_t t) const { return opener_[t]; }

    // Behind the component value at t (a whole block when one opens there).
    size_t Skip(size_t t, size_t end) const {
        if (!IsOpener(tokens_[t].type)) {
            return t + 1;
        }
        // A block that never closes, or whose closer lies at or past end, is taken to run to end,
        // so callers never step outside their range.
        return match_[t] == kNone || match_[t] >= end ? end : match_[t] + 1;
    }

    size_t SkipBlank(size_t t, size_t end) const {
        while (t < end && IsBlank(tokens_[t])) {
            ++t;
        }
        return t;
    }

  private:
    std::string_view css_;
    std::vector<CssToken> tokens_;
    std::vector<size_t> match_;
    std::vector<size_t> opener_;
};

// ----- references -----

// A reference found in the sheet.
struct Found {
    // Its url is empty when the find is inert.
    CssReference reference;
    size_t start = 0; // the bytes that name it: a string, a url token, url("...")
    size_t end = 0;
    size_t ruleStart = 0; // @import: the whole rule
    size_t ruleEnd = 0;
    bool quoted = false; // a string of an image set
    size_t set = kNone;  // the image set that holds it (an index into sets)
    // No reference, but what a dropped one beside it could make one: an
    // @import rule without an address, src() without a string. It goes
    // whatever the rewrites.
    bool inert = false;
};

// Byte span of an image-set() or image() function, from its name through its closer, or to the
// sheet's end when it never closes.
struct ImageSet {
    size_t start = 0;
    size_t end = 0;
};

// The function tokens whose direct string arguments count as picture addresses.
bool IsImageSet(const CssToken& token) {
    return token.type == T::function &&
           (CssNameIs(token, "image-set") || CssNameIs(token, "-webkit-image-set") ||
            CssNameIs(token, "image") || CssNameIs(token, "-webkit-image"));
}

class ReferenceScan {
  public:
    // The whole scan runs in the constructor; found is in sheet order once it returns.
    explicit ReferenceScan(std::string_view css) : sheet_(css), size_(css.size()) { Run(); }

    std::vector<Found> found;
    std::vector<ImageSet> sets;

  private:
    // Byte end of the block opening at t: the end of its closer, or the sheet's byte size when it
    // never closes.
    size_t BlockEnd(size_t t) const {
        size_t closer = sheet_.Closer(t);
        return closer == kNone ? size_ : sheet_[closer].end;
    }

    // url("...") or src("..."): the string in it, or kNone.
    size_t QuotedUrl(size_t t) const {
        // Looks at the first non-blank token after the function name, searching up to the sheet's
        // end; only a string there counts, so src(local) or url() gives kNone.
        size_t s = sheet_.SkipBlank(t + 1, sheet_.Size());
        return s < sheet_.Size() && sheet_[s].type == T::string ? s : kNone;
    }

    void Run() {
        std::vector<size_t> open;  // the blocks around t
        std::vector<size_t> inSet; // for each: the innermost image set around it and it
        std::vector<size_t> setOf(sheet_.Size(), kNone); // image set functions: their index
        for (size_t t = 0; t < sheet_.Size(); ++t) {
            // Leaves every block whose closer is at or before t, so a closer is handled outside
            // its own block; blocks that never close stay open to the end.
            while (!open.empty() && sheet_.Closer(open.back()) != kNone &&
                   sheet_.Closer(open.back()) <= t) {
                open.pop_back();
                inSet.pop_back();
            }
            size_t set = inSet.empty() ? kNone : inSet.back(); // the innermost image set
            const CssToken& token = sheet_[t];
            if (token.type == T::atKeyword && CssNameIs(token, "import")) {
                // The rule ends with the block around it.
                size_t limit = open.empty() || sheet_.Closer(open.back()) == kNone
                                   ? sheet_.Size()
                                   : sheet_.Closer(open.back());
                // Import returns the address's last token, or t; the loop's ++t resumes right
                // after it, so the address is not scanned a second time as a picture.
                t = Import(t, limit);
                continue;
            }
            if (token.type == T::url) {
                Add({false, token.value}, token.start, token.end, set, false);
            } else if (token.type == T::function &&
                       (CssNameIs(token, "url") || CssNameIs(token, "src"))) {
                size_t s = QuotedUrl(t);
                // The span runs through the function's closer. With no string the find is inert
                // but still recorded, so rewriting can turn it into none.
                Add({false, s == kNone ? std::string() : sheet_[s].value}, token.start, BlockEnd(t),
                    set, false);
                found.back().inert = s == kNone;
                size_t closer = sheet_.Closer(t);
                // Jumps to the closer, and ++t then moves past it, so nothing inside url() or
                // src() is scanned again; when there is no closer the scan ends.
                t = closer == kNone ? sheet_.Size() : closer;
            } else if (token.type == T::string && !open.empty() && setOf[open.back()] != kNone) {
                // A string that an image set takes as a picture's address.
                Add({false, token.value}, token.start, token.end, set, true);
            } else if (IsOpener(token.type)) {
                // Only strings directly inside the set's parentheses are pictures; a string in a
                // function nested deeper is not taken at all.
                if (IsImageSet(token)) {
                    sets.push_back({token.start, BlockEnd(t)});
                    setOf[t] = sets.size() - 1;
                }
                open.push_back(t);
                // A block takes the enclosing image set unless it opens one itself, so a url()
                // anywhere inside a set carries that set's index.
                inSet.push_back(setOf[t] != kNone ? setOf[t] : set);
            }
        }
    }

    void Add(CssReference reference, size_t start, size_t end, size_t set, bool quoted) {
        Found f;
        f.reference = std::move(reference);
        f.start = start;
        f.end = end;
        f.set = set;
        f.quoted = quoted;
        found.push_back(std::move(f));
    }

    // @import at t, in a block that closes at limit: its reference; the
    // index of the address's last token (the scan goes on behind it), or t
    // when it has none.
    size_t Import(size_t t, size_t limit) {
        size_t n = limit;
        size_t u = sheet_.SkipBlank(t + 1, n);
        Found f;
        f.reference.import = true;
        f.ruleStart = sheet_[t].start;
        size_t last = kNone;
        // A string or url token straight after the keyword is the address.
        if (u < n && (sheet_[u].type == T::string || sheet_[u].type == T::url)) {
            f.reference.url = sheet_[u].value;
            f.start = sheet_[u].start;
            f.end = sheet_[u].end;
            last = u;
        } else if (u < n && sheet_[u].type == T::function && CssNameIs(sheet_[u], "url")) {
            if (size_t s = QuotedUrl(u); s != kNone) {
                f.reference.url = sheet_[s].value;
                f.start = sheet_[u].start;
                f.end = BlockEnd(u);
                last = sheet_.Closer(u) == kNone ? n - 1 : sheet_.Closer(u);
            }
        }
        // The rule runs to its semicolon, or through a block.
        size_t e = t + 1;
        // Skip passes whole blocks, so a semicolon inside parentheses, as in supports(...), does
        // not end the rule.
        while (e < n && sheet_[e].type != T::semicolon && sheet_[e].type != T::openCurly) {
            e = sheet_.Skip(e, n);
        }
        // At the limit, ruleEnd is the start of the enclosing closer (or the sheet's end), so
        // removing the rule keeps that closer. Otherwise it runs through a block's closer or to
        // the end of the semicolon.
        f.ruleEnd = e >= n                           ? sheet_.Start(n)
                    : sheet_[e].type == T::openCurly ? BlockEnd(e)
                                                     : sheet_[e].end;
        f.inert = last == kNone;
        found.push_back(std::move(f));
        // With no address the scan resumes right behind the keyword, so url tokens later in the
        // rule are still found as pictures.
        return last == kNone ? t : last;
    }

    Sheet sheet_;
    size_t size_;
};

// A string token that any CSS reader takes back as text.
std::string StringToken(std::string_view text) {
    // Escapes '"' and backslash. A newline, carriage return or form feed cannot stand raw in a CSS
    // string, so each becomes a hex escape closed by a space; a newline becomes "\a ". Every other
    // byte, non-ASCII included, passes unchanged.
    std::string token = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            token += '\\';
            token += c;
        } else if (c == '\n' || c == '\r' || c == '\f') {
            token += c == '\n' ? "\\a " : c == '\r' ? "\\d " : "\\c ";
        } else {
            token += c;
        }
    }
    return token + "\"";
}

std::string UrlToken(std::string_view url) {
    // Always the quoted form, so spaces and parentheses in the address need no escaping.
    return "url(" + StringToken(url) + ")";
}

bool IsCssSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// What keeps the text before a rule that goes apart from the text after
// it: nothing after white space or punctuation, unless an escape
// could have taken them ("\\7 " is one character, so is "\\;"); else a
// comment.
std::string_view Separator(std::string_view out) {
    size_t end = out.size();
    // A closing CRLF counts as one character, so the check looks at the '\r' and the byte before
    // it.
    if (end >= 2 && out.substr(end - 2) == "\r\n") {
        --end;
    }
    // Needs out to be non-empty; the caller checks this.
    char last = out[end - 1];
    char before = end >= 2 ? out[end - 2] : ' ';
    bool ends = IsCssSpace(last) ||
                (last != 0 && std::string_view(";{}(,:").find(last) != std::string_view::npos);
    // A backslash or hex digit before last could make last part of an escape. In "\7 " the space
    // ends the escape, so the texts would still join. The check leans toward the comment:
    // "color:red;" also gets one, since 'd' is a hex digit.
    bool escaped = before == '\\' || std::isxdigit(static_cast<unsigned char>(before));
    return ends && !escaped ? "" : "/**/";
}

// Whether c, after a name, would make it a longer name or a function.
bool ContinuesName(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    // '(' would turn the word into a function. Non-ASCII bytes are name characters, and CSS reads
    // a NUL as U+FFFD, which is a name character too.
    return platform::IsAsciiLetter(u) || platform::IsAsciiDigit(u) || u == '_' || u == '-' ||
           u == '\\' || u == '(' || u >= 0x80 || u == 0;
}

// ----- what a reader drops -----

class Cleaner {
  public:
    // dropped_ is never cleared, so a second StyleSheet or Declarations call on one Cleaner also
    // reports drops from the first.
    explicit Cleaner(std::string_view css) : sheet_(css) {}

    CleanCss StyleSheet() {
        CleanCss result;
        // The top context admits @charset, @import, @namespace and <!-- -->.
        result.css = Rules(0, sheet_.Size(), Context::top, 0);
        result.dropped = dropped_;
        return result;
    }

    CleanCss Declarations() {
        CleanCss result;
        // attribute = true: a rebuilt list gets no padding spaces around it.
        result.css = DeclarationList(0, sheet_.Size(), true);
        result.dropped = dropped_;
        return result;
    }

  private:
    enum class Context { top, nested, keyframes };
    // At this depth a block at-rule is dropped with its contents, not recursed into, so deeply
    // nested input cannot recurse without bound.
    static constexpr int kMaxNesting = 32;

    // Whether the tokens [from, to) are free of what breaks a rule: broken
    // strings and urls, text the sheet's end cut short, and (unless
    // allowed) blocks in braces.
    bool Sound(size_t from, size_t to, bool braces) const {
        for (size_t t = from; t < to; ++t) {
            const CssToken& token = sheet_[t];
            if (token.type == T::badString || token.type == T::badUrl || token.unterminated ||
                (!braces && (token.type == T::openCurly || token.type == T::closeCurly)) ||
                token.type == T::cdo || token.type == T::cdc) {
                return false;
            }
            // Every block must close inside the range; otherwise Skip's clamping to the range end
            // would hide a block that stays open.
            if (IsOpener(token.type) && (sheet_.Closer(t) == kNone || sheet_.Closer(t) >= to)) {
                return false;
            }
            // A ')' or ']' counts only when its opener lies inside the range; a stray '}' is
            // already caught above.
            if ((token.type == T::closeParen || token.type == T::closeSquare) &&
                (sheet_.Opener(t) == kNone || sheet_.Opener(t) < from)) {
                return false;
            }
        }
        return true;
    }

    // ----- selectors -----

    static bool StartsName(std::string_view name) {
        // Whether a hash token can be an ID: it may not start with a digit, or with '-' followed
        // by a digit. "#1a" and "#-2" fail, "#--x" passes.
        if (name.empty()) {
            return false;
        }
        unsigned char c = static_cast<unsigned char>(name[0]);
        if (c >= '0' && c <= '9') {
            return false;
        }
        if (c == '-') {
            return name.size() > 1 && !(name[1] >= '0' && name[1] <= '9');
        }
        return true;
    }

    bool IsDelim(size_t t, size_t end, char c) const {
        return t < end && sheet_[t].type == T::delim && sheet_[t].value.size() == 1 &&
               sheet_[t].value[0] == c;
    }

    // An attribute selector's content [from, to).
    bool AttributeSelector(size_t from, size_t to) const {
        // Accepts a name alone, or a name with = or one of the two-token operators ~= |= ^= $= *=,
        // an ident or string value, and an optional i or s flag. [lang|=en i] passes; [a=] and [a
        // b] fail.
        size_t t = sheet_.SkipBlank(from, to);
        if (t >= to || sheet_[t].type != T::ident) {
            return false;
        }
        t = sheet_.SkipBlank(t + 1, to);
        if (t == to) {
            return true;
        }
        if (!IsDelim(t, to, '=')) {
            if (!(IsDelim(t, to, '~') || IsDelim(t, to, '|') || IsDelim(t, to, '^') ||
                  IsDelim(t, to, '$') || IsDelim(t, to, '*')) ||
                !IsDelim(t + 1, to, '=')) {
                return false;
            }
            // Steps over the first delim of a two-token operator, so the skip below passes its
            // '='.
            ++t;
        }
        t = sheet_.SkipBlank(t + 1, to);
        if (t >= to || (sheet_[t].type != T::ident && sheet_[t].type != T::string)) {
            return false;
        }
        t = sheet_.SkipBlank(t + 1, to);
        if (t < to && sheet_[t].type == T::ident &&
            (CssNameIs(sheet_[t], "i") || CssNameIs(sheet_[t], "s"))) {
            t = sheet_.SkipBlank(t + 1, to);
        }
        return t == to;
    }

    // A compound selector at t: where it ends, or kNone.
    size_t Compound(size_t t, size_t end) const {
        // An optional type (ident or *), then any run of #id, .class, [attr] and :name or ::name,
        // where a pseudo function's content goes unchecked. An empty compound or a broken part,
        // such as a '.' with no name after it, gives kNone.
        size_t start = t;
        if (t < end && (sheet_[t].type == T::ident || IsDelim(t, end, '*'))) {
            ++t;
        }
        while (t < end) {
            const CssToken& token = sheet_[t];
            if (token.type == T::hash) {
                if (!StartsName(token.value)) {
                    return kNone;
                }
                ++t;
            } else if (IsDelim(t, end, '.')) {
                if (t + 1 >= end || sheet_[t + 1].type != T::ident) {
                    return kNone;
                }
                t += 2;
            } else if (token.type == T::openSquare) {
                size_t closer = sheet_.Closer(t);
                if (closer == kNone || closer >= end || !AttributeSelector(t + 1, closer)) {
                    return kNone;
                }
                t = closer + 1;
            } else if (token.type == T::colon) {
                ++t;
                if (t < end && sheet_[t].type == T::colon) {
                    ++t;
                }
                if (t < end && sheet_[t].type == T::ident) {
                    ++t;
                } else if (t < end && sheet_[t].type == T::function) {
                    size_t closer = sheet_.Closer(t);
                    if (closer == kNone || closer >= end) {
                        return kNone;
                    }
                    t = closer + 1;
                } else {
                    return kNone;
                }
            } else {
                break;
            }
        }
        return t == start ? kNone : t;
    }

    bool SelectorList(size_t from, size_t to) const {
        // Compounds must be joined by > + ~ or by blank alone. An empty list, a leading or
        // trailing combinator, or a trailing comma fails: in "a," Compound finds nothing after the
        // comma. "a > b, c d" passes.
        size_t t = sheet_.SkipBlank(from, to);
        if (t == to) {
            return false;
        }
        while (true) {
            // A complex selector: compounds joined by combinators.
            while (true) {
                t = Compound(t, to);
                if (t == kNone) {
                    return false;
                }
                size_t after = sheet_.SkipBlank(t, to);
                bool blank = after > t;
                t = after;
                if (IsDelim(t, to, '>') || IsDelim(t, to, '+') || IsDelim(t, to, '~')) {
                    t = sheet_.SkipBlank(t + 1, to);
                    continue;
                }
                if (t == to || sheet_[t].type == T::comma) {
                    break;
                }
                // Reached when a compound stops at a token it cannot read, such as the '*' in
                // "a*"; only blank between two compounds makes a descendant combinator.
                if (!blank) {
                    return false;
                }
            }
            if (t == to) {
                return true;
            }
            t = sheet_.SkipBlank(t + 1, to); // behind the comma
        }
    }

    bool KeyframeSelectors(size_t from, size_t to) const {
        // Percentages and from or to, separated by commas, as in "from, 50%"; an empty prelude
        // fails.
        size_t t = sheet_.SkipBlank(from, to);
        while (true) {
            if (t >= to || !(sheet_[t].type == T::percentage ||
                             (sheet_[t].type == T::ident &&
                              (CssNameIs(sheet_[t], "from") || CssNameIs(sheet_[t], "to"))))) {
                return false;
            }
            t = sheet_.SkipBlank(t + 1, to);
            if (t == to) {
                return true;
            }
            if (sheet_[t].type != T::comma) {
                return false;
            }
            t = sheet_.SkipBlank(t + 1, to);
        }
    }

    // ----- rules -----

    // The rules of [from, to).
    std::string Rules(size_t from, size_t to, Context context, int depth) {
        std::string out;
        bool statementsOnly = context == Context::top; // @charset and @import come first
        size_t t = from;
        while (t < to) {
            const CssToken& token = sheet_[t];
            // Blanks, and <!-- or --> at the top level, are copied through unchanged.
            if (IsBlank(token) ||
                (context == Context::top && (token.type == T::cdo || token.type == T::cdc))) {
                out.append(sheet_.Text(t, t + 1));
                ++t;
                continue;
            }
            if (token.type == T::atKeyword) {
                t = AtRule(t, to, context, depth, statementsOnly, out);
                continue;
            }
            // Any qualified rule ends the leading run, so a later @charset or @import is dropped.
            statementsOnly = false;
            // A qualified rule: its prelude runs to a block.
            size_t b = t;
            // The prelude runs to the first '{' at its own level; Skip carries blocks such as
            // :is(...) whole.
            while (b < to && sheet_[b].type != T::openCurly) {
                b = sheet_.Skip(b, to);
            }
            if (b >= to) {
                // Everything from here to the range end is left out, and the range gives nothing
                // more.
                dropped_ = true; // a prelude without a block
                return out;
            }
            bool valid =
                Sound(t, b, false) &&
                (context == Context::keyframes ? KeyframeSelectors(t, b) : SelectorList(t, b));
            size_t closer = sheet_.Closer(b);
            // A block that never closes, or whose closer lies past to, runs to to; the "}" written
            // below then closes it.
            size_t inner = closer == kNone || closer >= to ? to : closer;
            size_t next = inner == to ? to : inner + 1;
            if (valid) {
                // The prelude through its '{', as written.
                out.append(sheet_.Text(t, b + 1));
                out += DeclarationList(b + 1, inner, false);
                out += "}";
            } else {
                dropped_ = true;
            }
            t = next;
        }
        return out;
    }

    // The at-rule at t, written to out (or left out); where it ends.
    size_t AtRule(size_t t, size_t to, Context context, int depth, bool& statementsOnly,
                  std::string& out) {
        const CssToken& keyword = sheet_[t];
        size_t e = t + 1;
        // The prelude ends at a ';' or '{' on its own level, or at to.
        while (e < to && sheet_[e].type != T::semicolon && sheet_[e].type != T::openCurly) {
            e = sheet_.Skip(e, to);
        }
        bool block = e < to && sheet_[e].type == T::openCurly;
        size_t closer = block ? sheet_.Closer(e) : kNone;
        size_t inner = block ? (closer == kNone || closer >= to ? to : closer) : to;
        // next lies past the semicolon, past the block's closer, or at to when the rule runs out.
        size_t next = !block ? (e < to ? e + 1 : to) : inner == to ? to : inner + 1;
        // Any at-rule inside keyframes is dropped, as is one whose prelude is not sound.
        if (!Sound(t + 1, e, false) || context == Context::keyframes) {
            dropped_ = true;
            return next;
        }
        std::string name = platform::LowerAscii(keyword.value);
        auto ends = [](std::string_view n, std::string_view tail) {
            return n.size() >= tail.size() && n.substr(n.size() - tail.size()) == tail;
        };
        if (name == "charset" || name == "import" || name == "namespace") {
            // @charset and @import must come before other rules; @namespace needs only the top
            // level. None of the three ends the leading run, so @charset followed by @import keeps
            // both.
            bool first = context == Context::top && (name == "namespace" || statementsOnly);
            // Each also needs a non-blank prelude and no block. Text stops before the semicolon,
            // or at to when none was written, so ";" is added.
            if (block || !first || sheet_.SkipBlank(t + 1, e) == e) {
                dropped_ = true;
                return next;
            }
            out.append(sheet_.Text(t, e));
            out += ";";
            return next;
        }
        statementsOnly = false;
        if (name == "layer" && !block) {
            out.append(sheet_.Text(t, e));
            out += ";";
            return next;
        }
        // A block at-rule at kMaxNesting or deeper, or any other statement at-rule, is dropped
        // whole.
        if (!block || depth >= kMaxNesting) {
            dropped_ = true;
            return next;
        }
        std::string body;
        // Grouping rules hold rules, and names ending in keyframes (vendor forms too) hold
        // keyframe rules. Descriptor rules hold declarations; any other name is dropped.
        if (name == "media" || name == "supports" || name == "document" ||
            name == "-moz-document" || name == "layer" || name == "container" || name == "scope" ||
            name == "starting-style") {
            body = Rules(e + 1, inner, Context::nested, depth + 1);
        } else if (ends(name, "keyframes")) {
            body = Rules(e + 1, inner, Context::keyframes, depth + 1);
        } else if (name == "font-face" || name == "page" || name == "viewport" ||
                   name == "-ms-viewport" || name == "counter-style" ||
                   name == "font-palette-values" || name == "property") {
            body = DeclarationList(e + 1, inner, false);
        } else {
            dropped_ = true;
            return next;
        }
        // The prelude through '{' as written, the cleaned body, and a closing brace even when the
        // source had none.
        out.append(sheet_.Text(t, e + 1));
        out += body;
        out += "}";
        return next;
    }

    // The declarations of [from, to): kept as written when all are sound,
    // else those that are, one after another.
    std::string DeclarationList(size_t from, size_t to, bool attribute) {
        std::vector<std::string_view> kept;
        bool changed = false;
        size_t t = from;
        while (t < to) {
            // Leading blanks and comments are skipped here; they are lost only when the list has
            // to be rebuilt.
            t = sheet_.SkipBlank(t, to);
            if (t >= to) {
                break;
            }
            if (sheet_[t].type == T::semicolon) {
                changed = true; // an empty declaration
                ++t;
                continue;
            }
            size_t e = t;
            // A declaration runs to the next ';' at its own level; Skip carries blocks whole, so a
            // ';' inside parentheses stays in the value.
            while (e < to && sheet_[e].type != T::semicolon) {
                e = sheet_.Skip(e, to);
            }
            if (Declaration(t, e)) {
                size_t last = e;
                // Trailing blanks are cut, so a rebuilt list has exactly "; " between entries.
                while (last > t && IsBlank(sheet_[last - 1])) {
                    --last;
                }
                kept.push_back(sheet_.Text(t, last));
            } else {
                dropped_ = true;
                changed = true;
            }
            t = e < to ? e + 1 : to;
        }
        // With no empty or dropped declaration, the original bytes come back, comments and spacing
        // included.
        if (!changed) {
            return std::string(sheet_.Text(from, to));
        }
        // Rebuilt form: in a block, "a:1;;b:2" becomes " a:1; b:2 ", and in an attribute "a:1;
        // b:2".
        std::string out = attribute || kept.empty() ? "" : " ";
        for (size_t i = 0; i < kept.size(); ++i) {
            out += i == 0 ? "" : "; ";
            out.append(kept[i]);
        }
        if (!attribute && !kept.empty()) {
            out += " ";
        }
        return out;
    }

    // name: value, in the tokens [from, to).
    bool Declaration(size_t from, size_t to) const {
        // from is already past blanks. The value must be non-empty, must not start with a delim
        // such as '!' or '*', and must be sound, so "color:" and "color: !important" fail.
        if (sheet_[from].type != T::ident) {
            return false;
        }
        size_t colon = sheet_.SkipBlank(from + 1, to);
        if (colon >= to || sheet_[colon].type != T::colon) {
            return false;
        }
        size_t value = sheet_.SkipBlank(colon + 1, to);
        return value < to && sheet_[value].type != T::delim && Sound(colon + 1, to, false);
    }

    Sheet sheet_;
    // Set whenever anything is left out, and never cleared.
    bool dropped_ = false;
};

} // namespace

// Only the live finds, in sheet order; inert ones exist just for rewriting.
std::vector<CssReference> CssReferences(std::string_view css) {
    ReferenceScan scan(css);
    std::vector<CssReference> references;
    for (Found& f : scan.found) {
        if (!f.inert) {
            references.push_back(std::move(f.reference));
        }
    }
    return references;
}

std::string RewriteCss(std::string_view css,
                       const std::function<std::optional<std::string>(const CssReference&)>& map) {
    ReferenceScan scan(css);
    std::vector<std::optional<std::string>> targets;
    std::vector<bool> setDropped(scan.sets.size(), false);
    for (const Found& f : scan.found) {
        // map is called once for each find that is not inert, in sheet order; an inert find counts
        // as dropped without asking.
        targets.push_back(f.inert ? std::nullopt : map(f.reference));
        // One dropped picture, or an inert url() inside a set, drops the whole set.
        if (!targets.back() && f.set != kNone) {
            setDropped[f.set] = true;
        }
    }
    // The edits, in the order of the sheet; an image set that loses a
    // picture goes as a whole, and an edit inside one that goes is none.
    struct Edit {
        size_t start;
        size_t end;
        std::string text;
    };
    std::vector<Edit> edits;
    for (size_t s = 0; s < scan.sets.size(); ++s) {
        if (setDropped[s]) {
            edits.push_back({scan.sets[s].start, scan.sets[s].end, "none"});
        }
    }
    for (size_t i = 0; i < scan.found.size(); ++i) {
        const Found& found = scan.found[i];
        const std::optional<std::string>& target = targets[i];
        // A dropped @import removes the rule, from the keyword through its semicolon or block.
        if (found.reference.import && !target) {
            edits.push_back({found.ruleStart, found.ruleEnd, ""});
        } else if (!target) {
            edits.push_back({found.start, found.end, "none"});
        } else {
            edits.push_back(
                {found.start, found.end, found.quoted ? StringToken(*target) : UrlToken(*target)});
        }
    }
    // Sorted by start, with the longer edit first when two start together, so an enclosing set or
    // rule edit is applied and the edits inside it are skipped.
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    std::string out;
    size_t done = 0;
    for (const Edit& edit : edits) {
        if (edit.start < done) {
            continue; // inside what an earlier edit replaced
        }
        out.append(css.substr(done, edit.start - done));
        if (edit.text.empty() && !out.empty()) {
            out += Separator(out);
        }
        out += edit.text;
        done = edit.end;
        // Checks the byte just after the replaced span: url(a)-x would otherwise become none-x, a
        // single name.
        if (edit.text == "none" && done < css.size() && ContinuesName(css[done])) {
            out += ' '; // none stays a word of its own
        }
    }
    out.append(css.substr(done));
    return out;
}

CleanCss CleanStyleSheet(std::string_view css) {
    return Cleaner(css).StyleSheet();
}

CleanCss CleanDeclarations(std::string_view css) {
    return Cleaner(css).Declarations();
}

} // namespace epub
