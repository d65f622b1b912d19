#include "epub/exporter.h"

#include "archive/backup.h"
#include "archive/stream.h"
#include "epub/container.h"
#include "epub/css.h"
#include "epub/names.h"
#include "epub/package.h"
#include "epub/picture.h"
#include "epub/sound.h"
#include "epub/xhtml.h"
#include "platform/errors.h"
#include "platform/linelist.h"
#include "platform/paths.h"
#include "viewer/html.h"
#include "viewer/pagecompose.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <unistd.h>
#include <unordered_map>

namespace epub {

namespace {

using viewer::PageKind;

// One file of the package made from the book.
struct Item {
    enum Kind {
        htmlPage,
        textPage,
        picturePage,
        soundPage,
        picture,
        sound,
        originalSound,
        styleSheet
    };
    Kind kind = htmlPage;
    std::string path; // in the book
    std::string name; // in the package
    std::string id;
    std::string mediaType;
    std::string title;    // pages
    std::string resource; // picture and sound pages: what they show
    bool inSpine = false;
    bool linear = true;
    std::unordered_set<std::string> ids;                     // HTML pages: their anchors
    std::map<std::pair<int, std::string>, Rewrite> rewrites; // by reference
    // A picture or sound made from the book's: a BMP picture's PNG form, a
    // WAV sound's MP3 copy.
    std::optional<std::string> converted;
    std::string original; // a sound's copy: the name of the book's own sound
};

bool IsPage(Item::Kind kind) {
    return kind == Item::htmlPage || kind == Item::textPage || kind == Item::picturePage ||
           kind == Item::soundPage;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// A page's title as the package shows it: its file name when the title has
// nothing XML can show (the contents need a text for every page).
std::string ShownTitle(const std::string& title, const std::string& path) {
    if (platform::TrimBlanksAndControls(EscapeXml(PageBytesToUtf8(title))).empty()) {
        return platform::FileNamePart(path);
    }
    return title;
}

// An address outside the book as a URL: blanks and other bytes that no URL
// holds written as %XX, everything else as it was.
std::string ExternalUrl(std::string_view url) {
    return PercentEncode(platform::TrimBlanksAndControls(url), ":/?#[]@!$&'()*+,;=%");
}

class Planner {
  public:
    Planner(const viewer::Book& book, const ExportControl& control)
        : book_(book), control_(control) {}

    void Plan() {
        const auto& pages = book_.Pages();
        std::set<const archive::Entry*> seen;
        for (size_t i = 0; i < pages.size(); ++i) {
            Progress(pages[i].path, static_cast<int>(i * 30 / pages.size()));
            if (!seen.insert(pages[i].entry).second) {
                Warn(pages[i].path + ": stands more than once in the reading order; the EPUB "
                                     "shows it once, where it first stands");
                continue;
            }
            if (std::optional<size_t> page = PageFor(pages[i].path, pages[i].entry, true)) {
                items_[*page].title = ShownTitle(book_.PageTitle(i), pages[i].path);
                contents_.push_back(*page);
            }
        }
        // Pages that links lead to are read as they are found.
        for (size_t next = 0; next < items_.size(); ++next) {
            if (Cancelled()) {
                return;
            }
            if (items_[next].kind == Item::htmlPage) {
                ScanPage(next);
            } else if (items_[next].kind == Item::styleSheet) {
                ScanStyleSheet(next);
            }
        }
        CheckFragments();
    }

    bool Cancelled() const { return control_.cancel != nullptr && control_.cancel->load(); }
    void Progress(const std::string& file, int percent) const {
        if (control_.progress) {
            control_.progress(file, percent);
        }
    }

    std::vector<Item>& Items() { return items_; }
    const std::vector<size_t>& Contents() const { return contents_; }
    std::vector<std::string>& Warnings() { return warnings_; }

  private:
    void Warn(const std::string& warning) {
        if (warned_.insert(warning).second) {
            warnings_.push_back(warning);
        }
    }

    size_t AddItem(Item item, const archive::Entry* entry, std::string_view extension) {
        item.name = names_.Assign(item.path, extension);
        item.id = "item-" + std::to_string(items_.size() + 1);
        items_.push_back(std::move(item));
        if (entry != nullptr) {
            (IsPage(items_.back().kind) ? pageOf_ : resourceOf_)[entry] = items_.size() - 1;
        }
        return items_.size() - 1;
    }

    // Loads an entry for the package; a warning and nothing when it cannot be read.
    std::optional<viewer::PageContent> Load(const std::string& path, const std::string& what) {
        viewer::PageContent content = book_.Load(path);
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
    std::optional<size_t> PageFor(const std::string& path, const archive::Entry* entry,
                                  bool linear) {
        if (auto known = pageOf_.find(entry); known != pageOf_.end()) {
            return known->second;
        }
        if (failed_.count(entry) != 0) {
            return std::nullopt;
        }
        std::optional<size_t> page = MakePage(path, entry);
        if (!page) {
            failed_.insert(entry);
            return std::nullopt;
        }
        items_[*page].inSpine = true;
        items_[*page].linear = linear;
        return page;
    }

    std::optional<size_t> MakePage(const std::string& path, const archive::Entry* entry) {
        Item item;
        item.path = path;
        item.mediaType = "application/xhtml+xml";
        item.title = platform::FileNamePart(path);
        switch (viewer::KindOfName(path)) {
        case PageKind::picture: {
            std::optional<size_t> picture = PictureFor(path, entry, path);
            if (!picture) {
                return std::nullopt;
            }
            item.kind = Item::picturePage;
            item.resource = items_[*picture].name;
            return AddItem(std::move(item), entry, ".xhtml");
        }
        case PageKind::sound: {
            std::optional<size_t> sound = SoundFor(path, entry, path);
            if (!sound) {
                return std::nullopt;
            }
            item.kind = Item::soundPage;
            item.resource = items_[*sound].name;
            item.original = items_[*sound].original;
            return AddItem(std::move(item), entry, ".xhtml");
        }
        default:
            break;
        }
        std::optional<viewer::PageContent> content = Load(path, path);
        if (!content) {
            return std::nullopt;
        }
        if (content->kind == PageKind::html) {
            if (size_t depth = viewer::HtmlDepth(content->bytes); depth > viewer::kMaxHtmlDepth) {
                Warn(path + ": nests its parts " + std::to_string(depth) +
                     " levels deep, more than the viewer lays out; left out");
                return std::nullopt;
            }
            item.kind = Item::htmlPage;
            item.title = ShownTitle(viewer::HtmlTitle(PageBytesToUtf8(content->bytes)), path);
        } else if (content->kind == PageKind::text) {
            item.kind = Item::textPage;
        } else {
            Warn(path + ": a file of a kind that neither the viewer nor an EPUB shows; left out");
            return std::nullopt;
        }
        return AddItem(std::move(item), entry, ".xhtml");
    }

    std::optional<size_t> PictureFor(const std::string& path, const archive::Entry* entry,
                                     const std::string& what) {
        if (auto known = resourceOf_.find(entry); known != resourceOf_.end()) {
            return known->second;
        }
        if (failed_.count(entry) != 0) {
            return std::nullopt;
        }
        Item item;
        item.kind = Item::picture;
        item.path = path;
        item.mediaType = CorePictureType(path);
        std::string extension = platform::LowerAscii(platform::ExtensionOf(path));
        if (extension == ".jpeg") {
            extension = ".jpg";
        }
        if (item.mediaType.empty()) {
            std::optional<viewer::PageContent> content = Load(path, what);
            if (!content) {
                failed_.insert(entry);
                return std::nullopt;
            }
            item.converted = BmpToPng(content->bytes);
            if (!item.converted) {
                Warn(what + ": a picture that cannot be read to be written as PNG; left out");
                failed_.insert(entry);
                return std::nullopt;
            }
            item.mediaType = "image/png";
            extension = ".png";
        }
        return AddItem(std::move(item), entry, extension);
    }

    std::optional<size_t> SoundFor(const std::string& path, const archive::Entry* entry,
                                   const std::string& what) {
        if (auto known = resourceOf_.find(entry); known != resourceOf_.end()) {
            return known->second;
        }
        if (failed_.count(entry) != 0) {
            return std::nullopt;
        }
        std::string head;
        try {
            head = entry->records.empty() ? std::string() : book_.Reader().ReadChunk(*entry, 0);
        } catch (const std::exception& e) {
            Warn(what + ": damaged in the book (" + e.what() + "); left out");
            failed_.insert(entry);
            return std::nullopt;
        }
        if (!viewer::IsPlayableSound(head)) {
            Warn(what + ": not a sound the viewer plays; left out");
            failed_.insert(entry);
            return std::nullopt;
        }
        Item item;
        item.kind = Item::sound;
        item.path = path;
        item.mediaType = "audio/mpeg";
        std::string kind = SoundKind(head);
        if (kind == "WAV") {
            // The WAV sound stays for the readers that play it, with an MP3
            // copy for the others.
            std::optional<viewer::PageContent> content = Load(path, what);
            item.converted = content ? WavToMp3(content->bytes) : std::nullopt;
            if (!item.converted) {
                Warn(what + ": a WAV sound that has no MP3 copy (its samples are not 8- or 16-bit "
                            "PCM), and EPUB readers need not play WAV; left out");
                failed_.insert(entry);
                return std::nullopt;
            }
            Item original;
            original.kind = Item::originalSound;
            original.path = path;
            original.mediaType = "audio/wav";
            item.original = items_[AddItem(std::move(original), nullptr, ".wav")].name;
            Warn(what + ": a WAV sound, which EPUB readers need not play; kept, with an MP3 copy "
                        "for the readers that do not");
        } else if (kind != "MP3") {
            Warn(what + ": a " + kind + " sound, which EPUB readers do not play; left out");
            failed_.insert(entry);
            return std::nullopt;
        }
        return AddItem(std::move(item), entry, ".mp3");
    }

    std::optional<size_t> StyleSheetFor(const std::string& path, const archive::Entry* entry) {
        if (auto known = resourceOf_.find(entry); known != resourceOf_.end()) {
            return known->second;
        }
        Item item;
        item.kind = Item::styleSheet;
        item.path = path;
        item.mediaType = "text/css";
        return AddItem(std::move(item), entry, ".css");
    }

    void ScanPage(size_t index) {
        const std::string path = items_[index].path;
        Progress(path, 30);
        std::optional<viewer::PageContent> content = Load(path, path);
        if (!content) {
            return;
        }
        PageScan scan = ScanHtml(PageBytesToUtf8(content->bytes));
        items_[index].ids = std::move(scan.ids);
        for (const Reference& reference : scan.references) {
            auto key = std::make_pair(static_cast<int>(reference.kind), reference.value);
            if (items_[index].rewrites.count(key) == 0) {
                Rewrite rewrite = Resolve(index, reference);
                items_[index].rewrites[key] = rewrite;
            }
        }
    }

    void ScanStyleSheet(size_t index) {
        const std::string path = items_[index].path;
        std::optional<viewer::PageContent> content = Load(path, path);
        if (!content) {
            return;
        }
        for (const CssReference& css : CssReferences(content->bytes)) {
            Reference reference{css.import ? Reference::styleSheet : Reference::picture, css.url};
            auto key = std::make_pair(static_cast<int>(reference.kind), reference.value);
            if (items_[index].rewrites.count(key) == 0) {
                items_[index].rewrites[key] = Resolve(index, reference);
            }
        }
    }

    // What a reference of the item at index becomes.
    Rewrite Resolve(size_t index, const Reference& reference) {
        const std::string from = items_[index].path;
        viewer::LinkTarget target = book_.Resolve(from, reference.value);
        std::string quoted = Quoted(reference.value);
        switch (reference.kind) {
        case Reference::link:
            return ResolveLink(index, reference, target);
        case Reference::picture:
            if (target.kind == viewer::LinkTarget::external) {
                Warn(from + ": the picture " + quoted +
                     " lies outside the book, where an EPUB may not reach; left out");
            } else if (target.kind == viewer::LinkTarget::missing) {
                Warn(from + ": the picture " + quoted + " is not in the book; left out");
            } else if (target.kind == viewer::LinkTarget::page &&
                       viewer::KindOfName(target.path) == PageKind::picture) {
                if (std::optional<size_t> picture =
                        PictureFor(target.path, book_.Find(target.path), target.path)) {
                    return {Rewrite::href, items_[*picture].name};
                }
            }
            return {};
        case Reference::styleSheet:
            if (target.kind == viewer::LinkTarget::page) {
                return {Rewrite::href,
                        items_[*StyleSheetFor(target.path, book_.Find(target.path))].name};
            }
            if (target.kind == viewer::LinkTarget::missing ||
                target.kind == viewer::LinkTarget::external) {
                Warn(from + ": the style sheet " + quoted + " is not in the book; left out");
            }
            return {};
        }
        return {};
    }

    Rewrite ResolveLink(size_t index, const Reference& reference,
                        const viewer::LinkTarget& target) {
        const std::string from = items_[index].path;
        std::string quoted = Quoted(reference.value);
        switch (target.kind) {
        case viewer::LinkTarget::none:
            return {};
        case viewer::LinkTarget::external:
            return {Rewrite::href, ExternalUrl(target.url)};
        case viewer::LinkTarget::missing:
            Warn(from + ": the link " + quoted +
                 " leads to nothing in the book; written as plain text");
            return {};
        case viewer::LinkTarget::sound:
            if (std::optional<size_t> sound =
                    SoundFor(target.path, book_.Find(target.path), from + ": the link " + quoted)) {
                return {Rewrite::audio, items_[*sound].name, items_[*sound].original};
            }
            return {};
        case viewer::LinkTarget::page:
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
            std::string id = AnchorId(viewer::PercentDecode(target.fragment));
            fragments_.push_back(
                {index, {static_cast<int>(reference.kind), reference.value}, *page, id});
            href += "#" + id;
        }
        return {Rewrite::href, href};
    }

    // A fragment that names no anchor of its page would be a broken link:
    // the link leads to the page's top instead, as the viewer's does.
    void CheckFragments() {
        for (const Fragment& f : fragments_) {
            const Item& target = items_[f.target];
            if (target.kind == Item::htmlPage && target.ids.count(f.id) != 0) {
                continue;
            }
            Rewrite& rewrite = items_[f.from].rewrites[f.key];
            rewrite.value = target.name;
            Warn(items_[f.from].path + ": the link " + Quoted(f.key.second) +
                 " names an anchor that its page does not have; it leads to the page's top");
        }
    }

    struct Fragment {
        size_t from;
        std::pair<int, std::string> key;
        size_t target;
        std::string id;
    };

    const viewer::Book& book_;
    const ExportControl& control_;
    PackageNames names_;
    std::vector<Item> items_;
    std::vector<size_t> contents_;
    std::unordered_map<const archive::Entry*, size_t> pageOf_;
    std::unordered_map<const archive::Entry*, size_t> resourceOf_;
    std::set<const archive::Entry*> failed_;
    std::vector<Fragment> fragments_;
    std::vector<std::string> warnings_;
    std::set<std::string> warned_;
};

// The bytes of one item of the package.
std::string ItemBytes(const viewer::Book& book, const Item& item, const std::string& language) {
    auto rewrite = [&item](const Reference& reference) {
        auto found = item.rewrites.find({static_cast<int>(reference.kind), reference.value});
        return found == item.rewrites.end() ? Rewrite{} : found->second;
    };
    auto bytesOf = [&book, &item] {
        viewer::PageContent content = book.Load(item.path);
        if (!content.error.empty() || content.missing || content.tooLarge > 0) {
            throw platform::Error("Cannot read " + item.path + " from the book" +
                                  (content.error.empty() ? "" : ": " + content.error));
        }
        return std::move(content.bytes);
    };
    std::string name = EscapeXml(PageBytesToUtf8(platform::FileNamePart(item.path)));
    switch (item.kind) {
    case Item::htmlPage:
        return HtmlToXhtml(PageBytesToUtf8(bytesOf()), PageBytesToUtf8(item.title), language,
                           rewrite);
    case Item::textPage:
        return XhtmlDocument(PageBytesToUtf8(item.title), language,
                             "<pre>" + EscapeXml(PageBytesToUtf8(bytesOf())) + "</pre>");
    case Item::picturePage:
        return XhtmlDocument(PageBytesToUtf8(item.title), language,
                             "<div style=\"text-align: center\"><p><img src=\"" +
                                 EscapeXml(item.resource) + "\" alt=\"" + name +
                                 "\" style=\"max-width: 100%\"/></p><p>" + name + "</p></div>");
    case Item::soundPage:
        return XhtmlDocument(PageBytesToUtf8(item.title), language,
                             "<h2>\u266B " + name + "</h2>\n<p>" +
                                 AudioMarkup(item.resource, item.original) + "</p>");
    case Item::picture:
    case Item::sound:
        return item.converted ? *item.converted : bytesOf();
    case Item::originalSound:
        return bytesOf();
    case Item::styleSheet:
        return RewriteCss(
            PageBytesToUtf8(bytesOf()),
            [&rewrite](const CssReference& css) -> std::optional<std::string> {
                Rewrite target =
                    rewrite({css.import ? Reference::styleSheet : Reference::picture, css.url});
                if (target.kind != Rewrite::href) {
                    return std::nullopt;
                }
                return target.value;
            });
    }
    return {};
}

time_t ModifiedTime(time_t given) {
    if (given >= 0) {
        return given;
    }
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        long long seconds = std::strtoll(epoch, &end, 10);
        if (end != epoch && *end == '\0' && seconds >= 0) {
            return static_cast<time_t>(seconds);
        }
    }
    return time(nullptr);
}

std::string Iso8601(time_t when) {
    struct tm utc {};
    gmtime_r(&when, &utc);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// SHA-1 over the package's files as they are written, for the identifier.
class ContentDigest {
  public:
    ContentDigest() : context_(EVP_MD_CTX_new()) {
        EVP_DigestInit_ex(context_, EVP_sha1(), nullptr);
    }
    ~ContentDigest() { EVP_MD_CTX_free(context_); }
    ContentDigest(const ContentDigest&) = delete;
    ContentDigest& operator=(const ContentDigest&) = delete;

    void Add(const std::string& name, const std::string& bytes) {
        std::string head = name + '\0' + std::to_string(bytes.size()) + '\0';
        EVP_DigestUpdate(context_, head.data(), head.size());
        EVP_DigestUpdate(context_, bytes.data(), bytes.size());
    }
    std::string Urn() {
        unsigned char sha1[20] = {};
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_, sha1, &length);
        return UuidUrn(sha1);
    }

  private:
    EVP_MD_CTX* context_;
};

bool IsLanguage(std::string_view text) {
    if (text.empty() || text.size() > 35) {
        return false;
    }
    for (char c : text) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) {
            return false;
        }
    }
    return std::isalpha(static_cast<unsigned char>(text[0])) && text.back() != '-';
}

} // namespace

