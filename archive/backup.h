#pragma once
// TBackupFile, the archive writer: expands a list of file specifications
// into files and writes the archive of those files (header, one entry per
// file with its zlib chunk stream, end mark) into a stream of the caller.
//
// Typical use:
//   archive::TBackupFile writer;
//   writer.SetBackupTitle("Ebook");
//   writer.SetCompressionLevel(archive::clMax);
//   if (writer.BackupToStream(specs, &stream)) rate = writer.CompressionRate();
//
// Failures of the guarded steps are reported once, at the end of the run,
// through OnError or, without a handler, through the ErrorBox hook. Every
// run that returns false, reported or not, says why in Failure().

#include "archive/compressor.h"
#include "archive/stream.h"
#include "platform/filesearch.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace archive {

enum TBackupMode { bmAll, bmIncremental };
enum TCompressionLevel { clFastest, clNone, clDefault, clMax };
enum TRestoreMode { rmAll, rmNoOverwrite, rmNewer, rmExisting, rmExistingNewer };

// A whole-number percentage, 0 to 100.
using TPercentage = int;

class TBackupFile;

// Continue may be set to false to stop the run.
using TProgressEvent = std::function<void(TBackupFile* Sender, const std::string& Filename,
                                          TPercentage Percent, bool& Continue)>;
using TBackupErrorEvent =
    std::function<void(TBackupFile* Sender, int Error, const std::string& ErrString)>;
using TNeedDiskEvent = std::function<void(TBackupFile* Sender, uint16_t DiskID, bool& Continue)>;
using TRestoreFileEvent =
    std::function<void(TBackupFile* Sender, std::string& Filename, int FA, bool& DoRestore)>;

// Error codes and their messages (ErrorMessage gives the text).
enum TBackupError {
    beNone = 0,
    beCannotReadFile = 1,       // "Cannot read file"
    beOverwriteFailed = 2,      // "Overwriting file failed"
    beCannotReadArchive = 3,    // "Cannot read archive"
    beCannotWriteArchive = 4,   // "Cannot write to archive"
    beInvalidArchiveType = 5,   // "Invalid archive type"
    beCompressionError = 6,     // "Compression error"
    beCannotCreateTempFile = 7, // "Cannot create temporary file to save the file IDs"
    beArchiveTooLarge = 8,      // "Archive too large"
    // Not reported through OnError or the box: a run that a progress
    // handler stopped (see TBackupFailure).
    beStopped = 9, // "The run was stopped"
};

// Why the last run returned false. Every way a run ends without its
// archive has a code here, whether the run reported it (through OnError or
// the error box) or ended without a report, so that a caller never has to
// guess.
struct TBackupFailure {
    int code = beNone;
    // The real path of the file whose step failed, when a file's step did.
    std::string file;
    // The failure went through OnError or the error box at the end of the run.
    bool reported = false;

    // "Cannot read file: /books/a.htm", or the message alone without a file.
    std::string Message() const;
};

// One file found by the expansion: the archive name (the full path,
// lower-cased in A to Z, or the name a caller gave it) and the real path by
// which the file is opened.
struct ExpandedFile {
    std::string name;
    std::string path;
};

// The expanded list of a run: files in the order found, without two names
// that are equal without regard to case.
class ExpandedList {
  public:
    // Appends the file at the full path, unless its name is already listed.
    // Returns whether it was appended.
    bool Add(const std::string& path);
    // Appends the file at path under name, unless the name is already
    // listed without regard to case.
    bool Add(const std::string& path, const std::string& name);
    const std::vector<ExpandedFile>& Items() const { return items_; }
    size_t Size() const { return items_.size(); }
    // Empties the list but keeps the folders read, for the expansion of
    // lines one at a time.
    void Clear() {
        items_.clear();
        names_.clear();
    }
    // The folders the expansion into this list has read for lines without
    // "/s": each is read once, however many lines name files in it.
    platform::FolderCache& Folders() { return folders_; }

  private:
    std::vector<ExpandedFile> items_;
    std::unordered_set<std::string> names_;
    platform::FolderCache folders_;
};

class TBackupFile {
  public:
    TBackupFile() = default;
    TBackupFile(const TBackupFile&) = delete;
    TBackupFile& operator=(const TBackupFile&) = delete;

