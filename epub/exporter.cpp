/*
 * Turns a book into an EPUB file in three stages: PlanPackage decides which files the package
 * holds and how references between them are rewritten, then the metadata, manifest and spine are
 * built from that plan, and finally a ContainerWriter writes each file as its maker runs.
 * ItemBytes makes the book's files ahead of their turn, while their bytes reach a SHA-1 digest in
 * package order. The identifier taken from that digest goes into the NCX and the package document,
 * so those two are added last. A chosen cover gets its own page, first in the spine. Bad options,
 * planning errors, an empty contents list or a cover that cannot be found all end the run before
 * the container is written.
 */
#include "epub/exporter.h"

#include "book/media.h"
#include "book/pagecompose.h"
#include "epub/container.h"
#include "epub/css.h"
#include "epub/cssvalues.h"
#include "epub/names.h"
#include "epub/package.h"
#include "epub/plan.h"
#include "epub/xhtml.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/workahead.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <optional>

namespace epub {

namespace {

// The bytes of one item of the package.
std::string ItemBytes(const book::Book& book, const PackageItem& item,
                      const std::string& language) {
    // Looks up how the plan rewrites a reference on this item. A reference with no entry gets a
    // default Rewrite, so the writers below get an answer for every reference, mapped or not.
    auto rewrite = [&item](const Reference& reference) {
        auto found = item.rewrites.find(reference);
        return found == item.rewrites.end() ? Rewrite{} : found->second;
    };
    // Reads the item's file only when a case needs it, so picture pages, sound pages and converted
    // items never read from the book.
    auto bytesOf = [&book, &item] {
        book::PageContent content = book.Load(item.path);
        // A read error, a missing file or one over the size limit fails the whole export. The
        // error kind is limit when the file was too large and io otherwise, and the book's own
        // message is added when it gave one.
        if (!content.error.empty() || content.missing || content.tooLarge > 0) {
            throw platform::Error("Cannot read " + item.path + " from the book" +
                                      (content.error.empty() ? "" : ": " + content.error),
                                  content.tooLarge > 0 ? platform::ErrorKind::limit
                                                       : platform::ErrorKind::io);
        }
        return std::move(content.bytes);
    };
    // The file name without folders, converted to UTF-8 and escaped, is the visible label (and the
    // alt text) of picture and sound pages.
    std::string name = EscapeXml(book::ToUtf8(platform::FileNamePart(item.path)));
    switch (item.kind) {
    case PackageItem::htmlPage:
        // An HTML page that was parsed while planning is written from that draft; otherwise its
        // file is read again and converted whole.
        if (item.draft) {
            return WritePage(*item.draft, item.title, language, rewrite);
        }
        return HtmlToXhtml(book::ToUtf8(bytesOf()), item.title, language, rewrite);
    case PackageItem::textPage:
        // Plain text is escaped and kept inside pre, so its line breaks and spacing survive.
        return XhtmlDocument(item.title, language,
                             "<pre>" + EscapeXml(book::ToUtf8(bytesOf())) + "</pre>");
    case PackageItem::picturePage:
        return XhtmlDocument(item.title, language,
                             "<div style=\"text-align: center\"><p><img src=\"" +
                                 EscapeXml(item.resource) + "\" alt=\"" + name +
                                 "\" style=\"max-width: 100%\"/></p><p>" + name + "</p></div>");
    case PackageItem::soundPage:
        return XhtmlDocument(item.title, language,
                             "<h2>\u266B " + name + "</h2>\n<p>" +
                                 AudioMarkup(item.resource, item.original) + "</p>");
    case PackageItem::picture:
        // An SVG picture is read and scanned again here so that its references can be rewritten
        // like those of a page.
        if (item.mediaType == book::InfoOf(book::MediaKind::svg).type) {
            PageScan svg = ScanSvg(book::ToUtf8(bytesOf()));
            if (!svg.written) {
                // The file was read as a picture when the package was planned.
                throw platform::Error("Cannot read " + item.path +
                                      " from the book as an SVG picture any more");
            }
            return WriteSvgFile(*svg.draft, rewrite);
        }
        // A picture converted while planning is written from the bytes the plan holds, without
        // reading the book.
        return item.converted ? *item.converted : bytesOf();
    case PackageItem::sound:
        return item.converted ? *item.converted : bytesOf();
    case PackageItem::originalSound:
        return bytesOf();
    case PackageItem::styleSheet:
        // A style sheet is cleaned first, and its references are then rewritten in the cleaned
        // text.
        return RewriteStyleSheet(CleanStyleSheet(book::ToUtf8(bytesOf())).css, rewrite);
    }
    // Reached only for a kind value the switch does not list; such an item is written empty.
    return {};
}

// Picks the time stamped into the package: a given non-negative time wins, then SOURCE_DATE_EPOCH,
// then the clock. The variable must be a whole decimal number of seconds: "42" gives 42, while
// "42s" (end stops at 's') or an empty value (end stays at the start) fall through to the clock.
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

// Formats the time in UTC, with seconds and a trailing Z, as dcterms:modified takes it. The 20
// characters fit the 32-byte buffer.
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
    // Owns one SHA-1 context for its whole life. Copying is deleted so that the context is freed
    // exactly once.
    ContentDigest() : context_(EVP_MD_CTX_new()) {
        EVP_DigestInit_ex(context_, EVP_sha1(), nullptr);
    }
    ~ContentDigest() { EVP_MD_CTX_free(context_); }
    ContentDigest(const ContentDigest&) = delete;
    ContentDigest& operator=(const ContentDigest&) = delete;

