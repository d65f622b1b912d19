/*
 * Tests the `quirebind-cli` `epub` command end to end. Each test writes its sources into a
 * `TempDir`, runs the program, then reads the written package back through the `epubtest` helpers
 * and checks several things: the exact stdout and stderr, fragments of `content.opf` and
 * `nav.xhtml` found by regular expression, and epubcheck's verdict. Some tests also build the
 * ebook of the same script with `create` and open it with `book::Book`, so that the package can be
 * compared with what the viewer holds. Every check reads files that an earlier `RunProgram` call
 * wrote, so each test's steps must stay in the order given.
 */
#include "book/book.h"
#include "epub/epubfiles.h"
#include "support/testsupport.h"

#include "platform/linelist.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testsupport::BinDir;
using testsupport::RunProgram;
using testsupport::TempDir;

// Splits text at each newline, without an empty last piece: "a\nb\n" gives {"a", "b"}, "a\nb"
// gives the same, and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // When no newline is left, `end` is npos, so `end - start` is huge and `substr` clamps it
        // to the rest of the text.
        lines.push_back(text.substr(start, end - start));
        // After the last piece, `start` jumps to the end, which ends the loop; otherwise it steps
        // past the newline just found.
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// Returns the text of the package's book-id identifier. `at(0)` throws when there is none, so a
// package without an identifier fails the test instead of comparing two empty values.
std::string Identifier(const std::string& epub) {
    std::string opf = epubtest::FileIn(epubtest::ReadZip(epub), "OEBPS/content.opf");
    return epubtest::AttributeValues(opf, "<dc:identifier id=\"book-id\">([^<]+)<").at(0);
}

// The sample book, as a new user exports it: its contents, pages, pictures
// and links are the ebook's, and epubcheck finds nothing wrong.
TEST(EpubCommand, TheSampleBookMatchesItsEbookAndPassesEpubcheck) {
    TempDir dir;
    const std::string script = BinDir() + "/scripts/tour.ebo";
    const std::string epub = dir / "tour.epub";
    testsupport::CommandResult run = RunProgram("quirebind-cli", {"epub", script, epub});
    ASSERT_EQ(run.status, 0) << run.err;
    // The summary on stdout is exact: the page count and the number of warnings, which must match
    // the two stderr lines checked below.
    EXPECT_EQ(run.out, epub + " was written: 9 pages, 2 warnings\n");
    // Each warning is one line of stderr, so the count of lines is the count of warnings.
    std::vector<std::string> warnings = Lines(run.err);
    ASSERT_EQ(warnings.size(), 2u) << run.err;
    EXPECT_NE(warnings[0].find("chime.wav: a WAV sound, which EPUB readers need not play; kept, "
                               "with an MP3 copy for the readers that do not"),
              std::string::npos);
    EXPECT_NE(warnings[1].find("tune.mid: a MIDI sound"), std::string::npos);

    // `Epubcheck` leaves its counts at -1 when it finds no summary line, so a validator run that
    // printed none fails these checks too.
    epubtest::EpubcheckVerdict verdict = epubtest::Epubcheck(epub);
    EXPECT_EQ(verdict.errors, 0) << verdict.output;
    EXPECT_EQ(verdict.warnings, 0) << verdict.output;
    EXPECT_EQ(verdict.fatals, 0) << verdict.output;

    // The contents are the ebook's, less the MIDI sound.
    const std::string ebook = dir / "tour.exe";
    // The ebook made from the same script gives the titles that the package's contents list must
    // repeat.
    ASSERT_EQ(RunProgram("quirebind-cli", {"create", script, ebook}).status, 0);
    std::unique_ptr<book::Book> book = book::Book::Open(ebook);
    std::vector<std::string> expected;
    for (size_t i = 0; i < book->Pages().size(); ++i) {
        // MIDI pages are skipped, because the export leaves MIDI sounds out (the second warning
        // above).
        if (platform::ExtensionOf(book->Pages()[i].path) != ".mid") {
            expected.push_back(book->PageTitle(i));
        }
    }
    std::vector<epubtest::ZipFile> files = epubtest::ReadZip(epub);
    std::string nav = epubtest::FileIn(files, "OEBPS/nav.xhtml");
    // The contents list's link texts must equal the ebook's titles in order, with nothing extra
    // and nothing missing.
    EXPECT_EQ(epubtest::AttributeValues(nav, "<li><a href=\"[^\"]+\">([^<]*)</a>"), expected);
    EXPECT_NE(epubtest::FileIn(files, "OEBPS/welcome.xhtml").find("src=\"sunrise.gif\""),
              std::string::npos);
    EXPECT_NE(epubtest::FileIn(files, "OEBPS/pictures.xhtml").find("src=\"tiles.png\""),
              std::string::npos);
    // The ebook's third page is loaded, and its bytes must equal the packaged GIF byte for byte,
    // so the picture is stored unchanged.
    EXPECT_EQ(epubtest::FileIn(files, "OEBPS/sunrise.gif"),
              book->Load(book->Pages()[2].path).bytes);
}

