// Expansion of file specifications into the writer's list of files.

#include "archive/backup.h"
#include "platform/paths.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <set>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using archive::ExpandedList;
using archive::TBackupFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A tree with files and folders of every kind the expansion meets: names in
// capitals, two names that differ only in case, folders that do and do not
// match "*.htm", folders whose names start with "s" (so "/s" stands inside
// their paths), and a symbolic link back to the top.
class ExpandTest : public ::testing::Test {
  protected:
    // Builds the same tree before each test. Nested names such as "pages.htm/inner.htm/r.htm" give
    // folders whose own names match "*.htm", and the recursive cases must tell these folders apart
    // from files.
    void SetUp() override {
        for (const char* file :
             {"a.htm", "B.HTM", "c.txt", "Dup.txt", "dup.txt", "noext", "s.htm", "images/i.htm",
              "pages.htm/q.htm", "pages.htm/inner.htm/r.htm", "pages.htm/inner.htm/r.txt",
              "srv/p.htm", "srv/sites/deep/x.htm", "sub/x.htm", "sub/y.txt"}) {
            // Each file holds its own relative name as content, so no two files have the same
            // bytes.
            WriteFile(dir_ / file, file);
        }
        // "loop" points back at the scratch folder itself, so following it would meet the whole
        // tree again. The "*.* /s" case expects no path through it, while "@/loop/a.htm" named
        // directly is kept as written.
        std::filesystem::create_symlink(dir_.path(), dir_ / "loop");
    }

    // Replaces '@' by the scratch folder.
    std::string At(const std::string& text) const {
        // Every '@' becomes the whole scratch path and every other character is copied one at a
        // time, so "@/c.txt" turns into the scratch path followed by "/c.txt".
        std::string out;
        for (char c : text) {
            out += c == '@' ? dir_.path() : std::string(1, c);
        }
        return out;
    }

    // All entries expand into one shared list in their given order, so a file named by two entries
    // appears once, at its first place. The paths come back in list order.
    std::vector<std::string> RealPaths(const std::vector<std::string>& entries) const {
        ExpandedList list;
        for (const std::string& entry : entries) {
            TBackupFile::ExpandFileSpec(At(entry), list);
        }
        std::vector<std::string> paths;
        for (const archive::ExpandedFile& file : list.Items()) {
            // Each item's comparison key is its real path lower-cased, the same rule that
            // ExpandedListTest checks for Add.
            EXPECT_EQ(file.name, platform::LowerAscii(file.path));
            paths.push_back(file.path);
        }
        return paths;
    }

    TempDir dir_;
};

struct ExpandCase {
    const char* what;
    std::vector<std::string> entries;  // '@' is the scratch folder
    std::vector<std::string> expected; // real paths, '@' is the scratch folder
};

TEST_F(ExpandTest, ExpandsEntriesAsTheTableSays) {
    // Within one mask the expected paths are in byte order of the whole path. So capitals come
    // first ("B.HTM" before "a.htm"), and a folder's files mix with its subfolders' files by name
    // ("pages.htm/inner.htm/r.htm" before "pages.htm/q.htm").
    const ExpandCase cases[] = {
        {"a plain path adds itself", {"@/c.txt"}, {"@/c.txt"}},
        {"duplicates in any case are kept once, at the first place",
         {"@/c.txt", "@/a.htm", "@/C.TXT", "@/A.htm"},
         {"@/c.txt", "@/a.htm"}},
        {"a name in other case finds the file", {"@/b.htm"}, {"@/B.HTM"}},
        {"of two names that differ in case the exact one wins", {"@/dup.txt"}, {"@/dup.txt"}},
        {"a mask takes the first of two such names", {"@/*.txt"}, {"@/Dup.txt", "@/c.txt"}},
        {"a missing file adds nothing", {"@/missing.htm"}, {}},
        {"a folder adds nothing", {"@/sub", "@/pages.htm"}, {}},
        {"a mask takes files only", {"@/*.htm"}, {"@/B.HTM", "@/a.htm", "@/s.htm"}},
        {"question marks match one character", {"@/?.htm"}, {"@/B.HTM", "@/a.htm", "@/s.htm"}},
        {"*.* matches names without a dot", {"@/no*.*"}, {"@/noext"}},
        {"a recursive mask enters only folders that match it",
         {"@/*.htm /s"},
         {"@/B.HTM", "@/a.htm", "@/pages.htm/inner.htm/r.htm", "@/pages.htm/q.htm", "@/s.htm"}},
        {"the switch may be written in capitals, with blanks around it",
         {"@/*.HTM\t/S  "},
         {"@/B.HTM", "@/a.htm", "@/pages.htm/inner.htm/r.htm", "@/pages.htm/q.htm", "@/s.htm"}},
        {"what follows the switch is dropped",
         {"@/pages.htm/q*.htm /s ignored"},
         {"@/pages.htm/q.htm"}},
        {"*.* /s enters every folder at every depth, but not a link back up",
         {"@/*.* /s"},
         {"@/B.HTM", "@/Dup.txt", "@/a.htm", "@/c.txt", "@/images/i.htm", "@/noext",
          "@/pages.htm/inner.htm/r.htm", "@/pages.htm/inner.htm/r.txt", "@/pages.htm/q.htm",
          "@/s.htm", "@/srv/p.htm", "@/srv/sites/deep/x.htm", "@/sub/x.htm", "@/sub/y.txt"}},
        {"/s inside a path is no switch",
         {"@/s.htm", "@/srv/p.htm", "@/sub/*.txt"},
         {"@/s.htm", "@/srv/p.htm", "@/sub/y.txt"}},
        {"paths through folders starting with s recurse normally",
         {"@/srv/*.* /s"},
         {"@/srv/p.htm", "@/srv/sites/deep/x.htm"}},
        {"a switch without a blank before it is part of the path", {"@/*.htm/s"}, {}},
        {". and .. segments are removed", {"@/sub/../images/./i.htm"}, {"@/images/i.htm"}},
        {"a link is followed like a folder name", {"@/loop/a.htm"}, {"@/loop/a.htm"}},
    };
    // Each case builds its own list through RealPaths, so duplicates are merged only within one
    // case; the case's text names the failing row.
    for (const ExpandCase& c : cases) {
        std::vector<std::string> expected;
        for (const std::string& path : c.expected) {
            expected.push_back(At(path));
        }
        EXPECT_EQ(RealPaths(c.entries), expected) << c.what;
    }
}

