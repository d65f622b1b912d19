#include "app/creation.h"

#include "app/bookcheck.h"
#include "app/scripts.h"
#include "archive/format.h"
#include "archive/stream.h"
#include "book/archivenames.h"
#include "platform/errors.h"
#include "platform/filecopy.h"
#include "platform/fileio.h"
#include "platform/filetime.h"
#include "platform/linelist.h"
#include "platform/paths.h"
#include "platform/xdg.h"

#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>
#include <utility>

namespace app {

namespace {

bool AppendArchiveOffset(archive::FileOutputStream& stream, int64_t offset) {
    if (offset < 0 || offset > archive::kMaxInt32) {
        return false;
    }
    std::string bytes;
    archive::PutInt32(bytes, static_cast<int32_t>(offset));
    return stream.Write(bytes.data(), bytes.size());
}

bool AllowOwnerWrite(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    return (info.st_mode & S_IWUSR) != 0 ||
           ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR) == 0;
}

// Tells busy true while it lives, and false when it goes.
class BusyWhile {
  public:
    explicit BusyWhile(const std::function<void(bool)>& busy) : busy_(busy) {
        if (busy_) {
            busy_(true);
        }
    }
    ~BusyWhile() {
        if (busy_) {
            busy_(false);
        }
    }
    BusyWhile(const BusyWhile&) = delete;
    BusyWhile& operator=(const BusyWhile&) = delete;

  private:
    const std::function<void(bool)>& busy_;
};

CreationResult WriteEbook(const CreationJob& job, const platform::RunControl& control) {
    CreationResult result;
    const std::string& target = job.Target();

    platform::TemporaryFile ebook;
    if (!ebook.Create(target) || !platform::CopyFile(job.TemplatePath(), ebook.Path())) {
        throw platform::CannotCreate(target);
    }

    // The copy has the template's permission bits; a read-only template
    // still gives an ebook that its owner can write.
    archive::FileOutputStream stream;
    if (!AllowOwnerWrite(ebook.Path()) || !stream.Open(ebook.Path()) || !stream.SeekToEnd()) {
        throw platform::CannotOpen(target);
    }
    const int64_t templateSize = stream.Position();

    // Linux has no sharing modes: a source that is the target itself, or
    // the file being written, is refused as if it could not be opened, and
    // the run fails as the writer's unreported failure.
    const PackSettings settings{kEbookTitle, job.Level()};
    const PackResult packed =
        job.AbsoluteNames()
            ? PackTitles(job.WriterList(), settings, stream, target, control, job.UsedFiles())
            : PackFiles(job.NamedFiles(), settings, stream, target, control);
    if (!packed.outcome.IsDone()) {
        stream.Close();
        result.outcome = packed.outcome;
        if (packed.outcome.IsFailed()) {
            result.writerFailure = packed.failure;
        }
        return result;
    }
    const bool ended = AppendArchiveOffset(stream, templateSize) && ::fsync(stream.Fd()) == 0;
    if (!stream.Close() || !ended) {
        result.writerFailure = archive::TBackupFailure{archive::beCannotWriteArchive, {}, false};
        result.outcome = platform::RunOutcome::Failed(result.writerFailure->Message());
        return result;
    }
    if (!ebook.RenameTo(target)) {
        throw platform::CannotCreate(target);
    }
    result.outcome = platform::RunOutcome::Done();
    result.compressionRate = packed.compressionRate;
    return result;
}

} // namespace

