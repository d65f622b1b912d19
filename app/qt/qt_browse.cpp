/*
 * Implements the main window's list controls and the delegates that draw their entries. Every
 * entry keeps its exact bytes under kBytesRole, and BytesOf and BytesOfIndex read them back, so
 * the delegates, the selection and the owners all work on core bytes rather than on the UTF-8
 * display text. DragListWidget decides on each press whether the selection is kept and a drag may
 * start, starts the drag once the pointer passes kDragThreshold, and draws an insertion line where
 * the owner says a drop would land. Acceptance and delivery of drops go through AnswerDragOver and
 * AnswerDrop, which ask the owner's onDragOver rule; FavouritesBox uses the same pair. The folder,
 * file and title lists and the two boxes rebuild their entries with signals blocked, so a refill
 * never looks like a user action.
 */
#include "app/qt/qt_browse.h"

#include "app/favourites.h"
#include "app/titlelist.h"
#include "platform/errors.h"
#include "platform/paths.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStylePainter>
#include <QToolTip>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace app {

namespace {

// The drag-and-drop answers shared by every drop target: the target's
// drag-over rule decides, and an accepted drop reaches its handler with the
// drop point.
void AnswerDragOver(QDragMoveEvent* event, const std::function<bool(QObject*)>& onDragOver) {
    // A target with no rule installed refuses every drag, just as one whose rule says no.
    if (onDragOver && onDragOver(event->source())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void AnswerDrop(QDropEvent* event, const std::function<bool(QObject*)>& onDragOver,
                const std::function<void(QObject*, const QPoint&)>& onDragDrop) {
    // The rule is asked again at drop time, so a drop reaches the handler only when its source is
    // still accepted.
    QObject* source = event->source();
    if (!onDragOver || !onDragOver(source)) {
        event->ignore();
        return;
    }
    // The drop counts as accepted even when no handler is set; the point is the event position
    // rounded to whole pixels.
    event->acceptProposedAction();
    if (onDragDrop) {
        onDragDrop(source, event->position().toPoint());
    }
}

// The data role holding the indentation level of a folder list entry.
constexpr int kLevelRole = Qt::UserRole + 2;
// Pixels per indentation level: an entry of level 3 is drawn 30 pixels to the right, and its width
// hint grows by 30.
constexpr int kIndent = 10;
// The payload is empty; targets decide by the drag's source object, not by the data.
constexpr const char* kDragMimeType = "application/x-quirebind-entries";

// The display text is decoded from UTF-8, while kBytesRole keeps the original bytes, so a name
// that is not valid UTF-8 still reaches the core unchanged.
QListWidgetItem* NewItem(const std::string& text) {
    auto* item = new QListWidgetItem(QString::fromUtf8(text));
    item->setData(kBytesRole, QByteArray::fromStdString(text));
    return item;
}

// An index without kBytesRole data gives an empty string.
std::string BytesOfIndex(const QModelIndex& index) {
    return index.data(kBytesRole).toByteArray().toStdString();
}

// Plain entries at a fixed height, indented by their level.
class PlainDelegate : public QStyledItemDelegate {
  public:
    PlainDelegate(int itemHeight, QObject* parent)
        : QStyledItemDelegate(parent), itemHeight_(itemHeight) {}
    void SetItemHeight(int height) { itemHeight_ = height; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem indented(option);
        // Indentation moves only the left edge of the rectangle the style paints into.
        indented.rect.adjust(index.data(kLevelRole).toInt() * kIndent, 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The height ignores the style's hint, so every row matches the height set on the list,
        // which its uniform item sizes rely on.
        return {size.width() + index.data(kLevelRole).toInt() * kIndent, itemHeight_};
    }

  private:
    int itemHeight_;
};

QPalette::ColorGroup GroupOf(const QStyleOptionViewItem& option) {
    // Disabled wins over the window's active state, which otherwise picks the Active or Inactive
    // colour group.
    if (!(option.state & QStyle::State_Enabled)) {
        return QPalette::Disabled;
    }
    return option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
}

// Fills the rectangle, draws text from its top left corner clipped to it,
// and the focus frame around the focus entry.
void DrawOwnerText(QPainter* painter, const QStyleOptionViewItem& option, const std::string& text,
                   Rgb colour, bool bold) {
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(
        option.rect,
        option.palette.brush(GroupOf(option), selected ? QPalette::Highlight : QPalette::Base));
    QFont font = option.font;
    font.setBold(bold);
    painter->setFont(font);
    painter->setPen(QColor(colour.red, colour.green, colour.blue));
    // Clipping keeps a long text from spilling into the neighbouring rows.
    painter->setClipRect(option.rect);
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QString::fromUtf8(text));
    painter->restore();
    // The focus frame is drawn after restore, with the painter's earlier font, pen and clip.
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Only the QStyleOption base part (rectangle, state, palette) is copied into the focus
        // option.
        focus.QStyleOption::operator=(option);
        focus.backgroundColor =
            option.palette.color(GroupOf(option), selected ? QPalette::Highlight : QPalette::Base);
        const QWidget* widget = option.widget;
        // With no widget there is no style to ask, so no focus frame is drawn.
        QStyle* style = widget ? widget->style() : nullptr;
        if (style) {
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }
}

// The title list's entries: drawn by their EntryLook, with the text of
// kShownRole instead when the entry has one.
class TitlesDelegate : public OwnerDrawDelegate {
  public:
    // No shown-text function is passed because this class computes its own width in sizeHint.
    TitlesDelegate(int itemHeight, QObject* parent)
        : OwnerDrawDelegate(titlesDrawItem, nullptr, itemHeight, parent) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const std::string entry = BytesOfIndex(index);
        EntryLookResult look = EntryLook(entry, option.state & QStyle::State_Selected);
        // A kShownRole text replaces only the words; colour and boldness still come from EntryLook
        // on the entry bytes.
        const QByteArray shown = index.data(kShownRole).toByteArray();
        if (!shown.isEmpty()) {
            look.text = shown.toStdString();
        }
        DrawOwnerText(painter, option, look.text, look.colour, look.bold);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QByteArray shown = index.data(kShownRole).toByteArray();
        // The width is measured in bold whichever text is used, plus 2 pixels, so it suffices
        // whether or not the entry is drawn bold; the height is the fixed item height from the
        // base class.
        const std::string text =
            shown.isEmpty() ? EntryLook(BytesOfIndex(index), false).text : shown.toStdString();
        QFont bold = option.font;
        bold.setBold(true);
        return {QFontMetrics(bold).horizontalAdvance(QString::fromUtf8(text)) + 2,
                OwnerDrawDelegate::sizeHint(option, index).height()};
    }
};

} // namespace

// A null item gives an empty string.
std::string BytesOf(const QListWidgetItem* item) {
    return item ? item->data(kBytesRole).toByteArray().toStdString() : std::string();
}

// --- DragListWidget ---------------------------------------------------------

DragListWidget::DragListWidget(QWidget* parent) : QListWidget(parent) {
    // Qt's own drag start is switched off, because mouseMoveEvent starts drags itself. Drops are
    // accepted on the viewport, where they arrive, and Qt's drop indicator is off because
    // paintEvent draws its own line.
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setUniformItemSizes(true);
}

void DragListWidget::SetItemHeight(int height) {
    itemHeight_ = height;
    // Only a PlainDelegate or an OwnerDrawDelegate learns the new height; the relayout then gives
    // the rows their new size.
    if (auto* plain = dynamic_cast<PlainDelegate*>(itemDelegate())) {
        plain->SetItemHeight(height);
    } else if (auto* owner = dynamic_cast<OwnerDrawDelegate*>(itemDelegate())) {
        owner->SetItemHeight(height);
    }
    doItemsLayout();
}

int DragListWidget::RowAt(const QPoint& point) const {
    // Points outside the viewport give -1 even where indexAt might still find a row.
    if (!viewport()->rect().contains(point)) {
        return -1;
    }
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : -1;
}

std::vector<std::string> DragListWidget::SelectedTexts() const {
    std::vector<std::string> texts;
    // Rows are walked in order, so the result follows the list's order, not the order in which
    // entries were selected.
    for (int row = 0; row < count(); ++row) {
        if (item(row)->isSelected()) {
            texts.push_back(BytesOf(item(row)));
        }
    }
    return texts;
}

void DragListWidget::mousePressEvent(QMouseEvent* event) {
    // Each press starts from a clean state, so a flag left from an earlier press cannot leak into
    // this one.
    dragCandidate_ = false;
    keptSelection_ = false;
    // Presses of other buttons get default handling and never start a drag.
    if (event->button() != Qt::LeftButton) {
        QListWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool multi = selectionMode() != QAbstractItemView::SingleSelection;
    const QModelIndex index = indexAt(point);
    pressPoint_ = point;
    // Example: Ctrl+click on an entry that is already selected keeps the whole selection for a
    // drag instead of deselecting that entry; Shift alone falls through to the default range
    // selection.
    if (multi && index.isValid() && selectionModel()->isSelected(index) && (!shift || ctrl)) {
        // Several selected entries travel together: the press changes nothing.
        setFocus(Qt::MouseFocusReason);
        dragCandidate_ = true;
        keptSelection_ = true;
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
    // In single selection every left press may start a drag; in multiple selection only a press
    // without Shift or Ctrl may, after the base class has selected the entry.
    dragCandidate_ = !multi || (!shift && !ctrl);
}

void DragListWidget::mouseMoveEvent(QMouseEvent* event) {
    // While a drag may still start, moves do not reach the base class, so dragging does not extend
    // the selection.
    if (dragCandidate_ && (event->buttons() & Qt::LeftButton)) {
        const QPoint moved = event->position().toPoint() - pressPoint_;
        // Each axis is checked on its own: a move of (4, 5) starts a drag, a move of (4, 4) does
        // not.
        if (std::abs(moved.x()) >= kDragThreshold || std::abs(moved.y()) >= kDragThreshold) {
            dragCandidate_ = false;
            keptSelection_ = false;
            StartDrag();
        }
        return;
    }
    QListWidget::mouseMoveEvent(event);
}

void DragListWidget::mouseReleaseEvent(QMouseEvent* event) {
    // The flag is read before the reset; a release after a press that kept the selection is
    // swallowed, so the base class does not narrow the selection to the clicked entry.
    const bool kept = keptSelection_;
    dragCandidate_ = false;
    keptSelection_ = false;
    if (kept) {
        event->accept();
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

void DragListWidget::StartDrag() {
    // The view is put back to NoState before the drag, since the press that led here may have left
    // it in another state.
    setState(QAbstractItemView::NoState);
    if (onStartDrag) {
        // An installed onStartDrag replaces the QDrag entirely.
        onStartDrag();
        return;
    }
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(kDragMimeType, QByteArray());
    drag->setMimeData(data);
    // exec runs until the drop or cancel; the drag offers and proposes only a move.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void DragListWidget::dragEnterEvent(QDragEnterEvent* event) {
    // Entering is answered like a move, so the first position already decides acceptance and the
    // insertion gap.
    dragMoveEvent(event);
}

void DragListWidget::dragMoveEvent(QDragMoveEvent* event) {
    AnswerDragOver(event, onDragOver);
    // The gap is asked only for an accepted drag with a gap callback set; otherwise -1 removes the
    // line.
    const bool accepted = event->isAccepted() && onInsertionGap;
    ShowInsertionGap(accepted ? onInsertionGap(event->source(), event->position().toPoint()) : -1);
}

void DragListWidget::dragLeaveEvent(QDragLeaveEvent* event) {
    ShowInsertionGap(-1);
    event->accept();
}

void DragListWidget::dropEvent(QDropEvent* event) {
    // The line is removed before the handler runs, so a repaint caused by the drop never shows it.
    ShowInsertionGap(-1);
    AnswerDrop(event, onDragOver, onDragDrop);
}

void DragListWidget::ShowInsertionGap(int gap) {
    // Repainting only on a change avoids a repaint on every pointer move within the same gap.
    if (gap != insertionGap_) {
        insertionGap_ = gap;
        viewport()->update();
    }
}

void DragListWidget::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (insertionGap_ < 0) {
        return;
    }
    // A line across the list in the gap, two pixels thick, in the
    // highlight colour; below the last entry when the gap is at the end.
    int y = 0;
    // With 16-pixel rows and no scrolling, gap 2 gives y = 32 and the line covers pixels 31 and
    // 32; for an empty list y stays 0.
    if (insertionGap_ < count()) {
        y = visualItemRect(item(insertionGap_)).top();
    } else if (count() > 0) {
        y = visualItemRect(item(count() - 1)).bottom() + 1;
    }
    QPainter painter(viewport());
    // max keeps the line inside the viewport when the gap is at its top edge.
    painter.fillRect(QRect(0, std::max(0, y - 1), viewport()->width(), 2),
                     palette().color(QPalette::Active, QPalette::Highlight));
}

bool DragListWidget::IsCut(int row) const {
    // Rows outside the list are never cut.
    if (row < 0 || row >= count()) {
        return false;
    }
    const QModelIndex index = model()->index(row, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QRect shown = visualRect(index);
    // The entry's right edge is its visual left plus the delegate's width hint, which includes
    // indentation; left 0, hint 250 and viewport 200 mean cut.
    return shown.left() + itemDelegate()->sizeHint(option, index).width() > viewport()->width();
}

bool DragListWidget::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
        // The event is consumed in either case; an empty tip or, in cut-only mode, an entry that
        // fits hides any tip that is showing.
        if (tip.isEmpty() || (tipsOnlyWhenCut_ && !IsCut(index.row()))) {
            QToolTip::hideText();
        } else {
            // Passing the entry's rectangle lets Qt hide the tip once the pointer leaves that
            // entry.
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        }
        return true;
    }
    return QListWidget::viewportEvent(event);
}

// --- DirectoryListBox -------------------------------------------------------

DirectoryListBox::DirectoryListBox(QWidget* parent) : DragListWidget(parent) {
    SetTipsOnlyWhenCut(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new PlainDelegate(ItemHeight(), this));
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OpenItem(item); });
    // The list starts at the process's current folder.
    directory_ = platform::CurrentFolder();
    Fill();
}

void DirectoryListBox::SetDirectory(const std::string& folder) {
    if (folder.empty()) {
        return;
    }
    // Trailing slashes are removed but the root keeps its one slash: "/home/a//" becomes
    // "/home/a", and "/" stays "/".
    std::string full = platform::ExpandFullPath(folder);
    while (full.size() > 1 && full.back() == '/') {
        full.pop_back();
    }
    // Comparing after normalising keeps the same folder from being read again and from emitting
    // DirectoryChanged.
    if (full == directory_) {
        return;
    }
    // The process changes folder first, and on failure throws before directory_ changes, so the
    // list stays where it was.
    if (::chdir(full.c_str()) != 0) {
        throw platform::Error("Cannot open folder " + full + ": " + std::strerror(errno));
    }
    directory_ = full;
    Fill();
    // Emitted after Fill, so listeners already see the new entries.
    emit DirectoryChanged(QString::fromStdString(directory_));
}

void DirectoryListBox::OpenItem(QListWidgetItem* item) {
    if (!item) {
        return;
    }
    try {
        // Here kBytesRole holds the entry's full path, set in Fill, not its name.
        SetDirectory(BytesOf(item));
    } catch (const std::exception& error) {
        if (onError) {
            onError(error.what());
        }
    }
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
    // Return and Enter open the current entry and are not passed on.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OpenItem(currentItem());
        return;
    }
    DragListWidget::keyPressEvent(event);
}

