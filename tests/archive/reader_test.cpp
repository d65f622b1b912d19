// The archive reader over archives built byte by byte here, so that every
// field, and every way of breaking one, is under the test's control.
#include "archive/format.h"
#include "archive/reader.h"
#include "platform/errors.h"
#include "support/testsupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <zlib.h>

using namespace archive;
using testsupport::RandomBytes;
using testsupport::TempDir;
using testsupport::TextBytes;
using testsupport::WriteFile;

namespace {

// Every entry these tests build gets this value as its DOS date, so tests can compare each entry's
// dosDate with one constant.
constexpr int32_t kDate = 711873494; // 14 March 2001, 10:30:44

// Compresses data into a complete zlib stream. compressBound gives the worst-case output size;
// compress2 then lowers size to the bytes it actually wrote, and the string is cut to that length.
// Level 1 is the default; any zlib failure throws, so a test never builds an archive from a
// half-written stream.
std::string Zlib(std::string_view data, int level = 1) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    int ret = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                        reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uLong>(data.size()), level);
    if (ret != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(size);
    return out;
}

// Writes archive fields one after the other, behind an optional template.
class Builder {
  public:
    // base_ records how long the prefix is, and so the absolute offset where the archive begins.
    // Because bytes_ starts with the prefix, pos() and the offsets written down from it are
    // offsets in the whole file, not in the archive alone.
    explicit Builder(std::string prefix = {}) : bytes_(std::move(prefix)), base_(bytes_.size()) {}

    // The offset at which the next field will be written. Tests store it just before writing a
    // field, to learn the offset the reader should report for that field.
    int64_t pos() const { return static_cast<int64_t>(bytes_.size()); }
    std::string& bytes() { return bytes_; }

    // Appends one 32-bit field through PutInt32 from the format header, so the byte order always
    // matches what the reader decodes.
    Builder& Int(int32_t value) {
        PutInt32(bytes_, value);
        return *this;
    }
    Builder& Raw(std::string_view data) {
        bytes_.append(data);
        return *this;
    }
    // Writes the archive header: the title's length, then the title, then the total size, then the
    // file count. For the title "Ebook" this is 4 + 5 + 4 + 4 = 17 bytes, which is why the first
    // entry of an archive with that title sits 17 bytes after base_.
    Builder& Header(std::string_view title, int32_t totalSize, int32_t fileCount) {
        Int(static_cast<int32_t>(title.size())).Raw(title);
        return Int(totalSize).Int(fileCount);
    }
    Builder& Name(std::string_view name) {
        return Int(static_cast<int32_t>(name.size())).Raw(name);
    }
    Builder& Marker() { return Raw(std::string_view(kChunkMarker, 4)); }
    // A chunk record is a 32-bit length followed by its bytes. A positive length marks a zlib
    // stream and a negative length marks bytes stored as they are. Record writes whatever length
    // it is given, so the fault tests can write lengths that do not match the data.
    Builder& Record(int32_t length, std::string_view data) { return Int(length).Raw(data); }
    Builder& Compressed(std::string_view zlibStream) {
        return Record(static_cast<int32_t>(zlibStream.size()), zlibStream);
    }
    // The length is negated: a stored chunk of 100 bytes gets the length field -100.
    Builder& Stored(std::string_view chunk) {
        return Record(-static_cast<int32_t>(chunk.size()), chunk);
    }
    // An entry as the writer makes it: 16384-byte chunks, each stored when
    // its zlib stream does not fit into 16384 bytes.
    Builder& File(std::string_view name, int32_t date, std::string_view data) {
        // An entry always begins with its name and date. An entry with no data ends here, with no
        // marker, no records and no terminator, so the next entry or the end mark follows at once.
        Name(name).Int(date);
        if (data.empty()) {
            return *this;
        }
        Marker();
        // The last chunk holds whatever remains. For 20000 bytes, that gives chunks of 16384 and
        // 3616 bytes.
        for (size_t at = 0; at < data.size(); at += kChunkSize) {
            std::string_view chunk = data.substr(at, kChunkSize);
            std::string stream = Zlib(chunk);
            // If the zlib stream is larger than kChunkSize, the raw chunk is stored instead. Since
            // a chunk never exceeds kChunkSize, either choice keeps the record's length within
            // plus or minus kChunkSize.
            if (stream.size() > static_cast<size_t>(kChunkSize)) {
                Stored(chunk);
            } else {
                Compressed(stream);
            }
        }
        // A zero length ends the chunk stream of this entry.
        return Int(0);
    }
    // The end mark is a zero where the next entry's name length would stand.
    Builder& End() { return Int(0); }

    // The archive followed by its offset, as in an ebook file.
    std::string Ebook() const {
        // Copies the bytes so the builder can still be used afterwards. The archive offset, base_,
        // becomes the file's last 4 bytes, which is why an ebook file is 8 bytes longer than the
        // offset of its end mark: 4 bytes for the mark and 4 for this field.
        std::string file = bytes_;
        PutInt32(file, static_cast<int32_t>(base_));
        return file;
    }

