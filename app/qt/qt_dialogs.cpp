/*
 * Shows the commands' boxes through Qt: message, confirmation, error and warning boxes as modal
 * QMessageBox objects on parent_, the file dialogs, and the EPUB details form. QtNameFilter turns
 * a "label|pattern" filter into Qt's form. SetUpFileDialog configures a new dialog. RunFileDialog
 * applies the per-call options, runs the dialog and stores the chosen path in a dynamic property
 * on that dialog. OpenDialog and SaveDialog prefer the dialogs handed over by SetFileDialogs, so
 * the remembered name lasts between calls; otherwise they use a temporary dialog that lasts one
 * call.
 */
#include "app/qt/qt_dialogs.h"

#include "platform/errors.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <cctype>

namespace app {

namespace {

// Dynamic property under which RunFileDialog keeps the last accepted path; only a dialog that
// outlives the call keeps it for the next one.
constexpr const char* kLastFileProperty = "lastFileName";

} // namespace

QString QtNameFilter(const std::string& filter) {
    const size_t bar = filter.find('|');
    // With no bar the filter is passed through unchanged.
    if (bar == std::string::npos) {
        return QString::fromStdString(filter);
    }
    // Only the first bar splits: everything after it, further bars included, goes inside the
    // parentheses.
    return QString::fromStdString(filter.substr(0, bar) + " (" + filter.substr(bar + 1) + ")");
}

void SetUpFileDialog(QFileDialog& dialog, bool save, const std::string& filter,
                     const std::string& defaultExtension) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile in both modes, and RunFileDialog does not check existence, so an open dialog can
    // return a path to a file that does not exist.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QtNameFilter(filter));
    dialog.setDefaultSuffix(QString::fromStdString(defaultExtension));
}

std::optional<std::string> RunFileDialog(QFileDialog& dialog, const FileDialogOptions& options) {
    // An empty filter or extension keeps what SetUpFileDialog or an earlier call set on this
    // dialog.
    if (!options.filter.empty()) {
        dialog.setNameFilter(QtNameFilter(options.filter));
    }
    if (!options.defaultExtension.empty()) {
        dialog.setDefaultSuffix(QString::fromStdString(options.defaultExtension));
    }
    // decodeName here and encodeName on return convert between the byte path in std::string and
    // QString with the local file-name encoding.
    dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(options.initialFolder)));
    const QString last = dialog.property(kLastFileProperty).toString();
    // A given initialName wins; otherwise the name from this dialog's last accepted run is
    // preselected, which is empty on a new dialog.
    dialog.selectFile(options.initialName.empty()
                          ? last
                          : QFile::decodeName(QByteArray::fromStdString(options.initialName)));
    // A cancelled or closed dialog returns nothing and leaves the remembered name as it was.
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    // An accepted dialog with no selection or an empty first path counts as cancelled; only the
    // first selected file is used.
    if (chosen.isEmpty() || chosen.front().isEmpty()) {
        return std::nullopt;
    }
    dialog.setProperty(kLastFileProperty, chosen.front());
    return QFile::encodeName(chosen.front()).toStdString();
}

// The pointers are only stored, never deleted here, so the dialogs must stay alive as long as
// OpenDialog or SaveDialog may use them.
void QtDialogs::SetFileDialogs(QFileDialog* openDialog, std::vector<QFileDialog*> saveDialogs) {
    openDialog_ = openDialog;
    saveDialogs_ = std::move(saveDialogs);
}

void QtDialogs::ShowMessage(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, kApplicationTitle, QString::fromUtf8(text),
                    QMessageBox::Ok, parent_);
    box.exec();
}

bool QtDialogs::Confirm(const std::string& text) {
    QMessageBox box(QMessageBox::Question, "Confirm", QString::fromUtf8(text),
                    QMessageBox::NoButton, parent_);
    // Custom buttons with mnemonics; Yes is the default for Enter and No the escape button for
    // Escape.
    QPushButton* yes = box.addButton("&Yes", QMessageBox::YesRole);
    QPushButton* no = box.addButton("&No", QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    // Any way of ending the box other than the Yes button, closing it included, returns false.
    return box.clickedButton() == yes;
}

void QtDialogs::ReportError(const std::string& message) {
    // Unlike ShowWriterError, the message goes through platform::WithFullStop and the caption is
    // the application title.
    QMessageBox box(QMessageBox::Critical, kApplicationTitle,
                    QString::fromUtf8(platform::WithFullStop(message)), QMessageBox::Ok, parent_);
    box.exec();
}

void QtDialogs::ShowWriterError(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, "Error", QString::fromUtf8(message), QMessageBox::Ok,
                    parent_);
    box.exec();
}

