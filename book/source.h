#pragma once
// Where a book's entries come from. A book reads its entries through Source
// only, so that it opens the same way from the archive of an ebook file (or
// a bare archive) and from a title list of files on disk, which is read as
// the archive writer would pack it: the same entries under the same names,
// without writing an archive first.
//
// The first entry is always the reading list. Every other entry is named as
// its archive names it: from the book's folder (book/archivenames.h) in
// ebooks the composer makes, or by a file's full path lower-cased in A to
// Z, as the writer names expanded files, in books made before, in those made
// with absolute names and in a title list's source. Entries are found by
// name without regard to case; when names repeat the first wins.

#include "archive/reader.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace book {

// Opens a file for reading: its descriptor, or -1.
using FileOpener = std::function<int(const std::string& path)>;

// One entry of a source.
struct SourceEntry {
    // Held by the source: the archive's own names, or the source's copies.
    std::string_view name;
    // The most bytes the entry can hold, known without reading it: for an
    // archive a full chunk per record, for a file on disk its size when the
    // title list was read.
    int64_t sizeBound = 0;
    // Where the entry stands among the source's entries (0: the reading list).
    size_t index = 0;
};

// How much of an archive is indexed when a book is opened from it.
enum class Indexing {
    atOpen,   // every entry: a damaged archive is refused at once
    onDemand, // the reading list's entry at once, the others as far as they
              // are asked for, so that a large book's first page does not
              // wait for the index of the rest (see Book::CompleteIndex)
};

class Source {
  public:
    virtual ~Source() = default;
    Source() = default;
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // The entries in order; the first is the reading list. A source read
    // on demand holds those indexed so far: all of them after IndexAll.
    // Entries are never moved, so that pointers to them stay valid.
    virtual const std::deque<SourceEntry>& Entries() const { return entries_; }
    // The entry of a name compared without regard to case (A to Z), or
    // nullptr. A source read on demand indexes as far as the name's first
    // entry (to the end for a name it lacks); a damaged part ends the search
    // as the end would, and IndexAll then tells the damage.
    virtual const SourceEntry* Find(std::string_view name) const;
    // The first entry (the reading list), or nullptr when there is none.
    // Throws archive::FormatError when it is damaged.
    virtual const SourceEntry* First() const {
        return entries_.empty() ? nullptr : &entries_.front();
    }
    // Indexes every entry of a source read on demand. Throws
    // archive::FormatError at the first damaged part, every time it is called.
    virtual void IndexAll() const {}

    // All bytes of an entry of this source, or nothing when it holds more
    // than limit bytes (then nothing is read beyond the limit). Throws
    // archive::FormatError for a damaged entry and platform::Error for a
    // file that cannot be opened or read.
    virtual std::optional<std::string> Read(const SourceEntry& entry, int64_t limit) const = 0;
    // The entry's first bytes: at most archive::kChunkSize of them, all of
    // a smaller entry. Throws as Read does.
    virtual std::string ReadHead(const SourceEntry& entry) const = 0;

    // The archive the entries are read from, or nullptr for files on disk.
    virtual const archive::ArchiveReader* Archive() const { return nullptr; }

  protected:
    // Appends an entry with a copy of its name. Find gives the first of the
    // entries whose names are equal without regard to case.
    void Add(std::string name, int64_t sizeBound);
    // Appends an entry whose name the source keeps and indexes itself;
    // returns it.
    const SourceEntry& AddIndexedElsewhere(SourceEntry entry) {
        entry.index = entries_.size();
        entries_.push_back(std::move(entry));
        return entries_.back();
    }
    size_t IndexOf(const SourceEntry& entry) const { return entry.index; }

  private:
    std::deque<SourceEntry> entries_;
    std::deque<std::string> names_;                  // the copies Add keeps
    std::unordered_map<std::string, size_t> byName_; // lower-cased name -> index
};

// The entries of an archive. Throws as archive::ArchiveReader does; read
// on demand, only for the header.
std::unique_ptr<Source> OpenArchiveSource(const std::string& path, archive::Layout layout,
                                          Indexing indexing = Indexing::atOpen);

// A file on disk and the name its entry gets.
struct DiskFile {
    std::string name;
    std::string path;
};

// The entries of files on disk under the names given: first the reading
// list (its bytes, under listName), then each file, skipping a name already
// taken (without regard to case) and files that are gone or fail the
// existence rule. A file is opened only when it is read, once per read,
// and closed again: by open when it is given, else as a regular file.
std::unique_ptr<Source> DiskSource(std::string readingList, const std::string& listName,
                                   const std::vector<DiskFile>& files, FileOpener open = {});

// The entries that the archive writer would pack for a title list: first a
// reading list that holds the lines (under listName), then the files that
// each line names (a path whose last part may hold '*' and '?', or a
// recursive search with "/s", as the writer expands them), in that order,
// skipping the ones that are gone or fail the existence rule. A file is
// opened only when it is read, once per read, and closed again: by open
// when it is given (tests, and runs that refuse some files), else as a
// regular file. In the library qb_book_titles, as Book::OpenTitleList is.
std::unique_ptr<Source> TitleListSource(const std::vector<std::string>& lines,
                                        const std::string& listName, FileOpener open = {});

} // namespace book
