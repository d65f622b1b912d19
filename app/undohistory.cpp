#include "app/undohistory.h"

#include <algorithm>
#include <utility>

namespace app {

namespace {

// Puts the list back to the newest state of from; the state it had goes to
// to, so that the step can be walked back.
bool Step(std::deque<TitleListState>& from, std::deque<TitleListState>& to, TitleList& list) {
    if (from.empty()) {
        return false;
    }
    to.push_back(list.State());
    list.Restore(std::move(from.back()));
    from.pop_back();
    return true;
}

} // namespace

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
    return Step(undo_, redo_, list);
}

bool UndoHistory::Redo(TitleList& list) {
    return Step(redo_, undo_, list);
}

void UndoHistory::Clear() {
    undo_.clear();
    redo_.clear();
}

} // namespace app
