/*
 * Shared parts of the long-run shape: the busy message, the mapping from an exception to an
 * outcome, the target lock, and packing through archive::TBackupFile. Pack builds and configures
 * one writer and routes its error, progress and source-opening callbacks to the RunControl. It
 * then runs a caller-given write step and turns the writer's state into a PackResult. PackTitles
 * and PackFiles differ only in that write step.
 */
#include "app/run.h"

#include "platform/filecopy.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

std::string BusyMessage(const std::string& target) {
    return target + " is being created by another run";
}

platform::RunOutcome OutcomeOf(const std::exception& error) {
    if (platform::IsErrorOfKind(error, platform::ErrorKind::cancelled)) {
        return platform::RunOutcome::Cancelled(error.what());
    }
    return platform::RunOutcome::Failed(error.what());
}

std::optional<platform::FileLock> LockTarget(const std::string& target, Dialogs& dialogs) {
    platform::FileLock lock(target);
    // Only the busy state is refused here; any other state is returned to the caller with the
    // lock.
    if (lock.state() == platform::FileLock::State::busy) {
        dialogs.ReportError(BusyMessage(target));
        return std::nullopt;
    }
    return lock;
}

namespace {

// Runs the writer with the settings and the control; write starts the
// writer's run on the stream.
PackResult Pack(const std::function<bool(archive::TBackupFile&)>& write,
                const PackSettings& settings, archive::FileOutputStream& stream,
                const std::string& target, const platform::RunControl& control) {
    PackResult result;
    // The identities of the target path and of the open stream are both taken before writing. A
    // source is refused if it is either file, even when the target name and the stream are
    // different files.
    const auto targetId = platform::FileIdOfPath(target);
    const auto streamId = platform::FileIdOf(stream.Fd());

    archive::TBackupFile writer;
    writer.SetBackupTitle(settings.title);
    writer.SetBackupMode(archive::bmAll);
    writer.SetCompressionLevel(settings.level);
    writer.SetCompressionThreads(control.threads);
    // A negative filesKeptOpen leaves the writer's own setting.
    if (control.filesKeptOpen >= 0) {
        writer.SetFilesKeptOpen(static_cast<size_t>(control.filesKeptOpen));
    }
    // The failure is read from the writer when the run has ended; a handler
    // keeps it from going to stderr.
    writer.OnError = [](archive::TBackupFile*, int, const std::string&) {};
    // Cancel is checked at each progress report; setting Continue to false stops the writer.
    writer.OnProgress = [&control](archive::TBackupFile*, const std::string& file,
                                   archive::TPercentage percent, bool& Continue) {
        control.Report(file, percent);
        if (control.CancelRequested()) {
            Continue = false;
        }
    };
    // A reference into result, so the flag that the callback sets ends up in the returned
    // PackResult.
    bool& packsItself = result.packsItself;
    writer.OpenSourceFile = [&control, &packsItself, targetId, streamId](const std::string& path) {
        const int fd = control.OpenSource(path);
        // A failed open (negative fd) is passed on as it is; a source with the target's or the
        // stream's identity is closed and refused with -1.
        const auto id = fd >= 0 ? platform::FileIdOf(fd) : std::nullopt;
        if (id && (id == targetId || id == streamId)) {
            ::close(fd);
            packsItself = true;
            return -1;
        }
        return fd;
    };

    if (write(writer)) {
        result.outcome = platform::RunOutcome::Done();
        result.compressionRate = writer.CompressionRate();
        return result;
    }
    result.failure = writer.Failure();
    // The order decides the message: a stop request first, then a self-pack, then the writer's own
    // failure.
    if (result.failure.code == archive::beStopped) {
        result.outcome = platform::RunOutcome::Cancelled(result.failure.Message());
    } else if (packsItself) {
        result.outcome = platform::RunOutcome::Failed("the archive cannot hold itself: " + target);
    } else {
        result.outcome = platform::RunOutcome::Failed(result.failure.Message());
    }
    return result;
}

} // namespace

PackResult PackTitles(const std::vector<std::string>& specs, const PackSettings& settings,
                      archive::FileOutputStream& stream, const std::string& target,
                      const platform::RunControl& control, const std::vector<std::string>& more) {
    // With no extra paths the writer expands the specs itself.
    if (more.empty()) {
        return Pack(
            [&](archive::TBackupFile& writer) { return writer.BackupToStream(specs, &stream); },
            settings, stream, target, control);
    }
    // The specs are expanded when the run starts, as the writer expands them.
    return Pack(
        [&](archive::TBackupFile& writer) {
            archive::ExpandedList files;
            for (const std::string& spec : specs) {
                archive::TBackupFile::ExpandFileSpec(spec, files);
            }
            for (const std::string& path : more) {
                // The extra paths are added after every expanded spec.
                files.Add(path);
            }
            return writer.BackupFilesToStream(files.Items(), &stream);
        },
        settings, stream, target, control);
}

PackResult PackFiles(const std::vector<archive::ExpandedFile>& files, const PackSettings& settings,
                     archive::FileOutputStream& stream, const std::string& target,
                     const platform::RunControl& control) {
    // The files are already expanded, so no specs are expanded here.
    return Pack(
        [&](archive::TBackupFile& writer) { return writer.BackupFilesToStream(files, &stream); },
        settings, stream, target, control);
}

} // namespace app
