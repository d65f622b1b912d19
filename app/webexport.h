#pragma once
// The web book export ("Export Web Book..."): the title list written as one
// HTML file that any browser opens offline (web/webbook.h). It has the shape
// of every long command (app/run.h):
//
//   PrepareWebExport  "No files added", the save dialog, the target's lock,
//                     the overwrite question.
//   RunWebExport      the archive that the ebook of the title list would
//                     hold, packed into a temporary file beside the target,
//                     and the web book written from it into another that
//                     replaces the target only when complete.
//   FinishWebExport   the message with the pages and the warnings, or the
//                     error; nothing for a cancelled run.

#include "app/dialogs.h"
#include "archive/backup.h"
#include "platform/filelock.h"
#include "platform/run.h"
#include "web/webbook.h"

#include <optional>
#include <string>
#include <vector>

namespace app {

inline constexpr const char* kWebFilter = "Web Pages|*.html";
inline constexpr const char* kWebExtension = "html";

struct WebJob {
    std::string target;
    std::vector<std::string> titles;
    // Names the book when its first page has no title (the script's name).
    std::string bookName;
    // Held from the save dialog's answer until the job goes away.
    std::optional<platform::FileLock> lock;
    archive::TCompressionLevel level = archive::clFastest;
};

// startFolder: where the save dialog starts; scriptFile: the open script's
// path, or empty.
std::optional<WebJob> PrepareWebExport(const std::vector<std::string>& titles,
                                       const std::string& startFolder,
                                       const std::string& scriptFile, Dialogs& dialogs);

// Writes the web book of a title list (full paths) to target: the archive
// that the ebook made of the titles would hold, as the creation names and
// packs it (the reading list first, then the titles' files and the files
// the pages use, named from the book's folder), with bookName as the title
// of a book whose first page has none. What the book lacks is told in the
// warnings (CheckBook); a book without pages is not written. The archive is
// packed into a temporary file beside target (progress up to 80 %), then
// the web book is written from it (web::WriteWebBook); both temporary files
// go on every way out.
web::WebResult WriteTitlesWebBook(const std::vector<std::string>& titles,
                                  const std::string& bookName, const std::string& target,
                                  const web::WebOptions& options, archive::TCompressionLevel level,
                                  const platform::RunControl& control = {});

web::WebResult RunWebExport(const WebJob& job, const platform::RunControl& control = {});

// Shows the outcome (WrittenMessage, or the error); a cancelled run shows
// nothing. True when the file was written.
bool FinishWebExport(const WebJob& job, const web::WebResult& result, Dialogs& dialogs);

} // namespace app