  private:
    std::string bytes_;
    size_t base_;
};

// One archive entry to build: a name and its uncompressed data.
struct Book {
    std::string name;
    std::string data;
};

// The worked example's files and the chunk boundaries.
std::vector<Book> SampleBooks() {
    // The sizes sit around kChunkSize: an empty file, exactly one chunk, one byte over it, and
    // random bytes that do not compress and so end up as stored records. The first three names
    // start with "c:", and the offsets test builds its archive from those three alone.
    return {
        {"c:\\book\\tour.rea", "C:\\Book\\Intro.htm\r\nC:\\Book\\Blank.txt\r\n"},
        {"c:\\book\\intro.htm", TextBytes(20000)},
        {"c:\\book\\blank.txt", ""},
        {"/books/exact.txt", TextBytes(16384)},
        {"/books/one-more.txt", TextBytes(16385)},
        {"/books/picture.jpg", RandomBytes(16384)},
        {"/books/sound.mp3", RandomBytes(40000, 7)},
    };
}

// Every call with the default name writes to the same path, so each table case in a loop replaces
// the file of the case before it.
std::string WriteTo(const TempDir& dir, const std::string& bytes, const char* name = "book") {
    std::string path = dir / name;
    WriteFile(path, bytes);
    return path;
}

// Opens path and reads every entry, to reach faults wherever they lie.
void OpenAndReadAll(const std::string& path, Layout layout) {
    // Building the reader indexes the archive. ReadEntry then inflates each record, so faults in
    // the header, the index or the data all show up in this one call.
    ArchiveReader reader(path, layout);
    for (const Entry& entry : reader.entries()) {
        reader.ReadEntry(entry);
    }
}

} // namespace

class RoundTrip : public ::testing::TestWithParam<Layout> {};

TEST_P(RoundTrip, IndexesAndReadsEveryEntry) {
    // In the ebook layout the archive sits behind a 102400-byte random prefix. The bare layout has
    // no prefix, so its expected archiveOffset is 0.
    Layout layout = GetParam();
    std::string prefix = layout == Layout::ebook ? RandomBytes(102400, 3) : std::string();
    Builder b(prefix);
    // The file count of 9 is higher than the seven entries written, and 20038 is not the sum of
    // the data sizes. The reader must still report both fields exactly as they were written.
    b.Header("Ebook", 20038, 9);
    std::vector<Book> books = SampleBooks();
    std::vector<int64_t> entryOffsets;
    for (const Book& book : books) {
        // Remembers the offset of each entry before it is written, in whole-file terms because the
        // prefix is part of the builder's bytes.
        entryOffsets.push_back(b.pos());
        b.File(book.name, kDate, book.data);
    }
    // The end mark's own offset is taken before End() writes it, since index.endOffset is expected
    // to point at the mark.
    int64_t endOffset = b.pos();
    b.End();
    TempDir dir;
    std::string path = WriteTo(dir, layout == Layout::ebook ? b.Ebook() : b.bytes());

    ArchiveReader reader(path, layout);
    const ArchiveIndex& index = reader.index();
    EXPECT_EQ(index.title, "Ebook");
    EXPECT_EQ(index.totalSize, 20038);
    EXPECT_EQ(index.fileCount, 9);
    EXPECT_EQ(index.archiveOffset, static_cast<int64_t>(prefix.size()));
    EXPECT_EQ(index.endOffset, endOffset);
    ASSERT_EQ(index.entries.size(), books.size());
    for (size_t i = 0; i < books.size(); ++i) {
        const Entry& entry = index.entries[i];
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.name, books[i].name);
        EXPECT_EQ(entry.dosDate, kDate);
        EXPECT_EQ(entry.entryOffset, entryOffsets[i]);
        // The name follows its 4-byte length field, and the date follows the name. For a 16-byte
        // name at entry offset E, the name sits at E+4 and the date at E+20.
        EXPECT_EQ(entry.nameOffset, entryOffsets[i] + 4);
        EXPECT_EQ(entry.dateOffset, entryOffsets[i] + 4 + static_cast<int64_t>(entry.name.size()));
        EXPECT_EQ(entry.hasChunkStream, !books[i].data.empty());
        // The number of records is the data size divided by kChunkSize, rounded up: 0 for an empty
        // file, 1 for 16384 bytes, 2 for 16385 bytes.
        EXPECT_EQ(entry.records.size(), (books[i].data.size() + kChunkSize - 1) / kChunkSize);
        int64_t stored = 0;
        for (const ChunkRecord& record : entry.records) {
            // Each length field holds the record's length.
            EXPECT_EQ(testsupport::Int32At(b.bytes(), record.recordOffset()), record.length);
            // storedBytes is expected to be the sum of the record data sizes, so it is counted up
            // here record by record.
            stored += record.dataSize();
        }
        EXPECT_EQ(entry.storedBytes, stored);
        EXPECT_EQ(reader.ReadEntry(entry), books[i].data);
        EXPECT_EQ(reader.UncompressedSize(entry), static_cast<int64_t>(books[i].data.size()));
    }
    // Verify finds nothing wrong, even though the file count and total size do not match the
    // entries.
    EXPECT_FALSE(Verify(path, layout).has_value());
}

