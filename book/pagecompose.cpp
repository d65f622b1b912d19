#include "book/pagecompose.h"

#include "book/html.h"
#include "book/htmlbudget.h"
#include "book/pictureheader.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <vector>

namespace book {

// Length of the UTF-8 sequence at text[i], or 0 when it is not valid.
size_t Utf8Length(std::string_view text, size_t i) {
    uint32_t code = 0;
    return platform::Utf8Decode(text, i, code);
}

bool IsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t length = Utf8Length(text, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

namespace {

std::string MessagePage(std::string_view heading, std::string_view body) {
    return "<html><head><style>body { margin: 1.5em; font-family: sans-serif; }</style></head>"
           "<body><h2>" +
           std::string(heading) + "</h2>" + std::string(body) + "</body></html>";
}

// A link to a file of the page's own folder, escaped so that Resolve reads
// back the same name.
std::string LinkToName(std::string_view name) {
    std::string link;
    for (unsigned char c : name) {
        bool plain = platform::IsAsciiLetter(c) || platform::IsAsciiDigit(c) || c == '.' ||
                     c == '-' || c == '_';
        if (plain) {
            link += static_cast<char>(c);
        } else {
            static const char* digits = "0123456789ABCDEF";
            link += '%';
            link += digits[c >> 4];
            link += digits[c & 15];
        }
    }
    return link;
}

// The folders and the name of a path, whichever separator it uses.
std::vector<std::string_view> PathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (i > start) {
                parts.push_back(path.substr(start, i - start));
            }
            start = i + 1;
        }
    }
    return parts;
}

// A missing target as a link on the page at fromPath would write it:
// relative to that page's folder, so that the folders of the author's disk
// that both share stay out of sight. When the two share no folder, a path
// of the book's own (relative) as it is, and only the file name of a path
// on the author's disk.
std::string LinkAsWritten(std::string_view fromPath, std::string_view target) {
    std::vector<std::string_view> from = PathParts(fromPath);
    std::vector<std::string_view> to = PathParts(target);
    if (to.empty()) {
        return {};
    }
    if (!from.empty()) {
        from.pop_back(); // the page's own name
    }
    size_t shared = 0;
    while (shared < from.size() && shared + 1 < to.size() &&
           platform::EqualsNoCase(from[shared], to[shared])) {
        ++shared;
    }
    if (shared == 0) {
        bool onDisk =
            target[0] == '/' || target[0] == '\\' || (target.size() > 1 && target[1] == ':');
        return onDisk ? std::string(to.back()) : std::string(target);
    }
    std::string link;
    for (size_t i = shared; i < from.size(); ++i) {
        link += "../";
    }
    for (size_t i = shared; i < to.size(); ++i) {
        link += to[i];
        link += i + 1 < to.size() ? "/" : "";
    }
    return link;
}

// What Windows-1252 has at 0x80 to 0x9F, where Latin-1 has control
// characters (0: none, the byte stands for the control character).
constexpr uint16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

std::string ToUtf8(std::string_view bytes) {
    if (IsUtf8(bytes)) {
        return std::string(bytes);
    }
    std::string text;
    text.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            AppendUtf8(text, c < 0xA0 && kWindows1252[c - 0x80] != 0 ? kWindows1252[c - 0x80] : c);
        }
    }
    return text;
}

std::string EscapeHtml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string TablesTooDeepPage(const std::string& path, size_t tableDepth) {
    return MessagePage("This page cannot be shown",
                       "<p>The page <b>" + EscapeHtml(ToUtf8(path)) + "</b> nests its tables " +
                           std::to_string(tableDepth) +
                           " levels deep around more than this viewer lays out in good time.</p>"
                           "<p>The rest of the book can still be read.</p>");
}

std::string TooCostlyPage(const std::string& path, std::string_view problem) {
    return MessagePage("This page cannot be shown",
                       "<p>The page <b>" + EscapeHtml(ToUtf8(path)) + "</b> " +
                           EscapeHtml(ToUtf8(problem)) +
                           ".</p><p>The rest of the book can still be read.</p>");
}

std::optional<StyleSheet> FindSheet(const Book& book, const std::string& fromPath,
                                    std::string_view href) {
    LinkTarget target = book.Resolve(fromPath, SheetAddress(href));
    if (target.kind != LinkTarget::page) {
        return std::nullopt;
    }
    PageContent sheet = book.Load(target.path);
    if (sheet.missing || !sheet.error.empty()) {
        return std::nullopt;
    }
    return StyleSheet{target.path, std::move(sheet.bytes)};
}

