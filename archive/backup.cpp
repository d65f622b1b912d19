#include "archive/backup.h"

#include "archive/compressor.h"
#include "archive/format.h"
#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/filesearch.h"
#include "platform/filetime.h"
#include "platform/paths.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace archive {

namespace {

// Bytes are written in one piece once this many are waiting.
constexpr size_t kWriteBatch = 64 * 1024;

// A failure outside the guarded steps: ends the run without a report.
struct UnguardedFailure {
    int code;
    std::string file;
};

// The compressor's level for each of the writer's. libdeflate's 1 is smaller
// than zlib's 1 at about twice its speed; its 9 is a little smaller than
// zlib's 9 at more than twice its speed, where 10 to 12 gain 2 % more for
// five to ten times the time.
int DeflateLevel(TCompressionLevel level) {
    switch (level) {
    case clFastest:
        return 1;
    case clNone:
        return 0;
    case clDefault:
        return 6;
    case clMax:
        return 9;
    }
    return 6;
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
    // A folder named by many lines is read once; a search through every
    // subfolder reads each of them once anyway, and keeps none of them.
    std::vector<platform::FoundEntry> matches =
        platform::FindFiles(spec, recursive ? nullptr : &list.Folders());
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

} // namespace

bool ExpandedList::Add(const std::string& path) {
    return Add(path, path);
}

bool ExpandedList::Add(const std::string& path, const std::string& name) {
    std::string lower = platform::LowerAscii(name);
    if (!names_.insert(lower).second) {
        return false;
    }
    items_.push_back({std::move(lower), path});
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
    case beStopped:
        return "The run was stopped";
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

std::string TBackupFailure::Message() const {
    const std::string message = TBackupFile::ErrorMessage(code);
    return file.empty() ? message : message + ": " + file;
}

int TBackupFile::CompressionRate() const {
    if (totalSize_ == 0) {
        return 0;
    }
    return static_cast<int>(100 - static_cast<int64_t>(bytesWritten_) * 100 / totalSize_);
}

TBackupFile::FileSpec TBackupFile::SplitFileSpec(const std::string& entry) {
    const size_t at = FindSwitch(entry);
    if (at == std::string::npos) {
        return {entry, false};
    }
    return {platform::TrimBlanksAndControls(std::string_view(entry).substr(0, at)), true};
}

void TBackupFile::ExpandFileSpec(const std::string& entry, ExpandedList& list) {
    const auto [spec, recursive] = SplitFileSpec(entry);
    VisitedFolders visited;
    if (recursive) {
        if (const auto top = FolderIdOf(platform::SpecFolderPart(spec))) {
            visited.insert(*top);
        }
    }
    ExpandSearch(spec, recursive, list, visited);
}

bool TBackupFile::BackupToStream(const std::vector<std::string>& fileList, OutputStream* stream) {
    return Start(
        [&] {
            ExpandedList list;
            for (const std::string& entry : fileList) {
                ExpandFileSpec(entry, list);
            }
            return Run(list);
        },
        stream);
}

bool TBackupFile::BackupFilesToStream(const std::vector<ExpandedFile>& files,
                                      OutputStream* stream) {
    return Start(
        [&] {
            ExpandedList list;
            for (const ExpandedFile& file : files) {
                list.Add(file.path, file.name);
            }
            return Run(list);
        },
        stream);
}

bool TBackupFile::Start(const std::function<bool()>& run, OutputStream* stream) {
    // A second call from inside a run (an event handler, or a window that
    // processes messages) is refused and touches nothing.
    if (stream == nullptr || target_ != nullptr) {
        return false;
    }
    target_ = stream;
    maxSize_ = 0;
    failure_ = {};
    SetCurrentPath({});
    bool result = false;
    try {
        result = run();
        if (!result && failure_.code == beNone) {
            // Nothing failed: a progress handler stopped the run.
            failure_.code = beStopped;
        }
    } catch (const UnguardedFailure& failure) {
        // The run ends here, without a report, with what came before it
        // written.
        failure_ = {failure.code, failure.file, false};
        FlushQuietly();
        result = false;
    } catch (...) {
        // Raised by an event handler outside a chunk stream: inside one it
        // would have been a failed write of the archive, and so it is here.
        failure_ = {beCannotWriteArchive, *currentPath_, false};
        FlushQuietly();
        result = false;
    }
    pending_.clear();
    pendingSites_.clear();
    CloseKept(); // the files a stopped run did not reach
    target_ = nullptr;
    return result;
}

// A write into the target stream that failed, or that would have moved the
// archive past the int32 range. code: the error code of the step whose bytes
// the stream refused (0: a step whose failure ends the run unreported).
struct TBackupFile::StreamFailure {
    bool tooLarge;
    int code = 0;
    // The file whose step the bytes belong to.
    std::shared_ptr<const std::string> path;
};

// What the reading side found for one step of the run, in archive order.
// The writing side replays the steps one by one with exactly the effects
// (bytes, events, failures) that reading and writing in turn would have, so
// that reading and compressing may run ahead of it.
struct TBackupFile::Step {
    enum Kind {
        entry,     // a file's entry: its name, and what opening it found
        chunk,     // one chunk of the current file, compressed by a job
        endChunks, // the end of the current file's chunk stream
        fault,     // opening a file raised an exception: the run ends here
    };
    Kind kind = entry;
    // entry
    std::string name;
    std::string path;      // the real path it was opened by
    bool readable = false; // opened, and its status read
    int64_t size = 0;
    int32_t date = -1;
    // chunk: the job's index in its group
    size_t job = 0;
    // fault
    std::exception_ptr exception;
};

// The reading side: walks the files and reads their chunks into a group of
// jobs, a group at a time, keeping the file at hand open between groups.
class TBackupFile::Reader {
  public:
    Reader(TBackupFile& writer, const std::vector<ExpandedFile>& files)
        : writer_(writer), files_(files) {}
    ~Reader() { CloseFile(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // True once the last step has been read.
    bool Done() const { return done_; }

    // Reads steps until the group's jobs are used or the files end, and
    // returns how many jobs it used; a step that ends the run (a file that
    // cannot be opened, or one grown past the int32 range) is the last one.
    size_t Fill(std::vector<Step>& steps, CompressionPool::Group& group) {
        steps.clear();
        size_t used = 0;
        while (!done_ && used < group.Jobs().size()) {
            if (fd_ < 0) {
                if (next_ == files_.size()) {
                    done_ = true;
                    break;
                }
                try {
                    OpenNext(steps);
                } catch (...) {
                    // Raised where the entry's turn comes, as reading and
                    // writing in turn would raise it.
                    Step step;
                    step.kind = Step::fault;
                    step.exception = std::current_exception();
                    steps.push_back(std::move(step));
                    done_ = true;
                }
                continue;
            }
            ChunkJob& job = group.Jobs()[used];
            const int want = static_cast<int>(std::min<int64_t>(remaining_, kChunkSize));
            job.size = static_cast<int>(
                platform::ReadUpTo(fd_, job.input.data(), static_cast<size_t>(want)));
            if (job.size == 0) {
                // The file shrank or cannot be read any further: its chunk
                // stream ends here.
                EndFile(steps);
                continue;
            }
            remaining_ -= job.size;
            Step step;
            step.kind = Step::chunk;
            step.job = used++;
            steps.push_back(std::move(step));
            if (remaining_ == 0) {
                EndFile(steps);
            }
        }
        return used;
    }

  private:
    void OpenNext(std::vector<Step>& steps) {
        const size_t index = next_++;
        const ExpandedFile& file = files_[index];
        // Opened first and checked by what the open file tells: one open and
        // one fstat, unless it cannot be opened. The totalling pass keeps
        // most files open for their turn; the others are opened now.
        const std::string path = platform::TrimBlanksAndControls(file.path);
        const int kept = writer_.TakeKept(index);
        const int fd = kept >= 0 ? kept : writer_.OpenSource(path);
        struct stat st {};
        const bool sized = fd >= 0 && ::fstat(fd, &st) == 0;
        if (fd < 0 ? !platform::FileExists(file.path)
                   : sized && !platform::MeetsExistenceRule(st)) {
            if (fd >= 0) {
                ::close(fd);
            }
            return; // no file by the existence rule: skipped
        }
        Step step;
        step.kind = Step::entry;
        step.name = platform::TrimBlanksAndControls(file.name);
        step.path = path;
        step.readable = sized;
        if (sized) {
            step.size = st.st_size;
            step.date = platform::DosDateTimeFromTime(st.st_mtime).value_or(-1);
        }
        steps.push_back(std::move(step));
        if (!sized || st.st_size > kMaxInt32) {
            // The run ends with this entry.
            if (fd >= 0) {
                ::close(fd);
            }
            done_ = true;
            return;
        }
        if (st.st_size > 0) {
            fd_ = fd;
            remaining_ = st.st_size;
        } else {
            ::close(fd);
        }
    }

    void EndFile(std::vector<Step>& steps) {
        Step step;
        step.kind = Step::endChunks;
        steps.push_back(std::move(step));
        CloseFile();
    }

    void CloseFile() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    TBackupFile& writer_;
    const std::vector<ExpandedFile>& files_;
    size_t next_ = 0;
    int fd_ = -1;
    int64_t remaining_ = 0;
    bool done_ = false;
};

bool TBackupFile::Run(const ExpandedList& list) {
    errorCode_ = 0;
    failurePath_.clear();
    fileCount_ = static_cast<int32_t>(std::min<size_t>(list.Size(), kMaxInt32));

    continueRun_ = true;
    Progress("", 0);

    // Totalling: the header carries the total, so every file is opened
    // before the writing pass, and kept open for its turn while the process
    // may open more. A file that cannot be opened ends the run.
    totalSize_ = 0;
    int64_t total = 0;
    CloseKept();
    kept_.assign(list.Size(), -1);
    size_t keptCount = 0;
    for (size_t i = 0; i < list.Items().size(); ++i) {
        const ExpandedFile& file = list.Items()[i];
        int fd = OpenSource(file.path);
        if (fd < 0) {
            if (!platform::FileExists(file.path)) {
                continue;
            }
            throw UnguardedFailure{beCannotReadFile, file.path};
        }
        platform::Descriptor closer(fd);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            throw UnguardedFailure{beCannotReadFile, file.path};
        }
        if (!platform::MeetsExistenceRule(st)) {
            continue;
        }
        if (keptCount < filesKeptOpen_) {
            kept_[i] = closer.Release();
            ++keptCount;
        }
        total += st.st_size;
        if (total > kMaxInt32) {
            SetCurrentPath(file.path);
            Fail(beArchiveTooLarge);
            break;
        }
        totalSize_ = static_cast<int32_t>(total);
    }

    // Header.
    if (errorCode_ == 0) {
        try {
            if (backupTitle_.size() > static_cast<size_t>(kMaxInt32)) {
                throw StreamFailure{true, 0, currentPath_};
            }
            writeSite_ = beCannotWriteArchive;
            PutInt32(static_cast<int32_t>(backupTitle_.size()));
            Put(backupTitle_.data(), backupTitle_.size());
            PutInt32(totalSize_);
            PutInt32(fileCount_);
        } catch (const StreamFailure& failure) {
            Failed(failure);
        }
    }
    bytesRead_ = 0;
    bytesWritten_ = 0;

    if (continueRun_) {
        WriteEntries(list.Items());
    }
    // The end mark belongs to no file.
    SetCurrentPath({});

    bool result = false;
    try {
        if (continueRun_) {
            writeSite_ = beCannotWriteArchive;
            PutInt32(0);
        }
        Flush();
        result = continueRun_;
    } catch (const StreamFailure& failure) {
        Failed(failure);
    }

    Progress("", 100);
    if (errorCode_ != 0) {
        failure_ = {errorCode_, failurePath_, true};
        ReportError(errorCode_);
    }
    return result;
}

void TBackupFile::WriteEntries(const std::vector<ExpandedFile>& files) {
    // Three stages: a reading thread fills groups of chunk jobs, the pool
    // compresses them, and this thread writes them in order. Memory stays at
    // kGroups x jobs x 32 KiB whatever the file sizes.
    constexpr size_t kGroups = 3;
    const int threads = compressionThreads_ > 0 ? compressionThreads_ : DefaultCompressionThreads();
    const size_t jobs = static_cast<size_t>(8 * threads);
    struct Slot {
        CompressionPool::Group group;
        std::vector<Step> steps;
        bool last = false;
    };
    Slot slots[kGroups];
    for (Slot& slot : slots) {
        slot.group.Jobs().resize(jobs);
        for (ChunkJob& job : slot.group.Jobs()) {
            job.input.resize(kChunkSize);
            job.output.resize(kChunkSize);
        }
    }
    // Declared after the slots: on every way out the pool finishes the jobs
    // under way before the slots go.
    CompressionPool pool(threads, DeflateLevel(compressionLevel_));

    std::mutex mutex;
    std::condition_variable changed;
    size_t filled = 0;  // slots filled by the reading thread
    size_t written = 0; // slots written by this thread
    bool stop = false;  // the writing has ended
    std::thread reading([&] {
        Reader reader(*this, files);
        for (size_t i = 0;; ++i) {
            Slot& slot = slots[i % kGroups];
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return stop || i - written < kGroups; });
                if (stop) {
                    return;
                }
            }
            pool.Submit(slot.group, reader.Fill(slot.steps, slot.group));
            slot.last = reader.Done();
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++filled;
            }
            changed.notify_all();
            if (slot.last) {
                return;
            }
        }
    });
    auto endReading = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        reading.join();
    };

    try {
        for (size_t i = 0;; ++i) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return filled > i; });
            }
            Slot& slot = slots[i % kGroups];
            pool.Wait(slot.group);
            const bool going = Replay(slot.steps, slot.group);
            // Read before the slot is handed back to the reading thread.
            const bool last = slot.last;
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++written;
            }
            changed.notify_all();
            if (!going || last) {
                break;
            }
        }
    } catch (...) {
        endReading();
        throw;
    }
    endReading();
}