INSTANTIATE_TEST_SUITE_P(Layouts, RoundTrip, ::testing::Values(Layout::ebook, Layout::archive),
                         [](const auto& info) {
                             // The test names are taken from the layout, so a failure shows which
                             // layout broke.
                             return info.param == Layout::ebook ? "Ebook" : "BareArchive";
                         });

TEST(Reader, FindsTheWorkedExampleFieldsAtTheirOffsets) {
    // The prefix is 102400 bytes, and the 17-byte header puts the first entry at 102417. Its name,
    // "c:\book\tour.rea", is 16 bytes long and starts at 102421, so the date is at 102437 and the
    // marker at 102441. After the 4-byte marker and the 4-byte record length, the record's data
    // begins at 102449.
    Builder b(std::string(102400, 'T'));
    // Header and fileCount 3 match the three "c:" books picked below.
    b.Header("Ebook", 20038, 3);
    for (const Book& book : SampleBooks()) {
        if (book.name.starts_with("c:")) {
            b.File(book.name, kDate, book.data);
        }
    }
    b.End();
    TempDir dir;
    std::string path = WriteTo(dir, b.Ebook());

    // No layout is passed; an ebook file is expected to be read by default.
    ArchiveReader reader(path);
    const auto& entries = reader.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].entryOffset, 102417);
    EXPECT_EQ(entries[0].nameOffset, 102421);
    EXPECT_EQ(entries[0].dateOffset, 102437);
    EXPECT_EQ(entries[0].markerOffset, 102441);
    ASSERT_EQ(entries[0].records.size(), 1u);
    EXPECT_EQ(entries[0].records[0].dataOffset, 102449);
    // Intro.htm: two compressed chunks of 16,384 and 3,616 bytes.
    ASSERT_EQ(entries[1].records.size(), 2u);
    // A positive length means the first chunk of Intro.htm was written as a zlib stream, not
    // stored.
    EXPECT_GT(entries[1].records[0].length, 0);
    EXPECT_EQ(reader.ReadChunk(entries[1], 0).size(), 16384u);
    EXPECT_EQ(reader.ReadChunk(entries[1], 1).size(), 3616u);
    EXPECT_FALSE(entries[2].hasChunkStream);
    // An entry without a chunk stream has no marker, and -1 stands in for its marker offset.
    EXPECT_EQ(entries[2].markerOffset, -1);
    // The end mark plus the trailing archive offset are the file's last 8 bytes.
    EXPECT_EQ(reader.index().endOffset + 8, reader.fileSize());
}

TEST(Reader, ChunkBoundariesAndStoredRecords) {
    // 16384 random bytes do not compress, so Builder::File stores them, giving a single record of
    // length -16384.
    std::string exact = RandomBytes(16384, 11);
    std::string oneMore = TextBytes(16385);
    std::string shortStored = RandomBytes(100, 5);
    Builder b;
    b.Header("Ebook", 0, 3);
    b.File("exact", kDate, exact);
    b.File("onemore", kDate, oneMore);
    // A short chunk may also be stored.
    b.Name("short").Int(-1).Marker().Stored(shortStored).Int(0);
    b.End();
    TempDir dir;
    ArchiveReader reader(WriteTo(dir, b.bytes()), Layout::archive);

    const Entry* e = reader.Find("exact");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->records.size(), 1u);
    EXPECT_EQ(e->records[0].length, -16384);
    EXPECT_EQ(reader.ReadChunk(*e, 0), exact);

    e = reader.Find("onemore");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->records.size(), 2u);
    EXPECT_EQ(reader.ReadChunk(*e, 0), oneMore.substr(0, 16384));
    EXPECT_EQ(reader.ReadChunk(*e, 1), oneMore.substr(16384));
    // Asking for a chunk past the last record throws std::out_of_range, not FormatError.
    EXPECT_THROW(reader.ReadChunk(*e, 2), std::out_of_range);

    e = reader.Find("short");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->dosDate, -1);
    EXPECT_EQ(e->storedBytes, 100);
    EXPECT_EQ(reader.ReadEntry(*e), shortStored);
}

