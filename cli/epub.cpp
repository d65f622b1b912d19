#include "cli/epub.h"

#include "app/bookcheck.h"
#include "app/epubexport.h"
#include "app/run.h"
#include "book/book.h"
#include "cli/create.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "epub/exporter.h"
#include "platform/errors.h"
#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/filelock.h"
#include "platform/linelist.h"
#include "platform/paths.h"
#include "platform/terminaltext.h"

#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

namespace {

bool IsScriptName(const std::string& path) {
    return platform::EqualsNoCase(platform::ExtensionOf(path), ".ebo");
}

// The book of a script: its titles (relative ones from the script's folder),
// read from disk. What the book will lack is told first, and kept in
// warnings for the count at the end.
std::unique_ptr<book::Book> ScriptBook(const EpubOptions& options,
                                       const platform::RunControl& control,
                                       std::vector<std::string>& warnings) {
    std::vector<std::string> titles =
        ResolveTitles(platform::ReadLineList(options.book), options.book);
    for (const std::string& warning : app::CheckTitles(titles).warnings) {
        Warn(warning);
        warnings.push_back(warning);
    }
    return book::Book::OpenTitleList(titles, platform::FileNamePart(options.book),
                                     control.openSource);
}

// An ebook (the viewer's program with its archive) or a bare archive; a
// file that is neither but holds text is read as a script.
std::unique_ptr<book::Book> OpenBook(const EpubOptions& options,
                                     const platform::RunControl& control,
                                     std::vector<std::string>& warnings) {
    if (IsScriptName(options.book)) {
        return ScriptBook(options, control, warnings);
    }
    if (book::ProbeElf(options.book).isElf) {
        return book::Book::Open(options.book);
    }
    try {
        return book::Book::Open(options.book, {}, archive::Layout::archive);
    } catch (const book::DamagedBookError&) {
        if (!book::FileLooksLikeText(options.book)) {
            throw;
        }
    }
    return ScriptBook(options, control, warnings);
}

} // namespace

int Epub(const EpubOptions& given) {
    EpubOptions options = given;
    // A cover named by a file on disk is looked for under its full path, as
    // a script's book names its files.
    if (std::string& cover = options.exportOptions.cover;
        !cover.empty() && cover[0] != '/' && access(cover.c_str(), F_OK) == 0) {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) != nullptr) {
            cover = std::string(here) + "/" + cover;
        }
    }
    // Before any file of the book is read.
    if (const std::optional<std::string> error = epub::OptionsError(options.exportOptions)) {
        Complain(platform::WithFullStop(*error));
        return 1;
    }
    const std::optional<platform::FileLock> lock =
        LockBookTarget(options.target, options.book, options.force);
    if (!lock) {
        return 1;
    }

    InterruptGuard guard;
    ProgressBar bar;
    platform::RunControl control = ShownRun(bar);

    std::unique_ptr<book::Book> book;
    // Every line told counts in the summary: the titles' warnings, told
    // before the export, and the export's own.
    std::vector<std::string> titleWarnings;
    try {
        book = OpenBook(options, control, titleWarnings);
    } catch (const std::exception& error) {
        bar.Finish();
        Complain(platform::WithFullStop(error.what()));
        return 1;
    }
    epub::ExportResult result =
        epub::ExportEpub(*book, options.target, options.exportOptions, control);
    bar.Finish();
    for (const std::string& warning : result.warnings) {
        Warn(warning);
    }
    result.warnings.insert(result.warnings.begin(), titleWarnings.begin(), titleWarnings.end());
    if (!result.outcome.IsDone()) {
        Complain(platform::WithFullStop(result.outcome.Message()));
        return 1;
    }
    std::printf("%s\n",
                platform::TerminalText(app::EpubWrittenSummary(options.target, result)).c_str());
    return 0;
}

} // namespace cli
