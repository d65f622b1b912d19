// quirebind-cli create, end to end, and its terminal boxes.

#include "archive/reader.h"
#include "cli/clitest.h"
#include "cli/create.h"
#include "platform/filelock.h"
#include "platform/paths.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

using Result = testsupport::CommandResult;

// Builds the path from QB_BIN_DIR, or from a relative "bin" when it is unset. The tests that start
// the program themselves, through bash or forkpty, need this path rather than RunProgram.
std::string CliPath() {
    const char* bin = std::getenv("QB_BIN_DIR");
    return std::string(bin ? bin : "bin") + "/quirebind-cli";
}

// Runs quirebind-cli with stdin from /dev/null (not a terminal).
Result Cli(const std::vector<std::string>& args) {
    return testsupport::RunProgram("quirebind-cli", args);
}

// Each test gets a 2500-byte random template marked executable, and a script naming two pages by
// absolute path with CRLF line ends. It also gets an empty out folder for Tour.exe and Tour.epub.
// Tests list that folder to prove no reading list, temporary file or lock is left there.
class CreateCli : public testing::Test {
  protected:
    CreateCli() {
        templatePath = dir / "viewer.bin";
        // The template is random bytes and no real program, so tests using it check the ebook's
        // bytes and never run it.
        templateBytes = testsupport::RandomBytes(2500, 5);
        WriteFile(templatePath, templateBytes);
        ::chmod(templatePath.c_str(), 0755);
        // 30000 bytes of text deflate well, which is why CreatesTheEbookAndPrintsTheRate can
        // expect a rate above zero.
        WriteFile(dir / "book/Intro.htm", testsupport::TextBytes(30000));
        WriteFile(dir / "book/Song.mid", testsupport::RandomBytes(500, 2));
        script = dir / "tour.ebo";
        // Absolute paths in the script let ExpectEbook tell relative entry names from
        // --absolute-names ones.
        WriteFile(script, dir / "book/Intro.htm\r\n" + dir / "book/Song.mid\r\n");
        fs::create_directories(dir / "out");
        target = dir / "out/Tour.exe";
        epubTarget = dir / "out/Tour.epub";
    }

    // Targets that earlier runs left, for both commands that write one.
    void WriteEarlierTargets() {
        WriteFile(target, "an earlier ebook");
        WriteFile(epubTarget, "an earlier EPUB");
    }

    // The ebook's bytes: template, an archive whose first entry is the
    // reading list, and the template's size last. Its files are named from
    // the book's folder, or by their full paths.
    void ExpectEbook(bool absoluteNames = false) {
        const std::string data = ReadFile(target);
        EXPECT_EQ(data.substr(0, templateBytes.size()), templateBytes);
        // The last four bytes must read as the template's size, a 32-bit integer after the
        // archive.
        EXPECT_EQ(testsupport::Int32At(data, data.size() - 4),
                  static_cast<int32_t>(templateBytes.size()));
        archive::ArchiveReader reader(target);
        // Verify returns no value when it finds no fault in the archive.
        EXPECT_FALSE(archive::Verify(reader).has_value());
        // Three entries: the reading list followed by the script's two files.
        ASSERT_EQ(reader.entries().size(), 3u);
        if (absoluteNames) {
            // With --absolute-names, the reading list is named after the target with ".rea",
            // lower-cased, and holds the script unchanged. Otherwise it holds the names relative
            // to the book's folder, in their original case, while the entry names themselves are
            // lower-cased.
            EXPECT_EQ(reader.entries()[0].name, platform::LowerAscii(dir / "out/Tour.rea"));
            EXPECT_EQ(reader.ReadEntry(reader.entries()[0]), ReadFile(script));
            EXPECT_EQ(reader.entries()[1].name, platform::LowerAscii(dir / "book/Intro.htm"));
        } else {
            EXPECT_EQ(reader.entries()[0].name, "tour.rea");
            EXPECT_EQ(reader.ReadEntry(reader.entries()[0]), "Intro.htm\r\nSong.mid\r\n");
            EXPECT_EQ(reader.entries()[1].name, "intro.htm");
        }
        EXPECT_EQ(reader.ReadEntry(reader.entries()[1]), ReadFile(dir / "book/Intro.htm"));
        // The target must be executable by its owner.
        EXPECT_NE(fs::status(target).permissions() & fs::perms::owner_exec, fs::perms::none);
    }

