// The archive writer: layout of what it writes, chunking and compression,
// progress and stopping, and every failure it reports.

#include "archive/backup.h"
#include "archive/compressor.h"
#include "archive/format.h"
#include "archive/stream.h"
#include "platform/paths.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace {

using archive::kChunkSize;
using archive::kMaxInt32;
using archive::TBackupFile;
using testsupport::Int32At;
using testsupport::RandomBytes;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::TextBytes;
using testsupport::WriteFile;

// 14 March 2001, 10:30:44 local time as a DOS date/time.
constexpr int32_t kExampleDate = 711873494;

// More than the writer reads ahead of what it writes with one compressing
// thread (two groups of eight chunks).
constexpr int64_t kAhead = 1 << 20;

// A stream in memory that refuses every byte after the first failAfter, and
// whose position starts at base (to stand for a large file).
class TestStream : public archive::OutputStream {
  public:
    // A failAfter of SIZE_MAX never refuses a byte. base shifts Position, so a stream can start
    // just below the int32 limit without holding gigabytes.
    explicit TestStream(size_t failAfter = SIZE_MAX, int64_t base = 0)
        : failAfter_(failAfter), base_(base) {}
    bool Write(const void* data, size_t size) override {
        // data_ never grows past failAfter_, so room cannot wrap. With failAfter 10 and 8 bytes
        // held, a write of 4 stores 2 and returns false, and later writes store nothing. So Data()
        // is exactly the first failAfter bytes offered.
        size_t room = failAfter_ - data_.size();
        bool ok = size <= room;
        data_.append(static_cast<const char*>(data), ok ? size : room);
        // This is the highest position ever reached; the int32 limit test compares it with
        // kMaxInt32.
        highest_ = std::max(highest_, Position());
        return ok;
    }
    int64_t Position() const override { return base_ + static_cast<int64_t>(data_.size()); }
    const std::string& Data() const { return data_; }
    int64_t Highest() const { return highest_; }

  private:
    size_t failAfter_;
    int64_t base_;
    std::string data_;
    int64_t highest_ = 0;
};

// An archive read back field by field, as far as its bytes go.
struct Record {
    // offset is where the record's length field starts. A negative length marks -length stored
    // bytes, and a positive one a zlib stream of that length.
    size_t offset;
    int32_t length;
    std::string data; // the stored bytes or the zlib stream
};
// offset is where the entry's name length starts. hasChunks is set when the chunk marker follows
// the date, and terminated is set once the zero length that ends the records was read.
struct Entry {
    size_t offset;
    std::string name;
    int32_t date = 0;
    bool hasChunks = false;
    bool terminated = false;
    std::vector<Record> records;
};
// header turns true once the title, total size and file count were all read; endMark turns true
// when a zero name length was met.
struct Walked {
    bool header = false;
    std::string title;
    int32_t totalSize = 0;
    int32_t fileCount = 0;
    std::vector<Entry> entries;
    bool endMark = false;
    size_t end = 0; // behind the last whole field read
};

// Reads the title length, title, total size and file count, then entries. Each entry is a name
// length, name and date, then records until a zero length when the chunk marker follows; a zero
// name length is the end mark. The walk stops at the first field whose bytes are not all there, so
// end lies behind the last whole field and can be compared with where the writer stopped.
Walked Walk(const std::string& bytes, size_t at = 0) {
    Walked walked;
    // A negative n is refused, so a bad length cannot count as present.
    auto have = [&](int64_t n) { return n >= 0 && at + static_cast<size_t>(n) <= bytes.size(); };
    // Unless the title length, the title and both counts are all there, there is no header and
    // every field keeps its default.
    if (!have(4) || !have(4 + static_cast<int64_t>(Int32At(bytes, at)) + 8)) {
        return walked;
    }
    int32_t titleLength = Int32At(bytes, at);
    walked.title = bytes.substr(at + 4, static_cast<size_t>(titleLength));
    at += 4 + static_cast<size_t>(titleLength);
    walked.totalSize = Int32At(bytes, at);
    walked.fileCount = Int32At(bytes, at + 4);
    at += 8;
    walked.header = true;
    walked.end = at;
    while (have(4)) {
        int32_t nameLength = Int32At(bytes, at);
        if (nameLength == 0) {
            walked.endMark = true;
            walked.end = at + 4;
            break;
        }
        Entry entry{at, {}, 0, false, false, {}};
        if (!have(4 + static_cast<int64_t>(nameLength))) {
            break;
        }
        entry.name = bytes.substr(at + 4, static_cast<size_t>(nameLength));
        at += 4 + static_cast<size_t>(nameLength);
        // The entry is kept as soon as its name is read, so a run that stopped after the name
        // still shows the entry, with nothing else filled.
        walked.entries.push_back(entry);
        walked.end = at;
        Entry& current = walked.entries.back();
        if (!have(4)) {
            break;
        }
        current.date = Int32At(bytes, at);
        at += 4;
        walked.end = at;
        // An entry without the marker, such as an empty file's, ends after its date. The int read
        // here is then the next entry's name length, read again at the top of the loop.
        if (!have(4) || Int32At(bytes, at) != archive::kChunkMarkerValue) {
            continue;
        }
        current.hasChunks = true;
        at += 4;
        walked.end = at;
        while (have(4)) {
            int32_t length = Int32At(bytes, at);
            if (length == 0) {
                current.terminated = true;
                at += 4;
                walked.end = at;
                break;
            }
            // The length is widened before negating, so a length of INT32_MIN does not overflow.
            int64_t size = length < 0 ? -static_cast<int64_t>(length) : length;
            if (!have(4 + size)) {
                break;
            }
            current.records.push_back(
                {at, length, bytes.substr(at + 4, static_cast<size_t>(size))});
            at += 4 + static_cast<size_t>(size);
            walked.end = at;
        }
        // Records that do not end with a zero length leave nothing that can be read as the next
        // entry, so the walk stops.
        if (!current.terminated) {
            break;
        }
    }
    return walked;
}

// Inflates one record on its own, as a reader would; fails the test when the
// record is not one complete zlib stream of at most a chunk.
std::string Unpack(const Record& record) {
    // A negative length marks stored bytes, which are returned as they are.
    if (record.length < 0) {
        return record.data;
    }
    // The output has room for one chunk only, so a stream that inflates to more makes uncompress2
    // return something other than Z_OK.
    std::string out(kChunkSize, '\0');
    uLongf outLength = kChunkSize;
    uLong inLength = record.data.size();
    int rc = uncompress2(reinterpret_cast<Bytef*>(out.data()), &outLength,
                         reinterpret_cast<const Bytef*>(record.data.data()), &inLength);
    EXPECT_EQ(rc, Z_OK) << "record at " << record.offset;
    // uncompress2 sets inLength to the bytes it consumed, so equality means the stream ends
    // exactly at the record's end.
    EXPECT_EQ(inLength, record.data.size()) << "record at " << record.offset;
    out.resize(outLength);
    return out;
}

std::string Contents(const Entry& entry) {
    std::string data;
    for (const Record& record : entry.records) {
        data += Unpack(record);
    }
    return data;
}

struct ProgressEvent {
    std::string filename;
    int percent;
};

class BackupTest : public ::testing::Test {
  protected:
    // The title "Ebook" makes every header here 4 + 5 + 4 + 4 = 17 bytes. OnError and ErrorBox
    // only record what they get, so tests can see which of them a failure went through and what it
    // said.
    BackupTest() {
        writer_.SetBackupTitle("Ebook");
        writer_.OnError = [this](TBackupFile* sender, int code, const std::string& message) {
            EXPECT_EQ(sender, &writer_);
            reports_.push_back({code, message});
        };
        writer_.ErrorBox = [this](const std::string& message) { boxes_.push_back(message); };
    }