ExportResult ExportEpub(const viewer::Book& book, const std::string& target,
                        const ExportOptions& options, const ExportControl& control) {
    ExportResult result;
    if (!IsLanguage(options.language)) {
        result.error = Quoted(options.language) + " is not a language tag (such as en or de-CH)";
        return result;
    }
    Planner planner(book, control);
    planner.Plan();
    result.warnings = planner.Warnings();
    if (planner.Cancelled()) {
        result.error = kExportCancelled;
        return result;
    }
    std::vector<Item>& items = planner.Items();
    if (planner.Contents().empty()) {
        result.error = "The book has no page that an EPUB can hold";
        return result;
    }

    PackageInfo info;
    info.title = platform::TrimBlanksAndControls(
        ShownTitle(!options.title.empty() ? options.title : book.Title(), book.FileName()));
    if (platform::TrimBlanksAndControls(EscapeXml(info.title)).empty()) {
        info.title = "Untitled";
    }
    info.language = options.language;
    const time_t modified = ModifiedTime(options.modified);
    info.modified = Iso8601(modified);

    std::vector<NavPoint> contents;
    for (size_t index : planner.Contents()) {
        contents.push_back({PageBytesToUtf8(items[index].title), items[index].name});
    }
    std::vector<ManifestItem> manifest{{"nav", kNavName, "application/xhtml+xml", "nav"}};
    std::vector<SpineItem> spine;
    for (const Item& item : items) {
        manifest.push_back({item.id, item.name, item.mediaType, ""});
        if (item.inSpine) {
            spine.push_back({item.id, item.linear});
        }
    }
    manifest.push_back({"ncx", kNcxName, "application/x-dtbncx+xml", ""});
    result.pages = spine.size();

    // The files are made as they are written; the identifier comes from
    // them all, so the NCX and the package document that carry it come last.
    ContentDigest digest;
    std::vector<bool> digested(items.size() + 1, false);
    auto digestOnce = [&digest, &digested](size_t slot, const std::string& name,
                                           const std::string& bytes) {
        if (!digested[slot]) {
            digested[slot] = true;
            digest.Add(name, bytes);
        }
    };
    std::string folder = kPackageFolder;
    ContainerWriter container;
    container.Add("META-INF/container.xml", [] { return ContainerXml(); });
    container.Add(folder + kNavName, [&] {
        std::string nav = NavDocument(info, contents);
        digestOnce(items.size(), kNavName, nav);
        return nav;
    });
    std::string current; // the book's file being written
    for (size_t i = 0; i < items.size(); ++i) {
        container.Add(folder + items[i].name, [&, i] {
            current = items[i].path;
            std::string bytes = ItemBytes(book, items[i], info.language);
            digestOnce(i, items[i].name, bytes);
            return bytes;
        });
    }
    std::optional<std::string> identifier;
    auto urn = [&]() -> const std::string& {
        if (!identifier) {
            identifier = digest.Urn();
        }
        return *identifier;
    };
    container.Add(folder + kNcxName, [&] {
        info.identifier = urn();
        return NcxDocument(info, contents);
    });
    container.Add(folder + kPackageName, [&] {
        info.identifier = urn();
        return PackageDocument(info, manifest, spine, "ncx");
    });

    auto progress = [&control, &current](double done) {
        if (control.progress) {
            control.progress(current, 30 + static_cast<int>(done * 70));
        }
    };
    if (!container.Write(target, modified, progress, control.cancel, result.error)) {
        if (result.error == "Cancelled") {
            result.error = kExportCancelled;
        }
        return result;
    }
    if (control.progress) {
        control.progress("", 100);
    }
    result.written = true;
    return result;
}

