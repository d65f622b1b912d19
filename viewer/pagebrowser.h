#pragma once
// The page view: a text browser whose pictures and style sheets come from
// the book's archive alone. Nothing is ever read from the network or from the
// disk; a resource that the book lacks shows as a small empty frame.

#include "viewer/book.h"

#include <QTextBrowser>
#include <string>

namespace viewer {

class PageBrowser : public QTextBrowser {
    Q_OBJECT

  public:
    PageBrowser(const Book& book, QWidget* parent = nullptr);

    // Shows html for the page at path: its links and pictures resolve
    // relative to that path.
    void ShowHtml(const std::string& path, const QString& html);
    // Shows plain text.
    void ShowText(const std::string& path, const QString& text);
    const std::string& PagePath() const { return path_; }

    QVariant loadResource(int type, const QUrl& name) override;

  private:
    void NewDocument();

    const Book& book_;
    std::string path_;
};

// The text of a link as written, for Book::Resolve (escapes kept, so that
// backslashes and blanks come through unchanged).
std::string LinkText(const QUrl& url);

// Page bytes as text: UTF-8 when they are valid UTF-8, else Latin-1.
QString DecodePageText(const std::string& bytes);

} // namespace viewer