namespace {

bool EndsTagName(const std::string& lower, size_t at) {
    return at < lower.size() && std::string_view(" \t\r\n/>").find(lower[at]) != std::string::npos;
}

// Where the svg element that starts at `open` ends: past the "</svg>" that
// closes it (nested ones counted), past its "/>" when it is empty, or the
// page's end.
size_t SvgElementEnd(const std::string& lower, size_t open) {
    size_t depth = 0;
    size_t at = open;
    while ((at = lower.find('<', at)) != std::string::npos) {
        size_t close = lower.find('>', at);
        if (close == std::string::npos) {
            break;
        }
        if (lower.compare(at, 4, "<svg") == 0 && EndsTagName(lower, at + 4)) {
            if (lower[close - 1] != '/') {
                ++depth;
            } else if (depth == 0) {
                return close + 1;
            }
        } else if (lower.compare(at, 5, "</svg") == 0 && EndsTagName(lower, at + 5) &&
                   --depth == 0) {
            return close + 1;
        }
        at = close + 1;
    }
    return lower.size();
}

// The page with each inline svg element as a picture: litehtml lays out
// HTML alone and would run the drawing's text labels together, so the
// element becomes an img whose data: URL holds the element's own source,
// drawn like an .svg file. Comments and the text of script, style,
// textarea and title elements are left as they are.
std::string InlineSvgAsPictures(std::string html) {
    std::string lower = platform::LowerAscii(html);
    if (lower.find("<svg") == std::string::npos) {
        return html;
    }
    std::string result;
    size_t copied = 0;
    size_t at = 0;
    while ((at = lower.find('<', at)) != std::string::npos) {
        if (lower.compare(at, 4, "<!--") == 0) {
            size_t end = lower.find("-->", at + 4);
            at = end == std::string::npos ? lower.size() : end + 3;
            continue;
        }
        bool raw = false;
        for (std::string_view name : {"script", "style", "textarea", "title"}) {
            if (lower.compare(at + 1, name.size(), name) == 0 &&
                EndsTagName(lower, at + 1 + name.size())) {
                size_t end = lower.find("</" + std::string(name), at + 1);
                at = end == std::string::npos ? lower.size() : end + 1;
                raw = true;
                break;
            }
        }
        if (raw) {
            continue;
        }
        if (lower.compare(at, 4, "<svg") != 0 || !EndsTagName(lower, at + 4)) {
            ++at;
            continue;
        }
        size_t end = SvgElementEnd(lower, at);
        result.append(html, copied, at - copied);
        // The element's name, classes and style stay with its picture, so
        // that links to it and its size and place in the page stay too; a
        // mark tells the viewer that the picture inherits the text style
        // around it, as an svg element does.
        result += "<img data-inline-svg=\"\" alt=\"\"";
        for (std::string_view name : {"id", "class", "style"}) {
            if (std::optional<std::string_view> value = TagAttribute(html, at, name)) {
                result += " " + std::string(name) + "=\"";
                for (char c : *value) {
                    result += c == '"' ? std::string("&quot;") : std::string(1, c);
                }
                result += "\"";
            }
        }
        result += " src=\"" +
                  DataUrlOf("image/svg+xml", std::string_view(html).substr(at, end - at)) + "\">";
        copied = at = end;
    }
    result.append(html, copied);
    return result;
}

} // namespace

