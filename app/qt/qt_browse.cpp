#include "app/qt/qt_browse.h"

#include "app/favourites.h"
#include "app/titlelist.h"
#include "platform/errors.h"
#include "platform/filesearch.h"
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

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <unistd.h>

namespace app {

namespace {

// The drag-and-drop answers shared by every drop target: the target's
// drag-over rule decides, and an accepted drop reaches its handler with the
// drop point.
void AnswerDragOver(QDragMoveEvent* event, const std::function<bool(QObject*)>& onDragOver) {
    if (onDragOver && onDragOver(event->source())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void AnswerDrop(QDropEvent* event, const std::function<bool(QObject*)>& onDragOver,
                const std::function<void(QObject*, const QPoint&)>& onDragDrop) {
    QObject* source = event->source();
    if (!onDragOver || !onDragOver(source)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (onDragDrop) {
        onDragDrop(source, event->position().toPoint());
    }
}

// The data role holding the indentation level of a folder list entry.
constexpr int kLevelRole = Qt::UserRole + 2;
constexpr int kIndent = 10;
constexpr const char* kDragMimeType = "application/x-quirebind-entries";

// The folder search spec for every entry of folder.
std::string AllEntriesOf(const std::string& folder) {
    return folder == "/" ? "/*" : folder + "/*";
}

QListWidgetItem* NewItem(const std::string& text) {
    auto* item = new QListWidgetItem(QString::fromUtf8(text));
    item->setData(kBytesRole, QByteArray::fromStdString(text));
    return item;
}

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
        indented.rect.adjust(index.data(kLevelRole).toInt() * kIndent, 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        return {size.width() + index.data(kLevelRole).toInt() * kIndent, itemHeight_};
    }

  private:
    int itemHeight_;
};

QPalette::ColorGroup GroupOf(const QStyleOptionViewItem& option) {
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
    painter->setClipRect(option.rect);
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QString::fromUtf8(text));
    painter->restore();
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.backgroundColor =
            option.palette.color(GroupOf(option), selected ? QPalette::Highlight : QPalette::Base);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style) {
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
        }
    }
}

// "\040" and the like in /proc/mounts stand for the byte of that octal code.
std::string DecodeMountField(const std::string& field) {
    std::string decoded;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                decoded += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
                i += 3;
                continue;
            }
        }
        decoded += field[i];
    }
    return decoded;
}

bool IsPseudoFileSystem(const std::string& type) {
    static const std::set<std::string> pseudo = {
        "proc",     "sysfs",      "cgroup",    "cgroup2",         "devpts",      "mqueue",
        "devtmpfs", "securityfs", "pstore",    "debugfs",         "tracefs",     "bpf",
        "autofs",   "hugetlbfs",  "configfs",  "fusectl",         "binfmt_misc", "nsfs",
        "efivarfs", "rpc_pipefs", "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal"};
    return pseudo.count(type) > 0;
}

bool IsSystemMountPoint(const std::string& point) {
    for (const char* prefix : {"/proc", "/sys", "/dev", "/run"}) {
        const std::string p = prefix;
        if (point == p || point.starts_with(p + "/")) {
            return true;
        }
    }
    return false;
}

} // namespace

std::string BytesOf(const QListWidgetItem* item) {
    return item ? item->data(kBytesRole).toByteArray().toStdString() : std::string();
}

// --- DragListWidget ---------------------------------------------------------

DragListWidget::DragListWidget(QWidget* parent) : QListWidget(parent) {
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setUniformItemSizes(true);
}

void DragListWidget::SetItemHeight(int height) {
    itemHeight_ = height;
    if (auto* plain = dynamic_cast<PlainDelegate*>(itemDelegate())) {
        plain->SetItemHeight(height);
    } else if (auto* owner = dynamic_cast<OwnerDrawDelegate*>(itemDelegate())) {
        owner->SetItemHeight(height);
    }
    doItemsLayout();
}

int DragListWidget::RowAt(const QPoint& point) const {
    if (!viewport()->rect().contains(point)) {
        return -1;
    }
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : -1;
}

std::vector<std::string> DragListWidget::SelectedTexts() const {
    std::vector<std::string> texts;
    for (int row = 0; row < count(); ++row) {
        if (item(row)->isSelected()) {
            texts.push_back(BytesOf(item(row)));
        }
    }
    return texts;
}

