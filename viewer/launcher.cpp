/*
 * Checks, encodes and parses the requests handed to the launcher: a web or mail address, a sound
 * file's name, or a printout's mode, file name and title. Encode...Request writes a kind, a NUL
 * and the argument (a print request adds mode, file and title as NUL-separated fields), and
 * ParseLaunchRequest splits those bytes the same way. ParseLaunchRequest accepts an argument only
 * when the matching IsSafe... check passes, and otherwise fills error with a message instead of
 * setting a kind. SoundFileName and PrintFileStem turn arbitrary names into ones those checks
 * accept; SoundFileIn, PrintFileIn and FindProgram find files on disk.
 */
#include "viewer/launcher.h"

#include "book/book.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace viewer {

using platform::IsAsciiDigit;
using platform::IsAsciiLetter;

namespace {

// A character is hexadecimal exactly when HexDigitValue gives it a non-negative value.
bool IsHexDigit(char c) {
    return platform::HexDigitValue(c) >= 0;
}

// The characters an address may hold as they are (RFC 3986: unreserved,
// reserved and the percent sign).
bool IsAddressChar(unsigned char c) {
    // The '\0' test is needed because strchr also finds the string's terminator, so without it a
    // NUL byte would count as an address character.
    return IsAsciiLetter(c) || IsAsciiDigit(c) ||
           (c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c));
}

bool IsControl(unsigned char c) {
    // Only the C0 range and DEL count; bytes from 0x80 up, such as UTF-8 sequences, are not
    // controls.
    return c < 0x20 || c == 0x7f;
}

// Whether every percent sign starts an escape of two hexadecimal digits.
bool EscapesAreWellFormed(std::string_view text) {
    // Each '%' needs two more characters: for "a%4" (size 3) at is 1 and at + 2 is 3, so it fails.
    // "%%41" also fails, because the second '%' is not a hex digit.
    for (size_t at = text.find('%'); at != std::string_view::npos; at = text.find('%', at + 1)) {
        if (at + 2 >= text.size() || !IsHexDigit(text[at + 1]) || !IsHexDigit(text[at + 2])) {
            return false;
        }
    }
    return true;
}

// The text with its percent escapes decoded; nothing when an escape is
// malformed.
std::optional<std::string> PercentDecoded(std::string_view text) {
    // Malformed escapes are refused here, so PercentDecode only ever sees well-formed text.
    if (!EscapesAreWellFormed(text)) {
        return std::nullopt;
    }
    return platform::PercentDecode(text);
}

