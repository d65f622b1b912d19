#pragma once
// The title list: the ordered entries of the book with a selection flag per
// entry and the item index (the focus entry), and the editing rules that the
// window's drops and menu commands run on it.

#include "book/markers.h"

#include <string>
#include <vector>

namespace app {

// A colour as red, green and blue components (0 to 255).
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGreen{0, 128, 0};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kNavy{0, 0, 128};
constexpr Rgb kFuchsia{255, 0, 255};

// The file names of the two marker pages beside the program.
using book::kBookBeginName;
using book::kBookEndName;

// How one entry of the title list is drawn.
struct EntryLookResult {
    std::string text;
    bool bold = false;
    Rgb colour;
    friend bool operator==(const EntryLookResult&, const EntryLookResult&) = default;
};

// The presentation rule: a begin marker (book::IsBeginMarker) is drawn as a
// bold green "Begin", an end marker as a bold red "End"; any other entry as
// its whole path, navy for sounds, fuchsia for pictures (book::KindOfName),
// else black. A selected entry's text is white.
EntryLookResult EntryLook(const std::string& entry, bool selected);

// The `<title>` of the HTML page at path, read from the file's first 16 KiB,
// as UTF-8 (a page that is not UTF-8 is read as Windows-1252); empty for a
// file of another kind, a page without a title, and a file that cannot be
// read.
std::string PageTitleOf(const std::string& path);

// The text the title list shows for an entry when page titles are shown:
// the file name part, and behind it the page's title when there is one.
// Markers keep their "Begin" and "End" (EntryLook).
std::string EntryWithTitle(const std::string& entry, const std::string& pageTitle);

// Where the insertion line of a drag stands: the gap before the shown entry
// of that index (count: below the last one). A drop of titles from
// itemIndex onto target lands before the target when it moves up and after
// it when it moves down (MoveEntry); -1 when the drop would move nothing.
int InsertionGap(int itemIndex, int target, int count);

// Everything an edit of the title list changes: the entries, their
// selection flags and the focus entry.
struct TitleListState {
    std::vector<std::string> entries;
    std::vector<bool> selected;
    int itemIndex = -1;
    friend bool operator==(const TitleListState&, const TitleListState&) = default;
};

class TitleList {
  public:
    // appPath: the program's folder with its trailing separator; the marker
    // paths are appPath + "bookbegin.htm" and appPath + "bookend.htm".
    explicit TitleList(std::string appPath);

    const std::string& AppPath() const { return appPath_; }
    std::string BookBeginPath() const { return appPath_ + kBookBeginName; }
    std::string BookEndPath() const { return appPath_ + kBookEndName; }

    int Count() const { return static_cast<int>(entries_.size()); }
    bool Empty() const { return entries_.empty(); }
    const std::vector<std::string>& Entries() const { return entries_; }
    const std::string& Entry(int index) const;

    bool Selected(int index) const;
    void SetSelected(int index, bool selected);
    bool AnySelected() const;
    // Indexes of the selected entries, in list order.
    std::vector<int> SelectedIndexes() const;

    // The focus entry, or -1. The operations below keep it on the entry that
    // held it (a moved entry keeps it; a deleted one passes it on to the entry
    // that takes its place, or the last one); replacing or clearing the list
    // sets it to -1. A value outside the list is stored as -1.
    int ItemIndex() const { return itemIndex_; }
    void SetItemIndex(int index);

    // Appends folder + "/" + name for each name, in order; no lookup and no
    // normalisation (a folder ending in "/" gives "//").
    void AppendFiles(const std::string& folder, const std::vector<std::string>& names);
    // Takes the entry at itemIndex out and inserts it at target, target being
    // counted before the removal. Nothing happens when either is -1 (or lies
    // outside the list) or when both are equal. The moved entry is unselected.
    void MoveEntry(int itemIndex, int target);
    // MoveEntry, after which the moved entry stands selected with the focus,
    // so that the window shows which entry moved and the next move takes it
    // again; the other entries keep their flags. Returns whether it moved.
    bool MoveAndSelect(int itemIndex, int target);
    // Deletes every selected entry; the rest keep their order.
    void RemoveSelected();
    // Places the begin marker unless one is present: appended to an empty
    // list, else inserted at index 0 (itemIndex -1) or before the focus entry.
    // For both markers an item index outside the list counts as -1.
    void InsertBookBegin(int itemIndex);
    // Places the end marker unless one is present: appended to an empty list
    // or when itemIndex is -1, else inserted before the focus entry.
    void InsertBookEnd(int itemIndex);

    // The presence test: an entry equal to path as a whole, without regard to
    // case (A to Z).
    bool Contains(const std::string& path) const;

    // Replaces every entry (scripts); all unselected, no item index.
    void Assign(std::vector<std::string> entries);
    void Clear();

    // The whole state, and the state put back as it was (an undo step).
    TitleListState State() const;
    void Restore(TitleListState state);

  private:
    void Insert(int index, std::string entry);
    void Erase(int index);
    bool InRange(int index) const { return index >= 0 && index < Count(); }

    std::string appPath_;
    std::vector<std::string> entries_;
    std::vector<bool> selected_;
    int itemIndex_ = -1;
};

} // namespace app
