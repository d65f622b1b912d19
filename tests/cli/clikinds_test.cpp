// quirebind-cli told the wrong kind of file, asked for nothing, and what it
// counts and names; the composer's own --help and --version.

#include "support/testsupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using testsupport::ReadFile;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// A small book on disk: a script of two pages and a sound that an EPUB file
// leaves out, and its ebook and bare archive, made once for the program.
class Kinds : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        const TempDir& dir = *dir_;
        WriteFile(dir / "book/welcome.htm",
                  "<html><head><title>The Garden Almanac</title></head><body><p>Spring.</p>"
                  "<p><a href=\"tune.mid\">a tune</a></p></body></html>");
        WriteFile(dir / "book/notes.txt", "Sow in March.\n");
        WriteFile(dir / "book/tune.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14));
        WriteFile(dir / "book.ebo",
                  dir / "book/welcome.htm\n" + dir / "book/notes.txt\n" + dir / "book/tune.mid\n");
        auto create = RunProgram("quirebind-cli", {"create", dir / "book.ebo", dir / "book.exe"});
        ASSERT_EQ(create.status, 0) << create.err;
        auto pack = RunProgram("quirebind-cli", {"pack", "--title", "Almanac Files",
                                                 dir / "book.qba", dir / "book/*.*"});
        ASSERT_EQ(pack.status, 0) << pack.err;
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static std::string At(const std::string& name) { return *dir_ / name; }

    static TempDir* dir_;
};

TempDir* Kinds::dir_ = nullptr;

// Each line of text that starts with prefix.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos) {
            stop = text.size();
        }
        std::string line = text.substr(start, stop - start);
        if (line.rfind(prefix, 0) == 0) {
            lines.push_back(line);
        }
        start = stop + 1;
    }
    return lines;
}

} // namespace

// A script, a bare archive or an ebook given where another kind belongs is
// named for what it is, with what to do instead, and no byte offset.
TEST_F(Kinds, AFileOfTheWrongKindSaysWhatItIsAndWhatToDo) {
    const std::string script = At("book.ebo");
    const std::string bare = At("book.qba");
    const std::string ebook = At("book.exe");
    const std::string scriptHint = script + " is a script, not an ebook: use create";
    const std::string archiveHint = bare + " is an archive: add --archive";
    const std::string ebookHint = ebook + " is an ebook, not a bare archive: leave out --archive";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"list", script}, scriptHint},
        {{"verify", script}, scriptHint},
        {{"extract", script, At("out1")}, scriptHint},
        {{"list", bare}, archiveHint},
        {{"verify", bare}, archiveHint},
        {{"extract", bare, At("out2")}, archiveHint},
        {{"list", "--archive", ebook}, ebookHint},
        {{"verify", "--archive", ebook}, ebookHint},
        {{"create", ebook, At("new.exe")}, ebook + " is an ebook, not a script: give create the"},
        {{"create", bare, At("new.exe")}, bare + " is an archive, not a script: give create a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto run = RunProgram("quirebind-cli", c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err.rfind("quirebind-cli: " + c.message, 0), 0u) << run.err;
        EXPECT_EQ(run.err.find("at byte"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(testsupport::Exists(At("new.exe")));
    // Each kind read as what it is.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"verify", ebook}, {"verify", "--archive", bare}}) {
        EXPECT_EQ(RunProgram("quirebind-cli", args).status, 0) << testing::PrintToString(args);
    }
}

// pack fails when its specifications find no file, and neither writes an
// archive nor touches the one there; one that finds a file is enough.
TEST_F(Kinds, PackOfNoFileFailsAndWritesNothing) {
    TempDir dir;
    WriteFile(dir / "old.qba", "the earlier archive");
    struct Case {
        std::string archive;
        std::vector<std::string> specs;
        int status;
    } cases[] = {
        {dir / "new.qba", {dir / "*.gif"}, 1},
        {dir / "new.qba", {dir / "nowhere/*.htm /s", dir / "missing.htm"}, 1},
        {dir / "old.qba", {dir / "*.gif"}, 1},
        {dir / "new.qba", {dir / "*.gif", At("book/notes.txt")}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.specs));
        const bool existed = testsupport::Exists(c.archive);
        const std::string before = existed ? ReadFile(c.archive) : "";
        std::vector<std::string> args{"pack", c.archive};
        args.insert(args.end(), c.specs.begin(), c.specs.end());
        auto run = RunProgram("quirebind-cli", args);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_TRUE(testsupport::Exists(c.archive));
            continue;
        }
        EXPECT_NE(run.err.find("no file found for "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.specs.front()), std::string::npos) << run.err;
        EXPECT_EQ(testsupport::Exists(c.archive), existed);
        if (existed) {
            EXPECT_EQ(ReadFile(c.archive), before);
        }
    }
    EXPECT_EQ(testsupport::RunCommand("/bin/sh", {"-c", "ls -A " + dir.path()}).out,
              "new.qba\nold.qba\n");
}