bool TBackupFile::Replay(const std::vector<Step>& steps, CompressionPool::Group& group) {
    for (const Step& step : steps) {
        switch (step.kind) {
        case Step::entry:
            WriteEntryHead(step);
            break;
        case Step::chunk:
            WriteChunk(group.Jobs()[step.job]);
            break;
        case Step::endChunks:
            EndChunks();
            break;
        case Step::fault:
            std::rethrow_exception(step.exception);
        }
        if (!continueRun_) {
            return false;
        }
    }
    return true;
}

void TBackupFile::WriteEntryHead(const Step& step) {
    currentFile_ = step.name;
    SetCurrentPath(step.path);

    // The name is not guarded: a stream that refuses it ends the run.
    try {
        writeSite_ = 0;
        PutInt32(static_cast<int32_t>(currentFile_.size()));
        Put(currentFile_.data(), currentFile_.size());
    } catch (const StreamFailure& failure) {
        Failed(failure);
        return;
    }

    if (!step.readable) {
        Fail(beCannotReadFile);
        return;
    }
    // A file that grew past the int32 range since the sizes were totalled.
    if (step.size > kMaxInt32) {
        Fail(beArchiveTooLarge);
        return;
    }
    try {
        writeSite_ = beCannotReadFile;
        PutInt32(step.date);
    } catch (const StreamFailure& failure) {
        Failed(failure);
        return;
    }
    if (step.size > 0) {
        Guarded([this] {
            Put(kChunkMarker, sizeof kChunkMarker);
            bytesWritten_ += 4;
        });
    }
}