BookNames NameBook(const std::string& readingList, const std::vector<std::string>& titles,
                   const std::vector<std::string>& carried) {
    // Every title's files, as the writer expands them; the book's folder is
    // the one that holds them.
    archive::ExpandedList expanded;
    for (const std::string& title : titles) {
        archive::TBackupFile::ExpandFileSpec(title, expanded);
    }
    std::vector<std::string> filePaths;
    for (const archive::ExpandedFile& file : expanded.Items()) {
        filePaths.push_back(platform::TrimBlanksAndControls(file.path));
    }
    const std::string folder = book::BookFolder(filePaths);
    const size_t titleFiles = filePaths.size();
    for (const std::string& path : carried) {
        filePaths.push_back(platform::ExpandFullPath(platform::TrimBlanksAndControls(path)));
    }

    // The titles as paths: a specification's own path, without its switch.
    struct Line {
        std::string path;
        bool recursive = false;
    };
    std::vector<std::optional<Line>> lines;
    for (const std::string& title : titles) {
        const std::string trimmed = platform::TrimBlanksAndControls(title);
        if (trimmed.empty()) {
            lines.emplace_back();
            continue;
        }
        const auto [spec, recursive] = archive::TBackupFile::SplitFileSpec(trimmed);
        lines.push_back(Line{platform::ExpandFullPath(spec), recursive});
    }

    std::vector<book::ArchivePath> paths{{platform::ExpandFullPath(readingList), true}};
    for (const std::string& path : filePaths) {
        paths.push_back({path, false});
    }
    std::vector<std::string> linePaths;
    for (const std::optional<Line>& line : lines) {
        if (line) {
            paths.push_back({line->path, false});
            linePaths.push_back(line->path);
        }
    }
    const std::vector<std::string> names =
        book::ArchiveNames(paths, titleFiles == 0 ? book::BookFolder(linePaths) : folder);

    BookNames book;
    std::unordered_set<std::string> packed;
    auto pack = [&](const std::string& name, const std::string& path) {
        std::string lower = platform::LowerAscii(name);
        if (packed.insert(lower).second) {
            book.files.push_back({std::move(lower), path});
        }
    };
    pack(names[0], readingList);
    for (size_t i = 0; i < filePaths.size(); ++i) {
        pack(names[1 + i], filePaths[i]);
    }
    size_t next = 1 + filePaths.size();
    for (const std::optional<Line>& line : lines) {
        if (!line) {
            book.lines.emplace_back();
            continue;
        }
        const std::string& name = names[next++];
        if (!name.empty()) {
            book.lines.push_back(line->recursive ? name + " /s" : name);
        }
    }
    return book;
}

