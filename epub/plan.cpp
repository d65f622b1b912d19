#include "epub/plan.h"
#include "platform/text.h"

#include "book/html.h"
#include "book/htmlbudget.h"
#include "book/pagecompose.h"
#include "epub/css.h"
#include "epub/names.h"
#include "epub/picture.h"
#include "epub/sound.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/workahead.h"

#include <exception>
#include <set>
#include <unordered_map>

namespace epub {

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A page's title as the package shows it: its file name when the title has
// nothing XML can show (the contents need a text for every page).
std::string ShownTitle(const std::string& title, const std::string& path) {
    std::string text = book::ToUtf8(title);
    if (platform::TrimBlanksAndControls(EscapeXml(text)).empty()) {
        return book::ToUtf8(platform::FileNamePart(path));
    }
    return text;
}

namespace {

using book::PageKind;

// How many bytes of HTML pages the plan keeps as read for the package.
constexpr size_t kMaxKeptDrafts = 64u << 20;

void ThrowIfUnreadable(const book::PageContent& content) {
    if (content.unreadable) {
        throw platform::Error(content.error);
    }
}

bool IsPage(PackageItem::Kind kind) {
    return kind == PackageItem::htmlPage || kind == PackageItem::textPage ||
           kind == PackageItem::picturePage || kind == PackageItem::soundPage;
}

// An address outside the book as a URL: blanks and other bytes that no URL
// holds written as %XX, everything else as it was.
std::string ExternalUrl(std::string_view url) {
    return PercentEncode(platform::TrimBlanksAndControls(url), ":/?#[]@!$&'()*+,;=%");
}

// What reading a page of HTML or text for the package finds: the work that
// depends on the page alone, done apart from the plan so that several pages
// may be read at once.
// A picture or a sound read and made into what the package holds of it (a
// BMP picture's PNG form, a WAV sound's MP3 copy) apart from the plan.
struct Conversion {
    book::PageContent content;            // as read
    std::optional<std::string> converted; // what it became
    std::string why;                      // a picture: why it became nothing
    std::string head;                     // a sound: its first bytes
};

struct PageReading {
    // A page that shows a picture or a sound: the conversion, when one is
    // needed and nothing failed (else the plan does it in its turn).
    std::optional<Conversion> conversion;
    book::PageContent content;
    std::string problem; // HTML beyond the viewer's budget: why
    std::string html;    // HTML in UTF-8, when within the budget
    PageScan scan;
    std::string contentsTitle;  // what the viewer's contents call it (Book::PageTitle)
    std::exception_ptr failure; // a file of the book that cannot be read
};

class Planner {
  public:
    Planner(const book::Book& book, const platform::RunControl& control)
        : book_(book), control_(control) {}

    void Plan() {
        const auto& pages = book_.Pages();
        std::set<const book::SourceEntry*> seen;
        // The pages are read on several threads, ahead of the plan, which
        // takes each page's reading in its turn.
        platform::WorkAhead<PageReading> readings(
            pages.size(), platform::ThreadsFor(control_.threads), [&](size_t i) {
                PageReading reading;
                if (IsReadPage(pages[i].path)) {
                    reading = ReadPage(pages[i].path);
                } else {
                    reading.conversion = Convert(pages[i].path, *pages[i].entry);
                }
                reading.contentsTitle = book_.PageTitle(i);
                return reading;
            });
        for (size_t i = 0; i < pages.size(); ++i) {
            Progress(pages[i].path, static_cast<int>(i * 30 / pages.size()));
            PageReading reading = readings.Take(i);
            if (!seen.insert(pages[i].entry).second) {
                Warn(pages[i].path + ": stands more than once in the reading order; the EPUB "
                                     "shows it once, where it first stands");
                continue;
            }
            std::string title = std::move(reading.contentsTitle);
            if (std::optional<size_t> page =
                    PageFor(pages[i].path, pages[i].entry, true, std::move(reading))) {
                items_[*page].title = ShownTitle(title, pages[i].path);
                contents_.push_back(*page);
            }
        }
        // What the pages and style sheets refer to joins the package in turn,
        // and what that refers to after it.
        for (size_t next = 0; next < items_.size(); ++next) {
            if (Cancelled()) {
                return;
            }
            ResolveReferences(next);
        }
        CheckFragments();
    }

