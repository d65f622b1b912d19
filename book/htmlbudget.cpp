#include "book/htmlbudget.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace book {

namespace {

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
    // How many elements have each tag name, class and id (in lower case:
    // the layout engine matches classes without regard to case): a
    // selector matches at most as many elements as the rarest of these
    // that its last part names.
    std::unordered_map<std::string, size_t> tags, classes, ids;
    std::vector<std::string_view> styles; // the text of each <style> element
    std::vector<std::string> linkHrefs;   // the sheets of <link rel=stylesheet>
    // Link tags whose rel or href hold a character reference: the parser
    // decodes them (see SheetHrefOf).
    std::vector<std::string_view> encodedLinks;
    // Elements whose class or id holds a character reference: they may have
    // any class or id once it is decoded.
    size_t encodedClasses = 0, encodedIds = 0;
    // The words of every class attribute, and the most of one element: a
    // class selector is compared with each. (A value with a character
    // reference counts a word for each byte.)
    double classWords = 0;
    size_t mostClassWords = 0;
    // The bytes of every attribute value, and the longest: a selector like
    // [title*=x] searches the whole value.
    double valueBytes = 0;
    size_t longestValue = 0;
};

// Where the elements that have one tag name, class or id stand in the tree
// the parser builds (see TreeShape).
struct Placement {
    // The children of each element's parent, summed: a selector that asks
    // where an element stands among its siblings (:first-child, ...) makes
    // the layout engine count through them, words and spaces included.
    double siblings = 0;
    double children = 0; // the elements that each has as children, summed
    // The children of each element times the children of its parent,
    // summed: each child of the element that tests it for such a selector
    // counts through the element's siblings.
    double childrenBySiblings = 0;
    // The children of each element times its children, summed: each child
    // that is tested for such a selector counts through its siblings.
    double childrenByChildren = 0;
    // The elements inside each, summed: a selector "a b" reaches an element
    // a from each b inside it.
    double descendants = 0;
    size_t deepest = 0; // the levels above the deepest of them
    // The most of them on one line from the root down: no element has
    // more ancestors among them.
    size_t mostNested = 0;
    size_t open = 0; // while the tree is walked: those around the element
};

// The shape of the page's tree as the layout engine holds it: each text
// is a node for each word, each blank and each ideograph.
struct TreeShape {
    std::unordered_map<std::string, Placement> tags, classes, ids;
    Placement all;           // every element
    double mostSiblings = 0; // the most children any element has
};

// Reads the tag whose name starts at html[i] (after "<" or "</") the way
// an HTML tokenizer does, up to and past its ">" (or the end of the
// page). Every attribute counts, even repeated ones: the parser weighs
// each against those before it.
size_t ReadTag(std::string_view html, size_t i, std::string_view& name,
               std::vector<Attribute>& attributes) {
    attributes.clear();
    size_t start = i;
    while (i < html.size() && !platform::IsAsciiSpace(html[i]) && html[i] != '/' &&
           html[i] != '>') {
        ++i;
    }
    name = html.substr(start, i - start);
    while (i < html.size()) {
        char c = html[i];
        if (platform::IsAsciiSpace(c) || c == '/') {
            ++i;
            continue;
        }
        if (c == '>') {
            return i + 1;
        }
        // An attribute's name: its first character may be anything (even
        // "="), then up to blank, "/", "=" or ">".
        size_t nameStart = i++;
        while (i < html.size() && !platform::IsAsciiSpace(html[i]) && html[i] != '/' &&
               html[i] != '=' && html[i] != '>') {
            ++i;
        }
        Attribute attribute{html.substr(nameStart, i - nameStart), {}};
        size_t after = i;
        while (after < html.size() && platform::IsAsciiSpace(html[after])) {
            ++after;
        }
        if (after < html.size() && html[after] == '=') {
            i = after + 1;
            while (i < html.size() && platform::IsAsciiSpace(html[i])) {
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
                while (i < html.size() && !platform::IsAsciiSpace(html[i]) && html[i] != '>') {
                    ++i;
                }
                attribute.value = html.substr(valueStart, i - valueStart);
            }
        }
        attributes.push_back(attribute);
    }
    return i;
}

