/*
 * Tests the folder tree, the masked file list and the volume list of the browse pane against real
 * temporary folders and hand-written mount tables. Describe and Described turn entries into "level
 * name path" strings, so a whole list compares in one check and a failure prints it all. OpenChain
 * builds the expected open ancestors, and each folder test appends the expected subfolders one
 * level below them.
 */
#include "app/browse.h"
#include "book/media.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::string>;
using testsupport::TempDir;
using testsupport::WriteFile;

// An entry as "level name path", with "+" before the name of an open one.
std::string Describe(const app::FolderEntry& entry) {
    return std::to_string(entry.level) + " " + (entry.open ? "+" : "") + entry.name + " " +
           entry.path;
}

// Keeps the entries' order, so a difference in order fails the comparison as a difference in
// content does.
Entries Described(const std::vector<app::FolderEntry>& entries) {
    Entries described;
    for (const app::FolderEntry& entry : entries) {
        described.push_back(Describe(entry));
    }
    return described;
}

// The root and every ancestor of folder down to folder itself, open.
Entries OpenChain(const std::string& folder) {
    // The root always comes first, open, at level 0, with "/" as both its name and its path.
    Entries chain = {"0 +/ /"};
    std::string path;
    int level = 0;
    // Iterating a path yields "/" first and then each component, so "/tmp/x" gives "1 +tmp /tmp"
    // and "2 +x /tmp/x" after the root.
    for (const auto& part : std::filesystem::path(folder)) {
        if (part != "/") {
            path += "/" + part.string();
            chain.push_back(std::to_string(++level) + " +" + part.string() + " " + path);
        }
    }
    return chain;
}

TEST(FolderList, AncestorsOpenThenVisibleSubfoldersByName) {
    TempDir dir;
    // The hidden folder must be left out, and "deeper" must not appear because only the direct
    // subfolders of the open folder are listed.
    for (const char* folder : {"top/b", "top/A", "top/.hidden", "top/a/deeper"}) {
        std::filesystem::create_directories(dir / folder);
    }
    // A plain file in the folder must not be listed as a folder.
    WriteFile(dir / "top/file.htm", "not a folder");
    const std::string top = dir / "top";
    Entries expected = OpenChain(top);
    // The subfolders sit one level below the last open entry, so their level equals the chain's
    // length: a chain of 4 entries (/, tmp, x, top) gives level "4".
    const std::string level = std::to_string(expected.size());
    for (const char* name : {"A", "a", "b"}) {
        expected.push_back(level + " " + name + " " + top + "/" + name);
    }
    EXPECT_EQ(Described(app::FolderListEntries(top)), expected);
}

TEST(FolderList, TheRootAndAFolderThatCannotBeRead) {
    // The root's contents differ from machine to machine, so only the shape of each entry is
    // checked.
    const std::vector<app::FolderEntry> root = app::FolderListEntries("/");
    ASSERT_GE(root.size(), 2u);
    EXPECT_EQ(Describe(root[0]), "0 +/ /");
    for (size_t i = 1; i < root.size(); ++i) {
        EXPECT_EQ(Describe(root[i]), "1 " + root[i].name + " /" + root[i].name);
        EXPECT_FALSE(root[i].name.starts_with('.')) << root[i].name;
    }
    // A folder that cannot be read still gives its open chain, just with no subfolders.
    EXPECT_EQ(Described(app::FolderListEntries("/no/such/folder")),
              (Entries{"0 +/ /", "1 +no /no", "2 +such /no/such", "3 +folder /no/such/folder"}));
}

