#pragma once
// The book an ebook file carries: its archive, its reading order, and the
// rules by which the viewer finds and shows its pages. No widgets here.
// The same book opens from a title list of files on disk (book/source.h).
//
// An ebook file is the viewer's own program bytes, the archive behind them
// and the archive's offset in the last four bytes. The archive's first entry
// is the reading list: one line per title, the title's name in its case.
// Entry names are the same names lower-cased, so a line finds its entry by
// name without regard to case. The composer names files from the book's
// folder (book/archivenames.h); books made before, and those made with
// absolute names, name them by their full paths. Both kinds read alike.
//
// Opening reads the archive's headers only; an entry is inflated when it is
// asked for, and never written to disk.

#include "archive/reader.h"
#include "book/markers.h"
#include "book/media.h"
#include "book/source.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace book {

// The file is the viewer alone, with no book attached (a format error).
class NoBookError : public platform::Error {
  public:
    explicit NoBookError(const std::string& name);
};

// The file carries no readable book: the message says what is wrong.
class DamagedBookError : public platform::Error {
  public:
    explicit DamagedBookError(const std::string& message)
        : platform::Error(message, platform::ErrorKind::format) {}
};

// The most the viewer reads of an entry, by its kind: pages (HTML, text and
// files of unknown kind) must be laid out, which costs about a second and
// a hundred megabytes a mebibyte; pictures and sounds are only decoded or
// handed on. An entry's size is known from its chunk records before any of
// them is inflated (at most 16384 bytes each).
constexpr int64_t kMaxPageBytes = 4LL << 20;
constexpr int64_t kMaxMediaBytes = 64LL << 20;
constexpr int64_t kMaxReadingListBytes = 4LL << 20;
int64_t MaxBytesOf(PageKind kind);

// One page of the book's sequence: the reading-list line and its entry.
struct PageRef {
    std::string path;
    const SourceEntry* entry = nullptr;
};

// A page's bytes, ready to be shown.
struct PageContent {
    std::string path; // as asked for
    PageKind kind = PageKind::other;
    std::string bytes;
    bool missing = false; // no entry of that name: "not in this book"
    std::string error;    // the entry is damaged or unreadable: what is wrong
    // The error is a file that cannot be opened or read (an I/O error), not
    // damage in the book's bytes.
    bool unreadable = false;
    int64_t tooLarge = 0; // the entry holds more than this many bytes, the most
                          // the viewer reads of its kind: nothing was read
};

// The schemes of links that leave the book for the desktop: web addresses
// (http, https) for its browser and mail addresses (mailto) for its mail
// program. Links of any other scheme (ftp, news, javascript, data...) do
// nothing, as the desktop is handed nothing else.
enum class ExternalScheme { none, web, mail };
// The scheme's name (the part before the colon) compared without regard to
// case.
ExternalScheme ExternalSchemeOf(std::string_view scheme);

// Where a link leads.
struct LinkTarget {
    enum Kind {
        none,     // nothing to do (empty or unsupported link)
        page,     // an entry of the book to show (fragment may be set)
        sound,    // an entry of the book to play
        external, // an address for the desktop's browser or mail program
        missing,  // a path that is not in the book
    };
    Kind kind = none;
    std::string path;     // page, sound, missing: the resolved path
    std::string fragment; // page, missing: the part behind '#', undecoded
    std::string url;      // external: the link as written
};

class Book {
  public:
    // Opens the ebook file at path. fileName names the ebook for the window
    // title when the first page has no title (empty: the name in path).
    // Throws NoBookError for the viewer without a book, DamagedBookError
    // for a file whose archive cannot be read, platform::Error when the file
    // cannot be opened.
    // layout: an ebook file, or a bare archive (as the command line tool
    // checks them).
    // indexing: onDemand reads only the reading list's entry at open, and
    // the others as far as pages and links ask for them; then damage beyond
    // the reading list shows when CompleteIndex is called (the viewer calls
    // it once the first page is shown) rather than at open.
    static std::unique_ptr<Book> Open(const std::string& path, const std::string& fileName = {},
                                      archive::Layout layout = archive::Layout::ebook,
                                      Indexing indexing = Indexing::atOpen);
    // The book that the archive of a title list would hold (see
    // TitleListSource), read from the files themselves (opened by open when
    // it is given); fileName names it. Throws platform::Error of kind limit
    // when the lines come to more than kMaxReadingListBytes. In the library
    // qb_book_titles.
    static std::unique_ptr<Book> OpenTitleList(const std::vector<std::string>& lines,
                                               const std::string& fileName, FileOpener open = {});
    // The book of files on disk under the names given, with the reading
    // list's bytes (see DiskSource): an ebook's book before the ebook is
    // written. Throws as OpenTitleList does.
    static std::unique_ptr<Book> OpenDiskFiles(std::string readingList, const std::string& listName,
                                               const std::vector<DiskFile>& files,
                                               const std::string& fileName, FileOpener open = {});

    // The book's title: the <title> of the first page (after the begin
    // marker's page), else the file's name.
    std::string Title() const;
    const std::string& FileName() const { return fileName_; }
    // The archive the book is read from; nullptr for a title list.
    const archive::ArchiveReader* Archive() const { return source_->Archive(); }

