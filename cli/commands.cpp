#include "cli/commands.h"
#include "cli/interrupt.h"

#include "archive/reader.h"
#include "archive/stream.h"
#include "cli/progress.h"
#include "platform/errors.h"
#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/filetime.h"
#include "platform/paths.h"
#include "viewer/book.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utime.h>

namespace cli {

namespace {

archive::Layout LayoutOf(bool bareArchive) {
    return bareArchive ? archive::Layout::archive : archive::Layout::ebook;
}

void Complain(const std::string& message) {
    std::fprintf(stderr, "quirebind-cli: %s\n", message.c_str());
}

// Names from a damaged archive may hold control characters: they are shown
// as \xNN so that they cannot steer the terminal.
std::string Printable(const std::string& text) {
    std::string shown;
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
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

// Creates the folders of relative (all but its last part) under root,
// refusing to pass through anything that is not a real folder.
bool MakeParents(const std::string& root, const std::string& relative, std::string& problem) {
    size_t at = 0;
    while ((at = relative.find('/', at)) != std::string::npos) {
        std::string folder = root + "/" + relative.substr(0, at);
        ++at;
        struct stat info {};
        if (lstat(folder.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                problem = folder + " is not a folder";
                return false;
            }
            continue;
        }
        if (mkdir(folder.c_str(), 0777) != 0) {
            problem = "cannot create " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

void SetModificationTime(const std::string& path, int32_t dosDate) {
    if (dosDate == -1) {
        return;
    }
    std::tm local = platform::TmFromDosDateTime(dosDate);
    utimbuf times{};
    times.actime = times.modtime = std::mktime(&local);
    utime(path.c_str(), &times);
}

// Writes one entry to path, chunk by chunk. A file left half-written by a
// damaged entry is removed.
bool ExtractEntry(const archive::ArchiveReader& reader, const archive::Entry& entry,
                  const std::string& path, std::string& problem) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        problem = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    archive::FileOutputStream out(fd);
    bool ok = true;
    try {
        reader.ReadEntryChunks(entry, [&](std::string_view chunk) {
            if (ok && !out.Write(chunk.data(), chunk.size())) {
                problem = "cannot write " + path + ": " + std::strerror(out.Error());
                ok = false;
            }
        });
    } catch (const std::exception& e) {
        problem = e.what();
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        problem = "cannot write " + path + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        unlink(path.c_str());
    }
    return ok;
}

} // namespace

int Pack(const PackOptions& options) {
    InterruptGuard guard;
    // The archive is written beside ARCHIVE and replaces it only when it is
    // complete: an earlier archive survives every failure and interruption.
    // ARCHIVE must be a regular file or new (a pipe or device would block
    // or take a half-written archive); a link is followed to its file.
    std::string finalPath = options.archivePath;
    struct stat info {};
    if (lstat(finalPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char* real = realpath(finalPath.c_str(), nullptr);
        if (real != nullptr) {
            finalPath = real;
            free(real);
        }
    }
    if (stat(finalPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        Complain(options.archivePath + " is not a regular file");
        return 1;
    }
    platform::TemporaryFile temporary;
    archive::FileOutputStream out;
    if (!temporary.Create(finalPath, true) || !out.Open(temporary.Path())) {
        Complain("cannot create " + options.archivePath + ": " +
                 std::strerror(errno != 0 ? errno : out.Error()));
        return 1;
    }
    const auto outId = platform::FileIdOf(out.Fd());

    archive::TBackupFile writer;
    writer.SetBackupTitle(options.title);
    writer.SetBackupMode(archive::bmAll);
    writer.SetCompressionLevel(options.level);
    writer.SetCompressionThreads(options.threads);

    std::string reported;
    writer.OnError = [&](archive::TBackupFile*, int, const std::string& message) {
        reported = message;
    };
    ProgressBar bar;
    writer.OnProgress = [&](archive::TBackupFile*, const std::string& file, int percent,
                            bool& Continue) {
        bar.Show(percent, file);
        if (Interrupted()) {
            Continue = false;
        }
    };
    // The archive must not pack itself; a source that cannot be opened is
    // remembered so that the message can name it.
    std::string unreadable;
    bool packsItself = false;
    writer.OpenSourceFile = [&](const std::string& path) {
        struct stat info {};
        int fd = platform::OpenRegularFile(path, &info);
        if (fd >= 0 && outId && platform::FileId{info.st_dev, info.st_ino} == *outId) {
            close(fd);
            packsItself = true;
            fd = -1;
        }
        if (fd < 0) {
            unreadable = path;
        }
        return fd;
    };

    bool ok = writer.BackupToStream(options.specs, &out);
    bar.Finish();
    if (!out.Close() && ok) {
        reported = "Cannot write to archive";
        ok = false;
    }
    if (ok && !temporary.RenameTo(finalPath)) {
        reported = "Cannot write to archive";
        ok = false;
    }
    if (!ok) {
        if (Interrupted()) {
            Complain("interrupted: " + options.archivePath + " was left as it was");
        } else if (packsItself) {
            Complain("the archive cannot hold itself: " + options.archivePath);
        } else if (!reported.empty()) {
            Complain(reported + (unreadable.empty() ? "" : ": " + unreadable));
        } else {
            // Only the two unguarded steps end a run without a report: a
            // source that cannot be opened, or a name that cannot be written.
            Complain(unreadable.empty() ? "Cannot write to archive"
                                        : "Cannot read file: " + unreadable);
        }
        return 1;
    }
    std::printf("Compression rate = %d %%\n", writer.CompressionRate());
    return 0;
}

// For a book made by create (its first entry is the reading list): the
// number of pages the viewer will show. Nothing for other archives.
void PrintPages(const std::string& path, bool bareArchive) {
    archive::ArchiveReader reader(path, LayoutOf(bareArchive), archive::Indexing::headerOnly);
    std::optional<archive::Entry> first = reader.FirstEntry();
    if (!first || platform::LowerAscii(platform::ExtensionOf(first->name)) != ".rea") {
        return;
    }
    try {
        auto book = viewer::Book::Open(path, platform::FileNamePart(path), LayoutOf(bareArchive));
        std::printf("Pages: %zu shown by the viewer\n", book->Pages().size());
    } catch (const std::exception& e) {
        std::printf("Pages: none, the viewer cannot open the book\n");
    }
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
                    Printable(index.title).c_str(), index.totalSize, index.fileCount, count);
        std::printf("%-19s %12s %8s %12s  %s\n", "date", "size", "records", "stored", "name");
        reader.ScanEntries([&reader](const archive::Entry& entry) {
            std::printf("%-19s %12" PRId64 " %8zu %12" PRId64 "  %s\n",
                        DateText(entry.dosDate).c_str(), reader.UncompressedSize(entry),
                        entry.records.size(), entry.storedBytes, Printable(entry.name).c_str());
        });
        PrintPages(path, bareArchive);
        return 0;
    } catch (const std::exception& e) {
        Complain(path + ": " + e.what());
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
            std::printf("%s\n", fault->what());
            return 1;
        }
        std::printf("OK\n");
        PrintPages(path, bareArchive);
        return 0;
    } catch (const std::exception& e) {
        Complain(path + ": " + e.what());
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

int Extract(const std::string& path, bool bareArchive, const std::string& folder) {
    try {
        archive::ArchiveReader reader(path, LayoutOf(bareArchive));
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            Complain("cannot create " + folder + ": " + std::strerror(errno));
            return 1;
        }
        ProgressBar bar;
        size_t done = 0;
        // Names repeat only in a damaged archive: the first entry of a name
        // is the one a reader finds, so it is the one kept.
        std::unordered_set<std::string> extracted;
        bool clash = false;
        for (const auto& entry : reader.entries()) {
            bar.Show(static_cast<int>(done++ * 100 / reader.entries().size()), entry.name);
            std::string relative = ExtractionPath(entry.name);
            std::string problem;
            if (relative.empty()) {
                Complain("skipped an entry without a file name: \"" + Printable(entry.name) + "\"");
                continue;
            }
            if (!extracted.insert(platform::LowerAscii(relative)).second) {
                bar.Finish();
                Complain("skipped a second entry named \"" + Printable(entry.name) +
                         "\": the first one was kept");
                clash = true;
                continue;
            }
            std::string target = folder + "/" + relative;
            if (!MakeParents(folder, relative, problem) ||
                !ExtractEntry(reader, entry, target, problem)) {
                bar.Finish();
                Complain(problem);
                return 1;
            }
            SetModificationTime(target, entry.dosDate);
        }
        return clash ? 1 : 0;
    } catch (const std::exception& e) {
        Complain(path + ": " + e.what());
        return 1;
    }
}

} // namespace cli
