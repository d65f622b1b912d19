/*
 * Tests the platform file helpers against real files in a temporary folder: DOS date-time encoding
 * and the existence rule built on it, CRLF line lists, copying, deleting, atomic writes, opening
 * only regular files, descriptor read and write loops, temporary files beside a target, folder
 * making and link following. Each test builds its own files with the test support helpers and
 * checks both what the calls return and what is left on disk afterwards. Several tests set the
 * umask and restore it before they end, so the expected permission bits depend on that mask.
 */
#include "platform/errors.h"
#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/filetime.h"
#include "platform/linelist.h"
#include "platform/paths.h"
#include "support/testsupport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace platform;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Traced: the date half is (2001-1980)<<9 | 3<<5 | 14 = 10862 (tm_mon 2 is March, stored as 3),
// the time half is 10<<11 | 30<<5 | 44/2 = 21462, and 10862*65536 + 21462 = 711873494.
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

    // Seconds are stored in two-second steps, so the even 44 comes back whole.
    std::tm back = TmFromDosDateTime(*value);
    EXPECT_EQ(back.tm_year, local.tm_year);
    EXPECT_EQ(back.tm_mon, local.tm_mon);
    EXPECT_EQ(back.tm_mday, local.tm_mday);
    EXPECT_EQ(back.tm_hour, 10);
    EXPECT_EQ(back.tm_min, 30);
    EXPECT_EQ(back.tm_sec, 44);
}

// The year takes seven bits counted from 1980, so 1980 to 2107 (0 to 127) fit while 1979 and 2108
// do not.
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
    // 2107 puts 127<<9 = 65024 in the high half, which sets bit 31 of the 32-bit value and makes
    // it negative.
    EXPECT_LT(*DosDateTimeFromTm(local), 0);
}

// FileExists is true only for a regular file whose modification time fits a DOS date-time: a 1979
// or 2110 time, a folder and a missing path all give false.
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

// Each of CR, LF and CRLF ends a line, a final terminator adds no empty line, and LF followed by
// CR counts as two terminators rather than one pair; a NUL byte ends the text as if the file
// stopped there, so "b\0c" keeps "b" and "\0a" gives no lines at all.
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
    // PrintToString shows the control bytes of the failing text in the message.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseLineList(c.text), c.lines) << testing::PrintToString(c.text);
    }
}

// Every entry, the empty one and the last included, is followed by CRLF, so three entries give
// three CRLFs and reading back yields the same three lines.
TEST(LineList, WritesCrLfAfterEveryEntryAndReadsItBack) {
    TempDir dir;
    std::vector<std::string> lines = {"/Book/Intro.htm", "", "/Book/Pic.GIF"};
    WriteLineList(dir / "tour.ebo", lines);
    EXPECT_EQ(ReadFile(dir / "tour.ebo"), "/Book/Intro.htm\r\n\r\n/Book/Pic.GIF\r\n");
    EXPECT_EQ(ReadLineList(dir / "tour.ebo"), lines);

    // An empty list writes a zero-byte file, which reads back as no lines rather than one empty
    // line.
    WriteLineList(dir / "tour.ebo", {});
    EXPECT_EQ(std::filesystem::file_size(dir / "tour.ebo"), 0u);
    EXPECT_TRUE(ReadLineList(dir / "tour.ebo").empty());
    // Only the file itself remains: no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A read that cannot open names only the path, while a failed write adds the system's reason after
// a colon.
TEST(LineList, FailuresNameThePath) {
    TempDir dir;
    WriteFile(dir / "plain", "x");
    try {
        ReadLineList(dir / "missing.ebo");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + (dir / "missing.ebo"));
    }
    // Reading a folder throws Error as well; its message is not checked.
    EXPECT_THROW(ReadLineList(dir.path()), Error);
    // A write that fails says the system's reason behind the path.
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {dir / "plain/tour.ebo", ENOTDIR}, // a folder that is a file
        {dir / "gone/tour.ebo", ENOENT},
        {dir.path(), EISDIR},
    };
    // ENOTDIR comes from a path component that is a regular file, ENOENT from a missing folder,
    // EISDIR from writing onto a folder itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            WriteLineList(c.path, {"a"});
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Cannot create file " + c.path + ": " + std::strerror(c.error));
        }
    }
}

