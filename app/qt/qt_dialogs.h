#pragma once
// The Qt side of the boxes and dialogs that commands ask through: message
// boxes with the system's captions, icons and buttons, and the window's file
// dialogs.

#include "app/dialogs.h"

#include <QString>

#include <string>
#include <vector>

class QFileDialog;
class QWidget;

namespace app {

// The application title: the caption of the plain message boxes and of the
// general error report.
inline constexpr const char* kApplicationTitle = "Quirebind4";
// The caption of the box of what a book will lack.
inline constexpr const char* kWarningsTitle = "Warnings";
// How many warnings that box lists before "Show Details...".
inline constexpr size_t kWarningLinesShown = 12;

// "Ebook Script Files|*.ebo" as a Qt name filter: "Ebook Script Files (*.ebo)".
QString QtNameFilter(const std::string& filter);

// Sets up a file dialog as the window's dialogs are: not the platform's own
// dialog, no question before a file is replaced, the name of a file that does
// not exist accepted by the open dialog, the filter and default extension.
void SetUpFileDialog(QFileDialog& dialog, bool save, const std::string& filter,
                     const std::string& defaultExtension);

// Shows a file dialog in its folder (or in the folder of the file chosen in
// it last, with that name) and returns the chosen path, or nothing.
std::optional<std::string> RunFileDialog(QFileDialog& dialog, const FileDialogOptions& options);

class QtDialogs : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}

    // The window that the boxes belong to (none: stand-alone boxes).
    void SetParent(QWidget* parent) { parent_ = parent; }
    // The dialogs to use: OpenDialog shows openDialog; SaveDialog shows the
    // save dialog whose filter is the one asked for.
    void SetFileDialogs(QFileDialog* openDialog, std::vector<QFileDialog*> saveDialogs);

    void ShowMessage(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    void ReportError(const std::string& message) override;
    void ShowWriterError(const std::string& message) override;
    // Caption "Warnings", the first kWarningLinesShown warnings in the box
    // and every one under "Show Details..." when there are more; "Create
    // &anyway" and "&Cancel" (the default). A refusal: the general error
    // report's caption and icon, the refusal and the warnings, "OK".
    bool ConfirmWarnings(const std::vector<std::string>& warnings,
                         const std::string& refusal) override;
    std::optional<std::string> OpenDialog(const FileDialogOptions& options) override;
    std::optional<std::string> SaveDialog(const FileDialogOptions& options) override;
    // Caption "Export EPUB", the fields Title, Author, Language and Cover
    // (objects EpubTitle, EpubAuthor, EpubLanguage, EpubCover; the cover
    // with "Browse..." beside it), "OK" and "Cancel".
    std::optional<EpubDetails> AskEpubDetails(const EpubDetails& start) override;

  private:
    QWidget* parent_;
    QFileDialog* openDialog_ = nullptr;
    std::vector<QFileDialog*> saveDialogs_;
};

} // namespace app
