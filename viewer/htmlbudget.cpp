#include "viewer/htmlbudget.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace viewer {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
    for (size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (platform::EqualsNoCase(text.substr(i, needle.size()), needle)) {
            return i;
        }
    }
    return std::string_view::npos;
}

// One attribute of a tag as the tokenizer reads it.
struct Attribute {
    std::string_view name;
    std::string_view value;
    bool quoted = false;
};

// What the scan of a page found.
struct PageScan {
    double attributeWeight = 0;
    size_t mostAttributes = 0;
    size_t elements = 0;
    // How many elements have each tag name (lower case), class and id: a
    // selector matches at most as many elements as the rarest of these
    // that its last part names.
    std::unordered_map<std::string, size_t> tags, classes, ids;
    std::vector<std::string_view> styles;    // the text of each <style> element
    std::vector<std::string_view> linkHrefs; // the sheets of <link rel=stylesheet>
};

// Reads the tag whose name starts at html[i] (after "<" or "</") the way
// an HTML tokenizer does, up to and past its ">" (or the end of the
// page). Every attribute counts, even repeated ones: the parser weighs
// each against those before it.
size_t ReadTag(std::string_view html, size_t i, std::string_view& name,
               std::vector<Attribute>& attributes) {
    attributes.clear();
    size_t start = i;
    while (i < html.size() && !IsSpace(html[i]) && html[i] != '/' && html[i] != '>') {
        ++i;
    }
    name = html.substr(start, i - start);
    while (i < html.size()) {
        char c = html[i];
        if (IsSpace(c) || c == '/') {
            ++i;
            continue;
        }
        if (c == '>') {
            return i + 1;
        }
        // An attribute's name: its first character may be anything (even
        // "="), then up to blank, "/", "=" or ">".
        size_t nameStart = i++;
        while (i < html.size() && !IsSpace(html[i]) && html[i] != '/' && html[i] != '=' &&
               html[i] != '>') {
            ++i;
        }
        Attribute attribute{html.substr(nameStart, i - nameStart), {}};
        size_t after = i;
        while (after < html.size() && IsSpace(html[after])) {
            ++after;
        }
        if (after < html.size() && html[after] == '=') {
            i = after + 1;
            while (i < html.size() && IsSpace(html[i])) {
                ++i;
            }
            if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
                size_t close = html.find(html[i], i + 1);
                size_t end = close == std::string_view::npos ? html.size() : close;
                attribute.value = html.substr(i + 1, end - i - 1);
                attribute.quoted = true;
                i = close == std::string_view::npos ? html.size() : close + 1;
            } else {
                size_t valueStart = i;
                while (i < html.size() && !IsSpace(html[i]) && html[i] != '>') {
                    ++i;
                }
                attribute.value = html.substr(valueStart, i - valueStart);
            }
        }
        attributes.push_back(attribute);
    }
    return i;
}

std::string LowerCopy(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = Lower(c);
    }
    return lower;
}

// Calls visit for each word of a list separated by blanks.
template <class Visit> void ForEachWord(std::string_view list, Visit visit) {
    size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && IsSpace(list[i])) {
            ++i;
        }
        size_t start = i;
        while (i < list.size() && !IsSpace(list[i])) {
            ++i;
        }
        if (i > start) {
            visit(list.substr(start, i - start));
        }
    }
}

bool Contains(std::string_view list, std::string_view word) {
    bool found = false;
    ForEachWord(
        list, [&](std::string_view each) { found = found || platform::EqualsNoCase(each, word); });
    return found;
}

// Counts every tag, even inside comments and scripts: counting too many
// there costs nothing, while a tag the parser reads and the scan skipped
// would escape the budget. For the same reason the text of every quoted
// attribute value is scanned too: a quote in what the parser takes for a
// comment or a script would else hide the tags behind it, up to the next
// such quote. (A value holds no quote of its kind, so this goes at most
// two values deep.)
class PageScanner {
  public:
    explicit PageScanner(std::string_view html) : html_(html) {}

    PageScan Run() {
        Scan(0, html_.size());
        return std::move(scan_);
    }

