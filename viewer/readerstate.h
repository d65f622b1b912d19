#pragma once
// Where the reader stopped in a book: the page, the window's placement and
// the zoom, kept per book in the user's state folder so that the viewer
// opens where it was left. No widgets here.

#include "book/book.h"
#include "platform/screenfit.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace viewer {

using platform::FitOnScreen;
using platform::Rect;

// Where on a page the reader is: the first text at the top of the view,
// named by its element's path from the document's root (child indexes, as
// "1.0.4.2"), which neither zoom nor the window's width changes, and the
// part of the page's height scrolled past, for when that text is gone.
struct Place {
    std::string anchor;
    double fraction = 0; // 0 to 1
    bool operator==(const Place&) const = default;
};

// Whether text is an anchor as Place keeps it: numbers below a million
// joined by dots, at most kMaxAnchor bytes.
constexpr size_t kMaxAnchor = 1000;
bool IsAnchor(const std::string& text);

struct ReaderState {
    std::optional<size_t> page; // sequence position
    std::optional<Rect> window; // placement of the window's frame
    int zoom = 100;             // per cent
    Place place;                // on the page
    bool operator==(const ReaderState&) const = default;
};

// The places the reader left the pages of the history at, so that Back and
// Forward return there: entry index is the navigator's history entry.
class PlaceHistory {
  public:
    // The reader leaves the entry at this place.
    void Leave(size_t index, const Place& place);
    // A new entry at index: the places kept for it and beyond are dropped.
    void Visited(size_t index);
    // Where the reader left the entry; nullopt when never left.
    std::optional<Place> At(size_t index) const;

  private:
    std::vector<std::optional<Place>> places_;
};

// The book's key: a hash of its archive (its size and the bytes of its
// first and last 64 KiB), as 16 hexadecimal digits. Books whose archives
// differ there get different keys wherever their files lie. Empty for a
// book without an archive (a title list).
std::string BookKey(const book::Book& book);

// The folder the states are kept in: quirebind in the user's state folder
// (platform::StateHome: $XDG_STATE_HOME, else ~/.local/state); empty when
// the user has neither that variable nor a home folder.
std::string StateFolder();

// Makes the state folder (mode 0700) when it is missing; false when it
// cannot be made.
bool MakeStateFolder(const std::string& folder);

// The state kept for the key in folder; a missing or unreadable file, and
// values that make no sense, give the defaults.
ReaderState LoadReaderState(const std::string& folder, const std::string& key);
// Keeps the state (the folder is made when missing); false when it cannot
// be written. The file is replaced whole or left as it was.
bool SaveReaderState(const std::string& folder, const std::string& key, const ReaderState& state);

// Zoom steps: the next larger or smaller, within 50 to 300 per cent.
int ZoomIn(int zoom);
int ZoomOut(int zoom);

} // namespace viewer
