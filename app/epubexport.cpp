/*
 * Runs the EPUB export in three steps called in order. PrepareEpubExport asks for the details and
 * keeps them beside the script, then takes the save dialog's target and its lock and returns an
 * EpubJob. RunEpubExport opens the book from the titles and writes it under RunGuarded, and
 * FinishEpubExport reports the outcome. The details file is written by PrepareEpubExport and read
 * back by ReadEpubDetails, so the next export of the same script offers the last answers.
 * WrittenSummary and WrittenMessage build the counts text from page and warning numbers.
 */
#include "app/epubexport.h"

#include "app/creation.h"
#include "app/run.h"
#include "platform/paths.h"
#include "settings/inifile.h"

namespace app {

namespace {

// The section of a script's EPUB details file.
constexpr const char* kDetailsSection = "EPUB";

} // namespace

std::optional<EpubJob> PrepareEpubExport(const std::vector<std::string>& titles,
                                         const std::string& startFolder,
                                         const std::string& scriptFile, Dialogs& dialogs) {
    if (titles.empty()) {
        dialogs.ShowMessage("No files added");
        return std::nullopt;
    }
    // The box is filled with the details kept for the script. Cancelling it ends the command
    // before anything is stored or chosen.
    const std::optional<EpubDetails> details = dialogs.AskEpubDetails(ReadEpubDetails(scriptFile));
    if (!details) {
        return std::nullopt;
    }
    epub::ExportOptions options;
    options.title = details->title;
    options.author = details->author;
    // An empty language keeps ExportOptions' own default. The empty value itself is what gets
    // stored below, so the next box falls back to "en".
    options.language = details->language.empty() ? options.language : details->language;
    options.cover = details->cover;
    // The options are checked before the details are stored or a target is asked for, so an
    // invalid value neither gets kept nor leads to the save dialog.
    if (const std::optional<std::string> error = epub::OptionsError(options)) {
        dialogs.ReportError(*error);
        return std::nullopt;
    }
    // Without a script there is no place beside it for the details, so nothing is kept.
    if (!scriptFile.empty()) {
        try {
            settings::WriteStrings(EpubDetailsFile(scriptFile), kDetailsSection,
                                   {{"Title", details->title},
                                    {"Author", details->author},
                                    {"Language", details->language},
                                    {"Cover", details->cover}});
        } catch (const std::exception& error) {
            // The export goes on; only the details are not kept.
            dialogs.ReportError(error.what());
        }
    }
    const std::optional<std::string> chosen =
        dialogs.SaveDialog({startFolder, kEpubFilter, kEpubExtension});
    if (!chosen) {
        return std::nullopt;
    }
    // The book is named after the script's file name, or "Ebook" without a script. The lock is
    // taken as soon as the target is known.
    EpubJob job{*chosen, titles,
                scriptFile.empty() ? std::string(kEbookTitle) : platform::FileNamePart(scriptFile),
                LockTarget(*chosen, dialogs), options};
    if (!job.lock) {
        return std::nullopt;
    }
    // Asked here because the save dialog itself asks nothing before an existing file is replaced.
    if (SomethingToReplace(job.target) && !dialogs.Confirm(kOverwriteQuestion)) {
        return std::nullopt;
    }
    return job;
}

std::string EpubDetailsFile(const std::string& scriptFile) {
    return scriptFile + ".epub.ini";
}

EpubDetails ReadEpubDetails(const std::string& scriptFile) {
    // These defaults match the fallbacks that ReadString is given below, so a missing file or key
    // gives the same details as having no script.
    EpubDetails details{"", "", "en", ""};
    if (scriptFile.empty()) {
        return details;
    }
    const std::string file = EpubDetailsFile(scriptFile);
    details.title = settings::ReadString(file, kDetailsSection, "Title", "");
    details.author = settings::ReadString(file, kDetailsSection, "Author", "");
    details.language = settings::ReadString(file, kDetailsSection, "Language", "en");
    details.cover = settings::ReadString(file, kDetailsSection, "Cover", "");
    return details;
}

epub::ExportResult RunEpubExport(const EpubJob& job, const platform::RunControl& control) {
    return RunGuarded<epub::ExportResult>([&] {
        // The book is read from the title list's files themselves.
        std::unique_ptr<book::Book> book =
            book::Book::OpenTitleList(job.titles, job.bookName, control.openSource);
        return epub::ExportEpub(*book, job.target, job.options, control);
    });
}

namespace {

// Adds an "s" for every count but one: Count(1, "page") gives "1 page", and Count(0, "page") gives
// "0 pages".
std::string Count(size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

} // namespace

std::string WrittenSummary(const std::string& target, size_t pages, size_t warnings) {
    return target + " was written: " + Count(pages, "page") + ", " + Count(warnings, "warning");
}

std::string WrittenMessage(const std::string& target, size_t pages,
                           const std::vector<std::string>& warnings) {
    std::string message = WrittenSummary(target, pages, warnings.size()) + ".";
    if (!warnings.empty()) {
        message += "\n";
        // With 15 warnings, the first 12 are listed after a blank line, followed by "... and 3
        // more warnings".
        for (size_t i = 0; i < warnings.size() && i < kMaxListedWarnings; ++i) {
            message += "\n" + warnings[i];
        }
        if (warnings.size() > kMaxListedWarnings) {
            message += "\n... and " + Count(warnings.size() - kMaxListedWarnings, "more warning");
        }
    }
    return message;
}

std::string EpubWrittenSummary(const std::string& target, const epub::ExportResult& result) {
    return WrittenSummary(target, result.pages, result.warnings.size());
}

std::string EpubWrittenMessage(const std::string& target, const epub::ExportResult& result) {
    return WrittenMessage(target, result.pages, result.warnings);
}

bool FinishEpubExport(const EpubJob& job, const epub::ExportResult& result, Dialogs& dialogs) {
    // A cancelled run shows nothing, and only a completed run returns true.
    if (result.outcome.IsDone()) {
        dialogs.ShowMessage(EpubWrittenMessage(job.target, result));
    } else if (result.outcome.IsFailed()) {
        dialogs.ReportError(result.outcome.Message());
    }
    return result.outcome.IsDone();
}

} // namespace app
