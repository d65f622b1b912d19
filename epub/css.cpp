#include "epub/css.h"

#include "platform/paths.h"

#include <cctype>

namespace epub {

namespace {

bool IsCssSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// A reference found in the text: the bytes [start, end) that it takes.
struct Found {
    CssReference reference;
    size_t start = 0;
    size_t end = 0;
};

// The string starting with the quote at text[i]; i moves behind it.
std::string ReadString(std::string_view text, size_t& i) {
    char quote = text[i++];
    std::string value;
    while (i < text.size() && text[i] != quote && text[i] != '\n') {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
        }
        value += text[i++];
    }
    if (i < text.size() && text[i] == quote) {
        ++i;
    }
    return value;
}

void SkipSpace(std::string_view text, size_t& i) {
    while (i < text.size() && IsCssSpace(text[i])) {
        ++i;
    }
}

bool StartsWithNoCase(std::string_view text, size_t i, std::string_view word) {
    return text.size() - i >= word.size() &&
           platform::EqualsNoCase(text.substr(i, word.size()), word);
}

// After "url(" at i: the address and the position behind the ")".
std::string ReadUrl(std::string_view text, size_t& i) {
    SkipSpace(text, i);
    std::string url;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
        url = ReadString(text, i);
    } else {
        while (i < text.size() && text[i] != ')' && !IsCssSpace(text[i])) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                ++i;
            }
            url += text[i++];
        }
    }
    SkipSpace(text, i);
    if (i < text.size() && text[i] == ')') {
        ++i;
    }
    return url;
}

std::vector<Found> Scan(std::string_view css) {
    std::vector<Found> found;
    size_t i = 0;
    while (i < css.size()) {
        char c = css[i];
        if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
            size_t end = css.find("*/", i + 2);
            i = end == std::string_view::npos ? css.size() : end + 2;
        } else if (c == '"' || c == '\'') {
            ReadString(css, i);
        } else if (c == '@' && StartsWithNoCase(css, i, "@import")) {
            Found f;
            f.start = i;
            f.reference.import = true;
            i += 7;
            SkipSpace(css, i);
            if (i < css.size() && (css[i] == '"' || css[i] == '\'')) {
                f.reference.url = ReadString(css, i);
            } else if (StartsWithNoCase(css, i, "url(")) {
                i += 4;
                f.reference.url = ReadUrl(css, i);
            }
            size_t semi = css.find(';', i);
            i = semi == std::string_view::npos ? css.size() : semi + 1;
            f.end = i;
            found.push_back(f);
        } else if ((c == 'u' || c == 'U') && StartsWithNoCase(css, i, "url(") &&
                   (i == 0 || !(std::isalnum(static_cast<unsigned char>(css[i - 1])) ||
                                css[i - 1] == '-' || css[i - 1] == '_'))) {
            Found f;
            f.start = i;
            i += 4;
            f.reference.url = ReadUrl(css, i);
            f.end = i;
            found.push_back(f);
        } else {
            ++i;
        }
    }
    return found;
}

// A url() token that any CSS reader takes back as the same address.
std::string UrlToken(std::string_view url) {
    std::string token = "url(\"";
    for (char c : url) {
        if (c == '"' || c == '\\' || c == '\n') {
            token += '\\';
        }
        token += c;
    }
    return token + "\")";
}

} // namespace

std::vector<CssReference> CssReferences(std::string_view css) {
    std::vector<CssReference> references;
    for (Found& f : Scan(css)) {
        references.push_back(std::move(f.reference));
    }
    return references;
}

std::string RewriteCss(std::string_view css,
                       const std::function<std::optional<std::string>(const CssReference&)>& map) {
    std::string out;
    size_t done = 0;
    for (const Found& f : Scan(css)) {
        out.append(css.substr(done, f.start - done));
        done = f.end;
        std::optional<std::string> target = map(f.reference);
        if (f.reference.import) {
            if (target) {
                out += "@import " + UrlToken(*target) + ";";
            }
        } else {
            out += target ? UrlToken(*target) : "none";
        }
    }
    out.append(css.substr(done));
    return out;
}

} // namespace epub
