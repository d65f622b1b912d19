/*
 * Builds the HTML page that stands for one sound of the book, and the status-line text for a sound
 * the desktop cannot play. SoundPageHtml escapes the name for the title and heading and points its
 * Play link at the file through LinkTo, whose percent-encoding needs no further HTML escaping.
 * NoPlayerMessage words its text from SoundKind.
 */
#include "viewer/soundpage.h"

#include "book/pagecompose.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace viewer {

namespace {

// A link to a file of the page's own folder that reads back as the name.
std::string LinkTo(std::string_view name) {
    static const char* digits = "0123456789ABCDEF";
    std::string link;
    for (unsigned char c : name) {
        // Only ASCII letters, digits, '.', '-' and '_' pass unchanged. Every other byte, each byte
        // of a UTF-8 character included, becomes '%' and two upper-case hex digits, so "a b.wav"
        // gives "a%20b.wav" and the href can hold no quote or angle bracket.
        if (platform::IsAsciiLetter(c) || platform::IsAsciiDigit(c) || c == '.' || c == '-' ||
            c == '_') {
            link += static_cast<char>(c);
        } else {
            link += '%';
            link += digits[c >> 4];
            link += digits[c & 15];
        }
    }
    return link;
}

} // namespace

std::string SoundPageHtml(std::string_view name) {
    std::string title = book::EscapeHtml(name);
    return "<html><head><title>" + title +
           "</title><style>body { margin: 1.5em; font-family: sans-serif; }"
           " a.play { display: inline-block; padding: 0.4em 1.4em; border: 1px solid #7a8ca8;"
           " border-radius: 6px; background: #e4ecf8; color: #102040; text-decoration: none;"
           " font-size: 1.3em; }</style></head><body><h2>\u266B " +
           title + "</h2><p><a class=\"play\" href=\"" + LinkTo(name) +
           "\">\u25B6 Play</a></p><p>Click Play or press Enter to hear the sound in the "
           "desktop's sound player.</p></body></html>";
}

std::string SoundKind(std::string_view name) {
    std::string extension = platform::ExtensionOf(name);
    std::string kind;
    // Starting at index 1 leaves out the extension's first character, and each later one is
    // upper-cased; an extension of at most one character gives an empty kind.
    for (size_t i = 1; i < extension.size(); ++i) {
        kind += platform::UpperAsciiChar(extension[i]);
    }
    return kind;
}

std::string NoPlayerMessage(std::string_view name) {
    std::string kind = SoundKind(name);
    // With an empty kind the text reads "no player for these sounds on this desktop".
    return "no player for " + (kind.empty() ? std::string("these") : kind) +
           " sounds on this desktop";
}

} // namespace viewer
