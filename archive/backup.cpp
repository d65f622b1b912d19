#include "archive/backup.h"

#include "archive/format.h"
#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/filesearch.h"
#include "platform/filetime.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <zlib.h>

namespace archive {

namespace {

// A write into the target stream that failed, or that would have moved the
// archive past the int32 range.
struct StreamFailure {
    bool tooLarge;
};

// A failure outside the guarded steps: ends the run without a report.
struct UnguardedFailure {};

// Closes a source file on every path out of a step.
class FdCloser {
  public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

  private:
    int fd_;
};

// zlib's allocation callbacks: the compressor's memory comes from the
// program's own allocator, count x size bytes a request.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
    if (size != 0 && items > SIZE_MAX / size) {
        return Z_NULL;
    }
    return ::operator new(static_cast<size_t>(items) * size, std::nothrow);
}

void ZFree(voidpf, voidpf address) {
    ::operator delete(address);
}

int ZlibLevel(TCompressionLevel level) {
    switch (level) {
    case clFastest:
        return 1;
    case clNone:
        return 0;
    case clDefault:
        return Z_DEFAULT_COMPRESSION;
    case clMax:
        return 9;
    }
    return Z_DEFAULT_COMPRESSION;
}

bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// The position of the recursion switch: "/s" (any case) standing as a word,
// after a blank or control character and followed by one or by the end of
// the entry. A "/s" inside a path (/srv, sub/) is no switch.
size_t FindSwitch(const std::string& entry) {
    for (size_t at = entry.find('/', 1); at != std::string::npos; at = entry.find('/', at + 1)) {
        if (at + 1 < entry.size() && (entry[at + 1] == 's' || entry[at + 1] == 'S') &&
            IsBlankOrControl(entry[at - 1]) &&
            (at + 2 == entry.size() || IsBlankOrControl(entry[at + 2]))) {
            return at;
        }
    }
    return std::string::npos;
}

// The identity of a folder; the empty folder part is the current folder.
std::optional<platform::FileId> FolderIdOf(const std::string& path) {
    return platform::FileIdOfPath(path.empty() ? "." : path);
}

// The folders a recursive search has entered, by identity: each is searched
// once, however many paths (symbolic links) lead to it, so that neither a
// link back up nor many links down make the search go round or multiply.
struct FileIdHash {
    size_t operator()(const platform::FileId& id) const {
        return std::hash<uint64_t>()(static_cast<uint64_t>(id.device) * 1000003u ^
                                     static_cast<uint64_t>(id.inode));
    }
};
using VisitedFolders = std::unordered_set<platform::FileId, FileIdHash>;

// Searches spec (a folder part and a mask) and adds the files found; in a
// recursive search every matching folder is searched with the same mask.
void ExpandSearch(const std::string& spec, bool recursive, ExpandedList& list,
                  VisitedFolders& visited) {
    const std::string folder = platform::SpecFolderPart(spec);
    const std::string mask = platform::SpecMaskPart(spec);
    std::vector<platform::FoundEntry> matches = platform::FindFiles(spec);
    // Names match without regard to case, but the file system tells names
    // apart by case: a name spelled exactly as the mask comes first, so that
    // it wins over the names that differ from it only in case.
    auto exact =
        std::find_if(matches.begin(), matches.end(),
                     [&mask](const platform::FoundEntry& match) { return match.name == mask; });
    if (exact != matches.end()) {
        std::rotate(matches.begin(), exact, exact + 1);
    }
    for (const platform::FoundEntry& match : matches) {
        if (match.name == "." || match.name == "..") {
            continue;
        }
        if (!match.isFolder) {
            list.Add(platform::ExpandFullPath(folder + match.name));
            continue;
        }
        if (!recursive) {
            continue;
        }
        const std::string subfolder = platform::ExpandFullPath(folder + match.name + "/");
        const auto id = FolderIdOf(subfolder);
        if (!id || !visited.insert(*id).second) {
            continue;
        }
        ExpandSearch(subfolder + mask, true, list, visited);
    }
}

// Reads up to want bytes, fewer only at the end of the file or on a read
// error; 0 when nothing more comes.
int ReadChunk(int fd, unsigned char* buffer, int want) {
    int got = 0;
    while (got < want) {
        ssize_t n = ::read(fd, buffer + got, static_cast<size_t>(want - got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<int>(n);
    }
    return got;
}

} // namespace

bool ExpandedList::Add(const std::string& path) {
    std::string name = platform::LowerAscii(path);
    if (!names_.insert(name).second) {
        return false;
    }
    items_.push_back({std::move(name), path});
    return true;
}

void TBackupFile::SetBackupMode(TBackupMode mode) {
    if (mode == bmIncremental && backupMode_ != mode) {
        setArchiveFlag_ = true;
    }
    backupMode_ = mode;
}

std::string TBackupFile::ErrorMessage(int code) {
    switch (code) {
    case beCannotReadFile:
        return "Cannot read file";
    case beOverwriteFailed:
        return "Overwriting file failed";
    case beCannotReadArchive:
        return "Cannot read archive";
    case beCannotWriteArchive:
        return "Cannot write to archive";
    case beInvalidArchiveType:
        return "Invalid archive type";
    case beCompressionError:
        return "Compression error";
    case beCannotCreateTempFile:
        return "Cannot create temporary file to save the file IDs";
    case beArchiveTooLarge:
        return "Archive too large";
    default:
        return "";
    }
}

void TBackupFile::ReportError(int code) {
    const std::string message = ErrorMessage(code);
    if (OnError) {
        OnError(this, code, message);
    } else if (ErrorBox) {
        ErrorBox(message);
    } else {
        std::fprintf(stderr, "Error: %s\n", message.c_str());
    }
}

int TBackupFile::CompressionRate() const {
    if (totalSize_ == 0) {
        return 0;
    }
    return static_cast<int>(100 - static_cast<int64_t>(bytesWritten_) * 100 / totalSize_);
}

void TBackupFile::ExpandFileSpec(const std::string& entry, ExpandedList& list) {
    std::string spec = entry;
    bool recursive = false;
    const size_t at = FindSwitch(entry);
    if (at != std::string::npos) {
        recursive = true;
        spec = platform::TrimBlanksAndControls(std::string_view(entry).substr(0, at));
    }
    VisitedFolders visited;
    if (recursive) {
        if (const auto top = FolderIdOf(platform::SpecFolderPart(spec))) {
            visited.insert(*top);
        }
    }
    ExpandSearch(spec, recursive, list, visited);
}

bool TBackupFile::BackupToStream(const std::vector<std::string>& fileList, OutputStream* stream) {
    // A second call from inside a run (an event handler, or a window that
    // processes messages) is refused and touches nothing.
    if (stream == nullptr || target_ != nullptr) {
        return false;
    }
    target_ = stream;
    maxSize_ = 0;
    bool result = false;
    try {
        result = Run(fileList);
    } catch (...) {
        // An unguarded failure, or one raised by an event handler outside a
        // chunk stream: the run ends here, without a report.
        result = false;
    }
    target_ = nullptr;
    input_ = {};
    output_ = {};
    return result;
}

bool TBackupFile::Run(const std::vector<std::string>& fileList) {
    errorCode_ = 0;
    ExpandedList list;
    for (const std::string& entry : fileList) {
        ExpandFileSpec(entry, list);
    }
    fileCount_ = static_cast<int32_t>(std::min<size_t>(list.Size(), kMaxInt32));

    continueRun_ = true;
    Progress("", 0);

    // Totalling: the header carries the total, so every file is opened once
    // before the writing pass. A file that cannot be opened ends the run.
    totalSize_ = 0;
    int64_t total = 0;
    for (const ExpandedFile& file : list.Items()) {
        if (!platform::FileExists(file.path)) {
            continue;
        }
        int fd = OpenSource(file.path);
        if (fd < 0) {
            throw UnguardedFailure{};
        }
        FdCloser closer(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            throw UnguardedFailure{};
        }
        total += st.st_size;
        if (total > kMaxInt32) {
            Fail(beArchiveTooLarge);
            break;
        }
        totalSize_ = static_cast<int32_t>(total);
    }

    // Header.
    if (errorCode_ == 0) {
        try {
            if (backupTitle_.size() > static_cast<size_t>(kMaxInt32)) {
                throw StreamFailure{true};
            }
            PutInt32(static_cast<int32_t>(backupTitle_.size()));
            Put(backupTitle_.data(), backupTitle_.size());
            PutInt32(totalSize_);
            PutInt32(fileCount_);
        } catch (const StreamFailure& failure) {
            Fail(failure.tooLarge ? beArchiveTooLarge : beCannotWriteArchive);
        }
    }
    bytesRead_ = 0;
    bytesWritten_ = 0;

    input_.resize(kChunkSize);
    output_.resize(kChunkSize);
    for (const ExpandedFile& file : list.Items()) {
        if (!continueRun_ || !platform::FileExists(file.path)) {
            continue;
        }
        WriteEntry(file);
        if (!continueRun_) {
            break;
        }
    }

    bool result = false;
    if (continueRun_) {
        try {
            PutInt32(0);
            result = true;
        } catch (const StreamFailure& failure) {
            Fail(failure.tooLarge ? beArchiveTooLarge : beCannotWriteArchive);
        }
    }

    Progress("", 100);
    if (errorCode_ != 0) {
        ReportError(errorCode_);
    }
    return result;
}

void TBackupFile::WriteEntry(const ExpandedFile& file) {
    currentFile_ = platform::TrimBlanksAndControls(file.name);
    const std::string path = platform::TrimBlanksAndControls(file.path);

    // The name is not guarded: a stream that refuses it ends the run.
    try {
        PutInt32(static_cast<int32_t>(currentFile_.size()));
        Put(currentFile_.data(), currentFile_.size());
    } catch (const StreamFailure& failure) {
        if (!failure.tooLarge) {
            throw UnguardedFailure{};
        }
        Fail(beArchiveTooLarge);
        return;
    }

    const int fd = OpenSource(path);
    if (fd < 0) {
        Fail(beCannotReadFile);
        return;
    }
    FdCloser closer(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        Fail(beCannotReadFile);
        return;
    }
    // A file that grew past the int32 range since the sizes were totalled.
    if (st.st_size > kMaxInt32) {
        Fail(beArchiveTooLarge);
        return;
    }
    try {
        PutInt32(platform::FileDosDateTime(fd).value_or(-1));
    } catch (const StreamFailure& failure) {
        Fail(failure.tooLarge ? beArchiveTooLarge : beCannotReadFile);
        return;
    }
    if (st.st_size > 0) {
        WriteChunks(fd, st.st_size);
    }
}

void TBackupFile::WriteChunks(int fd, int64_t size) {
    try {
        Put(kChunkMarker, sizeof kChunkMarker);
        bytesWritten_ += 4;
        int64_t remaining = size;
        while (remaining > 0 && continueRun_) {
            const int want = static_cast<int>(std::min<int64_t>(remaining, kChunkSize));
            const int n = ReadChunk(fd, input_.data(), want);
            if (n == 0) {
                // The file shrank or cannot be read any further: its chunk
                // stream ends here.
                break;
            }
            remaining -= n;
            bytesRead_ += n;

            int32_t length = 0;
            if (CompressChunk(input_.data(), n, length)) {
                PutInt32(length);
                if (length > 0) {
                    Put(output_.data(), static_cast<size_t>(length));
                } else {
                    Put(input_.data(), static_cast<size_t>(n));
                }
                bytesWritten_ += std::abs(length) + 4;
            }

            if (ProcessMessages) {
                ProcessMessages();
            }
            // With nothing totalled (files that appeared or grew since), the
            // run counts as complete: 100. Never more than 100.
            TPercentage percent = 100;
            if (totalSize_ > 0) {
                percent =
                    static_cast<TPercentage>(std::min<int64_t>(100, bytesRead_ * 100 / totalSize_));
            }
            Progress(currentFile_, percent);
        }
        PutInt32(0);
    } catch (const StreamFailure& failure) {
        Fail(failure.tooLarge ? beArchiveTooLarge : beCannotWriteArchive);
    } catch (...) {
        Fail(beCannotWriteArchive);
    }
}

bool TBackupFile::CompressChunk(const unsigned char* input, int n, int32_t& length) {
    z_stream zs{};
    zs.zalloc = ZAlloc;
    zs.zfree = ZFree;
    zs.opaque = Z_NULL;
    if (deflateInit(&zs, ZlibLevel(compressionLevel_)) != Z_OK) {
        Fail(beCompressionError);
        return false;
    }
    zs.next_in = const_cast<Bytef*>(input);
    zs.avail_in = static_cast<uInt>(n);
    zs.next_out = output_.data();
    zs.avail_out = static_cast<uInt>(output_.size());
    const int rc = deflate(&zs, Z_FINISH);
    bool ok = true;
    if (rc == Z_STREAM_END) {
        length = static_cast<int32_t>(zs.total_out);
    } else if (rc == Z_OK) {
        // The zlib stream does not fit into a chunk: store the bytes.
        length = -n;
    } else {
        Fail(beCompressionError);
        ok = false;
    }
    deflateEnd(&zs);
    return ok;
}

void TBackupFile::Put(const void* data, size_t size) {
    if (size == 0) {
        return;
    }
    if (target_->Position() + static_cast<int64_t>(size) > kMaxInt32) {
        throw StreamFailure{true};
    }
    if (!target_->Write(data, size)) {
        throw StreamFailure{false};
    }
}

void TBackupFile::PutInt32(int32_t value) {
    std::string bytes;
    archive::PutInt32(bytes, value);
    Put(bytes.data(), bytes.size());
}

void TBackupFile::Fail(int code) {
    if (errorCode_ == 0) {
        errorCode_ = code;
    }
    continueRun_ = false;
}

void TBackupFile::Progress(const std::string& filename, TPercentage percent) {
    if (OnProgress) {
        OnProgress(this, filename, percent, continueRun_);
        // A recorded failure stops the run for good, whatever the handler says.
        if (errorCode_ != 0) {
            continueRun_ = false;
        }
    }
}

int TBackupFile::OpenSource(const std::string& path) {
    if (OpenSourceFile) {
        return OpenSourceFile(path);
    }
    return platform::OpenRegularFile(path);
}

} // namespace archive
