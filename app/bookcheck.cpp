#include "app/bookcheck.h"

#include "archive/backup.h"
#include "book/archivenames.h"
#include "book/book.h"
#include "book/htmlbudget.h"
#include "book/markers.h"
#include "book/media.h"
#include "book/pagecompose.h"
#include "epub/css.h"
#include "epub/xhtml.h"
#include "platform/fileio.h"
#include "platform/filesearch.h"
#include "platform/filetime.h"
#include "platform/paths.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace app {

namespace {

// A file whose references are read: what it is read as.
struct Scanned {
    std::string path;
    bool styleSheet = false; // named as a style sheet: read as CSS whatever its name
};

// The file's bytes, up to the most the viewer reads of a page or sheet;
// nothing when it cannot be read or is larger (the viewer shows no more of
// it than an error page).
std::optional<std::string> ReadSmallFile(const std::string& path) {
    const int fd = platform::OpenRegularFile(path);
    if (fd < 0) {
        return std::nullopt;
    }
    platform::Descriptor closer(fd);
    std::string bytes;
    const auto most = static_cast<size_t>(book::kMaxPageBytes);
    if (!platform::ReadRest(fd, bytes, most + 1) || bytes.size() > most) {
        return std::nullopt;
    }
    return bytes;
}

std::vector<epub::Reference> SheetReferences(std::string_view css) {
    std::vector<epub::Reference> references;
    const epub::CleanCss clean = epub::CleanStyleSheet(book::ToUtf8(css));
    for (const epub::CssReference& reference : epub::CssReferences(clean.css)) {
        references.push_back(
            {reference.import ? epub::Reference::styleSheet : epub::Reference::picture,
             reference.url});
    }
    return references;
}

// What the file refers to, as the EPUB export reads it: HTML pages and SVG
// pictures by their markup, style sheets by their rules; other files refer
// to nothing.
std::vector<epub::Reference> ReferencesOf(const Scanned& file) {
    const book::MediaKind kind = book::MediaKindOfName(file.path);
    const bool sheet =
        file.styleSheet || platform::LowerAscii(platform::ExtensionOf(file.path)) == ".css";
    if (kind != book::MediaKind::html && kind != book::MediaKind::svg && !sheet) {
        return {};
    }
    const std::optional<std::string> bytes = ReadSmallFile(file.path);
    if (!bytes) {
        return {};
    }
    if (sheet) {
        return SheetReferences(*bytes);
    }
    // A page beyond what the viewer parses is not read here either.
    if (!book::HtmlBudgetProblem(*bytes).empty()) {
        return {};
    }
    const std::string text = book::ToUtf8(*bytes);
    epub::PageScan scan =
        kind == book::MediaKind::html ? epub::ScanHtml(text) : epub::ScanSvg(text);
    return std::move(scan.references);
}

// Whether a reference of this kind to the file at path brings the file into
// the book: style sheets and pictures always, links when they lead to a
// picture or a sound (a link to a page names a page of its own).
bool Carries(const epub::Reference& reference, const std::string& path) {
    if (reference.kind != epub::Reference::link) {
        return true;
    }
    const book::PageKind kind = book::KindOfName(path);
    return kind == book::PageKind::picture || kind == book::PageKind::sound;
}

// The file at path; or, when there is none, the file whose path differs
// from it only in case (the first by name in each folder): books made on
// Windows spell names as they please, and the viewer finds its entries
// without regard to case.
std::optional<std::string> ExistingFile(const std::string& path) {
    if (platform::FileExists(path)) {
        return path;
    }
    if (path.empty() || path[0] != '/' || path.find_first_of("*?") != std::string::npos) {
        return std::nullopt;
    }
    std::string found = "/";
    size_t start = 1;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        end = end == std::string::npos ? path.size() : end;
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) {
            continue;
        }
        // The mask of a search matches names without regard to case.
        const std::vector<platform::FoundEntry> entries = platform::FindFiles(found + part);
        if (entries.empty()) {
            return std::nullopt;
        }
        found += entries.front().name + (end < path.size() ? "/" : "");
    }
    return platform::FileExists(found) ? std::optional<std::string>(found) : std::nullopt;
}

// A link written relative to its file: not a full path, nor a file: URL.
bool IsRelative(std::string_view href) {
    const std::string link = platform::TrimBlanksAndControls(href);
    return !link.starts_with('/') && !platform::LowerAscii(link.substr(0, 5)).starts_with("file:");
}