void TBackupFile::WriteChunk(const ChunkJob& job) {
    Guarded([&] {
        bytesRead_ += job.size;
        if (job.length == 0) {
            Fail(beCompressionError);
        } else {
            PutInt32(job.length);
            if (job.length > 0) {
                Put(job.output.data(), static_cast<size_t>(job.length));
            } else {
                Put(job.input.data(), static_cast<size_t>(job.size));
            }
            bytesWritten_ += std::abs(job.length) + 4;
        }

        // What the event reports is written before it is raised.
        Flush();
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
        // A stop ends the chunk stream after this record.
        if (!continueRun_) {
            PutInt32(0);
        }
    });
}

void TBackupFile::EndChunks() {
    Guarded([this] { PutInt32(0); });
}

void TBackupFile::Guarded(const std::function<void()>& step) {
    // Inside a chunk stream every failure, a handler's included, is a
    // failed write of the archive.
    try {
        writeSite_ = beCannotWriteArchive;
        step();
    } catch (const StreamFailure& failure) {
        Failed(failure);
    } catch (const UnguardedFailure&) {
        throw;
    } catch (...) {
        Fail(beCannotWriteArchive);
    }
}

void TBackupFile::Failed(const StreamFailure& failure) {
    if (failure.tooLarge) {
        Fail(beArchiveTooLarge, failure.path);
    } else if (failure.code == 0) {
        throw UnguardedFailure{beCannotWriteArchive, *failure.path};
    } else {
        Fail(failure.code, failure.path);
    }
}

