/*
 * Runs the create command without a window. It picks the platform and template, reads the script's
 * title list with relative titles resolved against the script's folder, and hands the request to
 * app::Create1Click with TerminalDialogs standing in for the boxes. TerminalDialogs answers on the
 * terminal: the save dialog returns the target, the overwrite question follows force and the
 * input, and warnings and errors go to err at once after the progress bar is ended. Plain messages
 * wait for Flush, which prints them to stdout on success and to stderr on failure. LockBookTarget
 * locks a single-file book's target before checking it.
 */
#include "cli/create.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/messages.h"

#include "app/creation.h"
#include "app/targetplatform.h"
#include "platform/errors.h"
#include "platform/filecopy.h"
#include "platform/linelist.h"
#include "platform/paths.h"
#include "platform/terminaltext.h"

#include <exception>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace cli {

namespace {

// One line of in, without its line end; false at the end of the input.
bool ReadAnswer(FILE* in, std::string& answer) {
    answer.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
        answer += static_cast<char>(c);
    }
    // A line ended by CRLF loses its '\r' too, so "y\r\n" still reads as "y".
    if (!answer.empty() && answer.back() == '\r') {
        answer.pop_back();
    }
    // An unterminated last line still counts: "yes" then EOF gives true, while a bare EOF gives
    // false.
    return c != EOF || !answer.empty();
}

} // namespace

TerminalDialogs::TerminalDialogs(std::string target, bool force, bool interactive, FILE* in,
                                 FILE* err, ProgressBar* bar)
    : target_(std::move(target)), force_(force), interactive_(interactive), in_(in), err_(err),
      bar_(bar) {}

void TerminalDialogs::ClearBar() {
    if (bar_ != nullptr) {
        bar_->Finish();
    }
}

// Every text the boxes print may carry names from the title list or the
// book, so each goes through the terminal escape.
void TerminalDialogs::ShowMessage(const std::string& text) {
    // Each '\n' starts a new held line, so "a\nb" holds "a" and "b", and a trailing '\n' holds a
    // final empty line; each part is escaped on its own.
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        messages_.push_back(platform::TerminalText(text.substr(start, end - start)));
    }
    messages_.push_back(platform::TerminalText(text.substr(start)));
}

bool TerminalDialogs::Confirm(const std::string& text) {
    // With force the answer is yes before anything is printed, so the bar is left running.
    if (force_) {
        return true;
    }
    ClearBar();
    // Without a terminal on the input, the question is refused with the --force hint instead of
    // waiting for input that may never come.
    if (!interactive_) {
        Complain(target_ + " exists; give --force to replace it", err_);
        return false;
    }
    std::fprintf(err_, "%s [y/N] ", platform::TerminalText(text).c_str());
    std::fflush(err_);
    std::string answer;
    // End of input counts as no; the newline ends the prompt's line.
    if (!ReadAnswer(in_, answer)) {
        std::fputc('\n', err_);
        return false;
    }
    // Blanks and case are ignored, so " Yes " counts; anything else, empty included, is no.
    answer = platform::LowerAscii(platform::TrimBlanksAndControls(answer));
    return answer == "y" || answer == "yes";
}

void TerminalDialogs::ReportError(const std::string& message) {
    ClearBar();
    Complain(platform::WithFullStop(message), err_);
}

void TerminalDialogs::ShowWriterError(const std::string& message) {
    ClearBar();
    Complain("Error: " + message, err_);
}

bool TerminalDialogs::ConfirmWarnings(const std::vector<std::string>& warnings,
                                      const std::string& refusal) {
    ClearBar();
    for (const std::string& warning : warnings) {
        Warn(warning, err_);
    }
    // A refusal wins over strict: it follows the warnings and stops the run.
    if (!refusal.empty()) {
        Complain(refusal, err_);
        return false;
    }
    // For example, two warnings under --strict print "--strict: 2 warnings, nothing written" and
    // refuse; with no warnings the run goes on.
    if (strict_ && !warnings.empty()) {
        Complain("--strict: " + std::to_string(warnings.size()) + " warning" +
                     (warnings.size() == 1 ? "" : "s") + ", nothing written",
                 err_);
        return false;
    }
    return true;
}

std::optional<std::string> TerminalDialogs::OpenDialog(const app::FileDialogOptions&) {
    return std::nullopt;
}

