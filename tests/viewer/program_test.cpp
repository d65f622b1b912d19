// Folivue4.bin as a user meets it: an ebook made of the real viewer and an
// archive starts as a program and reads the book from its own file.

#include "book/testbook.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using booktest::MakeEbook;
using booktest::Page;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

struct Result {
    int status = -1;
    std::string out; // stdout and stderr together
};

std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

Result RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::string command = Quote(program);
    for (const auto& arg : args) {
        command += " " + Quote(arg);
    }
    command += " 2>&1";
    Result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 4096> buffer{};
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.out.append(buffer.data(), got);
    }
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* bin = std::getenv("QB_BIN_DIR");
        viewerBin = std::string(bin != nullptr ? bin : "bin") + "/Folivue4.bin";
        if (!std::filesystem::exists(viewerBin)) {
            GTEST_SKIP() << "Folivue4.bin is not built";
        }
        MakeEbook(dir / "Tour.exe", dir / "book",
                  {{"intro.htm", Page("The Tour", "<p>Hello</p>")}, {"notes.txt", "notes"}},
                  {"intro.htm", "notes.txt"}, ReadFile(viewerBin));
        chmod((dir / "Tour.exe").c_str(), 0755);
    }

    TempDir dir;
    std::string viewerBin;
};

TEST_F(ProgramTest, AnEbookReadsItsOwnFile) {
    Result result = RunProgram(dir / "Tour.exe", {"--check"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("Title: The Tour\nPages: 2\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("2\t" + dir / "book/notes.txt"), std::string::npos) << result.out;
}

TEST_F(ProgramTest, TheTemplateAloneAndDamagedBooksSaySo) {
    Result alone = RunProgram(viewerBin, {"--check"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.out.find("No book is attached to this viewer (Folivue4.bin)"),
              std::string::npos)
        << alone.out;

    std::string bytes = ReadFile(dir / "Tour.exe");
    WriteFile(dir / "Cut.exe", bytes.substr(0, bytes.size() - 100));
    Result cut = RunProgram(viewerBin, {"--book", dir / "Cut.exe", "--check"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.out.find("The ebook Cut.exe is damaged and cannot be shown."), std::string::npos)
        << cut.out;

    // A FIFO is refused at once rather than waited for.
    ASSERT_EQ(mkfifo((dir / "pipe.exe").c_str(), 0600), 0);
    for (const char* option : {"--check", "--first-page-time"}) {
        Result pipe =
            RunProgram("/usr/bin/timeout", {"10", viewerBin, "--book", dir / "pipe.exe", option});
        EXPECT_EQ(pipe.status, 1) << option;
        EXPECT_NE(pipe.out.find(dir / "pipe.exe: it is not a regular file"), std::string::npos)
            << pipe.out;
    }

    Result unknown = RunProgram(viewerBin, {"--frobnicate"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("Usage:"), std::string::npos);

    // A page that is no page number is said so, not read as the first page.
    for (const char* page : {"x", "0", "-2", "2.5", "3x", "", "99999999999"}) {
        Result wrong = RunProgram(viewerBin, {"--book", dir / "Tour.exe", "--page", page});
        EXPECT_EQ(wrong.status, 1) << page;
        EXPECT_NE(wrong.out.find("--page needs a page number from 1, not " + std::string(page)),
                  std::string::npos)
            << wrong.out;
    }
}

TEST_F(ProgramTest, HelpExplainsEveryOption) {
    Result help = RunProgram(viewerBin, {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option :
         {"--book FILE", "--page N", "--check", "--first-page-time", "--screenshot PNG"}) {
        EXPECT_NE(help.out.find("\n  " + std::string(option)), std::string::npos) << option;
    }
}

// What the template needs at start must be on every Linux desktop: the C
// library, the X11 client libraries, fontconfig and freetype. Everything
// else is linked in.
TEST_F(ProgramTest, TheTemplateNeedsOnlyWhatEveryDesktopHas) {
    Result dynamic = RunProgram("readelf", {"-d", viewerBin});
    ASSERT_EQ(dynamic.status, 0) << dynamic.out;
    const std::set<std::string> allowed{
        "libc.so.6",       "libm.so.6",          "libdl.so.2",
        "libpthread.so.0", "librt.so.1",         "ld-linux-x86-64.so.2",
        "libX11.so.6",     "libXext.so.6",       "libXft.so.2",
        "libXrender.so.1", "libXinerama.so.1",   "libXcursor.so.1",
        "libXfixes.so.3",  "libfontconfig.so.1", "libfreetype.so.6",
        "libxcb.so.1"};
    std::vector<std::string> needed;
    std::istringstream lines(dynamic.out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t open = line.find("(NEEDED)");
        if (open == std::string::npos) {
            continue;
        }
        size_t from = line.find('[', open);
        size_t to = line.find(']', from);
        ASSERT_NE(to, std::string::npos) << line;
        needed.push_back(line.substr(from + 1, to - from - 1));
    }
    EXPECT_FALSE(needed.empty()) << dynamic.out;
    for (const auto& library : needed) {
        EXPECT_TRUE(allowed.count(library) == 1) << library << " is needed at start";
    }
}

} // namespace