    void Add(const std::string& name, const std::string& bytes) {
        // Each file is preceded by its name and byte count, each ended by a NUL, so the same bytes
        // split differently between files give a different digest. For example, "ab" then "c"
        // differs from "a" then "bc" because the lengths 2, 1 differ from 1, 2.
        std::string head = name + '\0' + std::to_string(bytes.size()) + '\0';
        EVP_DigestUpdate(context_, head.data(), head.size());
        EVP_DigestUpdate(context_, bytes.data(), bytes.size());
    }
    // Finishes the digest, and the context is not reset, so this can be called only once per
    // object. UuidUrn keeps 16 of the 20 bytes.
    std::string Urn() {
        unsigned char sha1[20] = {};
        unsigned int length = 0;
        EVP_DigestFinal_ex(context_, sha1, &length);
        return UuidUrn(sha1);
    }

  private:
    EVP_MD_CTX* context_;
};

// The book's accessibility metadata, from what the package holds: text
// always, pictures (whose text alternatives the pages give or not) and
// sounds (which have none). The package plays nothing by itself; an
// animated GIF may flash, and the export cannot tell whether it does.
void DescribeAccess(const PackagePlan& plan, PackageInfo& info) {
    // One pass records which kinds of content occur. An item flagged svg counts as a picture
    // whatever its kind, and only GIF pictures raise the flashing hazard.
    bool pictures = false, sounds = false, gifs = false, picturePages = false;
    for (const PackageItem& item : plan.items) {
        pictures = pictures || item.kind == PackageItem::picture || item.svg;
        sounds = sounds || item.kind == PackageItem::sound;
        gifs = gifs || (item.kind == PackageItem::picture && item.mediaType == "image/gif");
        picturePages = picturePages || item.kind == PackageItem::picturePage;
    }
    // Pictures count as described only when no page picture lacks alt text and there are no
    // picture pages, whose only text is a file name.
    const bool described = plan.picturesWithoutAlt == 0 && !picturePages;
    info.accessModes = {"textual"};
    std::string all = "textual";
    if (pictures) {
        info.accessModes.push_back("visual");
        all += ",visual";
    }
    if (sounds) {
        info.accessModes.push_back("auditory");
        all += ",auditory";
    }
    // The first sufficient set is all the modes together, such as "textual,visual,auditory". Text
    // alone is added as a second set only when the book has pictures, every picture is described,
    // and there are no sounds, which have no transcript.
    info.accessModesSufficient = {all};
    if (all != "textual" && described && !sounds) {
        info.accessModesSufficient.push_back("textual");
    }
    info.features = {"tableOfContents"};
    if (pictures && described) {
        info.features.push_back("alternativeText");
    }
    // With a GIF present, the flashing hazard is stated as unknown while motion and sound hazards
    // are ruled out; otherwise a single none covers them all.
    if (gifs) {
        info.hazards = {"unknownFlashingHazard", "noMotionSimulationHazard", "noSoundHazard"};
    } else {
        info.hazards = {"none"};
    }
    // Puts in words what the metadata above states. With 3 pictures lacking alt text, it reads
    // "... 3 in the pages have none".
    std::string summary = "Pages of text in reading order, with a table of contents.";
    if (pictures) {
        summary += described
                       ? " Every picture has a text alternative."
                       : " Not every picture has a text alternative: " +
                             std::to_string(plan.picturesWithoutAlt) + " in the pages have none" +
                             (picturePages ? ", and pages that show a picture give only "
                                             "its file name."
                                           : ".");
    }
    if (sounds) {
        summary += " Sounds have no transcript.";
    }
    if (gifs) {
        summary += " Animated pictures may flash.";
    }
    info.summary = summary;
}

// The picture item that is the book's cover: the one named (by its path in
// the book, else by its file name when only one picture has it: an ebook's
// picture named by the file it was made from), else the picture of the
// first picture page.
std::optional<size_t> CoverItem(const PackagePlan& plan, const std::string& named) {
    const std::vector<PackageItem>& items = plan.items;
    auto isPicture = [](const PackageItem& item) { return item.kind == PackageItem::picture; };
    // With no name given, picture pages are taken in plan order, and the first whose resource is
    // the package name of a picture item wins. A page whose resource matches no picture is passed
    // over.
    if (named.empty()) {
        for (const PackageItem& page : items) {
            if (page.kind != PackageItem::picturePage) {
                continue;
            }
            for (size_t i = 0; i < items.size(); ++i) {
                if (isPicture(items[i]) && items[i].name == page.resource) {
                    return i;
                }
            }
        }
        return std::nullopt;
    }
    std::optional<size_t> byName;
    size_t namedCount = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!isPicture(items[i])) {
            continue;
        }
        // An exact path match returns at once, even after file-name matches were already seen.
        if (items[i].path == named) {
            return i;
        }
        // Matches by file name alone. With items a/cover.jpg and b/cover.jpg, the name cover.jpg
        // matches twice, and the count of 2 makes the result empty.
        if (platform::FileNamePart(items[i].path) == platform::FileNamePart(named)) {
            byName = i;
            ++namedCount;
        }
    }
    return namedCount == 1 ? byName : std::nullopt;
}

