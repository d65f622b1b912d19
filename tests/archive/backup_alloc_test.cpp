// The compressor's memory: libdeflate allocates through the program's
// allocator, one compressor per thread (reused from chunk to chunk), and a compressor that
// cannot start is reported as a compression error.

#include "archive/backup.h"
#include "archive/format.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

int gNothrowAllocations = 0;
bool gRefuseNothrow = false;

} // namespace

// The program's allocator as the compressor reaches it: counted here, and refused on
// demand. The ordinary operator new stays as it is.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++gNothrowAllocations;
    if (gRefuseNothrow) {
        return nullptr;
    }
    // From the ordinary operator new, so that the writer's ordinary
    // operator delete gives it back.
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* address, const std::nothrow_t&) noexcept {
    ::operator delete(address);
}

namespace {

using archive::TBackupFile;
using testsupport::TempDir;
using testsupport::TextBytes;
using testsupport::WriteFile;

class AllocTest : public ::testing::Test {
  protected:
    std::string File(const std::string& name, size_t size) {
        std::string path = dir_ / name;
        WriteFile(path, TextBytes(size));
        testsupport::SetModificationTime(path, 2001, 3, 14);
        return path;
    }

    // Allocations through the allocator during one run over path.
    int AllocationsFor(const std::string& path) {
        archive::StringOutputStream stream;
        gNothrowAllocations = 0;
        EXPECT_TRUE(writer_.BackupToStream({path}, &stream));
        return gNothrowAllocations;
    }

    TempDir dir_;
    TBackupFile writer_;
};

TEST_F(AllocTest, EachThreadStartsOneCompressorWhateverTheNumberOfChunks) {
    writer_.SetCompressionThreads(1);
    const int none = AllocationsFor(File("empty.htm", 0));
    const int one = AllocationsFor(File("one.htm", 100));
    const int many = AllocationsFor(File("many.htm", 40 * archive::kChunkSize + 100));
    EXPECT_GT(one - none, 0);
    EXPECT_EQ(many - none, one - none);
}

TEST_F(AllocTest, ACompressorThatCannotStartIsACompressionError) {
    const std::string path = File("page.htm", 20000);
    writer_.SetBackupTitle("Ebook");
    std::vector<std::pair<int, std::string>> reports;
    writer_.OnError = [&](TBackupFile*, int code, const std::string& message) {
        reports.push_back({code, message});
    };
    archive::StringOutputStream stream;
    gRefuseNothrow = true;
    const bool result = writer_.BackupToStream({path}, &stream);
    gRefuseNothrow = false;
    EXPECT_FALSE(result);
    EXPECT_EQ(reports, (std::vector<std::pair<int, std::string>>{{6, "Compression error"}}));
    // Header, the entry's name and date, the chunk marker and the terminator:
    // no record, and no end mark.
    const std::string& data = stream.Data();
    const size_t entryAt = 4 + 5 + 8;
    const size_t markerAt = entryAt + 4 + path.size() + 4;
    ASSERT_EQ(data.size(), markerAt + 8);
    EXPECT_EQ(data.substr(markerAt, 4), std::string("EC2\0", 4));
    EXPECT_EQ(testsupport::Int32At(data, markerAt + 4), 0);
    EXPECT_EQ(writer_.BytesWritten(), 4);
    EXPECT_EQ(writer_.BytesRead(), archive::kChunkSize);
}

} // namespace