using platform::ForEachWord;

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
            const size_t tagStart = nameAt - 1;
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
            ++scan_.tags[platform::LowerAscii(name)];
            for (const Attribute& attribute : attributes) {
                bool encoded = attribute.value.find('&') != std::string_view::npos;
                scan_.valueBytes += static_cast<double>(attribute.value.size());
                scan_.longestValue = std::max(scan_.longestValue, attribute.value.size());
                if (platform::EqualsNoCase(attribute.name, "class")) {
                    size_t words = 0;
                    ForEachWord(attribute.value, [&](std::string_view word) {
                        ++scan_.classes[platform::LowerAscii(word)];
                        ++words;
                    });
                    words = encoded ? attribute.value.size() : words;
                    scan_.classWords += static_cast<double>(words);
                    scan_.mostClassWords = std::max(scan_.mostClassWords, words);
                    scan_.encodedClasses += encoded ? 1 : 0;
                } else if (platform::EqualsNoCase(attribute.name, "id")) {
                    ++scan_.ids[platform::LowerAscii(attribute.value)];
                    scan_.encodedIds += encoded ? 1 : 0;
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
                // Of repeated attributes the parser keeps the first: any rel
                // that names a style sheet counts.
                bool sheet = false;
                bool encoded = false;
                std::string_view href;
                for (const Attribute& attribute : attributes) {
                    if (platform::EqualsNoCase(attribute.name, "rel")) {
                        sheet = sheet || Contains(attribute.value, "stylesheet");
                        encoded = encoded || attribute.value.find('&') != std::string_view::npos;
                    } else if (platform::EqualsNoCase(attribute.name, "href") && href.empty()) {
                        href = attribute.value;
                    }
                }
                if (encoded || href.find('&') != std::string_view::npos) {
                    scan_.encodedLinks.push_back(html_.substr(tagStart, i - tagStart));
                } else if (sheet && !href.empty()) {
                    scan_.linkHrefs.emplace_back(href);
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

// The target of an @import: url(x), url("x") or "x", before any media
// queries.
std::string ImportTarget(std::string_view rule) {
    size_t i = 7; // past "@import"
    while (i < rule.size() && platform::IsAsciiSpace(rule[i])) {
        ++i;
    }
    std::string_view rest = rule.substr(i);
    bool wrapped = (rest.size() >= 4 && platform::EqualsNoCase(rest.substr(0, 4), "url(")) ||
                   (!rest.empty() && (rest.front() == '"' || rest.front() == '\''));
    if (wrapped) {
        return SheetAddress(rest);
    }
    size_t end = 0;
    while (end < rest.size() && !platform::IsAsciiSpace(rest[end]) && rest[end] != ';') {
        ++end;
    }
    return std::string(rest.substr(0, end));
}

// Each byte of a rule that the layout engine copies and parses weighs this
// much; each byte of a sheet moved or searched to cut a comment out, kCutWork;
// each byte of a sheet read (inflated from the book and copied), kReadWork.
constexpr double kByteWork = 1;
constexpr double kCutWork = 1.0 / 256;
constexpr double kReadWork = 1.0 / 4;
// A selector like :nth-child makes the layout engine count through the
// siblings of each element it tests, a word or a blank of text being a
// sibling too: on the release build up to 2 ns, a seventh of a unit, for
// each sibling.
constexpr double kSiblingWork = 1.0 / 7;
// Each element tested for a part of a selector left of its last (an
// ancestor for "a b", a sibling for "a ~ b", the parent for "a > b"):
// about 24 ns on the release build. The layout engine tries every ancestor
// for every descendant part, so a chain of them costs more with each part.
constexpr double kChainWork = 2;
// A class selector compares its class with each class of the element: up
// to 2 ns each. A selector like [title*=x] or [title$=x] reads the whole
// value: about half a nanosecond a byte.
constexpr double kClassWork = 1.0 / 7;
constexpr double kValueWork = 1.0 / 32;
// Blocks of rules nested deeper than this (each is copied and read again
// by the layout engine) count as too many.
constexpr size_t kMaxBlockNesting = 32;

// How many nodes the layout engine makes of a text: one for each word, each
// blank and (as it may split them) each character beyond U+07FF.
double TextNodes(std::string_view text) {
    double nodes = 0;
    bool inWord = false;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (platform::IsAsciiSpace(c) || byte >= 0xE0) {
            nodes += 1;
            inWord = false;
        } else if (!inWord && (byte & 0xC0) != 0x80) {
            nodes += 1;
            inWord = true;
        }
    }
    return nodes;
}

// The tag name of an element in lower case, as a selector names it.
std::string TagName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        return gumbo_normalized_tagname(element.tag);
    }
    GumboStringPiece name = element.original_tag;
    gumbo_tag_from_original_text(&name);
    return platform::LowerAscii(std::string_view(name.data, name.length));
}