// The package says who wrote the book, what it is about, when it came out
// and which picture is its cover: the one named, else the picture of the
// first picture page; a reader shows them.
TEST(EpubCommand, AuthorDescriptionDateAndCoverAreInThePackage) {
    // Two runs over the same script: one with every metadata option, and one with none, whose
    // cover must fall to the first picture page's picture.
    TempDir dir;
    const std::string script = BinDir() + "/scripts/tour.ebo";
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> present;
        std::string cover; // the manifest item marked as the cover
    };
    // Markup characters in the options must come out XML-escaped. The cover is named `tiles.bmp`
    // but the manifest holds `tiles.png`, because the export writes BMP pictures as PNG.
    const std::vector<Case> cases = {
        {{"--author", "Ann <Author>", "--description", "All & sundry", "--date", "2026-12-15",
          "--cover", "tiles.bmp"},
         {"<dc:creator>Ann &lt;Author&gt;</dc:creator>",
          "<dc:description>All &amp; sundry</dc:description>", "<dc:date>2026-12-15</dc:date>"},
         "tiles.png"},
        {{}, {}, "sunrise.gif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        // `--force` is needed from the second case on, since both cases write the same
        // `tour.epub`.
        std::vector<std::string> args = {"epub", "--force"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(script);
        args.push_back(dir / "tour.epub");
        testsupport::CommandResult run = RunProgram("quirebind-cli", args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string opf =
            epubtest::FileIn(epubtest::ReadZip(dir / "tour.epub"), "OEBPS/content.opf");
        for (const std::string& text : c.present) {
            EXPECT_NE(opf.find(text), std::string::npos) << text << "\n" << opf;
        }
        // Without the options, no empty creator or date element is written at all.
        if (c.present.empty()) {
            EXPECT_EQ(opf.find("<dc:creator>"), std::string::npos);
            EXPECT_EQ(opf.find("<dc:date>"), std::string::npos);
        }
        // The cover's item, as readers of EPUB 2 find it too.
        const std::vector<std::string> coverIds = epubtest::AttributeValues(
            opf, "<item id=\"([^\"]+)\" href=\"[^\"]+\" media-type=\"[^\"]+\" "
                 "properties=\"cover-image\"");
        // The EPUB 2 cover meta must name exactly the item ids that carry cover-image. If both
        // lists were empty they would also match, so the next check, that exactly one href is the
        // cover, carries the count.
        EXPECT_EQ(epubtest::AttributeValues(opf, "<meta name=\"cover\" content=\"([^\"]+)\"/>"),
                  coverIds);
        EXPECT_EQ(epubtest::AttributeValues(
                      opf, "href=\"([^\"]+)\" media-type=\"[^\"]+\" properties=\"cover-image\""),
                  std::vector<std::string>{c.cover});
        // The reading order opens with the page that shows it.
        std::vector<std::string> spine =
            epubtest::AttributeValues(opf, "<itemref idref=\"([^\"]+)\"/>");
        // Without this guard, `spine[0]` below would read past an empty vector.
        ASSERT_FALSE(spine.empty());
        // The spine's first item must be the generated `cover.xhtml`, so readers open the book on
        // its cover.
        EXPECT_EQ(epubtest::AttributeValues(opf, "id=\"" + spine[0] + "\" href=\"([^\"]+)\""),
                  std::vector<std::string>{"cover.xhtml"});
        // The cover page shows the chosen picture, and its img must carry an alt attribute.
        EXPECT_NE(epubtest::FileIn(epubtest::ReadZip(dir / "tour.epub"), "OEBPS/cover.xhtml")
                      .find("<img src=\"" + c.cover + "\" alt=\""),
                  std::string::npos);
        epubtest::EpubcheckVerdict verdict = epubtest::Epubcheck(dir / "tour.epub");
        EXPECT_EQ(verdict.errors + verdict.warnings + verdict.fatals, 0) << verdict.output;
    }
    // An ebook's pictures have names of their own: the file it was made from
    // names its cover by its file name.
    ASSERT_EQ(RunProgram("quirebind-cli", {"create", script, dir / "tour.exe"}).status, 0);
    // The script's second line names a source file. The ebook knows its pictures by their source
    // file names, so the cover is given as `tiles.bmp` in that file's folder.
    const std::string tiles = platform::FolderPart(platform::ReadLineList(script)[1]) + "tiles.bmp";
    // This run exports the ebook `tour.exe` rather than the script.
    testsupport::CommandResult run = RunProgram(
        "quirebind-cli", {"epub", "--cover", tiles, dir / "tour.exe", dir / "ebook.epub"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(epubtest::FileIn(epubtest::ReadZip(dir / "ebook.epub"), "OEBPS/content.opf")
                  .find("href=\"tiles.png\" media-type=\"image/png\" properties=\"cover-image\""),
              std::string::npos);
}

// A script, the ebook made of it and a bare archive of the same files are
// one book: the same identifier.
TEST(EpubCommand, AScriptItsEbookAndABareArchiveGiveTheSameBook) {
    // The same two pages reach the export in three forms: a script, the ebook built from it, and a
    // packed archive. All three must give one identifier, so the identifier follows the pages, not
    // the file that names them.
    TempDir dir;
    testsupport::WriteFile(dir / "book/one.htm", "<title>One</title><p><a href=two.htm>next</a>");
    testsupport::WriteFile(dir / "book/two.htm", "<title>Two</title><p>end");
    // Relative titles are read from the script's folder.
    platform::WriteLineList(dir / "book/b.ebo", {"one.htm", "two.htm"});
    ASSERT_EQ(RunProgram("quirebind-cli", {"epub", dir / "book/b.ebo", dir / "s.epub"}).status, 0);
    ASSERT_EQ(RunProgram("quirebind-cli", {"create", dir / "book/b.ebo", dir / "b.exe"}).status, 0);
    ASSERT_EQ(RunProgram("quirebind-cli", {"epub", dir / "b.exe", dir / "e.epub"}).status, 0);
    // The packed archive gets its own list, with full paths, and `pack` is given that list with
    // the two pages.
    platform::WriteLineList(dir / "list.rea", {dir / "book/one.htm", dir / "book/two.htm"});
    ASSERT_EQ(RunProgram("quirebind-cli", {"pack", dir / "b.qba", dir / "list.rea",
                                           dir / "book/one.htm", dir / "book/two.htm"})
                  .status,
              0);
    testsupport::CommandResult bare =
        RunProgram("quirebind-cli", {"epub", dir / "b.qba", dir / "a.epub"});
    ASSERT_EQ(bare.status, 0) << bare.err;
    // A bare archive of two plain pages exports with no warning at all.
    EXPECT_EQ(bare.err, "");
    EXPECT_EQ(Identifier(dir / "s.epub"), Identifier(dir / "e.epub"));
    EXPECT_EQ(Identifier(dir / "s.epub"), Identifier(dir / "a.epub"));
    // A script under another name is still read as one.
    testsupport::WriteFile(dir / "book/b.list", testsupport::ReadFile(dir / "book/b.ebo"));
    EXPECT_EQ(RunProgram("quirebind-cli", {"epub", dir / "book/b.list", dir / "l.epub"}).status, 0);
    EXPECT_EQ(Identifier(dir / "s.epub"), Identifier(dir / "l.epub"));
}

// Each case pairs arguments with an exit status and a fragment of stderr. Status 2 is for
// arguments the command rejects; status 1 is for faults found in the book, the options' values or
// the target. The checks after the loop show that no case wrote anything.
TEST(EpubCommand, UsageFailuresAndAnExistingTarget) {
    TempDir dir;
    testsupport::WriteFile(dir / "one.htm", "<title>One</title>");
    platform::WriteLineList(dir / "b.ebo", {dir / "one.htm"});
    testsupport::WriteFile(dir / "out.epub", "keep me");
    testsupport::WriteFile(dir / "junk.bin", std::string("\x00\x01junk", 6));

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // The cases cover these faults: missing arguments, an unknown option, an option without its
    // value, an option given to the wrong command, a bad language tag, an existing target without
    // `--force`, a missing or damaged book, a folder as target, impossible and misformed dates,
    // and a cover that no page shows.
    const std::vector<Case> cases = {
        {{"epub", dir / "b.ebo"}, 2, "epub needs a book and the EPUB file to write"},
        {{"epub", "--max", dir / "b.ebo", dir / "x.epub"}, 2, "unknown option --max"},
        {{"epub", "--language"}, 2, "--language needs a language tag"},
        {{"create", "--language", "de", dir / "b.ebo", dir / "x.exe"},
         2,
         "--language belongs to epub"},
        {{"epub", "--language", "not a tag", dir / "b.ebo", dir / "x.epub"},
         1,
         "is not a language tag"},
        {{"epub", dir / "b.ebo", dir / "out.epub"}, 1, "exists; give --force to replace it"},
        {{"epub", dir / "missing.ebo", dir / "x.epub"}, 1, "missing.ebo"},
        {{"epub", dir / "junk.bin", dir / "x.epub"}, 1, "junk.bin is damaged"},
        {{"epub", dir / "b.ebo", dir.path()}, 1, "is a folder"},
        {{"epub", "--date", "2026-02-30", dir / "b.ebo", dir / "x.epub"},
         1,
         "\"2026-02-30\" is not a date of the form YYYY-MM-DD"},
        {{"epub", "--date", "15.12.2026", dir / "b.ebo", dir / "x.epub"},
         1,
         "is not a date of the form YYYY-MM-DD"},
        {{"epub", "--cover", "one.htm", dir / "b.ebo", dir / "x.epub"},
         1,
         "The cover \"one.htm\" is not a picture that the book's pages show"},
    };
    // `SCOPED_TRACE` labels each failure with the case's last argument.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        testsupport::CommandResult run = RunProgram("quirebind-cli", c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        // Only a fragment is matched, so the message's wording around it may change.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The case without `--force` must leave the existing target's bytes as they were.
    EXPECT_EQ(testsupport::ReadFile(dir / "out.epub"), "keep me");
    EXPECT_FALSE(testsupport::Exists(dir / "x.epub"));
    // The sorted folder listing must hold just the four files written at the start, so no failing
    // case left a partial EPUB or any other file.
    EXPECT_EQ(testsupport::FolderNames(dir.path()),
              (std::vector<std::string>{"b.ebo", "junk.bin", "one.htm", "out.epub"}));

    // With `--force`, the same target is replaced, and `--title` overrides the title taken from
    // the book.
    testsupport::CommandResult forced = RunProgram(
        "quirebind-cli", {"epub", "--force", "--title", "Mine", dir / "b.ebo", dir / "out.epub"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(epubtest::FileIn(epubtest::ReadZip(dir / "out.epub"), "OEBPS/content.opf")
                  .find("<dc:title>Mine</dc:title>"),
              std::string::npos);
}

} // namespace
