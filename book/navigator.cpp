/*
 * Keeps every visited location in a history, with an index to the one shown, and moves through the
 * book's page sequence by position. The constructor seeds the history with one entry, so Current
 * always has one to return. Sequence moves and followed links go through Visit, which drops the
 * entries ahead of the index; Back and Forward only move the index.
 */
#include "book/navigator.h"

#include "platform/paths.h"

namespace book {

Navigator::Navigator(const Book& book) : book_(book) {
    Location start;
    if (std::optional<PageRef> first = book_.PageAt(0)) {
        start.path = first->path;
        start.position = 0;
    }
    history_.push_back(start);
}

bool Navigator::Visit(Location location) {
    if (location == Current()) {
        return false;
    }
    // After going Back twice from entry 4, the index is 2: entries 3 and 4 are cut, and the new
    // location goes in at 3.
    history_.resize(index_ + 1); // a new visit drops the pages ahead
    history_.push_back(std::move(location));
    ++index_;
    return true;
}

bool Navigator::GoToPage(size_t position) {
    std::optional<PageRef> page = book_.PageAt(position);
    if (!page) {
        return false;
    }
    return Visit({page->path, {}, position});
}

bool Navigator::Home() {
    return GoToPage(0);
}

bool Navigator::CanNext() const {
    const auto& position = Current().position;
    return book_.PageAt(position ? *position + 1 : 0).has_value();
}

bool Navigator::InSequence() const {
    std::optional<PageRef> page = book_.PageAt(*Current().position);
    return page && platform::EqualsNoCase(Current().path, page->path);
}

// On a linked page at position 3, Previous returns to page 3 itself; in sequence at position 0,
// there is nothing before.
bool Navigator::CanPrevious() const {
    const auto& position = Current().position;
    if (!position) {
        return false;
    }
    // A page reached by a link goes back to the page it was reached from.
    return *position > 0 || !InSequence();
}

bool Navigator::Next() {
    if (!CanNext()) {
        return false;
    }
    const auto& position = Current().position;
    return GoToPage(position ? *position + 1 : 0);
}

bool Navigator::Previous() {
    if (!CanPrevious()) {
        return false;
    }
    size_t position = *Current().position;
    return GoToPage(InSequence() ? position - 1 : position);
}

bool Navigator::Back() {
    if (!CanBack()) {
        return false;
    }
    --index_;
    return true;
}

bool Navigator::Forward() {
    if (!CanForward()) {
        return false;
    }
    ++index_;
    return true;
}

LinkTarget Navigator::Follow(std::string_view href) {
    LinkTarget target = book_.Resolve(Current().path, href);
    if (target.kind == LinkTarget::page || target.kind == LinkTarget::missing) {
        Location location{target.path, target.fragment, Current().position};
        if (target.kind == LinkTarget::page) {
            // A page outside the sequence keeps the position of the page it was reached from.
            if (auto position = book_.PageIndexOf(target.path)) {
                location.position = position;
            }
        }
        Visit(std::move(location));
    }
    return target;
}

} // namespace book