void DirectoryListBox::Fill() {
    // Signals are blocked while rebuilding, so clear and setCurrentItem do not report selection or
    // current changes.
    const QSignalBlocker blocker(this);
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    QListWidgetItem* openItem = nullptr;
    for (const FolderEntry& entry : FolderListEntries(directory_)) {
        QListWidgetItem* item = NewItem(entry.name);
        // This replaces the name that NewItem stored: the text shows the name, the bytes hold the
        // path that OpenItem opens.
        item->setData(kBytesRole, QByteArray::fromStdString(entry.path));
        item->setData(kLevelRole, entry.level);
        item->setToolTip(QString::fromUtf8(entry.path));
        item->setIcon(entry.open ? open : closed);
        addItem(item);
        if (entry.open) {
            // When several entries are open the last one becomes current.
            openItem = item;
        }
    }
    setCurrentItem(openItem);
    scrollToItem(openItem, QAbstractItemView::PositionAtCenter);
}

// --- FileListBox ------------------------------------------------------------

FileListBox::FileListBox(QWidget* parent) : DragListWidget(parent) {
    SetTipsOnlyWhenCut(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new PlainDelegate(ItemHeight(), this));
}

void FileListBox::SetDirectory(const std::string& folder) {
    directory_ = folder;
    Refresh();
}