std::optional<std::string> TerminalDialogs::SaveDialog(const app::FileDialogOptions&) {
    // The command's target is always the save answer, so no box is needed.
    return target_;
}

void TerminalDialogs::Flush(FILE* out) {
    ClearBar();
    for (const auto& message : messages_) {
        std::fprintf(out, "%s\n", message.c_str());
    }
    // Cleared so that a later Flush does not print the same lines again.
    messages_.clear();
    std::fflush(out);
}

std::vector<std::string> ResolveTitles(const std::vector<std::string>& titles,
                                       const std::string& scriptPath) {
    // The script's full path is used, so a script named relative to the current folder still
    // resolves titles against its own folder.
    const std::string folder = platform::FolderPart(platform::ExpandFullPath(scriptPath));
    std::vector<std::string> resolved;
    resolved.reserve(titles.size());
    for (const std::string& title : titles) {
        // An empty title, or one starting with '/', is kept as given.
        bool relative = !title.empty() && title[0] != '/';
        resolved.push_back(relative ? platform::ExpandFullPath(folder + title) : title);
    }
    return resolved;
}

int Create(const CreateOptions& options) {
    app::CreationRequest request;
    request.appPath = platform::AppPath();
    const app::TargetPlatform* platform =
        options.platform.empty() ? &app::DefaultPlatform() : app::PlatformNamed(options.platform);
    if (platform == nullptr) {
        Complain("unknown platform " + options.platform + ": give " + app::PlatformNames());
        return 1;
    }
    request.templatePath = options.templatePath.empty()
                               ? app::PlatformTemplatePath(request.appPath, *platform)
                               : options.templatePath;
    // The template is checked only when a platform was named; a template given alone is taken as
    // is.
    if (!options.platform.empty()) {
        if (std::string mismatch = app::TemplateMismatch(request.templatePath, *platform);
            !mismatch.empty()) {
            Complain(mismatch);
            return 1;
        }
    }
    request.fastCompression = !options.maxCompression;
    request.absoluteNames = options.absoluteNames;
    // An ebook or bare archive given as the script is rejected before it is read as a title list.
    if (const std::string wrongKind = NotAScript(options.script); !wrongKind.empty()) {
        Complain(wrongKind);
        return 1;
    }
    try {
        request.titles = ResolveTitles(platform::ReadLineList(options.script), options.script);
    } catch (const std::exception& error) {
        Complain(platform::WithFullStop(error.what()));
        return 1;
    }
    cli::InterruptGuard guard;
    ProgressBar bar;
    // Only a terminal on stdin gets the prompt; piped input gets the --force hint instead.
    TerminalDialogs dialogs(options.target, options.force, isatty(STDIN_FILENO) == 1, stdin, stderr,
                            &bar);
    // What the book will lack is told before anything is written.
    dialogs.SetStrict(options.strict);
    platform::RunControl control = cli::ShownRun(bar);
    control.threads = options.threads;
    const bool created = app::Create1Click(request, dialogs, control);
    // The held messages follow the outcome: stdout with exit 0, stderr with exit 1.
    dialogs.Flush(created ? stdout : stderr);
    return created ? 0 : 1;
}

std::optional<platform::FileLock> LockBookTarget(const std::string& target, const std::string& book,
                                                 bool force) {
    // Two runs for one target (two commands, a command and the window)
    // would share its temporary file: the second one stops here, as a
    // second creation does, and changes nothing.
    TerminalDialogs dialogs(target, force, false, stdin, stderr);
    // The lock is taken before the checks, so a second run for the same target stops here without
    // touching it.
    std::optional<platform::FileLock> lock = app::LockTarget(target, dialogs);
    if (!lock) {
        return std::nullopt;
    }
    struct stat existing {};
    // When stat fails, as for a target that does not exist yet, the checks are skipped.
    if (::stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            Complain(target + " is a folder");
            return std::nullopt;
        }
        if (!force) {
            Complain(target + " exists; give --force to replace it");
            return std::nullopt;
        }
        // Compared by file id rather than by path text, so a different spelling of the book's path
        // is still caught.
        if (platform::FileIdOfPath(target) == platform::FileIdOfPath(book)) {
            Complain(target + " is the book itself");
            return std::nullopt;
        }
    }
    return lock;
}

} // namespace cli