TEST(Reader, LooksUpNamesWithoutRegardToCaseOfAToZOnly) {
    Builder b;
    b.Header("Ebook", 0, 4);
    b.File("c:\\book\\intro.htm", kDate, "first");
    // This name has non-ASCII bytes around the A to Z letters. Only the ASCII letters may match
    // regardless of case.
    b.File("/home/Ann/\xC3\x89t\xC3\xA9.txt", kDate, "accents");
    b.File("C:\\BOOK\\INTRO.HTM", kDate, "second"); // a repeat: the first wins
    b.End();
    TempDir dir;
    ArchiveReader reader(WriteTo(dir, b.bytes()), Layout::archive);

    // The query differs from the first stored name only in the case of A to Z letters, and from
    // the repeated entry in no letter at all. Getting "first" back shows the earlier entry is the
    // one kept.
    const Entry* e = reader.Find("C:\\Book\\Intro.HTM");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(reader.ReadEntry(*e), "first");
    e = reader.Find("/HOME/ann/\xC3\x89t\xC3\xA9.TXT");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(reader.ReadEntry(*e), "accents");
    // Bytes outside A to Z are compared as they are.
    EXPECT_EQ(reader.Find("/home/ann/\xC3\xA9t\xC3\xA9.txt"), nullptr);
    // A name that is only the start of a stored name does not match.
    EXPECT_EQ(reader.Find("c:\\book\\intro"), nullptr);
    EXPECT_EQ(reader.Find(""), nullptr);
}

TEST(Reader, IndexesWithoutReadingDataAndReadsEntriesOnDemand) {
    std::string big = TextBytes(40000);
    Builder b;
    b.Header("Ebook", 0, 2);
    b.File("big.htm", kDate, big);
    int64_t brokenAt = b.pos();
    // Only one entry has been written so far, so this offset is where the second entry, the broken
    // one, will begin.
    b.File("broken.htm", kDate, "some text that compresses");
    b.End();
    // Spoil the second entry's zlib stream (its header bytes): indexing must
    // not notice, since it never inflates.
    int64_t brokenRecord = brokenAt + 4 + 10 + 4 + 4;
    // The first two bytes after the length field are the zlib stream's header, so changing them
    // makes the stream invalid without touching any field the index reads.
    b.bytes()[brokenRecord + 4] = 0x12;
    b.bytes()[brokenRecord + 5] = 0x34;
    TempDir dir;
    std::string path = WriteTo(dir, b.bytes());

    ArchiveReader opened(path, Layout::archive);
    // The moved-to reader is used from here on, so indexing and reading must keep working after a
    // move.
    ArchiveReader reader = std::move(opened); // the index moves with the file
    ASSERT_EQ(reader.entries().size(), 2u);

    std::vector<size_t> sizes;
    std::string joined;
    // ReadEntryChunks gives one callback per record, in order. 40000 bytes arrive as 16384, 16384
    // and 7232.
    reader.ReadEntryChunks(*reader.Find("big.htm"), [&](std::string_view chunk) {
        sizes.push_back(chunk.size());
        joined.append(chunk);
    });
    EXPECT_EQ(sizes, (std::vector<size_t>{16384, 16384, 7232}));
    EXPECT_EQ(joined, big);

    const Entry* broken = reader.Find("broken.htm");
    ASSERT_NE(broken, nullptr);
    ASSERT_EQ(broken->records.size(), 1u);
    EXPECT_EQ(broken->records[0].recordOffset(), brokenRecord);
    try {
        reader.ReadEntry(*broken);
        FAIL() << "a broken zlib stream was read";
    } catch (const FormatError& error) {
        // Inflate faults are reported at the record's length field, not at its first data byte.
        EXPECT_EQ(error.offset(), brokenRecord);
        EXPECT_NE(std::string(error.what()).find("not a valid zlib stream"), std::string::npos)
            << error.what();
    }
}

TEST(Reader, ScansEntriesWithoutHoldingThem) {
    Builder b;
    b.Header("Scanned", 0, 4);
    b.File("one.htm", kDate, TextBytes(40000));
    b.File("two.htm", kDate, "");
    // The 5000-byte name is longer than the reader's read buffer, so scanning has to read a name
    // in more than one piece.
    b.File(std::string(5000, 'n'), kDate, "a name longer than the read buffer");
    b.File("four.htm", kDate, "last");
    b.End();
    TempDir dir;
    std::string path = WriteTo(dir, b.bytes());

    ArchiveReader whole(path, Layout::archive);
    // With Indexing::headerOnly only the header and the first entry are read when the reader is
    // built. entries() stays empty until ScanEntries walks the rest.
    ArchiveReader scanned(path, Layout::archive, archive::Indexing::headerOnly);
    EXPECT_TRUE(scanned.entries().empty());
    EXPECT_EQ(scanned.index().title, "Scanned");
    ASSERT_TRUE(scanned.FirstEntry().has_value());
    EXPECT_EQ(scanned.FirstEntry()->name, "one.htm");

    size_t i = 0;
    // ScanEntries passes each entry to the callback in file order and returns the offset where it
    // stopped. Each scanned entry is compared with the fully indexed reader's entry at the same
    // position, and must read the same data.
    int64_t end = scanned.ScanEntries([&](const Entry& entry) {
        ASSERT_LT(i, whole.entries().size());
        const Entry& same = whole.entries()[i++];
        EXPECT_EQ(entry.name, same.name);
        EXPECT_EQ(entry.entryOffset, same.entryOffset);
        EXPECT_EQ(entry.hasChunkStream, same.hasChunkStream);
        EXPECT_EQ(entry.storedBytes, same.storedBytes);
        ASSERT_EQ(entry.records.size(), same.records.size());
        for (size_t r = 0; r < entry.records.size(); ++r) {
            EXPECT_EQ(entry.records[r].dataOffset, same.records[r].dataOffset);
        }
        EXPECT_EQ(scanned.ReadEntry(entry), whole.ReadEntry(same));
    });
    EXPECT_EQ(i, 4u);
    // The value returned is the end mark's offset, the same as index().endOffset of the full
    // index.
    EXPECT_EQ(end, whole.index().endOffset);
    EXPECT_FALSE(archive::Verify(scanned).has_value());
}

