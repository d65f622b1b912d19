/*
 * Remembers where the reader was in each book. A key built from the book's archive bytes names a
 * small state file in the user's state folder; LoadReaderState parses it line by line and
 * SaveReaderState rewrites it whole. Every value read back is range-checked, so a damaged or
 * hand-edited file loses only the values that do not fit. PlaceHistory keeps the place left at
 * each history index, and ZoomIn and ZoomOut step through fixed levels within the same 50 to 300
 * per cent that loading accepts.
 */
#include "viewer/readerstate.h"

#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/xdg.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace viewer {

namespace {

// Bytes hashed from each end of the archive's span: 64 KiB from its start and 64 KiB from its end.
constexpr int64_t kKeyWindow = 64 * 1024;
// A state file is a few short lines; a larger one is damaged and ignored.
constexpr size_t kMaxStateBytes = 64 * 1024;
constexpr int kMinZoom = 50;
constexpr int kMaxZoom = 300;
constexpr int64_t kFractionScale = 1000000; // kept as millionths
constexpr std::array<int, 11> kZoomSteps{50, 67, 80, 90, 100, 110, 125, 150, 175, 200, 300};

// Feeds each byte, in order, into the running hash through platform::FnvMix.
void Mix(uint64_t& hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash = platform::FnvMix(hash, bytes[i]);
    }
}

void MixRange(uint64_t& hash, int fd, int64_t from, int64_t to) {
    // An empty or reversed range gives an empty buffer; only the bytes ReadAtMost actually returns
    // are mixed, so a short read hashes fewer bytes rather than zeros.
    std::string buffer(static_cast<size_t>(std::max<int64_t>(0, to - from)), '\0');
    Mix(hash, buffer.data(), platform::ReadAtMost(fd, from, buffer.data(), buffer.size()));
}

// The state file's text, read without following a link and only when it
// is a regular file of at most kMaxStateBytes.
bool ReadStateFile(const std::string& path, std::string& text) {
    // O_NOFOLLOW refuses a link at the state file's place, and O_NONBLOCK stops the open of a FIFO
    // from waiting for a writer before fstat rejects it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<uint64_t>(info.st_size) <= kMaxStateBytes;
    if (ok) {
        // One byte more than allowed tells a file that grew meanwhile.
        text.resize(kMaxStateBytes + 1);
        text.resize(platform::ReadUpTo(fd, text.data(), text.size()));
        ok = text.size() <= kMaxStateBytes;
    }
    close(fd);
    return ok;
}

} // namespace

std::string BookKey(const book::Book& book) {
    if (book.Archive() == nullptr) {
        return {}; // a title list's files have no archive to name them
    }
    const archive::ArchiveReader& reader = *book.Archive();
    // The key covers only the archive's span within the file, from its offset to its limit, so
    // bytes outside that span do not change it.
    int64_t start = reader.index().archiveOffset;
    int64_t end = reader.archiveLimit();
    uint64_t hash = platform::kFnvBasis;
    int64_t size = end - start;
    // The span's length is mixed first; when the file cannot be opened, the key rests on the size
    // alone.
    Mix(hash, &size, sizeof size);
    int fd = platform::OpenRegularFile(reader.path());
    if (fd >= 0) {
        MixRange(hash, fd, start, std::min(end, start + kKeyWindow));
        // For a span under 128 KiB the two windows overlap and the shared bytes are mixed twice,
        // which still gives the same key for the same archive.
        MixRange(hash, fd, std::max(start, end - kKeyWindow), end);
        close(fd);
    }
    // Sixteen hex digits plus the terminator; the key becomes the state file's name.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string StateFolder() {
    return platform::StateHome("quirebind");
}

bool MakeStateFolder(const std::string& folder) {
    return !folder.empty() && platform::MakeFolders(folder, 0700);
}

