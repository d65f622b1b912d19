#include "book/findhits.h"

#include "platform/text.h"

namespace book {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Lower-cased text with every run of white space made one blank; where[i]
// tells which run and offset the i-th character came from.
struct Flat {
    std::string text;
    std::vector<HitSpan> where; // begin = offset; end unused
};

void Append(Flat& flat, std::string_view text, size_t run) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = IsSpace(text[i]) ? ' ' : platform::LowerAsciiChar(text[i]);
        if (c == ' ' && !flat.text.empty() && flat.text.back() == ' ') {
            continue;
        }
        flat.text += c;
        flat.where.push_back({run, i, i});
    }
}

} // namespace

std::vector<Hit> FindHits(const std::vector<std::string>& runs, std::string_view query) {
    Flat needle;
    Append(needle, query, 0);
    while (!needle.text.empty() && needle.text.front() == ' ') {
        needle.text.erase(0, 1);
    }
    while (!needle.text.empty() && needle.text.back() == ' ') {
        needle.text.pop_back();
    }
    std::vector<Hit> hits;
    if (needle.text.empty()) {
        return hits;
    }
    Flat page;
    for (size_t run = 0; run < runs.size(); ++run) {
        Append(page, runs[run], run);
    }
    size_t at = 0;
    while ((at = page.text.find(needle.text, at)) != std::string::npos) {
        Hit hit;
        for (size_t i = at; i < at + needle.text.size(); ++i) {
            const HitSpan& from = page.where[i];
            if (!hit.empty() && hit.back().run == from.run) {
                hit.back().end = from.begin + 1;
            } else {
                hit.push_back({from.run, from.begin, from.begin + 1});
            }
        }
        hits.push_back(std::move(hit));
        at += needle.text.size();
    }
    return hits;
}

} // namespace book