    TempDir dir;
    std::string templatePath, templateBytes, script, target, epubTarget;
};

// The empty option is not inserted, so the middle round runs plain create. The target is removed
// after each round, so the next round needs no --force.
TEST_F(CreateCli, CreatesTheEbookAndPrintsTheRate) {
    for (const char* option : {"--max", "", "--absolute-names"}) {
        SCOPED_TRACE(option);
        std::vector<std::string> args = {"create", "--template", templatePath, script, target};
        if (*option != '\0') {
            args.insert(args.begin() + 1, option);
        }
        Result run = Cli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string prefix = target + " was successfully created. Compression rate = ";
        ASSERT_EQ(run.out.substr(0, prefix.size()), prefix) << run.out;
        // stoi reads the leading integer of the rate and stops at the space. For example, "37 %\n2
        // pages..." gives 37.
        EXPECT_GT(std::stoi(run.out.substr(prefix.size())), 0);
        // Both script lines are pages and neither uses another file, hence "no files they use".
        const std::string summary = " %\n2 pages, no files they use, no warnings\n";
        ASSERT_GT(run.out.size(), summary.size());
        EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary);
        ExpectEbook(std::string(option) == "--absolute-names");
        EXPECT_EQ(testsupport::FolderNames(dir / "out"), Names{"Tour.exe"});
        fs::remove(target);
    }
}

// Stdin is not a terminal here, so create cannot ask and must refuse. It exits 1, names --force,
// and leaves the earlier file and the folder as they were.
TEST_F(CreateCli, ExistingTargetIsReplacedOnlyWithForce) {
    WriteFile(target, "an earlier ebook");
    Result refused = Cli({"create", "--template", templatePath, script, target});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(target), "an earlier ebook");
    EXPECT_EQ(testsupport::FolderNames(dir / "out"), Names{"Tour.exe"});

    Result forced = Cli({"create", "--force", "--template", templatePath, script, target});
    EXPECT_EQ(forced.status, 0) << forced.err;
    ExpectEbook();
    EXPECT_EQ(testsupport::FolderNames(dir / "out"), Names{"Tour.exe"});
}

TEST_F(CreateCli, FailuresExitWithOneAndTheirMessage) {
    WriteFile(dir / "empty.ebo", "");
    // self.ebo lists the target itself as a page, which the writer must refuse without touching
    // the earlier ebook.
    WriteFile(dir / "self.ebo", dir / "book/Intro.htm\r\n" + target + "\r\n");
    WriteFile(target, "an earlier ebook");
    // Every case gives --force, so each failure comes from its own cause and not from the existing
    // target. Some messages carry the "quirebind-cli: " prefix and some do not, so err is compared
    // exactly.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"missing template",
         {"create", "--force", "--template", dir / "nothing.bin", script, target},
         "Cannot find the template \"nothing.bin\"\n"},
        {"empty script",
         {"create", "--force", "--template", templatePath, dir / "empty.ebo", target},
         "No files added\n"},
        {"missing script",
         {"create", "--force", "--template", templatePath, dir / "none.ebo", target},
         "quirebind-cli: Cannot open file " + dir / "none.ebo" + ".\n"},
        {"script naming the target",
         {"create", "--force", "--template", templatePath, dir / "self.ebo", target},
         "Creation of self extracting EXE failed or aborted\n"},
        {"reading list folder is a file",
         {"create", "--force", "--template", templatePath, script, dir / "tour.ebo/x.exe"},
         "quirebind-cli: Cannot create file " + dir / "tour.ebo/x.rea" + ": " +
             std::strerror(ENOTDIR) + ".\n"},
    };
    // In the last case the target's folder is the script file itself. The reading list goes beside
    // the target as x.rea, so its creation fails with ENOTDIR.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result run = Cli(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(ReadFile(target), "an earlier ebook");
        EXPECT_EQ(testsupport::FolderNames(dir / "out"), Names{"Tour.exe"});
    }
}

