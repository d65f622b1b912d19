#include "cli/web.h"

#include "app/epubexport.h"
#include "app/run.h"
#include "app/webexport.h"
#include "book/book.h"
#include "book/media.h"
#include "cli/create.h"
#include "cli/interrupt.h"
#include "cli/messages.h"
#include "cli/progress.h"
#include "platform/errors.h"
#include "platform/filelock.h"
#include "platform/linelist.h"
#include "platform/paths.h"
#include "platform/terminaltext.h"
#include "web/webbook.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace cli {

namespace {

// The book of an ebook (the viewer's program with its archive) or of a
// bare archive, as the viewer reads it; nothing for a script, whose titles
// are packed first. A file that is neither but holds text is a script.
std::unique_ptr<book::Book> OpenArchiveBook(const std::string& path) {
    if (platform::EqualsNoCase(platform::ExtensionOf(path), ".ebo")) {
        return nullptr;
    }
    if (book::ProbeElf(path).isElf) {
        return book::Book::Open(path);
    }
    try {
        return book::Book::Open(path, {}, archive::Layout::archive);
    } catch (const book::DamagedBookError&) {
        if (!book::FileLooksLikeText(path)) {
            throw;
        }
    }
    return nullptr;
}

web::WebResult WriteBook(const WebOptions& options, const platform::RunControl& control) {
    return app::RunGuarded<web::WebResult>([&] {
        const web::WebOptions webOptions{options.title};
        if (const std::unique_ptr<book::Book> book = OpenArchiveBook(options.book)) {
            return web::ExportWebBook(*book, options.target, webOptions, control);
        }
        // A script's titles, relative ones read from the script's folder.
        const std::vector<std::string> titles =
            ResolveTitles(platform::ReadLineList(options.book), options.book);
        return app::WriteTitlesWebBook(titles, platform::FileNamePart(options.book), options.target,
                                       webOptions, archive::clFastest, control);
    });
}

} // namespace

int Web(const WebOptions& options) {
    const std::optional<platform::FileLock> lock =
        LockBookTarget(options.target, options.book, options.force);
    if (!lock) {
        return 1;
    }

    InterruptGuard guard;
    ProgressBar bar;
    platform::RunControl control = ShownRun(bar);
    const web::WebResult result = WriteBook(options, control);
    bar.Finish();
    for (const std::string& warning : result.warnings) {
        Warn(warning);
    }
    if (!result.outcome.IsDone()) {
        Complain(platform::WithFullStop(result.outcome.Message()));
        return 1;
    }
    std::printf("%s\n", platform::TerminalText(app::WrittenSummary(options.target, result.pages,
                                                                   result.warnings.size()))
                            .c_str());
    return 0;
}

} // namespace cli
