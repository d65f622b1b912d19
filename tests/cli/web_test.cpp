// quirebind-cli web and the library under it: the HTML file is the
// reader's template with the title and the book's archive in base64, that
// archive byte for byte the one of the ebook or bare archive (for a script,
// the one its ebook would hold); what is refused, and that a failed or
// cancelled run leaves nothing behind.
#include "app/webexport.h"
#include "archive/reader.h"
#include "book/book.h"
#include "book/media.h"
#include "platform/linelist.h"
#include "web/webbook.h"

#include "cli/clitest.h"
#include "support/testsupport.h"
#include "support/webbook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::ArchiveIn;
using testsupport::BinDir;
using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

// The bytes of the archive in an ebook: behind the template, before the
// archive offset.
std::string ArchiveOfEbook(const std::string& ebook) {
    const std::string bytes = ReadFile(ebook);
    const int32_t offset = testsupport::Int32At(bytes, bytes.size() - 4);
    return bytes.substr(offset, bytes.size() - 4 - offset);
}

// The sample book and a scratch folder, made once: its ebook and a bare
// archive of its files with a reading list.
class WebCommand : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        script = BinDir() + "/scripts/tour.ebo";
        ebook = *dir / "tour.exe";
        ASSERT_EQ(RunProgram("quirebind-cli", {"create", script, ebook}).status, 0);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static testsupport::CommandResult Web(const std::vector<std::string>& args) {
        std::vector<std::string> all{"web"};
        all.insert(all.end(), args.begin(), args.end());
        return RunProgram("quirebind-cli", all);
    }

    static TempDir* dir;
    static std::string script, ebook;
};
TempDir* WebCommand::dir = nullptr;
std::string WebCommand::script, WebCommand::ebook;

// A script, its ebook and a bare archive that pack wrote: each web book
// holds the archive the reader needs and nothing but the template besides,
// so that a book of a few mebibytes takes at most 1.4 times its archive
// (base64 alone takes 4/3; the sample book, of 45 KiB, carries the reader's
// template in a larger share).
TEST_F(WebCommand, HoldsTheArchiveOfAnEbookABareArchiveAndAScript) {
    TempDir out;
    // A bare archive of a reading list and a file of many blocks of the
    // writer, that does not compress.
    const std::string large = out / "pack/large.bin";
    WriteFile(large, testsupport::RandomBytes(2500001, 5));
    WriteFile(out / "pack/book.rea", large + "\r\n");
    const std::string bare = out / "book.arc";
    ASSERT_EQ(RunProgram("quirebind-cli", {"pack", bare, out / "pack/book.rea", large}).status, 0);

    struct Case {
        std::string book;
        std::string expected; // the archive's bytes; empty: the ebook's archive entries
        std::string title;
        std::string summary;
    };
    const std::vector<Case> cases = {
        {ebook, ArchiveOfEbook(ebook), "A Short Tour", "10 pages, 0 warnings"},
        {bare, ReadFile(bare), "book.arc", "1 page, 0 warnings"},
        {script, "", "A Short Tour", "10 pages, 0 warnings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        const std::string html = out / "book.html";
        const testsupport::CommandResult run = Web({"--force", c.book, html});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, html + " was written: " + c.summary + "\n");
        EXPECT_EQ(run.err, "");
        const std::string archive = ArchiveIn(ReadFile(html), c.title);
        const double ratio =
            static_cast<double>(ReadFile(html).size()) / static_cast<double>(archive.size());
        std::printf("%s: the web book is %.3f times its archive\n", c.book.c_str(), ratio);
        if (c.book == bare) {
            EXPECT_LE(ratio, 1.4);
        }
        if (!c.expected.empty()) {
            EXPECT_TRUE(archive == c.expected)
                << archive.size() << " bytes, not " << c.expected.size();
            continue;
        }
        // The script's archive holds what its ebook holds, under the same
        // names and in the same order; the reading list is named after the
        // web book as it is after the ebook.
        WriteFile(out / "script.arc", archive);
        archive::ArchiveReader fromScript(out / "script.arc", archive::Layout::archive);
        archive::ArchiveReader fromEbook(ebook);
        ASSERT_EQ(fromScript.entries().size(), fromEbook.entries().size());
        EXPECT_EQ(fromScript.index().title, fromEbook.index().title);
        EXPECT_EQ(fromScript.entries()[0].name, "book.rea");
        EXPECT_EQ(fromEbook.entries()[0].name, "tour.rea");
        for (size_t i = 0; i < fromEbook.entries().size(); ++i) {
            const archive::Entry& a = fromScript.entries()[i];
            const archive::Entry& b = fromEbook.entries()[i];
            if (i > 0) {
                EXPECT_EQ(a.name, b.name);
                EXPECT_EQ(a.dosDate, b.dosDate) << a.name;
            }
            EXPECT_TRUE(fromScript.ReadEntry(a) == fromEbook.ReadEntry(b)) << a.name;
        }
        EXPECT_FALSE(archive::Verify(out / "script.arc", archive::Layout::archive).has_value());
    }
    // Nothing but the web book is left beside it.
    EXPECT_EQ(testsupport::FolderNames(out.path()),
              (Names{"book.arc", "book.html", "pack", "script.arc"}));
}

