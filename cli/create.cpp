#include "cli/create.h"
#include "cli/interrupt.h"
#include "cli/messages.h"

#include "app/creation.h"
#include "archive/backup.h"
#include "book/book.h"
#include "platform/errors.h"
#include "platform/filetime.h"
#include "platform/linelist.h"
#include "platform/paths.h"
#include "platform/terminaltext.h"

#include <exception>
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
    if (!answer.empty() && answer.back() == '\r') {
        answer.pop_back();
    }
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
    messages_.push_back(platform::TerminalText(text));
}

bool TerminalDialogs::Confirm(const std::string& text) {
    if (force_) {
        return true;
    }
    ClearBar();
    if (!interactive_) {
        Complain(target_ + " exists; give --force to replace it", err_);
        return false;
    }
    std::fprintf(err_, "%s [y/N] ", platform::TerminalText(text).c_str());
    std::fflush(err_);
    std::string answer;
    if (!ReadAnswer(in_, answer)) {
        std::fputc('\n', err_);
        return false;
    }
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

std::optional<std::string> TerminalDialogs::OpenDialog(const app::FileDialogOptions&) {
    return std::nullopt;
}

std::optional<std::string> TerminalDialogs::SaveDialog(const app::FileDialogOptions&) {
    return target_;
}

void TerminalDialogs::Flush(FILE* out) {
    ClearBar();
    for (const auto& message : messages_) {
        std::fprintf(out, "%s\n", message.c_str());
    }
    messages_.clear();
    std::fflush(out);
}

std::vector<std::string> ResolveTitles(const std::vector<std::string>& titles,
                                       const std::string& scriptPath) {
    const std::string folder = platform::FolderPart(platform::ExpandFullPath(scriptPath));
    std::vector<std::string> resolved;
    resolved.reserve(titles.size());
    for (const std::string& title : titles) {
        bool relative = !title.empty() && title[0] != '/';
        resolved.push_back(relative ? platform::ExpandFullPath(folder + title) : title);
    }
    return resolved;
}

TitleReport ReportTitles(const std::vector<std::string>& titles) {
    TitleReport report;
    std::vector<std::string> lines;
    for (const std::string& title : titles) {
        if (!platform::TrimBlanksAndControls(title).empty()) {
            lines.push_back(title);
        }
    }
    if (lines.empty()) {
        return report;
    }
    const book::SequenceBounds bounds = book::FindSequenceBounds(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        archive::ExpandedList found;
        archive::TBackupFile::ExpandFileSpec(lines[i], found);
        bool exists = !found.Items().empty() && platform::FileExists(found.Items().front().path);
        bool marker = book::IsBeginMarker(lines[i]) || book::IsEndMarker(lines[i]);
        if (!exists) {
            report.warnings.push_back("not found: " + lines[i]);
        }
        if (i < bounds.first) {
            report.warnings.push_back("not shown: " + lines[i] + " stands before the begin marker");
        } else if (i > bounds.last) {
            report.warnings.push_back("not shown: " + lines[i] + " stands after the end marker");
        } else if (exists && !marker) {
            ++report.pages;
        }
    }
    return report;
}

int Create(const CreateOptions& options) {
    app::CreationRequest request;
    request.appPath = platform::AppPath();
    request.templatePath =
        options.templatePath.empty() ? app::TemplatePathIn(request.appPath) : options.templatePath;
    request.fastCompression = !options.maxCompression;
    request.absoluteNames = options.absoluteNames;
    try {
        request.titles = ResolveTitles(platform::ReadLineList(options.script), options.script);
    } catch (const std::exception& error) {
        Complain(platform::WithFullStop(error.what()));
        return 1;
    }
    // What the book will lack is told before anything is written; a book
    // without pages is not written at all.
    if (!request.titles.empty()) {
        TitleReport report = ReportTitles(request.titles);
        for (const std::string& warning : report.warnings) {
            Warn(warning);
        }
        if (report.pages == 0) {
            Complain("the book has no pages");
            return 1;
        }
        if (options.strict && !report.warnings.empty()) {
            Complain("--strict: " + std::to_string(report.warnings.size()) + " warning" +
                     (report.warnings.size() == 1 ? "" : "s") + ", nothing written");
            return 1;
        }
    }

    cli::InterruptGuard guard;
    ProgressBar bar;
    TerminalDialogs dialogs(options.target, options.force, isatty(STDIN_FILENO) == 1, stdin, stderr,
                            &bar);
    platform::RunControl control;
    control.cancel = &cli::Interrupted();
    control.threads = options.threads;
    control.progress = [&bar](const std::string& file, int percent) { bar.Show(percent, file); };
    const bool created = app::Create1Click(request, dialogs, control);
    dialogs.Flush(created ? stdout : stderr);
    return created ? 0 : 1;
}

} // namespace cli