TEST(Reader, ALargeArchiveShortenedWhileItIsScannedIsAFaultNotACrash) {
    // The index is read in pieces as the scan goes on: the pieces behind
    // the new end are gone.
    Builder b;
    // Twenty entries of 1 MiB random data each make an archive of more than 16 MiB, large enough
    // that scanning cannot read it in one piece.
    b.Header("Ebook", 0, 20);
    const std::string picture = testsupport::RandomBytes(1 << 20, 7);
    for (int i = 0; i < 20; ++i) {
        b.File("picture" + std::to_string(i) + ".bmp", kDate, picture);
    }
    b.End();
    TempDir dir;
    std::string path = WriteTo(dir, b.bytes());
    ASSERT_GT(b.bytes().size(), 16u << 20);

    // The full index is built before the file is shortened, and confirms that all 20 entries
    // exist.
    ArchiveReader whole(path, Layout::archive);
    EXPECT_EQ(whole.entries().size(), 20u);
    ArchiveReader scanned(path, Layout::archive, archive::Indexing::headerOnly);
    size_t seen = 0;
    try {
        scanned.ScanEntries([&](const Entry&) {
            if (++seen == 1) {
                // Once the first entry has been seen, the file is cut to 5 MiB in the middle of
                // the scan, so later pieces of the index lie past the new end of the file.
                ASSERT_EQ(truncate(path.c_str(), 5 << 20), 0);
            }
        });
        FAIL() << "the shortened archive was scanned to its end";
    } catch (const FormatError& error) {
        EXPECT_NE(std::string(error.what()).find("shortened while it was read"), std::string::npos)
            << error.what();
    }
    // At least the first entry was scanned and not all twenty, so the fault was found partway
    // through the scan.
    EXPECT_GE(seen, 1u);
    EXPECT_LT(seen, 20u);
}

TEST(Reader, FailsToOpenWhatIsNotAReadableFile) {
    TempDir dir;
    // Both a missing path and a directory are expected to throw platform::Error with the same
    // "Cannot open file" message, not FormatError.
    for (const std::string& path : {dir / "missing.exe", dir.path()}) {
        try {
            ArchiveReader reader(path);
            FAIL() << path << " opened";
        } catch (const platform::Error& error) {
            EXPECT_EQ(std::string(error.what()), "Cannot open file " + path);
        }
    }
}