void DragListWidget::mousePressEvent(QMouseEvent* event) {
    dragCandidate_ = false;
    keptSelection_ = false;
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
    if (multi && index.isValid() && selectionModel()->isSelected(index) && (!shift || ctrl)) {
        // Several selected entries travel together: the press changes nothing.
        setFocus(Qt::MouseFocusReason);
        dragCandidate_ = true;
        keptSelection_ = true;
        event->accept();
        return;
    }
    QListWidget::mousePressEvent(event);
    dragCandidate_ = !multi || (!shift && !ctrl);
}

void DragListWidget::mouseMoveEvent(QMouseEvent* event) {
    if (dragCandidate_ && (event->buttons() & Qt::LeftButton)) {
        const QPoint moved = event->position().toPoint() - pressPoint_;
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
    setState(QAbstractItemView::NoState);
    if (onStartDrag) {
        onStartDrag();
        return;
    }
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setData(kDragMimeType, QByteArray());
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void DragListWidget::dragEnterEvent(QDragEnterEvent* event) {
    AnswerDragOver(event, onDragOver);
}

void DragListWidget::dragMoveEvent(QDragMoveEvent* event) {
    AnswerDragOver(event, onDragOver);
}

void DragListWidget::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
}

void DragListWidget::dropEvent(QDropEvent* event) {
    AnswerDrop(event, onDragOver, onDragDrop);
}

// --- DirectoryListBox -------------------------------------------------------

DirectoryListBox::DirectoryListBox(QWidget* parent) : DragListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setItemDelegate(new PlainDelegate(ItemHeight(), this));
    connect(this, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { OpenItem(item); });
    directory_ = platform::CurrentFolder();
    Fill();
}

void DirectoryListBox::SetDirectory(const std::string& folder) {
    if (folder.empty()) {
        return;
    }
    std::string full = platform::ExpandFullPath(folder);
    while (full.size() > 1 && full.back() == '/') {
        full.pop_back();
    }
    if (full == directory_) {
        return;
    }
    if (::chdir(full.c_str()) != 0) {
        throw platform::Error("Cannot open folder " + full + ": " + std::strerror(errno));
    }
    directory_ = full;
    Fill();
    emit DirectoryChanged(QString::fromStdString(directory_));
}

void DirectoryListBox::OpenItem(QListWidgetItem* item) {
    if (!item) {
        return;
    }
    try {
        SetDirectory(BytesOf(item));
    } catch (const std::exception& error) {
        if (onError) {
            onError(error.what());
        }
    }
}

void DirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OpenItem(currentItem());
        return;
    }
    DragListWidget::keyPressEvent(event);
}

void DirectoryListBox::Fill() {
    const QSignalBlocker blocker(this);
    clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    auto add = [&](const std::string& name, const std::string& path, int level, const QIcon& icon) {
        QListWidgetItem* item = NewItem(name);
        item->setData(kBytesRole, QByteArray::fromStdString(path));
        item->setData(kLevelRole, level);
        item->setIcon(icon);
        addItem(item);
        return item;
    };
    // The root, each ancestor, then the open folder.
    QListWidgetItem* openItem = add("/", "/", 0, open);
    std::string path;
    int level = 0;
    std::stringstream parts(directory_);
    for (std::string part; std::getline(parts, part, '/');) {
        if (part.empty()) {
            continue;
        }
        path += "/" + part;
        openItem = add(part, path, ++level, open);
    }
    for (const platform::FoundEntry& entry : platform::FindFiles(AllEntriesOf(directory_))) {
        if (entry.isFolder && !entry.name.starts_with('.')) {
            add(entry.name, directory_ == "/" ? "/" + entry.name : directory_ + "/" + entry.name,
                level + 1, closed);
        }
    }
    setCurrentItem(openItem);
    scrollToItem(openItem, QAbstractItemView::PositionAtCenter);
}

// --- FileListBox ------------------------------------------------------------

FileListBox::FileListBox(QWidget* parent) : DragListWidget(parent) {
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
    for (const platform::FoundEntry& entry : platform::FindFiles(AllEntriesOf(directory_))) {
        if (!entry.isFolder && platform::MatchesAnyMask(entry.name, kFileMask)) {
            addItem(NewItem(entry.name));
        }
    }
}

// --- Volumes ----------------------------------------------------------------

std::vector<std::string> VolumesFromMounts(const std::string& mountsText, const std::string& home) {
    std::vector<std::string> volumes = {"/"};
    auto add = [&](const std::string& point) {
        if (!point.empty() && point.front() == '/' &&
            std::find(volumes.begin(), volumes.end(), point) == volumes.end()) {
            volumes.push_back(point);
        }
    };
    add(home);
    std::istringstream lines(mountsText);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string device, point, type;
        if (!(fields >> device >> point >> type)) {
            continue;
        }
        point = DecodeMountField(point);
        if (IsPseudoFileSystem(type) || IsSystemMountPoint(point)) {
            continue;
        }
        add(point);
    }
    return volumes;
}

