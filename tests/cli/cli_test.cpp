// quirebind-cli end to end: the real program, run as a user runs it.

#include "cli/clitest.h"
#include "cli/commands.h"
#include "platform/paths.h"
#include "support/testsupport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The exit status of one run and all it printed, stdout followed by stderr in one string, so a
// test can look for a message without knowing which stream carried it.
struct Result {
    int status = -1;
    std::string out; // stdout and stderr together
};

// Runs quirebind-cli with these arguments through RunProgram and joins its two outputs; tests that
// must tell stdout from stderr call RunProgram themselves instead.
Result Cli(const std::vector<std::string>& args) {
    auto run = testsupport::RunProgram("quirebind-cli", args);
    return {run.status, run.out + run.err};
}

using clitest::HandMadeArchive;

} // namespace

// One book goes through every command: an empty file, a large random picture and a file deep in
// subfolders must all come back byte for byte after pack, verify, list and extract.
TEST(Cli, PackVerifyListExtractRoundTrip) {
    TempDir dir;
    std::map<std::string, std::string> book = {
        {"Book/Intro.htm", testsupport::TextBytes(20000)},
        {"Book/blank.txt", ""},
        {"Book/pictures/Photo.JPG", testsupport::RandomBytes(40000)},
        {"Book/pictures/deep/s/song.wav", testsupport::RandomBytes(16385, 7)},
    };
    for (const auto& [name, data] : book) {
        WriteFile(dir / name, data);
    }
    std::string archivePath = dir / "book.qba";

    // The source specification, switch and all, is passed as one argument.
    Result pack = Cli({"pack", "--max", archivePath, dir / "Book/*.* /s"});
    ASSERT_EQ(pack.status, 0) << pack.out;
    EXPECT_NE(pack.out.find("Compression rate = "), std::string::npos) << pack.out;

    Result verify = Cli({"verify", "--archive", archivePath});
    EXPECT_EQ(verify.status, 0) << verify.out;
    // The whole output is exactly "OK\n": since Cli joins both streams, verify also wrote nothing
    // to stderr.
    EXPECT_EQ(verify.out, "OK\n");

    Result list = Cli({"list", "--archive", archivePath});
    ASSERT_EQ(list.status, 0) << list.out;
    // No --title was given, so the title listed is "Ebook".
    EXPECT_NE(list.out.find("Title: Ebook"), std::string::npos);
    // The empty file is counted too: four entries for four files.
    EXPECT_NE(list.out.find("File count: 4"), std::string::npos);
    EXPECT_NE(list.out.find("40000"), std::string::npos);
    // Entries are named by their lower-cased full source path, so the listing holds the test
    // folder's path lower-cased.
    EXPECT_NE(list.out.find(platform::LowerAscii(dir / "Book/Intro.htm")), std::string::npos);

    Result extract = Cli({"extract", "--archive", archivePath, dir / "out"});
    ASSERT_EQ(extract.status, 0) << extract.out;
    // Entry names are lower-cased full paths; the tree comes back under out/.
    for (const auto& [name, data] : book) {
        // The lower-cased full source path is appended right after "out", so for Book/Intro.htm
        // the file is looked for under dir/out followed by the lower-cased dir path and
        // /book/intro.htm.
        std::string restored = dir / ("out" + platform::LowerAscii(dir.path() + "/" + name));
        ASSERT_TRUE(testsupport::Exists(restored)) << restored;
        EXPECT_EQ(ReadFile(restored), data) << name;
    }
}

