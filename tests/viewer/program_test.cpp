// Folivue4.bin as a user meets it: an ebook made of the real viewer and an
// archive starts as a program and reads the book from its own file.

#include "book/testbook.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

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

// Whether the tests are built with AddressSanitizer, whose build links the
// template with the shared libraries (gcc and clang say it in different ways).
#if defined(__SANITIZE_ADDRESS__)
#define QB_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QB_SANITIZED_BUILD 1
#endif
#endif
#ifndef QB_SANITIZED_BUILD
#define QB_SANITIZED_BUILD 0
#endif

// What a program asks of the system's loader before it can start: the
// loader it names, its dynamic section, the libraries it needs and the C
// library's symbol versions it needs, as readelf reports them.
struct LoaderNeeds {
    bool read = false;
    bool interpreter = false;
    bool dynamicSection = false;
    std::vector<std::string> libraries;
    std::vector<std::string> glibcVersions;
};

LoaderNeeds ReadLoaderNeeds(const std::string& program) {
    LoaderNeeds needs;
    Result headers = RunProgram("readelf", {"--wide", "--program-headers", program});
    Result dynamic = RunProgram("readelf", {"--wide", "--dynamic", "--version-info", program});
    if (headers.status != 0 || dynamic.status != 0 ||
        headers.out.find(" LOAD ") == std::string::npos) {
        return needs;
    }
    needs.read = true;
    needs.interpreter = headers.out.find(" INTERP ") != std::string::npos;
    needs.dynamicSection = headers.out.find(" DYNAMIC ") != std::string::npos;
    std::istringstream lines(dynamic.out);
    std::string line;
    while (std::getline(lines, line)) {
        size_t needed = line.find("(NEEDED)");
        if (needed != std::string::npos) {
            size_t from = line.find('[', needed);
            size_t to = line.find(']', from);
            needs.libraries.push_back(line.substr(from + 1, to - from - 1));
        }
        // "  0x0010:   Name: GLIBC_2.34  Flags: none  Version: 5"
        size_t name = line.find("Name: GLIBC_");
        if (name != std::string::npos) {
            std::istringstream words(line.substr(name + 6));
            std::string version;
            words >> version;
            needs.glibcVersions.push_back(version);
        }
    }
    return needs;
}

std::string Join(const std::vector<std::string>& words) {
    std::string joined;
    for (const auto& word : words) {
        joined += (joined.empty() ? "" : " ") + word;
    }
    return joined;
}

// An ebook starts on any Linux of the last ten years, whatever C library
// and X11 libraries the reader has, or none: every template beside the
// program (one per platform) is one static program that names no loader and
// has no dynamic section, so it needs no library and no symbol version of
// the C library. This test program itself, linked as usual, shows that the
// reading finds those needs where they are.
TEST_F(ProgramTest, EveryTemplateIsOneStaticProgram) {
    LoaderNeeds usual = ReadLoaderNeeds("/proc/self/exe");
    ASSERT_TRUE(usual.read);
    EXPECT_TRUE(usual.interpreter && usual.dynamicSection);
    EXPECT_NE(std::find(usual.libraries.begin(), usual.libraries.end(), "libc.so.6"),
              usual.libraries.end())
        << Join(usual.libraries);
    EXPECT_FALSE(usual.glibcVersions.empty());
    if (QB_SANITIZED_BUILD) {
        GTEST_SKIP() << "a sanitizer build links the template with the shared libraries";
    }

    std::vector<std::string> templates;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(viewerBin).parent_path())) {
        std::string name = entry.path().filename();
        if (name.rfind("Folivue4", 0) == 0 && entry.path().extension() == ".bin") {
            templates.push_back(entry.path());
        }
    }
    ASSERT_FALSE(templates.empty());
    for (const auto& program : templates) {
        SCOPED_TRACE(program);
        LoaderNeeds needs = ReadLoaderNeeds(program);
        ASSERT_TRUE(needs.read);
        EXPECT_FALSE(needs.interpreter);
        EXPECT_FALSE(needs.dynamicSection);
        EXPECT_TRUE(needs.libraries.empty()) << Join(needs.libraries);
        EXPECT_TRUE(needs.glibcVersions.empty()) << Join(needs.glibcVersions);
    }
}

} // namespace
