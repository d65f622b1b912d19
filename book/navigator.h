#pragma once
// Moving through a book: the page shown, the pages visited (back and
// forward), and the page sequence (home, previous, next). No widgets here.

#include "book/book.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace book {

// A place in the book: an entry's path (or a path that is not in the book)
// and an anchor on that page.
struct Location {
    std::string path;
    std::string fragment;
    // The sequence position the reader is at: the page's own when it is in
    // the sequence, else the one of the page the reader came from.
    std::optional<size_t> position;

    bool operator==(const Location&) const = default;
};

class Navigator {
  public:
    explicit Navigator(const Book& book);

    // The location shown; empty path when the book has no pages.
    const Location& Current() const { return history_[index_]; }

    // Every move below returns true when it changed the location shown.
    bool Home();
    bool Next();
    bool Previous();
    bool GoToPage(size_t position);
    bool Back();
    bool Forward();
    // Follows a link written on the current page. Pages and paths that are
    // not in the book are visited; sounds and external addresses are
    // returned for the caller to play or hand on, and change nothing.
    LinkTarget Follow(std::string_view href);

    // The entry of the history shown (0 for the first page visited).
    size_t Index() const { return index_; }
    bool CanBack() const { return index_ > 0; }
    bool CanForward() const { return index_ + 1 < history_.size(); }
    bool CanPrevious() const;
    bool CanNext() const;

  private:
    // Whether the current page is the sequence's page at its position,
    // rather than a page reached by a link from there.
    bool InSequence() const;
    bool Visit(Location location);

    const Book& book_;
    std::vector<Location> history_;
    size_t index_ = 0;
};

} // namespace book