// A file size limit fails the run, while the archive is packed or while
// the web book is written: the earlier file stays and nothing else is left
// beside it. (A cancel at any point is tried on the library below; the
// signals that cancel a run are the other commands'.)
TEST_F(WebCommand, AFileSizeLimitLeavesTheEarlierFileAndNothingElse) {
    TempDir out;
    WriteFile(out / "book/page.htm", "<p>page</p>");
    WriteFile(out / "book/big.bin", testsupport::RandomBytes(2 << 20, 7));
    WriteFile(out / "book.ebo", out / "book/page.htm\n" + out / "book/big.bin\n");
    const std::string target = out / "web/book.html";
    WriteFile(target, "earlier");
    // Packing stops at 1 MiB of the archive; the web book of a 600 KiB
    // archive, 800 KiB in base64, at 700 KiB.
    WriteFile(out / "small.bin", testsupport::RandomBytes(600 << 10, 8));
    WriteFile(out / "small.ebo", out / "book/page.htm\n" + out / "small.bin\n");
    const struct {
        std::string book;
        int blocks; // of 1 KiB
        std::string message;
    } cases[] = {
        {"book.ebo", 1024, "Cannot write to archive"},
        {"small.ebo", 700, "Cannot write " + target},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.book);
        const testsupport::CommandResult run = testsupport::RunCommand(
            "/bin/bash", {"-c", "ulimit -f " + std::to_string(c.blocks) + "; exec \"$@\"", "run",
                          BinDir() + "/quirebind-cli", "web", "--force", out / c.book, target});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("quirebind-cli: " + c.message), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(target), "earlier");
        EXPECT_EQ(testsupport::FolderNames(out / "web"), Names{"book.html"});
    }
}

// The web book of a title list carries what its pages use, named from the
// book's folder as the ebook names it, and its reading list names the
// titles so.
TEST(WebExport, CarriesWhatThePagesUseUnderTheEbooksNames) {
    TempDir dir;
    const std::string page = dir / "site/book/Page.htm";
    WriteFile(page, "<title>Used</title><link rel=stylesheet href=\"style.css\">"
                    "<img src=\"../img/logo.gif\"><img src=\"gone.gif\">");
    WriteFile(dir / "site/book/style.css", "p { color: red }");
    WriteFile(dir / "site/img/logo.gif", "GIF89a");
    const std::string target = dir / "out/used.html";
    std::filesystem::create_directories(dir / "out");
    const web::WebResult result =
        app::WriteTitlesWebBook({page}, "used.ebo", target, {}, archive::clFastest);
    ASSERT_TRUE(result.outcome.IsDone()) << result.outcome.Message();
    EXPECT_EQ(result.warnings, Names{"missing: " + dir / "site/book/gone.gif, used by " + page});
    WriteFile(dir / "archive", ArchiveIn(ReadFile(target), "Used"));
    const archive::ArchiveReader reader(dir / "archive", archive::Layout::archive);
    Names names;
    for (const archive::Entry& entry : reader.entries()) {
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, (Names{"used.rea", "page.htm", "style.css", "_outside/img/logo.gif"}));
    EXPECT_EQ(reader.ReadEntry(reader.entries()[0]), "Page.htm\r\n");
}

TEST(WebBook, Base64IsTheStandardAlphabetWithPadding) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF\x00", 4), "+/+/AA=="},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(web::Base64(bytes), text);
    }
}

TEST(WebBook, TheTitleIsEscapedText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A <b>bold</b> & \"quoted\" 'title'",
         "A &lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot; &#39;title&#39;"},
        {"&amp; stays text", "&amp;amp; stays text"},
        // Controls go; line breaks and tabs read as spaces.
        {std::string("a\x1B[31m\x00z\tb\nc", 12), "a[31mz b c"},
        // Bytes that are no UTF-8 are read as Windows-1252.
        {"caf\xE9 \x93quoted\x94", "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"</title><script>", "&lt;/title&gt;&lt;script&gt;"},
    };
    for (const auto& [title, text] : cases) {
        EXPECT_EQ(web::TitleText(title), text) << title;
    }
}

