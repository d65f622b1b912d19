/*
 * Checks IniText, an in-memory ini document that reads values by section and key and edits them
 * while keeping every other byte. It also checks the file functions built on it: ReadString,
 * ReadSectionKeys and WriteString. Table-driven cases fix the reading rules and the exact text
 * after each edit. File tests then cover creating folders, keeping permissions and symbolic links,
 * not rewriting an unchanged file, and leaving the old file whole when a write is refused or fails
 * part way. Reads of a missing or unreadable file give defaults, while refused writes raise
 * platform::Error.
 */
#include "platform/errors.h"
#include "settings/inifile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using settings::IniText;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// ---------------------------------------------------------------- reading

struct ReadCase {
    const char* what;
    std::string text;
    const char* section;
    const char* key;
    // nullopt means the key must read as absent, so ReadString returns the caller's default.
    std::optional<std::string> expected;
};

// Names are trimmed and matched without case. A value is trimmed, then loses one matching pair of
// outer quotes. A line whose first non-blank character is ';' is a comment. The first of duplicate
// keys wins, and so does the first of duplicate sections: a later duplicate section is never
// searched. In the garbage row, the explicit length 11 keeps the leading NUL and every byte after
// it.
const ReadCase kReadCases[] = {
    {"plain key", "[A]\nx=1\n", "A", "x", "1"},
    {"names without regard to case", "[Sec]\r\nKey=v\r\n", "sEC", "KEY", "v"},
    {"blanks around line, name and value", "  [ A ]  \r\n\t x \t=\t  hello  world \t\r\n", "A", "x",
     "hello  world"},
    {"caller's names trimmed", "[A]\nx=1\n", " A ", " x\t", "1"},
    {"double quotes stripped", "[A]\nx=\"  q  \"\n", "A", "x", "  q  "},
    {"single quotes stripped", "[A]\nx='a b'\n", "A", "x", "a b"},
    {"quotes that do not match stay", "[A]\nx=\"a'\n", "A", "x", "\"a'"},
    {"a lone quote stays", "[A]\nx=\"\n", "A", "x", "\""},
    {"empty quotes give an empty value", "[A]\nx=\"\"\n", "A", "x", ""},
    {"only the outer quotes go", "[A]\nx=\"\"q\"\"\n", "A", "x", "\"q\""},
    {"empty value is present", "[A]\nx=\n", "A", "x", ""},
    {"value holding '='", "[A]\nx=a=b\n", "A", "x", "a=b"},
    {"comment is no key", "[A]\n;x=1\nx=2\n", "A", "x", "2"},
    {"indented comment is no key", "[A]\n  ; x=1\n", "A", "x", std::nullopt},
    {"';' as key name is a comment", "[A]\n;=1\n", "A", ";", std::nullopt},
    {"section name runs to the last ']'", "[a]b] tail\nx=1\n", "a]b", "x", "1"},
    {"'[' without ']' is no section", "[A\nx=1\n", "A", "x", std::nullopt},
    {"lines before the first section belong to none", "x=1\n[A]\n", "A", "x", std::nullopt},
    {"first occurrence of a key wins", "[A]\nx=1\nX=2\n", "A", "x", "1"},
    {"first occurrence of a section wins", "[A]\nx=1\n[B]\n[a]\nx=2\ny=3\n", "A", "x", "1"},
    {"keys of a later duplicate section are not read", "[A]\nx=1\n[B]\n[a]\ny=3\n", "A", "y",
     std::nullopt},
    {"key of another section", "[A]\nx=1\n[B]\ny=2\n", "A", "y", std::nullopt},
    {"last line without line end", "[A]\nx=1", "A", "x", "1"},
    {"CR LF line ends", "[A]\r\nx=1\r\ny=2\r\n", "A", "y", "2"},
    {"last line ending in a bare CR", "[A]\r\nx=1\r", "A", "x", "1"},
    {"key without '=' has no value", "[A]\nx\n", "A", "x", std::nullopt},
    {"byte order mark skipped", "\xEF\xBB\xBF[A]\nx=1\n", "A", "x", "1"},
    {"empty file", "", "A", "x", std::nullopt},
    {"garbage", std::string("\0\xff[\x01=\n\n]]==", 11), "A", "x", std::nullopt},
};