// The cover's text alternative: the first that a page of the book gives the
// picture, else the book's title.
std::string CoverAlt(const PackagePlan& plan, size_t cover, const std::string& title) {
    // Only HTML pages with a draft are searched, because the alt text is read from the draft. A
    // picture reference that is rewritten to the cover's package name and has a non-empty alt text
    // supplies the result.
    for (const PackageItem& item : plan.items) {
        if (item.kind != PackageItem::htmlPage || !item.draft) {
            continue;
        }
        for (const auto& [reference, rewrite] : item.rewrites) {
            if (reference.kind == Reference::picture && rewrite.kind == Rewrite::href &&
                rewrite.value == plan.items[cover].name) {
                if (std::string alt = PictureAlt(*item.draft, reference.value); !alt.empty()) {
                    return alt;
                }
            }
        }
    }
    return title;
}

// The page that opens the book with its cover, first in the reading order
// (readers show the spine's first page first): the picture alone, as large
// as the page allows, with its text alternative, marked as the cover for
// readers and for assistive technology.
std::string CoverPage(const PackageInfo& info, const std::string& picture, const std::string& alt) {
    // Title and language come from info, so info must be filled before the container calls the
    // maker that builds this page.
    return XhtmlDocument(info.title, info.language,
                         "<div style=\"text-align: center\"><img src=\"" + EscapeXml(picture) +
                             "\" alt=\"" + EscapeXml(alt) +
                             "\" epub:type=\"cover\" role=\"doc-cover\" "
                             "style=\"max-width: 100%; max-height: 95vh\"/></div>");
}

