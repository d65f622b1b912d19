// Folivue4.bin confines itself before it reads a page of its book: traced
// with strace, Landlock and the seccomp filter are in place before the first
// read of any page's chunk; the page read first is the one the reader goes
// to, a sound on page 1 is not played when the book opens elsewhere, and
// the private sound folder is gone when the viewer ends.

#include <gtest/gtest.h>

#include "book/book.h"
#include "book/testbook.h"

#include "support/testsupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <linux/landlock.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

using booktest::MakeEbook;
using booktest::Page;
using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

namespace fs = std::filesystem;

const std::string kWav("RIFF\x24\0\0\0WAVEfmt ", 16);

class ConfineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display";
        }
        viewer = testsupport::BinDir() + "/Folivue4.bin";
        if (!fs::exists(viewer)) {
            GTEST_SKIP() << "Folivue4.bin is not built";
        }
        WriteFile(dir / "opener",
                  "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + dir / "opened.txt" + "'\n");
        chmod((dir / "opener").c_str(), 0755);
        fs::create_directories(dir / "run");
        chmod((dir / "run").c_str(), 0700);
    }

    // The viewer on the book, until its first page is drawn; before: a
    // program (and its options) that runs it.
    testsupport::CommandResult Run(const std::string& book, const std::vector<std::string>& args,
                                   const std::vector<std::string>& before = {}) {
        std::vector<std::string> line{"60"};
        line.insert(line.end(), before.begin(), before.end());
        line.insert(line.end(), {viewer, "--book", book, "--first-page-time"});
        line.insert(line.end(), args.begin(), args.end());
        std::vector<std::string> environment{"XDG_STATE_HOME=" + dir / "state",
                                             "XDG_RUNTIME_DIR=" + dir / "run",
                                             "FOLIVUE_OPENER=" + dir / "opener"};
        if (!before.empty()) {
            // The leak checker of a sanitizer build cannot work under a tracer.
            environment.push_back("ASAN_OPTIONS=detect_leaks=0");
        }
        return RunCommand("/usr/bin/timeout", line, environment);
    }

    // What the opener was given, after a moment for it to start.
    std::string Opened() {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return fs::exists(dir / "opened.txt") ? ReadFile(dir / "opened.txt") : std::string();
    }

    TempDir dir;
    std::string viewer;
};

// The offset a traced pread64 line reads at, or -1.
int64_t PreadOffset(const std::string& line) {
    size_t call = line.find("pread64(");
    size_t end = line.rfind(')');
    if (call == std::string::npos || end == std::string::npos) {
        return -1;
    }
    size_t comma = line.rfind(", ", end);
    return comma == std::string::npos ? -1 : std::atoll(line.c_str() + comma + 2);
}

TEST_F(ConfineTest, LandlockAndSeccompComeBeforeThePagesAreRead) {
    if (syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) < 1) {
        GTEST_SKIP() << "the kernel has no Landlock";
    }
    if (!fs::exists("/usr/bin/strace")) {
        GTEST_SKIP() << "strace is missing";
    }
    std::string folder = dir / "b";
    MakeEbook(dir / "t.exe", folder,
              {{"one.htm", Page("The Tour", "<p>first</p>")},
               {"two.htm", Page("Two", "<p>second</p><img src='p.txt'>")},
               {"p.txt", "text"},
               {"three.txt", testsupport::TextBytes(100000)}},
              {"one.htm", "two.htm", "three.txt"}, ReadFile(viewer));
    // Where the chunks of every entry but the reading list lie.
    std::set<int64_t> pageChunks;
    int64_t secondPage = -1;
    {
        auto book = ::book::Book::Open(dir / "t.exe");
        ASSERT_NE(book->Archive(), nullptr);
        const auto& entries = book->Archive()->entries();
        for (size_t i = 1; i < entries.size(); ++i) {
            for (const auto& record : entries[i].records) {
                pageChunks.insert(record.dataOffset);
            }
        }
        secondPage = book->Archive()->Find(folder + "/two.htm")->records.at(0).dataOffset;
    }
    std::string log = dir / "trace.txt";
    auto run = Run(dir / "t.exe", {"--page", "2"},
                   {"/usr/bin/strace", "-f", "-s", "0", "-o", log, "-e",
                    "trace=landlock_restrict_self,seccomp,pread64"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("(page 2 of 3)"), std::string::npos) << run.err;

    std::istringstream lines(ReadFile(log));
    std::string line;
    int landlock = -1;
    int seccomp = -1;
    int firstPageRead = -1;
    int secondPageRead = -1;
    std::string excerpt;
    for (int number = 0; std::getline(lines, line); ++number) {
        bool succeeded = line.size() > 3 && line.compare(line.size() - 3, 3, "= 0") == 0;
        if (line.find("landlock_restrict_self(") != std::string::npos && succeeded) {
            landlock = number;
        } else if (line.find("seccomp(") != std::string::npos && succeeded) {
            seccomp = number;
        } else if (int64_t offset = PreadOffset(line); pageChunks.count(offset) == 1) {
            if (firstPageRead < 0) {
                firstPageRead = number;
            }
            if (offset == secondPage && secondPageRead < 0) {
                secondPageRead = number;
            }
        }
        excerpt += line + "\n";
    }
    ASSERT_GE(landlock, 0) << excerpt;
    ASSERT_GE(seccomp, 0) << excerpt;
    ASSERT_GE(secondPageRead, 0) << excerpt;
    EXPECT_LT(landlock, firstPageRead) << excerpt;
    EXPECT_LT(seccomp, firstPageRead) << excerpt;
}

TEST_F(ConfineTest, PageOnesSoundWaitsAndNoFolderIsLeft) {
    MakeEbook(dir / "s.exe", dir / "b", {{"bell.wav", kWav}, {"two.htm", Page("Two", "second")}},
              {"bell.wav", "two.htm"}, ReadFile(viewer));
    auto run = Run(dir / "s.exe", {"--page", "2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("(page 2 of 2)"), std::string::npos) << run.err;
    EXPECT_EQ(Opened(), "");
    // The parent of the sound folders stays, empty.
    ASSERT_TRUE(fs::is_directory(dir / "run/folivue"));
    EXPECT_TRUE(fs::is_empty(dir / "run/folivue"));

    // A page whose audio element is marked autoplay plays its sound on
    // arrival, from the private folder, which is gone afterwards too.
    MakeEbook(dir / "a.exe", dir / "a",
              {{"bell.wav", kWav},
               {"auto.htm", Page("Auto", "<audio autoplay src='bell.wav'></audio><p>rings</p>")}},
              {"auto.htm"}, ReadFile(viewer));
    run = Run(dir / "a.exe", {"--page", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string opened = Opened();
    EXPECT_EQ(opened.rfind(dir / "run/folivue/sounds-", 0), 0u) << opened;
    EXPECT_NE(opened.find("/bell.wav|"), std::string::npos) << opened;
    EXPECT_TRUE(fs::is_empty(dir / "run/folivue"));
}

} // namespace
