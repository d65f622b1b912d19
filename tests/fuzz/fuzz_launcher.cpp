// Fuzz target: the launcher's requests. Whatever bytes reach it, a request
// it accepts is a web or mail address of printable ASCII with no key that
// makes a mail program read a file, or a sound or printout file name
// without a folder; a title never names a folder for a printout.

#include "book/book.h"
#include "platform/paths.h"
#include "viewer/launcher.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// The text with its percent escapes decoded (the launcher accepts only
// well-formed ones).
std::string Decoded(std::string_view text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            decoded +=
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

// Whether every key of a mail address's query is one that only fills in
// the new message.
bool OnlySafeMailKeys(std::string_view url) {
    size_t question = url.find('?');
    if (question == std::string_view::npos) {
        return true;
    }
    std::string_view query = url.substr(question + 1);
    while (true) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        std::string key = platform::LowerAscii(Decoded(pair.substr(0, pair.find('='))));
        if (key != "to" && key != "cc" && key != "bcc" && key != "subject" && key != "body" &&
            key != "in-reply-to") {
            return false;
        }
        if (amp == std::string_view::npos) {
            return true;
        }
        query.remove_prefix(amp + 1);
    }
}

void Check(bool holds) {
    if (!holds) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    viewer::LaunchRequest request = viewer::ParseLaunchRequest(input);
    switch (request.kind) {
    case viewer::LaunchRequest::url: {
        const std::string& url = request.argument;
        Check(viewer::IsSafeExternalUrl(url) && url.size() <= viewer::kMaxExternalUrl);
        for (char c : url) {
            Check(c > ' ' && c < 0x7f);
        }
        std::string scheme = platform::LowerAscii(url.substr(0, url.find(':')));
        Check(scheme == "http" || scheme == "https" || scheme == "mailto");
        Check(scheme != "mailto" || OnlySafeMailKeys(url));
        break;
    }
    case viewer::LaunchRequest::sound:
        Check(viewer::IsSafeSoundName(request.argument));
        Check(book::KindOfName(request.argument) == book::PageKind::sound);
        Check(request.argument.find('/') == std::string::npos &&
              request.argument.find("..") == std::string::npos);
        break;
    case viewer::LaunchRequest::print:
        Check(viewer::IsSafePrintName(request.argument));
        Check(request.argument.find('/') == std::string::npos &&
              request.argument.find("..") == std::string::npos);
        Check(request.title.size() <= viewer::kMaxPrintTitle);
        break;
    case viewer::LaunchRequest::refused:
        Check(!request.error.empty());
        break;
    }
    // Any title becomes a file name stem that stays in its folder.
    std::string stem = viewer::PrintFileStem(input);
    Check(!stem.empty() && stem.size() <= viewer::kMaxPrintStem && stem.front() != '.' &&
          stem.front() != '-' && stem.find('/') == std::string::npos);
    // Any name of a book becomes a safe sound file name.
    Check(viewer::IsSafeSoundName(viewer::SoundFileName(input)));
    // and a sound's stays a sound's, which the launcher asks for.
    Check(book::KindOfName(input) != book::PageKind::sound ||
          book::KindOfName(viewer::SoundFileName(input)) == book::PageKind::sound);
    (void)viewer::IsSafeExternalUrl(input);
    return 0;
}
