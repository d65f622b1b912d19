/*
 * Turns a PreviewList into length-prefixed fields after a header line, and back. EncodePreviewList
 * writes the fields in a fixed order and DecodePreviewList reads them through FieldReader in that
 * same order, so the two orders must change together. Decoding throws through FieldReader::Fail at
 * the first problem, so a damaged list never comes back half read.
 */
#include "book/previewlist.h"

#include "platform/errors.h"
#include "platform/text.h"

#include <optional>

namespace book {

namespace {

constexpr std::string_view kHeader = "quirebind-preview 1\n";

// "abc" is written as "3:abc", and an empty field as "0:".
void PutField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

// Reads the fields of a preview list in order.
class FieldReader {
  public:
    explicit FieldReader(std::string_view bytes) : rest_(bytes) {}

    std::string Next(const char* what) {
        const size_t colon = rest_.find(':');
        // A length of more than ten digits cannot fit the list's limit.
        if (colon == std::string_view::npos || colon == 0 || colon > 10) {
            Fail(std::string("no length before ") + what);
        }
        size_t length = 0;
        for (char digit : rest_.substr(0, colon)) {
            if (digit < '0' || digit > '9') {
                Fail(std::string("no length before ") + what);
            }
            length = length * 10 + static_cast<size_t>(digit - '0');
        }
        rest_.remove_prefix(colon + 1);
        // The length is checked against what remains, so a field never reads past the end.
        if (length > rest_.size()) {
            Fail(std::string(what) + " runs past the end");
        }
        std::string field(rest_.substr(0, length));
        rest_.remove_prefix(length);
        return field;
    }

    bool AtEnd() const { return rest_.empty(); }

    [[noreturn]] static void Fail(const std::string& problem) {
        throw platform::Error("The preview's list of files is damaged: " + problem,
                              platform::ErrorKind::format);
    }

  private:
    std::string_view rest_;
};

} // namespace

std::string EncodePreviewList(const PreviewList& list) {
    std::string out(kHeader);
    PutField(out, list.bookName);
    PutField(out, list.startPage);
    PutField(out, list.readingListName);
    PutField(out, list.readingList);
    PutField(out, std::to_string(list.files.size()));
    for (const DiskFile& file : list.files) {
        PutField(out, file.name);
        PutField(out, file.path);
    }
    return out;
}

PreviewList DecodePreviewList(std::string_view bytes) {
    // Both checks come before any field is read, so an oversized list is refused without being
    // parsed.
    if (bytes.substr(0, kHeader.size()) != kHeader) {
        FieldReader::Fail("it does not start with \"quirebind-preview 1\"");
    }
    if (bytes.size() > kMaxPreviewListBytes) {
        FieldReader::Fail("it is larger than " + std::to_string(kMaxPreviewListBytes >> 20) +
                          " MiB");
    }
    FieldReader reader(bytes.substr(kHeader.size()));
    PreviewList list;
    list.bookName = reader.Next("the book's name");
    list.startPage = reader.Next("the start page");
    list.readingListName = reader.Next("the reading list's name");
    list.readingList = reader.Next("the reading list");
    const std::optional<int64_t> count = platform::ParseInteger(reader.Next("the file count"));
    // Each file takes at least four bytes, two empty fields ("0:0:").
    if (!count || *count < 0 || static_cast<uint64_t>(*count) > bytes.size() / 4) {
        FieldReader::Fail("the file count is no number of files it can hold");
    }
    list.files.reserve(static_cast<size_t>(*count));
    for (int64_t i = 0; i < *count; ++i) {
        DiskFile file;
        file.name = reader.Next("a file's name");
        file.path = reader.Next("a file's path");
        // A relative or empty path fails the whole list.
        if (file.path.empty() || file.path[0] != '/') {
            FieldReader::Fail("a file's path is not a full path");
        }
        list.files.push_back(std::move(file));
    }
    // Trailing bytes fail too, so a list that decodes is exactly one encoded list.
    if (!reader.AtEnd()) {
        FieldReader::Fail("bytes follow the last file");
    }
    return list;
}

} // namespace book
