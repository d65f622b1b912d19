#pragma once
// What the launcher may be asked to do, and the checks it makes. The
// launcher is the helper that starts the desktop's programs for the
// confined viewer; it starts exactly one program (xdg-open, found when the
// viewer starts) with exactly one argument: a web or mail address that
// passes IsSafeExternalUrl, or a file directly in the viewer's private sound
// folder whose name is a sound's (book::KindOfName). A request names
// no program. No widgets here.
//
// A request is one message: its kind ("url" or "sound"), a NUL byte, and
// its argument (the address, or the sound's file name in the folder).

#include <cstddef>
#include <string>
#include <string_view>

namespace viewer {

// The longest address handed to the desktop.
constexpr size_t kMaxExternalUrl = 4096;
// The longest sound file name in the private folder.
constexpr size_t kMaxSoundName = 200;
// The longest request message.
constexpr size_t kMaxLaunchRequest = kMaxExternalUrl + 16;

// Whether url may go to the desktop's browser or mail program: printable
// ASCII without spaces, at most kMaxExternalUrl bytes, well-formed percent
// escapes, and of a scheme that book::ExternalSchemeOf knows: a web address
// (http, https) with "//" and a host name or address (an optional port, no
// user name), or a mail address (mailto) whose query keys
// are, percent-decoded and in any case, only to, cc, bcc, subject, body
// and in-reply-to, and whose decoded addresses and values hold no control
// characters (body alone may hold line breaks).
bool IsSafeExternalUrl(std::string_view url);

// Whether name may be a sound file's name in the private folder: 1 to
// kMaxSoundName letters, digits, '.', '_' and '-', not starting with '.' or
// '-', no "..".
bool IsSafeSoundName(std::string_view name);

// The file name that a sound of the book is written under: the book's name
// with every other character made '_', so that IsSafeSoundName holds.
std::string SoundFileName(std::string_view bookName);

struct LaunchRequest {
    enum Kind { refused, url, sound };
    Kind kind = refused;
    std::string argument; // the address, or the sound's file name
    std::string error;    // why it is refused
};

// The request's message.
std::string EncodeLaunchRequest(LaunchRequest::Kind kind, std::string_view argument);
// Reads a request's message; anything but a well-formed url or sound
// request with a safe argument is refused, saying why.
LaunchRequest ParseLaunchRequest(std::string_view bytes);

// Checks that name is a regular file (not a link) directly in folder;
// returns its path, or an empty string and the reason in error.
std::string SoundFileIn(const std::string& folder, std::string_view name, std::string& error);

// The program's absolute path: program itself when it holds a '/' (made
// absolute from the current folder), else the first executable file of
// that name in the folders of PATH; empty when there is none.
std::string FindProgram(const std::string& program);

} // namespace viewer