// The page's tree as the HTML parser builds it (the page's attributes are
// within their budget by then), walked without recursion.
TreeShape ShapeOfTree(std::string_view html) {
    TreeShape shape;
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    struct Visit {
        const GumboNode* node; // nullptr: the walk leaves the element at parent
        size_t depth;
        double siblings; // the children of its parent
        size_t parent;   // its parent's place in seen
    };
    // Each element in document order: its parent's place, the placements
    // it counts in (in owners) and how many elements its tree holds.
    struct Seen {
        size_t parent = 0;
        size_t firstOwner = 0;
        size_t owners = 0;
        double size = 1;
    };
    std::vector<Seen> seen;
    std::vector<Placement*> owners;
    std::vector<Visit> pending{{output->root, 0, 1, 0}};
    while (!pending.empty()) {
        Visit visit = pending.back();
        pending.pop_back();
        if (visit.node == nullptr) {
            const Seen& left = seen[visit.parent];
            for (size_t k = 0; k < left.owners; ++k) {
                owners[left.firstOwner + k]->open -= 1;
            }
            continue;
        }
        const size_t self = seen.size();
        seen.push_back({visit.parent, owners.size(), 0, 1});
        const GumboElement& element = visit.node->v.element;
        double nodes = 0;
        double elements = 0;
        for (unsigned k = 0; k < element.children.length; ++k) {
            const auto* child = static_cast<const GumboNode*>(element.children.data[k]);
            if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
                nodes += 1;
                elements += 1;
            } else if (child->type == GUMBO_NODE_COMMENT) {
                nodes += 1;
            } else {
                nodes += TextNodes(child->v.text.text);
            }
        }
        shape.mostSiblings = std::max(shape.mostSiblings, nodes);
        auto place = [&](Placement& placement) {
            placement.siblings += visit.siblings;
            placement.children += elements;
            placement.childrenBySiblings += elements * visit.siblings;
            placement.childrenByChildren += elements * nodes;
            placement.deepest = std::max(placement.deepest, visit.depth);
            placement.open += 1;
            placement.mostNested = std::max(placement.mostNested, placement.open);
            owners.push_back(&placement);
            seen.back().owners += 1;
        };
        place(shape.all);
        place(shape.tags[TagName(element)]);
        if (const GumboAttribute* classes = gumbo_get_attribute(&element.attributes, "class")) {
            ForEachWord(classes->value, [&](std::string_view word) {
                place(shape.classes[platform::LowerAscii(word)]);
            });
        }
        if (const GumboAttribute* id = gumbo_get_attribute(&element.attributes, "id")) {
            place(shape.ids[platform::LowerAscii(id->value)]);
        }
        pending.push_back({nullptr, 0, 0, self});
        for (unsigned k = element.children.length; k-- > 0;) {
            const auto* child = static_cast<const GumboNode*>(element.children.data[k]);
            if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
                pending.push_back({child, visit.depth + 1, nodes, self});
            }
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    // Children come after their parents: the sizes add up from the end.
    for (size_t k = seen.size(); k-- > 1;) {
        seen[seen[k].parent].size += seen[k].size;
    }
    for (const Seen& element : seen) {
        for (size_t k = 0; k < element.owners; ++k) {
            owners[element.firstOwner + k]->descendants += element.size - 1;
        }
    }
    return shape;
}