  private:
    // The tags that start in html[from, to).
    void Scan(size_t from, size_t to) {
        const std::string_view html = html_.substr(0, to);
        std::vector<Attribute> attributes;
        size_t i = from;
        while ((i = html.find('<', i)) != std::string_view::npos) {
            ++i;
            bool closing = i < html.size() && html[i] == '/';
            size_t nameAt = closing ? i + 1 : i;
            if (nameAt >= html.size() || !platform::IsAsciiLetter(html[nameAt])) {
                continue;
            }
            std::string_view name;
            i = ReadTag(html, nameAt, name, attributes);
            double count = static_cast<double>(attributes.size());
            scan_.attributeWeight += count * count;
            scan_.mostAttributes = std::max(scan_.mostAttributes, attributes.size());
            for (const Attribute& attribute : attributes) {
                if (attribute.quoted) {
                    size_t start = static_cast<size_t>(attribute.value.data() - html_.data());
                    Scan(start, start + attribute.value.size());
                }
            }
            if (closing) {
                continue;
            }
            ++scan_.elements;
            ++scan_.tags[LowerCopy(name)];
            for (const Attribute& attribute : attributes) {
                if (platform::EqualsNoCase(attribute.name, "class")) {
                    ForEachWord(attribute.value,
                                [&](std::string_view word) { ++scan_.classes[std::string(word)]; });
                } else if (platform::EqualsNoCase(attribute.name, "id")) {
                    ++scan_.ids[std::string(attribute.value)];
                }
            }
            if (platform::EqualsNoCase(name, "style")) {
                // The sheet runs to the next "</style"; a "<style" inside it is
                // text of the sheet. The tags inside are read too: within <svg>
                // the parser reads them as tags.
                if (i >= styleEnd_) {
                    if (styleClose_ < i) {
                        styleClose_ = FindNoCase(html_, "</style", i);
                        styleClose_ =
                            styleClose_ == std::string_view::npos ? html_.size() : styleClose_;
                    }
                    styleEnd_ = styleClose_;
                    scan_.styles.push_back(html_.substr(i, styleEnd_ - i));
                }
            } else if (platform::EqualsNoCase(name, "link")) {
                bool sheet = false;
                std::string_view href;
                for (const Attribute& attribute : attributes) {
                    if (platform::EqualsNoCase(attribute.name, "rel")) {
                        sheet = Contains(attribute.value, "stylesheet");
                    } else if (platform::EqualsNoCase(attribute.name, "href") && href.empty()) {
                        href = attribute.value;
                    }
                }
                if (sheet && !href.empty()) {
                    scan_.linkHrefs.push_back(href);
                }
            }
        }
    }

    std::string_view html_;
    PageScan scan_;
    size_t styleEnd_ = 0;   // where the text of the last <style> element ends
    size_t styleClose_ = 0; // the next "</style" at or after styleEnd_
};

PageScan ScanPage(std::string_view html) {
    return PageScanner(html).Run();
}

// The target of an @import: url(x), url("x") or "x".
std::string ImportTarget(std::string_view rule) {
    size_t i = 7; // past "@import"
    while (i < rule.size() && IsSpace(rule[i])) {
        ++i;
    }
    std::string_view rest = rule.substr(i);
    if (rest.size() >= 4 && platform::EqualsNoCase(rest.substr(0, 4), "url(")) {
        rest.remove_prefix(4);
        size_t close = rest.find(')');
        rest = rest.substr(0, close);
        while (!rest.empty() && IsSpace(rest.front())) {
            rest.remove_prefix(1);
        }
        while (!rest.empty() && IsSpace(rest.back())) {
            rest.remove_suffix(1);
        }
    }
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        size_t close = rest.find(rest.front(), 1);
        return std::string(rest.substr(1, close == std::string_view::npos ? close : close - 1));
    }
    size_t end = 0;
    while (end < rest.size() && !IsSpace(rest[end]) && rest[end] != ';') {
        ++end;
    }
    return std::string(rest.substr(0, end));
}

// Weighs the style sheets of a page: every selector is parsed and tried on
// every element, and each element it matches keeps a copy of its rule.
class StyleWork {
  public:
    StyleWork(const PageScan& page, const SheetLoader* sheets) : page_(page), sheets_(sheets) {}

