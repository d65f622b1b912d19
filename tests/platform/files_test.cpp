#include "platform/errors.h"
#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/filetime.h"
#include "platform/linelist.h"
#include "support/testsupport.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(DosDateTime, EncodesTheWorkedExample) {
    std::tm local{};
    local.tm_year = 2001 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 14;
    local.tm_hour = 10;
    local.tm_min = 30;
    local.tm_sec = 44;
    auto value = DosDateTimeFromTm(local);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, 711873494);

    std::tm back = TmFromDosDateTime(*value);
    EXPECT_EQ(back.tm_year, local.tm_year);
    EXPECT_EQ(back.tm_mon, local.tm_mon);
    EXPECT_EQ(back.tm_mday, local.tm_mday);
    EXPECT_EQ(back.tm_hour, 10);
    EXPECT_EQ(back.tm_min, 30);
    EXPECT_EQ(back.tm_sec, 44);
}

TEST(DosDateTime, YearsOutside1980To2107DoNotFit) {
    std::tm local{};
    local.tm_mon = 0;
    local.tm_mday = 1;
    for (auto [year, fits] : {std::pair{1979, false}, {1980, true}, {2107, true}, {2108, false}}) {
        local.tm_year = year - 1900;
        EXPECT_EQ(DosDateTimeFromTm(local).has_value(), fits) << year;
    }
    // The highest year gives a negative int32.
    local.tm_year = 2107 - 1900;
    EXPECT_LT(*DosDateTimeFromTm(local), 0);
}

TEST(ExistenceRule, RegularFilesWithADosTimeOnly) {
    TempDir dir;
    WriteFile(dir / "now.htm", "x");
    WriteFile(dir / "old.htm", "x");
    testsupport::SetModificationTime(dir / "old.htm", 1979, 12, 31);
    WriteFile(dir / "late.htm", "x");
    testsupport::SetModificationTime(dir / "late.htm", 2110, 1, 1);
    std::filesystem::create_directory(dir / "folder");

    EXPECT_TRUE(FileExists(dir / "now.htm"));
    EXPECT_FALSE(FileExists(dir / "old.htm"));
    EXPECT_FALSE(FileExists(dir / "late.htm"));
    EXPECT_FALSE(FileExists(dir / "folder"));
    EXPECT_FALSE(FileExists(dir / "missing.htm"));
}

TEST(LineList, ParsingRules) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"\r\n", {""}},
        {"a\n\r", {"a", ""}},
        {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
        {std::string("\0a", 2), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseLineList(c.text), c.lines) << testing::PrintToString(c.text);
    }
}

TEST(LineList, WritesCrLfAfterEveryEntryAndReadsItBack) {
    TempDir dir;
    std::vector<std::string> lines = {"/Book/Intro.htm", "", "/Book/Pic.GIF"};
    WriteLineList(dir / "tour.ebo", lines);
    EXPECT_EQ(ReadFile(dir / "tour.ebo"), "/Book/Intro.htm\r\n\r\n/Book/Pic.GIF\r\n");
    EXPECT_EQ(ReadLineList(dir / "tour.ebo"), lines);

    WriteLineList(dir / "tour.ebo", {});
    EXPECT_EQ(std::filesystem::file_size(dir / "tour.ebo"), 0u);
    EXPECT_TRUE(ReadLineList(dir / "tour.ebo").empty());
    // Only the file itself remains: no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(LineList, FailuresNameThePath) {
    TempDir dir;
    WriteFile(dir / "plain", "x");
    try {
        ReadLineList(dir / "missing.ebo");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + (dir / "missing.ebo"));
    }
    // A folder that is a file cannot hold the script.
    try {
        WriteLineList(dir / "plain/tour.ebo", {"a"});
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + (dir / "plain/tour.ebo"));
    }
    EXPECT_THROW(ReadLineList(dir.path()), Error);
    EXPECT_THROW(WriteLineList(dir.path(), {"a"}), Error);
}