// Faults that stop indexing or reading. Each names the byte where it lies.
TEST(Reader, ReportsEveryMalformedInputAtItsOffset) {
    struct Case {
        const char* what;
        Layout layout;
        // build returns the file's bytes and writes into its argument the offset where the fault
        // should be reported.
        std::function<std::string(int64_t& offset)> build; // sets the expected offset
        const char* words;                                 // part of the message
    };
    // The header's title is "Ebook", with total size 100 and file count 1. The file count does not
    // matter here, because these faults stop the reader before any count is checked.
    auto header = [](Builder& b) { b.Header("Ebook", 100, 1); };
    const std::string text = TextBytes(20000);
    const Case cases[] = {
        {"ebook shorter than its offset", Layout::ebook,
         [](int64_t& at) {
             // Three bytes are fewer than the 4-byte trailing offset, so the fault is at byte 0.
             at = 0;
             return std::string("abc");
         },
         "too short"},
        {"empty bare archive", Layout::archive,
         [](int64_t& at) {
             at = 0;
             return std::string();
         },
         "title length"},
        {"negative archive offset", Layout::ebook,
         [](int64_t& at) {
             // The fault is reported at byte 50, where the offset field itself begins, since that
             // field holds the bad value.
             std::string file(50, 'x');
             at = 50;
             PutInt32(file, -1);
             return file;
         },
         "archive offset -1"},
        {"archive offset past the file", Layout::ebook,
         [](int64_t& at) {
             // The archive part of a 54-byte ebook ends at 50, where the offset field starts, so
             // an offset of 51 points past it.
             std::string file(50, 'x');
             at = 50;
             PutInt32(file, 51);
             return file;
         },
         "outside the file"},
        {"archive offset in the template's last bytes", Layout::ebook,
         [](int64_t& at) {
             // An offset of 48 leaves only 2 bytes before the trailing offset field, too few for
             // the 4-byte title length.
             std::string file(50, 'x');
             at = 48;
             PutInt32(file, 48);
             return file;
         },
         "inside the title length"},
        {"negative title length", Layout::archive,
         [](int64_t& at) {
             Builder b;
             b.Int(-5).Int(0).Int(0).End();
             at = 0;
             return b.bytes();
         },
         "title length -5 is negative"},
        {"huge title length", Layout::ebook,
         [](int64_t& at) {
             Builder b(std::string(7, 't'));
             at = b.pos();
             // A title length of INT32_MAX cannot fit in the file. The fault is at the title
             // length field, at byte 7, just after the 7-byte prefix.
             b.Int(2147483647).Raw("Ebook").Int(0).Int(0).End();
             return b.Ebook();
         },
         "past the end"},
        {"header cut after the title", Layout::archive,
         [](int64_t& at) {
             Builder b;
             // The title ends at byte 9 and the total size fills bytes 9 to 12. That leaves only 2
             // bytes for the file count at 13.
             b.Int(5).Raw("Ebook").Int(1).Raw("\x01\x00");
             at = 13;
             return b.bytes();
         },
         "inside the file count"},
        {"negative name length", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             at = b.pos();
             // Name faults are reported at the entry's start, where the name length field is.
             b.Int(-1).Raw("x").Int(kDate).End();
             return b.bytes();
         },
         "name length -1"},
        {"name length beyond the end", Layout::ebook,
         [&](int64_t& at) {
             Builder b(std::string(1000, 't'));
             header(b);
             at = b.pos();
             b.Int(1000000).Raw("x").Int(kDate).End();
             return b.Ebook();
         },
         "name length 1000000 runs past"},
        {"name cut short", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             at = b.pos();
             // The name length says 10, but only 3 bytes follow and then the file ends.
             b.Int(10).Raw("abc");
             return b.bytes();
         },
         "past the end"},
        {"archive ends in a date", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             b.Name("a.htm");
             at = b.pos();
             // Only 2 of the date's 4 bytes are present.
             b.Raw("\x01\x02");
             return b.bytes();
         },
         "inside the date"},
        {"damaged chunk marker", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             b.Name("a.htm").Int(kDate);
             at = b.pos();
             // The marker here is 4 bytes that differ from kChunkMarker. The expected message
             // holds the bytes found, written in hex.
             b.Raw(std::string("EC3\0", 4)).Compressed(Zlib("abc")).Int(0).End();
             return b.bytes();
         },
         "45 43 33 00"},
        {"chunk marker in place of an entry", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             at = b.pos();
             // The marker stands where an entry's name length should be, so its bytes are read as
             // a name length and reported at the entry's offset.
             b.Marker().Compressed(Zlib("abc")).Int(0).End();
             return b.bytes();
         },
         "45 43 32 00"},
        {"record length 16385", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             b.Name("a.htm").Int(kDate).Marker();
             at = b.pos();
             // One byte more than kChunkSize is out of range for a zlib record.
             b.Record(16385, std::string(16385, 'a')).Int(0).End();
             return b.bytes();
         },
         "length 16385 is out of range"},
        {"record length -16385", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             // A valid stored record comes first, so the fault must be reported at the second
             // record's offset, not the first's.
             b.Name("a.htm").Int(kDate).Marker().Stored("abc");
             at = b.pos();
             b.Record(-16385, std::string(16385, 'a')).Int(0).End();
             return b.bytes();
         },
         "length -16385 is out of range"},
        {"smallest int32 as a record length", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             b.Name("a.htm").Int(kDate).Marker();
             at = b.pos();
             // INT32_MIN has no positive counterpart in int32_t, so negating it cannot give a
             // stored size. The expected message holds the value as it was read.
             b.Int(INT32_MIN).Int(0).End();
             return b.bytes();
         },
         "-2147483648"},
        {"record data cut short", Layout::ebook,
         [&](int64_t& at) {
             Builder b(std::string(300, 't'));
             header(b);
             b.Name("a.htm").Int(kDate).Marker();
             at = b.pos();
             // The record claims 4000 bytes but only 100 follow before the trailing offset.
             b.Int(4000).Raw(std::string(100, 'z'));
             return b.Ebook();
         },
         "chunk record of 4000 bytes runs past"},
        {"missing chunk terminator", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             b.Name("a.htm").Int(kDate).Marker().Compressed(Zlib("abc"));
             // The file ends where the zero that ends the chunk stream should be, and the fault is
             // reported at that offset.
             at = b.pos();
             return b.bytes();
         },
         "chunk terminator"},
        {"missing end mark", Layout::ebook,
         [&](int64_t& at) {
             Builder b(std::string(64, 't'));
             header(b);
             b.Name("blank.txt").Int(kDate);
             // The entry has no data, so the next field would be another entry or the end mark,
             // and the file ends there.
             at = b.pos();
             return b.Ebook();
         },
         "end mark"},
        {"record that is not zlib", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             b.Name("a.htm").Int(kDate).Marker();
             at = b.pos();
             // Positive length but plain text. Like every inflate fault below, it is found only
             // when the entry is read, and reported at the record's length field.
             b.Compressed("plain text, no zlib header").Int(0).End();
             return b.bytes();
         },
         "not a valid zlib stream"},
        {"gzip stream in place of zlib", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             b.Name("a.htm").Int(kDate).Marker();
             at = b.pos();
             b.Compressed(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x4b\x04\x00\x43"
                                      "\xbe\xb7\xe8\x01\x00\x00\x00",
                                      21))
                 .Int(0)
                 .End();
             return b.bytes();
         },
         "not a valid zlib stream"},
        {"zlib stream cut short", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             b.Name("a.htm").Int(kDate).Marker();
             std::string stream = Zlib(text.substr(0, 16384));
             at = b.pos();
             // Dropping the last 6 bytes leaves a stream that ends before it is complete.
             b.Compressed(stream.substr(0, stream.size() - 6)).Int(0).End();
             return b.bytes();
         },
         "incomplete"},
        {"bytes behind the zlib stream", Layout::ebook,
         [&](int64_t& at) {
             Builder b(std::string(10, 't'));
             header(b);
             b.Name("a.htm").Int(kDate).Marker();
             at = b.pos();
             // A complete zlib stream followed by 3 more bytes inside the same record.
             b.Compressed(Zlib("the chunk") + "xyz").Int(0).End();
             return b.Ebook();
         },
         "ends after"},
        {"record inflating past 16384 bytes", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             b.Name("a.htm").Int(kDate).Marker();
             at = b.pos();
             // 16385 equal bytes compress well, so the record's length is in range. The fault
             // appears only when the stream inflates past kChunkSize.
             b.Compressed(Zlib(std::string(16385, 'a'))).Int(0).End();
             return b.bytes();
         },
         "more than 16384 bytes"},
        {"record inflating to nothing", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             header(b);
             b.Name("a.htm").Int(kDate).Marker();
             at = b.pos();
             // A valid zlib stream of empty input, so the record inflates to zero bytes.
             b.Compressed(Zlib("")).Int(0).End();
             return b.bytes();
         },
         "no bytes"},
    };

    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // -1 is never a real offset, so a build that forgot to set it would fail the comparison.
        int64_t offset = -1;
        std::string path = WriteTo(dir, c.build(offset));
        // Every message starts with the offset, and detail() holds the text that follows it.
        std::string expected = "at byte " + std::to_string(offset) + ": ";
        try {
            OpenAndReadAll(path, c.layout);
            ADD_FAILURE() << "no fault found";
        } catch (const FormatError& error) {
            EXPECT_EQ(error.offset(), offset) << error.what();
            EXPECT_TRUE(std::string(error.what()).starts_with(expected)) << error.what();
            EXPECT_NE(error.detail().find(c.words), std::string::npos) << error.what();
        }
        // Verify must report the same offset the reader reported.
        std::optional<FormatError> problem = Verify(path, c.layout);
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->offset(), offset) << problem->what();
    }
}

