#include "archive/backup.h"
#include "archive/format.h"
#include "book/book.h"
#include "book/source.h"
#include "platform/errors.h"
#include "platform/fileio.h"
#include "platform/filetime.h"
#include "platform/linelist.h"
#include "platform/paths.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

// The title list source lives apart from the archive source: it expands
// the lines with the archive writer's own rules, which the viewer never
// needs.

namespace book {

namespace {

// Reads at most most bytes from the start of the file at path, opening it
// (by open, when given) for this read alone. expected (the size when the
// file was listed) sizes the first read, so that a small file costs no
// buffer of the limit's size.
std::string ReadFilePrefix(const std::string& path, const FileOpener& open, size_t most,
                           size_t expected) {
    int fd = open ? open(path) : platform::OpenRegularFileOrThrow(path);
    if (fd < 0) {
        throw platform::CannotOpen(path);
    }
    platform::Descriptor closer(fd);
    std::string bytes;
    if (!platform::ReadRest(fd, bytes, most, std::min(most, expected + 1))) {
        throw platform::Error("Cannot read file " + path);
    }
    return bytes;
}

class TitleListSourceImpl : public Source {
  public:
    TitleListSourceImpl(const std::vector<std::string>& lines, const std::string& listName,
                        FileOpener open)
        : readingList_(platform::FormatLineList(lines)), open_(std::move(open)) {
        Add(platform::TrimBlanksAndControls(platform::LowerAscii(listName)),
            static_cast<int64_t>(readingList_.size()));
        paths_.emplace_back();
        archive::ExpandedList files;
        for (const std::string& line : lines) {
            archive::TBackupFile::ExpandFileSpec(line, files);
        }
        for (const archive::ExpandedFile& file : files.Items()) {
            // Named and opened as the writer names and opens them.
            std::string name = platform::TrimBlanksAndControls(file.name);
            std::string path = platform::TrimBlanksAndControls(file.path);
            struct stat info {};
            if (Find(name) != nullptr || ::stat(path.c_str(), &info) != 0 ||
                !platform::MeetsExistenceRule(info)) {
                continue;
            }
            Add(std::move(name), static_cast<int64_t>(info.st_size));
            paths_.push_back(std::move(path));
        }
    }

    std::optional<std::string> Read(const SourceEntry& entry, int64_t limit) const override {
        size_t index = IndexOf(entry);
        if (entry.sizeBound > limit) {
            return std::nullopt;
        }
        if (index == 0) {
            return readingList_;
        }
        // One byte beyond the limit tells a file that grew since it was listed.
        std::string bytes = ReadFilePrefix(paths_.at(index), open_, static_cast<size_t>(limit) + 1,
                                           static_cast<size_t>(entry.sizeBound));
        if (static_cast<int64_t>(bytes.size()) > limit) {
            return std::nullopt;
        }
        return bytes;
    }

    std::string ReadHead(const SourceEntry& entry) const override {
        size_t index = IndexOf(entry);
        if (index == 0) {
            return readingList_.substr(0, archive::kChunkSize);
        }
        return ReadFilePrefix(paths_.at(index), open_, archive::kChunkSize,
                              static_cast<size_t>(entry.sizeBound));
    }

  private:
    std::string readingList_;
    std::vector<std::string> paths_; // by entry; the reading list has none
    FileOpener open_;
};

} // namespace

std::unique_ptr<Source> TitleListSource(const std::vector<std::string>& lines,
                                        const std::string& listName, FileOpener open) {
    return std::make_unique<TitleListSourceImpl>(lines, listName, std::move(open));
}

std::unique_ptr<Book> Book::OpenTitleList(const std::vector<std::string>& lines,
                                          const std::string& fileName, FileOpener open) {
    // The reading list goes under an empty name, which no link reaches.
    std::unique_ptr<Source> source = TitleListSource(lines, {}, std::move(open));
    // The list is held whole, so the book's own check of the reading list
    // would blame a damaged ebook: the list itself is too large.
    if (source->Entries().front().sizeBound > kMaxReadingListBytes) {
        throw platform::Error("The title list of " + fileName +
                                  " is too large: its lines come to " + "more than " +
                                  std::to_string(kMaxReadingListBytes >> 20) + " MiB",
                              platform::ErrorKind::limit);
    }
    std::unique_ptr<Book> book(new Book(std::move(source), fileName));
    book->ReadReadingList();
    return book;
}

} // namespace book
