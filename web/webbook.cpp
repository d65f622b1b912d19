/*
 * Turns a book's archive into one HTML file by splicing it into the embedded template: the
 * template's text before the book placeholder is written with its title placeholders filled, then
 * the archive is read a block at a time and each block's base64 is written in turn, then the rest
 * of the template. WriteWebBook streams all of this into a temporary file and renames it over the
 * target only after a sync and a close. ExportWebBook checks that the book has an archive and
 * pages, then hands WriteWebBook the title from ShownTitle and the span from SpanOf. Progress and
 * cancelling go through the RunControl the caller passes.
 */
#include "web/webbook.h"

#include "archive/stream.h"
#include "book/pagecompose.h"
#include "platform/errors.h"
#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace web {

// Made at build time from the reader's template (web/embed.cmake).
extern const unsigned char kTemplateBytes[];
extern const size_t kTemplateSize;

namespace {

// Bytes of the archive read and encoded at a time: a multiple of three, so
// that only the last block is padded.
constexpr size_t kBlockBytes = 3 * 65536;

// Each six-bit value, 0 to 63, is the index of its symbol here.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// An error of 0 gives an empty string, so a message never ends in a bare colon.
std::string SystemReason(int error) {
    return error != 0 ? std::string(": ") + std::strerror(error) : std::string();
}

// The page's text written into out with every title placeholder replaced.
bool WriteWithTitle(archive::FileOutputStream& out, std::string_view text,
                    const std::string& title) {
    // Each pass writes the text from start up to the next placeholder, then the title, and moves
    // start past the placeholder. The last write sends the tail, which may be empty. The first
    // failed write returns false at once.
    size_t start = 0;
    for (size_t at; (at = text.find(kTitlePlaceholder, start)) != std::string_view::npos;
         start = at + kTitlePlaceholder.size()) {
        if (!out.Write(text.data() + start, at - start) || !out.Write(title.data(), title.size())) {
            return false;
        }
    }
    return out.Write(text.data() + start, text.size() - start);
}

} // namespace

std::string_view Template() {
    return {reinterpret_cast<const char*>(kTemplateBytes), kTemplateSize};
}