// Weighs the style sheets of a page: every selector is parsed and tried on
// every element, and each element it matches keeps a copy of its rule.
class StyleWork {
  public:
    StyleWork(std::string_view html, const PageScan& page, const SheetLoader* sheets)
        : html_(html), page_(page), sheets_(sheets) {}

    // A sheet as the layout engine reads it: its comments are cut out one
    // by one (each cut searches the sheet from its start and moves the rest
    // of it), then its rules are read from brace to brace, quotes and all.
    void Count(std::string_view css, const std::string& fromPath, size_t depth) {
        work_ += kReadWork * static_cast<double>(css.size());
        std::string text;
        text.reserve(css.size());
        size_t at = 0;
        while (at < css.size() && !TooMuch()) {
            size_t from = 0; // where the comment's end is looked for
            if (!text.empty() && text.back() == '/' && css[at] == '*') {
                text.pop_back(); // the last cut joined a "/" and a "*"
                from = at + 1;
            } else {
                size_t start = css.find("/*", at);
                if (start == std::string_view::npos) {
                    text.append(css.substr(at));
                    break;
                }
                text.append(css.substr(at, start - at));
                from = start + 2;
            }
            work_ += kCutWork * static_cast<double>(text.size() + css.size() - from);
            size_t end = css.find("*/", from);
            at = end == std::string_view::npos ? css.size() : end + 2;
        }
        Rules(text, fromPath, depth, 0);
    }

    void AddSheet() { work_ += kSheetWork; }
    bool TooMuch() const { return work_ > kMaxStyleWork; }
    double Selectors() const { return selectors_; }

    // A sheet that a link or an import brings. One that imports itself,
    // directly or through others, is read once, as browsers read it.
    void CountSheet(const StyleSheet& sheet, size_t depth) {
        for (const std::string& open : chain_) {
            if (platform::EqualsNoCase(open, sheet.path)) {
                return;
            }
        }
        chain_.push_back(sheet.path);
        Count(sheet.bytes, sheet.path, depth);
        chain_.pop_back();
    }

  private:
    // A rule that the layout engine parses and tests on every element.
    void AddRule() {
        selectors_ += 1;
        work_ += kSelectorWork + static_cast<double>(page_.elements);
    }

    // A selector: parsed, tested on every element, its rule copied into
    // each element it matches, and the parts left of its last tested on
    // their ancestors or siblings. Its last part is what follows the last
    // combinator outside brackets, parentheses and quotes ("[title='a b']",
    // ":nth-child(2n + 1)"), or, where those do not close, the last
    // combinator anywhere: the costlier of the two counts.
    void AddSelector(std::string_view selector) {
        AddRule();
        selector = platform::TrimAsciiSpace(selector);
        work_ +=
            std::max(MatchWork(Compounds(selector, false)), MatchWork(Compounds(selector, true)));
    }

    // The compound parts of a selector from left to right, each with the
    // combinator that joins it to the part before (" ", ">", "+" or "~";
    // the first has none). Only combinators outside brackets, parentheses
    // and quotes split it, or, when anywhere, every one.
    struct Compound {
        std::string_view text;
        char combinator = 0;
    };
    static std::vector<Compound> Compounds(std::string_view selector, bool anywhere) {
        auto combinator = [](char c) {
            return platform::IsAsciiSpace(c) || c == '>' || c == '+' || c == '~';
        };
        std::vector<Compound> parts;
        int depth = 0;
        char quote = 0;
        size_t start = 0;
        char joined = 0;
        for (size_t k = 0; k < selector.size(); ++k) {
            char c = selector[k];
            bool outside = depth == 0 && quote == 0;
            if (quote != 0) {
                quote = c == quote ? 0 : quote;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '(' || c == '[') {
                ++depth;
            } else if ((c == ')' || c == ']') && depth > 0) {
                --depth;
            }
            if (!combinator(c) || !(outside || anywhere)) {
                continue;
            }
            if (k > start) {
                parts.push_back({selector.substr(start, k - start), joined});
                joined = ' ';
            }
            if (!platform::IsAsciiSpace(c) && !parts.empty()) {
                joined = c;
            }
            start = k + 1;
        }
        if (start < selector.size()) {
            // An unclosed bracket or quote holds the rest.
            parts.push_back({selector.substr(start), joined});
        }
        return parts;
    }

