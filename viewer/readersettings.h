#pragma once
// How the reader likes pages shown, whatever the book: the readable line,
// the theme and the text size. Kept in one file for all books,
// $XDG_CONFIG_HOME/quirebind/reader.ini (else ~/.config/quirebind), in its
// [Reader] group; other groups and keys of the file are kept as they are.
// Also the contents list's names of pages that have no title. No widgets
// here.

#include "book/media.h"

#include <string>
#include <string_view>

namespace viewer {

enum class Theme { light, sepia, dark };

struct ReaderSettings {
    // Pages that do not set their own layout are set in a centred column of
    // about kReadableCharacters characters.
    bool readableLine = true;
    Theme theme = Theme::light;
    int textSize = 100; // per cent of the page's own text size
    bool operator==(const ReaderSettings&) const = default;
};

constexpr int kReadableCharacters = 70;

// The colours of a theme, as 0xRRGGBB.
struct ThemeColours {
    unsigned ground;
    unsigned text;
    unsigned link;
};
ThemeColours ColoursOf(Theme theme);
const char* ThemeName(Theme theme);

// The settings file: reader.ini in quirebind of the user's configuration
// folder; empty when the user has none.
std::string ReaderSettingsPath();

// The settings kept in the file at path; a missing or unreadable file, and
// values that make no sense, give the defaults.
ReaderSettings LoadReaderSettings(const std::string& path);
// Keeps the settings in the file at path (its folder is made when missing),
// leaving the file's other groups and keys as they were; false when it
// cannot be written. The file is replaced whole or left as it was.
bool SaveReaderSettings(const std::string& path, const ReaderSettings& settings);

// Text size steps: the next larger or smaller, within 70 to 200 per cent.
int TextSizeUp(int size);
int TextSizeDown(int size);

// What the page adds to the master style sheet for these settings: the
// theme's text and link colours (the page's own win over them) and the
// text size. lineWidth, in pixels, is the readable line's width, 0 for none.
std::string ReadingStyleSheet(const ReaderSettings& settings, int lineWidth);

// The name of a page in the contents list when its page gives no title:
// for a text page its first line that holds letters or digits, when there
// is one within its head (the first bytes of the file, UTF-8); else its
// file name without folder and extension, with underscores and runs of
// dashes and blanks made single spaces ("chime" for "sounds/chime.wav",
// "Chapter one" for "Chapter_one.txt").
std::string ContentsName(std::string_view path, book::PageKind kind, std::string_view head = {});

} // namespace viewer