// After the copy the old target holds exactly the 200000 source bytes and has taken the source's
// 0755 permission bits.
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
    // SameFile compares the files, not the spelling: a path through "./" names the same file,
    // while a different file does not.
    EXPECT_TRUE(SameFile(dir / "book.exe", dir.path() + "/./book.exe"));
    EXPECT_FALSE(SameFile(dir / "book.exe", dir / "viewer.bin"));

    // A copy from a missing source creates no target, and a target beneath a regular file fails
    // too.
    EXPECT_FALSE(CopyFile(dir / "missing.bin", dir / "other.exe"));
    EXPECT_FALSE(testsupport::Exists(dir / "other.exe"));
    EXPECT_FALSE(CopyFile(dir / "viewer.bin", dir / "book.exe/x"));
}

// Every way of naming the source as the target is refused: the same path, a "./" path, a symbolic
// link to it and a hard link, which has another name but is the same file; the source bytes stay
// unchanged after each try.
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

// Deleting a path that is already gone still returns true, so a caller need not check first.
TEST(DeleteFile, MissingFileIsNoFailure) {
    TempDir dir;
    WriteFile(dir / "a", "x");
    EXPECT_TRUE(DeleteFile(dir / "a"));
    EXPECT_FALSE(testsupport::Exists(dir / "a"));
    EXPECT_TRUE(DeleteFile(dir / "a"));
}

