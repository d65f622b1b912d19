// What the viewer hands to the desktop: addresses to xdg-open, sounds from
// private files that go when the viewer goes.

#include "viewer/desktop.h"
#include "viewer/fakeopener.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

namespace fs = std::filesystem;

class DesktopTest : public ::testing::Test {
  protected:
    std::string Opened(size_t atLeast) { return opener.Opened(atLeast); }

    TempDir dir;
    viewertest::FakeOpener opener{dir};
};

TEST_F(DesktopTest, OnlyWebAndMailAddressesGoToTheDesktop) {
    for (const char* refused :
         {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "ftp://host/x", ""}) {
        EXPECT_FALSE(viewer::OpenExternal(refused)) << refused;
    }
    // Passed as one argument, never through a shell.
    std::string url = "https://example.invalid/a b;$(touch x)";
    ASSERT_TRUE(viewer::OpenExternal(url));
    ASSERT_TRUE(viewer::OpenExternal("MAILTO:ann@example.invalid"));
    std::string expected = url + "|MAILTO:ann@example.invalid|";
    EXPECT_EQ(Opened(expected.size()), expected);

    setenv("FOLIVUE_OPENER", (dir / "missing-program").c_str(), 1);
    EXPECT_FALSE(viewer::OpenExternal("https://example.invalid/"));
}

TEST_F(DesktopTest, SoundsArePlayedFromPrivateFilesRemovedAtTheEnd) {
    std::string folder;
    std::string played;
    {
        viewer::SoundFiles sounds;
        EXPECT_EQ(sounds.Play("../bell.wav", "RIFF-bytes"), "");
        folder = sounds.Folder();
        EXPECT_EQ(fs::path(folder).parent_path(), fs::path(opener.Runtime()));
        played = Opened(1);
        ASSERT_FALSE(played.empty());
        played.pop_back(); // the separator
        EXPECT_EQ(fs::path(played).parent_path(), fs::path(folder));
        EXPECT_EQ(ReadFile(played), "RIFF-bytes");
        struct stat info {};
        ASSERT_EQ(stat(played.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(fs::exists(played));
    EXPECT_FALSE(fs::exists(folder));

    // Without a player the sound says why it is not heard.
    setenv("FOLIVUE_OPENER", (dir / "missing-program").c_str(), 1);
    viewer::SoundFiles sounds;
    EXPECT_NE(sounds.Play("bell.wav", "RIFF"), "");
}

} // namespace
