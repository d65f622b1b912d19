// quirebind-cli extract against what may stand in an entry's place and
// against names that cannot become files: each entry is tried, the failures
// are told and counted, and nothing is written through a link.

#include "cli/clitest.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clitest::HandMadeArchive;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

// stdin is /dev/null: no question can be asked.
testsupport::CommandResult Extract(const std::string& archive, const std::string& folder,
                                   bool force = false) {
    std::vector<std::string> args{"10", clitest::CliPath(), "extract", "--archive"};
    if (force) {
        args.push_back("--force");
    }
    args.insert(args.end(), {archive, folder});
    // timeout ends a run that waits (status 124).
    return testsupport::RunCommand("/usr/bin/timeout", args);
}

const std::vector<std::pair<std::string, std::string>> kBook = {
    {"/b/a.htm", "new a"}, {"/b/x.htm", "new x"}, {"/b/c.htm", "new c"}};

// What may stand where /b/x.htm is to be written. Nothing of it is opened:
// a FIFO cannot make the run wait, no link is written through.
TEST(Extract, RefusesWhatIsNotARegularFileInAnEntrysPlace) {
    struct Case {
        const char* name;
        void (*plant)(const std::string& target, const std::string& outside);
        const char* told;
    } cases[] = {
        {"FIFO", [](const std::string& t, const std::string&) { mkfifo(t.c_str(), 0600); },
         "/b/x.htm is not a regular file"},
        {"symbolic link",
         [](const std::string& t, const std::string& o) { fs::create_symlink(o, t); },
         "/b/x.htm is a symbolic link"},
        {"folder", [](const std::string& t, const std::string&) { fs::create_directory(t); },
         "/b/x.htm is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteFile(dir / "book.qba", HandMadeArchive(kBook));
        WriteFile(dir / "outside.htm", "outside");
        fs::create_directories(dir / "out/b");
        c.plant(dir / "out/b/x.htm", dir / "outside.htm");
        for (bool force : {false, true}) {
            auto run = Extract(dir / "book.qba", dir / "out", force);
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find(dir / "out" + c.told), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("1 of 3 entries could not be extracted"), std::string::npos)
                << run.err;
            EXPECT_EQ(ReadFile(dir / "out/b/c.htm"), "new c");
            EXPECT_EQ(ReadFile(dir / "outside.htm"), "outside");
            EXPECT_EQ(testsupport::FolderNames(dir / "out/b"), (Names{"a.htm", "c.htm", "x.htm"}));
        }
    }
}

// An existing file is replaced only with --force, by a new file: a second
// hard link to the old one keeps the old bytes.
TEST(Extract, ReplacesAnExistingFileOnlyWithForceAndNeverThroughAHardLink) {
    TempDir dir;
    WriteFile(dir / "book.qba", HandMadeArchive(kBook));
    WriteFile(dir / "out/b/x.htm", "old x");
    fs::create_hard_link(dir / "out/b/x.htm", dir / "linked.htm");

    auto refused = Extract(dir / "book.qba", dir / "out");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(dir / "out/b/x.htm exists; give --force to replace it"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("1 of 3 entries could not be extracted"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "out/b/x.htm"), "old x");
    EXPECT_EQ(ReadFile(dir / "out/b/a.htm"), "new a");
    EXPECT_EQ(ReadFile(dir / "out/b/c.htm"), "new c");

    auto forced = Extract(dir / "book.qba", dir / "out", true);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFile(dir / "out/b/x.htm"), "new x");
    EXPECT_EQ(ReadFile(dir / "linked.htm"), "old x");
    EXPECT_EQ(testsupport::FolderNames(dir / "out/b"), (Names{"a.htm", "c.htm", "x.htm"}));
}

TEST(Extract, MakesTheMissingFoldersOfTheTargetFolder) {
    TempDir dir;
    WriteFile(dir / "book.qba", HandMadeArchive(kBook));
    auto made = Extract(dir / "book.qba", dir / "new/deeper/out");
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(ReadFile(dir / "new/deeper/out/b/a.htm"), "new a");
    EXPECT_EQ(testsupport::FolderNames(dir / "new/deeper/out/b"),
              (Names{"a.htm", "c.htm", "x.htm"}));

    WriteFile(dir / "plain", "x");
    for (const std::string& folder : {dir / "plain", dir / "plain/out"}) {
        auto refused = Extract(dir / "book.qba", folder);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(folder + " is not a folder"), std::string::npos) << refused.err;
    }
    EXPECT_EQ(ReadFile(dir / "plain"), "x");
}

