// Names and titles from a book that try to steer the terminal: every
// command and the viewer's --check print them escaped, on stdout, on stderr
// and in the progress bar.

#include "book/testbook.h"
#include "cli/clitest.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using clitest::FirstRawByte;
using clitest::HandMadeArchive;
using clitest::OnTerminal;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

struct Hostile {
    const char* name;
    std::string raw;   // inside a name
    std::string shown; // as the tool prints it
};

const std::vector<Hostile>& HostileNames() {
    static const std::vector<Hostile> names = {
        {"window title", "\x1B]2;owned\x07", "\\x1B]2;owned\\x07"},
        {"reset",
         "\x1B"
         "c",
         "\\x1Bc"},
        {"colour", "\x1B[31m", "\\x1B[31m"},
        {"C1 CSI as UTF-8",
         "\xC2\x9B"
         "31m",
         "\\u009B31m"},
        {"C1 CSI as a byte",
         "\x9B"
         "31m",
         "\\x9B31m"},
        {"right-to-left override",
         "\xE2\x80\xAE"
         "lmth",
         "\\u202Elmth"},
        {"isolate",
         "\xE2\x81\xA6"
         "x",
         "\\u2066x"},
        {"line separator",
         "\xE2\x80\xA8"
         "x",
         "\\u2028x"},
    };
    return names;
}

// Nothing printed can steer the terminal, and the name is there in its
// escaped form.
void ExpectEscaped(const std::string& command, const std::string& out, const Hostile& h) {
    SCOPED_TRACE(command);
    EXPECT_EQ(FirstRawByte(out), -1) << testing::PrintToString(out);
    EXPECT_NE(out.find(h.shown), std::string::npos) << testing::PrintToString(out);
}

TEST(HostileNames, ArchiveCommandsPrintThemEscaped) {
    const std::string cli = clitest::CliPath();
    for (const auto& h : HostileNames()) {
        SCOPED_TRACE(h.name);
        TempDir dir;
        // The name repeats, so that verify's fault and extract's warning name it.
        const std::string name = "/book/p" + h.raw + "q.htm";
        WriteFile(dir / "odd.qba",
                  HandMadeArchive({{name, "one"}, {"/book/ok.htm", "ok"}, {name, "two"}}));

        auto list = OnTerminal(cli, {"list", "--archive", dir / "odd.qba"});
        EXPECT_EQ(list.status, 0);
        ExpectEscaped("list", list.seen, h);

        auto verify = OnTerminal(cli, {"verify", "--archive", dir / "odd.qba"});
        EXPECT_EQ(verify.status, 1);
        ExpectEscaped("verify", verify.seen, h);

        // On a terminal the progress bar shows each entry's name.
        auto extract = OnTerminal(cli, {"extract", "--archive", dir / "odd.qba", dir / "out"});
        EXPECT_EQ(extract.status, 1);
        ExpectEscaped("extract", extract.seen, h);
        EXPECT_EQ(ReadFile(dir / ("out" + name)), "one");
    }
}

TEST(HostileNames, EpubAndTheViewerPrintThemEscaped) {
    const std::string cli = clitest::CliPath();
    const std::string viewer = testsupport::BinDir() + "/Folivue4.bin";
    for (const auto& h : HostileNames()) {
        SCOPED_TRACE(h.name);
        TempDir dir;
        // A page whose name and title carry the sequence, a picture and a
        // link that the EPUB cannot hold (warnings that name the page), and
        // a second page. Names are lower-cased in the book: the sequences
        // hold no capitals.
        const std::string page = "p" + h.raw + "q.htm";
        booktest::MakeEbook(
            dir / "odd.exe", dir / "book",
            {{page,
              booktest::Page("t" + h.raw + "u", "<p><img src=\"i" + h.raw + "j.png\"><a href=\"l" +
                                                    h.raw + "m.htm\">link</a></p>")},
             {"second.htm", booktest::Page("Second", "<p>two</p>")}},
            {page, "second.htm"}, ReadFile(viewer));

        auto list = OnTerminal(cli, {"list", dir / "odd.exe"});
        EXPECT_EQ(list.status, 0);
        ExpectEscaped("list", list.seen, h);

        // Warnings and progress labels of the export.
        auto epub = OnTerminal(cli, {"epub", dir / "odd.exe", dir / "odd.epub"});
        EXPECT_EQ(epub.status, 0) << testing::PrintToString(epub.seen);
        ExpectEscaped("epub", epub.seen, h);

        auto check = OnTerminal(viewer, {"--book", dir / "odd.exe", "--check"});
        EXPECT_EQ(check.status, 0);
        ExpectEscaped("--check", check.seen, h);
        EXPECT_NE(check.seen.find("p" + h.shown + "q.htm"), std::string::npos);
    }
}

// A script's titles reach the warnings of create and epub.
TEST(HostileNames, ScriptTitlesInWarningsAreEscaped) {
    const std::string cli = clitest::CliPath();
    for (const auto& h : HostileNames()) {
        SCOPED_TRACE(h.name);
        TempDir dir;
        WriteFile(dir / "book/a.htm", booktest::Page("A", "<p>a</p>"));
        WriteFile(dir / "tour.ebo", dir / "book/a.htm\n" + dir / "book/missing" + h.raw + ".htm\n");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"epub", dir / "tour.ebo", dir / "tour.epub"},
              std::vector<std::string>{"create", "--strict", "--template", cli, dir / "tour.ebo",
                                       dir / "tour.exe"}}) {
            auto run = OnTerminal(cli, args);
            ExpectEscaped(args[0], run.seen, h);
            EXPECT_NE(run.seen.find("not found: "), std::string::npos);
        }
    }
}

} // namespace