int VolumeOf(const std::vector<std::string>& volumes, const std::string& folder) {
    int best = -1;
    size_t bestLength = 0;
    for (size_t i = 0; i < volumes.size(); ++i) {
        const std::string& volume = volumes[i];
        const bool holds = folder == volume || (volume == "/" ? folder.starts_with('/')
                                                              : folder.starts_with(volume + "/"));
        if (holds && (best < 0 || volume.size() > bestLength)) {
            best = static_cast<int>(i);
            bestLength = volume.size();
        }
    }
    return best;
}

VolumeBox::VolumeBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(volumes_.size())) {
            emit VolumeChosen(QString::fromStdString(volumes_[index]));
        }
    });
}

void VolumeBox::SetVolumes(const std::vector<std::string>& volumes) {
    const QSignalBlocker blocker(this);
    volumes_ = volumes;
    clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
    for (const std::string& volume : volumes_) {
        addItem(icon, QString::fromUtf8(volume));
    }
}

void VolumeBox::ShowFolder(const std::string& folder) {
    const QSignalBlocker blocker(this);
    setCurrentIndex(VolumeOf(volumes_, folder));
}

// --- Owner-drawn entries ----------------------------------------------------

void titlesDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                    const std::string& entry) {
    const EntryLookResult look = EntryLook(entry, option.state & QStyle::State_Selected);
    DrawOwnerText(painter, option, look.text, look.colour, look.bold);
}

void dirsDrawItem(QPainter* painter, const QStyleOptionViewItem& option, const std::string& entry) {
    const FavouriteLookResult look = FavouriteLook(entry, option.state & QStyle::State_Selected);
    DrawOwnerText(painter, option, look.text, look.colour, false);
}

OwnerDrawDelegate::OwnerDrawDelegate(DrawItem draw, ShownText shownText, int itemHeight,
                                     QObject* parent)
    : QStyledItemDelegate(parent), draw_(draw), shownText_(shownText), itemHeight_(itemHeight) {}

void OwnerDrawDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    draw_(painter, option, BytesOfIndex(index));
}

QSize OwnerDrawDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QFont bold = option.font;
    bold.setBold(true);
    const QString text = QString::fromUtf8(shownText_(BytesOfIndex(index)));
    const int width = QFontMetrics(bold).horizontalAdvance(text);
    return {width + 2, itemHeight_};
}

// --- TitlesListBox ----------------------------------------------------------

TitlesListBox::TitlesListBox(QWidget* parent) : DragListWidget(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setItemDelegate(new OwnerDrawDelegate(
        titlesDrawItem, [](const std::string& entry) { return EntryLook(entry, false).text; },
        ItemHeight(), this));
}

void TitlesListBox::Show(const std::vector<std::string>& entries, const std::vector<bool>& selected,
                         int itemIndex) {
    const int scroll = verticalScrollBar()->value();
    const QSignalBlocker blocker(this);
    clear();
    for (size_t i = 0; i < entries.size(); ++i) {
        QListWidgetItem* item = NewItem(entries[i]);
        addItem(item);
        if (i < selected.size() && selected[i]) {
            item->setSelected(true);
        }
    }
    if (itemIndex >= 0 && itemIndex < count()) {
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
    const int chosen = currentIndex();
    clear();
    for (const std::string& entry : entries) {
        // The box measures its list by the display texts: the names.
        addItem(QString::fromUtf8(FavouriteName(entry)));
        setItemData(count() - 1, QByteArray::fromStdString(entry), kBytesRole);
    }
    setCurrentIndex(chosen < count() ? chosen : -1);
}

void FavouritesBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText =
        currentIndex() < 0 ? QString()
                           : QString::fromUtf8(FavouriteName(
                                 itemData(currentIndex(), kBytesRole).toByteArray().toStdString()));
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void FavouritesBox::dragEnterEvent(QDragEnterEvent* event) {
    AnswerDragOver(event, onDragOver);
}

void FavouritesBox::dragMoveEvent(QDragMoveEvent* event) {
    AnswerDragOver(event, onDragOver);
}

void FavouritesBox::dropEvent(QDropEvent* event) {
    AnswerDrop(event, onDragOver, onDragDrop);
}

} // namespace app
