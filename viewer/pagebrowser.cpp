#include "viewer/pagebrowser.h"

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QStringDecoder>
#include <QTextDocument>

namespace viewer {

namespace {

// What a picture that the book lacks, or cannot decode, looks like.
QImage MissingPicture() {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(0, 0, 23, 23);
    painter.drawLine(0, 0, 23, 23);
    painter.drawLine(0, 23, 23, 0);
    return image;
}

} // namespace

std::string LinkText(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded).toStdString();
}

QString DecodePageText(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (!utf8.hasError()) {
        return text;
    }
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

PageBrowser::PageBrowser(const Book& book, QWidget* parent) : QTextBrowser(parent), book_(book) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    NewDocument();
}

// Every page gets a document of its own, so that the resources cached for
// one page (pictures named relative to it) never stand in for another's.
void PageBrowser::NewDocument() {
    // The first document belongs to the text control, which deletes it when
    // it is replaced; later ones belong to this browser.
    QTextDocument* old = document();
    bool ours = old != nullptr && old->parent() == this;
    auto* doc = new QTextDocument(this);
    doc->setUndoRedoEnabled(false);
    setDocument(doc);
    if (ours) {
        old->deleteLater();
    }
}

void PageBrowser::ShowHtml(const std::string& path, const QString& html) {
    path_ = path;
    NewDocument();
    setHtml(html);
}

void PageBrowser::ShowText(const std::string& path, const QString& text) {
    path_ = path;
    NewDocument();
    // Text files are often laid out in columns: keep every character's width.
    document()->setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setPlainText(text);
}

QVariant PageBrowser::loadResource(int type, const QUrl& name) {
    // Never hand on to the base class: it would read files from the disk.
    if (type != QTextDocument::ImageResource && type != QTextDocument::StyleSheetResource) {
        return QVariant(QByteArray());
    }
    LinkTarget target = book_.Resolve(path_, LinkText(name));
    PageContent content;
    if (target.kind == LinkTarget::page) {
        content = book_.Load(target.path);
    }
    bool usable = target.kind == LinkTarget::page && content.error.empty() && !content.missing;
    if (type == QTextDocument::StyleSheetResource) {
        return usable ? QVariant(DecodePageText(content.bytes)) : QVariant(QString());
    }
    QImage image;
    if (usable) {
        image.loadFromData(QByteArray::fromRawData(content.bytes.data(),
                                                   static_cast<qsizetype>(content.bytes.size())));
    }
    return image.isNull() ? QVariant(MissingPicture()) : QVariant(image);
}

} // namespace viewer