// Archives that read well but break a rule of the format: only Verify
// objects. Each case also shows what the reader tolerates.
TEST(Verify, FindsTheFirstBrokenRuleAtItsOffset) {
    struct Case {
        const char* what;
        Layout layout;
        std::function<std::string(int64_t& offset)> build;
        const char* words;
    };
    const std::string text = TextBytes(40000);
    const Case cases[] = {
        {"short chunk before the last", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             // Chunks of 16384, 100 and 50 bytes. Only the last chunk may be shorter than
             // kChunkSize, so the fault lies at the 100-byte second record.
             b.Header("Ebook", 0, 1).Name("a.htm").Int(kDate).Marker();
             b.Compressed(Zlib(text.substr(0, 16384)));
             at = b.pos();
             b.Compressed(Zlib(text.substr(0, 100)));
             b.Compressed(Zlib(text.substr(0, 50))).Int(0).End();
             return b.bytes();
         },
         "chunk 2 of 3 holds 100 bytes"},
        {"names repeating in another case", Layout::ebook,
         [&](int64_t& at) {
             Builder b(std::string(20, 't'));
             // The 20-byte prefix plus the 17-byte header puts the first entry at byte 37, the
             // offset that the repeat's message names.
             b.Header("Ebook", 0, 3).File("c:\\a.htm", kDate, "one").File("c:\\b.htm", kDate, "");
             at = b.pos();
             b.File("C:\\A.HTM", kDate, "two").End();
             return b.Ebook();
         },
         "repeats the name of the entry at byte 37"},
        {"chunk stream without records", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             b.Header("Ebook", 0, 1).Name("a.htm").Int(kDate).Marker();
             at = b.pos();
             // A marker followed at once by the zero that ends the stream. The reader accepts it,
             // but Verify rejects the empty chunk stream.
             b.Int(0).End();
             return b.bytes();
         },
         "chunk record length 0"},
        {"file count below the entries", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             // Title length 5, "Ebook" and total size 3 fill bytes 0 to 12, so the file count is
             // at byte 13.
             b.Int(5).Raw("Ebook").Int(3);
             at = b.pos();
             b.Int(1).File("a", kDate, "x").File("b", kDate, "y").End();
             return b.bytes();
         },
         "file count 1 is smaller than the number of entries (2)"},
        {"negative file count", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             // An empty title: title length 0, then total size 0, which puts the file count at
             // byte 8.
             b.Int(0).Int(0);
             at = b.pos();
             b.Int(-2).End();
             return b.bytes();
         },
         "file count -2"},
        {"negative total size", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             b.Int(5).Raw("Ebook");
             at = b.pos();
             b.Int(-7).Int(0).End();
             return b.bytes();
         },
         "total size -7"},
        {"month 13 in a date", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             b.Header("Ebook", 0, 1).Name("a.htm");
             at = b.pos();
             // Under the DOS date layout, bits 25 and up hold the year, bits 21 to 24 the month
             // and bits 16 to 20 the day. The month field here is 13.
             b.Int((21 << 25) | (13 << 21) | (14 << 16)).End();
             return b.bytes();
         },
         "not a DOS date/time"},
        {"bytes behind the end mark", Layout::archive,
         [&](int64_t& at) {
             Builder b;
             b.Header("Ebook", 0, 1).File("a", kDate, "x").End();
             at = b.pos();
             // Four bytes after the end mark in a bare archive. Their offset is the one expected.
             b.Raw("junk");
             return b.bytes();
         },
         "4 bytes follow the end mark"},
        {"bytes between the end mark and the offset", Layout::ebook,
         [&](int64_t& at) {
             Builder b(std::string(5, 't'));
             b.Header("Ebook", 0, 1).File("a", kDate, "x").End();
             at = b.pos();
             // In an ebook the end mark should be directly followed by the trailing offset, so a
             // single byte between them is a fault.
             b.Raw("j");
             return b.Ebook();
         },
         "1 byte follows the end mark before the archive offset"},
    };

    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t offset = -1;
        std::string path = WriteTo(dir, c.build(offset));
        // These files break only rules that Verify checks. Opening and reading every entry must
        // still succeed.
        EXPECT_NO_THROW(OpenAndReadAll(path, c.layout));
        std::optional<FormatError> problem = Verify(path, c.layout);
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(problem->offset(), offset) << problem->what();
        EXPECT_TRUE(std::string(problem->what()).starts_with("at byte " + std::to_string(offset)))
            << problem->what();
        EXPECT_NE(problem->detail().find(c.words), std::string::npos) << problem->what();
    }
}