    bool Cancelled() const { return control_.cancel != nullptr && control_.cancel->load(); }
    void Progress(const std::string& file, int percent) const {
        if (control_.progress) {
            control_.progress(file, percent);
        }
    }

    std::vector<PackageItem>& Items() { return items_; }
    const std::vector<size_t>& Contents() const { return contents_; }
    std::vector<std::string>& Warnings() { return warnings_; }
    size_t Pictures() const { return pictures_; }
    size_t PicturesWithoutAlt() const { return picturesWithoutAlt_; }

  private:
    void Warn(const std::string& warning) {
        if (warned_.insert(warning).second) {
            warnings_.push_back(warning);
        }
    }

    size_t AddItem(PackageItem item, const book::SourceEntry* entry, std::string_view extension) {
        item.name = names_.Assign(item.path, extension);
        item.id = "item-" + std::to_string(items_.size() + 1);
        items_.push_back(std::move(item));
        if (entry != nullptr) {
            (IsPage(items_.back().kind) ? pageOf_ : resourceOf_)[entry] = items_.size() - 1;
        }
        return items_.size() - 1;
    }

    // Loads an entry for the package; a warning and nothing when it is not
    // in the book, too large or damaged. A file that cannot be opened or read
    // ends the export (platform::Error): the package would lack it although
    // the book holds it.
    std::optional<book::PageContent> Load(const std::string& path, const std::string& what) {
        return Accept(book_.Load(path), what);
    }
    std::optional<book::PageContent> Accept(book::PageContent content, const std::string& what) {
        ThrowIfUnreadable(content);
        if (content.missing) {
            Warn(what + ": not in the book; left out");
            return std::nullopt;
        }
        if (content.tooLarge > 0) {
            Warn(what + ": holds more than " + std::to_string(content.tooLarge >> 20) +
                 " MiB, more than the viewer reads of a file of its kind; left out");
            return std::nullopt;
        }
        if (!content.error.empty()) {
            Warn(what + ": damaged in the book (" + content.error + "); left out");
            return std::nullopt;
        }
        return content;
    }

    // The page that shows an entry: the page itself, or one that shows the
    // picture or sound. Nothing (and a warning) when the package cannot hold it.
    // reading: the page as ReadPage read it, for a page of HTML or text
    // (else it is read now).
    std::optional<size_t> PageFor(const std::string& path, const book::SourceEntry* entry,
                                  bool linear, std::optional<PageReading> reading = {}) {
        if (auto known = pageOf_.find(entry); known != pageOf_.end()) {
            return known->second;
        }
        if (failed_.count(entry) != 0) {
            return std::nullopt;
        }
        std::optional<size_t> page = MakePage(path, entry, std::move(reading));
        if (!page) {
            failed_.insert(entry);
            return std::nullopt;
        }
        items_[*page].inSpine = true;
        items_[*page].linear = linear;
        return page;
    }

    // Whether a page is read as HTML or text (not a picture's or a sound's).
    static bool IsReadPage(const std::string& path) {
        PageKind kind = book::KindOfName(path);
        return kind != PageKind::picture && kind != PageKind::sound;
    }

    // Reads a page of HTML or text for the package: what depends on the
    // page alone. May run on several threads at once; a failure to read is
    // kept for the plan to raise.
    PageReading ReadPage(const std::string& path) const {
        PageReading reading;
        try {
            reading.content = book_.Load(path);
            const book::PageContent& content = reading.content;
            if (content.unreadable || content.missing || content.tooLarge > 0 ||
                !content.error.empty() || content.kind != PageKind::html) {
                return reading;
            }
            // What the viewer refuses to parse or lay out, as it refuses it:
            // before any parser sees the page.
            reading.problem = book::HtmlBudgetProblem(content.bytes, path, Sheets());
            if (!reading.problem.empty()) {
                return reading;
            }
            reading.html = book::ToUtf8(content.bytes);
            reading.scan = ScanHtml(reading.html);
        } catch (const std::exception&) {
            reading.failure = std::current_exception();
        }
        return reading;
    }

