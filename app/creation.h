#pragma once
// The ebook creation command ("&Create Ebook..."): the viewer template, the
// archive of the reading list and the title list's files, and the archive
// offset, written to a target chosen in the save dialog.
//
// The command has the shape of every long command (app/run.h):
//
//   PrepareCreation  template check, "No files added", what the book will
//                    lack (app/bookcheck.h: the box of warnings, or the
//                    refusal of a book without pages), the save dialog, the
//                    target's lock, the names, the reading list, the writer
//                    list and the overwrite question.
//   RunCreation      the template copy, the archive and the archive offset,
//                    written into a temporary file beside the target that
//                    replaces the target only when it is complete.
//   FinishCreation   the writer's error box, the success or failure
//                    message, and the reading list deleted.
//
// Create1Click runs all three on the calling thread. The reading list is
// deleted whichever way the command ends once it has been written: the
// CreationJob deletes it when it goes away.

#include "app/dialogs.h"
#include "app/run.h"
#include "archive/backup.h"
#include "platform/filelock.h"
#include "platform/run.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace app {

inline constexpr const char* kTemplateName = "Folivue4.bin";
inline constexpr const char* kEbookFilter = "Executable Files|*.exe";
inline constexpr const char* kEbookExtension = "exe";
inline constexpr const char* kReadingListExtension = ".rea";
inline constexpr const char* kEbookTitle = "Ebook";
inline constexpr const char* kCreationFailed = "Creation of self extracting EXE failed or aborted";
inline constexpr const char* kOverwriteQuestion =
    "Target file does already exist - do you want to overwrite it?";

// Whether the target names a file that a new one would replace. Any file
// but a folder counts, whatever its date, so that no earlier file is
// replaced without the overwrite question.
bool SomethingToReplace(const std::string& path);

// appPath + "Folivue4.bin".
std::string TemplatePathIn(const std::string& appPath);
// "Cannot find the template \"<file name of templatePath>\"".
std::string MissingTemplateMessage(const std::string& templatePath);
// "<reading list> already exists. ..." for a file in the reading list's place.
std::string ReadingListInTheWayMessage(const std::string& readingList);
// Why a target whose name ends in ".rea" (the reading list's own name) is refused.
std::string TargetIsReadingListMessage(const std::string& target);
// "<target> was successfully created. Compression rate = <rate> %", and
// the book's summary (BookSummary) on a line of its own.
std::string SuccessMessage(const std::string& target, int rate, const std::string& summary);

// What the command works from.
struct CreationRequest {
    // The program's folder with its trailing separator.
    std::string appPath;
    // The viewer template; TemplatePathIn(appPath) unless another is wanted.
    std::string templatePath;
    // The title list's entries, in reading order.
    std::vector<std::string> titles;
    // "&Fast Compression" checked: clFastest, else clMax.
    bool fastCompression = true;
    // The archive names the files by their full paths and the reading list
    // holds the titles as they are, as books were made before (the
    // window's "Absolute Names", create --absolute-names). Otherwise the
    // names start from the book's folder (NameBook).
    bool absoluteNames = false;
    // Told true before the pages are read for what they use, which takes a
    // moment in a large book, and false after (the window shows a busy
    // cursor meanwhile); may be empty.
    std::function<void(bool)> busy;
    // The script the titles come from, or empty: the save dialog offers
    // its name as the ebook's (EbookSaveOptions).
    std::string scriptFile{};
};

// The ebook's save dialog: in the script's folder, offering the script's
// name with the ebook's extension ("tour.ebo" -> "tour.exe"); without a
// script, in the user's home folder with no name offered.
FileDialogOptions EbookSaveOptions(const std::string& scriptFile);

// A book named from its folder (book/archivenames.h), the folder of the
// titles' files: the files that the writer packs under their archive names
// (lower-cased), the reading list first, then the titles' files as the
// writer expands them, then the carried files (full paths of files that the
// pages use, which become no lines and leave the book's folder as it is);
// and the reading list's lines, each title under the name of what it names
// (a title that names no file, or a specification with '*', '?' or "/s",
// under the name its path would have), blank titles kept blank. A file
// named twice is packed once, under its first place.
struct BookNames {
    std::vector<archive::ExpandedFile> files;
    std::vector<std::string> lines;
};
BookNames NameBook(const std::string& readingList, const std::vector<std::string>& titles,
                   const std::vector<std::string>& carried = {});

