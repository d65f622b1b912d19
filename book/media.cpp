/*
 * Holds the one static table of file kinds, decides a file's kind from its name's extension or
 * from its first bytes, and writes and reads data: URLs. Lookups by kind or by name walk the table
 * in order, with the other row as the fallback. Sniffing checks fixed signatures at the start of
 * the bytes; SVG is found by skipping the prolog up to the first element.
 */
#include "book/media.h"

#include "platform/fileio.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <algorithm>
#include <unistd.h>

namespace book {

const std::vector<MediaInfo>& MediaTable() {
    // Built once, on first call. Row order matters: names are matched in this order, and other
    // must stay last because InfoOf falls back to the last row.
    static const std::vector<MediaInfo> table = {
        {MediaKind::html,
         PageKind::html,
         "HTML",
         "text/html",
         ".htm",
         {".htm", ".html", ".shtml", ".xhtml"},
         false},
        {MediaKind::text, PageKind::text, "text", "text/plain", ".txt", {".txt"}, false},
        {MediaKind::gif, PageKind::picture, "GIF", "image/gif", ".gif", {".gif"}, true},
        {MediaKind::jpeg, PageKind::picture, "JPEG", "image/jpeg", ".jpg", {".jpg", ".jpeg"}, true},
        {MediaKind::bmp, PageKind::picture, "BMP", "image/bmp", ".bmp", {".bmp"}, false},
        {MediaKind::png, PageKind::picture, "PNG", "image/png", ".png", {".png"}, true},
        {MediaKind::svg, PageKind::picture, "SVG", "image/svg+xml", ".svg", {".svg"}, true},
        {MediaKind::wav, PageKind::sound, "WAV", "audio/wav", ".wav", {".wav"}, false},
        {MediaKind::midi, PageKind::sound, "MIDI", "audio/midi", ".mid", {".mid", ".midi"}, false},
        {MediaKind::mp3, PageKind::sound, "MP3", "audio/mpeg", ".mp3", {".mp3"}, true},
        {MediaKind::other, PageKind::other, "other", "application/octet-stream", "", {}, false},
    };
    return table;
}

const MediaInfo& InfoOf(MediaKind kind) {
    const auto& table = MediaTable();
    auto row = std::find_if(table.begin(), table.end(),
                            [kind](const MediaInfo& info) { return info.kind == kind; });
    return row != table.end() ? *row : table.back();
}

MediaKind MediaKindOfName(std::string_view name) {
    // The extension is lowered so that names differing only in case get the same kind; the first
    // row holding an equal extension wins, and other's empty list never matches.
    const std::string extension = platform::LowerAscii(platform::ExtensionOf(name));
    for (const MediaInfo& info : MediaTable()) {
        for (std::string_view known : info.extensions) {
            if (extension == known) {
                return info.kind;
            }
        }
    }
    return MediaKind::other;
}

PageKind KindOfName(std::string_view name) {
    return InfoOf(MediaKindOfName(name)).page;
}

std::optional<size_t> SvgRootAt(std::string_view bytes) {
    size_t at = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (true) {
        at = bytes.find_first_not_of(" \t\r\n", at);
        // Each round starts at the next '<' after whitespace; any other text before the root means
        // no SVG.
        if (at == std::string_view::npos || bytes[at] != '<') {
            return std::nullopt;
        }
        std::string_view rest = bytes.substr(at);
        size_t end = std::string_view::npos;
        if (rest.starts_with("<?")) {
            end = rest.find("?>");
            end = end == std::string_view::npos ? end : end + 2;
        } else if (rest.starts_with("<!--")) {
            // The search starts past the opening, so in "<!-->" the "-->" at offset 2 does not
            // close it.
            end = rest.find("-->", 4);
            end = end == std::string_view::npos ? end : end + 3;
        } else if (rest.starts_with("<!")) {
            // A document type, perhaps with declarations in brackets.
            size_t bracket = rest.find_first_of("[>");
            // Inside a bracketed internal subset a '>' does not end the document type, so the
            // search for it starts at the closing ']'.
            if (bracket != std::string_view::npos && rest[bracket] == '[') {
                bracket = rest.find(']', bracket);
            }
            end = bracket == std::string_view::npos ? bracket : rest.find('>', bracket);
            end = end == std::string_view::npos ? end : end + 1;
        } else {
            // The size check makes rest[4] exist; the character after "<svg" must end the name, so
            // "<svgfoo" is refused.
            bool svg = rest.size() > 4 && rest.starts_with("<svg") &&
                       std::string_view(" \t\r\n/>").find(rest[4]) != std::string_view::npos;
            return svg ? std::optional<size_t>(at) : std::nullopt;
        }
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        // end is an offset within rest: for "<?xml?><svg>" it is 5 + 2 = 7, and the next round
        // finds the root at 7.
        at += end;
    }
}

std::string DataUrlOf(std::string_view type, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "data:" + std::string(type) + ",";
    url.reserve(url.size() + bytes.size() * 3 / 2);
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                     (byte >= '0' && byte <= '9') ||
                     std::string_view("-_.~/:=;,()!*+'").find(c) != std::string_view::npos;
        if (plain) {
            url += c;
        } else {
            url += '%';
            // High nibble, then low, in upper-case hex: '<' (0x3C) becomes "%3C".
            url += kHex[byte >> 4];
            url += kHex[byte & 15];
        }
    }
    return url;
}