// Thirty pages of growing size (1 to 87,001 bytes) and thirty random pictures must pack into
// byte-identical archives on 1, 2 and 8 threads, for both --fast and --max.
TEST(Cli, PackWritesTheSameArchiveOnAnyNumberOfThreads) {
    TempDir dir;
    for (int i = 0; i < 30; ++i) {
        WriteFile(dir / ("pages/p" + std::to_string(i) + ".htm"),
                  testsupport::TextBytes(3000 * i + 1));
        WriteFile(dir / ("pages/r" + std::to_string(i) + ".gif"),
                  testsupport::RandomBytes(20000, i));
    }
    for (const char* level : {"--fast", "--max"}) {
        // Cleared for each level, so each level is compared only with its own one-thread archive.
        std::string reference;
        for (const char* threads : {"1", "2", "8"}) {
            const std::string archive = dir / (std::string("t") + threads + ".qba");
            Result r = Cli({"pack", level, "--threads", threads, archive, dir / "pages/*.*"});
            ASSERT_EQ(r.status, 0) << r.out;
            if (reference.empty()) {
                reference = ReadFile(archive);
            } else {
                // EXPECT_TRUE on the comparison keeps a failure from printing both whole archives,
                // as EXPECT_EQ would.
                EXPECT_TRUE(ReadFile(archive) == reference)
                    << level << " on " << threads << " threads";
            }
        }
        // Only the eight-thread archive is verified; the ones that compared equal above hold the
        // same bytes.
        EXPECT_EQ(Cli({"verify", "--archive", dir / "t8.qba"}).status, 0);
    }
}

// Each wrong use exits with 2 and prints a usage line: no command, an unknown one, missing
// operands, --fast with --max, an option with no value at the end, a thread count of 0, 257 or a
// word, and an option that belongs to another command.
TEST(Cli, WrongUsageExitsWithTwoAndAUsageLine) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"pack", "only-archive.qba"},
        {"pack", "--fast", "--max", "a.qba", "b"},
        {"pack", "--speed", "a.qba", "b"},
        {"list"},
        {"list", "a", "b"},
        {"verify", "--title", "x", "a"},
        {"extract", "a"},
        {"pack", "a.qba", "b", "--title"},
        {"pack", "--threads", "0", "a.qba", "b"},
        {"pack", "--threads", "257", "a.qba", "b"},
        {"pack", "--threads", "two", "a.qba", "b"},
        {"pack", "a.qba", "b", "--threads"},
        {"list", "--threads", "2", "a"},
    };
    for (const auto& args : cases) {
        Result r = Cli(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_NE(r.out.find("usage: quirebind-cli"), std::string::npos) << r.out;
    }
    // Help asked for on purpose exits with 0, unlike the wrong uses above.
    Result help = Cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("extract"), std::string::npos);
    EXPECT_EQ(Cli({"--version"}).status, 0);
}

// Options stand before, between or after the operands, and their values
// reach the command.
TEST(Cli, OptionsReachTheCommandWhereverTheyStand) {
    TempDir dir;
    WriteFile(dir / "pages/a.htm", testsupport::TextBytes(5000));
    // The title holds a raw ESC byte, and every option stands after or between the operands.
    Result pack = Cli({"pack", dir / "t.qba", "--title", "Tour \x1b[1m", dir / "pages/*.*", "--max",
                       "--threads", "2"});
    ASSERT_EQ(pack.status, 0) << pack.out;
    Result list = Cli({"list", dir / "t.qba", "--archive"});
    EXPECT_EQ(list.status, 0) << list.out;
    // rfind at position 0 checks that the output begins with the title line, with the ESC shown as
    // \x1B.
    EXPECT_EQ(list.out.rfind("Title: Tour \\x1B[1m\n", 0), 0u) << list.out;
    // The same archive as with the options first: --max and the title
    // were taken, whatever their place.
    ASSERT_EQ(
        Cli({"pack", "--max", "--title", "Tour \x1b[1m", dir / "u.qba", dir / "pages/*.*"}).status,
        0);
    // Byte-equal archives show that the title and --max were taken the same way from the end of
    // the line as from the front.
    EXPECT_EQ(ReadFile(dir / "t.qba"), ReadFile(dir / "u.qba"));
    ASSERT_EQ(Cli({"pack", "--title", "Tour \x1b[1m", dir / "v.qba", dir / "pages/*.*"}).status, 0);
    // Without --max the archive differs, so the equality above cannot come from --max being
    // ignored.
    EXPECT_NE(ReadFile(dir / "t.qba"), ReadFile(dir / "v.qba")) << "--max made no difference";
}