ComposedPage ComposePage(const Book& book, const Location& location) {
    ComposedPage page;
    page.path = location.path;
    if (location.path.empty()) {
        page.html = MessagePage("This book has no pages",
                                "<p>None of the titles of its reading list is in the book.</p>");
        return page;
    }
    PageContent content = book.Load(location.path);
    std::string name = ToUtf8(platform::FileNamePart(location.path));
    if (content.missing) {
        // The page the reader came from, if the link was followed from one.
        std::string from;
        if (location.position) {
            if (std::optional<PageRef> page = book.PageAt(*location.position)) {
                from = page->path;
            }
        }
        page.html = MessagePage("Not in this book",
                                "<p>The link leads to <b>" +
                                    EscapeHtml(ToUtf8(LinkAsWritten(from, location.path))) +
                                    "</b>, which is not in this book.</p>"
                                    "<p>Use <i>Back</i> to return.</p>");
        return page;
    }
    if (content.tooLarge > 0) {
        page.html =
            MessagePage("This page is too large to be shown",
                        "<p>The page <b>" + EscapeHtml(ToUtf8(location.path)) +
                            "</b> holds more than " + std::to_string(content.tooLarge >> 20) +
                            " MiB, more than this viewer reads of a file of its kind.</p>"
                            "<p>The rest of the book can still be read.</p>");
        return page;
    }
    if (!content.error.empty()) {
        page.html = MessagePage(
            "This page cannot be shown",
            "<p>The page <b>" + EscapeHtml(ToUtf8(location.path)) +
                "</b> is damaged in the ebook file: " + EscapeHtml(ToUtf8(content.error)) +
                ".</p><p>The rest of the book can still be read.</p>");
        return page;
    }
    bool playable = content.kind == PageKind::sound && IsPlayableSound(content.bytes);
    switch (content.kind) {
    case PageKind::html: {
        // The page's own sheets as the view will read them.
        SheetLoader sheets = [&book](const std::string& from, const std::string& href) {
            return FindSheet(book, from, href);
        };
        // Before any parser sees the page: parsing itself may be what costs.
        if (std::string problem = HtmlBudgetProblem(content.bytes, location.path, sheets);
            !problem.empty()) {
            page.html = TooCostlyPage(location.path, problem);
            break;
        }
        HtmlShape shape = ShapeOf(content.bytes);
        if (shape.tableWork > kMaxTableWork || shape.mostCells > kMaxTableCells) {
            page.html = TooCostlyPage(location.path,
                                      "has a table of " + std::to_string(shape.mostRows) +
                                          " rows, more than this viewer lays out in good time");
            break;
        }
        if (size_t depth = shape.depth; depth > kMaxHtmlDepth) {
            // Layout time grows with the square of the depth.
            page.html = MessagePage(
                "This page cannot be shown",
                "<p>The page <b>" + EscapeHtml(ToUtf8(location.path)) + "</b> nests its parts " +
                    std::to_string(depth) + " levels deep, more than the " +
                    std::to_string(kMaxHtmlDepth) +
                    " this viewer lays out.</p><p>The rest of the book can still be read.</p>");
            break;
        }
        page.kind = ComposedPage::htmlPage;
        page.html = InlineSvgAsPictures(ToUtf8(content.bytes));
        break;
    }
    case PageKind::text:
        page.kind = ComposedPage::textPage;
        page.html = "<html><body style=\"margin: 8px\"><pre>" + EscapeHtml(ToUtf8(content.bytes)) +
                    "</pre></body></html>";
        break;
    case PageKind::picture:
        if (std::optional<PictureHeader> header = ReadPictureHeader(content.bytes);
            header && !FitsPictureBudget(*header)) {
            page.html = MessagePage("This picture is too large to be shown",
                                    "<p>The picture <b>" + EscapeHtml(name) + "</b> claims " +
                                        std::to_string(header->width) + " \u00D7 " +
                                        std::to_string(header->height) + " pixels, more than the " +
                                        std::to_string(kMaxPicturePixels >> 20) +
                                        " megapixels this viewer decodes of a picture.</p>"
                                        "<p>The rest of the book can still be read.</p>");
            break;
        }
        page.kind = ComposedPage::picturePage;
        page.html = "<html><body style=\"margin: 8px; text-align: center; font-family: "
                    "sans-serif\"><p><img src=\"" +
                    LinkToName(platform::FileNamePart(location.path)) + "\"></p><p>" +
                    EscapeHtml(name) + "</p></body></html>";
        break;
    case PageKind::sound:
        if (playable) {
            page.kind = ComposedPage::soundPage;
            page.soundName = platform::FileNamePart(location.path);
            page.soundBytes = std::move(content.bytes);
            page.html = MessagePage("\u266B " + EscapeHtml(name),
                                    "<p>A sound of this book. It plays in the desktop's sound "
                                    "player.</p><p><a href=\"" +
                                        LinkToName(page.soundName) + "\">Play it again</a></p>");
            break;
        }
        [[fallthrough]];
    case PageKind::other:
        page.html = MessagePage(EscapeHtml(name), "<p>This file of " +
                                                      std::to_string(content.bytes.size()) +
                                                      " bytes cannot be shown.</p>");
        break;
    }
    return page;
}

} // namespace book
