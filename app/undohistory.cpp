#include "app/undohistory.h"

#include <algorithm>
#include <utility>

namespace app {

UndoHistory::UndoHistory(size_t depth) : depth_(std::max<size_t>(depth, 1)) {}

bool UndoHistory::Edit(TitleList& list, const std::function<void()>& change) {
    TitleListState before = list.State();
    change();
    if (list.Entries() == before.entries) {
        return false;
    }
    undo_.push_back(std::move(before));
    if (undo_.size() > depth_) {
        undo_.pop_front();
    }
    redo_.clear();
    return true;
}

bool UndoHistory::Undo(TitleList& list) {
    if (undo_.empty()) {
        return false;
    }
    redo_.push_back(list.State());
    list.Restore(std::move(undo_.back()));
    undo_.pop_back();
    return true;
}

bool UndoHistory::Redo(TitleList& list) {
    if (redo_.empty()) {
        return false;
    }
    undo_.push_back(list.State());
    list.Restore(std::move(redo_.back()));
    redo_.pop_back();
    return true;
}

void UndoHistory::Clear() {
    undo_.clear();
    redo_.clear();
}

} // namespace app