// Every command's help is its own: its usage line, each of its options with
// a line of help, and none of the options that only other commands take.
// The program's help holds each command's usage line as the command's help
// shows it.
TEST(Cli, EachCommandsHelpShowsItsOwnOptions) {
    // For each command, the options its help must list, written as the help shows them, value
    // names included.
    struct Case {
        const char* command;
        std::vector<std::string> options;
    } cases[] = {
        {"pack", {"--fast", "--max", "--threads N", "--title TEXT"}},
        {"list", {"--archive"}},
        {"verify", {"--archive"}},
        {"extract", {"--archive", "--force"}},
        {"create",
         {"--max", "--threads N", "--force", "--strict", "--absolute-names", "--template FILE"}},
        {"epub", {"--title TEXT", "--language TAG", "--force"}},
    };
    // Every option name any command takes; each must appear in a command's help exactly when that
    // command owns it.
    const std::vector<std::string> everyOption = {
        "--fast",  "--max",    "--threads",  "--title",    "--archive",
        "--force", "--strict", "--template", "--language", "--absolute-names"};
    // The program's own help, read once, must hold each command's usage line.
    const std::string programHelp = testsupport::RunProgram("quirebind-cli", {"--help"}).out;
    for (const auto& c : cases) {
        // Asked for alone, short, or among other arguments of the command.
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {c.command, "--help"}, {c.command, "-h"}, {c.command, "a", "--help", "b"}}) {
            // A failing check names the argument list it came from.
            SCOPED_TRACE(testing::PrintToString(args));
            auto run = testsupport::RunProgram("quirebind-cli", args);
            EXPECT_EQ(run.status, 0) << run.err;
            // Help goes to stdout only: stderr stays empty.
            EXPECT_EQ(run.err, "");
            const std::string usage = std::string("usage: quirebind-cli ") + c.command + " ";
            ASSERT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
            // No second "quirebind-cli" may follow the usage prefix, so only this command's usage
            // is shown.
            EXPECT_EQ(run.out.find("quirebind-cli", usage.size()), std::string::npos) << run.out;
            // Skips the 7 characters of "usage: " and keeps the rest of the first line, such as
            // "quirebind-cli pack ..." up to its newline.
            const std::string usageLine = run.out.substr(7, run.out.find('\n') - 7);
            EXPECT_NE(programHelp.find(usageLine), std::string::npos) << usageLine;
            for (const std::string& option : c.options) {
                // Each option stands on its own line, indented by two spaces and followed by two
                // spaces before its help.
                EXPECT_NE(run.out.find("\n  " + option + "  "), std::string::npos)
                    << option << " in\n"
                    << run.out;
            }
            for (const std::string& option : everyOption) {
                // An option counts as the command's own when one of its listed forms starts with
                // it, so "--threads" matches "--threads N".
                const bool own =
                    std::any_of(c.options.begin(), c.options.end(),
                                [&](const std::string& o) { return o.rfind(option, 0) == 0; });
                EXPECT_EQ(run.out.find(option) != std::string::npos, own) << option;
            }
        }
    }
}

