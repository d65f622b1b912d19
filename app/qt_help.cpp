/*
 * Shows the HTML help file at a topic anchor in a top-level QTextBrowser, or a notice naming the
 * path when the file is missing or unreadable. ShowTopic also brings the window to the front.
 */
#include "app/qt_help.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace app {

HelpWindow::HelpWindow(QWidget* parent) : QTextBrowser(parent) {
    setWindowFlag(Qt::Window, true);
    setWindowTitle("Quirebind Help");
    setOpenExternalLinks(false);
    resize(600, 520);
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
    // The window keeps its size and position between calls.
    show();
    raise();
    activateWindow();
}

} // namespace app
