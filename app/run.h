#pragma once
// The composer's long commands, the ebook creation (app/creation.h) and the
// EPUB export (app/epubexport.h), have one shape, so that a window runs
// the long part of either on a worker thread:
//
//   Prepare  the caller's thread: the checks and the boxes that ask, and
//            the target locked against other runs. Gives a job, or nothing
//            when the command stopped.
//   Run      any thread, no boxes: progress and cancel through
//            platform::RunControl. Gives a result whose outcome is done,
//            cancelled or failed with a message; an exception that escapes
//            the work becomes the outcome by OutcomeOf.
//   Finish   the caller's thread: the outcome shown.
//
// The creation packs its files with the archive writer through PackTitles,
// as the command line tool's pack does; the export reads the title list's
// files through the book (book::Book::OpenTitleList) and packs nothing.

#include "app/dialogs.h"
#include "archive/backup.h"
#include "archive/stream.h"
#include "platform/errors.h"
#include "platform/filelock.h"
#include "platform/run.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace app {

// "<target> is being created by another run".
std::string BusyMessage(const std::string& target);

// The outcome of a run that an exception ended: cancelled for a
// platform::Error of kind cancelled, else failed with the exception's
// message.
platform::RunOutcome OutcomeOf(const std::exception& error);

// Calls work and gives its result; an exception that escapes it gives a
// Result whose outcome is OutcomeOf(the exception).
template <class Result, class Work> Result RunGuarded(Work&& work) {
    try {
        return work();
    } catch (const std::exception& error) {
        Result result;
        result.outcome = OutcomeOf(error);
        return result;
    }
}

// Locks target for a run until the lock goes away: two runs for one target
// (two windows, a window and the command line tool) would share its
// temporary files. When another run holds it, the error report says so and
// nothing is returned.
std::optional<platform::FileLock> LockTarget(const std::string& target, Dialogs& dialogs);

// How the writer packs.
struct PackSettings {
    std::string title;
    archive::TCompressionLevel level = archive::clFastest;
};

struct PackResult {
    // Done; cancelled when the control asked the run to stop; failed with
    // the writer's failure (TBackupFailure::Message), or with
    // "the archive cannot hold itself: <target>".
    platform::RunOutcome outcome;
    // The writer's compression rate (when done).
    int compressionRate = 0;
    // Why the writer failed (code beNone when it did not).
    archive::TBackupFailure failure;
    // A source was the archive being written or the file at target: such a
    // source is refused as a file that cannot be opened.
    bool packsItself = false;
};

// Packs the files that specs name (TBackupFile::BackupToStream) into
// stream from its position, with the control's progress, cancel, source
// opening and threads. The file at target and the file of stream are never
// read as sources: on Linux nothing stops a file from being opened while it
// is written, so a title list that names the archive itself is refused.
// The files at the full paths of more follow the specs' files, each under
// its path (lower-cased) unless a file of that name is packed already.
PackResult PackTitles(const std::vector<std::string>& specs, const PackSettings& settings,
                      archive::FileOutputStream& stream, const std::string& target,
                      const platform::RunControl& control,
                      const std::vector<std::string>& more = {});
// Packs files already expanded and named, under their names
// (TBackupFile::BackupFilesToStream), as PackTitles packs specs.
PackResult PackFiles(const std::vector<archive::ExpandedFile>& files, const PackSettings& settings,
                     archive::FileOutputStream& stream, const std::string& target,
                     const platform::RunControl& control);

} // namespace app