// A name for the cover page that no file of the package has.
std::string CoverPageName(const std::vector<PackageItem>& items) {
    // Tries cover.xhtml, then cover-2.xhtml, cover-3.xhtml and so on, skipping the three reserved
    // package names and every item's name. The loop ends because the item list is finite.
    for (int n = 1;; ++n) {
        std::string name = n == 1 ? "cover.xhtml" : "cover-" + std::to_string(n) + ".xhtml";
        bool taken = name == kNavName || name == kNcxName || name == kPackageName;
        for (const PackageItem& item : items) {
            taken = taken || item.name == name;
        }
        if (!taken) {
            return name;
        }
    }
}

} // namespace

std::optional<std::string> OptionsError(const ExportOptions& options) {
    if (!IsLanguageTag(options.language)) {
        return Quoted(options.language) + " is not a language tag (such as en or de-CH)";
    }
    if (!options.date.empty()) {
        const std::string& d = options.date;
        // The date needs exactly ten characters, dashes at offsets 4 and 7, and digits at the
        // other eight. The size test inside the loop keeps the indexing in range when the length
        // is wrong.
        bool form = d.size() == 10 && d[4] == '-' && d[7] == '-';
        for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
            form = form && i < d.size() && d[i] >= '0' && d[i] <= '9';
        }
        struct tm day {};
        if (form) {
            day.tm_year = std::stoi(d.substr(0, 4)) - 1900;
            day.tm_mon = std::stoi(d.substr(5, 2)) - 1;
            day.tm_mday = std::stoi(d.substr(8, 2));
            struct tm normal = day;
            // timegm moves an impossible day into another month, so comparing day and month
            // afterwards rejects, for example, a 31st in a 30-day month, month 13, or day 00.
            timegm(&normal); // a day that does not exist moves to another
            form = normal.tm_mday == day.tm_mday && normal.tm_mon == day.tm_mon;
        }
        if (!form) {
            return Quoted(d) + " is not a date of the form YYYY-MM-DD";
        }
    }
    return std::nullopt;
}