// Both commands that write a file refuse an existing one off a terminal
// with the same line, and leave it as it was.
TEST_F(CreateCli, CreateAndEpubRefuseAnExistingTargetAlike) {
    // Both targets exist before either command runs.
    WriteEarlierTargets();
    struct Case {
        std::vector<std::string> args;
        std::string target;
    } cases[] = {
        {{"create", "--template", templatePath, script, target}, target},
        {{"epub", script, epubTarget}, epubTarget},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        Result run = Cli(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        // Create and epub must print the same refusal line, differing only in the target's path.
        EXPECT_EQ(run.err, "quirebind-cli: " + c.target + " exists; give --force to replace it\n");
    }
    EXPECT_EQ(ReadFile(target), "an earlier ebook");
    EXPECT_EQ(ReadFile(epubTarget), "an earlier EPUB");
    EXPECT_EQ(testsupport::FolderNames(dir / "out"), (Names{"Tour.epub", "Tour.exe"}));
}

// Create and epub take the target's lock: a second run for a target that
// another run holds stops at once, says so and leaves the target as it was;
// once the lock is free the same command writes it.
TEST_F(CreateCli, ASecondRunForTheSameTargetStopsAtOnce) {
    // Both targets exist, so the two rounds run with --force and only the lock can stop them.
    WriteEarlierTargets();
    struct Case {
        std::vector<std::string> args;
        std::string target;
        std::string lockName;
    } cases[] = {
        {{"create", "--force", "--template", templatePath, script, target},
         target,
         ".Tour.exe.lock"},
        {{"epub", "--force", script, epubTarget}, epubTarget, ".Tour.epub.lock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const std::string earlier = ReadFile(c.target);
        {
            // Another run holds the target.
            platform::FileLock other(c.target);
            // The test holds the lock itself. While it is held, the lock file appears in out as a
            // dot, the target's name and ".lock", so Tour.exe gives .Tour.exe.lock.
            ASSERT_EQ(other.state(), platform::FileLock::State::locked);
            Result second = Cli(c.args);
            EXPECT_EQ(second.status, 1);
            EXPECT_EQ(second.out, "");
            EXPECT_EQ(second.err,
                      "quirebind-cli: " + c.target + " is being created by another run.\n");
            EXPECT_EQ(ReadFile(c.target), earlier);
            EXPECT_EQ(testsupport::FolderNames(dir / "out"),
                      (Names{c.lockName, "Tour.epub", "Tour.exe"}));
        }
        // other is released at the block's closing brace, so this identical run must succeed. It
        // must also leave no lock file behind.
        Result after = Cli(c.args);
        EXPECT_EQ(after.status, 0) << after.err;
        EXPECT_NE(ReadFile(c.target), earlier);
        EXPECT_EQ(testsupport::FolderNames(dir / "out"), (Names{"Tour.epub", "Tour.exe"}));
    }
    // ExpectEbook reads Tour.exe, written in the create round. The epub round does not touch it.
    ExpectEbook();
}

// The target's disk limit (RLIMIT_FSIZE) reached, or the run ended by a
// hang-up or quit signal: the failure is reported, the earlier ebook stays,
// and neither a temporary file nor the reading list is left.
TEST_F(CreateCli, AFileSizeLimitOrASignalLeavesTheEarlierEbookAndNothingElse) {
    // 16 << 20 is 16,777,216 bytes of random data, which deflate cannot shrink, so the ebook is at
    // least that large.
    WriteFile(dir / "book/Big.bin", testsupport::RandomBytes(16 << 20, 7));
    WriteFile(script, dir / "book/Intro.htm\r\n" + dir / "book/Big.bin\r\n");
    WriteFile(target, "an earlier ebook");
    const std::string cli = CliPath();
    // Under bash -c, "run" becomes $0 and the program and its arguments become $1 onward, for each
    // interruption's script to use.
    for (const auto& c : testsupport::Interruptions(dir / "out")) {
        SCOPED_TRACE(c.name);
        Result run =
            testsupport::RunCommand("/bin/bash", {"-c", c.script, "run", cli, "create", "--force",
                                                  "--template", templatePath, script, target});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("Creation of self extracting EXE failed or aborted"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadFile(target), "an earlier ebook");
        // Only the earlier Tour.exe is left: no temporary file and no Tour.rea.
        EXPECT_EQ(testsupport::FolderNames(dir / "out"), Names{"Tour.exe"});
    }
}

// Relative titles are read from the script's folder, and what the book
// will lack is told before anything is written.
TEST_F(CreateCli, TellsWhatTheBookLeavesOut) {
    WriteFile(dir / "book/bookbegin.htm", "<title>Welcome</title>");
    WriteFile(dir / "book/bookend.htm", "<title>The end</title>");
    // Paths resolve from scripts/. gone.htm does not exist, and Song.mid comes after the end
    // marker bookend.htm.
    WriteFile(dir / "scripts/rel.ebo", "../book/bookbegin.htm\r\n../book/Intro.htm\r\ngone.htm\r\n"
                                       "../book/bookend.htm\r\n../book/Song.mid\r\n");
    const std::string warnings = "not found: " + dir / "scripts/gone.htm" +
                                 "\nnot shown: " + dir / "book/Song.mid" +
                                 " stands after the end marker\n";

    // Two warnings under --strict mean exit 1 with nothing written to out, not even the reading
    // list.
    Result strict =
        Cli({"create", "--strict", "--template", templatePath, dir / "scripts/rel.ebo", target});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, warnings + "quirebind-cli: --strict: 2 warnings, nothing written\n");
    EXPECT_EQ(testsupport::FolderNames(dir / "out"), Names{});

    Result run = Cli({"create", "--template", templatePath, dir / "scripts/rel.ebo", target});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, warnings);
    // Of the five lines, gone.htm is missing and Song.mid is past the end marker. That leaves
    // bookbegin, Intro and bookend, the 3 pages verify reports.
    Result verify = Cli({"verify", target});
    EXPECT_EQ(verify.out, "OK\nPages: 3 shown by the viewer\n");
    Result list = Cli({"list", target});
    EXPECT_NE(list.out.find("\nPages: 3 shown by the viewer\n"), std::string::npos) << list.out;

    // Nothing to show: no book, and the earlier one stays.
    WriteFile(dir / "scripts/none.ebo",
              "gone.htm\r\n../book/Song.mid\r\n../book/bookbegin.htm\r\n");
    const std::string earlier = ReadFile(target);
    Result none =
        Cli({"create", "--force", "--template", templatePath, dir / "scripts/none.ebo", target});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "not found: " + dir / "scripts/gone.htm" +
                  "\nnot shown: " + dir / "scripts/gone.htm" + " stands before the begin marker\n" +
                  "not shown: " + dir / "book/Song.mid" + " stands before the begin marker\n" +
                  "quirebind-cli: the book has no pages\n");
    EXPECT_EQ(ReadFile(target), earlier);
}

