#include "app/browse.h"

#include "platform/filesearch.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

namespace app {

namespace {

// "\040" and the like in /proc/mounts stand for the byte of that octal code.
std::string DecodeMountField(const std::string& field) {
    std::string decoded;
    for (size_t i = 0; i < field.size(); ++i) {
        // An escape needs three characters after the backslash; a backslash too near the end, or
        // followed by a non-octal character, is kept as it stands. For example, "\040" gives byte
        // 32, a space.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                decoded += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
                // This skips the three digits; the loop's ++i then moves past the last one.
                i += 3;
                continue;
            }
        }
        decoded += field[i];
    }
    return decoded;
}

bool IsPseudoFileSystem(const std::string& type) {
    static const std::set<std::string> pseudo = {
        "proc",     "sysfs",      "cgroup",    "cgroup2",         "devpts",      "mqueue",
        "devtmpfs", "securityfs", "pstore",    "debugfs",         "tracefs",     "bpf",
        "autofs",   "hugetlbfs",  "configfs",  "fusectl",         "binfmt_misc", "nsfs",
        "efivarfs", "rpc_pipefs", "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal"};
    return pseudo.count(type) > 0;
}

bool IsSystemMountPoint(const std::string& point) {
    for (const char* prefix : {"/proc", "/sys", "/dev", "/run"}) {
        const std::string p = prefix;
        // Matching only the exact path or a path below it keeps "/devel" from counting as a child
        // of "/dev".
        if (point == p || point.starts_with(p + "/")) {
            return true;
        }
    }
    return false;
}

// The folder search spec for every entry of folder.
std::string AllEntriesOf(const std::string& folder) {
    return folder == "/" ? "/*" : folder + "/*";
}

} // namespace

std::vector<FolderEntry> FolderListEntries(const std::string& folder) {
    // The root entry always comes first, at level 0.
    std::vector<FolderEntry> entries = {{"/", "/", 0, true}};
    std::string path;
    int level = 0;
    std::stringstream parts(folder);
    // Empty parts (the leading '/' and any doubled '/') are skipped. For "/usr/share" this adds
    // "usr" at level 1 (path "/usr") and "share" at level 2 (path "/usr/share").
    for (std::string part; std::getline(parts, part, '/');) {
        if (part.empty()) {
            continue;
        }
        path += "/" + part;
        entries.push_back({part, path, ++level, true});
    }
    for (const platform::FoundEntry& entry : platform::FindFiles(AllEntriesOf(folder))) {
        if (entry.isFolder && !entry.name.starts_with('.')) {
            entries.push_back({entry.name,
                               folder == "/" ? "/" + entry.name : folder + "/" + entry.name,
                               level + 1, false});
        }
    }
    return entries;
}

std::vector<std::string> FilesMatching(const std::string& folder, const std::string& maskList) {
    std::vector<std::string> names;
    for (const platform::FoundEntry& entry : platform::FindFiles(AllEntriesOf(folder))) {
        if (!entry.isFolder && platform::MatchesAnyMask(entry.name, maskList)) {
            names.push_back(entry.name);
        }
    }
    return names;
}

std::vector<std::string> VolumesFromMounts(const std::string& mountsText, const std::string& home) {
    std::vector<std::string> volumes = {"/"};
    auto add = [&](const std::string& point) {
        // Only absolute points are added, each once, so an empty home is skipped and a mount at
        // "/" or at home is not repeated.
        if (!point.empty() && point.front() == '/' &&
            std::find(volumes.begin(), volumes.end(), point) == volumes.end()) {
            volumes.push_back(point);
        }
    };
    add(home);
    std::istringstream lines(mountsText);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string device, point, type;
        // A line with fewer than three fields is ignored.
        if (!(fields >> device >> point >> type)) {
            continue;
        }
        // The point is decoded before the system-path test, so that test compares the real path.
        point = DecodeMountField(point);
        if (IsPseudoFileSystem(type) || IsSystemMountPoint(point)) {
            continue;
        }
        add(point);
    }
    return volumes;
}

int VolumeOf(const std::vector<std::string>& volumes, const std::string& folder) {
    int best = -1;
    size_t bestLength = 0;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const std::string& volume = volumes[i];
        // The root holds every absolute folder; any other volume holds only itself and paths below
        // a '/', so "/media/disk" does not hold "/media/disk2".
        const bool holds = folder == volume || (volume == "/" ? folder.starts_with('/')
                                                              : folder.starts_with(volume + "/"));
        // The longest holder wins, and on a tie the earlier entry stays. With {"/", "/media",
        // "/media/usb"}, "/media/usb/docs" gives 2.
        if (holds && (best < 0 || volume.size() > bestLength)) {
            best = static_cast<int>(i);
            bestLength = volume.size();
        }
    }
    return best;
}

} // namespace app