    // Reads a picture or a sound that needs a conversion for the package and
    // converts it, as PictureFor and SoundFor would. May run on several
    // threads at once; nothing when it needs none, or when anything fails
    // (then the plan does it again in its turn, where the failure counts).
    std::optional<Conversion> Convert(const std::string& path,
                                      const book::SourceEntry& entry) const {
        try {
            Conversion conversion;
            auto readable = [](const book::PageContent& content) {
                return !content.unreadable && !content.missing && content.tooLarge == 0 &&
                       content.error.empty();
            };
            if (book::KindOfName(path) == PageKind::picture) {
                const book::MediaKind kind = book::MediaKindOfName(path);
                if (kind == book::MediaKind::svg || book::InfoOf(kind).epubCore) {
                    return std::nullopt;
                }
                conversion.content = book_.Load(path);
                if (readable(conversion.content)) {
                    conversion.converted = BmpToPng(conversion.content.bytes, &conversion.why);
                }
                return conversion;
            }
            conversion.head = book_.ReadHead(entry);
            if (book::SoundKindOf(conversion.head) != book::MediaKind::wav) {
                return std::nullopt;
            }
            conversion.content = book_.Load(path);
            if (readable(conversion.content)) {
                conversion.converted = WavToMp3(conversion.content.bytes);
            }
            return conversion;
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::optional<size_t> MakePage(const std::string& path, const book::SourceEntry* entry,
                                   std::optional<PageReading> read) {
        std::optional<Conversion> conversion;
        if (read) {
            conversion = std::move(read->conversion);
        }
        PackageItem item;
        item.path = path;
        item.mediaType = "application/xhtml+xml";
        item.title = ShownTitle("", path);
        switch (book::KindOfName(path)) {
        case PageKind::picture: {
            std::optional<size_t> picture = PictureFor(path, entry, path, std::move(conversion));
            if (!picture) {
                return std::nullopt;
            }
            item.kind = PackageItem::picturePage;
            item.resource = items_[*picture].name;
            return AddItem(std::move(item), entry, ".xhtml");
        }
        case PageKind::sound: {
            std::optional<size_t> sound = SoundFor(path, entry, path, std::move(conversion));
            if (!sound) {
                return std::nullopt;
            }
            item.kind = PackageItem::soundPage;
            item.resource = items_[*sound].name;
            item.original = items_[*sound].original;
            return AddItem(std::move(item), entry, ".xhtml");
        }
        default:
            break;
        }
        PageReading reading = read ? std::move(*read) : ReadPage(path);
        if (reading.failure) {
            std::rethrow_exception(reading.failure);
        }
        std::optional<book::PageContent> content = Accept(std::move(reading.content), path);
        if (!content) {
            return std::nullopt;
        }
        if (content->kind == PageKind::html) {
            if (!reading.problem.empty()) {
                Warn(path + ": " + reading.problem + "; left out");
                return std::nullopt;
            }
            const std::string& html = reading.html;
            PageScan& scan = reading.scan;
            if (!scan.written) {
                // The shape of its tree, as the viewer checks it.
                if (scan.shape.depth > book::kMaxHtmlDepth) {
                    Warn(path + ": nests its parts " + std::to_string(scan.shape.depth) +
                         " levels deep, more than the viewer lays out; left out");
                } else {
                    Warn(path + ": has a table of " + std::to_string(scan.shape.mostRows) +
                         " rows, more than the viewer lays out in good time; left out");
                }
                return std::nullopt;
            }
            item.kind = PackageItem::htmlPage;
            item.title = ShownTitle(book::HtmlTitle(html), path);
            for (const std::string& problem : scan.problems) {
                Warn(path + ": " + problem);
            }
            pictures_ += scan.pictures;
            std::unordered_set<std::string> told;
            for (const std::string& src : scan.picturesWithoutAlt) {
                ++picturesWithoutAlt_;
                if (told.insert(src).second) {
                    Warn(path + ": the picture " + Quoted(src) +
                         " has no text alternative (alt), so readers who cannot see it learn "
                         "nothing of it");
                }
            }
            item.ids = std::move(scan.ids);
            item.svg = scan.svg;
            item.references = std::move(scan.references);
            // The page as read waits for the package; beyond a budget the
            // writer reads it again instead, so that a large book needs the
            // memory of one page at a time.
            if (keptDrafts_ + html.size() <= kMaxKeptDrafts) {
                keptDrafts_ += html.size();
                item.draft = std::move(scan.draft);
            }
        } else if (content->kind == PageKind::text) {
            item.kind = PackageItem::textPage;
        } else {
            Warn(path + ": a file of a kind that neither the viewer nor an EPUB shows; left out");
            return std::nullopt;
        }
        return AddItem(std::move(item), entry, ".xhtml");
    }

    // The style sheets a page names, read as the viewer reads them.
    book::SheetLoader Sheets() const {
        return [this](const std::string& from,
                      const std::string& href) -> std::optional<book::StyleSheet> {
            book::LinkTarget target = book_.Resolve(from, href);
            if (target.kind != book::LinkTarget::page) {
                return std::nullopt;
            }
            book::PageContent sheet = book_.Load(target.path);
            ThrowIfUnreadable(sheet);
            if (sheet.missing || !sheet.error.empty()) {
                return std::nullopt;
            }
            return book::StyleSheet{target.path, std::move(sheet.bytes)};
        };
    }

    // conversion: the picture as Convert made it, if it did.
    std::optional<size_t> PictureFor(const std::string& path, const book::SourceEntry* entry,
                                     const std::string& what,
                                     std::optional<Conversion> conversion = {}) {
        if (auto known = resourceOf_.find(entry); known != resourceOf_.end()) {
            return known->second;
        }
        if (failed_.count(entry) != 0) {
            return std::nullopt;
        }
        PackageItem item;
        item.kind = PackageItem::picture;
        item.path = path;
        const book::MediaInfo& media = book::InfoOf(book::MediaKindOfName(path));
        std::string extension = media.usual;
        if (book::MediaKindOfName(path) == book::MediaKind::svg) {
            // Written again as a page's inline SVG is: read now for what it
            // refers to.
            item.mediaType = media.type;
            std::optional<book::PageContent> content = Load(path, what);
            // The HTML parser reads it, within the limits of pages.
            std::string problem =
                content ? book::HtmlBudgetProblem(content->bytes, path, Sheets()) : "";
            PageScan scan =
                content && problem.empty() ? ScanSvg(book::ToUtf8(content->bytes)) : PageScan{};
            if (!content || !problem.empty() || !scan.written) {
                if (!problem.empty()) {
                    Warn(what + ": " + problem + "; left out");
                } else if (content) {
                    Warn(what + ": not an SVG picture that an EPUB reader can draw; left out");
                }
                failed_.insert(entry);
                return std::nullopt;
            }
            for (const std::string& problem : scan.problems) {
                Warn(what + ": " + problem);
            }
            item.references = std::move(scan.references);
        } else if (media.epubCore) {
            item.mediaType = media.type;
        } else {
            std::optional<book::PageContent> content =
                conversion ? Accept(std::move(conversion->content), what) : Load(path, what);
            if (!content) {
                failed_.insert(entry);
                return std::nullopt;
            }
            std::string why;
            if (conversion) {
                item.converted = std::move(conversion->converted);
                why = std::move(conversion->why);
            } else {
                item.converted = BmpToPng(content->bytes, &why);
            }
            if (!item.converted) {
                Warn(what + ": " + why + " to be written as PNG; left out");
                failed_.insert(entry);
                return std::nullopt;
            }
            item.mediaType = book::InfoOf(book::MediaKind::png).type;
            extension = book::InfoOf(book::MediaKind::png).usual;
        }
        return AddItem(std::move(item), entry, extension);
    }

    // conversion: the sound as Convert made it, if it did.
    std::optional<size_t> SoundFor(const std::string& path, const book::SourceEntry* entry,
                                   const std::string& what,
                                   std::optional<Conversion> conversion = {}) {
        if (auto known = resourceOf_.find(entry); known != resourceOf_.end()) {
            return known->second;
        }
        if (failed_.count(entry) != 0) {
            return std::nullopt;
        }
        std::string head;
        try {
            head = conversion ? std::move(conversion->head) : book_.ReadHead(*entry);
        } catch (const std::exception& e) {
            if (platform::IsErrorOfKind(e, platform::ErrorKind::io)) {
                throw;
            }
            Warn(what + ": damaged in the book (" + e.what() + "); left out");
            failed_.insert(entry);
            return std::nullopt;
        }
        std::optional<book::MediaKind> kind = book::SoundKindOf(head);
        if (!kind) {
            Warn(what + ": not a sound the viewer plays; left out");
            failed_.insert(entry);
            return std::nullopt;
        }
        const book::MediaInfo& mp3 = book::InfoOf(book::MediaKind::mp3);
        PackageItem item;
        item.kind = PackageItem::sound;
        item.path = path;
        item.mediaType = mp3.type;
        if (*kind == book::MediaKind::wav) {
            // The WAV sound stays for the readers that play it, with an MP3
            // copy for the others.
            std::optional<book::PageContent> content =
                conversion ? Accept(std::move(conversion->content), what) : Load(path, what);
            item.converted = !content     ? std::nullopt
                             : conversion ? std::move(conversion->converted)
                                          : WavToMp3(content->bytes);
            if (!item.converted) {
                Warn(what + ": a WAV sound that has no MP3 copy (its samples are not 8- or 16-bit "
                            "PCM), and EPUB readers need not play WAV; left out");
                failed_.insert(entry);
                return std::nullopt;
            }
            PackageItem original;
            original.kind = PackageItem::originalSound;
            original.path = path;
            original.mediaType = book::InfoOf(*kind).type;
            item.original =
                items_[AddItem(std::move(original), nullptr, book::InfoOf(*kind).usual)].name;
            Warn(what + ": a WAV sound, which EPUB readers need not play; kept, with an MP3 copy "
                        "for the readers that do not");
        } else if (!book::InfoOf(*kind).epubCore) {
            Warn(what + ": a " + std::string(book::InfoOf(*kind).name) +
                 " sound, which EPUB readers do not play; left out");
            failed_.insert(entry);
            return std::nullopt;
        }
        return AddItem(std::move(item), entry, mp3.usual);
    }

    std::optional<size_t> StyleSheetFor(const std::string& path, const book::SourceEntry* entry) {
        if (auto known = resourceOf_.find(entry); known != resourceOf_.end()) {
            return known->second;
        }
        if (failed_.count(entry) != 0) {
            return std::nullopt;
        }
        std::optional<book::PageContent> content = Load(path, path);
        if (!content) {
            failed_.insert(entry);
            return std::nullopt;
        }
        PackageItem item;
        item.kind = PackageItem::styleSheet;
        item.path = path;
        item.mediaType = "text/css";
        CleanCss clean = CleanStyleSheet(book::ToUtf8(content->bytes));
        if (clean.dropped) {
            Warn(path + ": holds rules or declarations that CSS readers drop; left out");
        }
        for (const CssReference& css : CssReferences(clean.css)) {
            item.references.push_back(
                {css.import ? Reference::styleSheet : Reference::picture, css.url});
        }
        return AddItem(std::move(item), entry, ".css");
    }

    // Resolves what the item at index refers to (each reference once).
    void ResolveReferences(size_t index) {
        std::vector<Reference> references = std::move(items_[index].references);
        if (!references.empty()) {
            Progress(items_[index].path, 30);
        }
        for (const Reference& reference : references) {
            if (items_[index].rewrites.count(reference) == 0) {
                Rewrite rewrite = Resolve(index, reference);
                items_[index].rewrites[reference] = rewrite;
            }
        }
    }

    // What a reference of the item at index becomes.
    Rewrite Resolve(size_t index, const Reference& reference) {
        const std::string from = items_[index].path;
        book::LinkTarget target = book_.Resolve(from, reference.value);
        std::string quoted = Quoted(reference.value);
        switch (reference.kind) {
        case Reference::link:
            return ResolveLink(index, reference, target);
        case Reference::picture:
            if (target.kind == book::LinkTarget::external) {
                Warn(from + ": the picture " + quoted +
                     " lies outside the book, where an EPUB may not reach; left out");
            } else if (target.kind == book::LinkTarget::missing) {
                Warn(from + ": the picture " + quoted + " is not in the book; left out");
            } else if (target.kind == book::LinkTarget::page &&
                       book::KindOfName(target.path) == PageKind::picture) {
                if (std::optional<size_t> picture =
                        PictureFor(target.path, book_.Find(target.path), target.path)) {
                    return {Rewrite::href, items_[*picture].name};
                }
            }
            return {};
        case Reference::styleSheet:
            if (target.kind == book::LinkTarget::page) {
                if (std::optional<size_t> sheet =
                        StyleSheetFor(target.path, book_.Find(target.path))) {
                    return {Rewrite::href, items_[*sheet].name};
                }
                return {};
            }
            if (target.kind == book::LinkTarget::missing ||
                target.kind == book::LinkTarget::external) {
                Warn(from + ": the style sheet " + quoted + " is not in the book; left out");
            }
            return {};
        }
        return {};
    }

    Rewrite ResolveLink(size_t index, const Reference& reference, const book::LinkTarget& target) {
        const std::string from = items_[index].path;
        std::string quoted = Quoted(reference.value);
        switch (target.kind) {
        case book::LinkTarget::none:
            return {};
        case book::LinkTarget::external:
            return {Rewrite::href, ExternalUrl(target.url)};
        case book::LinkTarget::missing:
            Warn(from + ": the link " + quoted +
                 " leads to nothing in the book; written as plain text");
            return {};
        case book::LinkTarget::sound:
            if (std::optional<size_t> sound =
                    SoundFor(target.path, book_.Find(target.path), from + ": the link " + quoted)) {
                return {Rewrite::audio, items_[*sound].name, items_[*sound].original};
            }
            return {};
        case book::LinkTarget::page:
            break;
        }
        std::optional<size_t> page = PageFor(target.path, book_.Find(target.path), false);
        if (!page) {
            Warn(from + ": the link " + quoted +
                 " leads to a page the EPUB does not hold; "
                 "written as plain text");
            return {};
        }
        std::string href = items_[*page].name;
        if (!target.fragment.empty()) {
            std::string id = AnchorId(platform::PercentDecode(target.fragment));
            fragments_.push_back({index, reference, *page, id});
            href += "#" + id;
        }
        return {Rewrite::href, href};
    }

    // A fragment that names no anchor of its page would be a broken link:
    // the link leads to the page's top instead, as the viewer's does.
    void CheckFragments() {
        for (const Fragment& f : fragments_) {
            const PackageItem& target = items_[f.target];
            if (target.kind == PackageItem::htmlPage && target.ids.count(f.id) != 0) {
                continue;
            }
            Rewrite& rewrite = items_[f.from].rewrites[f.reference];
            rewrite.value = target.name;
            Warn(items_[f.from].path + ": the link " + Quoted(f.reference.value) +
                 " names an anchor that its page does not have; it leads to the page's top");
        }
    }

    struct Fragment {
        size_t from;
        Reference reference;
        size_t target;
        std::string id;
    };

    const book::Book& book_;
    const platform::RunControl& control_;
    PackageNames names_;
    std::vector<PackageItem> items_;
    std::vector<size_t> contents_;
    std::unordered_map<const book::SourceEntry*, size_t> pageOf_;
    std::unordered_map<const book::SourceEntry*, size_t> resourceOf_;
    std::set<const book::SourceEntry*> failed_;
    std::vector<Fragment> fragments_;
    std::vector<std::string> warnings_;
    size_t pictures_ = 0; // <img> of the HTML pages
    size_t picturesWithoutAlt_ = 0;
    std::set<std::string> warned_;
    size_t keptDrafts_ = 0; // bytes of the pages whose drafts are kept
};

} // namespace

PackagePlan PlanPackage(const book::Book& book, const platform::RunControl& control) {
    Planner planner(book, control);
    planner.Plan();
    PackagePlan plan;
    plan.cancelled = planner.Cancelled();
    plan.items = std::move(planner.Items());
    plan.contents = planner.Contents();
    plan.warnings = std::move(planner.Warnings());
    plan.pagePictures = planner.Pictures();
    plan.picturesWithoutAlt = planner.PicturesWithoutAlt();
    return plan;
}

} // namespace epub