    // The work of a selector beyond testing its last part on every element.
    double MatchWork(const std::vector<Compound>& parts) const {
        if (parts.empty()) {
            return 0;
        }
        const Compound& last = parts.back();
        double matches = CompoundMatches(last.text);
        // The last part is tested on every element.
        double tests = ValueWork(last.text, true);
        // Where an element stands among its siblings is asked only once
        // the rest of the selector matches, in a second pass: for "a >
        // :first-child" only of the children of each a.
        double counted = 0;
        if (Structural(last.text)) {
            double siblings = PlacementOf(last.text).siblings;
            if (parts.size() > 1 && last.combinator == '>') {
                siblings = std::min(siblings,
                                    PlacementOf(parts[parts.size() - 2].text).childrenByChildren);
            }
            counted += kSiblingWork * siblings;
        }
        // Tests of the parts on the left, from the last part's matches
        // outwards: each step tries some elements (ancestors, siblings or
        // the parent) of each path that has matched so far. A path matches
        // at most as many elements as have the rarest name of the part.
        // For the first step the placement of the matches bounds the
        // tries; further on, the page's deepest element and largest family.
        // Tries grow with each step by at most what bound counts, whatever
        // the names.
        double paths = matches;
        double bound = matches;
        double descendants = 0; // descendant steps so far
        double later = 0;       // general sibling steps so far
        for (size_t k = parts.size() - 1; k > 0; --k) {
            const bool first = k == parts.size() - 1;
            const TreeShape& tree = Tree();
            const double most = tree.mostSiblings;
            const Placement right = first ? PlacementOf(last.text) : tree.all;
            double tried = paths;
            double tries = 1; // per path
            switch (parts[k].combinator) {
            case '>':
                break;
            case '+':
                tests += kSiblingWork * (first ? right.siblings : paths * most);
                break;
            case '~':
                // Likewise every sibling before, for each that fits.
                later += 1;
                tries = most;
                bound = first ? right.siblings : bound * most / later;
                tried = std::min(paths * tries, bound);
                break;
            default:
                // Every ancestor is tried, and for each that fits, every
                // ancestor of it for the part before: about depth^n / n!
                // tries for n descendant steps.
                descendants += 1;
                tries = static_cast<double>(right.deepest) + 1;
                bound = bound * tries / descendants;
                tried = std::min(paths * tries, bound);
                break;
            }
            tried = std::min(tried, kMaxStyleWork * 1e6);
            const std::string_view left = parts[k - 1].text;
            tests += (kChainWork + ValueWork(left, false)) * tried;
            if (Structural(left)) {
                // Each element tried counts through its own siblings.
                double walked = tried * most;
                if (first && parts[k].combinator == '>') {
                    walked = std::min(walked, PlacementOf(left).childrenBySiblings);
                }
                counted += kSiblingWork * walked;
            }
            double fits = std::min(tries, CompoundMatches(left)); // per path
            if (parts[k].combinator == ' ') {
                fits = std::min(fits, static_cast<double>(PlacementOf(left).mostNested));
            }
            paths = std::min(tried, paths * fits);
            if (first && parts[k].combinator == '>') {
                paths = std::min(paths, PlacementOf(left).children);
            } else if (first && parts[k].combinator == ' ') {
                // An element is reached once from each match inside it.
                paths = std::min(paths, PlacementOf(left).descendants);
            } else if (first && parts[k].combinator == '~') {
                // A sibling is reached once from each match after it.
                paths = std::min(paths, PlacementOf(left).siblings);
            }
        }
        // A selector with pseudo-classes is tried again, all of it, on the
        // elements that match the rest of it.
        bool pseudo = std::any_of(parts.begin(), parts.end(), [](const Compound& part) {
            return part.text.find(':') != std::string_view::npos;
        });
        // Each element that matches all of it keeps a copy of the rule.
        double copies = kMatchWork * std::min(matches, paths);
        return copies + counted + tests * (pseudo ? 2 : 1);
    }