// A wrong use names what is wrong and shows the usage of the command it
// concerns: an option the command does not take names the commands that
// take it and where the command's options are listed. An unknown command
// shows every command's usage. Arguments from the command line are printed
// escaped.
TEST(Cli, UnknownOptionsAndCommandsAreToldWithTheUsageThatFits) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::vector<std::string> usages; // the commands whose usage follows
    } cases[] = {
        {{"pack", "--speed", "a.qba", "b"},
         "unknown option --speed for pack (see quirebind-cli pack --help)",
         {"pack"}},
        {{"create", "a.ebo", "--language", "de", "b.exe"},
         "unknown option --language for create: --language belongs to epub (see quirebind-cli "
         "create --help)",
         {"create"}},
        {{"list", "--force", "a"},
         "unknown option --force for list: --force belongs to extract, create, epub and web "
         "(see quirebind-cli list --help)",
         {"list"}},
        {{"verify", "--help=yes", "a"},
         "unknown option --help=yes for verify (see quirebind-cli verify --help)",
         {"verify"}},
        {{"frobnicate", "--help"},
         "unknown command frobnicate",
         {"pack", "list", "verify", "extract", "create", "epub", "web"}},
        {{"pack\x1b[2J"},
         "unknown command pack\\x1B[2J",
         {"pack", "list", "verify", "extract", "create", "epub", "web"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        auto run = testsupport::RunProgram("quirebind-cli", c.args);
        // Wrong use exits with 2 and prints nothing on stdout; message and usage go to stderr.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        const size_t lineEnd = run.err.find('\n');
        // The first line is the program's name, a colon and the message, with any escaping the
        // case expects.
        EXPECT_EQ(run.err.substr(0, lineEnd), "quirebind-cli: " + c.message);
        // Then the usage: the commands of its lines, in order (the lines
        // themselves are checked by the help test).
        const std::string usage = run.err.substr(lineEnd + 1);
        // Right after the message line comes the usage, beginning with "usage: quirebind-cli ".
        EXPECT_EQ(usage.rfind("usage: quirebind-cli ", 0), 0u) << usage;
        std::vector<std::string> usages;
        // Collects the word that follows each "quirebind-cli " in the usage text; the "see
        // quirebind-cli ... --help" hint sits on the first line, which was cut off above.
        for (size_t at = usage.find("quirebind-cli "); at != std::string::npos;
             at = usage.find("quirebind-cli ", at + 1)) {
            // 14 is the length of "quirebind-cli "; the word ends at the next space, giving e.g.
            // "pack".
            const size_t name = at + 14;
            usages.push_back(usage.substr(name, usage.find(' ', name) - name));
        }
        EXPECT_EQ(usages, c.usages) << run.err;
        EXPECT_EQ(clitest::FirstRawByte(run.err), -1);
    }

    // After "--" everything is an operand, even what looks like an option.
    TempDir dir;
    // After "--", a path ending in "--help" is an operand: list fails on the missing file with
    // status 1 and names it, instead of showing help.
    auto operand = testsupport::RunProgram("quirebind-cli", {"list", "--", dir / "--help"});
    EXPECT_EQ(operand.status, 1);
    EXPECT_EQ(operand.out, "");
    EXPECT_NE(operand.err.find("quirebind-cli: " + (dir / "--help")), std::string::npos)
        << operand.err;
}

// An earlier archive survives every failure of pack: the new one is written
// beside it and replaces it only when complete. Targets that are not
// regular files are refused at once; a link is written through.
TEST(Cli, PackReplacesTheArchiveOnlyWhenComplete) {
    TempDir dir;
    WriteFile(dir / "pages/a.htm", "page");
    // The source is 16 << 20 bytes (16 MiB) of random data.
    WriteFile(dir / "big/b.bin", testsupport::RandomBytes(16 << 20, 3));
    WriteFile(dir / "out/book.qba", "an earlier archive");
    const char* bin = std::getenv("QB_BIN_DIR");
    // The program is run by path, from QB_BIN_DIR when it is set and from a relative "bin" folder
    // otherwise.
    const std::string cli = std::string(bin ? bin : "bin") + "/quirebind-cli";
    for (const auto& c : testsupport::Interruptions(dir / "out")) {
        SCOPED_TRACE(c.name);
        // Under bash -c, "run" becomes $0 and the program and its arguments become $1 onward, for
        // the case's script to start.
        auto run = testsupport::RunCommand("/bin/bash", {"-c", c.script, "run", cli, "pack",
                                                         dir / "out/book.qba", dir / "big/*.*"});
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(ReadFile(dir / "out/book.qba"), "an earlier archive");
        // Only book.qba is left in out/: nothing that pack wrote beside it remains.
        EXPECT_EQ(testsupport::FolderNames(dir / "out"), std::vector<std::string>{"book.qba"});
    }

    // Not a regular file: refused before anything is written.
    ASSERT_EQ(mkfifo((dir / "out/pipe.qba").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "out/folder.qba");
    // A FIFO, a folder and a device are each refused with status 1 and named in the message.
    for (const char* target : {"out/pipe.qba", "out/folder.qba", "/dev/null"}) {
        // An absolute target is used as it is; the others lie under the test folder.
        std::string path = target[0] == '/' ? std::string(target) : dir / target;
        Result refused = Cli({"pack", path, dir / "pages/*.*"});
        EXPECT_EQ(refused.status, 1) << target;
        EXPECT_NE(refused.out.find(path + " is not a regular file"), std::string::npos)
            << refused.out;
    }

    // Through a link, the file it names is replaced and the link stays.
    std::filesystem::create_symlink(dir / "out/book.qba", dir / "link.qba");
    Result linked = Cli({"pack", dir / "link.qba", dir / "pages/*.*"});
    EXPECT_EQ(linked.status, 0) << linked.out;
    // The link is still a link after pack, and the file it names now holds a valid archive.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.qba"));
    EXPECT_EQ(Cli({"verify", "--archive", dir / "out/book.qba"}).status, 0);
    // The replaced archive can still be read by its owner.
    EXPECT_EQ(std::filesystem::status(dir / "out/book.qba").permissions() &
                  std::filesystem::perms::owner_read,
              std::filesystem::perms::owner_read);
}

// Three hand-made entries, two of them named /book/a.htm with different contents.
TEST(Cli, ExtractKeepsTheFirstOfTwoEntriesWithOneName) {
    TempDir dir;
    WriteFile(dir / "dup.qba",
              HandMadeArchive(
                  {{"/book/a.htm", "first"}, {"/book/b.htm", "other"}, {"/book/a.htm", "second"}}));
    Result verified = Cli({"verify", "--archive", dir / "dup.qba"});
    // verify treats a repeated name as a fault.
    EXPECT_EQ(verified.status, 1) << verified.out;
    Result run = Cli({"extract", "--archive", dir / "dup.qba", dir / "out"});
    // extract still writes the first entry and the other one, but ends with status 1 and names the
    // one it skipped.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("skipped a second entry named \"/book/a.htm\": the first one was kept"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(ReadFile(dir / "out/book/a.htm"), "first");
    EXPECT_EQ(ReadFile(dir / "out/book/b.htm"), "other");
}

TEST(Cli, PackFailuresRemoveTheArchive) {
    TempDir dir;
    WriteFile(dir / "pages/a.htm", "page");

    // The archive among its own sources.
    Result self = Cli({"pack", dir / "pages/book.qba", dir / "pages/*.*"});
    EXPECT_EQ(self.status, 1);
    EXPECT_NE(self.out.find("cannot hold itself"), std::string::npos) << self.out;
    EXPECT_FALSE(testsupport::Exists(dir / "pages/book.qba"));

    // A folder that does not exist.
    Result nowhere = Cli({"pack", dir / "missing/book.qba", dir / "pages/*.*"});
    EXPECT_EQ(nowhere.status, 1);
    // The reason ends with the system's text for ENOENT, whatever the locale makes of it.
    EXPECT_NE(nowhere.out.find("cannot create " + (dir / "missing/book.qba") + ": " +
                               std::strerror(ENOENT)),
              std::string::npos)
        << nowhere.out;

    // A specification that finds nothing writes no archive.
    Result empty = Cli({"pack", dir / "empty.qba", dir / "pages/*.gif"});
    EXPECT_EQ(empty.status, 1) << empty.out;
    EXPECT_NE(empty.out.find("no file found for "), std::string::npos) << empty.out;
    EXPECT_FALSE(testsupport::Exists(dir / "empty.qba"));
}

TEST(Cli, DamagedInputGivesAMessageAndExitOne) {
    TempDir dir;
    WriteFile(dir / "pages/a.htm", testsupport::TextBytes(50000));
    ASSERT_EQ(Cli({"pack", dir / "book.qba", dir / "pages/a.htm"}).status, 0);
    std::string good = ReadFile(dir / "book.qba");

    std::string flipped = good;
    // XOR with 0x55 changes the middle byte, whatever it was.
    flipped[good.size() / 2] ^= 0x55;
    WriteFile(dir / "flipped.qba", flipped);
    // The archive is cut short by its last 10 bytes.
    WriteFile(dir / "short.qba", good.substr(0, good.size() - 10));
    // Two bytes are read as an ebook file with no room for its trailing data.
    WriteFile(dir / "tiny.exe", "ab");

    struct Case {
        std::vector<std::string> args;
    } cases[] = {
        {{"verify", "--archive", dir / "flipped.qba"}},
        {{"verify", "--archive", dir / "short.qba"}},
        {{"list", "--archive", dir / "short.qba"}},
        {{"extract", "--archive", dir / "short.qba", dir / "out"}},
        {{"verify", dir / "tiny.exe"}},
        {{"list", dir / "missing.exe"}},
        // A bare archive read as an ebook: its last four bytes are no offset.
        {{"verify", dir / "book.qba"}},
    };
    for (const auto& c : cases) {
        Result r = Cli(c.args);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(c.args) << r.out;
        EXPECT_FALSE(r.out.empty());
    }
    // verify of the changed archive reports where it found the fault, by byte.
    EXPECT_NE(Cli({"verify", "--archive", dir / "flipped.qba"}).out.find("at byte "),
              std::string::npos);
}

TEST(Cli, FifosAndDevicesAreRefusedWithoutWaiting) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.exe").c_str(), 0600), 0);
    const char* bin = std::getenv("QB_BIN_DIR");
    const std::string cli = std::string(bin ? bin : "bin") + "/quirebind-cli";
    // A FIFO no one writes to, and a device that never ends.
    for (const std::string& input : {dir / "pipe.exe", std::string("/dev/zero")}) {
        for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
                 {"verify", input},
                 {"verify", "--archive", input},
                 {"list", input},
                 {"list", "--archive", input},
                 {"extract", input, dir / "out"},
             }) {
            SCOPED_TRACE(testing::PrintToString(args));
            // timeout ends a run that waits for a writer (status 124).
            args.insert(args.begin(), {"10", cli});
            auto run = testsupport::RunCommand("/usr/bin/timeout", args);
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(input + ": it is not a regular file"), std::string::npos)
                << run.err;
        }
    }
    // Even extract made no output folder for these inputs.
    EXPECT_FALSE(testsupport::Exists(dir / "out"));
}

