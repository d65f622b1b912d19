#include "cli/create.h"
#include "cli/interrupt.h"

#include "app/creation.h"
#include "platform/errors.h"
#include "platform/linelist.h"
#include "platform/paths.h"

#include <array>
#include <atomic>
#include <csignal>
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

void TerminalDialogs::ShowMessage(const std::string& text) {
    messages_.push_back(text);
}

bool TerminalDialogs::Confirm(const std::string& text) {
    if (force_) {
        return true;
    }
    ClearBar();
    if (!interactive_) {
        std::fprintf(err_, "quirebind-cli: %s exists; give --force to replace it\n",
                     target_.c_str());
        return false;
    }
    std::fprintf(err_, "%s [y/N] ", text.c_str());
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
    std::fprintf(err_, "quirebind-cli: %s\n", platform::WithFullStop(message).c_str());
}

void TerminalDialogs::ShowWriterError(const std::string& message) {
    ClearBar();
    std::fprintf(err_, "quirebind-cli: Error: %s\n", message.c_str());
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

int Create(const CreateOptions& options) {
    app::CreationRequest request;
    request.appPath = platform::AppPath();
    request.templatePath =
        options.templatePath.empty() ? app::TemplatePathIn(request.appPath) : options.templatePath;
    request.fastCompression = !options.maxCompression;
    try {
        request.titles = platform::ReadLineList(options.script);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quirebind-cli: %s\n", platform::WithFullStop(error.what()).c_str());
        return 1;
    }

    cli::InterruptGuard guard;
    ProgressBar bar;
    TerminalDialogs dialogs(options.target, options.force, isatty(STDIN_FILENO) == 1, stdin, stderr,
                            &bar);
    app::RunControl control;
    control.cancel = &cli::Interrupted();
    control.progress = [&bar](const std::string& file, int percent) { bar.Show(percent, file); };
    const bool created = app::Create1Click(request, dialogs, control);
    dialogs.Flush(created ? stdout : stderr);
    return created ? 0 : 1;
}

} // namespace cli
