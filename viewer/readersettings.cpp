/*
 * Keeps the reader's display settings in a small INI-style file, turns them into additions to the
 * style sheet, and names contents entries for pages without a title. LoadReaderSettings reads only
 * keys inside the [Reader] group and keeps the defaults for anything missing or out of range.
 * SaveReaderSettings writes that group first and then copies back the file's other keys and
 * groups. Both read the file through ReadSmallFile and use the same group test. Themes are looked
 * up in one table by value or by name, and text sizes are always values from kTextSizes.
 */
#include "viewer/readersettings.h"

#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/xdg.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <sys/stat.h>

namespace viewer {

namespace {

// Loading and saving compare whole trimmed lines against this header, so a header with inner
// spaces or different case counts as another group.
constexpr const char* kGroup = "[Reader]";
// The file holds a few short lines; a larger one is damaged and ignored.
constexpr size_t kMaxFileBytes = 64 * 1024;
// The only text sizes, in per cent, that loading accepts and that TextSizeUp and TextSizeDown
// return.
constexpr std::array<int, 9> kTextSizes{70, 80, 90, 100, 110, 125, 150, 175, 200};
constexpr size_t kMaxNameBytes = 60;

// Ties a theme to the name written in the file and to its colours; ColoursOf, ThemeName and
// loading all scan kThemes.
struct ThemeEntry {
    Theme theme;
    const char* name;
    ThemeColours colours;
};

constexpr std::array<ThemeEntry, 3> kThemes{{
    {Theme::light, "light", {0xffffff, 0x000000, 0x0000ee}},
    {Theme::sepia, "sepia", {0xf4ecd8, 0x5b4636, 0x8a3b12}},
    {Theme::dark, "dark", {0x1e1e1e, 0xdcdcdc, 0x8ab4f8}},
}};

// The file's text, when it is a regular file of at most kMaxFileBytes.
bool ReadSmallFile(const std::string& path, std::string& text) {
    struct stat info {};
    platform::Descriptor fd(platform::OpenRegularFile(path, &info));
    // A failed open leaves a negative descriptor, and a file already over the limit is refused
    // before any byte is read.
    if (fd.Get() < 0 || static_cast<uint64_t>(info.st_size) > kMaxFileBytes) {
        return false;
    }
    text.clear();
    // One byte more than allowed tells a file that grew meanwhile.
    return platform::ReadRest(fd.Get(), text, kMaxFileBytes + 1,
                              static_cast<size_t>(info.st_size) + 1) &&
           text.size() <= kMaxFileBytes;
}

// Strips spaces, tabs and carriage returns at both ends, so lines ending in CR LF still match: "
// a b \r" gives "a b", and an all-blank line gives an empty string.
std::string Trimmed(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(" \t\r");
    return std::string(text.substr(begin, end - begin + 1));
}

// Any line starting with '[' opens a group, whether or not it ends with ']'.
bool IsGroupLine(const std::string& line) {
    return !line.empty() && line.front() == '[';
}

// Formats the low 24 bits as a CSS colour, so 0x1e1e1e gives "#1e1e1e"; the buffer holds '#', six
// digits and the terminating zero.
std::string Hex(unsigned colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", colour & 0xffffffu);
    return text;
}

// Bytes from 0x80 up count as letters, so any non-ASCII UTF-8 character makes a line qualify.
bool HasLetterOrDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        auto u = static_cast<unsigned char>(c);
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
               u >= 0x80;
    });
}

// Blanks, underscores and runs of them made one space, none at either end.
std::string OneSpaced(std::string_view text, bool underscores) {
    std::string out;
    // gap is set only once something has been written, so leading blanks vanish, and a space is
    // added only before the next kept character, so trailing blanks vanish: with underscores, "
    // a__b\t" gives "a b".
    bool gap = false;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' ||
                     (underscores && c == '_');
        if (blank) {
            gap = !out.empty();
            continue;
        }
        if (gap) {
            out += ' ';
            gap = false;
        }
        out += c;
    }
    return out;
}