// Value gives the raw result and ReadString the same with a default, so both must agree on whether
// the key is present.
TEST(IniRead, FollowsTheProfileRules) {
    for (const ReadCase& c : kReadCases) {
        IniText text(c.text);
        EXPECT_EQ(text.Value(c.section, c.key), c.expected) << c.what;
        EXPECT_EQ(text.ReadString(c.section, c.key, "default"), c.expected.value_or("default"))
            << c.what;
    }
}

// The limit applies after the quotes are stripped: the 2051-character quoted value reads back as
// its first 2047 characters.
TEST(IniRead, CutsValuesAt2047Characters) {
    std::string exact(2047, 'e');
    std::string longer = std::string(2047, 'l') + "TAIL";
    IniText text("[A]\nexact=" + exact + "\nlong=\"" + longer + "\"\n");
    EXPECT_EQ(text.ReadString("A", "exact", ""), exact);
    EXPECT_EQ(text.ReadString("A", "long", ""), std::string(2047, 'l'));
    // The whole value is still there for a caller that needs it.
    EXPECT_EQ(text.Value("A", "long"), longer);
}

// Every key line is listed in order and trimmed, including duplicates and keys without '='.
// Comments, blank lines and the line with an empty name are left out, and the later [b] section
// adds nothing to 'B'.
TEST(IniRead, ListsKeyNamesInFileOrder) {
    IniText text("[B]\nb=0\n[A]\n z = 1\n; c=2\n\nY=3\n=4\nbare\nz=5\n[b]\nlate=6\n");
    EXPECT_EQ(text.SectionKeys("a"), (std::vector<std::string>{"z", "Y", "bare", "z"}));
    EXPECT_EQ(text.SectionKeys("B"), (std::vector<std::string>{"b"}));
    EXPECT_TRUE(text.SectionKeys("missing").empty());
}

TEST(IniRead, KeyNamesFillA16384ByteBuffer) {
    // Each 100-character name takes 101 bytes; 16,383 bytes hold 162 names
    // and 21 bytes, which take the first 20 characters of the next name.
    std::string file = "[A]\n";
    for (int i = 0; i < 200; ++i) {
        std::string name = std::to_string(1000 + i);
        file += name + std::string(100 - name.size(), 'k') + "=v\n";
    }
    std::vector<std::string> names = IniText(file).SectionKeys("A");
    ASSERT_EQ(names.size(), 163u);
    EXPECT_EQ(names[161], "1161" + std::string(96, 'k'));
    EXPECT_EQ(names[162], "1162" + std::string(16, 'k'));
    // Count starts at 1 for the final terminator and each name adds its length plus one: 162 × 101
    // + 21 + 1 = 16384, exactly the buffer size.
    size_t used = 1;
    for (const auto& name : names) {
        used += name.size() + 1;
    }
    EXPECT_EQ(used, settings::kKeyNamesBufferSize);
}

TEST(IniRead, MissingOrUnreadableFileGivesDefaults) {
    TempDir dir;
    // Both the value reader and the key-list reader return their empty default for a path that
    // does not exist.
    EXPECT_EQ(settings::ReadString(dir / "missing.ini", "A", "x", "d"), "d");
    EXPECT_TRUE(settings::ReadSectionKeys(dir / "missing.ini", "A").empty());
    // A folder where the file should be.
    std::filesystem::create_directory(dir / "folder.ini");
    EXPECT_EQ(settings::ReadString(dir / "folder.ini", "A", "x", "d"), "d");
    // A FIFO is not waited for: it reads as empty, and a write is refused.
    ASSERT_EQ(mkfifo((dir / "pipe.ini").c_str(), 0600), 0);
    EXPECT_EQ(settings::ReadString(dir / "pipe.ini", "A", "x", "d"), "d");
    EXPECT_THROW(settings::WriteString(dir / "pipe.ini", "A", "x", "v"), platform::Error);
}

// ---------------------------------------------------------------- editing

struct EditCase {
    const char* what;
    std::string before;
    const char* section;
    const char* key;
    std::string value;
    std::string after;
};