void FileListBox::Refresh() {
    const QSignalBlocker blocker(this);
    clear();
    // The root becomes empty so that tooltips read "/name" and not "//name".
    const std::string folder = directory_ == "/" ? "" : directory_;
    for (const std::string& name : FilesMatching(directory_, kFileMask)) {
        QListWidgetItem* item = NewItem(name);
        item->setToolTip(QString::fromUtf8(folder + "/" + name));
        addItem(item);
    }
}

// --- VolumeBox --------------------------------------------------------------

VolumeBox::VolumeBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // activated reports only the user's choices; the index is checked against volumes_ before use.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(volumes_.size())) {
            emit VolumeChosen(QString::fromStdString(volumes_[index]));
        }
    });
}

void VolumeBox::SetVolumes(const std::vector<std::string>& volumes) {
    const QSignalBlocker blocker(this);
    // volumes_ is replaced before the items are rebuilt, so item i always stands for volumes_[i].
    volumes_ = volumes;
    clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const std::string& volume : volumes_) {
        addItem(icon, QString::fromUtf8(volume));
    }
}

void VolumeBox::ShowFolder(const std::string& folder) {
    const QSignalBlocker blocker(this);
    // The signal blocker keeps following the folder list from being reported as a change of index.
    setCurrentIndex(VolumeOf(volumes_, folder));
}