TEST(Verify, AcceptsWhatTheFormatAllows) {
    // More files counted than entries, a total size that does not add up, an
    // unreadable date (-1), a short stored last chunk, an empty title.
    std::string data = TextBytes(16384) + RandomBytes(16000);
    // A 4096-byte prefix, and a header with an empty title, a total size of 12345 and a file count
    // of 5 for only three entries.
    Builder b(std::string(4096, 't'));
    // Date -1 is accepted. The 16000 random bytes follow a full text chunk, so the second chunk is
    // probably stored.
    b.Header("", 12345, 5).File("gone-changed.htm", -1, data);
    // A last chunk of only 10 stored bytes is allowed.
    b.Name("stored.bin").Int(kDate).Marker().Stored(RandomBytes(10)).Int(0);
    b.File("empty", 0x00210000, "").End();
    TempDir dir;
    std::string path = WriteTo(dir, b.Ebook());

    std::vector<std::pair<int64_t, int64_t>> calls;
    std::optional<FormatError> problem = Verify(
        path, Layout::ebook, [&](int64_t done, int64_t total) { calls.emplace_back(done, total); });
    EXPECT_FALSE(problem.has_value()) << problem->what();
    ASSERT_FALSE(calls.empty());
    ArchiveReader reader(path);
    int64_t total = 0;
    for (const Entry& entry : reader.entries()) {
        total += entry.storedBytes;
    }
    EXPECT_EQ(calls.front(), std::make_pair(int64_t{0}, total));
    EXPECT_EQ(calls.back(), std::make_pair(total, total));
    // The name is found despite its different case, and the entry's data comes back in full.
    EXPECT_EQ(reader.ReadEntry(*reader.Find("GONE-CHANGED.HTM")), data);
}