void TBackupFile::SetCurrentPath(const std::string& path) {
    if (*currentPath_ != path) {
        currentPath_ = std::make_shared<const std::string>(path);
    }
}

void TBackupFile::Put(const void* data, size_t size) {
    if (size == 0) {
        return;
    }
    if (target_->Position() + static_cast<int64_t>(pending_.size() + size) > kMaxInt32) {
        Flush();
        throw StreamFailure{true, 0, currentPath_};
    }
    pending_.append(static_cast<const char*>(data), size);
    pendingSites_.push_back({pending_.size(), writeSite_, currentPath_});
    if (pending_.size() >= kWriteBatch) {
        Flush();
    }
}

void TBackupFile::Flush() {
    if (pending_.empty()) {
        return;
    }
    const int64_t start = target_->Position();
    const bool written = target_->Write(pending_.data(), pending_.size());
    StreamFailure failure{false, 0, currentPath_};
    if (!written) {
        // The failure is the one of the step whose byte was refused first.
        const int64_t reached = std::max<int64_t>(0, target_->Position() - start);
        const PendingSite* refused = &pendingSites_.back();
        for (const PendingSite& site : pendingSites_) {
            if (static_cast<int64_t>(site.end) > reached) {
                refused = &site;
                break;
            }
        }
        failure.code = refused->code;
        failure.path = refused->path;
    }
    pending_.clear();
    pendingSites_.clear();
    if (!written) {
        throw failure;
    }
}

