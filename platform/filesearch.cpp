#include "platform/filesearch.h"

#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Iterative wildcard match with one backtracking point for the last '*'.
bool WildcardMatch(std::string_view name, std::string_view mask) {
    size_t n = 0, m = 0;
    size_t starMask = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        // A '*' in the mask is always a wildcard, even against a '*' in the
        // name (Linux names may hold one).
        if (m < mask.size() && mask[m] == '*') {
            starMask = m++;
            starName = n;
        } else if (m < mask.size() &&
                   (mask[m] == '?' || LowerAsciiChar(mask[m]) == LowerAsciiChar(name[n]))) {
            ++n;
            ++m;
        } else if (starMask != std::string_view::npos) {
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') {
        ++m;
    }
    return m == mask.size();
}

} // namespace

std::string SpecFolderPart(std::string_view spec) {
    size_t slash = spec.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(spec.substr(0, slash + 1));
}

std::string SpecMaskPart(std::string_view spec) {
    size_t slash = spec.rfind('/');
    return std::string(slash == std::string_view::npos ? spec : spec.substr(slash + 1));
}

bool MatchesMask(std::string_view name, std::string_view mask) {
    // "*.*" stands for every name, as in the platform's file search; so does
    // a mask ending in ".*" for names without a dot ("readme" matches "read*.*").
    if (mask.size() >= 2 && mask.substr(mask.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos) {
        return WildcardMatch(name, mask.substr(0, mask.size() - 2));
    }
    return WildcardMatch(name, mask);
}

bool MatchesAnyMask(std::string_view name, std::string_view maskList) {
    while (true) {
        size_t semicolon = maskList.find(';');
        std::string_view mask = maskList.substr(0, semicolon);
        if (!mask.empty() && MatchesMask(name, mask)) {
            return true;
        }
        if (semicolon == std::string_view::npos) {
            return false;
        }
        maskList.remove_prefix(semicolon + 1);
    }
}

namespace {

// Hands each entry of the folder but "." and ".." to visit, with its d_type.
// A folder that cannot be read has none.
template <typename Visit> void ReadFolder(const std::string& folder, const Visit& visit) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (dirent* item = readdir(dir)) {
        std::string_view name(item->d_name);
        if (name != "." && name != "..") {
            visit(name, item->d_type);
        }
    }
    closedir(dir);
}

} // namespace

const std::vector<FolderCache::Item>& FolderCache::Listing(const std::string& folder) {
    auto found = folders_.find(folder);
    if (found == folders_.end()) {
        std::vector<Item> items;
        ReadFolder(folder, [&items](std::string_view name, unsigned char type) {
            items.push_back({std::string(name), type});
        });
        std::sort(items.begin(), items.end(),
                  [](const Item& a, const Item& b) { return a.name < b.name; });
        found = folders_.emplace(folder, std::move(items)).first;
    }
    return found->second;
}

std::vector<FoundEntry> FindFiles(const std::string& spec, FolderCache* cache) {
    std::string folder = SpecFolderPart(spec);
    std::string mask = SpecMaskPart(spec);
    std::vector<FoundEntry> found;
    if (mask.empty()) {
        return found;
    }
    std::string openFolder = folder.empty() ? std::string(".") : folder;
    auto consider = [&](std::string_view name, unsigned char type) {
        if (!MatchesMask(name, mask)) {
            return;
        }
        FoundEntry entry{std::string(name), type == DT_DIR};
        // The folder tells the kind of most entries; links and file systems
        // that do not are asked.
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat info {};
            if (stat((openFolder + "/" + entry.name).c_str(), &info) == 0) {
                entry.isFolder = S_ISDIR(info.st_mode);
            }
        }
        found.push_back(std::move(entry));
    };
    if (cache != nullptr) {
        for (const FolderCache::Item& item : cache->Listing(openFolder)) {
            consider(item.name, item.type);
        }
        return found; // in the listing's order, by name
    }
    ReadFolder(openFolder, consider);
    std::sort(found.begin(), found.end(),
              [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
    return found;
}

} // namespace platform
