#pragma once
// The EPUB export command ("Export EPUB..."): the title list written as an
// EPUB file chosen in a save dialog. It has the shape of every long command
// (app/run.h):
//
//   PrepareEpubExport  "No files added", the box of the book's details
//                      (filled with those last given for the script, and
//                      kept for it again), the save dialog, the target's
//                      lock, the overwrite question.
//   RunEpubExport      the book read from the title list's files, as the
//                      ebook would hold it, and the EPUB written into a
//                      temporary file beside the target that replaces it
//                      only when complete.
//   FinishEpubExport   the message with the pages and the warnings, or the
//                      error; nothing for a cancelled run.

#include "app/dialogs.h"
#include "epub/exporter.h"
#include "platform/filelock.h"
#include "platform/run.h"

#include <optional>
#include <string>
#include <vector>

namespace app {

inline constexpr const char* kEpubFilter = "EPUB Files|*.epub";
inline constexpr const char* kEpubExtension = "epub";
// The most warnings the message lists; the rest are counted.
inline constexpr size_t kMaxListedWarnings = 12;

struct EpubJob {
    std::string target;
    std::vector<std::string> titles;
    // Names the book when its first page has no title (the script's name).
    std::string bookName;
    // Held from the save dialog's answer until the job goes away.
    std::optional<platform::FileLock> lock;
    // The title, author, language and cover asked for.
    epub::ExportOptions options;
};

// Where the details last given for a script are kept: beside it, so that
// the script stays a plain list of files ("book.ebo" -> "book.ebo.epub.ini").
std::string EpubDetailsFile(const std::string& scriptFile);
// The details kept for the script; defaults (language "en") when there are
// none, or no script.
EpubDetails ReadEpubDetails(const std::string& scriptFile);

// startFolder: where the save dialog starts; scriptFile: the open script's
// path, or empty.
std::optional<EpubJob> PrepareEpubExport(const std::vector<std::string>& titles,
                                         const std::string& startFolder,
                                         const std::string& scriptFile, Dialogs& dialogs);

epub::ExportResult RunEpubExport(const EpubJob& job, const platform::RunControl& control = {});

// "<target> was written: 8 pages, 2 warnings", as every export tells it.
std::string WrittenSummary(const std::string& target, size_t pages, size_t warnings);
// The summary with a full stop, and the warnings, one a line.
std::string WrittenMessage(const std::string& target, size_t pages,
                           const std::vector<std::string>& warnings);

// The EPUB export's summary and message.
std::string EpubWrittenSummary(const std::string& target, const epub::ExportResult& result);
std::string EpubWrittenMessage(const std::string& target, const epub::ExportResult& result);

// Shows the outcome; a cancelled run shows nothing. True when the file was written.
bool FinishEpubExport(const EpubJob& job, const epub::ExportResult& result, Dialogs& dialogs);

} // namespace app
