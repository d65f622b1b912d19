#include "app/favourites.h"

#include "platform/paths.h"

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

namespace {

// The settings file keeps a favourite as the line name=path, split at its
// first "=": a name holding "=", a path holding a line break, or a name that
// would read as a section or a comment, cannot be stored. An "=" in the
// folders above the name is kept in the value.
bool Storable(const std::string& name, const std::string& path) {
    const std::string key = platform::TrimBlanksAndControls(name);
    return name.find('=') == std::string::npos && path.find_first_of("\r\n") == std::string::npos &&
           !key.empty() && key[0] != '[' && key[0] != ';';
}

} // namespace

bool Favourites::dirsDragDrop(const std::string& openFolder) {
    // The name is the folder's own name, behind the last '/' (or '\', as in
    // folders named by scripts made on Windows); a path without either has none.
    const std::string name = platform::FolderPart(openFolder).empty()
                                 ? std::string()
                                 : platform::FileNamePart(openFolder);
    if (name.empty() || !Storable(name, openFolder) || HasName(name)) {
        return false;
    }
    items_.push_back(name + "=" + openFolder);
    return true;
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
