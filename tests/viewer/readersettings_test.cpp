/*
 * Tests the reader's settings file, its text-size steps, its style sheet and the names given to
 * untitled contents pages. Settings are saved into the [Reader] group of an INI file while the
 * file's other groups and unknown keys are kept, and any missing or bad value loads as the
 * defaults. The fixture gives each test an empty private folder, and Write and Read work on the
 * settings path inside it.
 */
#include "viewer/readersettings.h"

#include "platform/fileio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace viewer {
namespace {

namespace fs = std::filesystem;

class ReaderSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep runs and tests apart, and remove_all clears
        // anything a crashed earlier run left behind.
        folder_ = fs::temp_directory_path() /
                  ("qb-readersettings-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        // The quirebind folder does not exist until Write makes it, so a load before any Write
        // reads a missing file.
        path_ = (folder_ / "quirebind" / "reader.ini").string();
    }
    void TearDown() override { fs::remove_all(folder_); }
    void Write(const std::string& text) {
        fs::create_directories(fs::path(path_).parent_path());
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the next load.
        std::ofstream(path_) << text;
    }
    std::string Read() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path folder_;
    std::string path_;
};

TEST_F(ReaderSettingsTest, SavedSettingsComeBackAndOtherGroupsStay) {
    Write("[Other]\nkept=yes\n[Reader]\ntheme=light\nanother-key=1\n[Later]\nalso=kept\n");
    // Every value differs from the file's, so a matching load shows the save replaced each of
    // them.
    ReaderSettings settings{false, Theme::sepia, 125};
    ASSERT_TRUE(SaveReaderSettings(path_, settings));
    EXPECT_EQ(LoadReaderSettings(path_), settings);
    std::string text = Read();
    EXPECT_NE(text.find("[Other]\nkept=yes\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Later]\nalso=kept\n"), std::string::npos) << text;
    // The three known keys come first in the group, and the unknown key stays after them.
    EXPECT_NE(
        text.find("[Reader]\nreadable-line=false\ntheme=sepia\ntext-size=125\nanother-key=1\n"),
        std::string::npos)
        << "another part's key stays in the group: " << text;
    EXPECT_EQ(text.find("theme=light"), std::string::npos) << text;
    // When find and rfind give the same position, the save left exactly one Reader header.
    EXPECT_EQ(text.find("[Reader]"), text.rfind("[Reader]")) << "one group: " << text;
    // Masking with perms::all compares only the rwx bits, which must be owner read and write
    // alone.
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ReaderSettingsTest, MissingBadOrForeignValuesGiveTheDefaults) {
    EXPECT_EQ(LoadReaderSettings(path_), ReaderSettings{}) << "no file";
    EXPECT_EQ(LoadReaderSettings(""), ReaderSettings{}) << "no configuration folder";
    struct Case {
        const char* text;
        ReaderSettings expected;
    };
    // The last case shows that spaces around the header and keys and CRLF line ends are accepted,
    // and a key left out keeps its default.
    const Case cases[] = {
        {"[Reader]\ntheme=purple\ntext-size=133\nreadable-line=maybe\n", {}},
        {"[Reader]\ntext-size=5000\n", {}},
        {"[Other]\ntheme=dark\n", {}}, // another group's keys
        {"theme=dark\n", {}},          // before any group
        {" [Reader] \r\n theme = dark \r\ntext-size=80\n", {true, Theme::dark, 80}},
    };
    for (const Case& c : cases) {
        Write(c.text);
        EXPECT_EQ(LoadReaderSettings(path_), c.expected) << c.text;
    }
    // A folder in the file's place is not read, and not written over.
    fs::remove(path_);
    // A folder now stands where the file should be.
    fs::create_directories(path_);
    EXPECT_EQ(LoadReaderSettings(path_), ReaderSettings{});
    EXPECT_FALSE(SaveReaderSettings(path_, ReaderSettings{false, Theme::dark, 100}));
}

TEST(ReaderSettings, TheFileIsInTheUsersConfigurationFolder) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The old value is copied because setenv may invalidate the pointer getenv returned.
    std::string kept = old != nullptr ? old : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(ReaderSettingsPath(), "/somewhere/config/quirebind/reader.ini");
    if (old != nullptr) {
        setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST(ReaderSettings, TextSizeStepsStayInTheirRange) {
    EXPECT_EQ(TextSizeUp(100), 110);
    EXPECT_EQ(TextSizeDown(100), 90);
    EXPECT_EQ(TextSizeUp(200), 200);
    EXPECT_EQ(TextSizeDown(70), 70);
    // 105 goes up to the next step, 110, not to 115.
    EXPECT_EQ(TextSizeUp(105), 110) << "between steps";
}

TEST(ReaderSettings, TheStyleSheetHoldsOnlyWhatIsAsked) {
    EXPECT_EQ(ReadingStyleSheet({false, Theme::light, 100}, 0), "");
    std::string all = ReadingStyleSheet({true, Theme::dark, 150}, 600);
    EXPECT_NE(all.find("max-width: 600px"), std::string::npos) << all;
    EXPECT_NE(all.find("margin-left: auto"), std::string::npos) << all;
    EXPECT_NE(all.find("font-size: 150%"), std::string::npos) << all;
    EXPECT_NE(all.find("color: #dcdcdc"), std::string::npos) << all;
    std::string sepia = ReadingStyleSheet({true, Theme::sepia, 100}, 0);
    // A readable line with a width of 0 gets no max-width rule.
    EXPECT_EQ(sepia.find("max-width"), std::string::npos) << sepia;
    EXPECT_NE(sepia.find("color: #5b4636"), std::string::npos) << sepia;
}

TEST(ContentsName, PagesWithoutTitleAreNamedFromTheirFileOrFirstLine) {
    using book::PageKind;
    struct Case {
        const char* path;
        PageKind kind;
        const char* head;
        const char* name;
    };
    // The long case trims to 57 bytes, the last whole word that fits, and adds the three-byte
    // ellipsis for 60 bytes in all. An unfinished line after blank lines gives way to the file
    // name, but a head that is one unfinished line is used whole.
    const Case cases[] = {
        {"sounds/chime.wav", PageKind::sound, "", "chime"},
        {"pictures/Big_red  barn.jpeg", PageKind::picture, "", "Big red barn"},
        {"a--b---c.png", PageKind::picture, "", "a b c"},
        {"well-known.gif", PageKind::picture, "", "well-known"},
        {".hidden", PageKind::picture, "", ".hidden"},
        {"archive.tar.gz", PageKind::other, "", "archive.tar"},
        {"notes.txt", PageKind::text, "\n  \n--\nChapter  one\tbegins\nmore", "Chapter one begins"},
        {"notes.txt", PageKind::text, "\xef\xbb\xbfHello\n", "Hello"},
        {"Notes_2.txt", PageKind::text, "\n\n", "Notes 2"},
        {"cut.txt", PageKind::text, "\n\nA line cut at the head's en", "cut"},
        {"one.txt", PageKind::text, "A single line without an end", "A single line without an end"},
        {"long.txt", PageKind::text,
         "Words that run on and on well past the sixty bytes that a name may have in the list\n",
         "Words that run on and on well past the sixty bytes that a\u2026"},
        {"\xc3\xa9t\xc3\xa9.txt", PageKind::text, "", "\xc3\xa9t\xc3\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ContentsName(c.path, c.kind, c.head), c.name) << c.path << " / " << c.head;
    }
}

} // namespace
} // namespace viewer