std::unique_ptr<viewer::Book> BookFromTitles(const std::vector<std::string>& titles,
                                             const std::string& bookName, const std::string& target,
                                             const ExportControl& control) {
    std::string folder = platform::FolderPart(platform::ExpandFullPath(target));
    std::string pattern = folder + ".quirebind-epub-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw platform::CannotCreate(pattern);
    }
    const std::string scratch = buffer.data();
    const std::string readingList = scratch + "/book.rea";
    const std::string archivePath = scratch + "/book.qba";
    struct Cleanup {
        const std::string& folder;
        const std::string& readingList;
        const std::string& archive;
        ~Cleanup() {
            ::unlink(readingList.c_str());
            ::unlink(archive.c_str());
            ::rmdir(folder.c_str());
        }
    } cleanup{scratch, readingList, archivePath};

    platform::WriteLineList(readingList, titles);
    std::vector<std::string> writerList{readingList};
    writerList.insert(writerList.end(), titles.begin(), titles.end());

    archive::FileOutputStream stream;
    if (!stream.Open(archivePath, true)) {
        throw platform::CannotCreate(archivePath);
    }
    archive::TBackupFile writer;
    writer.SetCompressionLevel(archive::clNone);
    std::string writerError;
    writer.OnError = [&writerError](archive::TBackupFile*, int, const std::string& message) {
        writerError = message;
    };
    writer.OnProgress = [&control](archive::TBackupFile*, const std::string& file,
                                   archive::TPercentage percent, bool& Continue) {
        if (control.progress) {
            control.progress(file, percent);
        }
        if (control.cancel != nullptr && control.cancel->load()) {
            Continue = false;
        }
    };
    if (control.openSource) {
        writer.OpenSourceFile = control.openSource;
    }
    bool written = writer.BackupToStream(writerList, &stream);
    written = stream.Close() && written;
    if (control.cancel != nullptr && control.cancel->load()) {
        throw platform::Error(kExportCancelled);
    }
    if (!written) {
        throw platform::Error(!writerError.empty()
                                  ? "The book's files cannot be read: " + writerError
                                  : "The book's files cannot be read");
    }
    return viewer::Book::Open(archivePath, bookName, archive::Layout::archive);
}

} // namespace epub