ExportResult ExportEpub(const book::Book& book, const std::string& target,
                        const ExportOptions& options, const platform::RunControl& control) {
    ExportResult result;
    // Options are checked before any file of the book is read.
    if (const std::optional<std::string> error = OptionsError(options)) {
        result.outcome = platform::RunOutcome::Failed(*error);
        return result;
    }
    PackagePlan plan;
    try {
        // Planning reads the book and may throw. The container does not exist yet, so nothing is
        // written.
        plan = PlanPackage(book, control);
    } catch (const platform::Error& error) {
        // A file of the book that cannot be read: nothing is written.
        result.outcome = platform::RunOutcome::Failed(error.what());
        return result;
    }
    // Warnings are returned even when the run then stops as cancelled or failed.
    result.warnings = plan.warnings;
    if (plan.cancelled) {
        result.outcome = platform::RunOutcome::Cancelled(kExportCancelled);
        return result;
    }
    std::vector<PackageItem>& items = plan.items;
    // Without a contents entry the package would have no page to open, so the export fails instead
    // of writing an empty book.
    if (plan.contents.empty()) {
        result.outcome = platform::RunOutcome::Failed("The book has no page that an EPUB can hold");
        return result;
    }

    PackageInfo info;
    info.title = platform::TrimBlanksAndControls(
        ShownTitle(!options.title.empty() ? options.title : book.Title(), book.FileName()));
    // A title that escapes and trims to nothing would leave dc:title and the page titles empty, so
    // Untitled is used.
    if (platform::TrimBlanksAndControls(EscapeXml(info.title)).empty()) {
        info.title = "Untitled";
    }
    info.language = options.language;
    info.author = platform::TrimBlanksAndControls(options.author);
    info.description = platform::TrimBlanksAndControls(options.description);
    info.date = options.date;
    const std::optional<size_t> cover = CoverItem(plan, options.cover);
    // A named cover that resolves to no picture, or to two by file name, is an error, not a book
    // without a cover.
    if (!options.cover.empty() && !cover) {
        result.outcome = platform::RunOutcome::Failed(
            "The cover " + Quoted(options.cover) +
            " is not a picture that the book's pages show (or it names more than one)");
        return result;
    }
    // The same time feeds both the metadata and the container's write, so a fixed
    // SOURCE_DATE_EPOCH gives the same bytes on every run.
    const time_t modified = ModifiedTime(options.modified);
    info.modified = Iso8601(modified);

    DescribeAccess(plan, info);

    std::vector<NavPoint> contents;
    for (size_t index : plan.contents) {
        contents.push_back({items[index].title, items[index].name});
    }
    // The manifest runs nav, then the book's items in plan order, then the NCX. An item flagged
    // svg gets the svg property even when it is the cover, because that test comes first.
    std::vector<ManifestItem> manifest{{"nav", kNavName, "application/xhtml+xml", "nav"}};
    std::vector<SpineItem> spine;
    for (const PackageItem& item : items) {
        manifest.push_back({item.id, item.name, item.mediaType,
                            item.svg                           ? "svg"
                            : cover && &item == &items[*cover] ? "cover-image"
                                                               : ""});
        if (item.inSpine) {
            spine.push_back({item.id, item.linear});
        }
    }
    manifest.push_back({"ncx", kNcxName, "application/x-dtbncx+xml", ""});
    // Counted before the cover page is inserted, so pages counts only spine items made from the
    // book.
    result.pages = spine.size();
    const std::string coverPage = cover ? CoverPageName(items) : "";
    if (cover) {
        // The cover page goes right after nav in the manifest and first in the spine.
        manifest.insert(manifest.begin() + 1,
                        {"cover-page", coverPage, "application/xhtml+xml", ""});
        spine.insert(spine.begin(), {"cover-page", true});
    }

    // The files are made as they are written; the identifier comes from
    // them all, so the NCX and the package document that carry it come last.
    ContentDigest digest;
    // Slots 0 to items.size()-1 are the items, followed by one slot for nav and one for the cover
    // page. digestOnce adds each slot at most once, so a maker or callback that runs again cannot
    // change the identifier.
    std::vector<bool> digested(items.size() + 2, false); // the items, nav, cover page
    auto digestOnce = [&digest, &digested](size_t slot, const std::string& name,
                                           const std::string& bytes) {
        if (!digested[slot]) {
            digested[slot] = true;
            digest.Add(name, bytes);
        }
    };
    std::string folder = kPackageFolder;
    ContainerWriter container;
    // container.xml stays out of the digest; its text is the same for every book.
    container.Add("META-INF/container.xml", [] { return ContainerXml(); });
    container.Add(folder + kNavName, [&] {
        std::string nav = NavDocument(info, contents);
        digestOnce(items.size(), kNavName, nav);
        return nav;
    });
    if (cover) {
        container.Add(folder + coverPage, [&] {
            std::string page =
                CoverPage(info, items[*cover].name, CoverAlt(plan, *cover, info.title));
            digestOnce(items.size() + 1, coverPage, page);
            return page;
        });
    }
    std::string current; // the book's file being written
    // The book's files are made and compressed on every core, ahead of
    // their turn; the digest takes them in the package's order.
    for (size_t i = 0; i < items.size(); ++i) {
        // The maker only reads the book, the plan and info. The callback names the current file
        // for progress and feeds the digest. i is copied into both lambdas because the loop
        // variable moves on before they run.
        container.AddIndependent(
            folder + items[i].name, [&, i] { return ItemBytes(book, items[i], info.language); },
            [&, i](const std::string& bytes) {
                current = items[i].path;
                digestOnce(i, items[i].name, bytes);
            });
    }
    std::optional<std::string> identifier;
    // The digest can be finished only once, so the first caller stores the URN and the second
    // reuses it. The NCX and the package document thus carry one identifier, made after every
    // earlier file was digested.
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

    // Fills progress from 30 to 100: done 0.5 reports 65, labelled with the file whose bytes were
    // last taken.
    auto progress = [&control, &current](double done) {
        control.Report(current, 30 + static_cast<int>(done * 70));
    };
    // Every local the makers and callbacks reference stays alive until Write returns.
    result.outcome = container.Write(target, modified, progress, control.cancel,
                                     platform::ThreadsFor(control.threads));
    // Any cancellation from the container is reported with the export's own message.
    if (result.outcome.IsCancelled()) {
        result.outcome = platform::RunOutcome::Cancelled(kExportCancelled);
    }
    if (result.outcome.IsDone()) {
        control.Report("", 100);
    }
    return result;
}

} // namespace epub
