// What the viewer hands to the desktop: addresses to xdg-open, sounds from
// private files that go when the viewer goes.

#include "viewer/desktop.h"
#include "viewer/fakeopener.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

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
         {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "ftp://host/x", "",
          "https://example.invalid/a b", "https://example.invalid/\n-x",
          "mailto:a@example.invalid?attach=/etc/passwd"}) {
        EXPECT_FALSE(viewer::OpenExternal(refused)) << refused;
    }
    // Passed as one argument, never through a shell.
    std::string url = "https://example.invalid/a;$(touch%20x)";
    ASSERT_TRUE(viewer::OpenExternal(url));
    // The openers run on their own: the second starts once the first has
    // written, so that the record keeps their order.
    ASSERT_EQ(Opened(url.size() + 1), url + "|");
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
        EXPECT_EQ(fs::path(folder).parent_path(), fs::path(opener.Runtime()) / "folivue");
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
    EXPECT_TRUE(fs::is_empty(fs::path(opener.Runtime()) / "folivue"));

    // Without a player the sound says why it is not heard.
    setenv("FOLIVUE_OPENER", (dir / "missing-program").c_str(), 1);
    viewer::SoundFiles sounds;
    EXPECT_EQ(sounds.Play("bell.wav", "RIFF"), "no player for WAV sounds on this desktop");
    // A player that starts and fails at once (xdg-open finding no program
    // for the file) is told the same way.
    WriteFile(dir / "failing", "#!/bin/sh\nexit 3\n");
    chmod((dir / "failing").c_str(), 0755);
    setenv("FOLIVUE_OPENER", (dir / "failing").c_str(), 1);
    EXPECT_EQ(sounds.Play("chime.ogg", "OggS"), "no player for OGG sounds on this desktop");
}

// The folder that holds the sound folders must be this user's own: one
// made by someone else, open to others, or a link is not used.
TEST_F(DesktopTest, TheSoundFoldersParentIsPrivate) {
    std::string parent = opener.Runtime() + "/folivue";
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"open to others",
         [&] {
             fs::create_directory(parent);
             chmod(parent.c_str(), 0755);
         }},
        {"a link", [&] { fs::create_directory_symlink(dir / "elsewhere", parent); }},
        {"a file", [&] { WriteFile(parent, ""); }},
    };
    fs::create_directory(dir / "elsewhere");
    chmod((dir / "elsewhere").c_str(), 0700);
    for (const auto& c : cases) {
        fs::remove_all(parent);
        c.make();
        viewer::SoundFiles sounds;
        EXPECT_NE(sounds.Prepare(), "") << c.what;
        EXPECT_EQ(sounds.Folder(), "") << c.what;
    }
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));

    // Without XDG_RUNTIME_DIR the folder is folivue-UID in the temporary
    // folder.
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", dir.path().c_str(), 1);
    {
        viewer::SoundFiles sounds;
        EXPECT_EQ(sounds.Prepare(), "");
        EXPECT_EQ(fs::path(sounds.Parent()),
                  fs::path(dir / ("folivue-" + std::to_string(geteuid()))));
    }
    unsetenv("TMPDIR");
}

} // namespace

TEST(PrintsFolder, TheDesktopsDocumentsFolderIsTakenFromItsUserDirs) {
    const struct {
        const char* userDirs;
        const char* folder;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Dokumente"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOCUMENTS_DIR=\"/data/docs/\"",
         "/data/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"\n", "/home/u/b"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/u"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", ""},
        {"XDG_DOCUMENTS_DIR=\"relative/x\"\n", ""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/with \\\"quote\\\"\"\n", ""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/unclosed\n", ""},
        {"#XDG_DOCUMENTS_DIR=\"$HOME/x\"\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(viewer::DocumentsFolderOf(c.userDirs, "/home/u"), c.folder) << c.userDirs;
    }

    // The folder named is taken when it is one, else ~/Documents.
    TempDir dir;
    fs::create_directories(dir / "home/Documents");
    fs::create_directories(dir / "home/Dokumente");
    fs::create_directories(dir / "config");
    const char* saved[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"};
    std::vector<std::pair<std::string, std::optional<std::string>>> kept;
    for (const char* name : saved) {
        const char* value = std::getenv(name);
        kept.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    WriteFile(dir / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(viewer::PrintsFolder(), dir / "home/Dokumente");
    WriteFile(dir / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n");
    EXPECT_EQ(viewer::PrintsFolder(), dir / "home/Documents");
    for (const auto& [name, value] : kept) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}