    // Writes a file with a modification time that the existence rule takes.
    std::string File(const std::string& relative, const std::string& data) {
        // Every entry written for such a file carries kExampleDate as its date.
        std::string path = dir_ / relative;
        WriteFile(path, data);
        testsupport::SetModificationTime(path, 2001, 3, 14, 10, 30, 44);
        return path;
    }

    // Records every progress event; stopAt, when given, clears Continue at
    // the event with that index.
    void RecordProgress(int stopAt = -1) {
        // The index counts events since events_ was last cleared, so stopAt 0 stops at the first
        // event, the 0 % one.
        writer_.OnProgress = [this, stopAt](TBackupFile* sender, const std::string& filename,
                                            int percent, bool& go) {
            EXPECT_EQ(sender, &writer_);
            events_.push_back({filename, percent});
            // events_.size() - 1 is the index of the event just recorded.
            if (static_cast<int>(events_.size()) - 1 == stopAt) {
                go = false;
            }
        };
    }

    // Entries and progress events name a file by its path lower-cased in ASCII.
    std::string Name(const std::string& path) const { return platform::LowerAscii(path); }

    TempDir dir_;
    TBackupFile writer_;
    std::vector<std::pair<int, std::string>> reports_;
    std::vector<std::string> boxes_;
    std::vector<ProgressEvent> events_;
};

// A fresh writer with its defaults; SetVersion leaves Version at "3.00".
TEST(BackupPropertiesTest, NewInstanceStartsEmpty) {
    TBackupFile writer;
    EXPECT_EQ(writer.Version(), "3.00");
    writer.SetVersion("9.99");
    EXPECT_EQ(writer.Version(), "3.00");
    EXPECT_EQ(writer.BackupTitle(), "");
    EXPECT_EQ(writer.BackupMode(), archive::bmAll);
    EXPECT_EQ(writer.CompressionLevel(), archive::clFastest);
    EXPECT_EQ(writer.RestoreMode(), archive::rmAll);
    EXPECT_EQ(writer.MaxSize(), 0);
    EXPECT_FALSE(writer.SetArchiveFlag());
    EXPECT_FALSE(writer.RestoreFullPath());
    EXPECT_FALSE(writer.SaveFileID());
    EXPECT_FALSE(writer.OnProgress || writer.OnError || writer.OnNeedDisk || writer.OnRestoreFile);
    EXPECT_EQ(writer.TotalSize(), 0);
    EXPECT_EQ(writer.FileCount(), 0);
    EXPECT_EQ(writer.BytesRead(), 0);
    EXPECT_EQ(writer.BytesWritten(), 0);
    EXPECT_EQ(writer.CurrentFile(), "");
    EXPECT_FALSE(writer.ContinueRun());
    EXPECT_EQ(writer.ErrorCode(), 0);
    EXPECT_EQ(writer.CompressionRate(), 0);
    // The creation command picks levels and modes by these positions.
    EXPECT_EQ((std::vector<int>{archive::clFastest, archive::clNone, archive::clDefault,
                                archive::clMax, archive::bmIncremental, archive::rmExistingNewer}),
              (std::vector<int>{0, 1, 2, 3, 1, 4}));
}

// Switching to bmIncremental sets the archive flag. Setting bmIncremental again leaves the flag as
// the caller last set it, and switching to bmAll leaves it false.
TEST(BackupPropertiesTest, IncrementalModeSetsTheArchiveFlagOnlyWhenItChanges) {
    TBackupFile writer;
    writer.SetBackupMode(archive::bmIncremental);
    EXPECT_TRUE(writer.SetArchiveFlag());
    writer.SetSetArchiveFlag(false);
    writer.SetBackupMode(archive::bmIncremental);
    EXPECT_FALSE(writer.SetArchiveFlag());
    writer.SetBackupMode(archive::bmAll);
    EXPECT_FALSE(writer.SetArchiveFlag());
    EXPECT_EQ(writer.BackupMode(), archive::bmAll);
}

// The worked example: a template, then the archive of a reading list, a
// 20,000-byte page and an empty file, then the archive offset.
TEST_F(BackupTest, WritesTheEbookLayout) {
    const std::string intro = File("Book/Intro.htm", TextBytes(20000));
    const std::string blank = File("Book/Blank.txt", "");
    // The reading list holds both paths, each followed by CRLF, so its size is the two path
    // lengths plus 4, which is listSize.
    const std::string readingList = File("Book/Tour.rea", intro + "\r\n" + blank + "\r\n");
    const std::string target = dir_ / "Book/Tour.exe";
    // This is a 102400-byte template, and the archive is appended behind it.
    WriteFile(target, RandomBytes(102400));
    const size_t listSize = intro.size() + blank.size() + 4;

    archive::FileOutputStream stream;
    ASSERT_TRUE(stream.Open(target));
    // Without the seek, the archive would overwrite the template from its start.
    ASSERT_TRUE(stream.SeekToEnd());
    ASSERT_EQ(stream.Position(), 102400);
    // Entries come in the order given: reading list, page, empty file.
    ASSERT_TRUE(writer_.BackupToStream({readingList, intro, blank}, &stream));
    std::string offset;
    // The caller writes the archive's start offset behind the archive as one int32.
    archive::PutInt32(offset, 102400);
    ASSERT_TRUE(stream.Write(offset.data(), offset.size()));
    ASSERT_TRUE(stream.Close());
    const std::string file = ReadFile(target);

    size_t at = 102400;
    auto expectInt = [&](int32_t value, const char* field) {
        EXPECT_EQ(Int32At(file, at), value) << field << " at " << at;
        at += 4;
    };
    auto expectText = [&](const std::string& text, const char* field) {
        EXPECT_EQ(file.substr(at, text.size()), text) << field << " at " << at;
        at += text.size();
    };
    // Reads one record's length at the cursor, skips its data and returns it.
    auto record = [&](size_t expectedSize) {
        // Text compresses, so each record here has a positive length.
        Record r{at, Int32At(file, at), {}};
        EXPECT_GT(r.length, 0) << "record at " << at;
        r.data = file.substr(at + 4, static_cast<size_t>(std::max(r.length, 0)));
        EXPECT_EQ(Unpack(r).size(), expectedSize) << "record at " << at;
        at += 4 + r.data.size();
        return r.length;
    };

    expectInt(5, "title length");
    expectText("Ebook", "title");
    // The total is the sum of the file sizes: 20000 + listSize + 0.
    expectInt(static_cast<int32_t>(20000 + listSize), "total size");
    expectInt(3, "file count");
    // This is 102400 plus the 17-byte header.
    EXPECT_EQ(at, 102417u);
    // The reading list fits in one chunk, and 20000 bytes make a full chunk of 16384 plus one of
    // 3616. The empty file has no marker, no records and no terminator.
    const std::pair<const std::string*, std::vector<size_t>> entries[] = {
        {&readingList, {listSize}}, {&intro, {16384, 3616}}, {&blank, {}}};
    int64_t counted = 0;
    for (const auto& [path, chunks] : entries) {
        expectInt(static_cast<int32_t>(path->size()), "name length");
        expectText(Name(*path), "name");
        expectInt(kExampleDate, "date");
        if (chunks.empty()) {
            continue;
        }
        expectText(std::string("EC2\0", 4), "chunk marker");
        // counted takes the marker and each record's length field and data, which is what
        // BytesWritten adds up. The name, date and terminator are not counted.
        counted += 4;
        for (size_t chunk : chunks) {
            counted += 4 + record(chunk);
        }
        expectInt(0, "chunk terminator");
    }
    expectInt(0, "end mark");
    expectInt(102400, "archive offset");
    EXPECT_EQ(file.size(), at);
    // 102400 is 0x00019000, so the little-endian offset ends the file with the bytes 00 90 01 00.
    EXPECT_EQ(file.substr(file.size() - 4), std::string("\x00\x90\x01\x00", 4));

    EXPECT_EQ(writer_.BytesWritten(), counted);
    EXPECT_EQ(writer_.TotalSize(), static_cast<int32_t>(20000 + listSize));
    // In integer arithmetic: 100 - counted * 100 / TotalSize.
    EXPECT_EQ(writer_.CompressionRate(), 100 - counted * 100 / writer_.TotalSize());
    EXPECT_EQ(writer_.FileCount(), 3);
    EXPECT_EQ(writer_.ErrorCode(), 0);
    EXPECT_TRUE(reports_.empty() && boxes_.empty());

    const Walked walked = Walk(file, 102400);
    ASSERT_EQ(walked.entries.size(), 3u);
    EXPECT_EQ(Contents(walked.entries[0]), ReadFile(readingList));
    EXPECT_EQ(Contents(walked.entries[1]), ReadFile(intro));
}