    // Writes the archive of the files that fileList specifies into stream,
    // from its current position. Each entry is a path whose last component
    // may hold '*' and '?', optionally followed by the word "/s" for a
    // recursive search. True when the whole archive, end mark included, was
    // written. False when stream is null (nothing else happens then), when a
    // failure was reported, when a progress handler stopped the run, or when
    // a file could not be opened while the sizes were totalled or an entry
    // name could not be written (these two end the run without a report and
    // without the 100 % progress event); Failure() says which. The stream
    // stays open. A call made while a run of this instance is in progress
    // returns false at once, and so does one without a stream: both touch
    // nothing, Failure() included.
    bool BackupToStream(const std::vector<std::string>& fileList, OutputStream* stream);
    // Writes the archive of files as BackupToStream writes that of an
    // expanded list, in their order and under the names they carry (as the
    // archive stores them: lower-cased), without expanding anything: for a
    // caller that names the files itself. A file whose name equals an
    // earlier one without regard to case is left out.
    bool BackupFilesToStream(const std::vector<ExpandedFile>& files, OutputStream* stream);

    // The percentage saved by the last run: 100 - BytesWritten * 100 /
    // TotalSize, truncated toward zero; 0 when TotalSize is 0. Negative when
    // the archive grew.
    int CompressionRate() const;

    // Expands one file specification into list (see BackupToStream). Folders
    // are entered only in a recursive search, and only those whose names
    // match the mask.
    static void ExpandFileSpec(const std::string& entry, ExpandedList& list);
    // An entry of a file list taken apart: its file specification, and
    // whether the switch "/s" asks for a recursive search.
    struct FileSpec {
        std::string spec;
        bool recursive = false;
    };
    static FileSpec SplitFileSpec(const std::string& entry);

    // Reports an error code through OnError or, without a handler, ErrorBox.
    void ReportError(int code);
    // The message of an error code ("" for an unknown code).
    static std::string ErrorMessage(int code);

    // Published properties.
    std::string Version() const { return "3.00"; }
    void SetVersion(const std::string&) {} // read-only in effect
    const std::string& BackupTitle() const { return backupTitle_; }
    void SetBackupTitle(const std::string& title) { backupTitle_ = title; }
    TBackupMode BackupMode() const { return backupMode_; }
    // Assigning bmIncremental while the mode differs also sets SetArchiveFlag.
    void SetBackupMode(TBackupMode mode);
    TCompressionLevel CompressionLevel() const { return compressionLevel_; }
    void SetCompressionLevel(TCompressionLevel level) { compressionLevel_ = level; }
    TRestoreMode RestoreMode() const { return restoreMode_; }
    void SetRestoreMode(TRestoreMode mode) { restoreMode_ = mode; }
    // 0 means no limit; BackupToStream sets it to 0.
    int32_t MaxSize() const { return maxSize_; }
    void SetMaxSize(int32_t size) { maxSize_ = size; }
    bool SetArchiveFlag() const { return setArchiveFlag_; }
    void SetSetArchiveFlag(bool value) { setArchiveFlag_ = value; }
    bool RestoreFullPath() const { return restoreFullPath_; }
    void SetRestoreFullPath(bool value) { restoreFullPath_ = value; }
    bool SaveFileID() const { return saveFileID_; }
    void SetSaveFileID(bool value) { saveFileID_ = value; }
    // Threads that compress chunks; 0 (the default) means one per core. The
    // archive's bytes are the same for any number.
    int CompressionThreads() const { return compressionThreads_; }
    void SetCompressionThreads(int threads) { compressionThreads_ = std::max(0, threads); }
    // How many files the pass that totals the sizes keeps open for their
    // turn, so that each is opened once; a file beyond them is opened again
    // at its turn. By default as many as the process may open, less 512.
    size_t FilesKeptOpen() const { return filesKeptOpen_; }
    void SetFilesKeptOpen(size_t most) { filesKeptOpen_ = most; }

    // Events (no handler when empty). OnProgress is raised at 0 %, after
    // every chunk record and at 100 %; OnError takes the error report in
    // place of the error box. OnNeedDisk and OnRestoreFile are never raised
    // by BackupToStream.
    TProgressEvent OnProgress;
    TBackupErrorEvent OnError;
    TNeedDiskEvent OnNeedDisk;
    TRestoreFileEvent OnRestoreFile;

