#include "viewer/viewerwindow.h"

#include "platform/errors.h"
#include "platform/paths.h"
#include "viewer/pagebrowser.h"
#include "viewer/soundplayer.h"

#include <QAction>
#include <QDesktopServices>
#include <QDockWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace viewer {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QString Escaped(const std::string& text) {
    return Q(text).toHtmlEscaped();
}

QString MessagePage(const QString& heading, const QString& body) {
    return QStringLiteral("<html><body><h2>%1</h2>%2</body></html>").arg(heading, body);
}

} // namespace

ViewerWindow::ViewerWindow(std::unique_ptr<Book> book, QWidget* parent)
    : QMainWindow(parent), book_(std::move(book)), navigator_(*book_),
      browser_(new PageBrowser(*book_, this)), sound_(new SoundPlayer(this)),
      contentsDock_(new QDockWidget(tr("Contents"), this)), contents_(new QListWidget),
      findBar_(new QWidget), findEdit_(new QLineEdit), findStatus_(new QLabel),
      pageLabel_(new QLabel) {
    setWindowTitle(Q(book_->Title()));
    resize(900, 700);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(browser_, 1);
    layout->addWidget(sound_);
    layout->addWidget(findBar_);
    setCentralWidget(central);
    sound_->hide();

    auto* findLayout = new QHBoxLayout(findBar_);
    findLayout->setContentsMargins(6, 2, 6, 2);
    findLayout->addWidget(new QLabel(tr("Find:")));
    findLayout->addWidget(findEdit_, 1);
    auto* findNext = new QPushButton(tr("Find &next"));
    findLayout->addWidget(findNext);
    findLayout->addWidget(findStatus_);
    auto* closeFind = new QPushButton(tr("Close"));
    findLayout->addWidget(closeFind);
    findBar_->hide();
    connect(findEdit_, &QLineEdit::returnPressed, this, [this] { FindInBook(findEdit_->text()); });
    connect(findNext, &QPushButton::clicked, this, [this] { FindInBook(findEdit_->text()); });
    connect(closeFind, &QPushButton::clicked, findBar_, &QWidget::hide);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), findBar_);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, findBar_, &QWidget::hide);

    contentsDock_->setObjectName("contents");
    contentsDock_->setWidget(contents_);
    contentsDock_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    addDockWidget(Qt::LeftDockWidgetArea, contentsDock_);
    contentsDock_->hide();
    connect(contentsDock_, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible) {
            FillContents();
        }
    });
    connect(contents_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { GoToPage(contents_->row(item)); });
    connect(contents_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { GoToPage(contents_->row(item)); });

    statusBar()->addPermanentWidget(pageLabel_);
    connect(browser_, &QTextBrowser::anchorClicked, this, &ViewerWindow::FollowLink);
    connect(browser_, QOverload<const QUrl&>::of(&QTextBrowser::highlighted), this,
            [this](const QUrl& url) {
                statusBar()->showMessage(url.isEmpty() ? QString() : url.toString());
            });
    browser_->installEventFilter(this);
    browser_->viewport()->installEventFilter(this);

    BuildActions();
    ShowCurrent();
    browser_->setFocus();
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::BuildActions() {
    QToolBar* bar = addToolBar(tr("Navigation"));
    bar->setObjectName("navigation");
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto add = [&](QStyle::StandardPixmap icon, const QString& text, QList<QKeySequence> keys,
                   void (ViewerWindow::*slot)()) {
        QAction* action = bar->addAction(style()->standardIcon(icon), text);
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    backAction_ = add(QStyle::SP_ArrowBack, tr("Back"),
                      QKeySequence::keyBindings(QKeySequence::Back), &ViewerWindow::GoBack);
    forwardAction_ =
        add(QStyle::SP_ArrowForward, tr("Forward"),
            QKeySequence::keyBindings(QKeySequence::Forward), &ViewerWindow::GoForward);
    homeAction_ = add(QStyle::SP_DirHomeIcon, tr("Home"), {QKeySequence(Qt::ALT | Qt::Key_Home)},
                      &ViewerWindow::GoHome);
    bar->addSeparator();
    previousAction_ = add(QStyle::SP_MediaSeekBackward, tr("Previous"),
                          {QKeySequence(Qt::CTRL | Qt::Key_PageUp)}, &ViewerWindow::GoPrevious);
    nextAction_ = add(QStyle::SP_MediaSeekForward, tr("Next"),
                      {QKeySequence(Qt::CTRL | Qt::Key_PageDown)}, &ViewerWindow::GoNext);
    bar->addSeparator();
    QAction* contents = contentsDock_->toggleViewAction();
    contents->setText(tr("Contents"));
    contents->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    contents->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    bar->addAction(contents);
    QAction* find =
        bar->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView), tr("Find"));
    find->setShortcuts(QKeySequence::Find);
    connect(find, &QAction::triggered, this, &ViewerWindow::ShowFindBar);
    auto* findAgain = new QAction(this);
    findAgain->setShortcuts(QKeySequence::FindNext);
    connect(findAgain, &QAction::triggered, this, [this] {
        if (findEdit_->text().isEmpty()) {
            ShowFindBar();
        } else {
            FindInBook(findEdit_->text());
        }
    });
    addAction(findAgain);
}