    void Count(std::string_view css, const std::string& fromPath, size_t depth) {
        size_t preludeStart = 0;
        for (size_t i = 0; i < css.size() && !TooMuch(); ++i) {
            char c = css[i];
            if (c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
                size_t end = css.find("*/", i + 2);
                i = end == std::string_view::npos ? css.size() : end + 1;
                continue;
            }
            if (c == '"' || c == '\'') {
                size_t end = css.find(c, i + 1);
                i = end == std::string_view::npos ? css.size() : end;
                continue;
            }
            if (c == '}') {
                preludeStart = i + 1;
            } else if (c == ';') {
                std::string_view prelude = Trim(css.substr(preludeStart, i - preludeStart));
                if (prelude.size() >= 7 &&
                    platform::EqualsNoCase(prelude.substr(0, 7), "@import")) {
                    Import(ImportTarget(prelude), fromPath, depth);
                }
                preludeStart = i + 1;
            } else if (c == '{') {
                std::string_view prelude = Trim(css.substr(preludeStart, i - preludeStart));
                preludeStart = i + 1;
                if (!prelude.empty() && prelude.front() == '@') {
                    // @media and the like hold rules; any other at-rule's
                    // block counts as one rule of one match.
                    if (!platform::EqualsNoCase(
                            prelude.substr(0, std::min<size_t>(6, prelude.size())), "@media")) {
                        AddSelector(1);
                        i = BlockEnd(css, i);
                        preludeStart = i + 1;
                    }
                    continue;
                }
                size_t from = 0;
                for (size_t k = 0; k <= prelude.size(); ++k) {
                    if (k == prelude.size() || prelude[k] == ',') {
                        AddSelector(Matches(prelude.substr(from, k - from)));
                        from = k + 1;
                    }
                }
                i = BlockEnd(css, i);
                preludeStart = i + 1;
            }
        }
    }

    void AddSheet() { work_ += kSheetWork; }
    bool TooMuch() const { return work_ > kMaxStyleWork; }
    double Selectors() const { return selectors_; }

  private:
    void AddSelector(double matches) {
        selectors_ += 1;
        work_ += kSelectorWork + static_cast<double>(page_.elements) + kMatchWork * matches;
    }

    // At most how many elements the selector matches: no more than the
    // rarest tag, class or id that its last compound part names.
    double Matches(std::string_view selector) const {
        selector = Trim(selector);
        size_t start = selector.size();
        while (start > 0 && !IsSpace(selector[start - 1]) && selector[start - 1] != '>' &&
               selector[start - 1] != '+' && selector[start - 1] != '~') {
            --start;
        }
        std::string_view last = selector.substr(start);
        double matches = static_cast<double>(page_.elements);
        auto within = [&](const std::unordered_map<std::string, size_t>& counts,
                          std::string_view name) {
            auto found = counts.find(std::string(name));
            matches = std::min(matches, found == counts.end() ? 0.0 : double(found->second));
        };
        size_t i = 0;
        auto name = [&] {
            size_t begin = i;
            while (i < last.size() && last[i] != '.' && last[i] != '#' && last[i] != '[' &&
                   last[i] != ':') {
                ++i;
            }
            return last.substr(begin, i - begin);
        };
        if (std::string_view tag = name(); !tag.empty() && tag != "*") {
            within(page_.tags, LowerCopy(tag));
        }
        while (i < last.size()) {
            char kind = last[i++];
            std::string_view part = name();
            if (kind == '.') {
                within(page_.classes, part);
            } else if (kind == '#') {
                within(page_.ids, part);
            } else if (kind == '[' || kind == ':') {
                // Attribute and pseudo-class parts only narrow; their
                // brackets may hold anything, so the rest is left unread.
                break;
            }
        }
        return matches;
    }

    static std::string_view Trim(std::string_view text) {
        while (!text.empty() && IsSpace(text.front())) {
            text.remove_prefix(1);
        }
        while (!text.empty() && IsSpace(text.back())) {
            text.remove_suffix(1);
        }
        return text;
    }

