/*
 * Tests `epub::ExportEpub`, and the composer's `app::RunEpubExport`, directly, most of them on the
 * every-kind book. They check several things: the result's outcome, page count and warnings; the
 * package read back through `ReadZip`, `FileIn` and `AttributeValues`; epubcheck's verdict; equal
 * bytes from a script, an ebook and any number of threads; and a target left unchanged by failed
 * or cancelled runs. `platform::RunControl` lets a test set the thread count, a cancel flag and a
 * progress callback. It also lets a test replace how source files are opened, so the test can
 * watch or break each read.
 */
#include "app/epubexport.h"
#include "book/book.h"
#include "book/testpictures.h"
#include "epub/epubfiles.h"
#include "epub/everykind.h"
#include "epub/exporter.h"
#include "epub/testsounds.h"
#include "epub/xmlcheck.h"
#include "support/testsupport.h"

#include "platform/fileio.h"
#include "platform/linelist.h"
#include "platform/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using epubtest::EveryKindBook;
using testsupport::BinDir;
using testsupport::TempDir;
using testsupport::WriteFile;

// The options are taken by value, so the fixed time never reaches the caller's copy.
epub::ExportResult Export(const book::Book& book, const std::string& target,
                          epub::ExportOptions options = {}) {
    // Tests that compare bytes, or the modified meta, depend on this fixed time.
    options.modified = 1765000000; // a fixed time: the same book gives the same bytes
    return epub::ExportEpub(book, target, options);
}

// True when any warning contains `part` as a substring.
bool HasWarning(const std::vector<std::string>& warnings, const std::string& part) {
    return std::any_of(warnings.begin(), warnings.end(),
                       [&](const std::string& w) { return w.find(part) != std::string::npos; });
}

// Each test gets a new every-kind book, with a target under `out/` already holding "an earlier
// file". That lets a test tell whether the export replaced the target or left it alone.
class EveryKindTest : public ::testing::Test {
  protected:
    EveryKindBook source;
    // Initialised after `source`, from whose folder it is made.
    std::string target = source.dir / "out/every.epub";

    void SetUp() override { WriteFile(target, "an earlier file"); }

    // Opens the book anew from the list, so a file changed after an earlier call is read as it now
    // is.
    std::unique_ptr<book::Book> Book() {
        return book::Book::OpenTitleList(source.titles, "every.ebo");
    }
};

TEST_F(EveryKindTest, ThePackagePassesEpubcheckAndSaysWhatItLeftOut) {
    epub::ExportResult result = Export(*Book(), target);
    ASSERT_TRUE(result.outcome.IsDone()) << result.outcome.Message();
    // The 13 pages come as follows. Of the 13 titles before the end marker, the two left-out
    // sounds (`adpcm.wav` and `tune.mid`) and the second listing of the start page drop out,
    // leaving 10; the marker makes 11. `Deep Page.html` and `linked.txt` after it are the 2 linked
    // pages, while the sheet and the GIF are not pages.
    EXPECT_EQ(result.pages, 13u); // 11 of the reading order (two sounds out), 2 only linked

    // Each pair's two parts must both appear in one and the same warning.
    const std::vector<std::pair<std::string, std::string>> warnings = {
        {"Start Page.htm: the link \"gone.htm\"", "leads to nothing in the book"},
        {"Start Page.htm: the link \"sub/Deep Page.html#nowhere\"", "anchor"},
        {"chime.wav", "a WAV sound, which EPUB readers need not play; kept, with an MP3 copy"},
        {"adpcm.wav", "a WAV sound that has no MP3 copy"},
        {"tune.mid", "MIDI sound, which EPUB readers do not play; left out"},
        {"Start Page.htm: the picture \"missing.gif\"", "not in the book"},
        {"style.css: the style sheet \"gone.css\"", "not in the book"},
        {"Start Page.htm: stands more than once", "shows it once"},
        {"Start Page.htm: the picture \"photo.JPG\"", "has no text alternative (alt)"},
        {"Start Page.htm: the picture \"icon.png\"", "has no text alternative (alt)"},
        {"Deep Page.html: the picture \"../inline.gif\"", "has no text alternative (alt)"},
    };
    for (const auto& warning : warnings) {
        bool found =
            std::any_of(result.warnings.begin(), result.warnings.end(), [&](const std::string& w) {
                return w.find(warning.first) != std::string::npos &&
                       w.find(warning.second) != std::string::npos;
            });
        EXPECT_TRUE(found) << warning.first << " ... " << warning.second;
    }
    // The sounds are told about once each, though a page links them and the
    // reading order lists them.
    EXPECT_EQ(result.warnings.size(), warnings.size()) << ::testing::PrintToString(result.warnings);

    epubtest::EpubcheckVerdict verdict = epubtest::Epubcheck(target);
    EXPECT_EQ(verdict.fatals, 0) << verdict.output;
    EXPECT_EQ(verdict.errors, 0) << verdict.output;
    EXPECT_EQ(verdict.warnings, 0) << verdict.output;
}

