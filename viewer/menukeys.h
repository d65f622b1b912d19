#pragma once
// Menus whose items show their keys as people read them ("Ctrl+Page Down",
// never the X key names "Ctrl+Next"), spaced from the item's name, and the
// keys of those items, which the window runs itself.

#include <FL/Fl_Menu_.H>

#include <string>
#include <vector>

namespace viewer {

// The name of a shortcut (FLTK's key with its modifier bits): modifiers
// first, "Ctrl+Shift+Page Down", "Alt+Left", "F3", "Ctrl+T", "Space".
std::string ShortcutName(int shortcut);

class MenuKeys {
  public:
    // Gives every item of menu that has a shortcut a label that shows its
    // name and the shortcut's, spaced, and takes the shortcut off the item
    // (menus would show the X key names): Run runs it instead. Called once
    // the menu holds all its items.
    void Take(Fl_Menu_* menu);
    // Runs the item whose shortcut the current key event is; false when
    // none is.
    bool Run(Fl_Menu_* menu) const;
    // The key's name that the item at path ("&Go/&Next Page") shows, empty
    // when it shows none; and the breadth of the item's label with it.
    static std::string KeyOf(Fl_Menu_* menu, const char* path);
    static int LabelWidth(Fl_Menu_* menu, const char* path);

  private:
    struct Key {
        int index; // of the item in the menu
        int shortcut;
    };
    std::vector<Key> keys_;
};

} // namespace viewer