TEST(Extract, AsksOnATerminalBeforeReplacingAFile) {
    for (const char* answer : {"n\n", "y\n"}) {
        SCOPED_TRACE(answer);
        TempDir dir;
        WriteFile(dir / "book.qba", HandMadeArchive(kBook));
        WriteFile(dir / "out/b/x.htm", "old x");
        auto run = clitest::OnTerminal(
            clitest::CliPath(), {"extract", "--archive", dir / "book.qba", dir / "out"}, answer);
        EXPECT_NE(run.seen.find(dir / "out/b/x.htm: Target file does already exist - do you "
                                      "want to overwrite it? [y/N] "),
                  std::string::npos)
            << run.seen;
        EXPECT_EQ(run.status, answer[0] == 'y' ? 0 : 1) << run.seen;
        EXPECT_EQ(ReadFile(dir / "out/b/x.htm"), answer[0] == 'y' ? "new x" : "old x");
        EXPECT_EQ(ReadFile(dir / "out/b/c.htm"), "new c");
    }
}

// Names that cannot become files: each is told, nothing is made for it, the
// other entries are extracted and the run ends with their count.
TEST(Extract, RefusesNamesThatCannotBeFilesAndGoesOn) {
    using namespace std::string_literals;
    std::string deep;
    for (int i = 0; i < 65; ++i) {
        deep += "/d";
    }
    std::string nested;
    while (nested.size() < 4200) {
        nested += "/n";
    }
    struct Case {
        const char* name;
        std::string entry;
        const char* told;
    } cases[] = {
        // Cut at the NUL, both would be written as /b/x.
        {"NUL", "/b/x\0one.htm"s, "holds a NUL byte"},
        {"NUL again", "/b/x\0two.htm"s, "holds a NUL byte"},
        {"4,200 bytes in 2,100 levels", nested + ".htm", "longer than 4096 bytes"},
        {"65 levels", deep + "/x.htm", "more than 64 levels deep"},
        {"a part of 256 bytes", "/b/" + std::string(256, 'p') + "/x.htm", "longer than 255 bytes"},
    };
    std::vector<std::pair<std::string, std::string>> files{{"/first.htm", "first"}};
    for (const auto& c : cases) {
        files.push_back({c.entry, c.name});
    }
    files.push_back({"/last.htm", "last"});
    TempDir dir;
    WriteFile(dir / "odd.qba", HandMadeArchive(files));
    auto run = Extract(dir / "odd.qba", dir / "out");
    EXPECT_EQ(run.status, 1) << run.err;
    for (const auto& c : cases) {
        EXPECT_NE(run.err.find(c.told), std::string::npos) << c.name << "\n" << run.err;
    }
    EXPECT_NE(run.err.find("5 of 7 entries could not be extracted"), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::FolderNames(dir / "out"), (Names{"first.htm", "last.htm"}));

    // The deepest name within the limits is extracted.
    std::string deepest;
    for (int i = 0; i < 63; ++i) {
        deepest += "/d";
    }
    WriteFile(dir / "deep.qba", HandMadeArchive({{deepest + "/x.htm", "deep"}}));
    auto deepRun = Extract(dir / "deep.qba", dir / "out");
    EXPECT_EQ(deepRun.status, 0) << deepRun.err;
    EXPECT_EQ(ReadFile(dir / ("out" + deepest + "/x.htm")), "deep");
}

// A damaged entry stops only itself; its half-written file is not left.
TEST(Extract, ADamagedEntryAmongGoodOnesFailsAlone) {
    TempDir dir;
    WriteFile(dir / "book.qba", HandMadeArchive(kBook, {1}));
    auto run = Extract(dir / "book.qba", dir / "out");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(dir / "out/b/x.htm: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 of 3 entries could not be extracted"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir / "out/b/a.htm"), "new a");
    EXPECT_EQ(ReadFile(dir / "out/b/c.htm"), "new c");
    EXPECT_EQ(testsupport::FolderNames(dir / "out/b"), (Names{"a.htm", "c.htm"}));
}

} // namespace
