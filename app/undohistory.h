#pragma once
// The undo and redo steps of the title list: every change of its entries
// (files added, titles dropped, moved or deleted, markers placed) is one
// step, kept as the list's state before it. Selecting entries and moving the
// focus are no steps of their own; a step puts them back as they were.

#include "app/titlelist.h"

#include <cstddef>
#include <deque>
#include <functional>

namespace app {

// How many steps are kept; the oldest goes first.
inline constexpr size_t kUndoDepth = 100;

class UndoHistory {
  public:
    explicit UndoHistory(size_t depth = kUndoDepth);

    // Runs change on list. When it changed the entries, the state before it
    // becomes the next undo step and the redo steps go; a change that left
    // the entries as they were (a marker already present, a move onto
    // itself) is no step and keeps them. Returns whether the entries changed.
    bool Edit(TitleList& list, const std::function<void()>& change);

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    size_t UndoSteps() const { return undo_.size(); }
    size_t RedoSteps() const { return redo_.size(); }

    // Puts the list back as it was before the last step (the state it has
    // now becomes the next redo step), or as it was before the last undo.
    // False, with the list untouched, when there is no such step.
    bool Undo(TitleList& list);
    bool Redo(TitleList& list);

    // Forgets every step: a script opened, a new list.
    void Clear();

  private:
    size_t depth_;
    std::deque<TitleListState> undo_;
    std::deque<TitleListState> redo_;
};

} // namespace app