// Cut to at most kMaxNameBytes, between characters and words where one
// ends near the end, with an ellipsis when anything was cut.
std::string Shortened(std::string text) {
    if (text.size() <= kMaxNameBytes) {
        return text;
    }
    // Starts at byte 60 and steps back over UTF-8 continuation bytes, so the cut never splits a
    // character.
    size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) {
        --cut;
    }
    // A space past byte 30 moves the cut to the end of a word: with 80 bytes and the last space at
    // or before 60 at byte 52, 52 bytes are kept and the ellipsis is added.
    size_t space = text.rfind(' ', cut);
    if (space != std::string::npos && space > kMaxNameBytes / 2) {
        cut = space;
    }
    text.resize(cut);
    return text + "\u2026";
}

} // namespace

ThemeColours ColoursOf(Theme theme) {
    for (const ThemeEntry& entry : kThemes) {
        if (entry.theme == theme) {
            return entry.colours;
        }
    }
    // A theme value missing from kThemes gets the first entry's colours; ThemeName falls back the
    // same way.
    return kThemes.front().colours;
}

const char* ThemeName(Theme theme) {
    for (const ThemeEntry& entry : kThemes) {
        if (entry.theme == theme) {
            return entry.name;
        }
    }
    return kThemes.front().name;
}

std::string ReaderSettingsPath() {
    std::string folder = platform::ConfigHome("quirebind");
    // Without a configuration folder the path is empty, and loading and saving then do nothing
    // with the file.
    return folder.empty() ? folder : folder + "/reader.ini";
}

ReaderSettings LoadReaderSettings(const std::string& path) {
    ReaderSettings settings;
    std::string text;
    if (path.empty() || !ReadSmallFile(path, text)) {
        return settings;
    }
    std::istringstream lines(text);
    std::string line;
    // Keys count only between a [Reader] header and the next group header; keys before any header
    // are ignored.
    bool inGroup = false;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (IsGroupLine(line)) {
            // Each header line switches membership, so keys under several [Reader] headers are all
            // read.
            inGroup = line == kGroup;
            continue;
        }
        size_t equals = line.find('=');
        if (!inGroup || equals == std::string::npos) {
            continue;
        }
        std::string name = Trimmed(std::string_view(line).substr(0, equals));
        std::string value = Trimmed(std::string_view(line).substr(equals + 1));
        if (name == "readable-line") {
            // Only the exact words true and false change the setting; any other value keeps what
            // the default or an earlier line gave, and a later valid line wins.
            if (value == "true" || value == "false") {
                settings.readableLine = value == "true";
            }
        } else if (name == "theme") {
            for (const ThemeEntry& entry : kThemes) {
                if (value == entry.name) {
                    settings.theme = entry.theme;
                }
            }
        } else if (name == "text-size") {
            int size = 0;
            // sscanf reads a leading integer, which is taken only when it equals one of
            // kTextSizes, so "105" is ignored.
            if (std::sscanf(value.c_str(), "%d", &size) == 1 &&
                std::find(kTextSizes.begin(), kTextSizes.end(), size) != kTextSizes.end()) {
                settings.textSize = size;
            }
        }
    }
    return settings;
}

bool SaveReaderSettings(const std::string& path, const ReaderSettings& settings) {
    if (path.empty() || !platform::MakeFolders(platform::FolderPart(path), 0700)) {
        return false;
    }
    std::string old;
    // A missing, unreadable or oversized old file leaves old empty, and the file then holds the
    // [Reader] group alone.
    ReadSmallFile(path, old);
    std::ostringstream text;
    text << kGroup << "\nreadable-line=" << (settings.readableLine ? "true" : "false")
         << "\ntheme=" << ThemeName(settings.theme) << "\ntext-size=" << settings.textSize << "\n";
    // The group's other keys (another part of the viewer may keep its own
    // there), then the other groups, as they were.
    std::string others;
    std::istringstream lines(old);
    std::string line;
    bool inGroup = false;
    while (std::getline(lines, line)) {
        // The untrimmed line is what gets copied, so kept lines keep their spacing.
        std::string trimmed = Trimmed(line);
        if (IsGroupLine(trimmed)) {
            inGroup = trimmed == kGroup;
            // Every old [Reader] header is dropped because the new text already opens with one;
            // the keys that followed each header are merged under it.
            if (inGroup) {
                continue;
            }
        }
        if (!inGroup) {
            others += line + "\n";
            continue;
        }
        std::string name = Trimmed(trimmed.substr(0, trimmed.find('=')));
        // The three known keys are skipped because fresh values were written above; blank lines
        // inside the group are dropped too.
        if (name != "readable-line" && name != "theme" && name != "text-size" && !trimmed.empty()) {
            text << line << "\n";
        }
    }
    text << others;
    return platform::ReplaceFileAtomically(path, text.str(), 0600);
}

