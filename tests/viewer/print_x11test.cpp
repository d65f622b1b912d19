// Printing from the confined Folivue4.bin, driven by real key strokes
// (Ctrl+P, then Return in the print dialog): the printout reaches the
// desktop's printer and PDFs through the launcher, with stand-ins for lp
// and ps2pdf first in PATH, and merely opening a book makes no folder in
// the reader's home.

#include <gtest/gtest.h>

#include "book/testbook.h"
#include "viewer/print.h"
#include "viewer/printedtext.h"

#include "support/testsupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using booktest::MakeEbook;
using booktest::Page;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using viewertest::PrintedText;

namespace {

namespace fs = std::filesystem;

// Waits, a bounded number of rounds, until ready() holds; whether it does.
template <class Ready> bool WaitFor(Ready ready) {
    for (int round = 0; round < 1500; ++round) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ready();
}

// Every path beneath folder, relative to it, sorted.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        paths.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool FileWithBytes(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
}

class PrintTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        std::string viewer = testsupport::BinDir() + "/Folivue4.bin";
        if (fs::exists(viewer)) {
            MakeEbook(
                *dir_ / "garden.exe", *dir_ / "book",
                {{"sow.htm", Page("The Garden Almanac", "<p>Sow the marigolds in April</p>")}},
                {"sow.htm"}, ReadFile(viewer));
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        if (!fs::exists(*dir_ / "garden.exe")) {
            GTEST_SKIP() << "Folivue4.bin is not built";
        }
        if (std::system("command -v xdotool >/dev/null") != 0) {
            GTEST_SKIP() << "xdotool is missing";
        }
        // The stand-ins note their arguments; lp keeps a copy of what it
        // was given, ps2pdf writes its input to its output.
        WriteFile(dir / "bin/lp", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + dir / "lp.txt" +
                                      "'\n/bin/cp \"$1\" '" + dir / "lp.ps" + "'\n");
        WriteFile(dir / "bin/ps2pdf", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + dir / "ps2pdf.txt" +
                                          "'\n/bin/cat \"$1\" > \"$2\"\n");
        chmod((dir / "bin/lp").c_str(), 0755);
        chmod((dir / "bin/ps2pdf").c_str(), 0755);
        fs::create_directories(dir / "pdfonly");
        fs::copy_file(dir / "bin/ps2pdf", dir / "pdfonly/ps2pdf");
        fs::create_directories(dir / "home/Documents");
        WriteFile(dir / "home/notes.txt", "mine");
        fs::create_directories(dir / "run");
        chmod((dir / "run").c_str(), 0700);
    }
    void TearDown() override { Stop(); }

    // Starts the viewer on the book with PATH and, when it is not empty,
    // XDG_DOCUMENTS_DIR set; everything else it keeps lies outside its home.
    void Start(const std::string& path, const std::string& documents) {
        std::vector<std::string> environment{
            "PATH=" + path,
            "HOME=" + dir / "home",
            "XDG_STATE_HOME=" + dir / "state",
            "XDG_CONFIG_HOME=" + dir / "config",
            "XDG_CACHE_HOME=" + dir / "cache",
            "XDG_DATA_HOME=" + dir / "data",
            "XDG_RUNTIME_DIR=" + dir / "run",
            "FOLIVUE_SANDBOX_REPORT=1",
        };
        if (!documents.empty()) {
            environment.push_back("XDG_DOCUMENTS_DIR=" + documents);
        }
        for (char** variable = environ; *variable != nullptr; ++variable) {
            std::string name(*variable, std::strcspn(*variable, "="));
            if (name != "PATH" && name != "HOME" && name.rfind("XDG_", 0) != 0 &&
                name != "FOLIVUE_OPENER") {
                environment.push_back(*variable);
            }
        }
        std::vector<char*> envp;
        for (auto& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        std::string program = testsupport::BinDir() + "/Folivue4.bin";
        std::string book = *dir_ / "garden.exe";
        char* argv[] = {program.data(), const_cast<char*>("--book"), book.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string log = dir / "viewer.log";
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        ASSERT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // Ends the viewer as the desktop would, and waits for it.
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    // Ctrl+P in the book's window, then Return in the print dialog. The
    // keys go to the focused window, as the reader's would: a key sent to a
    // window named on xdotool's command line reaches it as a synthetic event.
    void PrintWithKeys() {
        ASSERT_EQ(Xdo("search --sync --onlyvisible --name 'Garden Almanac' windowfocus --sync"), 0);
        ASSERT_EQ(Xdo("key --clearmodifiers ctrl+p"), 0);
        ASSERT_EQ(Xdo("search --sync --onlyvisible --name '^Folivue4: print$' windowfocus --sync"),
                  0);
        ASSERT_EQ(Xdo("key --clearmodifiers Return"), 0);
    }
    int Xdo(const std::string& arguments) {
        return std::system(("timeout 20 xdotool " + arguments + " >/dev/null").c_str());
    }
    std::string Log() {
        return fs::exists(dir / "viewer.log") ? ReadFile(dir / "viewer.log") : std::string();
    }

    static TempDir* dir_;
    TempDir dir;
    pid_t pid_ = -1;
};

TempDir* PrintTest::dir_ = nullptr;

TEST_F(PrintTest, TheConfinedViewerPrintsThroughLpAndMakesNoFolderAtStart) {
    std::vector<std::string> before = Listing(dir / "home");
    Start(dir / "bin:/usr/bin:/bin", "");
    PrintWithKeys();
    ASSERT_TRUE(WaitFor([&] { return FileWithBytes(dir / "lp.ps"); })) << Log();
    // lp was given one file of the private folder, holding the page's text.
    std::string given = ReadFile(dir / "lp.txt");
    EXPECT_EQ(given.rfind(dir / "run/folivue/sounds-", 0), 0u) << given;
    EXPECT_NE(given.find("/print-"), std::string::npos) << given;
    EXPECT_EQ(given.find('|'), given.size() - 1) << given;
    // The viewer itself could not have started lp.
    EXPECT_NE(Log().find("programs and sockets refused by seccomp"), std::string::npos) << Log();
    std::string printed = PrintedText(ReadFile(dir / "lp.ps"));
    EXPECT_NE(printed.find("Sow the marigolds in April"), std::string::npos) << printed;
    Stop();
    // Nothing was made in the home, neither by the start nor by the print,
    // and the private folder is gone.
    EXPECT_EQ(Listing(dir / "home"), before);
    EXPECT_TRUE(WaitFor([&] { return fs::is_empty(dir / "run/folivue"); }));
}

TEST_F(PrintTest, APdfIsNamedFromTheTitleAndNeverOverwritesOne) {
    std::string documents = dir / "scratch documents";
    fs::create_directories(documents);
    // Without lp the dialog offers a PDF first.
    Start(dir / "pdfonly", documents);
    const std::string first = documents + "/The Garden Almanac.pdf";
    const std::string second = documents + "/The Garden Almanac (2).pdf";
    PrintWithKeys();
    ASSERT_TRUE(WaitFor([&] { return FileWithBytes(first); })) << Log();
    PrintWithKeys();
    ASSERT_TRUE(WaitFor([&] { return FileWithBytes(second); })) << Log();
    for (const std::string& pdf : {first, second}) {
        EXPECT_NE(PrintedText(ReadFile(pdf)).find("Sow the marigolds"), std::string::npos) << pdf;
    }
    // ps2pdf writes beside the printout, never under the title's name.
    std::string given = ReadFile(dir / "ps2pdf.txt");
    EXPECT_EQ(given.find(documents), std::string::npos) << given;
    EXPECT_NE(given.find(".ps.pdf|"), std::string::npos) << given;
    EXPECT_EQ(testsupport::FolderNames(documents).size(), 2u);
    EXPECT_FALSE(fs::exists(dir / "lp.txt"));
}

// A printout that cannot be written whole (the file size limit stands for a
// full disk) is said to have failed and leaves no file, in a child process
// that may lower its limit; a dialog would hold the child until the alarm.
TEST(PrintPostScript, AFileThatCannotBeWrittenWholeIsNoPrintout) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    TempDir dir;
    std::string html;
    for (int line = 0; line < 300; ++line) {
        html += "<p>Sow the marigolds in April, line " + std::to_string(line) + "</p>";
    }
    const struct {
        rlim_t limit;
        int status; // 0: printed with bytes, 1: refused with no file left
    } cases[] = {{RLIM_INFINITY, 0}, {8192, 1}};
    for (const auto& c : cases) {
        const std::string path = dir / ("out" + std::to_string(c.status) + ".ps");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(30);
            rlimit limit{c.limit, c.limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);
            std::string error = viewer::PrintPostScript(
                {{"sow.htm", html}},
                [](const std::string&, const std::string&) { return std::optional<std::string>(); },
                [](const std::string&, const std::string&) {
                    return std::optional<book::StyleSheet>();
                },
                path);
            _exit(error.empty() ? (FileWithBytes(path) ? 0 : 2) : (fs::exists(path) ? 3 : 1));
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status)) << "limit " << c.limit;
        EXPECT_EQ(WEXITSTATUS(status), c.status) << "limit " << c.limit;
    }
}

// A page far taller than any printout is cut at the most sheets a page
// prints, its first ones printed.
TEST(PrintPostScript, AnEndlessPageGivesTheMostSheetsAPagePrints) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "no X display";
    }
    TempDir dir;
    const std::string path = dir / "tall.ps";
    std::string error = viewer::PrintPostScript(
        {{"tall.htm", "<p>Sow</p><div style=\"height: 2147483000px\"></div><p>Reap</p>"}},
        [](const std::string&, const std::string&) { return std::optional<std::string>(); },
        [](const std::string&, const std::string&) { return std::optional<book::StyleSheet>(); },
        path);
    ASSERT_EQ(error, "");
    std::string printout = ReadFile(path);
    EXPECT_NE(PrintedText(printout).find("Sow"), std::string::npos);
    EXPECT_NE(printout.find("%%Pages: 500\n"), std::string::npos)
        << printout.substr(printout.size() > 300 ? printout.size() - 300 : 0);
}

} // namespace
