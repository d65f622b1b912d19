/*
 * Carries out the web book export in three calls. PrepareWebExport turns the title list into a
 * WebJob: it asks for a target, locks it and confirms any overwrite. RunWebExport passes that job
 * through RunGuarded to WriteTitlesWebBook, and FinishWebExport reports the result.
 * WriteTitlesWebBook checks the titles and writes the reading list into one temporary file. It
 * then packs every file into a second temporary archive, opens that archive as a book and exports
 * it. The progress bar runs from 0 to 80 for packing and from 80 to 100 for the export.
 */
#include "app/webexport.h"

#include "app/bookcheck.h"
#include "app/creation.h"
#include "app/epubexport.h"
#include "app/run.h"
#include "archive/stream.h"
#include "book/book.h"
#include "platform/filecopy.h"
#include "platform/linelist.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstring>

namespace app {

namespace {

// The share of the progress bar that packing the archive takes; writing
// the web book takes the rest.
constexpr int kPackingPercent = 80;

// The control with its progress mapped onto [from, from + span] percent.
platform::RunControl Scaled(const platform::RunControl& control, int from, int span) {
    platform::RunControl part = control;
    // Without a progress callback the copy keeps none, and nothing is scaled.
    if (control.progress) {
        // The lambda holds control by reference, so the caller's control must outlive the returned
        // one. With from 80, span 20 and percent 50 it reports 80 + 50 * 20 / 100 = 90. The clamp
        // keeps a stray percent inside the span.
        part.progress = [&control, from, span](const std::string& file, int percent) {
            control.Report(file, from + std::clamp(percent, 0, 100) * span / 100);
        };
    }
    return part;
}

web::WebResult Failed(const std::string& message) {
    web::WebResult result;
    result.outcome = platform::RunOutcome::Failed(message);
    return result;
}

} // namespace

std::optional<WebJob> PrepareWebExport(const std::vector<std::string>& titles,
                                       const std::string& startFolder,
                                       const std::string& scriptFile, Dialogs& dialogs) {
    if (titles.empty()) {
        dialogs.ShowMessage("No files added");
        return std::nullopt;
    }
    const std::optional<std::string> chosen =
        dialogs.SaveDialog({startFolder, kWebFilter, kWebExtension});
    if (!chosen) {
        return std::nullopt;
    }
    // With no open script the book falls back to kEbookTitle as its name.
    WebJob job{*chosen, titles,
               scriptFile.empty() ? std::string(kEbookTitle) : platform::FileNamePart(scriptFile),
               LockTarget(*chosen, dialogs)};
    // A target that cannot be locked ends the preparation, and the overwrite question is only
    // asked once the lock is held.
    if (!job.lock) {
        return std::nullopt;
    }
    if (SomethingToReplace(job.target) && !dialogs.Confirm(kOverwriteQuestion)) {
        return std::nullopt;
    }
    return job;
}

web::WebResult WriteTitlesWebBook(const std::vector<std::string>& titles,
                                  const std::string& bookName, const std::string& target,
                                  const web::WebOptions& options, archive::TCompressionLevel level,
                                  const platform::RunControl& control) {
    // What the book will lack, and the files its pages use, as the creation
    // finds them.
    control.Report("", 0);
    BookCheck check = CheckBook(titles);
    if (check.Refused()) {
        web::WebResult result = Failed(kNoPagesRefusal);
        result.warnings = std::move(check.warnings);
        return result;
    }

    // The reading list under the name it has in an ebook of the same name
    // ("tour.html" -> "tour.rea"); its lines are written into a temporary
    // file, so that nothing is made at that name.
    BookNames named =
        NameBook(platform::ChangeExtension(target, kReadingListExtension), titles, check.usedFiles);
    platform::TemporaryFile readingList;
    platform::TemporaryFile packed;
    int error = 0;
    // Both temporary files are made beside target, and error receives the code that the failure
    // message reports.
    if (!readingList.Create(target, false, &error) || !packed.Create(target, false, &error)) {
        return Failed(platform::CannotCreate(target, error).what());
    }
    try {
        platform::WriteLineList(readingList.Path(), named.lines);
    } catch (const std::exception& failure) {
        return Failed(failure.what());
    }
    // The first entry keeps its name in the archive, but its bytes are read from the temporary
    // reading list.
    named.files.front().path = readingList.Path();

    archive::FileOutputStream stream;
    if (!stream.Open(packed.Path())) {
        return Failed(platform::CannotCreate(target, stream.Error()).what());
    }
    const PackResult pack = PackFiles(named.files, {kEbookTitle, level}, stream, target,
                                      Scaled(control, 0, kPackingPercent));
    // The stream is closed whatever the outcome, but a failed close is only reported when packing
    // itself succeeded. A cancel or packing failure is reported first.
    const bool closed = stream.Close();
    web::WebResult result;
    if (pack.outcome.IsCancelled()) {
        result.outcome = platform::RunOutcome::Cancelled(web::kWebBookCancelled);
    } else if (!pack.outcome.IsDone()) {
        result.outcome = pack.outcome;
    } else if (!closed) {
        result.outcome = platform::RunOutcome::Failed(
            "Cannot write " + target +
            (stream.Error() != 0 ? std::string(": ") + std::strerror(stream.Error()) : ""));
    } else {
        // The book as the viewer reads the archive: its pages and title.
        const std::unique_ptr<book::Book> book =
            book::Book::Open(packed.Path(), bookName, archive::Layout::archive);
        // This export fills the remaining 80 to 100 percent of the bar.
        result = web::ExportWebBook(*book, target, options,
                                    Scaled(control, kPackingPercent, 100 - kPackingPercent));
    }
    // The check's warnings go with every result that gets this far, including cancelled and failed
    // ones.
    result.warnings = std::move(check.warnings);
    return result;
}

web::WebResult RunWebExport(const WebJob& job, const platform::RunControl& control) {
    return RunGuarded<web::WebResult>([&] {
        // The job carries no options, so the export uses default WebOptions.
        return WriteTitlesWebBook(job.titles, job.bookName, job.target, {}, job.level, control);
    });
}

bool FinishWebExport(const WebJob& job, const web::WebResult& result, Dialogs& dialogs) {
    if (result.outcome.IsDone()) {
        dialogs.ShowMessage(WrittenMessage(job.target, result.pages, result.warnings));
    } else if (result.outcome.IsFailed()) {
        dialogs.ReportError(result.outcome.Message());
    }
    // A cancelled run shows nothing and returns false, as a failed one does.
    return result.outcome.IsDone();
}

} // namespace app