// A page that uses a style sheet (which imports another) and a picture,
// and one that is missing: create carries the files without lines of their
// own, tells the missing one before anything is written (a warning that
// --strict refuses) and the book's summary after its message. The ebook,
// made with the viewer template, passes the viewer's own check with its
// one page, and list names the carried files from the book's folder.
TEST_F(CreateCli, CarriesWhatThePagesUseAndTellsWhatIsMissing) {
    // The real viewer serves as the template so that the ebook can run its own --check.
    const std::string viewer = testsupport::BinDir() + "/Folivue4.bin";
    WriteFile(dir / "novel/index.htm",
              "<html><head><title>Novel</title><link rel=\"stylesheet\" href=\"style.css\">"
              "</head><body><img src=\"pics/cover.png\"><img src=\"pics/gone.png\"></body></html>");
    WriteFile(dir / "novel/style.css", "@import \"more.css\";");
    WriteFile(dir / "novel/more.css", "p { color: red }");
    WriteFile(dir / "novel/pics/cover.png", "the cover");
    WriteFile(dir / "novel.ebo", "novel/index.htm\r\n");
    const std::string missing =
        "missing: " + dir / "novel/pics/gone.png" + ", used by " + dir / "novel/index.htm" + "\n";

    Result strict = Cli({"create", "--strict", "--template", viewer, dir / "novel.ebo", target});
    EXPECT_EQ(strict.status, 1);
    EXPECT_EQ(strict.err, missing + "quirebind-cli: --strict: 1 warning, nothing written\n");
    EXPECT_EQ(testsupport::FolderNames(dir / "out"), Names{});

    Result run = Cli({"create", "--template", viewer, dir / "novel.ebo", target});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, missing);
    // The three used files are style.css, cover.png and more.css, and the one warning is gone.png.
    const std::string summary = " %\n1 page, 3 files they use, 1 warning\n";
    ASSERT_GT(run.out.size(), summary.size());
    EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary);

    // The ebook is the viewer plus its archive, so it is run directly.
    const Result check = testsupport::RunCommand(target, {"--check"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out, "Title: Novel\nPages: 1\n1\tindex.htm\n");
    archive::ArchiveReader reader(target);
    Names names;
    for (const archive::Entry& entry : reader.entries()) {
        names.push_back(entry.name);
    }
    // Used files follow the page in the order found: the page's own links first, then more.css,
    // imported by style.css.
    EXPECT_EQ(names, (Names{"tour.rea", "index.htm", "style.css", "pics/cover.png", "more.css"}));
    EXPECT_EQ(reader.ReadEntry(reader.entries()[0]), "index.htm\r\n");
    EXPECT_EQ(reader.ReadEntry(reader.entries()[4]), "p { color: red }");
}

