#pragma once
// The boxes and file dialogs through which a command asks the user. The
// window passes its Qt implementation; tests pass a scripted one.

#include <optional>
#include <string>
#include <vector>

namespace app {

// What a file dialog shows.
struct FileDialogOptions {
    std::string initialFolder;
    // Description and pattern separated by '|', such as "Ebook Script Files|*.ebo".
    std::string filter;
    // Added, without its dot, to a name typed without an extension ("ebo").
    std::string defaultExtension;
    // The file name the dialog offers in initialFolder; empty: the one last
    // chosen in the dialog, if any.
    std::string initialName{};
};

// What the EPUB export asks before it writes: the book's title, author,
// language and cover picture (empty: the defaults).
struct EpubDetails {
    std::string title;
    std::string author;
    std::string language;
    std::string cover;

    bool operator==(const EpubDetails&) const = default;
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // The plain message box: the application title as caption, the text, "OK".
    virtual void ShowMessage(const std::string& text) = 0;
    // The confirmation box: caption "Confirm", a question mark, "&Yes" (the
    // default) and "&No". True only for Yes; closing the box otherwise is No.
    virtual bool Confirm(const std::string& text) = 0;
    // The general error report with an error's message (such as a
    // platform::Error's what()); the box adds the full stop by
    // platform::WithFullStop.
    virtual void ReportError(const std::string& message) = 0;
    // The archive writer's error box: caption "Error", an error icon, the
    // text and "OK". Without a box of its own, the general error report.
    virtual void ShowWriterError(const std::string& message) { ReportError(message); }
    // The box of what a book will lack, shown before anything is written:
    // the warnings listed, one a line. "Create anyway" gives true; "Cancel",
    // or closing the box, false. With a refusal the book is not written at
    // all: the box says why below the warnings, has "OK" alone and gives
    // false.
    virtual bool ConfirmWarnings(const std::vector<std::string>& warnings,
                                 const std::string& refusal) = 0;
    // The open and save dialogs: the chosen path, or nothing when cancelled.
    // The save dialog asks nothing before an existing file is replaced, and
    // the open dialog accepts the name of a file that does not exist.
    virtual std::optional<std::string> OpenDialog(const FileDialogOptions& options) = 0;
    virtual std::optional<std::string> SaveDialog(const FileDialogOptions& options) = 0;
    // The EPUB export's box of the book's details, filled with start: the
    // details given, or nothing when cancelled. Without a box of its own,
    // start as it is.
    virtual std::optional<EpubDetails> AskEpubDetails(const EpubDetails& start) { return start; }
};

} // namespace app
