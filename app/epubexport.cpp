#include "app/epubexport.h"

#include "app/creation.h"
#include "app/run.h"
#include "platform/paths.h"

namespace app {

std::optional<EpubJob> PrepareEpubExport(const std::vector<std::string>& titles,
                                         const std::string& startFolder,
                                         const std::string& scriptFile, Dialogs& dialogs) {
    if (titles.empty()) {
        dialogs.ShowMessage("No files added");
        return std::nullopt;
    }
    const std::optional<std::string> chosen =
        dialogs.SaveDialog({startFolder, kEpubFilter, kEpubExtension});
    if (!chosen) {
        return std::nullopt;
    }
    EpubJob job{*chosen, titles,
                scriptFile.empty() ? std::string(kEbookTitle) : platform::FileNamePart(scriptFile),
                LockTarget(*chosen, dialogs)};
    if (!job.lock) {
        return std::nullopt;
    }
    if (SomethingToReplace(job.target) && !dialogs.Confirm(kOverwriteQuestion)) {
        return std::nullopt;
    }
    return job;
}

epub::ExportResult RunEpubExport(const EpubJob& job, const platform::RunControl& control) {
    return RunGuarded<epub::ExportResult>([&] {
        // The book is read from the title list's files themselves.
        std::unique_ptr<book::Book> book =
            book::Book::OpenTitleList(job.titles, job.bookName, control.openSource);
        return epub::ExportEpub(*book, job.target, {}, control);
    });
}

namespace {

std::string Count(size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

} // namespace

std::string EpubWrittenSummary(const std::string& target, const epub::ExportResult& result) {
    return target + " was written: " + Count(result.pages, "page") + ", " +
           Count(result.warnings.size(), "warning");
}

std::string EpubWrittenMessage(const std::string& target, const epub::ExportResult& result) {
    std::string message = EpubWrittenSummary(target, result) + ".";
    if (!result.warnings.empty()) {
        message += "\n";
        for (size_t i = 0; i < result.warnings.size() && i < kMaxListedWarnings; ++i) {
            message += "\n" + result.warnings[i];
        }
        if (result.warnings.size() > kMaxListedWarnings) {
            message +=
                "\n... and " + Count(result.warnings.size() - kMaxListedWarnings, "more warning");
        }
    }
    return message;
}

bool FinishEpubExport(const EpubJob& job, const epub::ExportResult& result, Dialogs& dialogs) {
    if (result.outcome.IsDone()) {
        dialogs.ShowMessage(EpubWrittenMessage(job.target, result));
    } else if (result.outcome.IsFailed()) {
        dialogs.ReportError(result.outcome.Message());
    }
    return result.outcome.IsDone();
}

} // namespace app