// A book made in a folder under a home folder, with the marker pages
// beside the program: neither the archive's names nor anything its entries
// hold (inflated) tell either folder, list shows the names alone, and
// extract writes the book's own tree. --absolute-names names them as before.
TEST_F(CreateCli, TheEbookCarriesNothingOfTheAuthorsFolders) {
    const char* binDir = std::getenv("QB_BIN_DIR");
    // The marker pages must be in the bin folder, named in the script by their full path.
    const std::string bin = platform::ExpandFullPath(binDir ? binDir : "bin");
    ASSERT_TRUE(testsupport::Exists(bin + "/bookbegin.htm")) << bin;
    // A folder named like a home folder, placed under the TempDir. The script there names the
    // pages relative to it and the markers by full path.
    const std::string home = dir / "home/ann";
    WriteFile(home + "/Stories/Intro.htm", "<title>Intro</title><a href=\"sub/Two.htm\">on</a>");
    WriteFile(home + "/Stories/sub/Two.htm", "<title>Two</title><a href=\"../Intro.htm\">back</a>");
    WriteFile(home + "/tour.ebo", bin + "/bookbegin.htm\r\nStories/Intro.htm\r\n" +
                                      "Stories/sub/Two.htm\r\n" + bin + "/bookend.htm\r\n");
    // canonical resolves symbolic links, so the search below also covers bin's real path when bin
    // is a link.
    const std::string real = fs::canonical(bin).string();

    for (bool absolute : {false, true}) {
        SCOPED_TRACE(absolute ? "absolute names" : "names from the book's folder");
        std::vector<std::string> args = {"create",     "--force",          "--template",
                                         templatePath, home + "/tour.ebo", target};
        if (absolute) {
            args.insert(args.begin() + 1, "--absolute-names");
        }
        Result run = Cli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string data = ReadFile(target);
        archive::ArchiveReader reader(target);
        // The text searched is the archive's raw bytes plus every inflated entry, so a folder must
        // appear in neither compressed nor unpacked form.
        std::string archive = data.substr(templateBytes.size());
        Names names;
        for (const archive::Entry& entry : reader.entries()) {
            names.push_back(entry.name);
            archive += "\n" + reader.ReadEntry(entry);
        }
        const Result list = Cli({"list", target});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_NE(list.out.find("Pages: 4 shown by the viewer"), std::string::npos) << list.out;
        if (absolute) {
            EXPECT_NE(archive.find(home), std::string::npos);
            // With absolute names, list prints the entry names lower-cased, so the home folder is
            // searched lower-cased.
            EXPECT_NE(list.out.find(platform::LowerAscii(home)), std::string::npos);
            continue;
        }
        EXPECT_EQ(names,
                  (Names{"tour.rea", "bookbegin.htm", "intro.htm", "sub/two.htm", "bookend.htm"}));
        // Four forms of the folders are checked: the TempDir, the home folder's tail, the bin
        // folder as given and bin's real path.
        for (const std::string& folder : {dir.path(), std::string("/home/ann"), bin, real}) {
            EXPECT_EQ(archive.find(folder), std::string::npos) << folder;
            EXPECT_EQ(list.out.find(folder), std::string::npos) << folder;
        }
        const Result extracted = Cli({"extract", target, dir / "copy"});
        EXPECT_EQ(extracted.status, 0) << extracted.err;
        // extract writes the book's own tree, with sub as a folder holding two.htm.
        EXPECT_EQ(testsupport::FolderNames(dir / "copy"),
                  (Names{"bookbegin.htm", "bookend.htm", "intro.htm", "sub", "tour.rea"}));
        EXPECT_EQ(ReadFile(dir / "copy/sub/two.htm"), ReadFile(home + "/Stories/sub/Two.htm"));
    }
}