    // Hooks that a window fills in. ErrorBox shows a message in the writer's
    // error box (caption "Error", error icon, "OK") and waits until it is
    // closed; empty, the message goes to stderr as "Error: <message>".
    // ProcessMessages lets the window handle pending messages; it is called
    // after every chunk record.
    std::function<void(const std::string& message)> ErrorBox;
    std::function<void()> ProcessMessages;
    // Opens a source file for reading and returns the descriptor, or -1.
    // Empty means an ordinary read-only open; tests replace it.
    std::function<int(const std::string& path)> OpenSourceFile;

    // Run state of the last run.
    int32_t TotalSize() const { return totalSize_; }
    int32_t FileCount() const { return fileCount_; }
    // 64 bits wide: files that grew after the sizes were totalled can make
    // it pass the int32 range.
    int64_t BytesRead() const { return bytesRead_; }
    int32_t BytesWritten() const { return bytesWritten_; }
    const std::string& CurrentFile() const { return currentFile_; }
    bool ContinueRun() const { return continueRun_; }
    int32_t ErrorCode() const { return errorCode_; }
    // Why the last run failed; code beNone after a run that succeeded.
    const TBackupFailure& Failure() const { return failure_; }

  private:
    struct Step;
    class Reader;
    bool Start(const std::function<bool()>& run, OutputStream* stream);
    bool Run(const ExpandedList& list);
    void WriteEntries(const std::vector<ExpandedFile>& files);
    bool Replay(const std::vector<Step>& steps, CompressionPool::Group& group);
    void WriteEntryHead(const Step& step);
    void WriteChunk(const ChunkJob& job);
    void EndChunks();
    void Guarded(const std::function<void()>& step);
    // Bytes wait in pending_ and are written in one piece before every
    // progress event and every failure, when many wait, and at the end.
    void Put(const void* data, size_t size);
    void Flush();
    // Flush for a run that has already failed: a further failure is not news.
    void FlushQuietly();
    struct StreamFailure;
    void Failed(const StreamFailure& failure);
    void PutInt32(int32_t value);
    // Records the failure of the current file's step, or of the step of
    // path (a step whose bytes were written late).
    void Fail(int code);
    void Fail(int code, std::shared_ptr<const std::string> path);
    void SetCurrentPath(const std::string& path);
    void Progress(const std::string& filename, TPercentage percent);
    int OpenSource(const std::string& path);

    std::string backupTitle_;
    TBackupMode backupMode_ = bmAll;
    TCompressionLevel compressionLevel_ = clFastest;
    TRestoreMode restoreMode_ = rmAll;
    int32_t maxSize_ = 0;
    bool setArchiveFlag_ = false;
    bool restoreFullPath_ = false;
    bool saveFileID_ = false;

    int32_t totalSize_ = 0;
    int32_t fileCount_ = 0;
    int64_t bytesRead_ = 0;
    int32_t bytesWritten_ = 0;
    std::string currentFile_;
    // The real path of currentFile_, shared with the pending bytes of its
    // steps.
    std::shared_ptr<const std::string> currentPath_ = std::make_shared<const std::string>();
    std::string failurePath_; // currentPath_ when errorCode_ was set
    TBackupFailure failure_;
    bool continueRun_ = false;
    int32_t errorCode_ = 0;
    OutputStream* target_ = nullptr;
    int compressionThreads_ = 0;
    size_t filesKeptOpen_ = DefaultFilesKeptOpen();
    // By the list's index: the descriptor the totalling pass kept open for
    // the file's turn, or -1. The reading side takes them.
    std::vector<int> kept_;
    static size_t DefaultFilesKeptOpen();
    int TakeKept(size_t index);
    void CloseKept();
    std::string pending_;
    // For each Put: where its bytes end in pending_, the error code that a
    // refusal of them gets (0: the run ends without a report), and the file
    // of the step that put them.
    struct PendingSite {
        size_t end;
        int code;
        std::shared_ptr<const std::string> path;
    };
    std::vector<PendingSite> pendingSites_;
    int writeSite_ = 0;
};

} // namespace archive
