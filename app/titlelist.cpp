/*
 * Decides how entries are drawn and titled, and keeps the title list itself. TitleList holds
 * entries_ and selected_ as parallel vectors of equal length, plus the focus index itemIndex_.
 * Every edit that adds or drops an entry goes through Insert and Erase, which also shift
 * itemIndex_. Assign and Restore replace all three at once.
 */
#include "app/titlelist.h"

#include "book/html.h"
#include "book/media.h"
#include "book/pagecompose.h"
#include "platform/fileio.h"
#include "platform/paths.h"

#include <utility>

namespace app {

EntryLookResult EntryLook(const std::string& entry, bool selected) {
    EntryLookResult look;
    // Markers are tested before the file kind, and selection changes only the colour, so a
    // selected marker stays bold.
    if (book::IsBeginMarker(entry)) {
        look = {"Begin", true, kGreen};
    } else if (book::IsEndMarker(entry)) {
        look = {"End", true, kRed};
    } else {
        look.text = entry;
        switch (book::KindOfName(entry)) {
        case book::PageKind::sound:
            look.colour = kNavy;
            break;
        case book::PageKind::picture:
            look.colour = kFuchsia;
            break;
        default:
            look.colour = kBlack;
            break;
        }
    }
    if (selected) {
        look.colour = kWhite;
    }
    return look;
}

std::string PageTitleOf(const std::string& path) {
    // A title belongs in the page's head: the first 16 KiB hold it.
    constexpr size_t kHeadBytes = 16384;
    if (book::KindOfName(path) != book::PageKind::html) {
        return {};
    }
    const platform::Descriptor file(platform::OpenRegularFile(path));
    if (file.Get() < 0) {
        return {};
    }
    std::string head;
    if (!platform::ReadRest(file.Get(), head, kHeadBytes, kHeadBytes)) {
        return {};
    }
    return book::ToUtf8(book::HtmlTitle(head));
}

std::string EntryWithTitle(const std::string& entry, const std::string& pageTitle) {
    if (book::IsBeginMarker(entry) || book::IsEndMarker(entry)) {
        return EntryLook(entry, false).text;
    }
    std::string text = platform::FileNamePart(entry);
    if (!pageTitle.empty()) {
        // For example, entry "/b/ch1.htm" with title "Intro" shows as "ch1.htm  —  Intro".
        text += "  \u2014  " + pageTitle;
    }
    return text;
}

int InsertionGap(int itemIndex, int target, int count) {
    if (itemIndex < 0 || itemIndex >= count || target < 0 || target >= count ||
        target == itemIndex) {
        return -1;
    }
    // With count 5 and itemIndex 1, target 3 gives gap 4, below the target for a move down. With
    // itemIndex 3, target 1 gives gap 1.
    return target < itemIndex ? target : target + 1;
}

TitleList::TitleList(std::string appPath) : appPath_(std::move(appPath)) {}

const std::string& TitleList::Entry(int index) const {
    // at throws std::out_of_range for an index outside the list, as do Selected and SetSelected.
    return entries_.at(index);
}

bool TitleList::Selected(int index) const {
    return selected_.at(index);
}

void TitleList::SetSelected(int index, bool selected) {
    selected_.at(index) = selected;
}

bool TitleList::AnySelected() const {
    for (bool selected : selected_) {
        if (selected) {
            return true;
        }
    }
    return false;
}

std::vector<int> TitleList::SelectedIndexes() const {
    std::vector<int> indexes;
    for (int i = 0; i < Count(); ++i) {
        if (selected_[i]) {
            indexes.push_back(i);
        }
    }
    return indexes;
}

void TitleList::SetItemIndex(int index) {
    itemIndex_ = InRange(index) ? index : -1;
}

void TitleList::Insert(int index, std::string entry) {
    entries_.insert(entries_.begin() + index, std::move(entry));
    selected_.insert(selected_.begin() + index, false);
    // A focus at or after the insertion point shifts with its entry, so focus 2 and an insert at 2
    // give focus 3. A focus of -1 never shifts, since index is never negative.
    if (itemIndex_ >= index) {
        ++itemIndex_;
    }
}

void TitleList::Erase(int index) {
    entries_.erase(entries_.begin() + index);
    selected_.erase(selected_.begin() + index);
    // A focus after the erased entry follows it down. A focus on the erased entry stays on its
    // index, or moves to the new last entry when the last was erased, and becomes -1 when the list
    // empties.
    if (itemIndex_ > index || itemIndex_ >= Count()) {
        --itemIndex_;
    }
}

void TitleList::AppendFiles(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        Insert(Count(), folder + platform::kSeparator + name);
    }
}

void TitleList::MoveEntry(int itemIndex, int target) {
    if (!InRange(itemIndex) || !InRange(target) || itemIndex == target) {
        return;
    }
    std::string entry = std::move(entries_[itemIndex]);
    // hadFocus is taken before Erase and Insert shift itemIndex_. Moving 0 to 2 in [a,b,c,d] gives
    // [b,c,a,d]. Insert adds a false flag, so the moved entry ends up unselected.
    const bool hadFocus = itemIndex_ == itemIndex;
    Erase(itemIndex);
    Insert(target, std::move(entry));
    if (hadFocus) {
        itemIndex_ = target;
    }
}

bool TitleList::MoveAndSelect(int itemIndex, int target) {
    // The checks repeat MoveEntry's so that the result can tell whether anything moved.
    if (!InRange(itemIndex) || !InRange(target) || itemIndex == target) {
        return false;
    }
    MoveEntry(itemIndex, target);
    selected_[target] = true;
    itemIndex_ = target;
    return true;
}

void TitleList::RemoveSelected() {
    int i = 0;
    while (i < Count()) {
        // i does not advance after an erase, because the next entry has slid into index i.
        if (selected_[i]) {
            Erase(i);
        } else {
            ++i;
        }
    }
}

bool TitleList::Contains(const std::string& path) const {
    for (const std::string& entry : entries_) {
        if (platform::EqualsNoCase(entry, path)) {
            return true;
        }
    }
    return false;
}

void TitleList::InsertBookBegin(int itemIndex) {
    std::string marker = BookBeginPath();
    if (Contains(marker)) {
        return;
    }
    if (Empty()) {
        Insert(0, std::move(marker));
    } else {
        // An index outside the list puts the begin marker at the front, while InsertBookEnd
        // appends its marker instead.
        Insert(InRange(itemIndex) ? itemIndex : 0, std::move(marker));
    }
}

void TitleList::InsertBookEnd(int itemIndex) {
    std::string marker = BookEndPath();
    if (Contains(marker)) {
        return;
    }
    if (Empty()) {
        Insert(0, std::move(marker));
    } else {
        Insert(InRange(itemIndex) ? itemIndex : Count(), std::move(marker));
    }
}

void TitleList::Assign(std::vector<std::string> entries) {
    entries_ = std::move(entries);
    selected_.assign(entries_.size(), false);
    itemIndex_ = -1;
}

void TitleList::Clear() {
    Assign({});
}

TitleListState TitleList::State() const {
    return {entries_, selected_, itemIndex_};
}

void TitleList::Restore(TitleListState state) {
    entries_ = std::move(state.entries);
    selected_ = std::move(state.selected);
    // The resize pads or truncates the flags to the entries' length, and SetItemIndex turns an
    // index outside the restored list into -1.
    selected_.resize(entries_.size(), false);
    SetItemIndex(state.itemIndex);
}

} // namespace app