    // What testing the compound selector costs beyond a compare or two, for
    // every element of the page or for one: classes compared, values
    // searched.
    double ValueWork(std::string_view compound, bool everyElement) const {
        std::string lower = platform::LowerAscii(compound);
        double work = 0;
        if (lower.find('.') != std::string::npos || lower.find("[class") != std::string::npos) {
            work += kClassWork *
                    (everyElement ? page_.classWords : static_cast<double>(page_.mostClassWords));
        }
        if (lower.find("~=") != std::string::npos || lower.find("*=") != std::string::npos ||
            lower.find("$=") != std::string::npos) {
            work += kValueWork *
                    (everyElement ? page_.valueBytes : static_cast<double>(page_.longestValue));
        }
        return work;
    }

    // Calls narrow(kind, name) for the tag ('t'), each class ('.') and each
    // id ('#') that the compound selector names (in lower case), up to its
    // first attribute or pseudo-class part.
    template <class Narrow> static void ForEachKey(std::string_view compound, Narrow narrow) {
        size_t i = 0;
        auto name = [&] {
            size_t begin = i;
            while (i < compound.size() && compound[i] != '.' && compound[i] != '#' &&
                   compound[i] != '[' && compound[i] != ':') {
                ++i;
            }
            return compound.substr(begin, i - begin);
        };
        if (std::string_view tag = name(); !tag.empty() && tag != "*") {
            narrow('t', platform::LowerAscii(tag));
        }
        while (i < compound.size()) {
            char kind = compound[i++];
            std::string_view part = name();
            if (kind == '.' || kind == '#') {
                narrow(kind, platform::LowerAscii(part));
            } else if (kind == '[' || kind == ':') {
                // Attribute and pseudo-class parts only narrow; their
                // brackets may hold anything, so the rest is left unread.
                break;
            }
        }
    }

    // At most how many elements the compound selector matches: no more than
    // have the rarest tag, class or id it names.
    double CompoundMatches(std::string_view compound) const {
        double matches = static_cast<double>(page_.elements);
        ForEachKey(compound, [&](char kind, const std::string& key) {
            const auto& counts = kind == 't' ? page_.tags : kind == '.' ? page_.classes : page_.ids;
            size_t encoded = kind == '.'   ? page_.encodedClasses
                             : kind == '#' ? page_.encodedIds
                                           : 0;
            auto found = counts.find(key);
            double count = found == counts.end() ? 0.0 : double(found->second);
            matches = std::min(matches, count + static_cast<double>(encoded));
        });
        return matches;
    }

    // Where the elements that the compound selector matches stand, at most:
    // each figure of the rarest tag, class or id it names. A name with
    // other than ASCII letters may read otherwise once the page is
    // converted to UTF-8, so it does not narrow.
    Placement PlacementOf(std::string_view compound) const {
        const TreeShape& tree = Tree();
        Placement place = tree.all;
        ForEachKey(compound, [&](char kind, const std::string& key) {
            if (std::any_of(key.begin(), key.end(), [](char c) { return (c & 0x80) != 0; })) {
                return;
            }
            const auto& map = kind == 't' ? tree.tags : kind == '.' ? tree.classes : tree.ids;
            auto found = map.find(key);
            Placement of = found == map.end() ? Placement{} : found->second;
            place.siblings = std::min(place.siblings, of.siblings);
            place.children = std::min(place.children, of.children);
            place.childrenBySiblings = std::min(place.childrenBySiblings, of.childrenBySiblings);
            place.childrenByChildren = std::min(place.childrenByChildren, of.childrenByChildren);
            place.descendants = std::min(place.descendants, of.descendants);
            place.deepest = std::min(place.deepest, of.deepest);
            place.mostNested = std::min(place.mostNested, of.mostNested);
        });
        return place;
    }

    // Whether the selector asks where an element stands among its siblings
    // (:first-child, :nth-of-type(2) and the like).
    static bool Structural(std::string_view selector) {
        std::string lower = platform::LowerAscii(selector);
        return lower.find(':') != std::string::npos && (lower.find("child") != std::string::npos ||
                                                        lower.find("of-type") != std::string::npos);
    }