void TBackupFile::FlushQuietly() {
    try {
        Flush();
    } catch (...) {
    }
}

void TBackupFile::PutInt32(int32_t value) {
    std::string bytes;
    archive::PutInt32(bytes, value);
    Put(bytes.data(), bytes.size());
}

void TBackupFile::Fail(int code) {
    Fail(code, currentPath_);
}

void TBackupFile::Fail(int code, std::shared_ptr<const std::string> path) {
    // Bytes of earlier steps are written first: a failure among them comes
    // before this one.
    try {
        Flush();
    } catch (const StreamFailure& failure) {
        if (failure.code == 0) {
            throw UnguardedFailure{beCannotWriteArchive, *failure.path};
        }
        code = failure.code;
        path = failure.path;
    }
    if (errorCode_ == 0) {
        errorCode_ = code;
        failurePath_ = *path;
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

size_t TBackupFile::DefaultFilesKeptOpen() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur <= 512) {
        return 0;
    }
    return static_cast<size_t>(std::min<rlim_t>(limit.rlim_cur - 512, 1 << 20));
}

int TBackupFile::TakeKept(size_t index) {
    return index < kept_.size() ? std::exchange(kept_[index], -1) : -1;
}

void TBackupFile::CloseKept() {
    for (int& fd : kept_) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    kept_.clear();
}

int TBackupFile::OpenSource(const std::string& path) {
    if (OpenSourceFile) {
        return OpenSourceFile(path);
    }
    return platform::OpenRegularFile(path);
}

} // namespace archive