TEST(CopyFile, ReplacesTheTargetAndKeepsThePermissionBits) {
    TempDir dir;
    std::string data = testsupport::RandomBytes(200000);
    WriteFile(dir / "viewer.bin", data);
    chmod((dir / "viewer.bin").c_str(), 0755);
    WriteFile(dir / "book.exe", "an older and longer file than nothing at all");

    ASSERT_TRUE(CopyFile(dir / "viewer.bin", dir / "book.exe"));
    EXPECT_EQ(ReadFile(dir / "book.exe"), data);
    struct stat info {};
    ASSERT_EQ(stat((dir / "book.exe").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_TRUE(SameFile(dir / "book.exe", dir.path() + "/./book.exe"));
    EXPECT_FALSE(SameFile(dir / "book.exe", dir / "viewer.bin"));

    EXPECT_FALSE(CopyFile(dir / "missing.bin", dir / "other.exe"));
    EXPECT_FALSE(testsupport::Exists(dir / "other.exe"));
    EXPECT_FALSE(CopyFile(dir / "viewer.bin", dir / "book.exe/x"));
}

TEST(CopyFile, RefusesToCopyAFileOntoItself) {
    TempDir dir;
    std::string data = testsupport::RandomBytes(1000);
    WriteFile(dir / "viewer.bin", data);
    std::filesystem::create_symlink(dir / "viewer.bin", dir / "link.exe");
    ASSERT_EQ(link((dir / "viewer.bin").c_str(), (dir / "hard.exe").c_str()), 0);

    for (const std::string& target :
         {dir / "viewer.bin", dir.path() + "/./viewer.bin", dir / "link.exe", dir / "hard.exe"}) {
        EXPECT_FALSE(CopyFile(dir / "viewer.bin", target)) << target;
        EXPECT_EQ(ReadFile(dir / "viewer.bin"), data) << target;
    }
}

TEST(DeleteFile, MissingFileIsNoFailure) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    EXPECT_TRUE(DeleteFile(dir / "a"));
    EXPECT_FALSE(testsupport::Exists(dir / "a"));
    EXPECT_TRUE(DeleteFile(dir / "a"));
}

TEST(WriteFileAtomically, NewFilesFollowTheUmaskAndLinksAreWrittenThrough) {
    TempDir dir;
    mode_t before = umask(027);
    ASSERT_TRUE(WriteFileAtomically(dir / "new.ebo", "a"));
    EXPECT_EQ(umask(before), 027u); // the mask was left as it was
    struct stat info {};
    ASSERT_EQ(stat((dir / "new.ebo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // An existing file keeps its permission bits.
    chmod((dir / "new.ebo").c_str(), 0604);
    ASSERT_TRUE(WriteFileAtomically(dir / "new.ebo", "b"));
    ASSERT_EQ(stat((dir / "new.ebo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0604u);

    // A script reached through a symbolic link: the file it names changes.
    std::filesystem::create_symlink(dir / "new.ebo", dir / "link.ebo");
    ASSERT_TRUE(WriteFileAtomically(dir / "link.ebo", "through the link"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ebo"));
    EXPECT_EQ(ReadFile(dir / "new.ebo"), "through the link");
}

TEST(OpenRegularFile, RefusesFifosDevicesAndFoldersWithoutWaiting) {
    TempDir dir;
    WriteFile(dir / "plain.txt", "text");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::string path;
        int error; // 0: opened
    } cases[] = {
        {dir / "plain.txt", 0},   {dir / "pipe", kNotRegularFile}, {"/dev/zero", kNotRegularFile},
        {dir / "folder", EISDIR}, {dir / "missing", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        errno = 0;
        int fd = OpenRegularFile(c.path);
        if (c.error == 0) {
            EXPECT_GE(fd, 0);
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, c.error);
        }
    }
    std::string bytes = "kept";
    EXPECT_FALSE(ReadWholeFile(dir / "pipe", bytes));
    EXPECT_FALSE(ReadWholeFile("/dev/zero", bytes));
    EXPECT_FALSE(CopyFile(dir / "pipe", dir / "copy"));
    EXPECT_FALSE(testsupport::Exists(dir / "copy"));
    try {
        OpenRegularFileOrThrow(dir / "pipe");
        ADD_FAILURE() << "a FIFO was opened";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file " + (dir / "pipe") + ": it is not a regular file");
    }
}