namespace {

// Maps both the standard alphabet and the URL-safe one ('-' and '_' for 62 and 63) to six-bit
// values; any other character gives -1.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    return c == '+' || c == '-' ? 62 : c == '/' || c == '_' ? 63 : -1;
}

} // namespace

std::optional<std::string> DataUrlBytes(std::string_view url) {
    if (url.size() < 5 || platform::LowerAscii(url.substr(0, 5)) != "data:") {
        return std::nullopt;
    }
    size_t comma = url.find(',');
    if (comma == std::string_view::npos) {
        return std::nullopt;
    }
    // The header runs from after "data:" to the first comma; base64 is chosen only when it ends
    // with ";base64", compared without regard to case.
    std::string header = platform::LowerAscii(url.substr(5, comma - 5));
    bool base64 = header.ends_with(";base64");
    std::string text = platform::PercentDecode(url.substr(comma + 1));
    if (!base64) {
        return text;
    }
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        // Padding and whitespace are skipped wherever they stand, so only the count of real
        // characters decides the tail.
        if (c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        int value = Base64Value(c);
        if (value < 0) {
            return std::nullopt;
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            bytes += static_cast<char>((bits >> 16) & 0xFF);
            bytes += static_cast<char>((bits >> 8) & 0xFF);
            bytes += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // One leftover character holds only six bits, too few for a byte, so the URL counts as
    // damaged.
    if (count == 1) {
        return std::nullopt;
    }
    if (count >= 2) {
        // The leftover bits are shifted up to fill 24: for "TQ==", T=19 and Q=16 give 1232,
        // shifted by 12 to 5046272, whose top byte is 77, 'M'.
        bits <<= 6 * (4 - count);
        bytes += static_cast<char>((bits >> 16) & 0xFF);
        if (count == 3) {
            bytes += static_cast<char>((bits >> 8) & 0xFF);
        }
    }
    return bytes;
}

std::optional<MediaKind> PictureKindOf(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1A\n")) {
        return MediaKind::png;
    }
    if (bytes.starts_with("\xFF\xD8")) {
        return MediaKind::jpeg;
    }
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) {
        return MediaKind::gif;
    }
    if (bytes.starts_with("BM")) {
        return MediaKind::bmp;
    }
    // SvgRootAt gives 0 for a root at the very start; the optional is tested, not its value, so
    // that still counts.
    if (SvgRootAt(bytes)) {
        return MediaKind::svg;
    }
    return std::nullopt;
}

std::optional<MediaKind> SoundKindOf(std::string_view bytes) {
    // The size check comes before substr(8, 4), which would throw std::out_of_range for a start
    // past the end.
    if (bytes.starts_with("RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WAVE") {
        return MediaKind::wav;
    }
    if (bytes.starts_with("MThd")) {
        return MediaKind::midi;
    }
    // An MP3 behind its tag, or starting with a frame: eleven set bits.
    if (bytes.starts_with("ID3") ||
        (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         (static_cast<unsigned char>(bytes[1]) & 0xE0) == 0xE0)) {
        return MediaKind::mp3;
    }
    return std::nullopt;
}

bool IsPlayableSound(std::string_view bytes) {
    return SoundKindOf(bytes).has_value();
}

bool LooksLikeText(std::string_view bytes) {
    // substr clamps to the size, so shorter input is checked whole and empty input counts as text.
    return bytes.substr(0, kTextProbeBytes).find('\0') == std::string_view::npos;
}

bool FileLooksLikeText(const std::string& path) {
    int fd = platform::OpenRegularFile(path);
    if (fd < 0) {
        return false;
    }
    char head[kTextProbeBytes];
    size_t got = platform::ReadAtMost(fd, 0, head, sizeof head);
    ::close(fd);
    return LooksLikeText(std::string_view(head, got));
}

std::string KnownFilesMask() {
    std::string mask;
    for (const MediaInfo& info : MediaTable()) {
        for (std::string_view extension : info.extensions) {
            // The first extension gets no separator, so the mask starts "*.htm;*.html"; other adds
            // nothing.
            mask += (mask.empty() ? "*" : ";*") + std::string(extension);
        }
    }
    return mask;
}

} // namespace book