// A caller that names the files itself: the entries carry its names,
// lower-cased, in its order; a name that repeats without regard to case is
// left out, and nothing is expanded (a mask names no file).
TEST_F(BackupTest, WritesNamedFilesUnderTheirNames) {
    const std::string intro = File("Book/Intro.htm", TextBytes(20000));
    const std::string logo = File("Book/pics/Logo.GIF", RandomBytes(300));
    const std::string other = File("Else/Intro.htm", "another intro");
    const std::string sheet = File("Site/css/Site.css", "p { color: red }");
    RecordProgress();
    TestStream stream;
    // "INTRO.HTM" repeats "Intro.htm" without regard to case, so it is left out. "all.htm" names a
    // mask, which names no file. So three entries are written.
    ASSERT_TRUE(writer_.BackupFilesToStream({{"Intro.htm", intro},
                                             {"pics/Logo.GIF", logo},
                                             {"INTRO.HTM", other},
                                             {"_outside/css/Site.css", sheet},
                                             {"all.htm", dir_ / "Book/*.htm"}},
                                            &stream));
    const Walked walked = Walk(stream.Data());
    // The header counts four files while three entries follow. The total is the three written
    // files' sizes: 20000 + 300 + 16 bytes.
    EXPECT_EQ(walked.fileCount, 4);
    EXPECT_EQ(walked.totalSize, static_cast<int32_t>(20000 + 300 + 16));
    const std::pair<std::string, std::string> expected[] = {
        {"intro.htm", intro}, {"pics/logo.gif", logo}, {"_outside/css/site.css", sheet}};
    ASSERT_EQ(walked.entries.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(walked.entries[i].name, expected[i].first);
        EXPECT_EQ(Contents(walked.entries[i]), ReadFile(expected[i].second));
    }
    EXPECT_TRUE(walked.endMark);
    // Drops the empty names of the 0 % and 100 % events and any run of the same name, leaving one
    // name per entry.
    std::vector<std::string> reported;
    for (const ProgressEvent& event : events_) {
        if (!event.filename.empty() && (reported.empty() || reported.back() != event.filename)) {
            reported.push_back(event.filename);
        }
    }
    EXPECT_EQ(reported,
              (std::vector<std::string>{"intro.htm", "pics/logo.gif", "_outside/css/site.css"}));
}

TEST_F(BackupTest, CutsFilesIntoChunksThatInflateOnTheirOwn) {
    // Sizes on either side of the chunk size, plus one size of several chunks.
    const size_t sizes[] = {1, 16383, 16384, 16385, 50000};
    std::vector<std::string> paths;
    for (size_t size : sizes) {
        paths.push_back(File("f" + std::to_string(size), TextBytes(size)));
    }
    TestStream stream;
    ASSERT_TRUE(writer_.BackupToStream(paths, &stream));
    const Walked walked = Walk(stream.Data());
    ASSERT_TRUE(walked.endMark);
    // Nothing follows the end mark.
    EXPECT_EQ(walked.end, stream.Data().size());
    ASSERT_EQ(walked.entries.size(), std::size(sizes));
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const Entry& entry = walked.entries[i];
        const std::string data = ReadFile(paths[i]);
        // One record per started chunk: 16384 bytes give 1 record, 16385 give 2 and 50000 give 4.
        ASSERT_EQ(entry.records.size(), (sizes[i] + kChunkSize - 1) / kChunkSize) << sizes[i];
        for (size_t k = 0; k < entry.records.size(); ++k) {
            EXPECT_GT(entry.records[k].length, 0);
            // Record k inflates on its own to the 16384 bytes of the file that start at k * 16384.
            EXPECT_EQ(Unpack(entry.records[k]), data.substr(k * kChunkSize, kChunkSize))
                << sizes[i] << " chunk " << k;
        }
    }
    // 16,385 bytes: the second record holds a single byte.
    EXPECT_EQ(Unpack(walked.entries[3].records[1]).size(), 1u);
}

TEST_F(BackupTest, StoresFullChunksThatDoNotCompress) {
    // Random bytes do not compress; this is two full chunks and 100 bytes more.
    const std::string data = RandomBytes(2 * kChunkSize + 100);
    const std::string path = File("picture.jpg", data);
    TestStream stream;
    ASSERT_TRUE(writer_.BackupToStream({path}, &stream));
    const Walked walked = Walk(stream.Data());
    ASSERT_EQ(walked.entries.size(), 1u);
    const std::vector<Record>& records = walked.entries[0].records;
    ASSERT_EQ(records.size(), 3u);
    // A full chunk whose zlib stream would not fit into a chunk is stored as it is, with length
    // -16384.
    EXPECT_EQ(records[0].length, -kChunkSize);
    EXPECT_EQ(records[0].data, data.substr(0, kChunkSize));
    EXPECT_EQ(records[1].length, -kChunkSize);
    EXPECT_EQ(records[1].data, data.substr(kChunkSize, kChunkSize));
    // A short last chunk stays a zlib stream, even one longer than the chunk.
    EXPECT_GT(records[2].length, 100);
    EXPECT_EQ(Unpack(records[2]), data.substr(2 * kChunkSize));
    // This counts the marker, two stored records of 4 + 16384 bytes, and the last record's length
    // field and stream; the terminator is not counted.
    EXPECT_EQ(writer_.BytesWritten(), 4 + 2 * (4 + kChunkSize) + 4 + records[2].length);
}

TEST_F(BackupTest, CompressesWithTheLevelOfTheTable) {
    const std::string path = File("page.htm", TextBytes(20000));
    struct LevelCase {
        archive::TCompressionLevel level;
        unsigned char flags; // the second byte of the zlib header tells the level
        bool firstStored;
    };
    // The second zlib header byte carries the level: 0x01 for levels 0 and 1, 0x9C for the default
    // and 0xDA for the highest.
    const LevelCase cases[] = {{archive::clFastest, 0x01, false},
                               {archive::clNone, 0x01, true},
                               {archive::clDefault, 0x9C, false},
                               {archive::clMax, 0xDA, false}};
    for (const LevelCase& c : cases) {
        writer_.SetCompressionLevel(c.level);
        TestStream stream;
        ASSERT_TRUE(writer_.BackupToStream({path}, &stream));
        const Walked walked = Walk(stream.Data());
        ASSERT_EQ(walked.entries.size(), 1u);
        const std::vector<Record>& records = walked.entries[0].records;
        ASSERT_EQ(records.size(), 2u);
        // Level 0 makes a full chunk's stream longer than the chunk: stored.
        EXPECT_EQ(records[0].length == -kChunkSize, c.firstStored) << c.level;
        EXPECT_EQ(static_cast<unsigned char>(records[1].data.at(1)), c.flags) << c.level;
        EXPECT_EQ(Contents(walked.entries[0]), ReadFile(path)) << c.level;
    }
}