TEST_F(EveryKindTest, TheSpineIsTheViewersOrderAndLinksLeadToThePackagesNames) {
    std::unique_ptr<book::Book> book = Book();
    ASSERT_TRUE(Export(*book, target).outcome.IsDone());
    std::vector<epubtest::ZipFile> files = epubtest::ReadZip(target);

    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files[0].name, "mimetype");
    EXPECT_EQ(files[0].bytes, "application/epub+zip");
    // The mimetype entry must come first and be stored uncompressed.
    EXPECT_TRUE(files[0].stored);
    std::string raw = testsupport::ReadFile(target);
    // A ZIP local header is 30 bytes. The 8-byte name "mimetype" follows it, then, with no extra
    // field, the 20 bytes of contents: 28 bytes from offset 30.
    EXPECT_EQ(raw.substr(30, 28), "mimetypeapplication/epub+zip"); // no extra field between

    std::string opf = epubtest::FileIn(files, "OEBPS/content.opf");
    std::vector<std::string> ids = epubtest::AttributeValues(opf, "<itemref idref=\"([^\"]+)\"");
    std::vector<std::string> order;
    // Each spine idref is turned into its manifest href, giving the reading order by file name.
    for (const std::string& id : ids) {
        order.push_back(
            epubtest::AttributeValues(opf, "id=\"" + id + "\" href=\"([^\"]+)\"").at(0));
    }
    // The cover page first: the photo page's picture is the cover.
    const std::vector<std::string> expected = {
        "cover.xhtml",     "bookbegin.xhtml", "start-page.xhtml", "unicode-notes.xhtml",
        "photo.xhtml",     "drawing.xhtml",   "icon.xhtml",       "anim.xhtml",
        "music.xhtml",     "chime.xhtml",     "old-page.xhtml",   "bookend.xhtml",
        "deep-page.xhtml", "linked.xhtml"};
    EXPECT_EQ(order, expected);
    // The two items beyond the end marker, `deep-page.xhtml` and `linked.xhtml`, are outside the
    // linear order.
    EXPECT_EQ(epubtest::AttributeValues(opf, "(linear=\"no\")").size(), 2u);

    // The contents list the reading order by the viewer's titles.
    std::string nav = epubtest::FileIn(files, "OEBPS/nav.xhtml");
    std::vector<std::string> titles =
        epubtest::AttributeValues(nav, "<li><a href=\"[^\"]+\">([^<]*)</a>");
    std::vector<std::string> viewerTitles;
    for (size_t i = 0; i < book->Pages().size(); ++i) {
        std::string path = book->Pages()[i].path;
        // Index 12 is the second listing of `Start Page.htm`; the contents list shows it once,
        // like the sounds left out.
        if (path.find("adpcm.wav") == std::string::npos &&
            path.find("tune.mid") == std::string::npos && i != 12) {
            viewerTitles.push_back(book->PageTitle(i));
        }
    }
    EXPECT_EQ(titles, viewerTitles);

    std::string start = epubtest::FileIn(files, "OEBPS/start-page.xhtml");
    // These fragments check how links are rewritten. The anchor "Part 2", reached by "Part%202",
    // becomes `_Part_202` on both sides. The missing anchor keeps only the page, and the gone page
    // becomes a span. A raw space in a web address is escaped, and sounds become audio elements,
    // the WAV with its MP3 source beside it. Pictures are renamed into lower case, the BMP as PNG.
    for (const char* link :
         {"href=\"deep-page.xhtml#_Part_202\"", "href=\"deep-page.xhtml\">a missing anchor",
          "href=\"start-page.xhtml#top\"", "href=\"http://example.org/a%20b\"",
          "href=\"mailto:ann@example.org\"", "href=\"photo.xhtml\"", "href=\"unicode-notes.xhtml\"",
          "href=\"linked.xhtml\"", "<span>a page that is gone</span>",
          "<audio controls=\"controls\" src=\"music.mp3\"></audio>",
          "<span>a chime</span> <audio controls=\"controls\"><source src=\"chime.wav\" "
          "type=\"audio/wav\"/><source src=\"chime.mp3\" type=\"audio/mpeg\"/></audio>",
          "src=\"inline.gif\"", "src=\"drawing.png\"", "src=\"photo.jpg\"", "a missing picture",
          "href=\"style.css\""}) {
        EXPECT_NE(start.find(link), std::string::npos) << link << "\n" << start;
    }
    // The target's id must be rewritten the same way as the link, or the link would lead nowhere.
    EXPECT_NE(epubtest::FileIn(files, "OEBPS/deep-page.xhtml").find("id=\"_Part_202\""),
              std::string::npos);
    EXPECT_NE(epubtest::FileIn(files, "OEBPS/old-page.xhtml")
                  .find("\xE2\x80\x9COld\xE2\x80\x9D caf\xC3\xA9"),
              std::string::npos);
    // The import of the missing sheet is dropped but its newline stays, and the url is quoted.
    EXPECT_EQ(epubtest::FileIn(files, "OEBPS/style.css"),
              "\nbody { background: url(\"inline.gif\") }\nh1 { color: #333 }\n");

    for (const epubtest::ZipFile& file : files) {
        SCOPED_TRACE(file.name);
        // Package names must keep to ASCII letters, digits and "-_./".
        EXPECT_EQ(file.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_./"
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                  std::string::npos);
        EXPECT_EQ(file.bytes.find("Author Secret"), std::string::npos);
        EXPECT_EQ(file.bytes.find("author secret"), std::string::npos);
        // Neither the source folder's name, in either case, nor the temp path may leak into any
        // file.
        EXPECT_EQ(file.bytes.find(source.dir.path()), std::string::npos);
        // Every XHTML file must parse as XML.
        if (file.name.size() > 6 && file.name.compare(file.name.size() - 6, 6, ".xhtml") == 0) {
            EXPECT_EQ(epubtest::XmlError(file.bytes), "");
        }
    }
    // The WAV sound stays as it is, with its MP3 copy beside it.
    EXPECT_TRUE(epubtest::FileIn(files, "OEBPS/chime.wav") ==
                testsupport::ReadFile(source.folder + "/chime.wav"));
    EXPECT_TRUE(book::IsPlayableSound(epubtest::FileIn(files, "OEBPS/chime.mp3")));
    EXPECT_NE(opf.find("href=\"chime.wav\" media-type=\"audio/wav\""), std::string::npos);
    // The BMP picture is a PNG one now.
    EXPECT_EQ(epubtest::FileIn(files, "OEBPS/drawing.png").substr(1, 3), "PNG");
}

