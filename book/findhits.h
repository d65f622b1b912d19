#pragma once
// Finding a text on the page shown: the page's words as the layout placed
// them (runs), and every place where the query stands, which may reach over
// several runs. Comparison ignores the case of A to Z, and any run of white
// space (no-break spaces included) matches any other.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace book {

// The part [begin, end) of one run that a hit covers.
struct HitSpan {
    size_t run = 0;
    size_t begin = 0;
    size_t end = 0;
    bool operator==(const HitSpan&) const = default;
};

// One place where the query stands: the spans it covers, in order.
using Hit = std::vector<HitSpan>;

// Every hit of the query in the runs, in reading order; hits do not overlap.
// A query of white space alone is never found.
std::vector<Hit> FindHits(const std::vector<std::string>& runs, std::string_view query);

// Whether the query stands in the text, compared as FindHits compares.
bool TextHolds(std::string_view text, std::string_view query);

} // namespace book
