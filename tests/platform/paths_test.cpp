/*
 * Checks the path and text helpers against fixed inputs: splitting a path into name, folder and
 * extension, swapping extensions, ASCII-only case changes, trimming, full-path expansion, the
 * program's own folder, and the full stop added to error messages. Only the expansion and
 * program-folder tests depend on the running process, through its current folder and its binary's
 * location.
 */
#include "platform/errors.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace platform;

// Both slash kinds separate folders. The extension comes from the name alone: a dot in a folder
// gives none, a double extension gives only its last part, and a name that starts with a dot is
// wholly its own extension.
TEST(Paths, NamePartsOfAPath) {
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
        const char* extension;
    } cases[] = {
        {"/book/Intro.htm", "Intro.htm", "/book/", ".htm"},
        {"C:\\Book\\bookbegin.htm", "bookbegin.htm", "C:\\Book\\", ".htm"},
        {"/a.b/readme", "readme", "/a.b/", ""},
        {"/book/archive.tar.gz", "archive.tar.gz", "/book/", ".gz"},
        {"plain", "plain", "", ""},
        {"/book/", "", "/book/", ""},
        {"/book/.hidden", ".hidden", "/book/", ".hidden"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileNamePart(c.path), c.name);
        EXPECT_EQ(FolderPart(c.path), c.folder);
        EXPECT_EQ(ExtensionOf(c.path), c.extension);
    }
}

// A name without a dot gets the extension appended, and a dot inside a folder name, as in
// /my.books, is never taken as the start of an extension.
TEST(Paths, ChangeExtensionReplacesFromTheLastDotOfTheName) {
    EXPECT_EQ(ChangeExtension("/book/Tour.exe", ".rea"), "/book/Tour.rea");
    EXPECT_EQ(ChangeExtension("/book/Tour", ".rea"), "/book/Tour.rea");
    EXPECT_EQ(ChangeExtension("/my.books/Tour", ".rea"), "/my.books/Tour.rea");
    EXPECT_EQ(ChangeExtension("/bin/quirebind.x.y", ".ini"), "/bin/quirebind.x.ini");
}

// Bytes of non-ASCII letters pass through unchanged, so EqualsNoCase treats their upper and lower
// forms as different.
TEST(Paths, LowerCasingTouchesOnlyAToZ) {
    EXPECT_EQ(LowerAscii("C:\\Book\\ÄÖ-XYZ.HTM"), "c:\\book\\ÄÖ-xyz.htm");
    EXPECT_TRUE(EqualsNoCase("/Book/Intro.HTM", "/book/intro.htm"));
    EXPECT_FALSE(EqualsNoCase("/book/intro.htm", "/book/intro.htm "));
    EXPECT_FALSE(EqualsNoCase("Ä", "ä"));
    // One character at a time, both ways: the neighbours of the letters and
    // bytes above 0x7F stay.
    const struct {
        char lower, upper;
    } pairs[] = {{'a', 'A'}, {'z', 'Z'}, {'`', '`'},       {'{', '{'},      {'@', '@'},
                 {'[', '['}, {'1', '1'}, {'\xE4', '\xE4'}, {'\xC4', '\xC4'}};
    for (const auto& p : pairs) {
        EXPECT_EQ(UpperAsciiChar(p.lower), p.upper) << p.lower;
        EXPECT_EQ(LowerAsciiChar(p.upper), p.lower) << p.upper;
    }
}

TEST(Paths, TrimRemovesBlanksAndControlCharacters) {
    EXPECT_EQ(TrimBlanksAndControls(" \t/book/a b.htm\r\n"), "/book/a b.htm");
    EXPECT_EQ(TrimBlanksAndControls("   "), "");
}

// Relative inputs land under the current folder, and a root current folder is special-cased so the
// result never starts with two slashes. A '..' above the root stays at the root.
TEST(Paths, FullPathExpansion) {
    std::string cwd = CurrentFolder();
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"/book/./pages/../intro.htm", "/book/intro.htm"},
        {"//book///intro.htm", "/book/intro.htm"},
        {"/../..", "/"},
        {"/book/pages/", "/book/pages/"},
        {"intro.htm", cwd == "/" ? "/intro.htm" : cwd + "/intro.htm"},
        {"./a/../b", cwd == "/" ? "/b" : cwd + "/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExpandFullPath(c.in), c.out) << c.in;
    }
}

// The folder ends in a slash, so AppPath() plus a bare name is a file path; the last check needs
// the test binary to be named paths_test.
TEST(Paths, AppPathIsTheFolderOfThisProgram) {
    std::string app = AppPath();
    ASSERT_FALSE(app.empty());
    EXPECT_EQ(app.back(), '/');
    EXPECT_TRUE(IsFolder(app));
    EXPECT_EQ(access((app + "paths_test").c_str(), X_OK), 0);
}

// The last character decides, compared with '.' in ASCII: '?', '/', digits and letters sort after
// it and get a stop, while '.', '!', ')' and '-' sort at or below it and get none. An empty
// message stays empty.
TEST(Errors, FullStopAddedOnlyAfterCharactersSortingAfterTheDot) {
    EXPECT_EQ(WithFullStop("Cannot open file /a/b.ebo"), "Cannot open file /a/b.ebo.");
    EXPECT_EQ(WithFullStop("Disk 1"), "Disk 1.");
    EXPECT_EQ(WithFullStop("Done."), "Done.");
    EXPECT_EQ(WithFullStop("Stop!"), "Stop!");
    EXPECT_EQ(WithFullStop("Why?"), "Why?.");
    EXPECT_EQ(WithFullStop("(a)"), "(a)");
    EXPECT_EQ(WithFullStop("Cannot open file /a/"), "Cannot open file /a/.");
    EXPECT_EQ(WithFullStop("a -"), "a -");
    EXPECT_EQ(WithFullStop(""), "");
    // The message carries no full stop, although it ends in 'y'.
    EXPECT_EQ(CannotCreate("/x/y").what(), std::string("Cannot create file /x/y"));
}
