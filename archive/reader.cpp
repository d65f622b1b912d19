/*
 * Reads archives in the layout of format.h, either as a plain file or as an ebook whose last four
 * bytes give the archive's offset, and checks them. ArchiveReader opens the file, finds the
 * archive's start and has an Indexer read the header; with Indexing::whole it also walks every
 * entry into index_ and byName_. Each later walk (ScanEntries, ScanEntriesFrom, FirstEntry) uses a
 * fresh Indexer over the same descriptor and limit_, and ReadChunk reads and inflates single
 * records. Verify walks the entries twice, once for structure and counts and once for names, dates
 * and chunk contents, then checks what lies behind the end mark. Faults are reported as
 * FormatError, which carries the byte offset where they lie.
 */
#include "archive/reader.h"

#include "archive/format.h"
#include "platform/fileio.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <zlib.h>

namespace archive {

namespace {

// FormatError's constructor uses this text for the full message and keeps the bare detail apart,
// so a caller gets the offset both ways.
std::string FormatMessage(int64_t offset, const std::string& detail) {
    return "at byte " + std::to_string(offset) + ": " + detail;
}

// Picks the plural from the count: Bytes("byte", 1) gives "1 byte", and Bytes("byte", 5) gives "5
// bytes".
std::string Bytes(const std::string& what, int64_t count) {
    return std::to_string(count) + (count == 1 ? " " + what : " " + what + "s");
}

// "1 byte remains", "5 bytes remain"
std::string BytesVerb(int64_t count, const char* verb) {
    // The verb takes an "s" only when the count is 1, so that it agrees with the singular noun.
    return Bytes("byte", count) + " " + verb + (count == 1 ? "s" : "");
}

// Gives two upper-case hex digits per byte, separated by single spaces, so {0x45, 0x43} becomes
// "45 43". part has room for the two digits and snprintf's terminating zero.
std::string HexBytes(const unsigned char* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X", bytes[i]);
        if (i > 0) {
            text += ' ';
        }
        text += part;
    }
    return text;
}

// True for a value that differs from the chunk marker in exactly one byte: a
// damaged marker rather than a name length (such a name would be at least
// 17,731 bytes long, far beyond any path).
bool NearMarker(int32_t value) {
    // The XOR is nonzero in exactly the bytes where value and the marker differ. A value equal to
    // the marker counts 0 and is not near; the callers test for equality on their own.
    uint32_t diff = static_cast<uint32_t>(value) ^ static_cast<uint32_t>(kChunkMarkerValue);
    int differing = 0;
    for (int i = 0; i < 4; ++i) {
        if ((diff >> (8 * i)) & 0xFF) {
            ++differing;
        }
    }
    return differing == 1;
}

// Unpacks a DOS date/time (date in the high 16 bits, time in the low 16) and checks month 1 to 12,
// day at least 1, hour, minute and two-second units. The year bits are not looked at, and the day
// is not checked against the month's length.
bool ValidDosDate(int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    unsigned month = (v >> 21) & 0x0F;
    unsigned day = (v >> 16) & 0x1F;
    unsigned hour = (v >> 11) & 0x1F;
    unsigned minute = (v >> 5) & 0x3F;
    unsigned halfSeconds = v & 0x1F;
    return month >= 1 && month <= 12 && day >= 1 && hour <= 23 && minute <= 59 && halfSeconds <= 29;
}

// Reads exactly count bytes at offset. A file that ends early (it shrank
// after it was opened) is a format fault at the first missing byte.
void ReadAt(int fd, const std::string& path, int64_t offset, void* buffer, size_t count) {
    // ReadAtMost reports a read error through error and returns how many bytes it got.
    int error = 0;
    const size_t done = platform::ReadAtMost(fd, offset, buffer, count, &error);
    if (error != 0) {
        throw platform::Error("Cannot read file " + path + ": " + std::strerror(error));
    }
    // A short count with no error means the file ended, so the fault's offset is the first byte
    // that did not come.
    if (done < count) {
        throw FormatError(offset + static_cast<int64_t>(done),
                          "the file ends here; it was shortened while it was read");
    }
}

// Inflates one compressed record's data into out (which it resizes).
// Returns an empty string on success, else what is wrong.
std::string InflateRecord(const std::string& data, std::string& out) {
    // One byte more than a chunk can hold, so that a stream which inflates past kChunkSize leaves
    // evidence: it produces kChunkSize + 1 bytes or fills the buffer.
    out.resize(static_cast<size_t>(kChunkSize) + 1);
    // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocators.
    // inflateInit expects the zlib wrapper, which matches the streams that ChunkCompressor writes.
    z_stream zs{};
    int ret = inflateInit(&zs);
    if (ret == Z_MEM_ERROR) {
        throw std::bad_alloc();
    }
    if (ret != Z_OK) {
        throw platform::Error("zlib cannot start a decompressor");
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    // A single call with Z_FINISH, given the whole record and the whole buffer. The results are
    // copied out before inflateEnd releases the stream.
    ret = inflate(&zs, Z_FINISH);
    std::string zlibMessage = zs.msg != nullptr ? zs.msg : "";
    size_t produced = zs.total_out;
    size_t unused = zs.avail_in;
    bool outputFull = zs.avail_out == 0;
    inflateEnd(&zs);
    out.resize(produced);

    std::string length = Bytes("byte", static_cast<int64_t>(data.size()));
    switch (ret) {
    // Even a stream that ended cleanly fails when it produced too many bytes, when bytes of the
    // record remain behind it, or when it produced no bytes at all.
    case Z_STREAM_END:
        if (produced > static_cast<size_t>(kChunkSize)) {
            break; // reported below
        }
        if (unused != 0) {
            return "the zlib stream of the chunk record ends after " +
                   std::to_string(data.size() - unused) + " of its " + length;
        }
        if (produced == 0) {
            return "the chunk record's zlib stream inflates to no bytes";
        }
        return {};
    case Z_NEED_DICT:
        return "the chunk record's zlib stream asks for a preset dictionary";
    case Z_DATA_ERROR:
        return "the chunk record of " + length + " is not a valid zlib stream" +
               (zlibMessage.empty() ? "" : " (" + zlibMessage + ")");
    case Z_MEM_ERROR:
        throw std::bad_alloc();
    // Anything else, typically Z_BUF_ERROR, depends on which side ran out. With room left in the
    // output, the input ended mid-stream. With the output full, the stream wants more than 16385
    // bytes: a stream of 20000 bytes, for instance, fills all 16385 and gets the overflow message.
    default:
        if (!outputFull) {
            return "the zlib stream of the chunk record is incomplete: it needs more than the "
                   "record's " +
                   length;
        }
        break;
    }
    return "the chunk record's zlib stream inflates to more than " + std::to_string(kChunkSize) +
           " bytes";
}

// Walks the archive's fields, reading only the fields themselves and
// skipping the chunk data. Fields are read through a small buffer, so that
// the fields of an entry and its short records take one read together.
class Indexer {
  public:
    // Keeps a reference to path, so the string must outlive the Indexer; ArchiveReader passes its
    // own path_ member.
    Indexer(int fd, const std::string& path, int64_t limit) : fd_(fd), path_(path), limit_(limit) {}

    // Counts the bytes from pos up to limit_, and gives 0 at or beyond it, so an ebook's trailing
    // offset is never read as archive.
    int64_t Remaining(int64_t pos) const { return pos < limit_ ? limit_ - pos : 0; }

    // The int32 at pos; the archive must not end before its four bytes.
    int32_t Int32(int64_t pos, const char* field) {
        unsigned char bytes[4];
        Read(pos, bytes, 4, field);
        return GetInt32(bytes);
    }

    // Tells a field that would begin exactly at the end apart from one cut short. With 2 bytes
    // left before the date, for example: "the archive ends inside the date (2 bytes remain of 4)".
    void Read(int64_t pos, void* buffer, size_t count, const char* field) {
        int64_t remaining = Remaining(pos);
        if (remaining < static_cast<int64_t>(count)) {
            if (remaining == 0) {
                throw FormatError(pos,
                                  std::string("the archive ends where the ") + field + " belongs");
            }
            throw FormatError(pos, std::string("the archive ends inside the ") + field + " (" +
                                       BytesVerb(remaining, "remain") + " of " +
                                       std::to_string(count) + ")");
        }
        ReadBuffered(pos, buffer, count);
    }

    // A length field's value must be non-negative and fit before the end.
    void CheckLength(int64_t pos, int64_t length, const char* field) {
        if (length < 0) {
            throw FormatError(pos,
                              std::string(field) + " " + std::to_string(length) + " is negative");
        }
        int64_t remaining = Remaining(pos + 4);
        if (length > remaining) {
            throw FormatError(pos, std::string(field) + " " + std::to_string(length) +
                                       " runs past the end of the archive (" +
                                       BytesVerb(remaining, "remain") + ")");
        }
    }

    // Expects a length that CheckLength has already accepted.
    void Text(int64_t pos, int32_t length, std::string& text) {
        text.resize(static_cast<size_t>(length));
        if (length > 0) {
            ReadBuffered(pos, text.data(), text.size());
        }
    }

    // The header's fields; returns the offset of the first entry.
    int64_t Header(ArchiveIndex& index, int64_t start) {
        int64_t pos = start;
        index.archiveOffset = start;
        int32_t titleLength = Int32(pos, "title length");
        CheckLength(pos, titleLength, "title length");
        Text(pos + 4, titleLength, index.title);
        pos += 4 + titleLength;
        index.totalSize = Int32(pos, "total size");
        pos += 4;
        index.fileCount = Int32(pos, "file count");
        pos += 4;
        return pos;
    }

    // Hands every entry from pos on to visit, in one Entry that is reused,
    // until visit returns false; returns the offset of the end mark, or -1
    // when visit stopped the walk.
    int64_t Entries(int64_t pos, const std::function<bool(Entry&)>& visit) {
        // Every field of the reused Entry is reset or reassigned on each pass. A visit that moves
        // the entry away, as whole indexing does, therefore leaves nothing behind for the next
        // entry.
        Entry entry;
        for (;;) {
            int64_t entryPos = pos;
            int32_t nameLength = Int32(pos, "next entry or end mark");
            if (nameLength == 0) {
                return pos;
            }
            // A name length equal to the chunk marker, or one byte away from it, means a chunk
            // stream stands where an entry or the end mark should start, so it is reported as that
            // and not as a huge name.
            if (nameLength == kChunkMarkerValue || NearMarker(nameLength)) {
                unsigned char bytes[4];
                PutBytes(bytes, nameLength);
                throw FormatError(pos, "a name length or the end mark belongs here, but the bytes "
                                       "are " +
                                           HexBytes(bytes, 4) + ", like a chunk marker");
            }
            CheckLength(pos, nameLength, "name length");
            entry.hasChunkStream = false;
            entry.markerOffset = -1;
            entry.terminatorOffset = -1;
            entry.records.clear();
            entry.storedBytes = 0;
            entry.entryOffset = entryPos;
            entry.nameOffset = pos + 4;
            Text(entry.nameOffset, nameLength, entry.name);
            pos = entry.nameOffset + nameLength;
            entry.dateOffset = pos;
            entry.dosDate = Int32(pos, "date");
            pos += 4;

            // This int32 is only peeked at: unless it is the marker, pos stays put, and the next
            // pass reads the same bytes as the following name length or the end mark.
            int32_t next = Int32(pos, "chunk marker, next entry or end mark");
            if (next == kChunkMarkerValue) {
                entry.hasChunkStream = true;
                entry.markerOffset = pos;
                pos += 4;
                pos = IndexRecords(entry, pos);
            } else if (NearMarker(next)) {
                unsigned char bytes[4];
                PutBytes(bytes, next);
                throw FormatError(pos, "damaged chunk marker: the bytes are " + HexBytes(bytes, 4) +
                                           " instead of 45 43 32 00");
            }
            // A false from visit stops the walk at once; the caller gets -1 in place of the end
            // mark's offset.
            if (!visit(entry)) {
                return -1;
            }
        }
    }

  private:
    // Little-endian, so that HexBytes shows the bytes in the order they lie in the file.
    static void PutBytes(unsigned char* bytes, int32_t value) {
        uint32_t v = static_cast<uint32_t>(value);
        for (int i = 0; i < 4; ++i) {
            bytes[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
        }
    }

    // Records up to and including the terminator; returns the offset behind it.
    int64_t IndexRecords(Entry& entry, int64_t pos) {
        // Each record is stored as the offset of its data and its signed length. storedBytes adds
        // up bytes as they lie in the archive, not inflated sizes.
        for (;;) {
            int32_t length = Int32(pos, "chunk record length or chunk terminator");
            if (length == 0) {
                entry.terminatorOffset = pos;
                return pos + 4;
            }
            // The writer's output buffer holds kChunkSize bytes, so neither a zlib record nor a
            // stored one can be longer.
            if (length > kChunkSize || length < -kChunkSize) {
                throw FormatError(pos, "chunk record length " + std::to_string(length) +
                                           " is out of range (-16384 to 16384)");
            }
            // Negating is safe here, because the range check has already bounded length to -16384.
            int32_t size = length < 0 ? -length : length;
            int64_t remaining = Remaining(pos + 4);
            if (size > remaining) {
                throw FormatError(pos, "chunk record of " + Bytes("byte", size) +
                                           " runs past the end of the archive (" +
                                           BytesVerb(remaining, "remain") + ")");
            }
            entry.records.push_back({pos + 4, length});
            entry.storedBytes += size;
            pos += 4 + size;
        }
    }

    // Reads count bytes at pos through the buffer; fields longer than the
    // buffer are read directly.
    void ReadBuffered(int64_t pos, void* out, size_t count) {
        // A field larger than the 4096-byte buffer, such as a long title or name, goes straight to
        // ReadAt.
        if (count > sizeof buffer_) {
            ReadAt(fd_, path_, pos, out, count);
            return;
        }
        // The buffer is refilled from pos whenever the requested range is not wholly inside what
        // it holds.
        if (pos < bufferStart_ ||
            pos + static_cast<int64_t>(count) > bufferStart_ + bufferLength_) {
            // Fields that follow the buffered ones come a buffer at a time;
            // after a skip over chunk data (large records) a short read does,
            // since the next field lies a record further on.
            const bool skipped = pos > bufferStart_ + bufferLength_ + kSkipRead;
            size_t wanted = static_cast<size_t>(
                std::min<int64_t>(skipped ? kSkipRead : sizeof buffer_, Remaining(pos)));
            wanted = std::max(wanted, count); // the caller checked that count remain
            bufferStart_ = pos;
            bufferLength_ = static_cast<int64_t>(platform::ReadAtMost(fd_, pos, buffer_, wanted));
            if (bufferLength_ < static_cast<int64_t>(count)) {
                // Fails as an unbuffered read does: a read error, or the
                // file shortened after it was opened.
                bufferLength_ = 0;
                ReadAt(fd_, path_, pos, out, count);
                return;
            }
        }
        // The range now lies inside the buffer, and pos - bufferStart_ is its position there.
        std::memcpy(out, buffer_ + (pos - bufferStart_), count);
    }

    int fd_;
    const std::string& path_;
    int64_t limit_;
    // After a skip only the next record's length field is needed nearby, so a short read saves
    // fetching chunk data that will be skipped anyway.
    static constexpr int64_t kSkipRead = 256;
    char buffer_[4096];
    int64_t bufferStart_ = 0;
    int64_t bufferLength_ = 0;
};

// FNV-1a of the name lower-cased in A to Z.
uint64_t NameHash(std::string_view name) {
    // Lower-cases in A to Z exactly as LowerAscii does for byName_ and RepeatedNames, so names
    // that are equal without regard to case always hash alike.
    uint64_t hash = platform::kFnvBasis;
    for (char c : name) {
        hash = platform::FnvMix(hash, static_cast<unsigned char>(platform::LowerAsciiChar(c)));
    }
    return hash;
}

} // namespace

FormatError::FormatError(int64_t offset, const std::string& detail)
    : platform::Error(FormatMessage(offset, detail), platform::ErrorKind::format), offset_(offset),
      detail_(detail) {}

// The try block closes the descriptor on any throw, because the destructor does not run for a
// constructor that throws.
ArchiveReader::ArchiveReader(const std::string& path, Layout layout, Indexing indexing)
    : path_(path), layout_(layout) {
    fd_ = platform::OpenRegularFileOrThrow(path);
    try {
        struct stat info {};
        if (fstat(fd_, &info) != 0) {
            throw platform::CannotOpen(path);
        }
        fileSize_ = info.st_size;
        int64_t start = 0;
        // In an ebook, limit_ stops before the trailing offset. A start equal to limit_ is
        // accepted here, and Header then fails with "the archive ends where the title length
        // belongs".
        if (layout == Layout::ebook) {
            if (fileSize_ < kOffsetSize) {
                throw FormatError(0, "the file is " + Bytes("byte", fileSize_) +
                                         " long, too short to end with an archive offset");
            }
            limit_ = fileSize_ - kOffsetSize;
            unsigned char bytes[4];
            ReadAt(fd_, path_, limit_, bytes, 4);
            start = GetInt32(bytes);
            if (start < 0 || start > limit_) {
                throw FormatError(limit_, "the archive offset " + std::to_string(start) +
                                              " lies outside the file (0 to " +
                                              std::to_string(limit_) + ")");
            }
        } else {
            limit_ = fileSize_;
        }
        Indexer indexer(fd_, path_, limit_);
        firstEntryOffset_ = indexer.Header(index_, start);
        // With headerOnly, index_.entries stays empty and Find never finds anything. emplace keeps
        // the first index for a name that repeats without regard to case.
        if (indexing == Indexing::whole) {
            index_.endOffset = indexer.Entries(firstEntryOffset_, [this](Entry& entry) {
                index_.entries.push_back(std::move(entry));
                return true;
            });
            for (size_t i = 0; i < index_.entries.size(); ++i) {
                byName_.emplace(LowerAscii(index_.entries[i].name), i);
            }
        }
    } catch (...) {
        Close();
        throw;
    }
}

ArchiveReader::~ArchiveReader() {
    Close();
}

// The other reader's descriptor becomes -1, so its destructor leaves the moved descriptor open.
ArchiveReader::ArchiveReader(ArchiveReader&& other) noexcept
    : path_(std::move(other.path_)), layout_(other.layout_), fd_(std::exchange(other.fd_, -1)),
      fileSize_(other.fileSize_), limit_(other.limit_), firstEntryOffset_(other.firstEntryOffset_),
      index_(std::move(other.index_)), byName_(std::move(other.byName_)) {}

// The self-move guard keeps Close from shutting the descriptor this reader still needs.
ArchiveReader& ArchiveReader::operator=(ArchiveReader&& other) noexcept {
    if (this != &other) {
        Close();
        path_ = std::move(other.path_);
        layout_ = other.layout_;
        fd_ = std::exchange(other.fd_, -1);
        fileSize_ = other.fileSize_;
        limit_ = other.limit_;
        firstEntryOffset_ = other.firstEntryOffset_;
        index_ = std::move(other.index_);
        byName_ = std::move(other.byName_);
    }
    return *this;
}

// Setting fd_ to -1 makes a second Close, and the destructor after an explicit one, do nothing.
void ArchiveReader::Close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Works with either indexing mode and cannot be stopped. It returns the end mark's offset, and any
// FormatError of the walk propagates.
int64_t ArchiveReader::ScanEntries(const std::function<void(const Entry&)>& visit) const {
    return Indexer(fd_, path_, limit_).Entries(firstEntryOffset_, [&visit](Entry& entry) {
        visit(entry);
        return true;
    });
}

int64_t ArchiveReader::ScanEntriesFrom(int64_t offset,
                                       const std::function<bool(Entry&)>& visit) const {
    return Indexer(fd_, path_, limit_).Entries(offset, visit);
}

// Stops the walk after the first entry. The result is empty when the end mark comes first, and a
// faulty first entry throws.
std::optional<Entry> ArchiveReader::FirstEntry() const {
    std::optional<Entry> first;
    Indexer(fd_, path_, limit_).Entries(firstEntryOffset_, [&first](Entry& entry) {
        first = std::move(entry);
        return false;
    });
    return first;
}

// Looks up only what whole indexing filled in.
const Entry* ArchiveReader::Find(std::string_view name) const {
    auto found = byName_.find(LowerAscii(name));
    return found == byName_.end() ? nullptr : &index_.entries[found->second];
}

// The record may come from the caller rather than from the index, so its length and place are
// checked again. Comparing dataOffset with limit_ - size avoids overflowing dataOffset + size.
std::string ArchiveReader::ReadChunk(const ChunkRecord& record) const {
    int64_t recordPos = record.recordOffset();
    if (record.length == 0 || record.length > kChunkSize || record.length < -kChunkSize) {
        throw FormatError(recordPos,
                          "chunk record length " + std::to_string(record.length) + " is invalid");
    }
    int32_t size = record.dataSize();
    if (record.dataOffset < 0 || record.dataOffset > limit_ - size) {
        throw FormatError(recordPos,
                          "chunk record of " + Bytes("byte", size) + " lies outside the archive");
    }
    std::string data(static_cast<size_t>(size), '\0');
    ReadAt(fd_, path_, record.dataOffset, data.data(), data.size());
    // Stored records are returned as they are; only zlib records are inflated.
    if (record.stored()) {
        return data;
    }
    std::string chunk;
    std::string problem = InflateRecord(data, chunk);
    if (!problem.empty()) {
        throw FormatError(recordPos, problem);
    }
    return chunk;
}

// A chunk number past the entry's records throws std::out_of_range, not FormatError.
std::string ArchiveReader::ReadChunk(const Entry& entry, size_t chunk) const {
    if (chunk >= entry.records.size()) {
        throw std::out_of_range("entry " + entry.name + " has no chunk " + std::to_string(chunk));
    }
    return ReadChunk(entry.records[chunk]);
}

// Inflates the chunks one at a time and appends each to the result.
std::string ArchiveReader::ReadEntry(const Entry& entry) const {
    std::string bytes;
    ReadEntryChunks(entry, [&bytes](std::string_view chunk) { bytes.append(chunk); });
    return bytes;
}

void ArchiveReader::ReadEntryChunks(const Entry& entry,
                                    const std::function<void(std::string_view)>& sink) const {
    for (const ChunkRecord& record : entry.records) {
        std::string chunk = ReadChunk(record);
        sink(chunk);
    }
}

// Stored records count their length without being read; a zlib record has to be inflated to learn
// its size.
int64_t ArchiveReader::UncompressedSize(const Entry& entry) const {
    int64_t size = 0;
    for (const ChunkRecord& record : entry.records) {
        size +=
            record.stored() ? record.dataSize() : static_cast<int64_t>(ReadChunk(record).size());
    }
    return size;
}

namespace {

// Where each entry whose name repeats an earlier one's (without regard to
// case) lies, and where that earlier one lies. Only 16 bytes per entry are
// held: names are compared by hash, and only names whose hashes meet are
// read again.
std::unordered_map<int64_t, int64_t>
RepeatedNames(const ArchiveReader& reader, std::vector<std::pair<uint64_t, int64_t>> names) {
    // After sorting by hash, equal hashes sit side by side. Every member of a run of equal hashes
    // becomes a suspect, three alike giving three suspects.
    std::sort(names.begin(), names.end());
    std::unordered_set<int64_t> suspects;
    for (size_t i = 1; i < names.size(); ++i) {
        if (names[i].first == names[i - 1].first) {
            suspects.insert(names[i - 1].second);
            suspects.insert(names[i].second);
        }
    }
    std::unordered_map<int64_t, int64_t> repeats;
    if (suspects.empty()) {
        return repeats;
    }
    // The second walk compares only the suspects' real lower-cased names, so a hash collision
    // between different names is not reported. The first entry in file order keeps the name, and
    // each later one maps to it.
    std::unordered_map<std::string, int64_t> first;
    reader.ScanEntries([&](const Entry& entry) {
        if (suspects.count(entry.entryOffset) != 0) {
            auto [earlier, fresh] = first.emplace(LowerAscii(entry.name), entry.entryOffset);
            if (!fresh) {
                repeats.emplace(entry.entryOffset, earlier->second);
            }
        }
    });
    return repeats;
}

} // namespace

// Any structural fault the walk meets ends the check as FormatError. The stored bytes and name
// hashes gathered here feed the progress counts and the name check that follow.
std::optional<FormatError> Verify(const ArchiveReader& reader, const VerifyProgress& progress) {
    // First the structure of every entry, which also counts them.
    size_t count = 0;
    int64_t total = 0;
    int64_t endOffset = 0;
    std::vector<std::pair<uint64_t, int64_t>> names;
    try {
        endOffset = reader.ScanEntries([&](const Entry& entry) {
            ++count;
            total += entry.storedBytes;
            names.emplace_back(NameHash(entry.name), entry.entryOffset);
        });
    } catch (const FormatError& error) {
        return error;
    }

    const ArchiveIndex& index = reader.index();
    // The total size comes right after the title. With the archive at 0 and a 5-byte title, it
    // lies at byte 9 and the file count at byte 13.
    int64_t totalSizePos = index.archiveOffset + 4 + static_cast<int64_t>(index.title.size());
    if (index.totalSize < 0) {
        return FormatError(totalSizePos,
                           "the total size " + std::to_string(index.totalSize) + " is negative");
    }
    if (index.fileCount < 0) {
        return FormatError(totalSizePos + 4,
                           "the file count " + std::to_string(index.fileCount) + " is negative");
    }
    // Only a count smaller than the number of entries is refused; a larger file count passes.
    if (static_cast<size_t>(index.fileCount) < count) {
        return FormatError(totalSizePos + 4, "the file count " + std::to_string(index.fileCount) +
                                                 " is smaller than the number of entries (" +
                                                 std::to_string(count) + ")");
    }

    // Progress is counted in stored bytes, the measure used for total, so done reaches total
    // exactly after the last record.
    int64_t done = 0;
    if (progress) {
        progress(done, total);
    }
    try {
        const std::unordered_map<int64_t, int64_t> repeats =
            RepeatedNames(reader, std::move(names));
        // Per entry, the checks run in order: the repeated name, the date (-1 is accepted), an
        // empty chunk stream, then every chunk inflated, with each one before the last required to
        // hold exactly 16384 bytes.
        reader.ScanEntries([&](const Entry& entry) {
            if (auto repeat = repeats.find(entry.entryOffset); repeat != repeats.end()) {
                throw FormatError(
                    entry.entryOffset,
                    "the name \"" + entry.name + "\" repeats the name of the entry at byte " +
                        std::to_string(repeat->second) + " (names compare without regard to case)");
            }
            if (entry.dosDate != -1 && !ValidDosDate(entry.dosDate)) {
                throw FormatError(entry.dateOffset, "the date " + std::to_string(entry.dosDate) +
                                                        " is not a DOS date/time");
            }
            if (entry.hasChunkStream && entry.records.empty()) {
                throw FormatError(entry.terminatorOffset,
                                  "chunk record length 0 right after the chunk marker: the "
                                  "chunk stream holds no record");
            }
            for (size_t i = 0; i < entry.records.size(); ++i) {
                const ChunkRecord& record = entry.records[i];
                std::string chunk = reader.ReadChunk(record);
                if (i + 1 < entry.records.size() && chunk.size() != size_t(kChunkSize)) {
                    throw FormatError(record.recordOffset(),
                                      "chunk " + std::to_string(i + 1) + " of " +
                                          std::to_string(entry.records.size()) + " holds " +
                                          Bytes("byte", static_cast<int64_t>(chunk.size())) +
                                          "; every chunk but the last holds 16384");
                }
                done += record.dataSize();
                if (progress) {
                    progress(done, total);
                }
            }
        });
    } catch (const FormatError& error) {
        return error;
    }

    // endOffset is the end mark's own offset, so this counts the bytes after it up to limit_. For
    // example, limit_ 500 with the end mark at 492 gives "4 bytes follow the end mark".
    int64_t behind = reader.archiveLimit() - (endOffset + 4);
    if (behind != 0) {
        return FormatError(
            endOffset + 4,
            BytesVerb(behind, "follow") + " the end mark" +
                (reader.layout() == Layout::ebook ? " before the archive offset" : ""));
    }
    return std::nullopt;
}

// headerOnly is enough, since Verify walks the entries itself. A FormatError from the constructor,
// such as an offset outside the file, becomes the result, while other errors such as a file that
// cannot be opened propagate.
std::optional<FormatError> Verify(const std::string& path, Layout layout,
                                  const VerifyProgress& progress) {
    try {
        ArchiveReader reader(path, layout, Indexing::headerOnly);
        return Verify(reader, progress);
    } catch (const FormatError& error) {
        return error;
    }
}

} // namespace archive