// The folder above a folder (both with their trailing '/'); the root's is
// the root.
std::string FolderAbove(const std::string& folder) {
    if (folder.size() <= 1) {
        return folder;
    }
    return platform::FolderPart(folder.substr(0, folder.size() - 1));
}

// What each file refers to (ReferencesOf), read on every core; in the
// files' order.
std::vector<std::vector<epub::Reference>> ReferencesOfAll(const std::vector<Scanned>& files) {
    std::vector<std::vector<epub::Reference>> references(files.size());
    const size_t threads =
        std::min<size_t>(files.size(), std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<size_t> nextFile{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        for (size_t i; (i = nextFile++) < files.size();) {
            try {
                references[i] = ReferencesOf(files[i]);
            } catch (...) {
                std::lock_guard<std::mutex> lock(failureMutex);
                failure = failure ? failure : std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    for (size_t i = 1; i < threads; ++i) {
        helpers.emplace_back(work);
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return references;
}

std::string Counted(size_t count, const char* one, const char* many) {
    if (count == 0) {
        return std::string("no ") + many;
    }
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace

TitleCheck CheckTitles(const std::vector<std::string>& titles) {
    TitleCheck check;
    std::vector<std::string> lines;
    for (const std::string& title : titles) {
        if (!platform::TrimBlanksAndControls(title).empty()) {
            lines.push_back(title);
        }
    }
    if (lines.empty()) {
        return check;
    }
    const book::SequenceBounds bounds = book::FindSequenceBounds(lines);
    archive::ExpandedList found; // each line alone, the folders read once
    for (size_t i = 0; i < lines.size(); ++i) {
        found.Clear();
        archive::TBackupFile::ExpandFileSpec(lines[i], found);
        const bool exists =
            !found.Items().empty() && platform::FileExists(found.Items().front().path);
        const bool marker = book::IsBeginMarker(lines[i]) || book::IsEndMarker(lines[i]);
        if (!exists) {
            check.warnings.push_back("not found: " + lines[i]);
        }
        if (i < bounds.first) {
            check.warnings.push_back("not shown: " + lines[i] + " stands before the begin marker");
        } else if (i > bounds.last) {
            check.warnings.push_back("not shown: " + lines[i] + " stands after the end marker");
        } else if (exists && !marker) {
            ++check.pages;
        }
    }
    return check;
}

UsedFiles FindUsedFiles(const std::vector<std::string>& titles) {
    UsedFiles used;
    // The titles' files as the writer expands them: these are in the book
    // already, and each is read for what it uses.
    archive::ExpandedList expanded;
    for (const std::string& title : titles) {
        archive::TBackupFile::ExpandFileSpec(title, expanded);
    }
    std::unordered_set<std::string> known;
    std::vector<Scanned> level;
    for (const archive::ExpandedFile& file : expanded.Items()) {
        std::string path = platform::TrimBlanksAndControls(file.path);
        if (known.insert(path).second) {
            level.push_back({std::move(path), false});
        }
    }

    // The viewer's resolution of links, on a book that holds nothing: a
    // link to a file is missing there, under the path it names joined to
    // the path of the file it is written in; web addresses and links of
    // other schemes are not.
    const std::unique_ptr<book::Book> resolver = book::Book::OpenTitleList({}, {});

    std::unordered_set<std::string> usePairs;
    // Each path looked for once: many pages use the same files.
    std::unordered_map<std::string, std::optional<std::string>> existingFiles;
    // What is used but missing, by its path, with the files that use it.
    std::map<std::string, std::vector<std::string>> missing;
    std::vector<std::string> missingOrder;
    // What a file uses: each reference once, resolved on disk.
    auto useReferences = [&](const Scanned& file, const std::vector<epub::Reference>& references,
                             std::vector<Scanned>& next) {
        std::unordered_set<std::string> seen;
        for (const epub::Reference& reference : references) {
            if (!seen.insert(std::to_string(reference.kind) + reference.value).second) {
                continue;
            }
            const book::LinkTarget target = resolver->Resolve(file.path, reference.value);
            if (target.kind != book::LinkTarget::missing || target.path == file.path ||
                !Carries(reference, target.path)) {
                continue;
            }
            auto [cached, fresh] = existingFiles.try_emplace(target.path);
            if (fresh) {
                cached->second = ExistingFile(target.path);
            }
            const std::optional<std::string>& existing = cached->second;
            if (!existing) {
                auto [users, first] = missing.try_emplace(target.path);
                if (first) {
                    missingOrder.push_back(target.path);
                }
                if (users->second.empty() || users->second.back() != file.path) {
                    users->second.push_back(file.path);
                }
                continue;
            }
            if (usePairs.insert(file.path + '\n' + *existing).second) {
                used.uses.push_back(
                    {*existing, file.path, reference.value, IsRelative(reference.value)});
            }
            if (known.insert(*existing).second) {
                used.paths.push_back(*existing);
                next.push_back({*existing, reference.kind == epub::Reference::styleSheet});
            }
        }
    };

    // Level by level, as a queue would take them: the files of a level are
    // read on every core, and what they use is taken in their order.
    while (!level.empty()) {
        const std::vector<std::vector<epub::Reference>> references = ReferencesOfAll(level);
        std::vector<Scanned> next;
        for (size_t i = 0; i < level.size(); ++i) {
            useReferences(level[i], references[i], next);
        }
        level = std::move(next);
    }
    for (const std::string& path : missingOrder) {
        const std::vector<std::string>& users = missing[path];
        std::string warning = "missing: " + path + ", used by " + users.front();
        if (users.size() > 1) {
            warning += " and " + Counted(users.size() - 1, "other file", "other files");
        }
        used.warnings.push_back(std::move(warning));
    }
    return used;
}

std::vector<std::string> OutOfReach(const std::vector<FileUse>& uses,
                                    const std::string& bookFolder) {
    std::vector<std::string> warnings;
    if (bookFolder.empty()) {
        return warnings;
    }
    const std::string above = FolderAbove(bookFolder);
    std::unordered_set<std::string> told;
    for (const FileUse& use : uses) {
        if (!use.relative || told.count(use.path) != 0) {
            continue;
        }
        const bool inBook = use.path.starts_with(bookFolder);
        const bool inAbove = use.path.starts_with(above);
        const bool fromBook = use.usedBy.starts_with(bookFolder);
        const bool fromAbove = use.usedBy.starts_with(above);
        // Names keep the places of files in the book's folder, and of
        // files in the folder above it under _outside/; any other file is
        // named by its file name alone (_outside/NAME, the marker pages
        // NAME), so from there only a file of its own folder is reached,
        // by its name alone (the viewer takes an entry whose name ends in
        // the link).
        const bool neighbour =
            !inAbove && platform::FolderPart(use.path) == platform::FolderPart(use.usedBy);
        std::string why;
        if (!fromAbove) {
            if (!neighbour) {
                why = inAbove ? "the file that uses it lies outside the book's folder and the "
                                "folder above it"
                              : "it lies outside the book's folder and the folder above it";
            }
        } else if (!inAbove) {
            why = "it lies outside the book's folder and the folder above it";
        } else if (inBook && !fromBook) {
            why = "a file outside the book's folder links back into it";
        }
        if (!why.empty()) {
            told.insert(use.path);
            warnings.push_back("out of reach: " + use.path + ", used by " + use.usedBy + ": " +
                               why);
        }
    }
    return warnings;
}

BookCheck CheckBook(const std::vector<std::string>& titles, bool absoluteNames) {
    BookCheck check;
    TitleCheck shown = CheckTitles(titles);
    UsedFiles used = FindUsedFiles(titles);
    check.warnings = std::move(shown.warnings);
    check.warnings.insert(check.warnings.end(), used.warnings.begin(), used.warnings.end());
    if (!absoluteNames) {
        // The book's folder, as the naming finds it from the titles' files.
        archive::ExpandedList expanded;
        for (const std::string& title : titles) {
            archive::TBackupFile::ExpandFileSpec(title, expanded);
        }
        std::vector<std::string> files;
        for (const archive::ExpandedFile& file : expanded.Items()) {
            files.push_back(platform::TrimBlanksAndControls(file.path));
        }
        for (std::string& warning : OutOfReach(used.uses, book::BookFolder(files))) {
            check.warnings.push_back(std::move(warning));
        }
    }
    check.pages = shown.pages;
    check.usedFiles = std::move(used.paths);
    return check;
}

std::string BookSummary(size_t pages, size_t usedFiles, size_t warnings) {
    return Counted(pages, "page", "pages") + ", " +
           Counted(usedFiles, "file they use", "files they use") + ", " +
           Counted(warnings, "warning", "warnings");
}

} // namespace app