// A script's list and the ebook created from it must give byte-identical packages. A change to any
// page, even one only linked, must give another identifier.
TEST_F(EveryKindTest, TheSameBookGivesTheSameBytesFromItsScriptAndFromItsEbook) {
    ASSERT_TRUE(Export(*Book(), target).outcome.IsDone());
    std::string fromScript = testsupport::ReadFile(target);

    std::string ebook = source.dir / "every.exe";
    testsupport::CommandResult created =
        testsupport::RunProgram("quirebind-cli", {"create", "--force", source.script, ebook});
    ASSERT_EQ(created.status, 0) << created.err;
    std::string again = source.dir / "again.epub";
    ASSERT_TRUE(Export(*book::Book::Open(ebook), again).outcome.IsDone());
    // The bytes are compared with `EXPECT_TRUE`, so a difference prints a short message rather
    // than both packages.
    EXPECT_TRUE(testsupport::ReadFile(again) == fromScript) << "the two packages differ";

    std::string opf = epubtest::FileIn(epubtest::ReadZip(target), "OEBPS/content.opf");
    std::vector<std::string> identifier =
        epubtest::AttributeValues(opf, "<dc:identifier id=\"book-id\">([^<]+)<");
    ASSERT_EQ(identifier.size(), 1u);
    // The identifier must be a version-5 UUID: the version digit is 5, and the variant digit is 8,
    // 9, a or b.
    EXPECT_TRUE(
        std::regex_match(identifier[0], std::regex("urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-"
                                                   "[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << identifier[0];
    EXPECT_NE(opf.find("<dc:title>Every Kind</dc:title>"), std::string::npos);
    // The modified meta is the fixed time that `Export` sets.
    EXPECT_NE(opf.find("<meta property=\"dcterms:modified\">2025-12-06T05:46:40Z</meta>"),
              std::string::npos);

    // Another page changes the identifier; title and language are the options'.
    WriteFile(source.folder + "/linked.txt", "changed");
    epub::ExportOptions options;
    options.title = "My <Own> Title";
    options.language = "de-CH";
    ASSERT_TRUE(Export(*Book(), target, options).outcome.IsDone());
    std::string changed = epubtest::FileIn(epubtest::ReadZip(target), "OEBPS/content.opf");
    EXPECT_EQ(changed.find(identifier[0]), std::string::npos);
    // An option's title is escaped like the command's.
    EXPECT_NE(changed.find("<dc:title>My &lt;Own&gt; Title</dc:title>"), std::string::npos);
    EXPECT_NE(changed.find("<dc:language>de-CH</dc:language>"), std::string::npos);
}

// Pages are read on several threads at once, a window of pages ahead of the
// plan (here the every-kind book, and a chain of 40 pages beyond the
// window): the package and its warnings are the same for any number.
TEST_F(EveryKindTest, ThePackageIsTheSameBytesForAnyNumberOfThreads) {
    // Makes a chain of 40 pages, enough to reach beyond the read-ahead window. Each page links to
    // a missing anchor on page (i + 7) mod 40, so p0 leads to p7 and p33 to p0. Every third page
    // has an img of the missing `gone.gif`; the rest have an empty src.
    std::vector<std::string> chain;
    for (int i = 0; i < 40; ++i) {
        chain.push_back(source.dir / ("chain/p" + std::to_string(i) + ".htm"));
        WriteFile(chain.back(), "<title>Part " + std::to_string(i) + "</title><p><a href=\"p" +
                                    std::to_string((i + 7) % 40) + ".htm#x\">on</a> <img src=\"" +
                                    (i % 3 == 0 ? "gone.gif" : "") + "\">");
    }
    // Each book is exported with 1, 2 and 7 threads, and every run is compared with the first,
    // single-threaded one.
    for (const auto& lines : {source.titles, chain}) {
        std::unique_ptr<book::Book> book = book::Book::OpenTitleList(lines, "threads.ebo");
        std::optional<std::string> first;
        std::vector<std::string> firstWarnings;
        for (int threads : {1, 2, 7}) {
            SCOPED_TRACE(threads);
            platform::RunControl control;
            control.threads = threads;
            epub::ExportOptions options;
            options.modified = 1765000000;
            epub::ExportResult result = epub::ExportEpub(*book, target, options, control);
            ASSERT_TRUE(result.outcome.IsDone()) << result.outcome.Message();
            // Every run must warn, so the warning comparison is not between empty lists.
            EXPECT_FALSE(result.warnings.empty());
            if (!first) {
                first = testsupport::ReadFile(target);
                firstWarnings = result.warnings;
                continue;
            }
            EXPECT_TRUE(testsupport::ReadFile(target) == *first) << "the packages differ";
            EXPECT_EQ(result.warnings, firstWarnings);
        }
    }
}

// The composer's export of a title list reads the listed files themselves:
// nothing but the package itself appears beside the target while the files
// are read, and the package is the one the ebook of the same list gives.
TEST_F(EveryKindTest, ATitleListIsExportedFromItsFilesWithoutAScratchArchive) {
    // The same time that `Export` passes as modified; the byte comparison with the ebook's package
    // at the end needs it.
    testsupport::ScopedEnv epoch("SOURCE_DATE_EPOCH", "1765000000");
    const std::string out = source.dir / "out";
    std::vector<std::string> strays;
    std::atomic<int> opens{0};
    std::mutex straysMutex; // pages are read on several threads
    platform::RunControl control;
    // Each time a source is opened, the hook lists `out/`. Any name that does not begin with
    // "every.epub" is recorded as a stray; `rfind(..., 0)` tests only that prefix.
    control.openSource = [&](const std::string& path) {
        ++opens;
        // The lock is needed because pages are opened on several threads, and all of them push to
        // `strays`.
        std::lock_guard<std::mutex> lock(straysMutex);
        for (const std::string& name : testsupport::FolderNames(out)) {
            if (name.rfind("every.epub", 0) != 0) {
                strays.push_back(name);
            }
        }
        // The file is then opened as usual, so the export itself runs unchanged.
        return platform::OpenRegularFile(path);
    };
    const app::EpubJob job{target, source.titles, "every.ebo", std::nullopt, {}};
    const epub::ExportResult fromList = app::RunEpubExport(job, control);
    ASSERT_TRUE(fromList.outcome.IsDone()) << fromList.outcome.Message();
    // At least one open shows that the hook ran, so an empty strays list proves something.
    EXPECT_GT(opens.load(), 0);
    EXPECT_EQ(strays, std::vector<std::string>{});
    EXPECT_EQ(testsupport::FolderNames(out), std::vector<std::string>{"every.epub"});

    const std::string ebook = source.dir / "every.exe";
    testsupport::CommandResult created =
        testsupport::RunProgram("quirebind-cli", {"create", "--force", source.script, ebook});
    ASSERT_EQ(created.status, 0) << created.err;
    const std::string again = source.dir / "again.epub";
    ASSERT_TRUE(Export(*book::Book::Open(ebook), again).outcome.IsDone());
    EXPECT_TRUE(testsupport::ReadFile(again) == testsupport::ReadFile(target))
        << "the two packages differ";
}

TEST_F(EveryKindTest, AFailedOrCancelledRunLeavesTheTargetAsItWas) {
    std::unique_ptr<book::Book> book = Book();
    // Cancelled while the pages are read, and while the package is written.
    for (int cancelAbove : {0, 30}) {
        SCOPED_TRACE(cancelAbove);
        std::atomic<bool> cancel{false};
        platform::RunControl control;
        control.cancel = &cancel;
        int calls = 0;
        control.progress = [&](const std::string&, int percent) {
            EXPECT_GE(percent, 0);
            EXPECT_LE(percent, 100);
            // `calls` counts only the calls above the threshold, and it starts anew for each case.
            if (percent > cancelAbove && ++calls == 2) {
                cancel = true;
            }
        };
        epub::ExportResult cancelled = epub::ExportEpub(*book, target, {}, control);
        EXPECT_FALSE(cancelled.outcome.IsDone());
        EXPECT_TRUE(cancelled.outcome.IsCancelled());
        EXPECT_EQ(cancelled.outcome.Message(), epub::kExportCancelled);
        // The target keeps its earlier bytes, and no scratch file is left beside it.
        EXPECT_EQ(testsupport::ReadFile(target), "an earlier file");
        EXPECT_EQ(testsupport::FolderNames(source.dir / "out"),
                  std::vector<std::string>{"every.epub"});
    }

    epub::ExportOptions badLanguage;
    badLanguage.language = "no language";
    // An invalid language tag is refused before anything is written.
    epub::ExportResult refused = epub::ExportEpub(*book, target, badLanguage);
    EXPECT_FALSE(refused.outcome.IsDone());
    EXPECT_NE(refused.outcome.Message().find("is not a language tag"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(target), "an earlier file");

    // A target in a folder that does not exist fails, with a message, and leaves `out/` as it was.
    epub::ExportResult nowhere = epub::ExportEpub(*book, source.dir / "no/such/folder/x.epub", {});
    EXPECT_FALSE(nowhere.outcome.IsDone());
    EXPECT_TRUE(nowhere.outcome.IsFailed());
    EXPECT_FALSE(nowhere.outcome.Message().empty());
    EXPECT_EQ(testsupport::FolderNames(source.dir / "out"), std::vector<std::string>{"every.epub"});

    // A plain run afterwards replaces the earlier file with a package that opens on mimetype.
    ASSERT_TRUE(epub::ExportEpub(*book, target, {}).outcome.IsDone());
    EXPECT_EQ(epubtest::ReadZip(target).at(0).name, "mimetype");
    EXPECT_EQ(testsupport::FolderNames(source.dir / "out"), std::vector<std::string>{"every.epub"});
    // The scratch archive of the title list is gone.
    for (const std::string& name : testsupport::FolderNames(source.dir / "out")) {
        // Names holding "quirebind-epub" would be the title list's scratch archive.
        EXPECT_EQ(name.find("quirebind-epub"), std::string::npos);
    }
}

// A listed file that cannot be opened when the export reads it is not
// damage in a book but a file the export lacks: the run fails and names it,
// as a creation of the same list would, rather than writing a package
// without it.
TEST_F(EveryKindTest, AListedFileThatCannotBeReadFailsTheExport) {
    // Pages, pictures, sounds, a sheet and an inline picture are each made unopenable in turn. The
    // hook returns -1 for just that path, and the run must fail and name the path.
    for (const char* unreadable :
         {"/Start Page.htm", "/photo.JPG", "/music.mp3", "/style.css", "/inline.gif"}) {
        SCOPED_TRACE(unreadable);
        // The target is written again for each case, so each case checks its own run.
        WriteFile(target, "an earlier file");
        const std::string path = source.folder + unreadable;
        platform::RunControl control;
        control.openSource = [&](const std::string& opened) {
            return opened == path ? -1 : platform::OpenRegularFile(opened);
        };
        const app::EpubJob job{target, source.titles, "every.ebo", std::nullopt, {}};
        const epub::ExportResult result = app::RunEpubExport(job, control);
        EXPECT_TRUE(result.outcome.IsFailed()) << testing::PrintToString(result.warnings);
        EXPECT_NE(result.outcome.Message().find(path), std::string::npos)
            << result.outcome.Message();
        EXPECT_TRUE(testsupport::ReadFile(target) == "an earlier file") << "the target changed";
        EXPECT_EQ(testsupport::FolderNames(source.dir / "out"),
                  std::vector<std::string>{"every.epub"});
    }
}

// The accessibility metadata says what the book is: the senses it needs,
// which of them suffice, and the features and hazards it has.
TEST(ExportEpub, TheAccessibilityMetadataSaysWhatTheBookHolds) {
    // Each case gives its files (the page first, then what it uses), the expected values of each
    // schema property in meta order, and the alt warnings expected.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // the page, then what it uses
        std::vector<std::string> modes, sufficient, features, hazards;
        std::vector<std::string> warningsAbout;
    };
    const std::string gif = booktest::SolidGif(4, 4, booktest::Rgb{1, 2, 3});
    const std::string png = booktest::SolidPng(4, 4, booktest::Rgb{1, 2, 3});
    const std::vector<Case> cases = {
        {"text only",
         {{"a.htm", "<title>A</title><h1>A</h1><p>words"}},
         {"textual"},
         {"textual"},
         {"tableOfContents"},
         {"none"},
         {}},
        {"every picture described, decoration included",
         {{"a.htm", "<title>A</title><p><img src=p.png alt=\"a square\"><img src=p.png alt=\"\">"},
          {"p.png", png}},
         {"textual", "visual"},
         {"textual,visual", "textual"},
         {"tableOfContents", "alternativeText"},
         {"none"},
         {}},
        {"a picture without alt, which may flash",
         {{"a.htm", "<title>A</title><p><img src=\"g.gif\"><img src=\"g.gif\">"}, {"g.gif", gif}},
         {"textual", "visual"},
         {"textual,visual"},
         {"tableOfContents"},
         {"unknownFlashingHazard", "noMotionSimulationHazard", "noSoundHazard"},
         {"a.htm: the picture \"g.gif\" has no text alternative (alt)"}},
        {"a sound",
         {{"a.htm", "<title>A</title><p><a href=\"s.mp3\">hear</a>"},
          {"s.mp3", epubtest::SilentMp3()}},
         {"textual", "auditory"},
         {"textual,auditory"},
         {"tableOfContents"},
         {"none"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& [name, bytes] : c.files) {
            WriteFile(dir / name, bytes);
        }
        // The page alone, behind the end marker what it uses.
        std::vector<std::string> titles = {dir / c.files[0].first,
                                           testsupport::BinDir() + "/bookend.htm"};
        for (size_t i = 1; i < c.files.size(); ++i) {
            titles.push_back(dir / c.files[i].first);
        }
        const std::string target = dir / "out.epub";
        epub::ExportResult result = Export(*book::Book::OpenTitleList(titles, "b.ebo"), target);
        ASSERT_TRUE(result.outcome.IsDone()) << result.outcome.Message();
        std::string opf = epubtest::FileIn(epubtest::ReadZip(target), "OEBPS/content.opf");
        // Collects every value of one schema property's meta elements, in order.
        auto values = [&opf](const std::string& property) {
            return epubtest::AttributeValues(opf, "<meta property=\"schema:" + property +
                                                      "\">([^<]*)</meta>");
        };
        EXPECT_EQ(values("accessMode"), c.modes);
        EXPECT_EQ(values("accessModeSufficient"), c.sufficient);
        EXPECT_EQ(values("accessibilityFeature"), c.features);
        EXPECT_EQ(values("accessibilityHazard"), c.hazards);
        EXPECT_EQ(values("accessibilitySummary").size(), 1u);
        std::vector<std::string> altWarnings;
        for (const std::string& warning : result.warnings) {
            if (warning.find("text alternative") != std::string::npos) {
                altWarnings.push_back(warning);
            }
        }
        // Once a picture, however often it stands.
        ASSERT_EQ(altWarnings.size(), c.warningsAbout.size())
            << ::testing::PrintToString(altWarnings);
        for (size_t i = 0; i < altWarnings.size(); ++i) {
            EXPECT_NE(altWarnings[i].find(c.warningsAbout[i]), std::string::npos) << altWarnings[i];
        }
        std::string nav = epubtest::FileIn(epubtest::ReadZip(target), "OEBPS/nav.xhtml");
        EXPECT_NE(nav.find("<nav epub:type=\"toc\" role=\"doc-toc\""), std::string::npos);
    }
}

TEST(ExportEpub, APageWhoseTitleHoldsNothingToShowIsListedByItsName) {
    TempDir dir;
    // The title holds only control characters, so the contents list falls back to the file's name,
    // and the book's title falls back to the book's name.
    WriteFile(dir / "odd.htm", "<title>\x01\x02</title><p>text");
    std::unique_ptr<book::Book> book = book::Book::OpenTitleList({dir / "odd.htm"}, "odd.ebo");
    ASSERT_TRUE(Export(*book, dir / "odd.epub").outcome.IsDone());
    std::string nav = epubtest::FileIn(epubtest::ReadZip(dir / "odd.epub"), "OEBPS/nav.xhtml");
    EXPECT_NE(nav.find("<a href=\"odd.xhtml\">odd.htm</a>"), std::string::npos) << nav;
    EXPECT_EQ(epubtest::XmlError(nav), "");
    // The book is named by its first page: here by the book's name.
    std::string opf = epubtest::FileIn(epubtest::ReadZip(dir / "odd.epub"), "OEBPS/content.opf");
    EXPECT_NE(opf.find("<dc:title>odd.ebo</dc:title>"), std::string::npos) << opf;
}

TEST(ExportEpub, AStyleSheetTheViewerWouldNotReadIsLeftOutNotFatal) {
    TempDir dir;
    WriteFile(dir / "page.htm", "<title>Page</title><link rel=stylesheet href=huge.css><p>x");
    // 5 << 20 is 5,242,880 spaces plus one rule, beyond the 4 MiB (4,194,304 bytes) in the
    // warning.
    WriteFile(dir / "huge.css", std::string(5 << 20, ' ') + "p { color: red }");
    std::unique_ptr<book::Book> book =
        book::Book::OpenTitleList({dir / "page.htm", dir / "huge.css"}, "page.ebo");
    epub::ExportResult result = Export(*book, dir / "page.epub");
    ASSERT_TRUE(result.outcome.IsDone()) << result.outcome.Message();
    EXPECT_TRUE(HasWarning(result.warnings, "huge.css: holds more than 4 MiB"));
    std::vector<epubtest::ZipFile> files = epubtest::ReadZip(dir / "page.epub");
    // The left-out sheet's link is gone from the page, and the sheet is gone from the manifest.
    EXPECT_EQ(epubtest::FileIn(files, "OEBPS/page.xhtml").find("stylesheet"), std::string::npos);
    EXPECT_EQ(epubtest::FileIn(files, "OEBPS/content.opf").find("huge"), std::string::npos);
}

// Style sheets name remote files in forms that a simple scan misses: an
// escaped at-keyword or url, an image set's string. Each is left out with
// a warning, from a page's style, a style attribute and a linked sheet.
TEST(ExportEpub, NoFormOfCssReferenceBringsARemoteFileIntoThePackage) {
    TempDir dir;
    // The same three hidden references go into the page's style element and into the linked sheet.
    const std::string remote =
        "@\\69mport \"http://example.invalid/a.css\";\n"
        "p { background: \\75 rl(http://example.invalid/b.gif) }\n"
        "h1 { background: image-set(\"http://example.invalid/c.gif\" 1x) }\n";
    WriteFile(dir / "page.htm", "<title>Page</title><link rel=stylesheet href=book.css><style>" +
                                    remote +
                                    "</style><p style='background: "
                                    "URL(\"http://example.invalid/d.gif\")'>x");
    WriteFile(dir / "book.css", remote + "i { color: red }\n");
    std::unique_ptr<book::Book> book =
        book::Book::OpenTitleList({dir / "page.htm", dir / "book.css"}, "page.ebo");
    epub::ExportResult result = Export(*book, dir / "page.epub");
    ASSERT_TRUE(result.outcome.IsDone()) << result.outcome.Message();
    // Each source must warn on its own for the sheet and for both pictures.
    for (const char* from : {"page.htm: ", "book.css: "}) {
        EXPECT_TRUE(
            HasWarning(result.warnings,
                       std::string(from) + "the style sheet \"http://example.invalid/a.css\""));
        for (const char* picture : {"b.gif", "c.gif"}) {
            EXPECT_TRUE(HasWarning(result.warnings, std::string(from) +
                                                        "the picture \"http://example.invalid/" +
                                                        picture + "\" lies outside the book"))
                << from << picture;
        }
    }
    // The style attribute's upper-case URL form is caught too.
    EXPECT_TRUE(
        HasWarning(result.warnings, "page.htm: the picture \"http://example.invalid/d.gif\""));
    // The sheet listed in the book is also a page of text, which shows it.
    std::vector<epubtest::ZipFile> files = epubtest::ReadZip(dir / "page.epub");
    for (const char* name : {"OEBPS/page.xhtml", "OEBPS/book.css"}) {
        std::string bytes = epubtest::FileIn(files, name);
        // No remote host remains in the page or the sheet, while the sheet's other rule is kept.
        EXPECT_EQ(bytes.find("example.invalid"), std::string::npos) << name << ":\n" << bytes;
    }
    EXPECT_NE(epubtest::FileIn(files, "OEBPS/book.css").find("i { color: red }"),
              std::string::npos);
}

// Markup of old pages that the reference validator rejects: an area that
// leads nowhere, table parts out of order, style that CSS readers drop (one
// warning a sheet, however many rules it loses).
TEST(ExportEpub, OldMarkupTheValidatorRejectsIsWrittenSoThatItPasses) {
    TempDir dir;
    std::string cells;
    // Fifty cells each carry a stray brace in their style attribute; with the style element, they
    // still give the page one warning.
    for (int i = 0; i < 50; ++i) {
        cells += "<td style=\"color: red; }\">" + std::to_string(i) + "</td>";
    }
    // The page has an image-map area without an href, and a table whose foot comes before its body
    // and whose head comes after.
    WriteFile(dir / "old.htm",
              "<html><head><title>Old</title><link rel=stylesheet href=old.css><style>"
              "p { color: blue }} div { color } {x} 1p { y: z } h1 { color: green }"
              "</style></head><body><img src=map.gif usemap=#m alt=map><map name=m>"
              "<area shape=rect coords=0,0,4,4><area shape=rect coords=4,4,8,8 href=old.htm "
              "alt=again></map><table><tfoot><tr><td>foot</td></tr></tfoot><tbody><tr>" +
                  cells +
                  "</tr></tbody><thead><tr><th>head</th></tr></thead></table></body></html>");
    WriteFile(dir / "old.css", "body { margin: 0 } } p { : x; color: red; ; }");
    WriteFile(dir / "map.gif", booktest::SolidGif(8, 8, booktest::Rgb{0, 0, 0}));
    std::unique_ptr<book::Book> book =
        book::Book::OpenTitleList({dir / "old.htm", dir / "old.css", dir / "map.gif"}, "old.ebo");
    epub::ExportResult result = Export(*book, dir / "old.epub");
    ASSERT_TRUE(result.outcome.IsDone()) << result.outcome.Message();
    // Exactly two "CSS readers drop" warnings are expected: one for the page, one for `old.css`.
    EXPECT_EQ(std::count_if(result.warnings.begin(), result.warnings.end(),
                            [](const std::string& w) {
                                return w.find("CSS readers drop") != std::string::npos;
                            }),
              2)
        << testing::PrintToString(result.warnings);
    EXPECT_TRUE(HasWarning(result.warnings, "old.htm: its style holds rules"));
    EXPECT_TRUE(HasWarning(result.warnings, "old.css: holds rules or declarations"));
    epubtest::EpubcheckVerdict verdict = epubtest::Epubcheck(dir / "old.epub");
    EXPECT_EQ(verdict.fatals, 0) << verdict.output;
    EXPECT_EQ(verdict.errors, 0) << verdict.output;
}

// A page the viewer refuses to parse (one element with 100,000 attributes
// costs the parser minutes) is left out before any parser sees it; one it
// refuses to lay out (a table of 100,000 rows) is left out too.
TEST(ExportEpub, PagesTooCostlyToParseOrLayOutAreLeftOutWithAWarning) {
    TempDir dir;
    std::string attributes;
    // One element with 100,000 attributes, then 100,000 table rows, then 2,000 nested divs, each
    // in its own page.
    for (int i = 0; i < 100000; ++i) {
        attributes += " a" + std::to_string(i) + "=x";
    }
    WriteFile(dir / "costly.htm", "<p" + attributes + ">x</p>");
    std::string rows;
    for (int i = 0; i < 100000; ++i) {
        rows += "<tr><td>x";
    }
    WriteFile(dir / "rows.htm", "<table>" + rows + "</table>");
    std::string deep;
    for (int i = 0; i < 2000; ++i) {
        deep += "<div>";
    }
    WriteFile(dir / "deep.htm", deep);
    WriteFile(dir / "fine.htm", "<title>Fine</title><p>fine");
    std::unique_ptr<book::Book> book = book::Book::OpenTitleList(
        {dir / "fine.htm", dir / "costly.htm", dir / "rows.htm", dir / "deep.htm"}, "costly.ebo");
    epub::ExportResult result = Export(*book, dir / "costly.epub");
    ASSERT_TRUE(result.outcome.IsDone()) << result.outcome.Message();
    // Only `fine.htm` is left in the package.
    EXPECT_EQ(result.pages, 1u);
    EXPECT_TRUE(HasWarning(result.warnings, "costly.htm: gives one element 100000 attributes"))
        << testing::PrintToString(result.warnings);
    EXPECT_TRUE(HasWarning(result.warnings, "rows.htm: has a table of 100000 rows"))
        << testing::PrintToString(result.warnings);
    EXPECT_TRUE(HasWarning(result.warnings, "deep.htm: nests its parts 2002 levels deep"))
        << testing::PrintToString(result.warnings);
    // `FileIn` throws because the costly page has no file in the package.
    EXPECT_THROW(epubtest::FileIn(epubtest::ReadZip(dir / "costly.epub"), "OEBPS/costly.xhtml"),
                 std::runtime_error);
}

// SVG drawn inline and SVG picture files, each with a script and handlers:
// the pages keep their pictures as SVG (and the manifest says which pages
// hold some), the files stay SVG pictures, and nothing that runs is left.
TEST(ExportEpub, SvgPicturesPassEpubcheckWithoutWhatRuns) {
    TempDir dir;
    // The inline SVG carries a load handler, a click handler, a script and a foreignObject beside
    // its gradient, text and image. The SVG file carries a load handler, a script, and a style and
    // an image that both use `dot.gif`.
    WriteFile(dir / "drawing.htm",
              "<title>Drawing</title><p>Inline:</p><svg viewBox='0 0 100 50' "
              "preserveAspectRatio='xMidYMid meet' width=200 onload='alert(1)'><defs>"
              "<linearGradient id='fade'><stop offset='0' stop-color='navy'/></linearGradient>"
              "</defs><rect x='1' y='1' width='98' height='48' fill='url(#fade)' "
              "onclick='alert(2)'/><text x='10' y='30'>label</text><image href='dot.gif' "
              "width='8' height='8'/><script>alert(3)</script><foreignObject width='9' "
              "height='9'><p>html</p></foreignObject></svg><p>As a file: <img src='chart.svg' "
              "alt='chart'></p>");
    WriteFile(dir / "chart.svg",
              "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
              "xmlns:xlink=\"http://www.w3.org/1999/xlink\" viewBox=\"0 0 10 10\" "
              "onload=\"alert(4)\"><script>alert(5)</script><style>rect { fill: url(dot.gif) }"
              "</style><rect width=\"10\" height=\"10\"/><image xlink:href=\"dot.gif\" "
              "width=\"1\" height=\"1\"/></svg>");
    WriteFile(dir / "plain.htm", "<title>Plain</title><p>no picture</p>");
    WriteFile(dir / "dot.gif", booktest::SolidGif(8, 8, booktest::Rgb{0, 0, 0}));
    std::unique_ptr<book::Book> book = book::Book::OpenTitleList(
        {dir / "drawing.htm", dir / "plain.htm", dir / "chart.svg", dir / "dot.gif"}, "svg.ebo");
    epub::ExportResult result = Export(*book, dir / "svg.epub");
    ASSERT_TRUE(result.outcome.IsDone()) << result.outcome.Message();
    EXPECT_TRUE(HasWarning(result.warnings, "drawing.htm: an SVG picture holds"))
        << testing::PrintToString(result.warnings);

    std::vector<epubtest::ZipFile> files = epubtest::ReadZip(dir / "svg.epub");
    std::string opf = epubtest::FileIn(files, "OEBPS/content.opf");
    // The drawing page is marked as holding SVG and the plain page is not. `chart.svg` is the
    // cover, as the first picture page in the list, ahead of `dot.gif`.
    const std::vector<std::pair<std::string, std::string>> manifest = {
        {"drawing.xhtml", "application/xhtml+xml\" properties=\"svg\"/>"},
        {"plain.xhtml", "application/xhtml+xml\"/>"},
        {"chart.svg", "image/svg+xml\" properties=\"cover-image\"/>"}, // the first picture page's
    };
    for (const auto& [name, type] : manifest) {
        EXPECT_NE(opf.find("href=\"" + name + "\" media-type=\"" + type), std::string::npos)
            << name << "\n"
            << opf;
    }
    std::string page = epubtest::FileIn(files, "OEBPS/drawing.xhtml");
    // Inline SVG gains its namespace, keeps its attributes' case and values, and its image's href
    // is written as `xlink:href`.
    for (const char* text : {"<svg xmlns=\"http://www.w3.org/2000/svg\"", "viewBox=\"0 0 100 50\"",
                             "preserveAspectRatio=\"xMidYMid meet\"", "fill=\"url(#fade)\"",
                             "<text x=\"10\" y=\"30\">label</text>", "xlink:href=\"dot.gif\""}) {
        EXPECT_NE(page.find(text), std::string::npos) << text << "\nin\n" << page;
    }
    std::string chart = epubtest::FileIn(files, "OEBPS/chart.svg");
    EXPECT_NE(chart.find("xlink:href=\"dot.gif\""), std::string::npos) << chart;
    // No handler, script or foreignObject may remain in any file of the package.
    for (const epubtest::ZipFile& file : files) {
        for (const char* running : {"alert", "onload", "onclick", "<script", "foreignObject"}) {
            EXPECT_EQ(file.bytes.find(running), std::string::npos)
                << running << " in " << file.name;
        }
    }
    epubtest::EpubcheckVerdict verdict = epubtest::Epubcheck(dir / "svg.epub");
    EXPECT_EQ(verdict.fatals, 0) << verdict.output;
    EXPECT_EQ(verdict.errors, 0) << verdict.output;
    EXPECT_EQ(verdict.warnings, 0) << verdict.output;
}

// The export reads an SVG picture to plan the package and again to write
// it: one that is no SVG picture by then fails the run, and names it, rather
// than giving the package an empty picture.
TEST(ExportEpub, AnSvgPictureThatChangesBeforeItIsWrittenFailsTheExport) {
    TempDir dir;
    WriteFile(dir / "chart.svg", "<svg viewBox=\"0 0 1 1\"><rect width=\"1\" height=\"1\"/></svg>");
    std::unique_ptr<book::Book> book = book::Book::OpenTitleList({dir / "chart.svg"}, "chart.ebo");
    platform::RunControl control;
    // One thread makes each file at its turn; more make files ahead of it,
    // before this change could reach them.
    control.threads = 1;
    bool changed = false;
    // Once past 30%, the callback rewrites `chart.svg` once, as a non-picture, between the
    // planning read and the writing read.
    control.progress = [&](const std::string&, int percent) {
        if (percent > 30 && !changed) {
            changed = true;
            WriteFile(dir / "chart.svg", "<p>no longer a picture</p>");
        }
    };
    epub::ExportResult result = epub::ExportEpub(*book, dir / "chart.epub", {}, control);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(result.outcome.IsFailed());
    EXPECT_NE(result.outcome.Message().find(dir / "chart.svg"), std::string::npos)
        << result.outcome.Message();
    // The failed run leaves no package behind.
    EXPECT_FALSE(testsupport::Exists(dir / "chart.epub"));
}

// A book with a cover opens on a page of its own that shows it (readers
// show the spine's first page first), under a name no page of the book has,
// with the text alternative a page gives the picture, else the book's
// title; a book without a picture has no cover page.
TEST(ExportEpub, TheCoverOpensTheBookOnAPageOfItsOwn) {
    // The cases are: no picture, and so no cover page; a picture page in a book that already has a
    // `cover.htm`, so the cover page takes `cover-2.xhtml` and the book's title as its alt; and a
    // named picture whose alt comes from the page that shows it.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files; // in the reading order
        std::string coverOption;
        std::string firstPage;    // the spine's first item
        std::string coverPicture; // empty: no cover
        std::string alt;
    };
    const std::string png = booktest::SolidPng(4, 4, booktest::Rgb{1, 2, 3});
    const std::vector<Case> cases = {
        {"no picture", {{"a.htm", "<title>A</title><p>words"}}, "", "a.xhtml", "", ""},
        {"a picture page, after a page of the book named cover",
         {{"cover.htm", "<title>Cover</title><p>words"}, {"p.png", png}},
         "",
         "cover-2.xhtml",
         "p.png",
         "The Title"},
        {"a picture that a page shows, named",
         {{"a.htm", "<title>A</title><p><img src=\"q.png\" alt=\"a square\">"}, {"q.png", png}},
         "q.png",
         "cover.xhtml",
         "q.png",
         "a square"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> titles;
        for (const auto& [name, bytes] : c.files) {
            WriteFile(dir / name, bytes);
            titles.push_back(dir / name);
        }
        std::unique_ptr<book::Book> book = book::Book::OpenTitleList(titles, "cover.ebo");
        epub::ExportOptions options;
        options.title = "The Title";
        options.cover = c.coverOption;
        epub::ExportResult result = Export(*book, dir / "c.epub", options);
        ASSERT_TRUE(result.outcome.IsDone()) << result.outcome.Message();
        // The page count is the book's own (1, 2 and 2), without the generated cover page.
        EXPECT_EQ(result.pages, c.files.size()); // the cover page is not one of the book's

        std::vector<epubtest::ZipFile> files = epubtest::ReadZip(dir / "c.epub");
        std::string opf = epubtest::FileIn(files, "OEBPS/content.opf");
        std::vector<std::string> spine =
            epubtest::AttributeValues(opf, "<itemref idref=\"([^\"]+)\"/>");
        ASSERT_FALSE(spine.empty());
        EXPECT_EQ(epubtest::AttributeValues(opf, "id=\"" + spine[0] + "\" href=\"([^\"]+)\""),
                  std::vector<std::string>{c.firstPage});
        std::vector<std::string> coverItems = epubtest::AttributeValues(
            opf, "href=\"([^\"]+)\" media-type=\"[^\"]+\" properties=\"cover-image\"");
        if (c.coverPicture.empty()) {
            EXPECT_TRUE(coverItems.empty()) << opf;
            // Without a picture, the package names no cover page at all.
            EXPECT_EQ(opf.find("cover-page"), std::string::npos) << opf;
            continue;
        }
        EXPECT_EQ(coverItems, std::vector<std::string>{c.coverPicture});
        std::string page = epubtest::FileIn(files, "OEBPS/" + c.firstPage);
        EXPECT_NE(page.find("<img src=\"" + c.coverPicture + "\" alt=\"" + c.alt +
                            "\" epub:type=\"cover\" role=\"doc-cover\""),
                  std::string::npos)
            << page;
        // Only the second case has a page named cover. It stays `cover.xhtml`, second in the
        // spine, after the generated page.
        if (c.files[0].first == "cover.htm") {
            // The book's own page keeps its name, second in the reading order.
            EXPECT_NE(epubtest::FileIn(files, "OEBPS/cover.xhtml").find("<title>Cover</title>"),
                      std::string::npos);
            EXPECT_EQ(
                epubtest::AttributeValues(opf, "id=\"" + spine.at(1) + "\" href=\"([^\"]+)\""),
                std::vector<std::string>{"cover.xhtml"});
        }
    }
}

// A book of one file that neither the viewer nor an EPUB shows is refused with a warning, and no
// file is written.
TEST(ExportEpub, ABookWithoutAPageAnEpubCanHoldIsRefused) {
    TempDir dir;
    WriteFile(dir / "x.bin", std::string("\x00\x01\x02", 3));
    std::unique_ptr<book::Book> book = book::Book::OpenTitleList({dir / "x.bin"}, "x.ebo");
    epub::ExportResult result = epub::ExportEpub(*book, dir / "x.epub", {});
    EXPECT_FALSE(result.outcome.IsDone());
    EXPECT_EQ(result.outcome.Message(), "The book has no page that an EPUB can hold");
    EXPECT_TRUE(HasWarning(result.warnings,
                           "x.bin: a file of a kind that neither the viewer nor an EPUB shows"));
    EXPECT_FALSE(testsupport::Exists(dir / "x.epub"));
}

} // namespace