TEST_F(BackupTest, ComputesTheCompressionRate) {
    // Ten bytes whose zlib stream is longer than they are: the length field,
    // the record's length and the stream are counted, 4 + 4 + length.
    const std::string tiny = File("tiny.txt", "abcdefghij");
    // Ten bytes in a zlib stream take more than ten bytes, so more is written than read.
    TestStream stream;
    ASSERT_TRUE(writer_.BackupToStream({tiny}, &stream));
    const Walked walked = Walk(stream.Data());
    ASSERT_EQ(walked.entries.size(), 1u);
    ASSERT_EQ(walked.entries[0].records.size(), 1u);
    const int32_t length = walked.entries[0].records[0].length;
    ASSERT_GT(length, 10);
    EXPECT_EQ(Unpack(walked.entries[0].records[0]), "abcdefghij");
    // 8 + length is the chunk marker, the record's length field and its stream.
    EXPECT_EQ(writer_.BytesWritten(), 8 + length);
    EXPECT_EQ(writer_.TotalSize(), 10);
    // (10 - written) / 10 in percent, below zero as the archive is larger.
    EXPECT_EQ(writer_.CompressionRate(), (10 - (8 + length)) * 10);

    // An empty list: header and end mark, and a rate of 0.
    TestStream empty;
    // An empty title has length 0. So the header is a title length of 0, a total of 0 and a count
    // of 0, and the end mark adds a fourth zero.
    writer_.SetBackupTitle("");
    ASSERT_TRUE(writer_.BackupToStream({}, &empty));
    std::string expected;
    for (int32_t field : {0, 0, 0, 0}) {
        archive::PutInt32(expected, field);
    }
    EXPECT_EQ(empty.Data(), expected);
    EXPECT_EQ(writer_.CompressionRate(), 0);
    // With no chunks nothing is counted: the header and end mark add no written bytes.
    EXPECT_EQ(writer_.BytesWritten(), 0);
}

TEST_F(BackupTest, SkipsFilesThatNoLongerExistWhenTheirTurnComes) {
    // A file dated before 1980 gets no entry and no share of the total, yet the file count still
    // counts it as one of four.
    const std::string old = File("old.htm", "from 1979");
    testsupport::SetModificationTime(old, 1979, 12, 31);
    // Reading runs a few chunks ahead of writing: first is long enough that
    // victim's turn comes after first's first progress event.
    const std::string first = File("first.htm", TextBytes(kAhead));
    const std::string victim = File("victim.htm", TextBytes(300));
    const std::string last = File("last.htm", TextBytes(10));
    // One thread keeps the read-ahead to the two groups of eight chunks that kAhead exceeds.
    writer_.SetCompressionThreads(1);
    RecordProgress();
    // Keeps the recording handler and wraps it, deleting victim at first's progress event, before
    // victim's turn comes.
    auto record = writer_.OnProgress;
    writer_.OnProgress = [&](TBackupFile* sender, const std::string& name, int percent, bool& go) {
        record(sender, name, percent, go);
        if (name == Name(first)) {
            unlink(victim.c_str());
        }
    };
    // A file opened again at its turn (beyond the files kept open) is
    // skipped when it is gone; one kept open since the sizes were totalled
    // is written as it was when it was opened. Either way the archive is
    // whole.
    for (size_t keptOpen : {size_t{0}, size_t{100}}) {
        SCOPED_TRACE(keptOpen);
        // The first round deletes victim, so each round writes it again.
        WriteFile(victim, TextBytes(300));
        writer_.SetFilesKeptOpen(keptOpen);
        TestStream stream;
        ASSERT_TRUE(writer_.BackupToStream({old, first, victim, last}, &stream));
        const Walked walked = Walk(stream.Data());
        EXPECT_EQ(walked.fileCount, 4);
        // The total still includes victim's 300 bytes, summed before it was deleted.
        EXPECT_EQ(walked.totalSize, kAhead + 300 + 10);
        // With no file kept open, victim is opened again, is not found and is skipped. When it is
        // kept open, the unlinked file stays readable through its descriptor.
        ASSERT_EQ(walked.entries.size(), keptOpen == 0 ? 2u : 3u);
        EXPECT_EQ(walked.entries.front().name, Name(first));
        EXPECT_EQ(walked.entries.back().name, Name(last));
        if (keptOpen > 0) {
            EXPECT_EQ(Contents(walked.entries[1]), TextBytes(300));
        }
        EXPECT_TRUE(walked.endMark);
    }
}

// Each file is opened once, by the pass that totals the sizes, and kept
// open for its turn; beyond the files that may be kept open, a file is
// opened again. No descriptor outlives the run.
TEST_F(BackupTest, EachFileIsOpenedOnceWhileFilesMayBeKeptOpen) {
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
        files.push_back(File("p" + std::to_string(i) + ".htm", TextBytes(100 * (i + 1))));
    }
    std::map<std::string, int> opens;
    // Counts how often each path is opened and opens the file read-only for the writer.
    writer_.OpenSourceFile = [&](const std::string& path) {
        ++opens[path];
        return open(path.c_str(), O_RDONLY | O_CLOEXEC);
    };
    // Counts the entries of /proc/self/fd. The iterator's own descriptor is counted alike before
    // and after, so any difference is a descriptor the run left open.
    auto descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    const auto before = descriptors();
    // 100 keeps all five files open; 2 keeps only the first two.
    for (size_t keptOpen : {size_t{100}, size_t{2}}) {
        SCOPED_TRACE(keptOpen);
        opens.clear();
        writer_.SetFilesKeptOpen(keptOpen);
        TestStream stream;
        ASSERT_TRUE(writer_.BackupToStream(files, &stream));
        const Walked walked = Walk(stream.Data());
        ASSERT_EQ(walked.entries.size(), files.size());
        for (size_t i = 0; i < files.size(); ++i) {
            // The first keptOpen files in list order are opened once; the rest are opened a second
            // time at their turn.
            EXPECT_EQ(opens[files[i]], i < keptOpen ? 1 : 2) << files[i];
            EXPECT_EQ(Contents(walked.entries[i]), TextBytes(100 * (i + 1)));
        }
        EXPECT_EQ(descriptors(), before);
    }
}

