#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/messages.h"

#include "app/creation.h"
#include "app/run.h"
#include "app/targetplatform.h"
#include "archive/reader.h"
#include "archive/stream.h"
#include "book/book.h"
#include "book/media.h"
#include "cli/create.h"
#include "cli/progress.h"
#include "platform/beneath.h"
#include "platform/errors.h"
#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/filetime.h"
#include "platform/paths.h"
#include "platform/terminaltext.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace cli {

namespace {

archive::Layout LayoutOf(bool bareArchive) {
    return bareArchive ? archive::Layout::archive : archive::Layout::ebook;
}

std::string DateText(int32_t dosDate) {
    if (dosDate == -1) {
        return "-";
    }
    std::tm local = platform::TmFromDosDateTime(dosDate);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Limits on the path an entry is extracted under, checked before any folder
// is made for it. A part may be as long as a file name may be on Linux file
// systems (NAME_MAX); the whole path as long as the system takes one
// (PATH_MAX). Entry names are full paths from the composer's machine, so 64
// levels of folders are far more than any book holds, and a name cannot make
// thousands of nested folders.
constexpr size_t kMaxPartBytes = 255;
constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kMaxLevels = 64;

// Why an entry cannot be extracted under relative (made by ExtractionPath),
// or nothing when it can.
std::string PathBeyondLimits(const std::string& relative) {
    if (relative.size() > kMaxPathBytes) {
        return "its path is longer than " + std::to_string(kMaxPathBytes) + " bytes";
    }
    size_t levels = 0;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t stop = relative.find('/', start);
        if (stop == std::string::npos) {
            stop = relative.size();
        }
        if (stop - start > kMaxPartBytes) {
            return "a part of its path is longer than " + std::to_string(kMaxPartBytes) + " bytes";
        }
        ++levels;
        start = stop + 1;
    }
    if (levels > kMaxLevels) {
        return "its path is more than " + std::to_string(kMaxLevels) + " levels deep";
    }
    return {};
}

// An entry name in a message: escaped, and a very long one shortened.
std::string ShownName(const std::string& name) {
    constexpr size_t kShownBytes = 200;
    std::string shown = platform::TerminalText(name);
    if (shown.size() > kShownBytes) {
        shown = platform::TerminalText(name.substr(0, kShownBytes / 2)) + "...";
    }
    return "\"" + shown + "\"";
}

// Thrown from inside an entry's chunks when the run is interrupted.
struct Interruption {};

// Writes one entry as relative beneath the folder. An existing regular
// file is replaced only with the yes of dialogs (the overwrite question, or
// --force). The problem, empty when dialogs said it, or nothing when the
// entry was written.
std::optional<std::string> ExtractEntry(const archive::ArchiveReader& reader,
                                        const archive::Entry& entry,
                                        const platform::BeneathFolder& folder,
                                        const std::string& relative, app::Dialogs& dialogs) {
    const std::string target = folder.Path() + "/" + relative;
    platform::BeneathWrite write;
    // The creation's question, with the file's name: many may exist.
    write.mayReplace = [&] { return dialogs.Confirm(target + ": " + app::kOverwriteQuestion); };
    if (entry.dosDate != -1) {
        std::tm local = platform::TmFromDosDateTime(entry.dosDate);
        write.modified = std::mktime(&local);
    }
    try {
        const platform::BeneathResult written =
            folder.WriteFile(relative, write, [&](const platform::PieceSink& sink) {
                reader.ReadEntryChunks(entry, [&](std::string_view chunk) {
                    if (Interrupted()) {
                        throw Interruption{};
                    }
                    sink(chunk);
                });
            });
        if (written.Done()) {
            return std::nullopt;
        }
        return written.message;
    } catch (const std::exception& e) {
        return target + ": " + e.what();
    }
}

// "a", "a and b", "a, b and c", each quoted.
std::string Enumeration(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += i + 1 == items.size() ? " and " : ", ";
        }
        out += "\"" + items[i] + "\"";
    }
    return out;
}