    // The rules of a sheet without comments, read as the layout engine
    // reads them: an at-rule runs to ";" or through its block, braces
    // counted; any other rule runs from its prelude to the next "{" and its
    // declarations to the next "}" (to the sheet's end when that "}" comes
    // first). Every byte the engine copies or parses counts.
    void Rules(std::string_view text, const std::string& fromPath, size_t depth, size_t nesting) {
        constexpr std::string_view kBlanks = " \n\r\t";
        constexpr size_t npos = std::string_view::npos;
        size_t pos = text.find_first_not_of(kBlanks);
        while (pos != npos && !TooMuch()) {
            if (text[pos] == '@') {
                size_t start = pos;
                pos = text.find_first_of("{;", pos);
                if (pos != npos && text[pos] == '{') {
                    pos = CloseBracket(text, pos);
                }
                AtRule(text.substr(start, pos == npos ? npos : pos - start + 1), fromPath, depth,
                       nesting);
                pos = pos == npos ? npos : text.find_first_not_of(kBlanks, pos + 1);
                continue;
            }
            size_t open = text.find('{', pos);
            size_t close = text.find('}', pos);
            if (open == npos || close == npos) {
                break;
            }
            std::string_view prelude = text.substr(pos, open - pos);
            size_t declarations = close > open ? close - open - 1 : text.size() - open - 1;
            work_ += kByteWork * static_cast<double>(prelude.size() + declarations);
            size_t from = 0;
            for (size_t k = 0; k <= prelude.size(); ++k) {
                if (k == prelude.size() || prelude[k] == ',') {
                    AddSelector(prelude.substr(from, k - from));
                    from = k + 1;
                }
            }
            pos = text.find_first_not_of(kBlanks, close + 1);
        }
    }

    // An at-rule, from "@" through its ";" or its block: @media holds rules
    // (it is read as a sheet of its own), @import a sheet; any other block
    // counts as one rule of one match.
    void AtRule(std::string_view rule, const std::string& fromPath, size_t depth, size_t nesting) {
        work_ += kByteWork * static_cast<double>(rule.size());
        auto startsWith = [&](std::string_view word) {
            return rule.size() >= word.size() &&
                   platform::EqualsNoCase(rule.substr(0, word.size()), word);
        };
        if (startsWith("@import")) {
            Import(ImportTarget(rule), fromPath, depth);
            return;
        }
        size_t open = rule.find('{');
        if (open == std::string_view::npos) {
            return;
        }
        if (!startsWith("@media")) {
            AddRule();
            work_ += kMatchWork;
            return;
        }
        if (nesting >= kMaxBlockNesting) {
            work_ = kMaxStyleWork * 2; // deeper than real sheets go
            return;
        }
        size_t close = rule.rfind('}');
        Rules(rule.substr(open + 1, close == std::string_view::npos ? close : close - open - 1),
              fromPath, depth, nesting + 1);
    }

    // Position of the "}" that closes the block opened at text[open],
    // braces counted and nothing else, or npos.
    static size_t CloseBracket(std::string_view text, size_t open) {
        size_t depth = 0;
        for (size_t i = open; i < text.size(); ++i) {
            if (text[i] == '{') {
                ++depth;
            } else if (text[i] == '}' && --depth == 0) {
                return i;
            }
        }
        return std::string_view::npos;
    }

    void Import(const std::string& href, const std::string& fromPath, size_t depth) {
        if (sheets_ == nullptr || !*sheets_ || href.empty()) {
            return;
        }
        work_ += kSheetWork;
        if (depth >= kMaxImportDepth) {
            // Deeper than real sheets go.
            work_ = kMaxStyleWork * 2;
            return;
        }
        // An import resolves from the sheet that holds it.
        if (std::optional<StyleSheet> sheet = (*sheets_)(fromPath, href)) {
            CountSheet(*sheet, depth + 1);
        }
    }

    // The page's tree, parsed when a selector first asks where elements
    // stand: many pages have no rules that do.
    const TreeShape& Tree() const {
        if (!tree_) {
            tree_ = ShapeOfTree(html_);
        }
        return *tree_;
    }

