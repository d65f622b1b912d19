#include "book/findhits.h"

#include "platform/text.h"

namespace book {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The number of bytes of white space at text[i]: one for an ASCII blank,
// two for a no-break space (U+00A0 in UTF-8), which a typed blank finds as
// browsers let it; 0 for anything else.
size_t SpaceLength(std::string_view text, size_t i) {
    if (IsSpace(text[i])) {
        return 1;
    }
    if (text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
        return 2;
    }
    return 0;
}

// Lower-cased text with every run of white space made one blank; where[i]
// tells which run and bytes the i-th character came from.
struct Flat {
    std::string text;
    std::vector<HitSpan> where;
};

// Adds text to flat; where is left out when keepWhere is false.
void Append(Flat& flat, std::string_view text, size_t run, bool keepWhere = true) {
    for (size_t i = 0; i < text.size();) {
        size_t space = SpaceLength(text, i);
        size_t length = space > 0 ? space : 1;
        char c = space > 0 ? ' ' : platform::LowerAsciiChar(text[i]);
        if (c != ' ' || flat.text.empty() || flat.text.back() != ' ') {
            flat.text += c;
            if (keepWhere) {
                flat.where.push_back({run, i, i + length});
            }
        }
        i += length;
    }
}

// The query as it is looked for: folded like the page, blanks at its ends
// left out.
std::string Needle(std::string_view query) {
    Flat needle;
    Append(needle, query, 0, false);
    std::string& text = needle.text;
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

} // namespace

std::vector<Hit> FindHits(const std::vector<std::string>& runs, std::string_view query) {
    std::vector<Hit> hits;
    const std::string needle = Needle(query);
    if (needle.empty()) {
        return hits;
    }
    Flat page;
    for (size_t run = 0; run < runs.size(); ++run) {
        Append(page, runs[run], run);
    }
    size_t at = 0;
    while ((at = page.text.find(needle, at)) != std::string::npos) {
        Hit hit;
        for (size_t i = at; i < at + needle.size(); ++i) {
            const HitSpan& from = page.where[i];
            if (!hit.empty() && hit.back().run == from.run) {
                hit.back().end = from.end;
            } else {
                hit.push_back(from);
            }
        }
        hits.push_back(std::move(hit));
        at += needle.size();
    }
    return hits;
}

bool TextHolds(std::string_view text, std::string_view query) {
    const std::string needle = Needle(query);
    if (needle.empty()) {
        return false;
    }
    Flat flat;
    Append(flat, text, 0, false);
    return flat.text.find(needle) != std::string::npos;
}

} // namespace book