bool QtDialogs::ConfirmWarnings(const std::vector<std::string>& warnings,
                                const std::string& refusal) {
    QString shown;
    QString all;
    // Each warning becomes a line that begins with a newline; all collects every line, shown only
    // the first kWarningLinesShown.
    for (size_t i = 0; i < warnings.size(); ++i) {
        const QString line = "\n" + QString::fromUtf8(warnings[i]);
        all += line;
        if (i < kWarningLinesShown) {
            shown += line;
        }
    }
    if (warnings.size() > kWarningLinesShown) {
        // Example: 15 warnings with 12 shown add the line "... and 3 more".
        shown += "\n... and " + QString::number(warnings.size() - kWarningLinesShown) + " more";
    }

    // Plain text throughout: names of files are never read as markup.
    QMessageBox box(parent_);
    box.setTextFormat(Qt::PlainText);
    if (warnings.size() > kWarningLinesShown) {
        // mid(1) drops the newline in front of the first warning; the details appear only when
        // some warnings were cut from the text.
        box.setDetailedText(all.mid(1));
    }
    // shown already begins with a newline, so the extra one leaves a blank line between the
    // heading and the warnings; with no warnings nothing is added.
    const QString list = shown.isEmpty() ? QString() : "\n" + shown;
    if (!refusal.empty()) {
        std::string why = refusal;
        // refusal is not empty here, so why[0] exists; only that first byte is raised to upper
        // case.
        why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
        box.setWindowTitle(kApplicationTitle);
        box.setIcon(QMessageBox::Critical);
        // Example: the refusal "no pages" gives text starting "No pages: no ebook is created",
        // followed by the list.
        box.setText(QString::fromUtf8(platform::WithFullStop(why + ": no ebook is created")) +
                    list);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        // A refusal returns false whatever the user does, since OK is its only button.
        return false;
    }
    const QString count = warnings.size() == 1 ? QString("1 warning")
                                               : QString::number(warnings.size()) + " warnings";
    box.setWindowTitle(kWarningsTitle);
    box.setIcon(QMessageBox::Warning);
    box.setText(count + " before the ebook is created:" + list);
    QPushButton* create = box.addButton("Create &anyway", QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton("&Cancel", QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so neither Enter nor Escape creates the
    // ebook.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == create;
}

std::optional<std::string> QtDialogs::OpenDialog(const FileDialogOptions& options) {
    // A dialog from SetFileDialogs is reused with its filter and remembered name; the temporary
    // dialog below is destroyed on return, so it remembers nothing.
    if (openDialog_) {
        return RunFileDialog(*openDialog_, options);
    }
    QFileDialog dialog(parent_);
    SetUpFileDialog(dialog, false, options.filter, options.defaultExtension);
    return RunFileDialog(dialog, options);
}

std::optional<std::string> QtDialogs::SaveDialog(const FileDialogOptions& options) {
    const QString filter = QtNameFilter(options.filter);
    for (QFileDialog* dialog : saveDialogs_) {
        // A save dialog is chosen by comparing its first name filter with the converted requested
        // filter, and the first match wins; value(0) gives an empty string for a dialog with no
        // filters.
        if (dialog->nameFilters().value(0) == filter) {
            return RunFileDialog(*dialog, options);
        }
    }
    // No save dialog matched the filter, so a temporary one is set up for this call.
    QFileDialog dialog(parent_);
    SetUpFileDialog(dialog, true, options.filter, options.defaultExtension);
    return RunFileDialog(dialog, options);
}

std::optional<EpubDetails> QtDialogs::AskEpubDetails(const EpubDetails& start) {
    QDialog box(parent_);
    box.setWindowTitle("Export EPUB");
    // The layout and every widget are children of box and are destroyed with it when the function
    // returns.
    auto* form = new QFormLayout(&box);
    auto field = [&form, &box](const char* label, const char* name, const std::string& value) {
        auto* edit = new QLineEdit(QString::fromStdString(value), &box);
        edit->setObjectName(name);
        form->addRow(label, edit);
        return edit;
    };
    QLineEdit* title = field("&Title:", "EpubTitle", start.title);
    // The placeholders say what an empty field stands for; the returned text stays empty.
    title->setPlaceholderText("the first page's title");
    QLineEdit* author = field("&Author:", "EpubAuthor", start.author);
    QLineEdit* language = field("&Language:", "EpubLanguage", start.language);
    language->setPlaceholderText("en");
    auto* coverRow = new QHBoxLayout;
    auto* cover = new QLineEdit(QString::fromStdString(start.cover), &box);
    cover->setObjectName("EpubCover");
    cover->setPlaceholderText("the first picture page's picture");
    auto* browse = new QPushButton("&Browse...", &box);
    // Without auto-default, Enter in a field goes to OK rather than opening the picture browser.
    browse->setAutoDefault(false);
    coverRow->addWidget(cover);
    coverRow->addWidget(browse);
    form->addRow("&Cover:", coverRow);
    // cover is captured as a pointer; the slot can only run while box's exec loop runs, when cover
    // still exists.
    QObject::connect(browse, &QPushButton::clicked, &box, [&box, cover] {
        const QString chosen = QFileDialog::getOpenFileName(
            &box, "Cover", cover->text(), "Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.svg)",
            nullptr, QFileDialog::DontUseNativeDialog);
        // Cancelling the picture dialog keeps the cover text as it was.
        if (!chosen.isEmpty()) {
            cover->setText(chosen);
        }
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    form->addRow(buttons);
    if (box.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    // The fields are trimmed and given in EpubDetails' member order: title, author, language,
    // cover.
    return EpubDetails{
        title->text().trimmed().toStdString(), author->text().trimmed().toStdString(),
        language->text().trimmed().toStdString(), cover->text().trimmed().toStdString()};
}

} // namespace app