// A prepared run: the target, the reading list written beside it and the
// writer list. Owns the reading list: it is deleted when the job goes away,
// or earlier by DeleteReadingList.
class CreationJob {
  public:
    CreationJob(CreationJob&& other) noexcept;
    CreationJob& operator=(CreationJob&& other) noexcept;
    CreationJob(const CreationJob&) = delete;
    CreationJob& operator=(const CreationJob&) = delete;
    ~CreationJob();

    const std::string& Target() const { return target_; }
    const std::string& ReadingListPath() const { return readingList_; }
    const std::string& TemplatePath() const { return templatePath_; }
    // The reading-list path first, then the title list's entries.
    const std::vector<std::string>& WriterList() const { return writerList_; }
    // The files that the pages use (FindUsedFiles), packed behind the
    // titles' files without lines of their own.
    const std::vector<std::string>& UsedFiles() const { return usedFiles_; }
    // "12 pages, 9 files they use, 2 warnings".
    const std::string& Summary() const { return summary_; }
    // Names the files by their full paths: the writer packs WriterList and
    // then UsedFiles. Otherwise it packs NamedFiles.
    bool AbsoluteNames() const { return absoluteNames_; }
    // The files named from the book's folder (NameBook), the reading list
    // first; empty with absolute names.
    const std::vector<archive::ExpandedFile>& NamedFiles() const { return namedFiles_; }
    archive::TCompressionLevel Level() const { return level_; }

    void DeleteReadingList();

  private:
    friend std::optional<CreationJob> PrepareCreation(const CreationRequest&, Dialogs&);
    CreationJob() = default;

    std::string target_;
    std::string readingList_;
    std::string templatePath_;
    std::vector<std::string> writerList_;
    std::vector<std::string> usedFiles_;
    std::string summary_;
    bool absoluteNames_ = false;
    std::vector<archive::ExpandedFile> namedFiles_;
    archive::TCompressionLevel level_ = archive::clFastest;
    bool ownsReadingList_ = false;
    // Held from the save dialog's answer until the job goes away, after the
    // reading list is deleted.
    std::optional<platform::FileLock> lock_;
};

struct CreationResult {
    // Done: the ebook is complete at the target. Cancelled: the control
    // stopped the run after a chunk. Failed: the message is for the general
    // error report (the template copy or the target could not be made),
    // unless the writer failed (writerFailure).
    platform::RunOutcome outcome;
    // The writer's compression rate (when done).
    int compressionRate = 0;
    // Why the archive could not be written: the writer's failure (its box
    // shows the message when it was reported), or a failed write of the
    // archive offset.
    std::optional<archive::TBackupFailure> writerFailure;
};

// On the caller's thread, up to the overwrite question. Reports through
// dialogs and returns nothing when the command stops: missing template,
// empty title list, a book without pages (refused in the box of warnings),
// Cancel in the box of warnings, cancelled save dialog, a target that another run
// creates, a reading list that cannot be written (general error report) or
// No to the overwrite question (the reading list is deleted again).
std::optional<CreationJob> PrepareCreation(const CreationRequest& request, Dialogs& dialogs);

// The file work of the run, without dialogs; safe on a worker thread while
// the job stays alive and unchanged. A run that fails or is cancelled leaves
// the target as it was and no temporary file. A title list that names the
// target itself fails without a writer error. Progress at 0 %, after every
// chunk and at 100 %; a cancel stops the run after the current chunk.
CreationResult RunCreation(const CreationJob& job, const platform::RunControl& control = {});

// Shows the outcome on the caller's thread: a general error, or the writer's
// error box (when it reported) followed by the failure message, which a
// cancelled run shows too, or the success message. Then deletes the reading
// list. True when the ebook was created.
bool FinishCreation(CreationJob job, const CreationResult& result, Dialogs& dialogs);

// The whole command on the calling thread. True when the ebook was created.
bool Create1Click(const CreationRequest& request, Dialogs& dialogs,
                  const platform::RunControl& control = {});

} // namespace app