void ViewerWindow::ShowFindBar() {
    findBar_->show();
    findEdit_->setFocus();
    findEdit_->selectAll();
}

void ViewerWindow::ShowCurrent() {
    const Location& location = navigator_.Current();
    if (location.path.empty()) {
        browser_->ShowHtml({}, MessagePage(tr("This book has no pages"),
                                           tr("<p>None of the titles of its reading list is in "
                                              "the book.</p>")));
        UpdateActions();
        return;
    }
    PageContent page = book_->Load(location.path);
    QString name = Q(platform::FileNamePart(location.path));
    if (page.missing) {
        browser_->ShowHtml(location.path,
                           MessagePage(tr("Not in this book"),
                                       tr("<p>The link leads to <b>%1</b>, which is not in this "
                                          "book.</p><p>Use <i>Back</i> to return.</p>")
                                           .arg(Escaped(location.path))));
    } else if (!page.error.empty()) {
        browser_->ShowHtml(location.path,
                           MessagePage(tr("This page cannot be shown"),
                                       tr("<p>The page <b>%1</b> is damaged in the ebook file: "
                                          "%2.</p><p>The rest of the book can still be read.</p>")
                                           .arg(Escaped(location.path), Escaped(page.error))));
    } else {
        switch (page.kind) {
        case PageKind::html:
            browser_->ShowHtml(location.path, DecodePageText(page.bytes));
            break;
        case PageKind::text:
            browser_->ShowText(location.path, DecodePageText(page.bytes));
            break;
        case PageKind::picture:
            browser_->ShowHtml(
                location.path,
                QStringLiteral("<html><body><p align=\"center\"><img src=\"%1\"></p>"
                               "<p align=\"center\">%2</p></body></html>")
                    .arg(QString::fromUtf8(QUrl::toPercentEncoding(name)), name.toHtmlEscaped()));
            break;
        case PageKind::sound:
            browser_->ShowHtml(location.path,
                               MessagePage(QStringLiteral("\u266B ") + name.toHtmlEscaped(),
                                           tr("<p>A sound of this book. The bar below the page "
                                              "stops it and plays it again.</p>")));
            sound_->Play(name, QByteArray::fromStdString(page.bytes));
            break;
        case PageKind::other:
            browser_->ShowHtml(
                location.path,
                MessagePage(
                    name.toHtmlEscaped(),
                    tr("<p>This file of %1 bytes cannot be shown.</p>").arg(page.bytes.size())));
            break;
        }
        if (!location.fragment.empty()) {
            browser_->scrollToAnchor(QUrl::fromPercentEncoding(location.fragment.c_str()));
        }
    }
    UpdateActions();
}

void ViewerWindow::UpdateActions() {
    backAction_->setEnabled(navigator_.CanBack());
    forwardAction_->setEnabled(navigator_.CanForward());
    homeAction_->setEnabled(!book_->Pages().empty());
    previousAction_->setEnabled(navigator_.CanPrevious());
    nextAction_->setEnabled(navigator_.CanNext());
    const auto& position = navigator_.Current().position;
    int count = static_cast<int>(book_->Pages().size());
    pageLabel_->setText(position ? tr("Page %1 of %2").arg(*position + 1).arg(count)
                                 : tr("%1 pages").arg(count));
    if (contentsFilled_ && position) {
        contents_->setCurrentRow(static_cast<int>(*position));
    }
}

void ViewerWindow::GoBack() {
    if (navigator_.Back()) {
        ShowCurrent();
    }
}

void ViewerWindow::GoForward() {
    if (navigator_.Forward()) {
        ShowCurrent();
    }
}