// Returns the first step above size: 112 gives 125, 100 gives 110, and 200 or more stays at 200.
int TextSizeUp(int size) {
    for (int step : kTextSizes) {
        if (step > size) {
            return step;
        }
    }
    return kTextSizes.back();
}

// Returns the first step below size, scanning from the top: 112 gives 110, and 70 or less stays at
// 70.
int TextSizeDown(int size) {
    for (auto step = kTextSizes.rbegin(); step != kTextSizes.rend(); ++step) {
        if (*step < size) {
            return *step;
        }
    }
    return kTextSizes.front();
}

std::string ReadingStyleSheet(const ReaderSettings& settings, int lineWidth) {
    std::string css;
    // At 100 per cent the page's own size is left alone; 125 adds "html { font-size: 125% }".
    if (settings.textSize != 100) {
        css += "html { font-size: " + std::to_string(settings.textSize) + "% }\n";
    }
    if (lineWidth > 0) {
        // Centred even where the page gives its body margins of its own.
        css += "body { max-width: " + std::to_string(lineWidth) +
               "px; margin-left: auto !important; margin-right: auto !important; "
               "padding-left: 1.5em; padding-right: 1.5em; padding-top: 0.5em }\n";
    }
    // Light adds no colour rules; the other themes set text and link colours only, not the ground.
    if (settings.theme != Theme::light) {
        ThemeColours colours = ColoursOf(settings.theme);
        css +=
            "body { color: " + Hex(colours.text) + " }\na { color: " + Hex(colours.link) + " }\n";
    }
    return css;
}

std::string ContentsName(std::string_view path, book::PageKind kind, std::string_view head) {
    // Text pages try their head first; other kinds, and heads with no qualifying whole line, fall
    // through to the file name.
    if (kind == book::PageKind::text) {
        if (head.substr(0, 3) == "\xef\xbb\xbf") {
            head.remove_prefix(3);
        }
        size_t at = 0;
        while (at < head.size()) {
            size_t end = head.find('\n', at);
            bool whole = end != std::string_view::npos;
            // For "\n\nChapter 1\nIt was", the blank lines are skipped and "Chapter 1" is
            // returned; a head with no newline at all is used whole as its only line.
            std::string_view line = head.substr(at, whole ? end - at : std::string_view::npos);
            // A last line cut by the head's end may be cut in a word: only
            // whole lines name the page.
            if (!whole && at > 0) {
                break;
            }
            if (HasLetterOrDigit(line)) {
                return Shortened(OneSpaced(line, false));
            }
            at = whole ? end + 1 : head.size();
        }
    }
    std::string name = platform::FileNamePart(path);
    size_t dot = name.rfind('.');
    // dot > 0 keeps a name that only starts with a dot, such as ".notes", whole.
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    std::string cleaned;
    for (size_t i = 0; i < name.size(); ++i) {
        // A run of dashes between words reads as a space.
        if (name[i] == '-' && i + 1 < name.size() && name[i + 1] == '-') {
            while (i + 1 < name.size() && name[i + 1] == '-') {
                ++i;
            }
            cleaned += ' ';
            continue;
        }
        cleaned += name[i];
    }
    cleaned = OneSpaced(cleaned, true);
    // A name of only blanks and underscores, such as "__.txt", cleans to nothing, and the whole
    // file name is returned, extension included.
    return cleaned.empty() ? platform::FileNamePart(path) : Shortened(cleaned);
}

} // namespace viewer
