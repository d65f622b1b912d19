#include "app/favourites.h"

#include "platform/paths.h"
#include "settings/inifile.h"

namespace app {

std::string FavouriteName(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

FavouriteLookResult FavouriteLook(const std::string& entry, bool selected) {
    return {FavouriteName(entry), selected ? kWhite : kBlack};
}

bool Favourites::HasName(const std::string& name) const {
    for (const std::string& entry : items_) {
        if (platform::EqualsNoCase(FavouriteName(entry), name)) {
            return true;
        }
    }
    return false;
}

bool Favourites::dirsDragDrop(const std::string& openFolder) {
    // The name is the folder's own name, behind the last '/' (or '\', as in
    // folders named by scripts made on Windows); a path without either has none.
    const std::string name = platform::FolderPart(openFolder).empty()
                                 ? std::string()
                                 : platform::FileNamePart(openFolder);
    // The settings file keeps a favourite as the line name=path: one that it
    // cannot hold is not added. An "=" in the folders above the name is kept
    // in the value.
    if (name.empty() || !settings::CanHold(name, openFolder) || HasName(name)) {
        return false;
    }
    items_.push_back(name + "=" + openFolder);
    return true;
}

bool Favourites::Remove(int index) {
    if (index < 0 || index >= Count()) {
        return false;
    }
    removed_.push_back(FavouriteName(items_[index]));
    items_.erase(items_.begin() + index);
    return true;
}

std::vector<std::string> Favourites::ToSave() const {
    std::vector<std::string> list = items_;
    for (const std::string& name : removed_) {
        if (!HasName(name)) {
            list.push_back(name + "=");
        }
    }
    return list;
}

std::optional<std::string> Favourites::dirsClick(int index) const {
    if (index < 0 || index >= Count()) {
        return std::nullopt;
    }
    const std::string& entry = items_[index];
    const std::string::size_type equals = entry.find('=');
    if (equals == std::string::npos || equals + 1 == entry.size()) {
        return std::nullopt;
    }
    return entry.substr(equals + 1);
}

} // namespace app