// Twenty-one files must come back with twenty-one different names. So reaching a folder again
// through another link adds nothing, and the walk does not go down all 2^20 paths.
TEST(ExpandLinks, EachFolderIsSearchedOncePerRun) {
    // Twenty levels, each reached from the level above by two symbolic
    // links: 2^20 paths lead to the deepest folder, but each folder is one.
    TempDir dir;
    // Levels 0 to 20 make 21 folders, and level i holds the one file "f<i>.htm".
    const int levels = 20;
    for (int i = 0; i <= levels; ++i) {
        WriteFile(dir / ("level" + std::to_string(i) + "/f" + std::to_string(i) + ".htm"), "x");
    }
    for (int i = 0; i < levels; ++i) {
        std::string below = dir / ("level" + std::to_string(i + 1));
        for (const char* link : {"/a", "/b"}) {
            // Both "a" and "b" in level i point at level i + 1.
            std::filesystem::create_symlink(below, dir / ("level" + std::to_string(i)) + link);
        }
    }
    ExpandedList list;
    TBackupFile::ExpandFileSpec(dir / "level0/*.* /s", list);
    // ASSERT makes the name check below run only on a list of the right length.
    ASSERT_EQ(list.Items().size(), static_cast<size_t>(levels + 1));
    std::set<std::string> names;
    for (const archive::ExpandedFile& file : list.Items()) {
        // The names f0.htm to f20.htm all differ, so 21 names show that every level was reached,
        // rather than one level several times.
        names.insert(platform::FileNamePart(file.path));
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(levels + 1));
}

// A backslash is an ordinary character in a name here: "a\\b.htm" is one file in "win", and "c\\d"
// is one folder.
TEST_F(ExpandTest, ABackslashInANameIsNoSeparator) {
    WriteFile(dir_ / "win/a\\b.htm", "a");
    WriteFile(dir_ / "win/c\\d/e.htm", "e");
    const std::vector<std::string> named{At("@/win/a\\b.htm")};
    EXPECT_EQ(RealPaths({"@/win/a\\b.htm"}), named);
    // The mask matches without regard to case, so "A\\*.htm" finds "a\\b.htm".
    EXPECT_EQ(RealPaths({"@/win/A\\*.htm"}), named);
    // "c\\d/e.htm" is named first, so the recursive mask finds it again and adds only "a\\b.htm"
    // behind it.
    EXPECT_EQ(RealPaths({"@/win/c\\d/e.htm", "@/win/*.* /s"}),
              (std::vector<std::string>{At("@/win/c\\d/e.htm"), At("@/win/a\\b.htm")}));
}

// Relative entries are resolved against the current folder at the moment they are expanded.
TEST_F(ExpandTest, RelativeEntriesAreMadeAbsolute) {
    const std::string previous = platform::CurrentFolder();
    // The current folder belongs to the whole process, so it is restored right after expanding,
    // before any check can end the test.
    ASSERT_EQ(chdir((dir_ / "sub").c_str()), 0);
    // From "sub", "*.txt" gives "sub/y.txt" and the ".." segments are removed, so every path comes
    // back absolute under the scratch folder.
    std::vector<std::string> paths = RealPaths({"*.txt", "../srv/p.htm", "../*.htm /s"});
    ASSERT_EQ(chdir(previous.c_str()), 0);
    EXPECT_EQ(paths, (std::vector<std::string>{At("@/sub/y.txt"), At("@/srv/p.htm"), At("@/B.HTM"),
                                               At("@/a.htm"), At("@/pages.htm/inner.htm/r.htm"),
                                               At("@/pages.htm/q.htm"), At("@/s.htm")}));
}

TEST(ExpandedListTest, ComparesNamesWithoutRegardToCase) {
    ExpandedList list;
    EXPECT_TRUE(list.Add("/Book/Intro.htm"));
    // This name differs from the first only in case, so Add refuses it and returns false.
    EXPECT_FALSE(list.Add("/book/INTRO.HTM"));
    // ".html" differs in more than case, so this name is added.
    EXPECT_TRUE(list.Add("/book/intro.html"));
    ASSERT_EQ(list.Size(), 2u);
    // The key is lower-cased, while the path keeps the case it was added with.
    EXPECT_EQ(list.Items()[0].name, "/book/intro.htm");
    EXPECT_EQ(list.Items()[0].path, "/Book/Intro.htm");
}

} // namespace