ReaderState LoadReaderState(const std::string& folder, const std::string& key) {
    ReaderState state;
    std::string text;
    // The file is folder/key.state; an empty folder or an unreadable file gives the defaults.
    if (folder.empty() || !ReadStateFile(folder + "/" + key + ".state", text)) {
        return state;
    }
    std::istringstream lines(text);
    std::string line;
    Rect window;
    // Counts coordinate lines read; the window is used only when four were read and both width and
    // height are positive.
    int placed = 0;
    while (std::getline(lines, line)) {
        size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string name = line.substr(0, equals);
        if (name == "anchor") {
            // The anchor is kept only when IsAnchor accepts it; otherwise the default stays.
            if (std::string anchor = line.substr(equals + 1); IsAnchor(anchor)) {
                state.place.anchor = anchor;
            }
            continue;
        }
        std::optional<int64_t> value = platform::ParseInteger(line.substr(equals + 1));
        if (!value) {
            continue;
        }
        int64_t v = *value;
        // Pages are written 1-based and kept 0-based: page=3 gives index 2, and page=0 or less is
        // ignored.
        if (name == "page" && v >= 1) {
            state.page = static_cast<size_t>(v - 1);
        } else if (name == "zoom" && v >= kMinZoom && v <= kMaxZoom) {
            state.zoom = static_cast<int>(v);
        } else if (name == "fraction" && v >= 0 && v <= kFractionScale) {
            state.place.fraction = static_cast<double>(v) / kFractionScale;
        } else if (name == "x" || name == "y" || name == "width" || name == "height") {
            int clamped = platform::ClampCoordinate(v);
            (name == "x"       ? window.x
             : name == "y"     ? window.y
             : name == "width" ? window.w
                               : window.h) = clamped;
            ++placed;
        }
    }
    if (placed == 4 && window.w > 0 && window.h > 0) {
        state.window = window;
    }
    return state;
}

bool SaveReaderState(const std::string& folder, const std::string& key, const ReaderState& state) {
    if (!MakeStateFolder(folder)) {
        return false;
    }
    std::ostringstream text;
    // The page and the window are written only when they are known; zoom and fraction are always
    // written.
    if (state.page) {
        text << "page=" << *state.page + 1 << "\n";
    }
    if (state.window) {
        text << "x=" << state.window->x << "\ny=" << state.window->y
             << "\nwidth=" << state.window->w << "\nheight=" << state.window->h << "\n";
    }
    text << "zoom=" << state.zoom << "\n";
    // (Written so that a fraction that is no number gives 0.)
    double fraction = state.place.fraction >= 0 ? std::min(state.place.fraction, 1.0) : 0.0;
    // 0.25 is written as 250000, and adding 0.5 rounds to the nearest millionth.
    text << "fraction=" << static_cast<int64_t>(fraction * kFractionScale + 0.5) << "\n";
    if (IsAnchor(state.place.anchor)) {
        text << "anchor=" << state.place.anchor << "\n";
    }
    // Never through a link: a link at the state file's place is replaced.
    return platform::ReplaceFileAtomically(folder + "/" + key + ".state", text.str(), 0600);
}

// Accepts dot-separated groups of one to six digits with no empty group, up to kMaxAnchor bytes:
// "3.12.0" passes, while "1..2", ".1", "1." and "1234567" fail.
bool IsAnchor(const std::string& text) {
    if (text.empty() || text.size() > kMaxAnchor) {
        return false;
    }
    size_t digits = 0;
    for (char c : text) {
        if (c == '.') {
            if (digits == 0) {
                return false;
            }
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 6) {
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0;
}

// Grows the list so that index fits, then records the place left there; a later Leave at the same
// index replaces it.
void PlaceHistory::Leave(size_t index, const Place& place) {
    if (index >= places_.size()) {
        places_.resize(index + 1);
    }
    places_[index] = place;
}

// Drops the entry at index and every later one, so only the places before it are kept.
void PlaceHistory::Visited(size_t index) {
    if (index < places_.size()) {
        places_.resize(index);
    }
}

std::optional<Place> PlaceHistory::At(size_t index) const {
    return index < places_.size() ? places_[index] : std::nullopt;
}

// Returns the first step above zoom: 100 gives 110, 60 gives 67, and 300 or more stays at 300.
int ZoomIn(int zoom) {
    for (int step : kZoomSteps) {
        if (step > zoom) {
            return step;
        }
    }
    return kMaxZoom;
}

// Returns the first step below zoom: 100 gives 90, and 50 or less stays at 50.
int ZoomOut(int zoom) {
    for (auto step = kZoomSteps.rbegin(); step != kZoomSteps.rend(); ++step) {
        if (*step < zoom) {
            return *step;
        }
    }
    return kMinZoom;
}

} // namespace viewer