void ViewerWindow::GoHome() {
    if (navigator_.Home()) {
        ShowCurrent();
    }
}

void ViewerWindow::GoNext() {
    if (navigator_.Next()) {
        ShowCurrent();
    }
}

void ViewerWindow::GoPrevious() {
    if (navigator_.Previous()) {
        ShowCurrent();
    }
}

void ViewerWindow::GoToPage(int position) {
    if (position >= 0 && navigator_.GoToPage(static_cast<size_t>(position))) {
        ShowCurrent();
    }
}

void ViewerWindow::FollowLink(const QUrl& url) {
    std::string before = navigator_.Current().path;
    LinkTarget target = navigator_.Follow(LinkText(url));
    switch (target.kind) {
    case LinkTarget::page:
    case LinkTarget::missing:
        if (target.kind == LinkTarget::page && platform::EqualsNoCase(target.path, before) &&
            browser_->PagePath() == before) {
            // An anchor on the page shown: no need to read the page again.
            browser_->scrollToAnchor(QUrl::fromPercentEncoding(target.fragment.c_str()));
            UpdateActions();
        } else {
            ShowCurrent();
        }
        break;
    case LinkTarget::sound: {
        PageContent sound = book_->Load(target.path);
        if (sound.error.empty()) {
            sound_->Play(Q(platform::FileNamePart(target.path)),
                         QByteArray::fromStdString(sound.bytes));
        } else {
            statusBar()->showMessage(
                tr("The sound %1 is damaged: %2").arg(Q(target.path), Q(sound.error)));
        }
        break;
    }
    case LinkTarget::external:
        QDesktopServices::openUrl(QUrl(Q(target.url)));
        break;
    case LinkTarget::none:
        break;
    }
}

bool ViewerWindow::FindInBook(const QString& text) {
    findBar_->show();
    if (findEdit_->text() != text) {
        findEdit_->setText(text);
    }
    findStatus_->clear();
    if (text.isEmpty()) {
        return false;
    }
    if (browser_->find(text)) {
        return true;
    }
    const auto& position = navigator_.Current().position;
    bool inSequence = position && platform::EqualsNoCase(navigator_.Current().path,
                                                         book_->Pages()[*position].path);
    size_t start = position ? (inSequence ? *position + 1 : *position) : 0;
    std::optional<size_t> found = book_->FindPage(text.toStdString(), start);
    if (found) {
        if (navigator_.GoToPage(*found)) {
            ShowCurrent();
        }
        browser_->moveCursor(QTextCursor::Start);
        if (browser_->find(text)) {
            return true;
        }
    }
    findStatus_->setText(tr("Not found in this book"));
    return false;
}

void ViewerWindow::FillContents() {
    if (contentsFilled_) {
        return;
    }
    contentsFilled_ = true;
    for (size_t i = 0; i < book_->Pages().size(); ++i) {
        auto* item = new QListWidgetItem(Q(book_->PageTitle(i)), contents_);
        item->setToolTip(Q(book_->Pages()[i].path));
    }
    UpdateActions();
}

bool ViewerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == browser_->viewport() && event->type() == QEvent::Paint && !firstPaintSeen_) {
        firstPaintSeen_ = true;
        QTimer::singleShot(0, this, &ViewerWindow::firstPageShown);
    }
    if (watched == browser_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        QScrollBar* bar = browser_->verticalScrollBar();
        if (key->modifiers() == Qt::NoModifier) {
            // Paging past the end of a page turns to the next one.
            if (key->key() == Qt::Key_PageDown && bar->value() >= bar->maximum() &&
                navigator_.CanNext()) {
                GoNext();
                return true;
            }
            if (key->key() == Qt::Key_PageUp && bar->value() <= bar->minimum() &&
                navigator_.CanPrevious()) {
                GoPrevious();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

std::unique_ptr<QMessageBox> OpenFailureBox(const std::exception& error) {
    bool noBook = dynamic_cast<const NoBookError*>(&error) != nullptr;
    bool damaged = dynamic_cast<const DamagedBookError*>(&error) != nullptr;
    std::string text = noBook || damaged ? error.what() : platform::WithFullStop(error.what());
    auto box =
        std::make_unique<QMessageBox>(noBook ? QMessageBox::Information : QMessageBox::Critical,
                                      QStringLiteral("Folivue4"), Q(text), QMessageBox::Ok);
    return box;
}

} // namespace viewer