TEST(FileList, FilesMatchingTheMaskWithoutRegardToCase) {
    TempDir dir;
    // The folder "folder.txt" below must be left out even though its name matches "*.txt".
    for (const char* name : {"b.HTM", "a.txt", "c.exe", "d.Jpg", ".notes.txt", "page.html.bak"}) {
        WriteFile(dir / name, "x");
    }
    std::filesystem::create_directories(dir / "folder.txt");
    // Each expected list is in name order, and the matching ignores case: "b.HTM" matches "*.htm*"
    // and "d.Jpg" matches "*.jpg".
    const std::pair<const char*, Entries> cases[] = {
        {"*.txt;*.htm*;*.jpg", {".notes.txt", "a.txt", "b.HTM", "d.Jpg", "page.html.bak"}},
        {"*.exe", {"c.exe"}},
        {"*.wav", {}},
    };
    for (const auto& [masks, expected] : cases) {
        EXPECT_EQ(app::FilesMatching(dir.path(), masks), expected) << masks;
    }
    EXPECT_EQ(app::FilesMatching(dir / "gone", "*"), Entries{});
}

// The file list offers every file the viewer shows (pages, pictures and
// sounds, in any case), and not the style sheets and fonts that creation
// brings along with the pages that use them.
TEST(FileList, TheComposersMaskOffersWhatTheViewerShows) {
    TempDir dir;
    // The names are listed in the byte order FilesMatching returns, where upper-case names sort
    // first.
    const Entries shown = {"Cover.PNG", "Drawing.SVG", "a.htm", "b.HTML", "c.txt", "d.gif",
                           "e.JPG",     "f.jpeg",      "g.bmp", "h.png",  "i.svg", "j.wav",
                           "k.MID",     "l.midi",      "m.mp3", "n.MP3"};
    for (const std::string& name : shown) {
        WriteFile(dir / name, "x");
    }
    for (const char* name : {"style.css", "serif.ttf", "font.woff2", "book.ebo", "x.hlp"}) {
        WriteFile(dir / name, "x");
    }
    EXPECT_EQ(app::FilesMatching(dir.path(), book::KnownFilesMask()), shown);
}

TEST(Volumes, RootHomeAndRealMountPointsInTheirOrder) {
    const std::string mounts = "overlay / overlay rw 0 0\n"
                               "proc /proc proc rw 0 0\n"
                               "tmpfs /dev tmpfs rw 0 0\n"
                               "/dev/sda1 /mnt/data ext4 rw 0 0\n"
                               "sysfs /sys sysfs ro 0 0\n"
                               "tmpfs /run/lock tmpfs rw 0 0\n"
                               "cgroup /cgroup cgroup rw 0 0\n"
                               "/dev/sdb1 /media/usb\\040stick vfat rw 0 0\n"
                               "server:/export /home/u/net nfs4 rw 0 0\n"
                               "/dev/sda1 /mnt/data ext4 rw 0 0\n";
    // The root and home come first, then the real mounts in table order. The pseudo file systems
    // are dropped, "\040" reads as a space, and the repeated /mnt/data appears once.
    EXPECT_EQ(app::VolumesFromMounts(mounts, "/home/u"),
              (Entries{"/", "/home/u", "/mnt/data", "/media/usb stick", "/home/u/net"}));
    // An empty table with no home still yields the root.
    EXPECT_EQ(app::VolumesFromMounts("", ""), Entries{"/"});
}

TEST(Volumes, AFolderBelongsToTheLongestVolumeHoldingIt) {
    const Entries volumes = {"/", "/home/u", "/home/u/net", "/mnt/data"};
    // Matching goes by whole path components, so "/home/u/netx" belongs to volume 1, not
    // "/home/u/net", and "/mnt/datax" to the root.
    const std::pair<std::string, int> cases[] = {
        {"/", 0},           {"/etc", 0},         {"/home/u", 1},       {"/home/u/docs", 1},
        {"/home/u/net", 2}, {"/home/u/netx", 1}, {"/mnt/data/a/b", 3}, {"/mnt/datax", 0},
    };
    for (const auto& [folder, expected] : cases) {
        EXPECT_EQ(app::VolumeOf(volumes, folder), expected) << folder;
    }
    EXPECT_EQ(app::VolumeOf({"/mnt"}, "/etc"), -1);
}

} // namespace