bool SomethingToReplace(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string TemplatePathIn(const std::string& appPath) {
    return appPath + kTemplateName;
}

std::string MissingTemplateMessage(const std::string& templatePath) {
    return "Cannot find the template \"" + platform::FileNamePart(templatePath) + "\"";
}

std::string ReadingListInTheWayMessage(const std::string& readingList) {
    return readingList +
           " already exists. The ebook's reading list is written under that name while the "
           "ebook is created; move the file away and create the ebook again";
}

std::string TargetIsReadingListMessage(const std::string& target) {
    return target +
           " cannot be the ebook's name: the ebook's reading list is written under that name while "
           "the ebook is created. Choose a name that does not end in \"" +
           std::string(kReadingListExtension) + "\"";
}

std::string SuccessMessage(const std::string& target, int rate, const std::string& summary) {
    return target + " was successfully created. Compression rate = " + std::to_string(rate) +
           " %\n" + summary;
}

FileDialogOptions EbookSaveOptions(const std::string& scriptFile) {
    FileDialogOptions options{platform::HomeFolder(), kEbookFilter, kEbookExtension};
    const std::string name = platform::FileNamePart(scriptFile);
    if (!name.empty()) {
        options.initialFolder = platform::FolderPart(scriptFile);
        options.initialName = platform::ChangeExtension(name, std::string(".") + kEbookExtension);
    }
    return options;
}

CreationJob::CreationJob(CreationJob&& other) noexcept
    : target_(std::move(other.target_)), readingList_(std::move(other.readingList_)),
      templatePath_(std::move(other.templatePath_)), writerList_(std::move(other.writerList_)),
      usedFiles_(std::move(other.usedFiles_)), summary_(std::move(other.summary_)),
      absoluteNames_(other.absoluteNames_), namedFiles_(std::move(other.namedFiles_)),
      level_(other.level_), ownsReadingList_(std::exchange(other.ownsReadingList_, false)),
      lock_(std::move(other.lock_)) {}

CreationJob& CreationJob::operator=(CreationJob&& other) noexcept {
    if (this != &other) {
        DeleteReadingList();
        target_ = std::move(other.target_);
        readingList_ = std::move(other.readingList_);
        templatePath_ = std::move(other.templatePath_);
        writerList_ = std::move(other.writerList_);
        usedFiles_ = std::move(other.usedFiles_);
        summary_ = std::move(other.summary_);
        absoluteNames_ = other.absoluteNames_;
        namedFiles_ = std::move(other.namedFiles_);
        level_ = other.level_;
        ownsReadingList_ = std::exchange(other.ownsReadingList_, false);
        lock_ = std::move(other.lock_);
    }
    return *this;
}

CreationJob::~CreationJob() {
    DeleteReadingList();
}

void CreationJob::DeleteReadingList() {
    if (!ownsReadingList_) {
        return;
    }
    ownsReadingList_ = false;
    platform::DeleteFile(readingList_);
}

std::optional<CreationJob> PrepareCreation(const CreationRequest& request, Dialogs& dialogs) {

    // The template and a title list to pack.
    if (!platform::FileExists(request.templatePath)) {
        dialogs.ShowMessage(MissingTemplateMessage(request.templatePath));
        return std::nullopt;
    }
    if (request.titles.empty()) {
        dialogs.ShowMessage("No files added");
        return std::nullopt;
    }

    // What the book will lack, told before anything is written: a book
    // without pages is not written, and warnings are written past only
    // when asked to.
    const BookCheck check = [&] {
        const BusyWhile busy(request.busy);
        return CheckBook(request.titles, request.absoluteNames);
    }();
    if (check.Refused()) {
        dialogs.ConfirmWarnings(check.warnings, kNoPagesRefusal);
        return std::nullopt;
    }
    if (!check.warnings.empty() && !dialogs.ConfirmWarnings(check.warnings, {})) {
        return std::nullopt;
    }

    // The target: beside the script, under its name.
    const std::optional<std::string> chosen =
        dialogs.SaveDialog(EbookSaveOptions(request.scriptFile));
    if (!chosen) {
        return std::nullopt;
    }

    CreationJob job;
    job.target_ = *chosen;
    job.readingList_ = platform::ChangeExtension(job.target_, kReadingListExtension);
    job.templatePath_ = request.templatePath;
    job.level_ = request.fastCompression ? archive::clFastest : archive::clMax;
    job.usedFiles_ = check.usedFiles;
    job.summary_ = BookSummary(check.pages, check.usedFiles.size(), check.warnings.size());

    // A target named like its own reading list would be overwritten by the
    // list (and an earlier file of that name deleted with it).
    if (job.readingList_ == job.target_) {
        dialogs.ReportError(TargetIsReadingListMessage(job.target_));
        return std::nullopt;
    }

    // Two runs for one target would share its reading list and temporary
    // files: the second one to start stops here and changes nothing.
    job.lock_ = LockTarget(job.target_, dialogs);
    if (!job.lock_) {
        return std::nullopt;
    }

    // The reading list is written under the target's name with ".rea" and
    // deleted afterwards: a file of the user's that has that name would be
    // lost, so the run stops before anything is written.
    struct stat existing {};
    if (::lstat(job.readingList_.c_str(), &existing) == 0) {
        dialogs.ReportError(ReadingListInTheWayMessage(job.readingList_));
        return std::nullopt;
    }

    // The names, and the reading list under them: from here on the job
    // deletes it on every way out.
    job.absoluteNames_ = request.absoluteNames;
    std::vector<std::string> lines = request.titles;
    if (!job.absoluteNames_) {
        BookNames named = NameBook(job.readingList_, request.titles, job.usedFiles_);
        job.namedFiles_ = std::move(named.files);
        lines = std::move(named.lines);
    }
    try {
        platform::WriteLineList(job.readingList_, lines);
    } catch (const std::exception& error) {
        dialogs.ReportError(error.what());
        return std::nullopt;
    }
    job.ownsReadingList_ = true;

    // The writer list: the reading list, then the titles.
    job.writerList_.reserve(request.titles.size() + 1);
    job.writerList_.push_back(job.readingList_);
    job.writerList_.insert(job.writerList_.end(), request.titles.begin(), request.titles.end());

    // The overwrite question.
    if (SomethingToReplace(job.target_) && !dialogs.Confirm(kOverwriteQuestion)) {
        return std::nullopt;
    }
    return job;
}

CreationResult RunCreation(const CreationJob& job, const platform::RunControl& control) {
    // On every way out the temporary file is gone again.
    return RunGuarded<CreationResult>([&] { return WriteEbook(job, control); });
}

bool FinishCreation(CreationJob job, const CreationResult& result, Dialogs& dialogs) {
    const platform::RunOutcome& outcome = result.outcome;
    // The reading list goes, whichever way the run ended, before any box
    // waits for the user: a program ended while the box is open leaves none
    // behind to stop the next creation.
    job.DeleteReadingList();
    if (outcome.IsDone()) {
        dialogs.ShowMessage(SuccessMessage(job.Target(), result.compressionRate, job.Summary()));
    } else if (outcome.IsFailed() && !result.writerFailure) {
        dialogs.ReportError(outcome.Message());
    } else {
        if (result.writerFailure && result.writerFailure->reported) {
            dialogs.ShowWriterError(archive::TBackupFile::ErrorMessage(result.writerFailure->code));
        }
        dialogs.ShowMessage(kCreationFailed);
    }
    return outcome.IsDone();
}

bool Create1Click(const CreationRequest& request, Dialogs& dialogs,
                  const platform::RunControl& control) {
    std::optional<CreationJob> job = PrepareCreation(request, dialogs);
    if (!job) {
        return false;
    }
    const CreationResult result = RunCreation(*job, control);
    return FinishCreation(std::move(*job), result, dialogs);
}

} // namespace app