// --- Owner-drawn entries ----------------------------------------------------

void titlesDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                    const std::string& entry) {
    // The selection state goes to EntryLook, so the colour can differ for selected entries.
    const EntryLookResult look = EntryLook(entry, option.state & QStyle::State_Selected);
    DrawOwnerText(painter, option, look.text, look.colour, look.bold);
}

void dirsDrawItem(QPainter* painter, const QStyleOptionViewItem& option, const std::string& entry) {
    const FavouriteLookResult look = FavouriteLook(entry, option.state & QStyle::State_Selected);
    // Favourites are never drawn bold.
    DrawOwnerText(painter, option, look.text, look.colour, false);
}

OwnerDrawDelegate::OwnerDrawDelegate(DrawItem draw, ShownText shownText, int itemHeight,
                                     QObject* parent)
    : QStyledItemDelegate(parent), draw_(draw), shownText_(shownText), itemHeight_(itemHeight) {}

void OwnerDrawDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    // Drawing is left entirely to the function given to the constructor, fed with the entry bytes.
    draw_(painter, option, BytesOfIndex(index));
}

QSize OwnerDrawDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QFont bold = option.font;
    bold.setBold(true);
    const std::string entry = BytesOfIndex(index);
    // Without a shown-text function the raw entry bytes are measured; the bold font and 2 extra
    // pixels match TitlesDelegate's width.
    const QString text = QString::fromUtf8(shownText_ ? shownText_(entry) : entry);
    const int width = QFontMetrics(bold).horizontalAdvance(text);
    return {width + 2, itemHeight_};
}