std::string Base64(std::string_view bytes) {
    std::string text;
    // Every three input bytes, or part of three, make four characters: 4 bytes reserve (4 + 2) / 3
    // * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Each full group of three bytes forms 24 bits that are cut into four six-bit indexes, highest
    // first: "Man" is 0x4D616E, which gives 19, 22, 5, 46, which gives "TWFu".
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t bits = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                              static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                              static_cast<unsigned char>(bytes[i + 2]);
        text += kAlphabet[bits >> 18];
        text += kAlphabet[(bits >> 12) & 63];
        text += kAlphabet[(bits >> 6) & 63];
        text += kAlphabet[bits & 63];
    }
    // One or two bytes may be left over; the missing bytes count as zero. One leftover byte yields
    // two symbols and "==", two yield three symbols and "=".
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        uint32_t bits = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) {
            bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        }
        text += kAlphabet[bits >> 18];
        text += kAlphabet[(bits >> 12) & 63];
        text += rest == 2 ? kAlphabet[(bits >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

std::string TitleText(std::string_view title) {
    std::string text;
    // Controls are removed before escaping, and a tab, CR or LF each becomes one space, so
    // "A\r\nB" becomes "A  B". Bytes from 0x80 up pass unchanged, which keeps multi-byte UTF-8
    // sequences whole.
    for (char c : book::ToUtf8(title)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // A tab or line break reads as a space; other controls go.
            if (c == '\t' || c == '\n' || c == '\r') {
                text += ' ';
            }
            continue;
        }
        text += c;
    }
    std::string escaped;
    // Any apostrophe still in EscapeHtml's output becomes "&#39;".
    for (char c : book::EscapeHtml(text)) {
        if (c == '\'') {
            escaped += "&#39;";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string ShownTitle(const book::Book& book, const std::string& given) {
    // A given title of only blanks or controls counts as empty and falls back to the book's title.
    std::string title = platform::TrimBlanksAndControls(given);
    if (title.empty()) {
        title = platform::TrimBlanksAndControls(book.Title());
    }
    return title.empty() ? "Untitled" : title;
}

ArchiveSpan SpanOf(const archive::ArchiveReader& reader) {
    const archive::ArchiveIndex& index = reader.index();
    // The end mark is the archive's last four bytes.
    return {reader.path(), index.archiveOffset, index.endOffset + 4 - index.archiveOffset};
}

WebResult WriteWebBook(const ArchiveSpan& archive, const std::string& title,
                       const std::string& target, const platform::RunControl& control) {
    WebResult result;
    result.archiveBytes = archive.size;
    const std::string_view page = Template();
    // Only the first book placeholder is filled. Any later one is part of the tail, where only the
    // title placeholders are replaced.
    const size_t bookAt = page.find(kBookPlaceholder);
    if (bookAt == std::string_view::npos) {
        result.outcome = platform::RunOutcome::Failed("The web book's template has no place for "
                                                      "the book");
        return result;
    }
    // Records the failure and returns a copy of result, so every early return still carries
    // archiveBytes.
    auto failed = [&result](const std::string& message) {
        result.outcome = platform::RunOutcome::Failed(message);
        return result;
    };

    platform::Descriptor source;
    try {
        source.Reset(platform::OpenRegularFileOrThrow(archive.path));
    } catch (const platform::Error& error) {
        return failed(error.what());
    }
    // The file is made beside the target and goes with this object unless
    // it was renamed over the target.
    platform::TemporaryFile file;
    int error = 0;
    if (!file.Create(target, true, &error)) {
        return failed(platform::CannotCreate(target, error).what());
    }
    archive::FileOutputStream out;
    if (!out.Open(file.Path())) {
        return failed(platform::CannotCreate(target, out.Error()).what());
    }
    auto cannotWrite = [&] { return failed("Cannot write " + target + SystemReason(out.Error())); };

    const std::string shownTitle = TitleText(title);
    control.Report(target, 0);
    if (!WriteWithTitle(out, page.substr(0, bookAt), shownTitle)) {
        return cannotWrite();
    }
    std::string block(kBlockBytes, '\0');
    // Cancelling is checked only at the start of each block, so a block already begun is always
    // finished.
    for (int64_t done = 0; done < archive.size;) {
        if (control.CancelRequested()) {
            result.outcome = platform::RunOutcome::Cancelled(kWebBookCancelled);
            return result;
        }
        const size_t want =
            static_cast<size_t>(std::min<int64_t>(archive.size - done, kBlockBytes));
        int readError = 0;
        const size_t got = platform::ReadAtMost(source.Get(), archive.offset + done, block.data(),
                                                want, &readError);
        // A short read is treated as a failure, not as the end of the archive.
        if (got != want) {
            // A book that shrank while it was read fails as one that cannot be read.
            return failed("Cannot read file " + archive.path + SystemReason(readError));
        }
        const std::string text = Base64(std::string_view(block.data(), got));
        if (!out.Write(text.data(), text.size())) {
            return cannotWrite();
        }
        done += static_cast<int64_t>(got);
        // While the archive is copied, progress reaches at most 99 % (halfway gives 49). The 100 %
        // report comes only after the rename.
        control.Report(target, static_cast<int>(done * 99 / archive.size));
    }
    if (!WriteWithTitle(out, page.substr(bookAt + kBookPlaceholder.size()), shownTitle)) {
        return cannotWrite();
    }
    // Taken after the tail is written, so it is the size of the whole file.
    result.htmlBytes = out.Position();
    // The data is synced to disk before the rename below replaces the target.
    if (::fsync(out.Fd()) != 0 || !out.Close()) {
        return cannotWrite();
    }
    if (!file.RenameTo(target)) {
        return failed(platform::CannotCreate(target, errno).what());
    }
    control.Report("", 100);
    result.outcome = platform::RunOutcome::Done();
    return result;
}

WebResult ExportWebBook(const book::Book& book, const std::string& target,
                        const WebOptions& options, const platform::RunControl& control) {
    WebResult result;
    // Without an archive there are no bytes to embed.
    if (book.Archive() == nullptr) {
        result.outcome = platform::RunOutcome::Failed("A web book is written from an archive");
        return result;
    }
    if (book.Pages().empty()) {
        result.outcome = platform::RunOutcome::Failed(kNoPages);
        return result;
    }
    result =
        WriteWebBook(SpanOf(*book.Archive()), ShownTitle(book, options.title), target, control);
    // Set whatever the outcome, so it is also filled in on failure or cancel.
    result.pages = book.Pages().size();
    return result;
}

} // namespace web