    std::string_view html_;
    const PageScan& page_;
    mutable std::optional<TreeShape> tree_;
    const SheetLoader* sheets_;
    std::vector<std::string> chain_; // the sheets being read, each imported by the one before
    double selectors_ = 0;
    double work_ = 0;
};

// The first element with the tag in document order, or nullptr.
const GumboElement* FirstElement(const GumboNode* root, GumboTag tag) {
    std::vector<const GumboNode*> pending{root};
    while (!pending.empty()) {
        const GumboNode* node = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT) {
            continue;
        }
        const GumboElement& element = node->v.element;
        if (element.tag == tag) {
            return &element;
        }
        for (unsigned k = element.children.length; k-- > 0;) {
            pending.push_back(static_cast<const GumboNode*>(element.children.data[k]));
        }
    }
    return nullptr;
}

// The sheet that the link tag names, as the HTML parser reads the tag
// (character references decoded, the first of repeated attributes kept),
// or nothing when it names none.
std::optional<std::string> SheetHrefOf(std::string_view tag) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, tag.data(), tag.size());
    std::optional<std::string> href;
    if (const GumboElement* element = FirstElement(output->root, GUMBO_TAG_LINK)) {
        const GumboAttribute* rel = gumbo_get_attribute(&element->attributes, "rel");
        const GumboAttribute* link = gumbo_get_attribute(&element->attributes, "href");
        if (rel != nullptr && link != nullptr && link->value[0] != '\0' &&
            Contains(rel->value, "stylesheet")) {
            href = link->value;
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return href;
}

// The text of a style element inside <svg> as the HTML parser gives it:
// there its character references are decoded.
std::string ForeignStyleText(std::string_view text) {
    std::string page = "<svg><style>" + std::string(text);
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    std::string css;
    if (const GumboElement* element = FirstElement(output->root, GUMBO_TAG_STYLE)) {
        for (unsigned k = 0; k < element->children.length; ++k) {
            const auto* child = static_cast<const GumboNode*>(element->children.data[k]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                child->type == GUMBO_NODE_CDATA) {
                css += child->v.text.text;
            }
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return css;
}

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
    // The links whose values the parser decodes, read as it reads them:
    // the page's attributes are within their budget by now.
    for (std::string_view tag : scan.encodedLinks) {
        if (std::optional<std::string> href = SheetHrefOf(tag)) {
            scan.linkHrefs.push_back(std::move(*href));
        }
    }
    StyleWork style(html, scan, sheets);
    for (std::string_view text : scan.styles) {
        style.Count(text, pagePath, 0);
        if (text.find('&') != std::string_view::npos && !style.TooMuch()) {
            style.Count(ForeignStyleText(text), pagePath, 0);
        }
    }
    if (sheets != nullptr && *sheets) {
        for (const std::string& href : scan.linkHrefs) {
            if (style.TooMuch()) {
                break;
            }
            style.AddSheet();
            if (std::optional<StyleSheet> sheet = (*sheets)(pagePath, href)) {
                style.CountSheet(*sheet, 1);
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
    while (i < value.size() && platform::IsAsciiSpace(value[i])) {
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

std::string SheetAddress(std::string_view written) {
    std::string_view address = platform::TrimAsciiSpace(written);
    if (address.size() >= 4 && platform::EqualsNoCase(address.substr(0, 4), "url(")) {
        address.remove_prefix(4);
        address = platform::TrimAsciiSpace(address.substr(0, address.find(')')));
    }
    if (!address.empty() && (address.front() == '"' || address.front() == '\'')) {
        size_t close = address.find(address.front(), 1);
        address = address.substr(1, close == std::string_view::npos ? close : close - 1);
    }
    return std::string(address);
}

std::string HtmlBudgetProblem(std::string_view html) {
    return Problem(html, {}, nullptr);
}

std::string HtmlBudgetProblem(std::string_view html, const std::string& pagePath,
                              const SheetLoader& sheets) {
    return Problem(html, pagePath, &sheets);
}

} // namespace book