// The summary of epub counts every warning line it printed: those about the
// titles, told before the export, and the export's own.
TEST_F(Kinds, EpubCountsEveryWarningItPrints) {
    TempDir dir;
    WriteFile(dir / "more.ebo", At("book/welcome.htm") + "\n" + At("book/gone.htm") + "\n" +
                                    At("book/tune.mid") + "\n");
    struct Case {
        std::string book;
        size_t titleWarnings;
    } cases[] = {{dir / "more.ebo", 1}, {At("book.ebo"), 0}, {At("book.exe"), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.book);
        auto run = RunProgram("quirebind-cli", {"epub", "--force", c.book, dir / "out.epub"});
        ASSERT_EQ(run.status, 0) << run.err;
        const size_t lines = LinesStarting(run.err, "").size();
        EXPECT_EQ(LinesStarting(run.err, "not found: ").size(), c.titleWarnings) << run.err;
        EXPECT_GE(lines, c.titleWarnings + 1) << "the sound is left out: " << run.err;
        const std::string count =
            std::to_string(lines) + (lines == 1 ? " warning\n" : " warnings\n");
        EXPECT_EQ(run.out.size() >= count.size() &&
                      run.out.compare(run.out.size() - count.size(), count.size(), count) == 0,
                  true)
            << run.out << run.err;
    }
}

// list names an ebook by the title the viewer shows, and a bare archive by
// its own title.
TEST_F(Kinds, ListShowsTheTitleTheViewerShows) {
    auto check = RunProgram("Folivue4.bin", {"--book", At("book.exe"), "--check"});
    ASSERT_EQ(check.status, 0) << check.err;
    ASSERT_EQ(LinesStarting(check.out, "Title: "),
              std::vector<std::string>{"Title: The Garden Almanac"});
    struct Case {
        std::vector<std::string> args;
        std::string title;
    } cases[] = {
        {{"list", At("book.exe")}, "Title: The Garden Almanac"},
        {{"list", "--archive", At("book.qba")}, "Title: Almanac Files"},
    };
    for (const auto& c : cases) {
        auto run = RunProgram("quirebind-cli", c.args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(LinesStarting(run.out, "Title: "), std::vector<std::string>{c.title}) << run.out;
    }
}

// The composer answers --help and --version on stdout and opens no window:
// with no display to open one on, it would fail.
TEST(Composer, HelpAndVersionPrintWithoutAWindow) {
    struct Case {
        std::vector<std::string> args;
        std::string start;
    } cases[] = {
        {{"--help"}, "usage: quirebind [SCRIPT.ebo]\n"},
        {{"-h"}, "usage: quirebind [SCRIPT.ebo]\n"},
        {{"--version"}, "quirebind 4.0\n"},
        {{"-platform", "xcb", "--version"}, "quirebind 4.0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto run = testsupport::RunCommand(testsupport::BinDir() + "/quirebind", c.args,
                                           {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.rfind(c.start, 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // A script's name after "--" is no option: the window is wanted, and
    // there is no display for it.
    auto window = testsupport::RunCommand(testsupport::BinDir() + "/quirebind", {"--", "--help"},
                                          {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"});
    EXPECT_NE(window.status, 0);
    EXPECT_EQ(window.out.find("usage:"), std::string::npos);
}