TEST(Cli, ExtractNeverWritesOutsideTheFolder) {
    TempDir dir;
    WriteFile(dir / "evil.qba", HandMadeArchive({{"../../escape.txt", "a"},
                                                 {"/etc/abs.txt", "b"},
                                                 {"c:\\book\\..\\win.txt", "c"},
                                                 {"..", "d"},
                                                 {"ok/./empty.txt", ""}}));
    Result r = Cli({"extract", "--archive", dir / "evil.qba", dir / "out"});
    EXPECT_EQ(r.status, 0) << r.out;
    // Parent steps are dropped rather than followed: ../../escape.txt lands in out/ itself.
    EXPECT_EQ(ReadFile(dir / "out/escape.txt"), "a");
    EXPECT_EQ(ReadFile(dir / "out/etc/abs.txt"), "b");
    // Backslashes become slashes and the ".." step is dropped, so "book" stays in the path.
    EXPECT_EQ(ReadFile(dir / "out/c:/book/win.txt"), "c");
    EXPECT_EQ(ReadFile(dir / "out/ok/empty.txt"), "");
    // At least one entry is reported as skipped, and the run still exits with 0.
    EXPECT_NE(r.out.find("skipped"), std::string::npos);
    EXPECT_FALSE(testsupport::Exists(dir / "escape.txt"));

    // A symlink planted in the folder is never followed.
    fs::create_directories(dir / "out2");
    // out2/etc points outside the folder, right where /etc/abs.txt would be written.
    fs::create_directory_symlink(dir / "elsewhere", dir / "out2/etc");
    fs::create_directories(dir / "elsewhere");
    Result planted = Cli({"extract", "--archive", dir / "evil.qba", dir / "out2"});
    // The run fails rather than writing through the link, and nothing reaches the folder it points
    // to.
    EXPECT_EQ(planted.status, 1);
    EXPECT_FALSE(testsupport::Exists(dir / "elsewhere/abs.txt"));
}

// Leading slashes go, backslashes become slashes, and "." and ".." steps are dropped without being
// applied: "a/../../b" gives "a/b", and "./" or "" give "".
TEST(ExtractionPath, KeepsEveryPartInside) {
    struct Case {
        const char* name;
        const char* path;
    } cases[] = {
        {"/home/ann/book/intro.htm", "home/ann/book/intro.htm"},
        {"c:\\book\\intro.htm", "c:/book/intro.htm"},
        {"../../x", "x"},
        {"a/../../b", "a/b"},
        {"./", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cli::ExtractionPath(c.name), c.path) << c.name;
    }
}

// An entry name holding ESC and BEL bytes is listed with them written as \x1B and \x07.
TEST(Cli, ListShowsControlCharactersEscaped) {
    TempDir dir;
    WriteFile(dir / "odd.qba", HandMadeArchive({{"/book/\x1b[31mred\x07.htm", "page"}}));
    Result r = Cli({"list", "--archive", dir / "odd.qba"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("/book/\\x1B[31mred\\x07.htm"), std::string::npos) << r.out;
    // No raw ESC byte reaches the output.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}