    // Position of the "}" that closes the block opened at css[open].
    static size_t BlockEnd(std::string_view css, size_t open) {
        size_t depth = 0;
        for (size_t i = open; i < css.size(); ++i) {
            char c = css[i];
            if (c == '{') {
                ++depth;
            } else if (c == '}' && --depth == 0) {
                return i;
            } else if (c == '"' || c == '\'') {
                size_t end = css.find(c, i + 1);
                i = end == std::string_view::npos ? css.size() : end;
            }
        }
        return css.size();
    }

    void Import(const std::string& href, const std::string& fromPath, size_t depth) {
        if (sheets_ == nullptr || !*sheets_ || href.empty()) {
            return;
        }
        work_ += kSheetWork;
        if (depth >= kMaxImportDepth) {
            // Deeper than real sheets go: most likely a sheet that imports
            // itself, which never ends.
            work_ = kMaxStyleWork * 2;
            return;
        }
        if (std::optional<StyleSheet> sheet = (*sheets_)(fromPath, href)) {
            Count(sheet->bytes, sheet->path, depth + 1);
        }
    }

    const PageScan& page_;
    const SheetLoader* sheets_;
    double selectors_ = 0;
    double work_ = 0;
};

std::string Problem(std::string_view html, const std::string& pagePath, const SheetLoader* sheets) {
    PageScan scan = ScanPage(html);
    if (scan.attributeWeight > kMaxAttributeWeight) {
        double most = static_cast<double>(scan.mostAttributes);
        if (most * most > kMaxAttributeWeight) {
            return "gives one element " + std::to_string(scan.mostAttributes) +
                   " attributes, more than this viewer reads in good time";
        }
        return "gives its elements up to " + std::to_string(scan.mostAttributes) +
               " attributes each, more attributes than this viewer reads in good time";
    }
    StyleWork style(scan, sheets);
    for (std::string_view text : scan.styles) {
        style.Count(text, pagePath, 0);
    }
    if (sheets != nullptr && *sheets) {
        for (std::string_view href : scan.linkHrefs) {
            if (style.TooMuch()) {
                break;
            }
            style.AddSheet();
            if (std::optional<StyleSheet> sheet = (*sheets)(pagePath, std::string(href))) {
                style.Count(sheet->bytes, sheet->path, 1);
            }
        }
    }
    if (style.TooMuch()) {
        return "has " + std::to_string(scan.elements) + " elements and " +
               std::to_string(static_cast<int64_t>(style.Selectors())) +
               " or more style rules to match against each, more than this viewer lays out in "
               "good time";
    }
    return {};
}

} // namespace

int ClampedSpan(std::string_view value, bool rowspan) {
    size_t i = 0;
    while (i < value.size() && IsSpace(value[i])) {
        ++i;
    }
    if (i < value.size() && value[i] == '+') {
        ++i;
    }
    if (i == value.size() || value[i] < '0' || value[i] > '9') {
        return 1;
    }
    int64_t number = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = std::min<int64_t>(number * 10 + (value[i] - '0'), int64_t{1} << 40);
    }
    if (rowspan) {
        return static_cast<int>(std::min<int64_t>(number, kMaxRowspan));
    }
    return number == 0 ? 1 : static_cast<int>(std::min<int64_t>(number, kMaxColspan));
}

TileRun TilesAlong(int64_t origin, int64_t size, bool repeat, int64_t clipStart, int64_t clipEnd) {
    if (size <= 0 || clipEnd <= clipStart) {
        return {};
    }
    if (!repeat) {
        bool meets = origin < clipEnd && origin + size > clipStart;
        return {origin, meets ? 1 : 0};
    }
    // The last tile position at or before clipStart: origin + k * size with
    // k rounded down, also for negative distances.
    int64_t distance = clipStart - origin;
    int64_t k = distance / size;
    if (distance % size != 0 && distance < 0) {
        --k;
    }
    int64_t first = origin + k * size;
    return {first, (clipEnd - first + size - 1) / size};
}

std::string HtmlBudgetProblem(std::string_view html) {
    return Problem(html, {}, nullptr);
}

std::string HtmlBudgetProblem(std::string_view html, const std::string& pagePath,
                              const SheetLoader& sheets) {
    return Problem(html, pagePath, &sheets);
}

} // namespace viewer