bool HasControl(std::string_view text, std::string_view allowed = {}) {
    for (char c : text) {
        // allowed lists the control characters that may stay, which lets a mail body keep CR, LF
        // and tab.
        if (IsControl(static_cast<unsigned char>(c)) && allowed.find(c) == std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool IsPort(std::string_view port) {
    // A port has one to five digits, which also keeps value far from overflowing; "65535" passes
    // and "65536" or "" fails.
    if (port.empty() || port.size() > 5) {
        return false;
    }
    long value = 0;
    for (char c : port) {
        if (!IsAsciiDigit(static_cast<unsigned char>(c))) {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value <= 65535;
}

// "//host[:port]" then a path, query and fragment. A user name before the
// host is refused: it only serves to disguise where an address leads.
bool IsSafeWebRest(std::string_view rest) {
    if (rest.substr(0, 2) != "//") {
        return false;
    }
    rest.remove_prefix(2);
    // The authority runs to the first '/', '?' or '#', or to the end when none follows.
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view after = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (authority.empty() || authority.find('@') != std::string_view::npos) {
        return false;
    }
    std::string_view port;
    if (authority.front() == '[') {
        size_t close = authority.find(']');
        // "[]" is refused (close is 1). Between the brackets only hex digits, ':' and '.' are
        // allowed, and after ']' there may only be ":port".
        if (close == std::string_view::npos || close == 1) {
            return false;
        }
        for (char c : authority.substr(1, close - 1)) {
            if (!IsHexDigit(c) && c != ':' && c != '.') {
                return false;
            }
        }
        std::string_view tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail.front() != ':') {
                return false;
            }
            port = tail.substr(1);
            if (!IsPort(port)) {
                return false;
            }
        }
    } else {
        // A plain host holds letters, digits, '.' and '-', and may not start with '.' or '-'.
        // "host:" fails, because IsPort refuses an empty port, and "a:1:2" fails because its port
        // "1:2" is not all digits.
        size_t colon = authority.find(':');
        std::string_view host = authority.substr(0, colon);
        if (host.empty() || host.front() == '.' || host.front() == '-') {
            return false;
        }
        for (char c : host) {
            auto u = static_cast<unsigned char>(c);
            if (!IsAsciiLetter(u) && !IsAsciiDigit(u) && c != '.' && c != '-') {
                return false;
            }
        }
        if (colon != std::string_view::npos && !IsPort(authority.substr(colon + 1))) {
            return false;
        }
    }
    // Brackets belong to an IPv6 host only.
    return after.find_first_of("[]") == std::string_view::npos;
}

// Addresses, then "?key=value&..." with keys a mail program only fills
// in a new message with; keys such as attach, which make it read a file,
// are refused however they are written.
bool IsSafeMailRest(std::string_view rest) {
    // A mail address takes no fragment and no brackets anywhere.
    if (rest.find_first_of("#[]") != std::string_view::npos) {
        return false;
    }
    size_t question = rest.find('?');
    // The address part is checked after decoding, so an escaped "%3F" cannot bring in a second '?'
    // or a control character.
    std::optional<std::string> to = PercentDecoded(rest.substr(0, question));
    if (!to || HasControl(*to) || to->find('?') != std::string::npos) {
        return false;
    }
    // Without a query the address must not be empty; with one it may be empty, as in
    // "mailto:?to=a@b".
    if (question == std::string_view::npos) {
        return !to->empty();
    }
    std::string_view query = rest.substr(question + 1);
    // Keys are compared after decoding and lowering, so "ATTACH" or "%61ttach" is still attach and
    // is refused.
    static const char* const kSafeKeys[] = {"to", "cc", "bcc", "subject", "body", "in-reply-to"};
    while (true) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t equals = pair.find('=');
        // Every pair needs '=' after a non-empty key, so "a@b?" and a trailing '&' both fail on
        // their empty pair.
        if (equals == std::string_view::npos || equals == 0) {
            return false;
        }
        std::optional<std::string> key = PercentDecoded(pair.substr(0, equals));
        std::optional<std::string> value = PercentDecoded(pair.substr(equals + 1));
        if (!key || !value) {
            return false;
        }
        std::string lower = platform::LowerAscii(*key);
        bool known = false;
        for (const char* safe : kSafeKeys) {
            known = known || lower == safe;
        }
        // Only the body may hold line breaks and tabs; every other value must be free of controls.
        if (!known || HasControl(*value, lower == "body" ? "\r\n\t" : "")) {
            return false;
        }
        if (amp == std::string_view::npos) {
            return true;
        }
        query.remove_prefix(amp + 1);
    }
}

} // namespace

bool IsSafeExternalUrl(std::string_view url) {
    if (url.empty() || url.size() > kMaxExternalUrl) {
        return false;
    }
    // Every byte must be an address character, so spaces, quotes and non-ASCII bytes are refused
    // before the scheme is looked at.
    for (char c : url) {
        if (!IsAddressChar(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    if (!EscapesAreWellFormed(url)) {
        return false;
    }
    size_t colon = url.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    std::string_view rest = url.substr(colon + 1);
    // The scheme is the text before the first colon; a scheme that is neither web nor mail falls
    // out of the switch to false.
    switch (book::ExternalSchemeOf(url.substr(0, colon))) {
    case book::ExternalScheme::web:
        return IsSafeWebRest(rest);
    case book::ExternalScheme::mail:
        return IsSafeMailRest(rest);
    case book::ExternalScheme::none:
        break;
    }
    return false;
}

bool IsSafeSoundName(std::string_view name) {
    // Names may not be empty, start with '.' or '-', or hold "..", and may use only letters,
    // digits, '.', '_' and '-'.
    if (name.empty() || name.size() > kMaxSoundName || name.front() == '.' || name.front() == '-' ||
        name.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        if (!IsAsciiLetter(u) && !IsAsciiDigit(u) && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

std::string SoundFileName(std::string_view bookName) {
    // The extension is kept (the launcher and the desktop know a sound by
    // it): a long name loses the end of its stem, and of two dots in a row
    // the first one goes.
    std::string extension = book::KindOfName(bookName) == book::PageKind::sound
                                ? platform::ExtensionOf(bookName)
                                : std::string();
    // The stem is cut to kMaxSoundName - 6 minus the extension's size, which leaves room for the
    // six characters of "sound-" added below.
    std::string text(bookName.substr(0, bookName.size() - extension.size())
                         .substr(0, kMaxSoundName - 6 - extension.size()));
    std::string name;
    for (char c : text + extension) {
        auto u = static_cast<unsigned char>(c);
        // In a run of dots every dot but the last becomes '_': "a..mp3" becomes "a_.mp3", so the
        // result never holds the ".." that IsSafeSoundName refuses.
        if (c == '.' && !name.empty() && name.back() == '.') {
            name.back() = '_';
        }
        bool kept = IsAsciiLetter(u) || IsAsciiDigit(u) || c == '_' || c == '-' || c == '.';
        name += kept ? c : '_';
    }
    // Prefixing "sound-" repairs an empty name (from an empty bookName) or one with a leading '.'
    // or '-'.
    if (name.empty() || name.front() == '.' || name.front() == '-') {
        name.insert(0, "sound-");
    }
    return name;
}

bool IsSafePrintName(std::string_view name) {
    // A print name follows the sound name rules and must end in ".ps" with at least one character
    // before it.
    return IsSafeSoundName(name) && name.size() > 3 && name.substr(name.size() - 3) == ".ps";
}

std::string PrintFileStem(std::string_view title) {
    // Controls, '/' and spaces collapse into one space and never lead, and leading '.' and '-' are
    // dropped: "  ./a  b" gives "a b".
    std::string stem;
    for (char c : title) {
        auto u = static_cast<unsigned char>(c);
        bool blank = IsControl(u) || c == '/' || c == ' ';
        if (blank) {
            if (!stem.empty() && stem.back() != ' ') {
                stem += ' ';
            }
        } else if (!stem.empty() || (c != '.' && c != '-')) {
            stem += c;
        }
    }
    if (stem.size() > kMaxPrintStem) {
        // stem[cut] exists because size exceeds kMaxPrintStem; stepping back over continuation
        // bytes cuts just before a whole character.
        size_t cut = kMaxPrintStem;
        // Not inside a character: continuation bytes are 10xxxxxx.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xc0) == 0x80) {
            --cut;
        }
        stem.resize(cut);
    }
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    // A title with nothing usable left gives the stem "book".
    return stem.empty() ? std::string("book") : stem;
}

std::string EncodePrintRequest(PrintMode mode, std::string_view file, std::string_view title) {
    // The title comes last, so it is the one field that may itself hold NULs; it is cut to
    // kMaxPrintTitle bytes, which is the limit the parser checks.
    std::string bytes = "print";
    bytes += '\0';
    bytes += mode == PrintMode::printer ? "printer" : mode == PrintMode::pdf ? "pdf" : "postscript";
    bytes += '\0';
    bytes += file;
    bytes += '\0';
    bytes += title.substr(0, kMaxPrintTitle);
    return bytes;
}

std::string EncodeLaunchRequest(LaunchRequest::Kind kind, std::string_view argument) {
    std::string bytes = kind == LaunchRequest::url ? "url" : "sound";
    bytes += '\0';
    bytes += argument;
    return bytes;
}

LaunchRequest ParseLaunchRequest(std::string_view bytes) {
    LaunchRequest request;
    // The size limit is checked before anything is split or validated.
    if (bytes.size() > kMaxLaunchRequest) {
        request.error = "the request is too long";
        return request;
    }
    // Only the first NUL separates kind from argument; for a URL a further NUL is not an address
    // character, so the check refuses it.
    size_t nul = bytes.find('\0');
    if (nul == std::string_view::npos) {
        request.error = "the request is malformed";
        return request;
    }
    std::string_view kind = bytes.substr(0, nul);
    std::string_view argument = bytes.substr(nul + 1);
    if (kind == "url") {
        if (!IsSafeExternalUrl(argument)) {
            request.error = "the address is not a plain web or mail address";
            return request;
        }
        request.kind = LaunchRequest::url;
    } else if (kind == "sound") {
        if (!IsSafeSoundName(argument)) {
            request.error = "the sound's file name is not allowed";
            return request;
        }
        // The desktop picks the program by the name: a file of another kind
        // (a desktop entry, a script) could make it run something.
        if (book::KindOfName(argument) != book::PageKind::sound) {
            request.error = "the file is not named as a sound";
            return request;
        }
        request.kind = LaunchRequest::sound;
    } else if (kind == "print") {
        // The way, the file's name and the title.
        size_t second = argument.find('\0');
        // Mode and file need both their NULs; the title is whatever follows the third NUL.
        size_t third = second == std::string_view::npos ? second : argument.find('\0', second + 1);
        if (third == std::string_view::npos) {
            request.error = "the print request is malformed";
            return request;
        }
        std::string_view mode = argument.substr(0, second);
        std::string_view file = argument.substr(second + 1, third - second - 1);
        std::string_view title = argument.substr(third + 1);
        if (mode == "printer") {
            request.mode = PrintMode::printer;
        } else if (mode == "pdf") {
            request.mode = PrintMode::pdf;
        } else if (mode == "postscript") {
            request.mode = PrintMode::postscript;
        } else {
            request.error = "the printout goes neither to a printer nor to a file";
            return request;
        }
        if (!IsSafePrintName(file)) {
            request.error = "the printout's file name is not allowed";
            return request;
        }
        if (title.size() > kMaxPrintTitle) {
            request.error = "the title is too long";
            return request;
        }
        request.kind = LaunchRequest::print;
        request.argument = file;
        request.title = title;
        return request;
    } else {
        request.error = "the request is neither an address, a sound nor a printout";
        return request;
    }
    // For url and sound the whole argument after the kind is the result.
    request.argument = argument;
    return request;
}

namespace {

// A regular file of this user directly in folder, whose name is allowed;
// what is one of "sound" or "printout".
std::string PrivateFileIn(const std::string& folder, std::string_view name, bool allowed,
                          const std::string& what, std::string& error) {
    // The folder must be an absolute path; empty or relative counts as no folder.
    if (folder.empty() || folder.front() != '/') {
        error = "there is no private folder for the " + what;
        return {};
    }
    if (!allowed) {
        error = "the " + what + "'s file name is not allowed";
        return {};
    }
    std::string path = folder + "/" + std::string(name);
    struct stat info {};
    // lstat reports a symbolic link as itself, so a link fails S_ISREG instead of being followed.
    // The file must also belong to the effective user.
    if (lstat(path.c_str(), &info) != 0) {
        error = "the " + what + " file is missing";
        return {};
    }
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        error = "the " + what + " file is not a regular file of this user";
        return {};
    }
    return path;
}

} // namespace

std::string SoundFileIn(const std::string& folder, std::string_view name, std::string& error) {
    return PrivateFileIn(folder, name, IsSafeSoundName(name), "sound", error);
}

std::string PrintFileIn(const std::string& folder, std::string_view name, std::string& error) {
    return PrivateFileIn(folder, name, IsSafePrintName(name), "printout", error);
}

std::string FindProgram(const std::string& program) {
    // stat follows links; the target must be a regular file that access allows to be executed.
    auto executable = [](const std::string& path) {
        struct stat info {};
        return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               access(path.c_str(), X_OK) == 0;
    };
    if (program.empty()) {
        return {};
    }
    if (program.find('/') != std::string::npos) {
        // A name with a slash is not searched: a relative one is expanded with ExpandFullPath and
        // then checked.
        std::string path = program.front() == '/' ? program : platform::ExpandFullPath(program);
        return executable(path) ? path : std::string();
    }
    const char* searched = std::getenv("PATH");
    // A fixed list of folders is searched when PATH is unset.
    std::string folders = searched != nullptr ? searched : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The <= lets an empty last field (after a trailing colon) be visited; empty fields are
    // skipped rather than taken as the current folder.
    while (start <= folders.size()) {
        size_t colon = folders.find(':', start);
        std::string folder = folders.substr(start, colon - start);
        // Only absolute folders: a relative one depends on where the viewer
        // was started.
        if (!folder.empty() && folder.front() == '/' && executable(folder + "/" + program)) {
            return folder + "/" + program;
        }
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return {};
}

} // namespace viewer
