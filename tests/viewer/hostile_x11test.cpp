// A hostile book run by the real viewer under Xvfb: its page asks for
// pictures, style sheets, frames and links on the reader's disk, by
// absolute paths, file: addresses and climbs out of the book. The file
// system (inotify on the folder that holds them) shows that none of them
// is ever opened, and the viewer reports its confinement by Landlock.

#include <gtest/gtest.h>

#include "viewer/testbook.h"
#include "viewer/testpictures.h"

#include "support/testsupport.h"

#include <cstdlib>
#include <linux/landlock.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The files opened in the watched folder since the watch began.
class OpenWatch {
  public:
    explicit OpenWatch(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch() { close(fd_); }
    std::vector<std::string> Opened() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + got;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                names.push_back(event->len > 0 ? event->name : "(the folder)");
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

  private:
    int fd_;
};

TEST(HostileBookProgram, NoFileOutsideTheBookIsOpened) {
    const char* bin = std::getenv("QB_BIN_DIR");
    std::string viewer = std::string(bin != nullptr ? bin : "bin") + "/Folivue4.bin";
    if (std::getenv("DISPLAY") == nullptr || !testsupport::Exists(viewer)) {
        GTEST_SKIP() << "no X display or no viewer";
    }
    TempDir dir;
    std::string out = dir / "outside";
    WriteFile(out + "/picture.gif", viewertest::SolidGif(40, 40, {200, 0, 0}));
    WriteFile(out + "/style.css", "body { background: red }");
    WriteFile(out + "/inc.css", "p { color: red }");
    WriteFile(out + "/page.htm", "<p>outside</p>");
    std::string page = "<html><head><link rel='stylesheet' href='" + out +
                       "/style.css'><style>@import url(\"" + out +
                       "/inc.css\");</style></head><body><p>hostile</p>"
                       "<img src='" +
                       out +
                       "/picture.gif'>"
                       "<img src='file://" +
                       out +
                       "/picture.gif'>"
                       "<img src='../../../../../../../.." +
                       out +
                       "/picture.gif'>"
                       "<iframe src='" +
                       out +
                       "/page.htm'></iframe>"
                       "<a href='" +
                       out +
                       "/page.htm'>link</a>"
                       "<div style=\"background: url('" +
                       out +
                       "/picture.gif')\">x</div>"
                       "</body></html>";
    viewertest::MakeEbook(dir / "hostile.exe", dir / "b", {{"p.htm", page}}, {"p.htm"},
                          ReadFile(viewer));
    chmod((dir / "hostile.exe").c_str(), 0755);

    OpenWatch watch(out);
    testsupport::CommandResult run =
        testsupport::RunCommand(dir / "hostile.exe", {"--screenshot", dir / "shot.png"},
                                {"FOLIVUE_SANDBOX_REPORT=1", "XDG_STATE_HOME=" + dir / "state"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(testsupport::Exists(dir / "shot.png"));
    EXPECT_EQ(watch.Opened(), std::vector<std::string>{});

    bool landlock =
        syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
    if (landlock) {
        EXPECT_NE(run.err.find("file access confined by Landlock"), std::string::npos) << run.err;
    } else {
        EXPECT_NE(run.err.find("file access not confined"), std::string::npos) << run.err;
    }

    // Not even tried: strace shows every open the viewer asks for, refused
    // by Landlock or not.
    testsupport::CommandResult traced = testsupport::RunCommand(
        "/usr/bin/strace",
        {"-f", "-e", "trace=open,openat,openat2,stat,newfstatat,statx", "-o", dir / "trace.txt",
         dir / "hostile.exe", "--screenshot", dir / "shot2.png"},
        // The leak checker of a sanitizer build cannot work under strace.
        {"XDG_STATE_HOME=" + dir / "state", "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(traced.status, 0) << traced.err;
    std::string trace = ReadFile(dir / "trace.txt");
    EXPECT_NE(trace.find("/proc/self/exe"), std::string::npos) << trace; // its own file
    EXPECT_EQ(trace.find(out), std::string::npos) << trace;

    // The watch sees opens: reading a file there is noticed.
    (void)ReadFile(out + "/page.htm");
    EXPECT_FALSE(watch.Opened().empty());
}

} // namespace
