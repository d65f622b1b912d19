#pragma once
// quirebind-cli create: the ebook creation command without a window. The
// title list comes from a script file, the target from the command line.

#include "app/dialogs.h"
#include "cli/progress.h"
#include "platform/filelock.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct CreateOptions {
    bool maxCompression = false;
    int threads = 0; // threads that compress; 0: one per core
    // Replace an existing target without asking.
    bool force = false;
    // Every title that adds no file or is not shown makes the run fail.
    bool strict = false;
    // Name the files by their full paths (app::CreationRequest::absoluteNames).
    bool absoluteNames = false;
    // The viewer template; empty means the platform's beside the program.
    std::string templatePath;
    // The platform the ebook is for (app::PlatformNamed); empty means the
    // default. Given, the template must be that platform's.
    std::string platform;
    std::string script;
    std::string target;
};

// Titles relative to the script's folder made absolute; others unchanged.
std::vector<std::string> ResolveTitles(const std::vector<std::string>& titles,
                                       const std::string& scriptPath);

// The command's boxes on a terminal. The save dialog answers with the
// target. The overwrite question is answered yes with force, asked on the
// terminal when the input is one, and refused otherwise. The warnings go
// to err one a line, and are written past unless strict or refused (the
// refusal, or the strict rule's, on a line of its own). Plain messages are
// held until the command ends (Flush), a line each; errors go to err at
// once.
class TerminalDialogs : public app::Dialogs {
  public:
    TerminalDialogs(std::string target, bool force, bool interactive, FILE* in, FILE* err,
                    ProgressBar* bar = nullptr);

    void ShowMessage(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    void ReportError(const std::string& message) override;
    void ShowWriterError(const std::string& message) override;
    bool ConfirmWarnings(const std::vector<std::string>& warnings,
                         const std::string& refusal) override;
    std::optional<std::string> OpenDialog(const app::FileDialogOptions& options) override;
    std::optional<std::string> SaveDialog(const app::FileDialogOptions& options) override;

    // Writes the held messages, one a line, to out.
    void Flush(FILE* out);
    // Every warning makes the run fail.
    void SetStrict(bool strict) { strict_ = strict; }

  private:
    void ClearBar();

    std::string target_;
    bool force_;
    bool strict_ = false;
    bool interactive_;
    FILE* in_;
    FILE* err_;
    ProgressBar* bar_;
    std::vector<std::string> messages_;
};

// Runs the command: 0 when the ebook was created (its message on stdout),
// 1 otherwise (the messages on stderr).
int Create(const CreateOptions& options);

// The target of a command that writes a book as one file (epub, web),
// locked against other runs and checked: not a folder, an existing file
// replaced only with force, never the book itself. Nothing, with the reason
// on stderr, when the command must stop.
std::optional<platform::FileLock> LockBookTarget(const std::string& target, const std::string& book,
                                                 bool force);

} // namespace cli