// --- TitlesListBox ----------------------------------------------------------

TitlesListBox::TitlesListBox(QWidget* parent) : DragListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new TitlesDelegate(ItemHeight(), this));
}

void TitlesListBox::Show(const std::vector<std::string>& entries, const std::vector<bool>& selected,
                         int itemIndex, const std::vector<std::string>* shown) {
    // The scroll position is read before clear and set back at the end, so rebuilding does not
    // move the view.
    const int scroll = verticalScrollBar()->value();
    const QSignalBlocker blocker(this);
    clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        QListWidgetItem* item = NewItem(entries[i]);
        item->setToolTip(QString::fromUtf8(entries[i]));
        // shown may be shorter than entries; entries past its end show their EntryLook text.
        if (shown != nullptr && i < shown->size()) {
            item->setData(kShownRole, QByteArray::fromStdString((*shown)[i]));
        }
        addItem(item);
        // Missing selection flags mean not selected.
        if (i < selected.size() && selected[i]) {
            item->setSelected(true);
        }
    }
    if (itemIndex >= 0 && itemIndex < count()) {
        // NoUpdate moves the focus entry without touching the selection just built.
        selectionModel()->setCurrentIndex(model()->index(itemIndex, 0),
                                          QItemSelectionModel::NoUpdate);
    }
    verticalScrollBar()->setValue(scroll);
}

