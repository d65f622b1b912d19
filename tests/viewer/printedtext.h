#pragma once
// Reading back the text of a printout that FLTK's PostScript device wrote,
// without Ghostscript.

#include <cstdint>
#include <string>
#include <string_view>

namespace viewertest {

// The bytes of ASCII85 text (between "<~" and "~>").
inline std::string Ascii85(std::string_view text) {
    std::string bytes;
    uint32_t group = 0;
    int count = 0;
    auto flush = [&](int keep) {
        for (int i = 0; i < keep; ++i) {
            bytes += static_cast<char>(group >> (24 - 8 * i));
        }
    };
    for (char c : text) {
        if (c == 'z' && count == 0) {
            bytes.append(4, '\0');
        } else if (c >= '!' && c <= 'u') {
            group = group * 85 + static_cast<uint32_t>(c - '!');
            if (++count == 5) {
                flush(4);
                group = 0;
                count = 0;
            }
        }
    }
    if (count > 0) {
        int kept = count - 1;
        for (; count < 5; ++count) {
            group = group * 85 + 84;
        }
        flush(kept);
    }
    return bytes;
}

// The text that a printout by FLTK's PostScript device shows: each run is
// two bytes a character, ASCII85-encoded, before show_pos_width. Runs are
// joined with spaces, runs of blanks made one space.
inline std::string PrintedText(const std::string& postScript) {
    std::string text;
    for (size_t at = postScript.find("<~"); at != std::string::npos;
         at = postScript.find("<~", at + 2)) {
        size_t end = postScript.find("~>", at);
        size_t line = postScript.find('\n', end);
        if (end == std::string::npos ||
            postScript.substr(end, line - end).find("show_pos_width") == std::string::npos) {
            continue;
        }
        std::string bytes = Ascii85(std::string_view(postScript).substr(at + 2, end - at - 2));
        text += ' ';
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            unsigned code = static_cast<unsigned char>(bytes[i]) << 8 |
                            static_cast<unsigned char>(bytes[i + 1]);
            char c = code < 0x80 ? static_cast<char>(code) : '?';
            if (c != ' ' || (!text.empty() && text.back() != ' ')) {
                text += c;
            }
        }
    }
    return text;
}

} // namespace viewertest