// --title, escaped wherever the template names the title; blank titles fall
// back to the viewer's.
TEST_F(WebCommand, TheTitleGivenIsEscapedInThePage) {
    TempDir out;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Tom & Jerry's <Tour>", "Tom &amp; Jerry&#39;s &lt;Tour&gt;"},
        {"   ", "A Short Tour"},
    };
    for (const auto& [given, shown] : cases) {
        const testsupport::CommandResult run =
            Web({"--force", "--title", given, ebook, out / "t.html"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(ArchiveIn(ReadFile(out / "t.html"), shown) == ArchiveOfEbook(ebook)) << given;
    }
}

// Every refusal and failure: exit 1 (2 for a wrong use) with its message,
// the earlier file as it was, and nothing else left in the folder.
TEST_F(WebCommand, RefusalsAndFailuresLeaveNothing) {
    TempDir out;
    WriteFile(out / "old.html", "earlier");
    WriteFile(out / "noise.bin", testsupport::RandomBytes(3000, 2));
    WriteFile(out / "empty.ebo", out / "gone.htm\n");
    std::filesystem::create_directories(out / "folder.html");
    // An archive whose first entry is no reading list: a book of no pages.
    WriteFile(out / "listless.arc",
              clitest::HandMadeArchive({{"page.htm", "<p>page</p>"}, {"more.htm", "<p>more</p>"}}));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message; // a part of stderr
    };
    const std::vector<Case> cases = {
        {{ebook, out / "old.html"}, 1, out / "old.html exists; give --force to replace it"},
        {{"--force", ebook, out / "folder.html"}, 1, out / "folder.html is a folder"},
        {{"--force", out / "old.html", out / "old.html"}, 1, out / "old.html is the book itself"},
        {{out / "missing.exe", out / "new.html"}, 1, "Cannot open file " + out / "missing.exe"},
        {{out / "noise.bin", out / "new.html"}, 1, "noise.bin is damaged and cannot be shown"},
        {{out / "listless.arc", out / "new.html"}, 1, "quirebind-cli: the book has no pages.\n"},
        {{out / "empty.ebo", out / "new.html"},
         1,
         "not found: " + out / "gone.htm\nquirebind-cli: the book has no pages.\n"},
        {{ebook, out / "nowhere/new.html"}, 1, "Cannot create file " + out / "nowhere/new.html"},
        {{ebook}, 2, "web needs a book and the HTML file to write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const testsupport::CommandResult run = Web(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadFile(out / "old.html"), "earlier");
        EXPECT_EQ(testsupport::FolderNames(out.path()),
                  (Names{"empty.ebo", "folder.html", "listless.arc", "noise.bin", "old.html"}));
    }
}

// A book of a page and a file larger than a block: cancelled while it is
// packed or while the web book is written, or failing when a file cannot be
// read, the run leaves the earlier file and nothing else. Unhindered, its
// progress climbs to 100 %.
TEST(WebExport, CancelOrFailureLeavesTheEarlierFileAndNothingElse) {
    TempDir dir;
    const std::string page = dir / "book/page.htm";
    const std::string data = dir / "book/data.bin";
    WriteFile(page, "<title>Page</title><p>text</p>");
    WriteFile(data, testsupport::RandomBytes(700000, 3));
    const std::string target = dir / "out/book.html";
    WriteFile(target, "earlier");

    struct Case {
        std::string name;
        // Cancels when the progress is at this percent or above; -1: never.
        int cancelAt;
        bool failOpen; // the file data.bin cannot be opened
        platform::RunOutcome::End end;
    };
    const std::vector<Case> cases = {
        {"at the start", 0, false, platform::RunOutcome::End::cancelled},
        {"while packing", 1, false, platform::RunOutcome::End::cancelled},
        {"while writing", 85, false, platform::RunOutcome::End::cancelled},
        {"unreadable file", -1, true, platform::RunOutcome::End::failed},
        {"unhindered", -1, false, platform::RunOutcome::End::done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> cancel{false};
        std::vector<int> percents;
        platform::RunControl control;
        control.cancel = &cancel;
        control.progress = [&](const std::string&, int percent) {
            percents.push_back(percent);
            if (c.cancelAt >= 0 && percent >= c.cancelAt) {
                cancel = true;
            }
        };
        if (c.failOpen) {
            control.openSource = [&](const std::string& path) {
                return path == data ? -1 : platform::OpenRegularFile(path);
            };
        }
        const web::WebResult result = app::WriteTitlesWebBook({page, data}, "book.ebo", target, {},
                                                              archive::clFastest, control);
        ASSERT_EQ(result.outcome.Ended(), c.end) << result.outcome.Message();
        if (c.end == platform::RunOutcome::End::cancelled) {
            EXPECT_EQ(result.outcome.Message(), web::kWebBookCancelled);
        }
        if (c.end != platform::RunOutcome::End::done) {
            EXPECT_EQ(ReadFile(target), "earlier");
            EXPECT_EQ(testsupport::FolderNames(dir / "out"), Names{"book.html"});
            continue;
        }
        EXPECT_EQ(result.pages, 2u);
        EXPECT_GT(result.archiveBytes, 700000);
        EXPECT_EQ(result.htmlBytes, static_cast<int64_t>(ReadFile(target).size()));
        const std::string archive = ArchiveIn(ReadFile(target), "Page");
        EXPECT_EQ(static_cast<int64_t>(archive.size()), result.archiveBytes);
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        ASSERT_FALSE(percents.empty());
        EXPECT_EQ(percents.back(), 100);
        EXPECT_EQ(testsupport::FolderNames(dir / "out"), Names{"book.html"});
    }
}

} // namespace
