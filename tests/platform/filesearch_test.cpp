/*
 * Tests the DOS-style wildcard matcher and the folder search built on it, against real folders in
 * a temporary directory. MatchesMask takes one mask and MatchesAnyMask a semicolon-separated list.
 * FindFiles splits a search spec into a folder part ending in a slash and a mask part, lists the
 * matching entries with a folder flag, and with a FolderCache reuses the first listing it made of
 * each folder.
 */
#include "platform/filesearch.h"
#include "support/testsupport.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace platform;

// Case is ignored, '?' takes exactly one character and '*' any run including none; "*.*" also
// matches a name with no dot, as "readme" shows, and "*abd" on "abcabd" needs the star to take
// "abc" past a first partial match at "ab".
TEST(MatchesMask, WildcardsWithoutRegardToCase) {
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        {"intro.htm", "*.htm", true},
        {"INTRO.HTM", "*.htm", true},
        {"intro.html", "*.htm", false},
        {"intro.html", "*.htm*", true},
        {"intro.htm", "intro.???", true},
        {"intro.ht", "intro.???", false},
        {"readme", "*.*", true},
        {"a.b.c", "*.*", true},
        {"readme", "read*.*", true},
        {"readme", "*.txt", false},
        {"x", "?", true},
        {"xy", "?", false},
        {"abcabd", "*abd", true},
        {"abc", "a*b*c*", true},
        {"", "*", true},
        {"Pic.JPG", "*.jpg", true},
        // A '*' in a name (Linux allows it) is matched by the wildcard.
        {"*.a=a?chmm.", "*", true},
        {"a*b", "a*", true},
        {"*x", "*x", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
    }
}

// The list is split at semicolons and any one mask suffices: "*.htm*" takes "a.html", while
// "photo.jpeg" matches none because "*.jpg" must end the name.
TEST(MatchesMask, ListOfMasksOfTheFileList) {
    const char* mask = "*.txt;*.htm*;*.bmp;*.gif;*.jpg;*.wav;*.mid";
    EXPECT_TRUE(MatchesAnyMask("a.TXT", mask));
    EXPECT_TRUE(MatchesAnyMask("a.html", mask));
    EXPECT_TRUE(MatchesAnyMask("song.MID", mask));
    EXPECT_FALSE(MatchesAnyMask("song.mp3", mask));
    EXPECT_FALSE(MatchesAnyMask("photo.jpeg", mask));
    EXPECT_FALSE(MatchesAnyMask("notes", mask));
}

// Results are sorted by byte value, so "B.htm" comes before "a.htm", folders are listed among
// files with isFolder set, and the mask's case does not matter.
TEST(FindFiles, FindsFilesAndFoldersSortedAndSkipsDots) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "B.htm", "b");
    testsupport::WriteFile(dir / "a.htm", "a");
    testsupport::WriteFile(dir / "c.txt", "c");
    std::filesystem::create_directory(dir / "pages.htm");

    auto found = FindFiles(dir / "*.HTM");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "B.htm");
    EXPECT_FALSE(found[0].isFolder);
    EXPECT_EQ(found[1].name, "a.htm");
    EXPECT_EQ(found[2].name, "pages.htm");
    EXPECT_TRUE(found[2].isFolder);

    // "*.*" finds all four entries, and "." and ".." are not among them.
    auto all = FindFiles(dir / "*.*");
    EXPECT_EQ(all.size(), 4u);
    for (const auto& entry : all) {
        EXPECT_NE(entry.name, ".");
        EXPECT_NE(entry.name, "..");
    }
    // A plain name finds that one entry, in any case.
    ASSERT_EQ(FindFiles(dir / "c.TXT").size(), 1u);
    // A missing name or a missing folder gives an empty list rather than an error.
    EXPECT_TRUE(FindFiles(dir / "missing.htm").empty());
    EXPECT_TRUE(FindFiles(dir / "nofolder/*.*").empty());
}

// A backslash is an ordinary name character, not a separator: "A\\b.htm" finds "a\\b.htm" by case
// alone, and a folder named "c\\d" is searched like any other.
TEST(FindFiles, ABackslashIsPartOfAName) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "a\\b.htm", "a");
    std::filesystem::create_directory(dir / "c\\d");
    testsupport::WriteFile(dir / "c\\d/e.htm", "e");

    auto named = FindFiles(dir / "A\\b.htm");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].name, "a\\b.htm");
    EXPECT_EQ(FindFiles(dir / "a\\*.*").size(), 1u);
    EXPECT_EQ(FindFiles(dir / "c\\d/*.htm").size(), 1u);
    // Only '/' divides the folder part, which keeps its slash; a spec without one has an empty
    // folder part.
    EXPECT_EQ(SpecFolderPart("/x/a\\b.htm"), "/x/");
    EXPECT_EQ(SpecMaskPart("/x/a\\b.htm"), "a\\b.htm");
    EXPECT_EQ(SpecFolderPart("*.htm"), "");
    EXPECT_EQ(SpecMaskPart("*.htm"), "*.htm");
}

// Searches through one cache read each folder once: they find what the
// first search saw, masks and kinds as a search without the cache finds
// them, while a search without it sees the folder as it is now.
TEST(FindFiles, SearchesThroughACacheReadEachFolderOnce) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "B.htm", "b");
    testsupport::WriteFile(dir / "a.htm", "a");
    std::filesystem::create_directory(dir / "pages.htm");
    FolderCache cache;
    auto names = [](const std::vector<FoundEntry>& found) {
        std::string text;
        for (const FoundEntry& entry : found) {
            text += entry.name + (entry.isFolder ? "/ " : " ");
        }
        return text;
    };
    for (const char* mask : {"*.HTM", "a.htm", "b.HTM", "*.*", "none"}) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(names(FindFiles(dir / mask, &cache)), names(FindFiles(dir / mask)));
    }
    testsupport::WriteFile(dir / "c.htm", "c");
    // The cache still holds the first listing, so c.htm is missed through it but found by the
    // uncached search, sorted before pages.htm by byte value.
    EXPECT_EQ(names(FindFiles(dir / "*.htm", &cache)), "B.htm a.htm pages.htm/ ");
    EXPECT_EQ(names(FindFiles(dir / "*.htm")), "B.htm a.htm c.htm pages.htm/ ");
    // A missing folder searched through the cache is still an empty list.
    EXPECT_TRUE(FindFiles(dir / "nofolder/*.*", &cache).empty());
}
