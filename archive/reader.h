#pragma once
// Reading archives: an ebook file (template, archive, int32 archive offset) or
// a bare archive that starts at byte 0.
//
// Opening indexes the archive: the header, and for every entry its name, date
// and where each chunk record lies. Indexing reads only those fields and skips
// the chunk data, so it is cheap even for very large books; nothing is
// inflated until an entry or a chunk is asked for. Every length is checked
// against the bytes that remain before the archive's end, so no allocation
// is ever sized beyond what the file holds.
//
// Malformed input raises FormatError, whose message names the byte offset in
// the file where the fault lies. Failures of the file itself (cannot open,
// read errors) raise platform::Error.

#include "platform/errors.h"
#include "platform/paths.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace archive {

// A fault in the archive's bytes. what() reads "at byte 102437: <detail>".
class FormatError : public platform::Error {
  public:
    FormatError(int64_t offset, const std::string& detail);
    // Byte offset in the file (not in the archive) where the fault lies.
    int64_t offset() const { return offset_; }
    // The message without the offset.
    const std::string& detail() const { return detail_; }

  private:
    int64_t offset_;
    std::string detail_;
};

// Where the archive lies in the file.
enum class Layout {
    ebook,   // the file ends with the int32 archive offset
    archive, // a bare archive starting at byte 0, nothing behind its end mark
};

// One chunk record: its data lies at dataOffset; length > 0 is a zlib stream
// of that many bytes, length < 0 means -length bytes stored as they are. The
// record's length field lies at dataOffset - 4.
struct ChunkRecord {
    int64_t dataOffset = 0;
    int32_t length = 0;

    int64_t recordOffset() const { return dataOffset - 4; }
    bool stored() const { return length < 0; }
    int32_t dataSize() const { return length < 0 ? -length : length; }
};

struct Entry {
    std::string name;
    int32_t dosDate = 0;     // DOS date/time in local time, or -1
    int64_t entryOffset = 0; // offset of the name length field
    int64_t nameOffset = 0;  // offset of the name bytes
    int64_t dateOffset = 0;  // offset of the date field
    bool hasChunkStream = false;
    int64_t markerOffset = -1;     // offset of the chunk marker, or -1
    int64_t terminatorOffset = -1; // offset of the chunk terminator, or -1
    std::vector<ChunkRecord> records;
    int64_t storedBytes = 0; // sum of the records' data sizes

    // Offset just past the entry: where the next entry or the end mark lies.
    int64_t endOffset() const { return hasChunkStream ? terminatorOffset + 4 : dateOffset + 4; }
};

struct ArchiveIndex {
    std::string title;
    int32_t totalSize = 0;
    int32_t fileCount = 0;
    int64_t archiveOffset = 0; // offset of the archive's first byte in the file
    int64_t endOffset = 0;     // offset of the end mark
    std::vector<Entry> entries;
};

// How much of the archive is indexed when it is opened.
enum class Indexing {
    whole,      // every entry, kept in entries()
    headerOnly, // the header only: entries() is empty; ScanEntries walks them
};

// Names are compared lower-cased in the letters A to Z only.
using platform::LowerAscii;

// An open, indexed archive. Holds the file open for its lifetime; all
// reading operations are const and may run from several threads at once.
class ArchiveReader {
  public:
    // Opens path and indexes it. Throws platform::Error when the file cannot
    // be opened or read, FormatError when its bytes are malformed.
    explicit ArchiveReader(const std::string& path, Layout layout = Layout::ebook,
                           Indexing indexing = Indexing::whole);
    ~ArchiveReader();
    ArchiveReader(ArchiveReader&& other) noexcept;
    ArchiveReader& operator=(ArchiveReader&& other) noexcept;
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    const ArchiveIndex& index() const { return index_; }
    const std::vector<Entry>& entries() const { return index_.entries; }
    const std::string& path() const { return path_; }
    Layout layout() const { return layout_; }
    int64_t fileSize() const { return fileSize_; }
    // Offset just past the archive: the file size, less 4 for an ebook.
    int64_t archiveLimit() const { return limit_; }

    // Walks the entries in archive order without keeping them, so that an
    // archive of any number of entries costs the memory of one; the entry is
    // valid only during the call. Returns the offset of the end mark. Throws
    // FormatError as indexing does.
    int64_t ScanEntries(const std::function<void(const Entry&)>& visit) const;
    // The first entry, or nothing when the archive has none.
    std::optional<Entry> FirstEntry() const;
    // Where the first entry (or the end mark of an empty archive) lies.
    int64_t FirstEntryOffset() const { return firstEntryOffset_; }
    // Walks the entries from the one at offset (FirstEntryOffset, or an
    // entry's endOffset) in archive order until visit returns false, so that
    // a walk can stop and go on later from where it stopped; visit may take
    // the entry. Returns the offset of the end mark, or -1 when visit
    // stopped the walk. Throws FormatError as indexing does.
    int64_t ScanEntriesFrom(int64_t offset, const std::function<bool(Entry&)>& visit) const;

    // The entry with this name compared without regard to case (A to Z), or
    // nullptr. When names repeat, the first entry wins.
    const Entry* Find(std::string_view name) const;

    // The bytes of one chunk: a compressed record inflated (1 to 16384
    // bytes, one complete zlib stream using all of the record), or the stored
    // bytes. Throws FormatError naming the record's offset.
    std::string ReadChunk(const ChunkRecord& record) const;
    std::string ReadChunk(const Entry& entry, size_t chunk) const;

    // All bytes of an entry, its chunks one after the other.
    std::string ReadEntry(const Entry& entry) const;
    // The same, handed out a chunk at a time, so that large entries need not
    // be held in memory. The view is valid only during the call.
    void ReadEntryChunks(const Entry& entry,
                         const std::function<void(std::string_view chunk)>& sink) const;
    // The entry's size in bytes, found by inflating its compressed records.
    int64_t UncompressedSize(const Entry& entry) const;

  private:
    void Close() noexcept;

    std::string path_;
    Layout layout_ = Layout::ebook;
    int fd_ = -1;
    int64_t fileSize_ = 0;
    int64_t limit_ = 0;
    int64_t firstEntryOffset_ = 0;
    ArchiveIndex index_;
    std::unordered_map<std::string, size_t> byName_;
};

// Progress of a long check: bytes of chunk data handled so far, and in all.
using VerifyProgress = std::function<void(int64_t done, int64_t total)>;

// Reads the whole archive, inflates every record and checks every rule of
// the format: sane lengths, names of at least one byte and unique without
// regard to case, valid dates, exact chunk markers, record lengths within
// 1..16384, records that inflate to exactly one chunk, every chunk of an
// entry but the last holding 16384 bytes, a file count no smaller than the
// number of entries, and the end mark as the archive's last four bytes.
// The total size is not checked: files may change while an archive is made.
// Returns nothing when the archive is sound, else its first fault. Throws
// platform::Error when the file cannot be opened or read.
std::optional<FormatError> Verify(const std::string& path, Layout layout = Layout::ebook,
                                  const VerifyProgress& progress = {});
// The same for an archive that is already open (indexed or not); entries
// are scanned rather than held, so memory stays small for any number.
std::optional<FormatError> Verify(const ArchiveReader& reader, const VerifyProgress& progress = {});

} // namespace archive
