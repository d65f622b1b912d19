/*
 * Shows the HTML help in its own top-level text browser. ShowTopic loads the file and then the
 * topic anchor, or shows a notice naming the path when the file cannot be read. It places the
 * window with Place only when the window is hidden, so a window the user moved stays where it is.
 */
#include "app/qt/qt_help.h"

#include "platform/screenfit.h"

#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QUrl>

namespace app {

HelpWindow::HelpWindow(QWidget* parent) : QTextBrowser(parent) {
    // Qt::Window makes the browser its own top-level window even though it has a parent.
    setWindowFlag(Qt::Window, true);
    setWindowTitle("Quirebind Help");
    setAccessibleName("Quirebind Help");
    // Links are followed inside the browser rather than passed to the system.
    setOpenExternalLinks(false);
    resize(600, 520);
    // Escape and Ctrl+W close the help, as in other help windows.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* shortcut = new QShortcut(keys, this);
        // WindowShortcut makes the keys work from anywhere in this window.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
}

void HelpWindow::Place() {
    QWidget* owner = parentWidget();
    QScreen* screen = owner != nullptr ? owner->screen() : this->screen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    QRect wanted(QPoint(0, 0), size());
    // Centred on the owner's frame, or on the available screen area when there is no owner;
    // FitOnScreen then adjusts that rectangle against the area.
    wanted.moveCenter(owner != nullptr ? owner->frameGeometry().center() : area.center());
    const platform::Rect fit = platform::FitOnScreen(
        platform::Rect{wanted.x(), wanted.y(), wanted.width(), wanted.height()},
        platform::Rect{area.x(), area.y(), area.width(), area.height()},
        platform::Rect{0, 0, 600, 520}, 320, 240);
    move(fit.x, fit.y);
    resize(fit.w, fit.h);
}

void HelpWindow::ShowTopic(const std::string& helpFile, const std::string& topic) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(helpFile));
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        // Clearing the source first lets the notice replace any page shown before.
        setSource(QUrl());
        setHtml("<h3>Help is not available</h3><p>Cannot open the help file <tt>" +
                path.toHtmlEscaped() + "</tt>.</p>");
    } else {
        // The contents first, then the topic.
        QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
        setSource(url, QTextDocument::HtmlResource);
        url.setFragment(QString::fromStdString(topic));
        setSource(url, QTextDocument::HtmlResource);
    }
    if (!isVisible()) {
        Place();
    }
    show();
    raise();
    activateWindow();
}

} // namespace app