// Under umask 027 a new file comes out 0640, as mode 0666 masked by 027 gives.
TEST(WriteFileAtomically, NewFilesFollowTheUmaskAndLinksAreWrittenThrough) {
    TempDir dir;
    mode_t before = umask(027);
    ASSERT_TRUE(WriteFileAtomically(dir / "new.ebo", "a"));
    // umask hands back the mask in force, so getting 027 shows the call left the mask as it was.
    EXPECT_EQ(umask(before), 027u); // the mask was left as it was
    struct stat info {};
    ASSERT_EQ(stat((dir / "new.ebo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // An existing file keeps its permission bits.
    chmod((dir / "new.ebo").c_str(), 0604);
    // Rewriting keeps the existing file's 0604 rather than deriving bits from the umask again.
    ASSERT_TRUE(WriteFileAtomically(dir / "new.ebo", "b"));
    ASSERT_EQ(stat((dir / "new.ebo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0604u);

    // A script reached through a symbolic link: the file it names changes.
    std::filesystem::create_symlink(dir / "new.ebo", dir / "link.ebo");
    // The write lands in the file the link names, and the link itself stays a link instead of
    // being replaced by a regular file.
    ASSERT_TRUE(WriteFileAtomically(dir / "link.ebo", "through the link"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ebo"));
    EXPECT_EQ(ReadFile(dir / "new.ebo"), "through the link");
}

// A plain read-only open of a FIFO with no writer blocks, so this test would hang if
// OpenRegularFile did not refuse it first.
TEST(OpenRegularFile, RefusesFifosDevicesAndFoldersWithoutWaiting) {
    TempDir dir;
    WriteFile(dir / "plain.txt", "text");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    struct Case {
        std::string path;
        platform::OpenRefusal refusal;
        int error; // errno when it says why; 0 otherwise
    } cases[] = {
        {dir / "plain.txt", platform::OpenRefusal::none, 0},
        {dir / "pipe", platform::OpenRefusal::notRegular, 0},
        {"/dev/zero", platform::OpenRefusal::notRegular, 0},
        {dir / "folder", platform::OpenRefusal::folder, EISDIR},
        {dir / "missing", platform::OpenRefusal::cannotOpen, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // errno is cleared so the later check sees only what this call set.
        errno = 0;
        // refusal starts at a value other than none, so the success case proves the call writes
        // none.
        platform::OpenRefusal refusal = platform::OpenRefusal::cannotOpen;
        int fd = OpenRegularFile(c.path, nullptr, &refusal);
        EXPECT_EQ(refusal, c.refusal);
        if (c.refusal == platform::OpenRefusal::none) {
            EXPECT_GE(fd, 0);
            close(fd);
        } else {
            // A refused open returns -1; errno is checked only for the folder and missing cases,
            // which give EISDIR and ENOENT.
            EXPECT_EQ(fd, -1);
            if (c.error != 0) {
                EXPECT_EQ(errno, c.error);
            }
        }
    }
    std::string bytes = "kept";
    // The whole-file reader and the copier refuse a FIFO and a device too, and the failed copy
    // creates no file.
    EXPECT_FALSE(ReadWholeFile(dir / "pipe", bytes));
    EXPECT_FALSE(ReadWholeFile("/dev/zero", bytes));
    EXPECT_FALSE(CopyFile(dir / "pipe", dir / "copy"));
    EXPECT_FALSE(testsupport::Exists(dir / "copy"));
    try {
        // For a FIFO the thrown message ends with "it is not a regular file" instead of a system
        // reason.
        OpenRegularFileOrThrow(dir / "pipe");
        ADD_FAILURE() << "a FIFO was opened";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file " + (dir / "pipe") + ": it is not a regular file");
    }
}

TEST(WholeReads, StopAtTheEndOfTheFileAndTellAFailureApart) {
    TempDir dir;
    const std::string data = testsupport::RandomBytes(70000);
    WriteFile(dir / "data", data);
    int fd = open((dir / "data").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct Case {
        int64_t offset;
        size_t count;
        size_t expected;
    } cases[] = {
        {0, 10, 10}, {69990, 100, 10}, {70000, 5, 0}, {90000, 5, 0}, {5, 70000, 69995},
    };
    std::string buffer(80000, '\0');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        int error = -1;
        // ReadAtMost reads at an offset and clips the count at the end: offset 69990 with 100
        // gives 10, and an offset at or past 70000 gives 0 with error 0, so reaching the end is no
        // failure.
        ASSERT_EQ(ReadAtMost(fd, c.offset, buffer.data(), c.count, &error), c.expected);
        EXPECT_EQ(error, 0);
        // min clamps 90000 to 70000 so substr gets a valid start for the expected empty piece.
        EXPECT_EQ(buffer.substr(0, c.expected),
                  data.substr(static_cast<size_t>(std::min<int64_t>(c.offset, 70000)), c.expected));
    }
    // The position-reading loop goes on behind short reads up to the end.
    int error = -1;
    // ReadUpTo reads from the descriptor's own position and gets the whole file from byte 0 here,
    // so the offset reads above left that position unmoved.
    EXPECT_EQ(ReadUpTo(fd, buffer.data(), buffer.size(), &error), data.size());
    EXPECT_EQ(error, 0);
    EXPECT_EQ(buffer.substr(0, data.size()), data);
    close(fd);

    // A descriptor that cannot be read: nothing, and the reason.
    fd = open((dir / "data").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // On a write-only descriptor both readers return 0 and report EBADF.
    EXPECT_EQ(ReadUpTo(fd, buffer.data(), 10, &error), 0u);
    EXPECT_EQ(error, EBADF);
    // error is reset so the second check cannot pass on the first call's value.
    error = 0;
    EXPECT_EQ(ReadAtMost(fd, 0, buffer.data(), 10, &error), 0u);
    EXPECT_EQ(error, EBADF);
    close(fd);

    // A pipe delivers in pieces; the loop collects them all.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "abc", 3), 3);
    ASSERT_EQ(write(ends[1], "def", 3), 3);
    close(ends[1]);
    // The loop reads until the closed write end gives end of file, so both writes arrive as 6
    // bytes.
    EXPECT_EQ(ReadUpTo(ends[0], buffer.data(), 100, &error), 6u);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(buffer.substr(0, 6), "abcdef");
    close(ends[0]);
}

// A failed write says why; a whole write leaves the reason alone.
TEST(WriteAll, GivesTheReasonOfAFailedWrite) {
    TempDir dir;
    WriteFile(dir / "read-only", "");
    const std::string bytes(100000, 'w');
    struct Case {
        std::string path;
        int flags;
        bool written;
        int error;
    } cases[] = {
        {dir / "out", O_WRONLY | O_CREAT, true, -1},
        {"/dev/full", O_WRONLY, false, ENOSPC},
        {dir / "read-only", O_RDONLY, false, EBADF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The mode 0600 matters only for the O_CREAT case; the other cases open paths that exist.
        const int fd = open(c.path.c_str(), c.flags | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        int error = -1;
        EXPECT_EQ(WriteAll(fd, bytes.data(), bytes.size(), &error), c.written);
        EXPECT_EQ(error, c.error);
        close(fd);
    }
    // The successful case must have written all 100000 bytes, not just a first piece.
    EXPECT_EQ(ReadFile(dir / "out"), bytes);
}

// Sizes sit on both sides of 65536 and at a multiple of it, where a chunked read loop most easily
// loses or repeats a piece; zero is covered too.
TEST(WholeReads, WholeFilesOfEverySizeAroundTheReadChunk) {
    TempDir dir;
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537},
                        size_t{3 * 65536}, size_t{200000}}) {
        SCOPED_TRACE(size);
        // The seed differs per size so each file's bytes differ.
        const std::string data = testsupport::RandomBytes(size, static_cast<uint32_t>(size + 1));
        WriteFile(dir / "data", data);
        // "stale" must be replaced, not appended to: ReadWholeFile sets the whole string.
        std::string read = "stale";
        ASSERT_TRUE(ReadWholeFile(dir / "data", read));
        EXPECT_EQ(read, data);
        ASSERT_TRUE(CopyFile(dir / "data", dir / "copy"));
        EXPECT_EQ(ReadFile(dir / "copy"), data);
    }
    std::string read;
    EXPECT_FALSE(ReadWholeFile(dir / "missing", read));
}

// ReadRest appends to the string, and its limit counts the bytes already there: for the limit-50
// case the test passes 54, so "kept" stays and 50 bytes follow.
TEST(WholeReads, TheRestOfAFileUpToALimitWhateverTheFirstReadAsksFor) {
    TempDir dir;
    const std::string data = testsupport::RandomBytes(200000, 7);
    WriteFile(dir / "data", data);
    struct Case {
        size_t most;
        size_t first;
        size_t expected;
    } cases[] = {
        {SIZE_MAX, 65536, 200000}, // the whole file
        {SIZE_MAX, 1, 200000},     // a first read far too small
        {SIZE_MAX, 0, 200000},     // or none at all
        {50, 65536, 50},           // the limit cuts
        {200000, 200001, 200000},  // the size expected, plus one to see the end
        {0, 100, 0},
    };
    // With most 0 the limit passed is 4, the length of "kept", so nothing is appended.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.most << " " << c.first);
        platform::Descriptor fd(open((dir / "data").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_GE(fd.Get(), 0);
        std::string read = "kept";
        int error = -1;
        ASSERT_TRUE(
            ReadRest(fd.Get(), read, c.most == SIZE_MAX ? c.most : c.most + 4, c.first, &error));
        EXPECT_EQ(error, 0);
        EXPECT_EQ(read, "kept" + data.substr(0, c.expected));
    }
    // A descriptor that cannot be read: false, the reason, and data as it was.
    platform::Descriptor fd(open((dir / "data").c_str(), O_WRONLY | O_CLOEXEC));
    std::string read = "kept";
    int error = 0;
    EXPECT_FALSE(ReadRest(fd.Get(), read, SIZE_MAX, 10, &error));
    EXPECT_EQ(error, EBADF);
    EXPECT_EQ(read, "kept");
}

// The name is the target's folder, a dot, the target's file name, ".tmp-" and six more characters;
// the file gets the given mode less the umask, so 0666 under 027 becomes 0640 while 0600 stays.
TEST(CreateTemporaryBeside, AHiddenNewFileInTheTargetsFolder) {
    TempDir dir;
    std::filesystem::create_directory(dir / "sub");
    mode_t before = umask(027);
    struct Case {
        mode_t mode;
        mode_t expected;
    } cases[] = {{0600, 0600}, {0666, 0640}};
    std::vector<std::string> names;
    for (const Case& c : cases) {
        std::string name;
        int fd = CreateTemporaryBeside(dir / "sub/book.exe", name, c.mode);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, "x", 1), 1);
        close(fd);
        const std::string prefix = dir / "sub/.book.exe.tmp-";
        ASSERT_EQ(name.size(), prefix.size() + 6) << name;
        EXPECT_EQ(name.substr(0, prefix.size()), prefix);
        struct stat info {};
        // lstat rather than stat, so a symbolic link in the name's place would show as not
        // regular.
        ASSERT_EQ(lstat(name.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, c.expected);
        names.push_back(name);
    }
    umask(before);
    // Two creations beside one target get different names, so neither took over the other's file.
    EXPECT_NE(names[0], names[1]);

    // Relative to an open folder, the name comes back relative too.
    int folder = open((dir / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::string name;
    // With a folder descriptor the target is taken relative to that folder and the name given back
    // has no folder part.
    int fd = CreateTemporaryBeside("notes.txt", name, 0600, folder);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(name.substr(0, 15), ".notes.txt.tmp-");
    EXPECT_TRUE(testsupport::Exists(dir / "sub/" + name));
    close(folder);

    // The longest name a file may have still leaves room for the rest.
    const std::string longest(255, 'n');
    // A 255-character file name is cut to its first 128 characters, so the temporary name is 1 +
    // 128 + 5 + 6 = 140 characters long and still fits.
    fd = CreateTemporaryBeside(dir / longest, name);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    close(fd);
    EXPECT_EQ(FileNamePart(name),
              "." + longest.substr(0, 128) + ".tmp-" + name.substr(name.size() - 6));

    errno = 0;
    // A missing folder gives -1 with errno ENOENT.
    EXPECT_EQ(CreateTemporaryBeside(dir / "missing/book.exe", name), -1);
    EXPECT_EQ(errno, ENOENT);
}

// The file a run writes before it replaces its target: made beside it,
// removed when it goes unless it was renamed over the target, and the
// reason given when it cannot be made.
TEST(TemporaryFile, RemovedUnlessRenamedAndTellsWhyItCannotBeMade) {
    TempDir dir;
    WriteFile(dir / "book.exe", "earlier");
    std::string left;
    {
        TemporaryFile temporary;
        int error = -1;
        ASSERT_TRUE(temporary.Create(dir / "book.exe", false, &error));
        EXPECT_EQ(error, -1) << "a file that was made leaves the reason alone";
        left = temporary.Path();
        EXPECT_TRUE(testsupport::Exists(left));
    }
    // The first object left its scope without a rename, so its file is gone.
    EXPECT_FALSE(testsupport::Exists(left));
    {
        TemporaryFile temporary;
        ASSERT_TRUE(temporary.Create(dir / "book.exe"));
        WriteFile(temporary.Path(), "new");
        // After a successful rename the target keeps the new bytes when the object goes, and the
        // folder holds only book.exe, so no temporary name survives.
        ASSERT_TRUE(temporary.RenameTo(dir / "book.exe"));
    }
    EXPECT_EQ(ReadFile(dir / "book.exe"), "new");
    EXPECT_EQ(testsupport::FolderNames(dir.path()), std::vector<std::string>{"book.exe"});

    struct Case {
        std::string target;
        int error;
    } cases[] = {{dir / "missing/book.exe", ENOENT}, {dir / "book.exe/book.exe", ENOTDIR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        TemporaryFile temporary;
        int error = 0;
        // A failed Create reports the errno of the path lookup and leaves Path empty.
        EXPECT_FALSE(temporary.Create(c.target, true, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(temporary.Path(), "");
    }
}

// Under umask 022, mode 0700 folders come out 0700 and 0777 ones 0755, every missing level taking
// the same mode.
TEST(MakeFolders, MakesTheMissingFoldersWithTheCallersMode) {
    TempDir dir;
    WriteFile(dir / "file", "");
    mode_t before = umask(022);
    struct Case {
        std::string path;
        mode_t mode;
        bool made;
        int error;
    } cases[] = {
        {dir / "a/b/c", 0700, true, 0},
        {dir / "a/b/c", 0777, true, 0}, // there already
        {dir / "d/e/", 0777, true, 0},
        {dir.path() + "//f//g", 0700, true, 0},
        {dir / "file", 0700, false, ENOTDIR},
        {dir / "file/sub", 0700, false, ENOTDIR},
        {"", 0700, false, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int error = 0;
        // An existing path counts as made, trailing and doubled slashes are accepted, a file
        // anywhere in the path gives ENOTDIR and an empty path ENOENT.
        EXPECT_EQ(MakeFolders(c.path, c.mode, &error), c.made);
        EXPECT_EQ(error, c.error);
    }
    umask(before);
    // a/b/c keeps the 0700 of its first making: the second call with 0777 did not change a folder
    // that was already there.
    const struct {
        std::string folder;
        mode_t mode;
    } modes[] = {{dir / "a", 0700}, {dir / "a/b/c", 0700}, {dir / "d/e", 0755}, {dir / "f", 0700}};
    for (const auto& m : modes) {
        struct stat info {};
        ASSERT_EQ(stat(m.folder.c_str(), &info), 0) << m.folder;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << m.folder;
        EXPECT_EQ(info.st_mode & 0777, m.mode) << m.folder;
    }
}

// Links are followed to the end, a relative one from its own folder, while a dangling link or a
// missing path comes back as given.
TEST(FollowLink, ALinkGivesTheFileItNames) {
    TempDir dir;
    WriteFile(dir / "book.ini", "x");
    std::filesystem::create_symlink(dir / "book.ini", dir / "link.ini");
    std::filesystem::create_symlink("link.ini", dir / "chain.ini");
    std::filesystem::create_symlink(dir / "gone.ini", dir / "dangling.ini");
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {dir / "book.ini", dir / "book.ini"},       {dir / "link.ini", dir / "book.ini"},
        {dir / "chain.ini", dir / "book.ini"},      {dir / "dangling.ini", dir / "dangling.ini"},
        {dir / "missing.ini", dir / "missing.ini"},
    };
    // The temporary folder may itself lie behind a link.
    const std::string real = std::filesystem::canonical(dir.path()).string();
    for (const auto& c : cases) {
        std::string expected = c.expected;
        // Only resolved results come back canonical, so only for them is the folder part of the
        // expected path swapped for the canonical folder.
        if (c.path != c.expected) {
            expected = real + c.expected.substr(dir.path().size());
        }
        EXPECT_EQ(FollowLink(c.path), expected) << c.path;
    }
}