TEST_F(CreateCli, TemplateBesideTheProgramByDefault) {
    // Without --template, create uses Folivue4.bin beside the program. When that file is missing,
    // the message names only its file name.
    const std::string beside =
        std::string(std::getenv("QB_BIN_DIR") ? std::getenv("QB_BIN_DIR") : "bin") +
        "/Folivue4.bin";
    Result run = Cli({"create", script, target});
    if (testsupport::Exists(beside)) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(target).substr(0, fs::file_size(beside)), ReadFile(beside));
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "Cannot find the template \"Folivue4.bin\"\n");
    }
}

TEST_F(CreateCli, WrongUsageExitsWithTwo) {
    // The cases are: a missing target, an unknown option, --title that create does not take, an
    // extra argument, --template given to pack, and --template with no value. Each exits 2 and out
    // stays empty.
    const std::vector<std::vector<std::string>> usages = {
        {"create", script},
        {"create", "--fast", script, target},
        {"create", "--title", "x", script, target},
        {"create", script, target, "more"},
        {"pack", "--template", templatePath, target, script},
        {"create", script, target, "--template"},
    };
    for (const auto& args : usages) {
        Result run = Cli(args);
        EXPECT_EQ(run.status, 2) << args[1];
        EXPECT_NE(run.err.find("usage:"), std::string::npos);
    }
    EXPECT_EQ(testsupport::FolderNames(dir / "out"), Names{});
}