TEST_F(BackupTest, RaisesProgressAtStartAfterEveryChunkAndAtTheEnd) {
    const std::string big = File("big.htm", TextBytes(20000));
    const std::string empty = File("empty.htm", "");
    const std::string small = File("small.htm", TextBytes(100));
    RecordProgress();
    int pumped = 0;
    // ProcessMessages is counted so its calls can be compared with the chunk events.
    writer_.ProcessMessages = [&] { ++pumped; };
    TestStream stream;
    ASSERT_TRUE(writer_.BackupToStream({big, empty, small}, &stream));
    // The total is 20100 bytes. In integers, 16384 * 100 / 20100 is 81 and 20000 * 100 / 20100 is
    // 99. The empty file has no chunk and raises no event, and the start and end events carry an
    // empty name.
    const std::vector<std::pair<std::string, int>> expected = {{"", 0},
                                                               {Name(big), 16384 * 100 / 20100},
                                                               {Name(big), 20000 * 100 / 20100},
                                                               {Name(small), 100},
                                                               {"", 100}};
    ASSERT_EQ(events_.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events_[i].filename, expected[i].first) << i;
        EXPECT_EQ(events_[i].percent, expected[i].second) << i;
    }
    // Three calls, one per chunk event.
    EXPECT_EQ(pumped, 3);
    // Bytes read from the sources: 20000 + 0 + 100.
    EXPECT_EQ(writer_.BytesRead(), 20100);
}

// A progress handler that starts a second run on the same writer is refused, and the outer run
// goes on to a whole archive.
TEST_F(BackupTest, ACallDuringARunIsRefused) {
    const std::string page = File("page.htm", TextBytes(20000));
    TestStream inner;
    bool nested = true;
    writer_.OnProgress = [&](TBackupFile* sender, const std::string&, int, bool&) {
        // Once a nested call is refused, nested stays false for all later events.
        nested = nested && sender->BackupToStream({page}, &inner);
    };
    TestStream stream;
    EXPECT_TRUE(writer_.BackupToStream({page}, &stream));
    EXPECT_FALSE(nested);
    EXPECT_TRUE(inner.Data().empty());
    EXPECT_EQ(Contents(Walk(stream.Data()).entries.at(0)), TextBytes(20000));
}

TEST_F(BackupTest, StopAtTheStartLeavesTheHeaderOnly) {
    const std::string page = File("page.htm", TextBytes(20000));
    RecordProgress(0);
    TestStream stream;
    // Stopping makes the run return false, yet no failure is reported.
    EXPECT_FALSE(writer_.BackupToStream({page}, &stream));
    const Walked walked = Walk(stream.Data());
    EXPECT_TRUE(walked.header);
    EXPECT_EQ(walked.totalSize, 20000);
    EXPECT_TRUE(walked.entries.empty());
    // Only the 17-byte header was written.
    EXPECT_EQ(stream.Data().size(), 4 + 5 + 4 + 4u);
    // The 100 % event is still raised after a stop.
    EXPECT_EQ(events_.back().percent, 100);
    EXPECT_EQ(writer_.ErrorCode(), 0);
    EXPECT_TRUE(reports_.empty() && boxes_.empty());
}

TEST_F(BackupTest, StopAfterAChunkEndsWithThatRecordAndTheTerminator) {
    const std::string page = File("page.htm", TextBytes(40000));
    const std::string next = File("next.htm", TextBytes(100));
    // Index 1 is the event after page's first chunk.
    RecordProgress(1);
    TestStream stream;
    EXPECT_FALSE(writer_.BackupToStream({page, next}, &stream));
    const Walked walked = Walk(stream.Data());
    ASSERT_EQ(walked.entries.size(), 1u);
    // That chunk's record was written and the records were closed with the terminator, and nothing
    // more.
    EXPECT_EQ(walked.entries[0].records.size(), 1u);
    EXPECT_TRUE(walked.entries[0].terminated);
    EXPECT_FALSE(walked.endMark);
    // The stream ends on the terminator, with no end mark.
    EXPECT_EQ(walked.end, stream.Data().size());
    EXPECT_EQ(events_.size(), 3u); // 0 %, the chunk, 100 %
    EXPECT_TRUE(reports_.empty() && boxes_.empty());
}

TEST_F(BackupTest, TheArchiveAndItsEventsAreTheSameForAnyNumberOfThreadsAndZlibInflatesIt) {
    // Pages, incompressible pictures, empty and tiny files, a file of many
    // chunks, a chunk of exactly 16384 bytes.
    std::vector<std::string> files;
    // Five kinds of file, picked by i % 5.
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        switch (i % 5) {
        case 0:
            files.push_back(File("page" + n + ".htm", TextBytes(1000 + 700 * i)));
            break;
        case 1:
            files.push_back(File("picture" + n + ".gif", testsupport::RandomBytes(30000 + i, i)));
            break;
        case 2:
            files.push_back(File("empty" + n + ".txt", ""));
            break;
        case 3:
            files.push_back(File("note" + n + ".txt", "n" + n));
            break;
        default:
            files.push_back(File("chunk" + n + ".bin", testsupport::RandomBytes(16384, i)));
        }
    }
    // 40 full chunks and 5 bytes more, which make 41 records.
    files.push_back(File("long.htm", TextBytes(40 * 16384 + 5)));
    for (archive::TCompressionLevel level : {archive::clFastest, archive::clMax}) {
        // -1 runs to the end; 7 stops at the eighth event.
        for (int stopAt : {-1, 7}) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", stop at " << stopAt);
            writer_.SetCompressionLevel(level);
            std::string reference;
            std::vector<ProgressEvent> referenceEvents;
            // One thread gives the reference. Two and eight threads must write the same bytes and
            // raise the same events in the same order.
            for (int threads : {1, 2, 8}) {
                writer_.SetCompressionThreads(threads);
                events_.clear();
                RecordProgress(stopAt);
                TestStream stream;
                EXPECT_EQ(writer_.BackupToStream(files, &stream), stopAt < 0);
                if (threads == 1) {
                    reference = stream.Data();
                    referenceEvents = events_;
                    continue;
                }
                // Compared with == so that a mismatch prints the two sizes rather than both
                // archives.
                EXPECT_TRUE(stream.Data() == reference)
                    << threads << " threads: " << stream.Data().size() << " bytes, not "
                    << reference.size();
                ASSERT_EQ(events_.size(), referenceEvents.size()) << threads << " threads";
                for (size_t i = 0; i < events_.size(); ++i) {
                    EXPECT_EQ(events_[i].filename, referenceEvents[i].filename);
                    EXPECT_EQ(events_[i].percent, referenceEvents[i].percent);
                }
            }
            if (stopAt >= 0) {
                // 0 %, seven chunks, 100 %; the archive ends with the terminator.
                EXPECT_EQ(referenceEvents.size(), 9u);
                // The stop leaves the archive without its end mark.
                EXPECT_FALSE(Walk(reference).endMark);
            } else {
                // Every chunk, whichever thread compressed it, is one zlib
                // stream that zlib inflates on its own.
                const Walked walked = Walk(reference);
                // 40 files plus long.htm; the empty files have entries too.
                ASSERT_EQ(walked.entries.size(), 41u);
                for (size_t i = 0; i < files.size(); ++i) {
                    EXPECT_TRUE(Contents(walked.entries[i]) == ReadFile(files[i])) << files[i];
                }
            }
        }
    }
}

