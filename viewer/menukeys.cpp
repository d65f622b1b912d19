/*
 * Gives every menu item that has a shortcut a label type that draws its name at the left and a
 * readable key name at the right. It then runs those shortcuts itself, after taking them off the
 * items. Take stores each key name in one static map keyed by the label's pointer, and records the
 * item's index and shortcut for Run. KeyOf and LabelWidth read the same map by menu path, so Take
 * must come first, once the menu holds all its items.
 */
#include "viewer/menukeys.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/fl_draw.H>

#include <cctype>
#include <cstring>
#include <map>

namespace viewer {

namespace {

// Items drawn with their key: "Name\tKey", the name at the left, the key
// at the right, at least kKeyGap apart.
const Fl_Labeltype kKeyedLabel = FL_FREE_LABELTYPE;
// The gap in pixels that measuring adds between name and key; drawing sets the key against the
// right edge, so the two stand at least this far apart.
constexpr int kKeyGap = 36;

struct KeyName {
    int key;
    const char* name;
};

// Looked up before function keys and printable characters; '+' and '-' get words so that a
// shortcut reads "Ctrl+plus", never "Ctrl++".
const KeyName kKeyNames[] = {
    {FL_Page_Up, "Page Up"},
    {FL_Page_Down, "Page Down"},
    {FL_Home, "Home"},
    {FL_End, "End"},
    {FL_Left, "Left"},
    {FL_Right, "Right"},
    {FL_Up, "Up"},
    {FL_Down, "Down"},
    {FL_Escape, "Escape"},
    {FL_Enter, "Enter"},
    {FL_Tab, "Tab"},
    {FL_BackSpace, "Backspace"},
    {FL_Delete, "Delete"},
    {FL_Insert, "Insert"},
    {' ', "Space"},
    {'+', "plus"},
    {'-', "minus"},
    {FL_KP + '+', "Keypad plus"},
    {FL_KP + '-', "Keypad minus"},
};

// The key names of the items' labels, by the labels' text (the items keep
// their text, which finds them by path).
std::map<const char*, std::string>& KeyOfLabel() {
    // One map for all menus, built on first use and keyed by the label's pointer rather than its
    // text; Take adds or overwrites entries and nothing erases them.
    static std::map<const char*, std::string> keys;
    return keys;
}

void SplitLabel(const char* text, std::string& name, std::string& key) {
    name = text != nullptr ? text : "";
    auto found = KeyOfLabel().find(text);
    key = found != KeyOfLabel().end() ? found->second : std::string();
}

void DrawKeyed(const Fl_Label* label, int x, int y, int w, int h, Fl_Align align) {
    std::string name, key;
    SplitLabel(label->value, name, key);
    fl_font(label->font, label->size);
    fl_color(static_cast<Fl_Color>(label->color));
    fl_draw(name.c_str(), x, y, w, h,
            static_cast<Fl_Align>((align & ~FL_ALIGN_RIGHT) | FL_ALIGN_LEFT), nullptr, 0);
    if (!key.empty()) {
        int keyW = static_cast<int>(fl_width(key.c_str()));
        // The key ends 4 pixels inside the right edge: with w of 200 and a key 60 wide it spans
        // x+136 to x+196.
        fl_draw(key.c_str(), x + w - keyW - 4, y, keyW + 4, h, FL_ALIGN_LEFT, nullptr, 0);
    }
}

void MeasureKeyed(const Fl_Label* label, int& w, int& h) {
    std::string name, key;
    SplitLabel(label->value, name, key);
    fl_font(label->font, label->size);
    int nameW = 0, nameH = 0;
    fl_measure(name.c_str(), nameW, nameH, 0);
    // Name, gap, key and the 4-pixel margin: a name 80 wide and a key 60 wide give 80 + 36 + 60 +
    // 4 = 180; the height is the name's alone.
    w = nameW + (key.empty() ? 0 : kKeyGap + static_cast<int>(fl_width(key.c_str())) + 4);
    h = nameH;
}

} // namespace

std::string ShortcutName(int shortcut) {
    std::string name;
    if (shortcut & FL_CTRL) {
        name += "Ctrl+";
    }
    if (shortcut & FL_ALT) {
        name += "Alt+";
    }
    if (shortcut & FL_SHIFT) {
        name += "Shift+";
    }
    if (shortcut & FL_META) {
        name += "Super+";
    }
    // Modifiers come in the fixed order Ctrl, Alt, Shift, Super; then named keys, function keys
    // (FL_F + 3 gives "F3"), printable characters upper-cased ('t' gives "T"), and anything else
    // by its number.
    int key = shortcut & FL_KEY_MASK;
    for (const KeyName& known : kKeyNames) {
        if (known.key == key) {
            return name + known.name;
        }
    }
    if (key > FL_F && key <= FL_F_Last) {
        return name + "F" + std::to_string(key - FL_F);
    }
    if (key > ' ' && key < 0x7f) {
        return name + static_cast<char>(std::toupper(key));
    }
    return name + "key " + std::to_string(key);
}

void MenuKeys::Take(Fl_Menu_* menu) {
    Fl::set_labeltype(kKeyedLabel, DrawKeyed, MeasureKeyed);
    keys_.clear();
    for (int i = 0; i < menu->size(); ++i) {
        auto* item = const_cast<Fl_Menu_Item*>(&menu->menu()[i]);
        // Entries without a label, such as the array's terminating item, items without a shortcut
        // and submenu titles are skipped.
        if (item->label() == nullptr || item->shortcut() == 0 || item->submenu()) {
            continue;
        }
        KeyOfLabel()[item->label()] = ShortcutName(item->shortcut());
        item->labeltype(kKeyedLabel);
        keys_.push_back({i, item->shortcut()});
        // With the shortcut cleared FLTK no longer handles it, so the window must call Run; a
        // second Take would find no shortcuts left and leave keys_ empty.
        item->shortcut(0);
    }
}

bool MenuKeys::Run(Fl_Menu_* menu) const {
    for (const Key& key : keys_) {
        if (key.index < menu->size() && Fl::test_shortcut(key.shortcut)) {
            const Fl_Menu_Item* item = &menu->menu()[key.index];
            // The first matching shortcut decides: when its item is inactive nothing runs, even if
            // a later entry matches too.
            if (!item->active()) {
                return false;
            }
            menu->picked(item);
            return true;
        }
    }
    return false;
}

std::string MenuKeys::KeyOf(Fl_Menu_* menu, const char* path) {
    const Fl_Menu_Item* item = menu->find_item(path);
    if (item == nullptr || item->labeltype() != kKeyedLabel) {
        return {};
    }
    auto found = KeyOfLabel().find(item->label());
    return found != KeyOfLabel().end() ? found->second : std::string();
}

int MenuKeys::LabelWidth(Fl_Menu_* menu, const char* path) {
    const Fl_Menu_Item* item = menu->find_item(path);
    if (item == nullptr) {
        return 0;
    }
    int w = 0, h = 0;
    Fl_Label label{};
    label.value = item->label();
    label.type = item->labeltype();
    label.font = menu->textfont();
    label.size = menu->textsize();
    if (label.type == kKeyedLabel) {
        MeasureKeyed(&label, w, h);
    }
    return w;
}

} // namespace viewer
