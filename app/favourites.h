#pragma once
// The favourite folders: the item list of the favourites box, each entry
// name=path, in the order in which they were added or loaded.

#include "app/titlelist.h"

#include <optional>
#include <string>
#include <vector>

namespace app {

// The text before the first '=' (the whole entry when it has none).
std::string FavouriteName(const std::string& entry);

// How one entry of the favourites box is drawn: its name, white when
// selected, else black.
struct FavouriteLookResult {
    std::string text;
    Rgb colour;
    friend bool operator==(const FavouriteLookResult&, const FavouriteLookResult&) = default;
};
FavouriteLookResult FavouriteLook(const std::string& entry, bool selected);

class Favourites {
  public:
    // The entries; the window hands this list to TdqFormIni's LoadStrings and
    // SaveStrings with the section "Directories".
    std::vector<std::string>& Items() { return items_; }
    const std::vector<std::string>& Items() const { return items_; }
    int Count() const { return static_cast<int>(items_.size()); }

    // The folder list dropped on the box: appends name=openFolder, name being
    // the text behind the last '/'. Refused without a word, returning false,
    // when the name is empty (the root, a trailing '/'), when an entry has the
    // same name without regard to case, or when the name holds '=' (it could
    // not be told apart from the name=path separator).
    bool dirsDragDrop(const std::string& openFolder);

    // The folder that choosing entry index opens: the text behind its first
    // '='. Nothing for index -1 (or outside the list), for an entry without
    // '=' and for an empty path.
    std::optional<std::string> dirsClick(int index) const;

    // True when an entry has this name, without regard to case (A to Z).
    bool HasName(const std::string& name) const;

    // "Remove Favourite": takes entry index out of the list; false for an
    // index outside it. The name is remembered until the list is stored,
    // so that the settings file forgets it too.
    bool Remove(int index);

    // What the window stores in the settings file's section: the entries,
    // then "name=" (an empty value, which deletes the key when it is read)
    // for every removed name that no entry holds again.
    std::vector<std::string> ToSave() const;

  private:
    std::vector<std::string> items_;
    std::vector<std::string> removed_;
};

} // namespace app
