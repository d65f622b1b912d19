#include "archive/format.h"
#include "book/book.h"
#include "book/source.h"
#include "platform/errors.h"
#include "platform/fileio.h"
#include "platform/filetime.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

// Files on disk read as the entries of a book: the source of a title list
// (book/titlelistsource.cpp names the files with the archive writer's rules)
// and of the composer's preview, which names them as its ebook would.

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

class DiskSourceImpl : public Source {
  public:
    DiskSourceImpl(std::string readingList, const std::string& listName,
                   const std::vector<DiskFile>& files, FileOpener open)
        : readingList_(std::move(readingList)), open_(std::move(open)) {
        Add(listName, static_cast<int64_t>(readingList_.size()));
        paths_.emplace_back();
        for (const DiskFile& file : files) {
            struct stat info {};
            if (Find(file.name) != nullptr || ::stat(file.path.c_str(), &info) != 0 ||
                !platform::MeetsExistenceRule(info)) {
                continue;
            }
            Add(file.name, static_cast<int64_t>(info.st_size));
            paths_.push_back(file.path);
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

std::unique_ptr<Source> DiskSource(std::string readingList, const std::string& listName,
                                   const std::vector<DiskFile>& files, FileOpener open) {
    return std::make_unique<DiskSourceImpl>(std::move(readingList), listName, files,
                                            std::move(open));
}

std::unique_ptr<Book> Book::OpenDiskFiles(std::string readingList, const std::string& listName,
                                          const std::vector<DiskFile>& files,
                                          const std::string& fileName, FileOpener open) {
    // The list is held whole, so the book's own check of the reading list
    // would blame a damaged ebook: the list itself is too large.
    if (readingList.size() > static_cast<size_t>(kMaxReadingListBytes)) {
        throw platform::Error("The title list of " + fileName +
                                  " is too large: its lines come to " + "more than " +
                                  std::to_string(kMaxReadingListBytes >> 20) + " MiB",
                              platform::ErrorKind::limit);
    }
    std::unique_ptr<Book> book(
        new Book(DiskSource(std::move(readingList), listName, files, std::move(open)), fileName));
    book->ReadReadingList();
    return book;
}

} // namespace book