// --- FavouritesBox ----------------------------------------------------------

FavouritesBox::FavouritesBox(QWidget* parent)
    : QComboBox(parent), delegate_(new OwnerDrawDelegate(dirsDrawItem, FavouriteName, 16, this)) {
    setEditable(false);
    setItemDelegate(delegate_);
    setAcceptDrops(true);
}

void FavouritesBox::SetItemHeight(int height) {
    delegate_->SetItemHeight(height);
}

void FavouritesBox::SetEntries(const std::vector<std::string>& entries) {
    const QSignalBlocker blocker(this);
    // The chosen entry is remembered by its bytes (the whole name=path text), not by its index,
    // since clear discards the items.
    const QByteArray chosen =
        currentIndex() < 0 ? QByteArray() : currentData(kBytesRole).toByteArray();
    clear();
    int again = -1;
    for (const std::string& entry : entries) {
        // The box measures its list by the display texts: the names.
        addItem(QString::fromUtf8(FavouriteName(entry)));
        const QByteArray bytes = QByteArray::fromStdString(entry);
        setItemData(count() - 1, bytes, kBytesRole);
        // Among duplicates the first match is chosen again; an empty remembered value never
        // matches.
        if (again < 0 && !chosen.isEmpty() && bytes == chosen) {
            again = count() - 1;
        }
    }
    // -1, when nothing matched, leaves the box without a choice, showing its placeholder.
    setCurrentIndex(again);
}

void FavouritesBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // The closed box shows the name of the chosen entry's bytes, or the placeholder when none is
    // chosen.
    option.currentText =
        currentIndex() < 0 ? placeholderText()
                           : QString::fromUtf8(FavouriteName(
                                 itemData(currentIndex(), kBytesRole).toByteArray().toStdString()));
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The frame is drawn with the normal pen; only the placeholder label uses the disabled text
    // colour.
    if (currentIndex() < 0) {
        painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void FavouritesBox::dragEnterEvent(QDragEnterEvent* event) {
    // Entering and moving both ask the owner's rule, and an accepted drop goes to onDragDrop with
    // its point.
    AnswerDragOver(event, onDragOver);
}

void FavouritesBox::dragMoveEvent(QDragMoveEvent* event) {
    AnswerDragOver(event, onDragOver);
}

void FavouritesBox::dropEvent(QDropEvent* event) {
    AnswerDrop(event, onDragOver, onDragDrop);
}

} // namespace app
