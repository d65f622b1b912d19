#include "book/archivenames.h"

#include "book/book.h"
#include "book/markers.h"
#include "platform/paths.h"

#include <unordered_map>
#include <unordered_set>

namespace book {

namespace {

bool IsMarker(std::string_view path) {
    return IsBeginMarker(path) || IsEndMarker(path);
}

// The folder that holds folder ("/a/b/" gives "/a/"); empty for the root
// and for a folder without a separator.
std::string ParentFolder(std::string_view folder) {
    if (folder.size() <= 1) {
        return {};
    }
    return platform::FolderPart(folder.substr(0, folder.size() - 1));
}

// The part of path below folder, or nothing when path does not lie in it.
// Below the root only the root's own files count: everything else would
// be named by its full path.
std::optional<std::string> PathBelow(const std::string& path, const std::string& folder) {
    if (folder.empty() || !path.starts_with(folder)) {
        return std::nullopt;
    }
    std::string rest = path.substr(folder.size());
    if (folder == "/" && rest.find('/') != std::string::npos) {
        return std::nullopt;
    }
    return rest;
}

// A full path of the disk is never longer than the system takes one
// (PATH_MAX), and no name of a book is this many parts deep: a link beyond
// either costs nothing to look up.
constexpr size_t kMaxFullPathBytes = 4096;
constexpr size_t kMaxNameParts = 64;

// The order in which the kinds of names are given out.
enum class Kind { inside, oneLevelOut, ownName, elsewhere };

} // namespace

std::string BookFolder(const std::vector<std::string>& paths) {
    std::vector<const std::string*> counted;
    for (const std::string& path : paths) {
        if (!IsMarker(path)) {
            counted.push_back(&path);
        }
    }
    if (counted.empty()) {
        for (const std::string& path : paths) {
            counted.push_back(&path);
        }
    }
    if (counted.empty()) {
        return {};
    }
    std::string common = platform::FolderPart(*counted.front());
    for (const std::string* path : counted) {
        while (!common.empty() && !path->starts_with(common)) {
            common = ParentFolder(common);
        }
    }
    if (common.empty() || common == "/") {
        return platform::FolderPart(*counted.front());
    }
    return common;
}

std::vector<std::string> ArchiveNames(const std::vector<ArchivePath>& paths,
                                      const std::string& bookFolder) {
    const std::string parent = bookFolder == "/" ? std::string() : ParentFolder(bookFolder);
    const std::string outside(kOutsideFolder);

    // Each path once (without regard to case), with the name it asks for.
    struct Wanted {
        Kind kind;
        std::string name;
        std::string fileName;
    };
    std::vector<Wanted> wanted;
    std::vector<size_t> slotOf(paths.size());
    std::unordered_map<std::string, size_t> slots;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i].path;
        auto [found, added] = slots.emplace(platform::LowerAscii(path), wanted.size());
        slotOf[i] = found->second;
        if (!added) {
            continue;
        }
        Wanted want{Kind::elsewhere, {}, platform::FileNamePart(path)};
        if (auto below = PathBelow(path, bookFolder)) {
            want = {Kind::inside, *below, want.fileName};
        } else if (paths[i].ownName || IsMarker(path)) {
            want = {Kind::ownName, want.fileName, want.fileName};
        } else if (auto near = PathBelow(path, parent)) {
            want = {Kind::oneLevelOut, outside + *near, want.fileName};
        } else {
            want.name = outside + want.fileName;
        }
        wanted.push_back(std::move(want));
    }

    std::vector<std::string> names(wanted.size());
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, int> nextNumber; // by lower-cased file name
    for (Kind kind : {Kind::inside, Kind::oneLevelOut, Kind::ownName, Kind::elsewhere}) {
        for (size_t slot = 0; slot < wanted.size(); ++slot) {
            const Wanted& want = wanted[slot];
            if (want.kind != kind || want.fileName.empty()) {
                continue; // a path that ends in '/' names no file: no name
            }
            // Numbers go on from the last one given for the file name, so
            // that many files of one name cost one try each.
            std::string name = want.name;
            int& number =
                nextNumber.try_emplace(platform::LowerAscii(want.fileName), 2).first->second;
            while (!taken.insert(platform::LowerAscii(name)).second) {
                name = outside + std::to_string(number++) + "/" + want.fileName;
            }
            names[slot] = std::move(name);
        }
    }

    std::vector<std::string> result;
    result.reserve(paths.size());
    for (size_t slot : slotOf) {
        result.push_back(names[slot]);
    }
    return result;
}

std::optional<std::string> OutsideLinkName(std::string_view fromName, std::string_view link) {
    if (link.empty() || link[0] == '/' || link[0] == '\\' || (link.size() >= 2 && link[1] == ':')) {
        return std::nullopt;
    }
    // A page one level out stands, seen from the book's folder, at "../".
    std::string from(fromName);
    if (platform::EqualsNoCase(std::string_view(from).substr(0, kOutsideFolder.size()),
                               kOutsideFolder)) {
        from = "../" + from.substr(kOutsideFolder.size());
    }
    const std::string joined = JoinLinkPath(from, link);
    if (!joined.starts_with("../") || joined.starts_with("../../")) {
        return std::nullopt;
    }
    return std::string(kOutsideFolder) + joined.substr(3);
}

std::vector<std::string> FullPathNames(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') {
        path.remove_prefix(2); // a drive
    }
    std::vector<std::string> names;
    if (path.empty() || (path[0] != '/' && path[0] != '\\') || path.size() > kMaxFullPathBytes) {
        return names;
    }
    // The tails from the shortest up, as far as the deepest name goes.
    std::vector<std::string_view> tails;
    for (size_t at = path.find_last_of("/\\");
         at != std::string_view::npos && tails.size() < kMaxNameParts;
         at = at == 0 ? std::string_view::npos : path.find_last_of("/\\", at - 1)) {
        const std::string_view tail = path.substr(at + 1);
        if (!tail.empty() && tail.find_first_of("/\\") != 0) {
            tails.push_back(tail);
        }
    }
    for (auto tail = tails.rbegin(); tail != tails.rend(); ++tail) {
        names.emplace_back(*tail);
        names.push_back(std::string(kOutsideFolder) + std::string(*tail));
    }
    return names;
}

} // namespace book
