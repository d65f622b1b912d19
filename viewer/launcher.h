#pragma once
// What the launcher may be asked to do, and the checks it makes. The
// launcher is the helper that starts the desktop's programs for the
// confined viewer; it starts exactly one program (xdg-open, found when the
// viewer starts) with exactly one argument: a web or mail address that
// passes IsSafeExternalUrl, or a file directly in the viewer's private sound
// folder whose name is a sound's (book::KindOfName). It also prints: a
// PostScript file directly in that folder goes to lp, or is turned into a
// PDF by ps2pdf or copied into the reader's documents folder, named from
// the book's title made safe. A request names no program. No widgets here.
//
// A request is one message: its kind ("url", "sound" or "print"), a NUL
// byte, and its argument (the address, or the sound's file name in the
// folder). A print request holds the way ("printer", "pdf" or
// "postscript"), the file's name in the folder and the book's title, each
// after a NUL byte.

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
// The longest title a print request carries, and the longest file name
// stem made from it, in bytes.
constexpr size_t kMaxPrintTitle = 1024;
constexpr size_t kMaxPrintStem = 120;

// Where a printout goes: the desktop's printer, a PDF file or a PostScript
// file in the reader's documents folder.
enum class PrintMode { printer, pdf, postscript };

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

// Whether name may be a printout's file name in the private folder: a safe
// sound name (IsSafeSoundName) that ends in ".ps".
bool IsSafePrintName(std::string_view name);

// The stem of a printout's file name, made from the book's title: control
// characters and '/' become spaces, runs of spaces one, no leading '.',
// '-' or space, at most kMaxPrintStem bytes (cut between characters);
// "book" when nothing is left.
std::string PrintFileStem(std::string_view title);

struct LaunchRequest {
    enum Kind { refused, url, sound, print };
    Kind kind = refused;
    std::string argument;                // the address, or the sound's or printout's file name
    PrintMode mode = PrintMode::printer; // print requests only
    std::string title;                   // print requests only
    std::string error;                   // why it is refused
};

// The request's message.
std::string EncodeLaunchRequest(LaunchRequest::Kind kind, std::string_view argument);
// A print request's message; the title is cut to kMaxPrintTitle bytes.
std::string EncodePrintRequest(PrintMode mode, std::string_view file, std::string_view title);
// Reads a request's message; anything but a well-formed url, sound or
// print request with a safe argument is refused, saying why.
LaunchRequest ParseLaunchRequest(std::string_view bytes);

// Checks that name is a regular file (not a link) directly in folder;
// returns its path, or an empty string and the reason in error.
std::string SoundFileIn(const std::string& folder, std::string_view name, std::string& error);
// The same for a printout's file (IsSafePrintName).
std::string PrintFileIn(const std::string& folder, std::string_view name, std::string& error);

// The program's absolute path: program itself when it holds a '/' (made
// absolute from the current folder), else the first executable file of
// that name in the folders of PATH; empty when there is none.
std::string FindProgram(const std::string& program);

} // namespace viewer