// forkpty gives the child a terminal, so create asks instead of refusing. The answer is typed only
// once the "[y/N] " prompt has been read.
TEST_F(CreateCli, AsksOnATerminalBeforeReplacingTheTarget) {
    for (const char* answer : {"n\n", "y\n"}) {
        SCOPED_TRACE(answer);
        WriteFile(target, "an earlier ebook");
        int terminal = -1;
        const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string cli = CliPath();
            execl(cli.c_str(), cli.c_str(), "create", "--template", templatePath.c_str(),
                  script.c_str(), target.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string seen;
        clitest::ReadTerminal(terminal, seen, "[y/N] ");
        EXPECT_NE(seen.find("Target file does already exist - do you want to overwrite it?"),
                  std::string::npos)
            << seen;
        // Two bytes: the letter and the newline ending the line.
        ASSERT_EQ(write(terminal, answer, 2), 2);
        // With no text given, this reads until the child closes the terminal.
        clitest::ReadTerminal(terminal, seen);
        int status = 0;
        waitpid(child, &status, 0);
        close(terminal);
        ASSERT_TRUE(WIFEXITED(status));
        if (answer[0] == 'y') {
            EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
            EXPECT_NE(seen.find("was successfully created"), std::string::npos) << seen;
            ExpectEbook();
        } else {
            EXPECT_EQ(WEXITSTATUS(status), 1) << seen;
            EXPECT_EQ(ReadFile(target), "an earlier ebook");
        }
        EXPECT_EQ(testsupport::FolderNames(dir / "out"), Names{"Tour.exe"});
    }
}

// The boxes themselves, with the terminal's input given.
TEST(TerminalDialogs, OverwriteQuestion) {
    // The dialogs run in-process. A temporary file stands in for the terminal's input, and a
    // memory stream collects what is shown.
    struct Case {
        const char* name;
        bool force;
        bool interactive;
        const char* input;
        bool yes;
        const char* shown;
    } cases[] = {
        {"force", true, false, "", true, ""},
        {"yes", false, true, "y\n", true, "Replace? [y/N] "},
        {"YES with blanks", false, true, " YES \r\n", true, "Replace? [y/N] "},
        {"no", false, true, "n\n", false, "Replace? [y/N] "},
        {"just Enter", false, true, "\n", false, "Replace? [y/N] "},
        {"end of input", false, true, "", false, "Replace? [y/N] \n"},
        {"not a terminal", false, false, "y\n", false,
         "quirebind-cli: out.exe exists; give --force to replace it\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* in = tmpfile();
        ASSERT_TRUE(in);
        fputs(c.input, in);
        rewind(in);
        char* errText = nullptr;
        size_t errSize = 0;
        FILE* err = open_memstream(&errText, &errSize);
        ASSERT_TRUE(err);
        cli::TerminalDialogs dialogs("out.exe", c.force, c.interactive, in, err);
        EXPECT_EQ(dialogs.Confirm("Replace?"), c.yes);
        // Given an empty argument, SaveDialog returns the target named at construction.
        EXPECT_EQ(dialogs.SaveDialog({}), std::optional<std::string>("out.exe"));
        fclose(in);
        fclose(err);
        EXPECT_EQ(std::string(errText, errSize), c.shown);
        free(errText);
    }
}

// An error is written to err at once with the tool's prefix. ShowWriterError adds "Error: " and
// ReportError a final period. ShowMessage's text appears only when Flush writes it to the stream
// it is given.
TEST(TerminalDialogs, MessagesWaitForTheOutcomeErrorsDoNot) {
    char* errText = nullptr;
    size_t errSize = 0;
    FILE* err = open_memstream(&errText, &errSize);
    char* outText = nullptr;
    size_t outSize = 0;
    FILE* out = open_memstream(&outText, &outSize);
    cli::TerminalDialogs dialogs("out.exe", false, false, stdin, err);
    dialogs.ShowWriterError("Cannot read file");
    dialogs.ShowMessage("Creation of self extracting EXE failed or aborted");
    dialogs.ReportError("Cannot create file /x/y");
    // open_memstream updates errText and errSize only on fflush or fclose.
    fflush(err);
    EXPECT_EQ(std::string(errText, errSize),
              "quirebind-cli: Error: Cannot read file\nquirebind-cli: Cannot create file /x/y.\n");
    dialogs.Flush(out);
    fclose(out);
    fclose(err);
    // The message went to out through Flush and never to err.
    EXPECT_EQ(std::string(outText, outSize), "Creation of self extracting EXE failed or aborted\n");
    free(errText);
    free(outText);
}

} // namespace