    // The reading list's lines, in order, blank lines left out.
    const std::vector<std::string>& ReadingList() const { return readingList_; }
    // The page sequence: the lines between the begin and the end marker
    // (both included) when the reading list has them, else every line;
    // lines without an entry are left out. A book indexed on demand indexes
    // the whole archive first (what a damaged part leaves out is left out).
    const std::vector<PageRef>& Pages() const;
    // The page at a position of the sequence, or nothing beyond its end:
    // a book indexed on demand indexes only as far as that page's entry.
    std::optional<PageRef> PageAt(size_t position) const;
    // The number of pages once the whole archive is indexed, else nothing.
    std::optional<size_t> KnownPageCount() const;
    // Indexes the whole archive of a book opened with Indexing::onDemand.
    // Throws DamagedBookError, with the message a damaged book gets at open,
    // when a part of it is damaged; nothing for a book indexed at open.
    void CompleteIndex() const;
    // The sequence position of the first page with this path (compared
    // without regard to case), if it is one.
    std::optional<size_t> PageIndexOf(std::string_view path) const;

    // The entry of a path, or nullptr.
    const SourceEntry* Find(std::string_view path) const;
    // The entry of a relative path: the first whose full path ends with it.
    const SourceEntry* FindRelative(std::string_view path) const;
    // The first bytes of an entry (at most one chunk). Throws as
    // Source::ReadHead does.
    std::string ReadHead(const SourceEntry& entry) const { return source_->ReadHead(entry); }
    // Reads the entry of a path. A missing entry gives missing = true, one
    // larger than its kind may be gives tooLarge, and one that cannot be
    // read gives the error (with unreadable set when the file, not its
    // bytes, is at fault): no read failure throws.
    PageContent Load(std::string_view path) const;

    // Resolves a link written on the page at fromPath.
    LinkTarget Resolve(std::string_view fromPath, std::string_view href) const;

    // The name shown for a page in the contents: an HTML page's title, read
    // from its first chunk, else the file name part of its path.
    std::string PageTitle(size_t index) const;

    // The first page at or after start, wrapping round to the book's start,
    // whose text holds the query as the find on a page compares it (see
    // TextHolds). Pictures, sounds and damaged pages are passed over.
    std::optional<size_t> FindPage(std::string_view query, size_t start) const;
    // The searchable text of a page ("" for pictures and sounds).
    std::string PageText(size_t index) const;

  private:
    Book(std::unique_ptr<Source> source, std::string fileName);
    // Reads the reading list and builds the page sequence.
    void ReadReadingList(Indexing indexing = Indexing::atOpen);
    // Indexes every entry and resolves every line; a damaged part is kept
    // in damage_. Called with lazyMutex_ held.
    void CompleteLocked() const;
    // Resolves lines until count pages are known or no line is left. Called
    // with lazyMutex_ held.
    void ResolvePages(size_t count) const;
    // Builds byFileName_ from every entry. Called with lazyMutex_ held.
    void IndexFileNames() const;

    std::unique_ptr<Source> source_;
    std::string fileName_;
    std::vector<std::string> readingList_;
    // What follows grows as a book indexed on demand is read, under
    // lazyMutex_, until complete_; then it stays as it is.
    mutable std::recursive_mutex lazyMutex_;
    mutable std::atomic<bool> complete_{true};
    mutable std::vector<PageRef> pages_;
    mutable std::unordered_map<std::string, size_t> pageIndex_; // lower-cased path -> position
    mutable size_t nextLine_ = 0; // the first reading-list line not resolved yet
    mutable size_t lastLine_ = 0; // the sequence's last line
    mutable bool fileNamesIndexed_ = false;
    // Entries by the last part of their names (lower-cased), in archive
    // order, for FindRelative.
    mutable std::unordered_map<std::string, std::vector<size_t>> byFileName_;
    // The message of the damaged part that ended the index, if one did.
    mutable std::optional<std::string> damage_;
};

// The page sequence's bounds in a reading list: [first, last] line indexes.
// With a begin marker and an end marker after it, the book runs from one to
// the other; a begin marker alone runs to the last line, an end marker alone
// from the first line; without markers (or with the end before the begin)
// every line counts.
struct SequenceBounds {
    size_t first = 0;
    size_t last = 0; // inclusive; meaningless when the list is empty
};
SequenceBounds FindSequenceBounds(const std::vector<std::string>& lines);

// Joins a relative link to the folder of fromPath and removes "." and ".."
// segments. The result uses the separator of fromPath ('\' for a path made
// on Windows). Absolute links keep their own root (a drive letter is taken
// from fromPath for links that start with a separator).
std::string JoinLinkPath(std::string_view fromPath, std::string_view link);

// Whether the file starts as an ELF executable, and where that executable's
// own bytes (headers, segments, section table) end. Throws platform::Error
// when the file cannot be opened.
struct ElfProbe {
    bool isElf = false;
    int64_t extent = 0;
};
ElfProbe ProbeElf(const std::string& path);

} // namespace book
