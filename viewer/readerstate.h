#pragma once
// Where the reader stopped in a book: the page, the window's placement and
// the zoom, kept per book in the user's state folder so that the viewer
// opens where it was left. No widgets here.

#include "viewer/book.h"

#include <cstddef>
#include <optional>
#include <string>

namespace viewer {

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Rect&) const = default;
};

struct ReaderState {
    std::optional<size_t> page; // sequence position
    std::optional<Rect> window; // placement of the window's frame
    int zoom = 100;             // per cent
    bool operator==(const ReaderState&) const = default;
};

// The book's key: a hash of its archive (its size and the bytes of its
// first and last 64 KiB), as 16 hexadecimal digits. Books whose archives
// differ there get different keys wherever their files lie.
std::string BookKey(const Book& book);

// The folder the states are kept in: $XDG_STATE_HOME/quirebind, else
// $HOME/.local/state/quirebind; empty when neither is set.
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

// The placement brought fully onto the work area, at least minimum in size
// (and at most the work area's size). A placement without size gets
// preferred, centred. Never overflows, whatever the numbers.
Rect FitOnScreen(std::optional<Rect> wanted, const Rect& workArea, const Rect& preferred,
                 int minimumWidth, int minimumHeight);

} // namespace viewer