// Whether the file reads whole as a bare archive, as pack writes it.
bool IsBareArchive(const std::string& path) {
    try {
        return !archive::Verify(path, archive::Layout::archive).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

// For a file that list, verify or extract cannot read as they were told:
// what it is and what to do instead, or nothing when it is of the kind
// asked for (and damaged) or of no kind the tool knows.
std::string WrongKind(const std::string& path, bool bareArchive) {
    try {
        if (book::ProbeElf(path).isElf) {
            return bareArchive ? path + " is an ebook, not a bare archive: leave out --archive"
                               : std::string();
        }
    } catch (const std::exception&) {
        return {};
    }
    if (!bareArchive && IsBareArchive(path)) {
        return path + " is an archive: add --archive";
    }
    if (book::FileLooksLikeText(path)) {
        return path + " is a script, not an ebook: use create to make its ebook";
    }
    return {};
}

// A failure to read path: the wrong kind of file when it is one, else the
// reader's own problem.
void ComplainOfBook(const std::string& path, bool bareArchive, const std::string& problem) {
    const std::string wrongKind = WrongKind(path, bareArchive);
    Complain(wrongKind.empty() ? path + ": " + problem : wrongKind);
}

} // namespace

int Pack(const PackOptions& options) {
    InterruptGuard guard;
    // The archive is written beside ARCHIVE and replaces it only when it is
    // complete: an earlier archive survives every failure and interruption.
    // ARCHIVE must be a regular file or new (a pipe or device would block
    // or take a half-written archive); a link is followed to its file.
    const std::string finalPath = platform::FollowLink(options.archivePath);
    struct stat info {};
    if (stat(finalPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        Complain(options.archivePath + " is not a regular file");
        return 1;
    }
    // An archive of nothing is no archive anyone asked for: nothing is
    // written, and an earlier archive stays.
    archive::ExpandedList found;
    for (const std::string& spec : options.specs) {
        archive::TBackupFile::ExpandFileSpec(spec, found);
    }
    if (found.Size() == 0) {
        Complain("no file found for " + std::string(options.specs.size() == 1 ? "" : "any of ") +
                 Enumeration(options.specs) + ": " + options.archivePath + " was not written");
        return 1;
    }
    platform::TemporaryFile temporary;
    archive::FileOutputStream out;
    int error = 0;
    if (!temporary.Create(finalPath, true, &error) || !out.Open(temporary.Path())) {
        Complain("cannot create " + options.archivePath + ": " +
                 std::strerror(error != 0 ? error : out.Error()));
        return 1;
    }
    ProgressBar bar;
    platform::RunControl control = ShownRun(bar);
    control.threads = options.threads;
    // The archive never packs itself: neither the file being written nor
    // the one it replaces is read as a source.
    const app::PackResult packed = app::PackTitles(options.specs, {options.title, options.level},
                                                   out, options.archivePath, control);
    bar.Finish();
    platform::RunOutcome outcome = packed.outcome;
    if (!out.Close() && outcome.IsDone()) {
        outcome = platform::RunOutcome::Failed("Cannot write to archive");
    }
    if (outcome.IsDone() && !temporary.RenameTo(finalPath)) {
        outcome = platform::RunOutcome::Failed("Cannot write to archive");
    }
    if (outcome.IsCancelled()) {
        Complain("interrupted: " + options.archivePath + " was left as it was");
        return 1;
    }
    if (outcome.IsFailed()) {
        Complain(outcome.Message());
        return 1;
    }
    std::printf("Compression rate = %d %%\n", packed.compressionRate);
    return 0;
}

// For an ebook: the platform of the template at its start, when that is a
// program (an ebook of another maker may start with anything).
void PrintPlatform(const std::string& path, bool bareArchive) {
    if (bareArchive) {
        return;
    }
    const std::string label = app::ProgramPlatformLabel(app::ReadProgramHead(path));
    if (!label.empty()) {
        std::printf("Platform: %s\n", label.c_str());
    }
}

// For a book made by create (its first entry is the reading list): the
// book as the viewer opens it. Nothing for other archives; throws as
// book::Book::Open does.
std::unique_ptr<book::Book> ViewersBook(const std::string& path, bool bareArchive) {
    archive::ArchiveReader reader(path, LayoutOf(bareArchive), archive::Indexing::headerOnly);
    std::optional<archive::Entry> first = reader.FirstEntry();
    if (!first || platform::LowerAscii(platform::ExtensionOf(first->name)) != ".rea") {
        return nullptr;
    }
    return book::Book::Open(path, platform::FileNamePart(path), LayoutOf(bareArchive));
}

// For a book made by create: the number of pages the viewer will show.
void PrintPages(const std::string& path, bool bareArchive) {
    try {
        if (auto book = ViewersBook(path, bareArchive)) {
            std::printf("Pages: %zu shown by the viewer\n", book->Pages().size());
        }
    } catch (const std::exception& e) {
        std::printf("Pages: none, the viewer cannot open the book\n");
    }
}

// The title the viewer shows for a book made by create, else the
// archive's own title.
std::string ListedTitle(const std::string& path, bool bareArchive,
                        const std::string& archiveTitle) {
    try {
        if (auto book = ViewersBook(path, bareArchive)) {
            return book->Title();
        }
    } catch (const std::exception&) {
        // The pages line tells that the viewer cannot open it.
    }
    return archiveTitle;
}

std::string NotAScript(const std::string& path) {
    if (book::FileLooksLikeText(path)) {
        return {};
    }
    try {
        if (book::ProbeElf(path).isElf) {
            return path + " is an ebook, not a script: give create the script it was made from";
        }
    } catch (const std::exception&) {
        return {};
    }
    if (IsBareArchive(path)) {
        return path + " is an archive, not a script: give create a script, a list of files";
    }
    return {};
}

int List(const std::string& path, bool bareArchive) {
    try {
        // Entries are scanned, not held: once to count them (and to find a
        // damaged archive before anything is printed), once to list them.
        archive::ArchiveReader reader(path, LayoutOf(bareArchive), archive::Indexing::headerOnly);
        size_t count = 0;
        reader.ScanEntries([&count](const archive::Entry&) { ++count; });
        const auto& index = reader.index();
        std::printf("Title: %s\nTotal size: %" PRId32 "\nFile count: %" PRId32 "\nEntries: %zu\n",
                    platform::TerminalText(ListedTitle(path, bareArchive, index.title)).c_str(),
                    index.totalSize, index.fileCount, count);
        std::printf("%-19s %12s %8s %12s  %s\n", "date", "size", "records", "stored", "name");
        reader.ScanEntries([&reader](const archive::Entry& entry) {
            std::printf("%-19s %12" PRId64 " %8zu %12" PRId64 "  %s\n",
                        DateText(entry.dosDate).c_str(), reader.UncompressedSize(entry),
                        entry.records.size(), entry.storedBytes,
                        platform::TerminalText(entry.name).c_str());
        });
        PrintPlatform(path, bareArchive);
        PrintPages(path, bareArchive);
        return 0;
    } catch (const std::exception& e) {
        ComplainOfBook(path, bareArchive, e.what());
        return 1;
    }
}

int Verify(const std::string& path, bool bareArchive) {
    try {
        ProgressBar bar;
        auto fault = archive::Verify(path, LayoutOf(bareArchive), [&](int64_t done, int64_t total) {
            bar.Show(total > 0 ? static_cast<int>(done * 100 / total) : 100, path);
        });
        bar.Finish();
        if (fault) {
            if (const std::string wrongKind = WrongKind(path, bareArchive); !wrongKind.empty()) {
                Complain(wrongKind);
            } else {
                std::printf("%s\n", platform::TerminalText(fault->what()).c_str());
            }
            return 1;
        }
        std::printf("OK\n");
        PrintPlatform(path, bareArchive);
        PrintPages(path, bareArchive);
        return 0;
    } catch (const std::exception& e) {
        ComplainOfBook(path, bareArchive, e.what());
        return 1;
    }
}

std::string ExtractionPath(const std::string& entryName) {
    std::string relative;
    size_t start = 0;
    while (start <= entryName.size()) {
        size_t stop = entryName.find_first_of("/\\", start);
        if (stop == std::string::npos) {
            stop = entryName.size();
        }
        std::string part = entryName.substr(start, stop - start);
        if (!part.empty() && part != "." && part != "..") {
            relative += (relative.empty() ? "" : "/") + part;
        }
        start = stop + 1;
    }
    return relative;
}

int Extract(const ExtractOptions& options) {
    const std::string& folder = options.folder;
    try {
        archive::ArchiveReader reader(options.path, LayoutOf(options.bareArchive));
        platform::BeneathResult opened;
        const platform::BeneathFolder root = platform::BeneathFolder::Open(folder, opened);
        if (!root.IsOpen()) {
            Complain(opened.message);
            return 1;
        }
        InterruptGuard guard;
        ProgressBar bar;
        const bool interactive = isatty(STDIN_FILENO) == 1;
        const size_t total = reader.entries().size();
        size_t done = 0;
        size_t written = 0;
        size_t failed = 0;
        // Every entry is tried; each one that fails is told and counted.
        auto fail = [&](const std::string& problem) {
            bar.Finish();
            if (!problem.empty()) {
                Complain(problem);
            }
            ++failed;
        };
        // Names repeat only in a damaged archive: the first entry of a name
        // is the one a reader finds, so it is the one kept.
        std::unordered_set<std::string> extracted;
        for (const auto& entry : reader.entries()) {
            if (Interrupted()) {
                break;
            }
            bar.Show(static_cast<int>(done++ * 100 / total), entry.name);
            // A file name cannot hold NUL: cut there, two entries would
            // become one file.
            if (entry.name.find('\0') != std::string::npos) {
                fail("skipped a damaged entry: its name " + ShownName(entry.name) +
                     " holds a NUL byte");
                continue;
            }
            std::string relative = ExtractionPath(entry.name);
            if (relative.empty()) {
                bar.Finish();
                Complain("skipped an entry without a file name: " + ShownName(entry.name));
                continue;
            }
            if (std::string limit = PathBeyondLimits(relative); !limit.empty()) {
                fail("skipped the entry " + ShownName(entry.name) + ": " + limit);
                continue;
            }
            if (!extracted.insert(platform::LowerAscii(relative)).second) {
                fail("skipped a second entry named " + ShownName(entry.name) +
                     ": the first one was kept");
                continue;
            }
            const std::string target = folder + "/" + relative;
            TerminalDialogs dialogs(target, options.force, interactive, stdin, stderr, &bar);
            try {
                if (std::optional<std::string> problem =
                        ExtractEntry(reader, entry, root, relative, dialogs)) {
                    fail(*problem);
                } else {
                    ++written;
                }
            } catch (const Interruption&) {
                break;
            }
        }
        bar.Finish();
        if (Interrupted()) {
            Complain("interrupted: " + std::to_string(written) + " of " + std::to_string(total) +
                     " entries were extracted");
            return 1;
        }
        if (failed > 0) {
            Complain(std::to_string(failed) + " of " + std::to_string(total) + " entr" +
                     (total == 1 ? "y" : "ies") + " could not be extracted");
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        ComplainOfBook(options.path, options.bareArchive, e.what());
        return 1;
    }
}

} // namespace cli
