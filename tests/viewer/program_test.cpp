// Folivue4.bin as a user meets it: an ebook made of the real viewer and an
// archive starts as a program and reads the book from its own file.

#include "viewer/testbook.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using viewertest::MakeEbook;
using viewertest::Page;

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
    std::string command = "QT_QPA_PLATFORM=offscreen " + Quote(program);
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

    // The window opens at the first page and, asked for the timing, quits.
    result = RunProgram(dir / "Tour.exe", {"--first-page-time"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_NE(result.out.find("first page shown"), std::string::npos) << result.out;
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

    Result unknown = RunProgram(viewerBin, {"--frobnicate"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find("Usage:"), std::string::npos);
}

} // namespace
