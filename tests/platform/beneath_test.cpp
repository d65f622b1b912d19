// Files written beneath a folder: never through a link on the way or in the
// file's place, never into a FIFO, an existing file replaced only when the
// caller says so, and no temporary file left on any way out.

#include "platform/beneath.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::BeneathFolder;
using platform::BeneathResult;
using platform::BeneathWrite;
using Code = BeneathResult::Code;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;
using Names = std::vector<std::string>;

// Every name under folder that a write left behind as a temporary file,
// links not followed.
Names Temporaries(const std::string& folder) {
    Names found;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) {
            found.push_back(item.path().string());
        }
    }
    return found;
}

// Gives the bytes in two pieces.
platform::FileProducer Bytes(const std::string& bytes) {
    return [bytes](const platform::PieceSink& sink) {
        sink(std::string_view(bytes).substr(0, bytes.size() / 2));
        sink(std::string_view(bytes).substr(bytes.size() / 2));
    };
}

BeneathFolder OpenFolder(const std::string& path) {
    BeneathResult opened;
    BeneathFolder folder = BeneathFolder::Open(path, opened);
    EXPECT_TRUE(opened.Done()) << opened.message;
    return folder;
}

TEST(BeneathFolder, OpensMakingTheMissingFoldersAndRefusesAFileInTheWay) {
    TempDir dir;
    WriteFile(dir / "file", "a file");
    struct Case {
        std::string path;
        Code code;
        std::string message;
    } cases[] = {
        {dir / "new/deeper", Code::done, ""},
        {dir / "new/deeper", Code::done, ""}, // there already
        {dir / "file", Code::notAFolder, dir / "file is not a folder"},
        {dir / "file/sub", Code::notAFolder, dir / "file/sub is not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BeneathResult opened;
        const BeneathFolder folder = BeneathFolder::Open(c.path, opened);
        EXPECT_EQ(opened.code, c.code);
        EXPECT_EQ(opened.message, c.message);
        EXPECT_EQ(folder.IsOpen(), c.code == Code::done);
        if (folder.IsOpen()) {
            EXPECT_EQ(folder.Path(), c.path);
        }
    }
    EXPECT_TRUE(fs::is_directory(dir / "new/deeper"));
    EXPECT_EQ(ReadFile(dir / "file"), "a file");
}

// One folder with something in the way of most writes; each case writes
// one path and says how it ends and what is then in its place.
TEST(BeneathFolder, WritesOnlyRealFilesInRealFolders) {
    TempDir dir;
    const std::string root = dir / "out";
    WriteFile(dir / "outside/secret.txt", "secret");
    WriteFile(root + "/plain", "a file, not a folder");
    WriteFile(root + "/kept.txt", "kept");
    WriteFile(root + "/unasked.txt", "unasked");
    WriteFile(root + "/replaced.txt", "earlier");
    fs::create_directories(root + "/sub");
    fs::create_directory_symlink(dir / "outside", root + "/link");
    fs::create_symlink(dir / "outside/secret.txt", root + "/lnk.txt");
    fs::create_symlink(dir / "outside/none.txt", root + "/dangling.txt");
    ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
    const BeneathFolder folder = OpenFolder(root);
    const std::time_t when = 1700000000;

    struct Case {
        std::string relative;
        std::optional<bool> answer; // the replace question's answer; none: not asked
        Code code;
        std::string message;
        bool asked;
        std::string after; // the bytes in the place afterwards, when it is a file
    } cases[] = {
        {"new/deep/file.txt", true, Code::done, "", false, "fresh bytes"},
        {"replaced.txt", true, Code::done, "", true, "fresh bytes"},
        {"kept.txt", false, Code::declined, "", true, "kept"},
        {"unasked.txt", std::nullopt, Code::declined, "", false, "unasked"},
        {"link/secret.txt", true, Code::notAFolder, root + "/link is not a folder", false, ""},
        {"plain/file.txt", true, Code::notAFolder, root + "/plain is not a folder", false, ""},
        {"sub", true, Code::inTheWay, root + "/sub is a folder", false, ""},
        {"lnk.txt", true, Code::inTheWay, root + "/lnk.txt is a symbolic link", false, ""},
        {"dangling.txt", true, Code::inTheWay, root + "/dangling.txt is a symbolic link", false,
         ""},
        {"fifo", true, Code::inTheWay, root + "/fifo is not a regular file", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        bool asked = false;
        BeneathWrite write;
        if (c.answer) {
            write.mayReplace = [&] {
                asked = true;
                return *c.answer;
            };
        }
        write.modified = when;
        const BeneathResult result = folder.WriteFile(c.relative, write, Bytes("fresh bytes"));
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(asked, c.asked);
        if (!c.after.empty()) {
            EXPECT_EQ(ReadFile(root + "/" + c.relative), c.after);
        }
        if (result.Done()) {
            struct stat info {};
            ASSERT_EQ(::stat((root + "/" + c.relative).c_str(), &info), 0);
            EXPECT_EQ(info.st_mtime, when);
        }
    }
    // Nothing reached the folder outside, through either link.
    EXPECT_EQ(testsupport::FolderNames(dir / "outside"), Names{"secret.txt"});
    EXPECT_EQ(ReadFile(dir / "outside/secret.txt"), "secret");
    EXPECT_TRUE(fs::is_symlink(root + "/link"));
    EXPECT_TRUE(fs::is_symlink(root + "/lnk.txt"));
    EXPECT_EQ(Temporaries(root), Names{});
}

// A file that appears in the place while the bytes are written is kept;
// a producer that throws leaves the place as it was. Neither leaves a
// temporary file.
TEST(BeneathFolder, AFileThatAppearsOrAProducerThatThrowsLeavesThePlaceAsItIs) {
    TempDir dir;
    const std::string root = dir / "out";
    const BeneathFolder folder = OpenFolder(root);

    BeneathResult appeared =
        folder.WriteFile("a/new.txt", {}, [&](const platform::PieceSink& sink) {
            sink("mine");
            WriteFile(root + "/a/new.txt", "someone else's");
        });
    EXPECT_EQ(appeared.code, Code::appeared);
    EXPECT_EQ(appeared.message, root + "/a/new.txt appeared while it was written: it was kept");
    EXPECT_EQ(ReadFile(root + "/a/new.txt"), "someone else's");

    WriteFile(root + "/old.txt", "earlier");
    BeneathWrite replace;
    replace.mayReplace = [] { return true; };
    for (const std::string relative : {"old.txt", "b/none.txt"}) {
        SCOPED_TRACE(relative);
        EXPECT_THROW(folder.WriteFile(relative, replace,
                                      [](const platform::PieceSink& sink) {
                                          sink("half");
                                          throw std::runtime_error("damaged");
                                      }),
                     std::runtime_error);
    }
    EXPECT_EQ(ReadFile(root + "/old.txt"), "earlier");
    EXPECT_FALSE(testsupport::Exists(root + "/b/none.txt"));
    EXPECT_EQ(Temporaries(root), Names{});
}

} // namespace
