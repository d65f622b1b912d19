#pragma once
// What the composer's browsing lists show, without widgets: the folder list's
// entries (the open folder's ancestors and subfolders), the files of a folder
// that match the file mask, and the volumes, read from the text of
// /proc/mounts, with the volume that holds a folder.

#include <string>
#include <vector>

namespace app {

// One entry of the folder list.
struct FolderEntry {
    std::string name;  // as the list shows it: "/" for the root
    std::string path;  // absolute, without a trailing '/' (except the root)
    int level = 0;     // indentation: 0 for the root, one more per folder down
    bool open = false; // the open folder or one of its ancestors
};

// The folder list for the open folder (absolute, without a trailing '/'
// except the root): the root, each ancestor and the open folder, marked open,
// then the open folder's subfolders by name, one level further in. Hidden
// subfolders (names starting with '.') are left out. The open folder is the
// last entry marked open.
std::vector<FolderEntry> FolderListEntries(const std::string& folder);

// The names of the files of folder (not its subfolders) that match one of the
// masks of maskList (separated by ';', matched without regard to case),
// sorted by name.
std::vector<std::string> FilesMatching(const std::string& folder, const std::string& maskList);

// The mount points the box of volumes offers, from the text of /proc/mounts:
// the root first, then home (when given and not already listed), then the
// mount points of real file systems, in the order of the text. Pseudo file
// systems (proc, sysfs, cgroup...) and everything below /proc, /sys, /dev and
// /run are left out; octal escapes such as \040 are decoded.
std::vector<std::string> VolumesFromMounts(const std::string& mountsText, const std::string& home);
// The volume that holds folder: the longest entry of volumes that is folder
// itself or one of its ancestors; -1 when none is.
int VolumeOf(const std::vector<std::string>& volumes, const std::string& folder);

} // namespace app