// A new key goes behind the section's last key line, before any trailing blank lines and comments,
// and a new section goes at the end. New lines copy the file's existing line end, and a file with
// none gets CR LF. Spacing around the name, the '=' and the value of an edited line is kept. A
// value with blanks at an end, or one wrapped in quotes, is put in double quotes, while plain
// values and values with inner quotes are written bare.
const EditCase kEditCases[] = {
    {"replaces in place, spacing and line ends kept", "; c\r\n[A]\r\n  Left = 10  \r\nTop=5\r\n",
     "A", "left", "20", "; c\r\n[A]\r\n  Left = 20  \r\nTop=5\r\n"},
    {"replaces the first of two keys differing in case", "[A]\nKEY=1\nkey=2\n", "a", "Key", "3",
     "[A]\nKEY=3\nkey=2\n"},
    {"replaces in the first of duplicate sections", "[A]\nx=1\n[B]\n[a]\nx=9\n", "A", "x", "5",
     "[A]\nx=5\n[B]\n[a]\nx=9\n"},
    {"adds to the first of duplicate sections", "[A]\nx=1\n[B]\n[a]\nx=9\n", "A", "y", "5",
     "[A]\nx=1\ny=5\n[B]\n[a]\nx=9\n"},
    {"adds behind the last key, before blank lines and comments", "[A]\nx=1\n\n; next\n[B]\ny=2\n",
     "A", "z", "3", "[A]\nx=1\nz=3\n\n; next\n[B]\ny=2\n"},
    {"adds behind a section line with no keys", "[A]\n\n[B]\n", "A", "z", "3", "[A]\nz=3\n\n[B]\n"},
    {"adds to the last section lacking a line end", "[A]\nx=1", "A", "y", "2", "[A]\nx=1\ny=2\n"},
    {"adds a section at the end with CR LF", "[A]\r\nx=1\r\n", "B", "y", "2",
     "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
    {"adds a section behind a last line lacking a line end", "[A]\r\nx=1", "B", "y", "2",
     "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
    {"keys before the first section are not the section's", "x=1\n", "A", "x", "2",
     "x=1\n[A]\nx=2\n"},
    {"a file without line ends gets CR LF", "; only a comment", "A", "x", "1",
     "; only a comment\r\n[A]\r\nx=1\r\n"},
    {"an empty file gets CR LF", "", "A", "x", "1", "[A]\r\nx=1\r\n"},
    {"section and key names trimmed", "", " A ", " x ", "1", "[A]\r\nx=1\r\n"},
    {"a key without '=' gets one", "[A]\n  x  \n", "A", "x", "1", "[A]\n  x=1  \n"},
    {"an empty value", "[A]\nx=1\n", "A", "x", "", "[A]\nx=\n"},
    {"a value into an empty one, trailing blanks kept", "[A]\nx=  \n", "A", "x", "1",
     "[A]\nx=1  \n"},
    {"a value with blanks at its ends is quoted", "[A]\nx=1\n", "A", "x", " a ",
     "[A]\nx=\" a \"\n"},
    {"a quoted value is quoted again", "[A]\nx=1\n", "A", "x", "'q'", "[A]\nx=\"'q'\"\n"},
    {"a value with inner quotes stays bare", "[A]\nx=1\n", "A", "x", "a \"b\" c",
     "[A]\nx=a \"b\" c\n"},
    {"the byte order mark stays", "\xEF\xBB\xBF[A]\r\nx=1\r\n", "a", "x", "2",
     "\xEF\xBB\xBF[A]\r\nx=2\r\n"},
};

// Each edit is also read back, so a text the reader would parse differently fails even when the
// bytes match.
TEST(IniEdit, ChangesOnlyTheKeyItWrites) {
    for (const EditCase& c : kEditCases) {
        IniText text(c.before);
        EXPECT_TRUE(text.SetString(c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(text.Bytes(), c.after) << c.what;
        EXPECT_EQ(text.Value(c.section, c.key), c.value) << c.what;
    }
}

// The comparison is with the value as it would be read: ' x = 1 ' and the quoted 'two' already
// read as the new values, so SetString returns false and the bytes stay.
TEST(IniEdit, SameValueLeavesTheTextAsItIs) {
    const std::string original = "[A]\r\n x = 1 \r\ny='two'\r\n";
    IniText text(original);
    EXPECT_FALSE(text.SetString("a", "X", "1"));
    EXPECT_FALSE(text.SetString("A", "y", "two"));
    EXPECT_EQ(text.Bytes(), original);
}

// One document is reused, so each value replaces the previous one on the same key and must read
// back exactly after quoting.
TEST(IniEdit, OddValuesReadBackUnchanged) {
    const std::string values[] = {"",     " ",     "  lead", "trail\t", "\"",   "''",  "\"x\"",
                                  "'x\"", "a=b=c", ";semi",  "[br]",    "\x1a", "ünï", "x\x7f"};
    IniText text;
    for (const std::string& value : values) {
        text.SetString("S", "k", value);
        EXPECT_EQ(text.ReadString("S", "k", "default"), value) << "[" << value << "]";
    }
}

// A name that is empty after trimming, or that could be read as a section, a comment or a key
// split by '=', is refused. So is any name or value holding a line end or a NUL. Each throws
// std::invalid_argument before the text changes.
TEST(IniEdit, RejectsWhatTheFormatCannotHold) {
    struct Bad {
        const char* section;
        const char* key;
        std::string value;
    };
    const Bad bad[] = {{"A", "", "v"},     {"A", "  ", "v"},
                       {"A", "a=b", "v"},  {"A", "[k]", "v"},
                       {"A", ";k", "v"},   {"A", "a\nb", "v"},
                       {"A\nB", "k", "v"}, {"A", "k", "a\nb"},
                       {"A", "k", "a\r"},  {"A", "k", std::string("a\0b", 3)}};
    for (const Bad& b : bad) {
        IniText text("[A]\nk=1\n");
        EXPECT_THROW(text.SetString(b.section, b.key, b.value), std::invalid_argument) << b.key;
        EXPECT_EQ(text.Bytes(), "[A]\nk=1\n");
    }
}

// ---------------------------------------------------------------- files

class IniFileTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir / "quirebind.ini";
};

// Missing parent folders are created, and a new file gets CR LF line ends.
TEST_F(IniFileTest, FirstWriteCreatesTheFileAndItsFolders) {
    std::string nested = dir / "config/quirebind/quirebind.ini";
    settings::WriteString(nested, "BookerF", "State", "0");
    EXPECT_EQ(ReadFile(nested), "[BookerF]\r\nState=0\r\n");
    settings::WriteString(path, "A", "x", "1");
    EXPECT_EQ(ReadFile(path), "[A]\r\nx=1\r\n");
    EXPECT_EQ(settings::ReadString(path, "a", "X", ""), "1");
}

// Only the two BookerF keys change, and one section is appended. 'Top' is new, so it goes right
// after 'Left = -8', ahead of the commented ';Top=3'. The trailing [Other] lacked a line end, and
// one is added before the new section. Reading 'colour' finds the first [Other], with its quotes
// removed.
TEST_F(IniFileTest, HandMadeFileKeepsEveryOtherByte) {
    const std::string original = "; written by hand\r\n"
                                 "\r\n"
                                 "[Other]\r\n"
                                 "  colour = \"dark blue\" \r\n"
                                 "\r\n"
                                 "[BookerF]\r\n"
                                 "Left = 10\r\n"
                                 ";Top=3\r\n"
                                 "\r\n"
                                 "; trailer\r\n"
                                 "[Other]\r\n"
                                 "colour=red";
    WriteFile(path, original);
    settings::WriteString(path, "bookerf", "LEFT", "-8");
    settings::WriteString(path, "BookerF", "Top", "4");
    settings::WriteString(path, "Directories", "home", "/home/ann");
    EXPECT_EQ(ReadFile(path), "; written by hand\r\n"
                              "\r\n"
                              "[Other]\r\n"
                              "  colour = \"dark blue\" \r\n"
                              "\r\n"
                              "[BookerF]\r\n"
                              "Left = -8\r\n"
                              "Top=4\r\n"
                              ";Top=3\r\n"
                              "\r\n"
                              "; trailer\r\n"
                              "[Other]\r\n"
                              "colour=red\r\n"
                              "[Directories]\r\n"
                              "home=/home/ann\r\n");
    EXPECT_EQ(settings::ReadString(path, "other", "colour", ""), "dark blue");
}

// The inode staying the same shows that nothing was written; a rewrite through a temporary file
// would leave a new inode.
TEST_F(IniFileTest, UnchangedValueDoesNotRewriteTheFile) {
    WriteFile(path, "[A]\nx=1\n");
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    settings::WriteString(path, "A", "x", "1");
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
}

// The file behind the link changes, the link stays a link, and the real file's mode 0640 survives
// the rewrite.
TEST_F(IniFileTest, KeepsPermissionsAndFollowsSymbolicLinks) {
    std::string real = dir / "real.ini";
    WriteFile(real, "[A]\nx=1\n");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    std::filesystem::create_symlink(real, path);
    settings::WriteString(path, "A", "x", "2");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(ReadFile(real), "[A]\nx=2\n");
    struct stat info {};
    ASSERT_EQ(stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(IniFileTest, RefusedWhenTheFolderIsARegularFile) {
    // Tests may run as root, whom permission bits do not stop; a folder that
    // is a regular file refuses everyone.
    WriteFile(dir / "notafolder", "x");
    std::string refused = dir / "notafolder/quirebind.ini";
    try {
        settings::WriteString(refused, "A", "x", "1");
        FAIL() << "the write was not refused";
    } catch (const platform::Error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + refused);
    }
    // Neither the blocking file nor a read of the refused path is affected: the first keeps its
    // content and the second gives the default.
    EXPECT_EQ(ReadFile(dir / "notafolder"), "x");
    EXPECT_EQ(settings::ReadString(refused, "A", "x", "d"), "d");
}

TEST_F(IniFileTest, NoPlaceForTheFileIsSaidSo) {
    // A user with neither a configuration nor a home folder gets no path.
    try {
        // An empty path raises its own message instead of naming a path, and reading it gives the
        // default.
        settings::WriteString("", "A", "x", "1");
        FAIL() << "the write was not refused";
    } catch (const platform::Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unable to write the settings: there is no folder to keep them in");
    }
    EXPECT_EQ(settings::ReadString("", "A", "x", "d"), "d");
}

// Writing over a folder is refused, and the folder is left in place.
TEST_F(IniFileTest, RefusedWhenTheFileIsAFolder) {
    std::filesystem::create_directory(path);
    EXPECT_THROW(settings::WriteString(path, "A", "x", "1"), platform::Error);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// A name IniText rejects reaches the caller as platform::Error with the usual path message, not as
// std::invalid_argument.
TEST_F(IniFileTest, RefusedNamesLeaveTheFileAlone) {
    WriteFile(path, "[A]\nx=1\n");
    try {
        settings::WriteString(path, "A", "[x]", "1");
        FAIL() << "the write was not refused";
    } catch (const platform::Error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path);
    }
    EXPECT_EQ(ReadFile(path), "[A]\nx=1\n");
}

TEST_F(IniFileTest, FailedWriteLeavesTheOldFileWhole) {
    // A file size limit makes the write of the temporary file fail part way,
    // as a full disk would, whoever runs the test.
    const std::string original = "; keep me\r\n[A]\r\nx=1\r\n";
    WriteFile(path, original);
    // SIGXFSZ would otherwise end the process once the limit is crossed; ignoring it turns the
    // oversized write into an error. The handler and the limit are both restored before any check,
    // so a failed check cannot leave them set.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
    rlimit small = oldLimit;
    // 64 bytes is above the 21-byte original but far below the 500-byte value, so writing the new
    // file fails part way.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool refused = false;
    try {
        settings::WriteString(path, "A", "x", std::string(500, 'v'));
    } catch (const platform::Error&) {
        refused = true;
    }
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(refused);
    EXPECT_EQ(ReadFile(path), original);
    // Only the settings file is left in the folder, so the partial temporary file was removed.
    EXPECT_EQ(testsupport::FolderNames(dir.path()), std::vector<std::string>{"quirebind.ini"});
}

// A folder without write permission refuses the save, even though the file's own mode is
// unchanged.
TEST_F(IniFileTest, ReadOnlyFolderRefusesOrdinaryUsers) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permission bits do not stop root";
    }
    WriteFile(path, "[A]\nx=1\n");
    ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
    EXPECT_THROW(settings::WriteString(path, "A", "x", "2"), platform::Error);
    chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(ReadFile(path), "[A]\nx=1\n");
}

} // namespace