TEST(ChunkCompressor, AReusedCompressorWritesWhatAFreshOneWritesAndZlibInflatesIt) {
    const std::string inputs[] = {
        TextBytes(16384), testsupport::RandomBytes(16384, 3), "a", std::string(16384, '\0'),
        TextBytes(5000),  testsupport::RandomBytes(200, 4)};
    // For each level, one compressor handles every input in turn.
    for (int level : {0, 1, 6, 9, 12}) {
        archive::ChunkCompressor reused(level);
        for (const std::string& input : inputs) {
            SCOPED_TRACE(testing::Message()
                         << "level " << level << ", " << input.size() << " bytes");
            const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
            const int n = static_cast<int>(input.size());
            std::vector<unsigned char> got(archive::kChunkSize);
            // A positive result is a zlib stream's length and a negative one a count of stored
            // bytes; 0 would be neither.
            const int32_t length = reused.Compress(bytes, n, got.data());
            ASSERT_NE(length, 0);

            // A fresh compressor for this chunk alone writes the same record.
            archive::ChunkCompressor fresh(level);
            std::vector<unsigned char> alone(archive::kChunkSize);
            // A fresh compressor gives the same length, so nothing carries over from earlier
            // chunks.
            ASSERT_EQ(fresh.Compress(bytes, n, alone.data()), length);
            if (length < 0) {
                // Stored: the stream did not fit into a chunk.
                EXPECT_EQ(length, -n);
                // Only a full chunk is stored.
                EXPECT_EQ(n, archive::kChunkSize) << "only a full chunk can outgrow the chunk";
                continue;
            }
            // The bytes must match too, not only the length.
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + length, alone.begin()));
            // One whole zlib stream that zlib inflates to the input.
            Record record{0, length, std::string(got.begin(), got.begin() + length)};
            EXPECT_EQ(Unpack(record), input);
        }
    }
}

// A stream that fails at every field boundary of a known archive: each
// failure gets its code, and what was written is exactly the archive's
// bytes up to that point.
TEST_F(BackupTest, ReportsAFailingStreamWithTheCodeOfTheStep) {
    const std::string page = File("page.htm", TextBytes(20000));
    const std::string empty = File("empty.htm", "");
    TestStream good;
    // This archive comes from a stream that never fails; each case below must write exactly a
    // prefix of it.
    ASSERT_TRUE(writer_.BackupToStream({page, empty}, &good));
    const std::string archive = good.Data();
    const Walked walked = Walk(archive);
    ASSERT_EQ(walked.entries.size(), 2u);
    const Entry& entry = walked.entries[0];
    // The date follows the name length field and the name.
    const size_t dateAt = entry.offset + 4 + entry.name.size();
    const size_t markerAt = dateAt + 4;
    const Record& second = entry.records.at(1);
    // The terminator follows the second record's length field and data.
    const size_t terminatorAt = second.offset + 4 + second.data.size();

    struct FailCase {
        const char* step;
        size_t failAfter;
        int code;         // -1: the run ends without a report
        std::string file; // the file that Failure() names
    };
    // Each failAfter cuts the field named: 2 leaves half the title length, and 10 keeps one byte
    // of the total size after the 9 bytes of title length and title. The page's name length and
    // name fail without a report, and either file's date fails with code 1 and names that file.
    // The other writes report code 4.
    const FailCase cases[] = {
        {"title length", 2, 4, ""},
        {"total size", 10, 4, ""},
        {"name length", entry.offset + 1, -1, page},
        {"name", entry.offset + 6, -1, page},
        {"date", dateAt + 3, 1, page},
        {"chunk marker", markerAt, 4, page},
        {"record length", entry.records[0].offset + 2, 4, page},
        {"record data", second.offset + 4 + 7, 4, page},
        {"chunk terminator", terminatorAt + 1, 4, page},
        {"second entry's date", walked.entries[1].offset + 4 + walked.entries[1].name.size(), 1,
         empty},
        {"end mark", archive.size() - 1, 4, ""},
    };
    for (const FailCase& c : cases) {
        reports_.clear();
        events_.clear();
        RecordProgress();
        // Each run writes to a stream that refuses every byte after failAfter.
        TestStream stream(c.failAfter);
        EXPECT_FALSE(writer_.BackupToStream({page, empty}, &stream)) << c.step;
        // The refused field's first bytes, up to failAfter, are written too, so the data is
        // exactly the prefix.
        EXPECT_EQ(stream.Data(), archive.substr(0, c.failAfter)) << c.step;
        // Reported or not, the failure has its code and names the file.
        const archive::TBackupFailure& failure = writer_.Failure();
        EXPECT_EQ(failure.code, c.code < 0 ? archive::beCannotWriteArchive : c.code) << c.step;
        EXPECT_EQ(failure.reported, c.code >= 0) << c.step;
        EXPECT_EQ(failure.file, c.file) << c.step;
        if (c.code < 0) {
            EXPECT_TRUE(reports_.empty()) << c.step;
            // An unreported failure ends the run after the 0 % event, without the 100 % one.
            EXPECT_EQ(events_.size(), 1u) << c.step << ": no 100 % event";
        } else {
            ASSERT_EQ(reports_.size(), 1u) << c.step;
            EXPECT_EQ(reports_[0].first, c.code) << c.step;
            EXPECT_EQ(reports_[0].second, TBackupFile::ErrorMessage(c.code)) << c.step;
            EXPECT_EQ(writer_.ErrorCode(), c.code) << c.step;
            // A reported failure still raises the 100 % event.
            EXPECT_EQ(events_.back().percent, 100) << c.step;
        }
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(BackupTest, ReportsAFileThatCannotBeOpenedForItsEntry) {
    const std::string page = File("page.htm", TextBytes(100));
    const std::string next = File("next.htm", TextBytes(100));
    int opens = 0;
    // The totalling pass opens page first; its second opening, at its turn
    // when no file is kept open, fails.
    writer_.SetFilesKeptOpen(0);
    writer_.OpenSourceFile = [&](const std::string& path) {
        // path == page is tested first, so opens counts only page's openings: the first by the
        // totalling pass, the second at its turn.
        return path == page && ++opens == 2 ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC);
    };
    TestStream stream;
    EXPECT_FALSE(writer_.BackupToStream({page, next}, &stream));
    ASSERT_EQ(reports_.size(), 1u);
    // A file that cannot be opened is reported as code 1.
    EXPECT_EQ(reports_[0], (std::pair<int, std::string>{1, "Cannot read file"}));
    const Walked walked = Walk(stream.Data());
    ASSERT_EQ(walked.entries.size(), 1u);
    EXPECT_EQ(walked.entries[0].name, Name(page));
    // The entry keeps its name, but no date follows it.
    EXPECT_EQ(walked.end, walked.entries[0].offset + 4 + page.size()) << "nothing after the name";
    // Message() joins the message, ": " and the file.
    EXPECT_EQ(writer_.Failure().Message(), "Cannot read file: " + page);
    EXPECT_TRUE(writer_.Failure().reported);
}

TEST_F(BackupTest, AFileThatCannotBeOpenedWhileTotallingEndsTheRunSilently) {
    const std::string page = File("page.htm", TextBytes(100));
    // Every opening fails, so the totalling pass ends the run before the header is written. Only
    // the 0 % event is raised, and the failure is kept without a report.
    writer_.OpenSourceFile = [](const std::string&) { return -1; };
    RecordProgress();
    TestStream stream;
    EXPECT_FALSE(writer_.BackupToStream({page}, &stream));
    EXPECT_TRUE(stream.Data().empty());
    EXPECT_TRUE(reports_.empty() && boxes_.empty());
    ASSERT_EQ(events_.size(), 1u);
    EXPECT_EQ(events_[0].percent, 0);
    // Unreported, but not unknown.
    EXPECT_EQ(writer_.Failure().code, archive::beCannotReadFile);
    EXPECT_EQ(writer_.Failure().file, page);
    EXPECT_FALSE(writer_.Failure().reported);
}

// The ways a run ends without a failure of its steps: a handler that stops
// it, or one that throws outside a chunk stream. Each has its code, and a
// run that succeeds clears the last one.
TEST_F(BackupTest, ARunEndedByItsHandlersSaysWhy) {
    const std::string page = File("page.htm", TextBytes(100));
    // Each case pairs a progress handler with the failure code the run should leave.
    struct Case {
        const char* name;
        std::function<void(int percent, bool& Continue)> handler;
        int code;
    } cases[] = {
        {"stopped at 0 %", [](int, bool& Continue) { Continue = false; }, archive::beStopped},
        {"stopped after a chunk", [](int percent, bool& Continue) { Continue = percent == 0; },
         archive::beStopped},
        {"thrown at 0 %", [](int, bool&) { throw std::runtime_error("handler failed"); },
         archive::beCannotWriteArchive},
        {"not stopped", [](int, bool&) {}, archive::beNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A run against a stream that refuses every byte first leaves beCannotWriteArchive. Each
        // case then shows the next run replacing that code, even a success, which leaves beNone.
        TestStream failing(0);
        EXPECT_FALSE(writer_.BackupToStream({page}, &failing));
        ASSERT_EQ(writer_.Failure().code, archive::beCannotWriteArchive);
        reports_.clear();
        // The handler refers to c, which lives in cases for the whole loop.
        writer_.OnProgress = [&c](TBackupFile*, const std::string&, archive::TPercentage percent,
                                  bool& Continue) { c.handler(percent, Continue); };
        TestStream stream;
        EXPECT_EQ(writer_.BackupToStream({page}, &stream), c.code == archive::beNone);
        EXPECT_EQ(writer_.Failure().code, c.code);
        // None of these endings is reported, not even the throw.
        EXPECT_FALSE(writer_.Failure().reported);
        EXPECT_TRUE(reports_.empty());
    }
}

TEST_F(BackupTest, ReportsThroughOnErrorOrTheErrorBox) {
    const std::string page = File("page.htm", TextBytes(100));
    {
        // A stream that refuses its first byte fails at the title length with code 4.
        TestStream stream(0);
        EXPECT_FALSE(writer_.BackupToStream({page}, &stream));
        EXPECT_EQ(reports_.size(), 1u);
        EXPECT_TRUE(boxes_.empty());
    }
    // Without OnError, the message goes to the ErrorBox.
    writer_.OnError = nullptr;
    {
        TestStream stream(0);
        EXPECT_FALSE(writer_.BackupToStream({page}, &stream));
        EXPECT_EQ(reports_.size(), 1u);
        EXPECT_EQ(boxes_, std::vector<std::string>{"Cannot write to archive"});
    }
    // Without either handler, the message goes to standard error with "Error: " in front and a
    // newline behind.
    writer_.ErrorBox = nullptr;
    {
        TestStream stream(0);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(writer_.BackupToStream({page}, &stream));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Cannot write to archive\n");
    }
}

TEST(BackupMessagesTest, EveryCodeHasItsMessage) {
    const std::vector<std::string> messages = {"Cannot read file",
                                               "Overwriting file failed",
                                               "Cannot read archive",
                                               "Cannot write to archive",
                                               "Invalid archive type",
                                               "Compression error",
                                               "Cannot create temporary file to save the file IDs",
                                               "Archive too large"};
    // Code n has its message at position n - 1.
    for (int code = 1; code <= 8; ++code) {
        EXPECT_EQ(TBackupFile::ErrorMessage(code), messages[code - 1]);
    }
}

TEST_F(BackupTest, AMissingStreamTouchesNothing) {
    const std::string page = File("page.htm", TextBytes(100));
    TestStream failing(0);
    EXPECT_FALSE(writer_.BackupToStream({page}, &failing));
    ASSERT_EQ(writer_.ErrorCode(), 4);
    reports_.clear();
    writer_.SetMaxSize(1000);
    RecordProgress();
    // A null stream makes the run return false at once. MaxSize keeps 1000, ErrorCode keeps the 4
    // from the run before, and no events or reports happen.
    EXPECT_FALSE(writer_.BackupToStream({page}, nullptr));
    EXPECT_EQ(writer_.MaxSize(), 1000);
    EXPECT_EQ(writer_.ErrorCode(), 4);
    EXPECT_TRUE(events_.empty());
    EXPECT_TRUE(reports_.empty());
    // A real run sets MaxSize to 0.
    TestStream stream;
    EXPECT_TRUE(writer_.BackupToStream({page}, &stream));
    EXPECT_EQ(writer_.MaxSize(), 0);
}

// A stream whose position starts near the int32 limit: no byte may pass it.
TEST_F(BackupTest, StopsBeforeTheArchivePassesTheInt32Range) {
    const std::string page = File("page.htm", TextBytes(20000));
    TestStream good;
    ASSERT_TRUE(writer_.BackupToStream({page}, &good));
    const std::string archive = good.Data();
    const Walked walked = Walk(archive);
    const Record& second = walked.entries.at(0).records.at(1);
    const int64_t size = static_cast<int64_t>(archive.size());

    struct LimitCase {
        const char* what;
        // room is the distance from the stream's start to kMaxInt32.
        int64_t room;   // bytes left below the limit
        size_t written; // bytes the run writes
    };
    // Whole fields are written only while they end at or below the limit. With one byte short, the
    // four-byte end mark is left out. In the third case the second record's length field fits but
    // its data does not, and with room 10 only the title length and "Ebook" fit.
    const LimitCase cases[] = {
        {"the whole archive fits exactly", size, archive.size()},
        {"no room for the end mark", size - 1, archive.size() - 4},
        {"no room for the second record's data", static_cast<int64_t>(second.offset + 10),
         second.offset + 4},
        {"no room for the header's total size", 10, 9},
    };
    for (const LimitCase& c : cases) {
        reports_.clear();
        TestStream stream(SIZE_MAX, kMaxInt32 - c.room);
        const bool fits = c.written == archive.size();
        EXPECT_EQ(writer_.BackupToStream({page}, &stream), fits) << c.what;
        EXPECT_EQ(stream.Data(), archive.substr(0, c.written)) << c.what;
        // No write goes past kMaxInt32.
        EXPECT_LE(stream.Highest(), kMaxInt32) << c.what;
        if (fits) {
            EXPECT_TRUE(reports_.empty()) << c.what;
        } else {
            EXPECT_EQ(reports_,
                      (std::vector<std::pair<int, std::string>>{{8, "Archive too large"}}))
                << c.what;
        }
    }
}

// Sparse files give sizes beyond the int32 range without using the disk.
std::string SparseFile(const TempDir& dir, const std::string& name, int64_t size) {
    // truncate extends the empty file to size as a hole, without writing data.
    const std::string path = dir / name;
    WriteFile(path, "");
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
}

TEST_F(BackupTest, RefusesTotalsBeyondTheInt32Range) {
    // kMaxInt32 + 1 is one past the limit. Two files of kMaxInt32 / 2 + 1 = 1073741824 bytes add
    // up to 2147483648, which is also one past.
    const std::string exact = SparseFile(dir_, "exact.bin", kMaxInt32);
    const std::string huge = SparseFile(dir_, "huge.bin", kMaxInt32 + 1);
    const std::string half1 = SparseFile(dir_, "half1.bin", kMaxInt32 / 2 + 1);
    const std::string half2 = SparseFile(dir_, "half2.bin", kMaxInt32 / 2 + 1);
    for (const std::vector<std::string>& files :
         std::vector<std::vector<std::string>>{{huge}, {half1, half2}}) {
        reports_.clear();
        TestStream stream;
        EXPECT_FALSE(writer_.BackupToStream(files, &stream));
        // The total is checked before the header is written.
        EXPECT_TRUE(stream.Data().empty()) << "no header with a wrong total";
        EXPECT_EQ(reports_, (std::vector<std::pair<int, std::string>>{{8, "Archive too large"}}));
    }
    // A total of exactly 2,147,483,647 is written; stopping at 0 % keeps the
    // test from reading two gigabytes of zeros.
    RecordProgress(0);
    TestStream stream;
    reports_.clear();
    EXPECT_FALSE(writer_.BackupToStream({exact}, &stream));
    EXPECT_TRUE(reports_.empty());
    // The header's total is kMaxInt32 itself.
    EXPECT_EQ(Walk(stream.Data()).totalSize, kMaxInt32);
}

TEST_F(BackupTest, RefusesAFileThatGrewBeyondTheInt32Range) {
    const std::string first = File("first.htm", TextBytes(kAhead));
    const std::string grower = File("grower.bin", TextBytes(100));
    writer_.SetCompressionThreads(1);
    // At first's progress event, grower is extended to one byte beyond the int32 range; it was 100
    // bytes when the sizes were totalled.
    writer_.OnProgress = [&](TBackupFile*, const std::string& name, int, bool&) {
        if (name == Name(first)) {
            EXPECT_EQ(truncate(grower.c_str(), kMaxInt32 + 1), 0);
        }
    };
    TestStream stream;
    EXPECT_FALSE(writer_.BackupToStream({first, grower}, &stream));
    EXPECT_EQ(reports_, (std::vector<std::pair<int, std::string>>{{8, "Archive too large"}}));
    const Walked walked = Walk(stream.Data());
    ASSERT_EQ(walked.entries.size(), 2u);
    // grower's entry ends after its name, with no date and no chunks.
    EXPECT_EQ(walked.end, walked.entries[1].offset + 4 + grower.size()) << "no date, no chunks";
}

TEST_F(BackupTest, AFileThatShrinksWhileReadEndsItsChunksEarly) {
    // page shrinks to half its size at its first progress event.
    const std::string page = File("page.htm", TextBytes(2 * kAhead));
    const std::string next = File("next.htm", TextBytes(100));
    writer_.SetCompressionThreads(1);
    writer_.OnProgress = [&](TBackupFile*, const std::string& name, int, bool&) {
        if (name == Name(page)) {
            EXPECT_EQ(truncate(page.c_str(), kAhead), 0);
        }
    };
    TestStream stream;
    ASSERT_TRUE(writer_.BackupToStream({page, next}, &stream));
    EXPECT_TRUE(reports_.empty());
    const Walked walked = Walk(stream.Data());
    ASSERT_EQ(walked.entries.size(), 2u);
    EXPECT_TRUE(walked.entries[0].terminated);
    // Reading stops at the new end: the entry holds kAhead bytes and is still terminated.
    EXPECT_EQ(Contents(walked.entries[0]), TextBytes(kAhead));
    EXPECT_EQ(Contents(walked.entries[1]), TextBytes(100));
    EXPECT_TRUE(walked.endMark);
    // BytesRead counts what was read, not what was totalled.
    EXPECT_EQ(writer_.BytesRead(), kAhead + 100);
}

TEST_F(BackupTest, AFileThatCannotBeReadEndsItsChunksAtOnce) {
    const std::string page = File("page.htm", TextBytes(100));
    const std::string next = File("next.htm", TextBytes(100));
    // Reading a descriptor opened for writing only fails; its size is not 0.
    writer_.OpenSourceFile = [&](const std::string& path) {
        // page is opened write-only, so its size is still taken but reading it fails.
        return open(path.c_str(), (path == page ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    };
    TestStream stream;
    ASSERT_TRUE(writer_.BackupToStream({page, next}, &stream));
    EXPECT_TRUE(reports_.empty());
    const Walked walked = Walk(stream.Data());
    ASSERT_EQ(walked.entries.size(), 2u);
    EXPECT_TRUE(walked.entries[0].hasChunks);
    // The failed read leaves the marker and the terminator with no record between them, and the
    // run still succeeds without a report.
    EXPECT_TRUE(walked.entries[0].records.empty());
    EXPECT_TRUE(walked.entries[0].terminated);
    EXPECT_EQ(Contents(walked.entries[1]), TextBytes(100));
}

TEST_F(BackupTest, ProgressWithNothingTotalledDoesNotFault) {
    const std::string late = File("late.htm", "");
    int opens = 0;
    // The file is empty when the sizes are totalled and has grown by the
    // time it is opened again for its entry.
    writer_.SetFilesKeptOpen(0);
    writer_.OpenSourceFile = [&](const std::string& path) {
        // With no file kept open, the second opening is late.htm's at its turn. Writing 100 bytes
        // just before it makes the file grow after a total of 0.
        if (++opens == 2) {
            WriteFile(path, TextBytes(100));
        }
        return open(path.c_str(), O_RDONLY | O_CLOEXEC);
    };
    RecordProgress();
    TestStream stream;
    ASSERT_TRUE(writer_.BackupToStream({late}, &stream));
    EXPECT_EQ(writer_.TotalSize(), 0);
    ASSERT_EQ(events_.size(), 3u);
    // With a total of 0, the chunk event reports 100 % rather than dividing by zero.
    EXPECT_EQ(events_[1].percent, 100);
    // The rate is 0 when nothing was totalled.
    EXPECT_EQ(writer_.CompressionRate(), 0);
    EXPECT_EQ(Contents(Walk(stream.Data()).entries.at(0)), TextBytes(100));
}

TEST(FileOutputStreamTest, OpensSeeksWritesAndCloses) {
    TempDir dir;
    const std::string path = dir / "target.bin";
    archive::FileOutputStream stream;
    // Open does not create a missing file and reports ENOENT.
    EXPECT_FALSE(stream.Open(path));
    EXPECT_EQ(stream.Error(), ENOENT);
    // A stream that failed to open refuses writes.
    EXPECT_FALSE(stream.Write("x", 1));

    WriteFile(path, "template");
    ASSERT_TRUE(stream.Open(path));
    // Open keeps the file's contents, and SeekToEnd moves the position behind them.
    ASSERT_TRUE(stream.SeekToEnd());
    EXPECT_EQ(stream.Position(), 8);
    ASSERT_TRUE(stream.Write("+archive", 8));
    EXPECT_EQ(stream.Position(), 16);
    EXPECT_TRUE(stream.Close());
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_EQ(ReadFile(path), "template+archive");

    // The second argument empties the file and starts writing at 0.
    ASSERT_TRUE(stream.Open(path, true));
    EXPECT_EQ(stream.Position(), 0);
    ASSERT_TRUE(stream.Write("new", 3));
    EXPECT_TRUE(stream.Close());
    EXPECT_EQ(ReadFile(path), "new");
}

TEST(FileOutputStreamTest, AttachesToADescriptorItDoesNotOwn) {
    TempDir dir;
    const std::string path = dir / "target.bin";
    WriteFile(path, "0123456789");
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
    {
        // A stream attached to a descriptor starts at the descriptor's offset.
        archive::FileOutputStream stream(fd);
        EXPECT_EQ(stream.Position(), 4);
        EXPECT_TRUE(stream.Write("ab", 2));
        EXPECT_EQ(stream.Position(), 6);
    }
    // The descriptor's offset has moved past "ab", so "c" lands right after it.
    EXPECT_EQ(write(fd, "c", 1), 1) << "the descriptor stays open";
    close(fd);
    EXPECT_EQ(ReadFile(path), "0123abc789");

    int readOnly = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    archive::FileOutputStream refusing(readOnly);
    EXPECT_FALSE(refusing.Write("x", 1));
    // A write through a read-only descriptor fails with EBADF.
    EXPECT_EQ(refusing.Error(), EBADF);
    close(readOnly);
}

} // namespace
