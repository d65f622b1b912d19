#pragma once
// The list controls of the main window: a list that starts drags by itself
// and hands drops to its owner, the folder list, the file list with its mask,
// the box of mounted volumes, the favourites box and the title list, with the
// delegates that draw the title list and the favourites.

#include "app/browse.h"
#include "book/media.h"

#include <QComboBox>
#include <QListWidget>
#include <QPoint>
#include <QStyledItemDelegate>

#include <functional>
#include <string>
#include <vector>

namespace app {

// The mask of the file list: every name the book's kinds of media know
// (book::KnownFilesMask); each pattern is matched without regard to case.
inline const std::string kFileMask = book::KnownFilesMask();
// The mouse moves this far (in either direction) after a press before a drag
// begins.
inline constexpr int kDragThreshold = 5;
// The item data role holding an entry's bytes exactly as the core knows them.
inline constexpr int kBytesRole = Qt::UserRole + 1;
// The item data role holding the text a title list entry shows instead of
// its EntryLook text (its file name and page title), as UTF-8 bytes.
inline constexpr int kShownRole = Qt::UserRole + 3;

std::string BytesOf(const QListWidgetItem* item);

// A list that starts a drag by itself and passes the drops it receives to its
// owner. A press on a selected entry without Shift (or with Ctrl as well)
// leaves the selection as it is and may start a drag, so that several
// selected entries travel together; a plain press on another entry selects
// it alone and may start a drag; a press with Shift, or with Ctrl on an
// entry that is not selected, only changes the selection.
class DragListWidget : public QListWidget {
    Q_OBJECT
  public:
    explicit DragListWidget(QWidget* parent = nullptr);

    // Asked while something is dragged over the list: whether a drop from
    // source is accepted. The point is in the list's client coordinates.
    std::function<bool(QObject* source)> onDragOver;
    std::function<void(QObject* source, const QPoint& point)> onDragDrop;
    // Starts the drag once the pointer has moved far enough; by default a
    // QDrag with this list as its source. Tests replace it.
    std::function<void()> onStartDrag;
    // Asked while an accepted drag moves over the list: the gap where the
    // drop would land (before the entry of that index; count(): below the
    // last), drawn as an insertion line, or -1 for none.
    std::function<int(QObject* source, const QPoint& point)> onInsertionGap;
    // The gap the insertion line stands at now, or -1.
    int InsertionGapShown() const { return insertionGap_; }

    // Entries show their tooltip (the whole path) only when the list is too
    // narrow for their text; otherwise always.
    void SetTipsOnlyWhenCut(bool onlyWhenCut) { tipsOnlyWhenCut_ = onlyWhenCut; }
    // Whether the entry in row is wider than the list shows.
    bool IsCut(int row) const;

    // The row under point (client coordinates), or -1 when the point lies
    // outside the client area or below the last entry.
    int RowAt(const QPoint& point) const;
    // Texts of the selected entries (as bytes), walked from the first entry
    // to the last.
    std::vector<std::string> SelectedTexts() const;

    // The item height the list draws its entries with.
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int height);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void StartDrag();
    void ShowInsertionGap(int gap);

    int itemHeight_ = 16;
    int insertionGap_ = -1;
    bool tipsOnlyWhenCut_ = false;
    bool dragCandidate_ = false;
    // The press kept the selection as it was; the release must not change it.
    bool keptSelection_ = false;
    QPoint pressPoint_;
};

// The folder list: the open folder's ancestors, the open folder and its
// subfolders, one level of indentation each. Opening an entry (double click
// or Enter) makes it the open folder. Setting the folder also makes it the
// process's current folder; a folder that cannot be entered is refused with
// a platform::Error and the list stays where it was.
class DirectoryListBox : public DragListWidget {
    Q_OBJECT
  public:
    explicit DirectoryListBox(QWidget* parent = nullptr);

    // The open folder: absolute, without a trailing '/' (except the root).
    const std::string& Directory() const { return directory_; }
    // Opens folder; nothing happens for an empty text or the folder already
    // open. Throws platform::Error when the folder cannot be entered.
    void SetDirectory(const std::string& folder);

    // Opening an entry by the user failed: the message of the error.
    std::function<void(const std::string& message)> onError;

  signals:
    void DirectoryChanged(const QString& folder);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OpenItem(QListWidgetItem* item);
    void Fill();

    std::string directory_;
};

// The file list: the files of a folder whose names match kFileMask, sorted
// by name, with extended multiple selection.
class FileListBox : public DragListWidget {
    Q_OBJECT
  public:
    explicit FileListBox(QWidget* parent = nullptr);

    // The folder shown, exactly as it was set.
    const std::string& Directory() const { return directory_; }
    void SetDirectory(const std::string& folder);
    // Reads the folder again.
    void Refresh();

  private:
    std::string directory_;
};

// The box of mounted volumes, standing for the drive box: choosing a volume
// opens it in the folder list; the box follows the folder list's folder.
class VolumeBox : public QComboBox {
    Q_OBJECT
  public:
    explicit VolumeBox(QWidget* parent = nullptr);

    void SetVolumes(const std::vector<std::string>& volumes);
    const std::vector<std::string>& Volumes() const { return volumes_; }
    // Shows the volume that holds folder.
    void ShowFolder(const std::string& folder);

  signals:
    void VolumeChosen(const QString& volume);

  private:
    std::vector<std::string> volumes_;
};

// Draws one entry of the title list by EntryLook: the rectangle filled with
// the list's background (or the highlight when selected), the text from the
// top left corner without margin, clipped to the rectangle, bold for a
// marker, then the focus frame.
void titlesDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                    const std::string& entry);
// Draws one entry of the favourites box: its name, white when selected.
void dirsDrawItem(QPainter* painter, const QStyleOptionViewItem& option, const std::string& entry);

// Draws entries with one of the two functions above, at a fixed item height;
// shownText gives the text drawn for an entry, which sets the item's width.
class OwnerDrawDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using DrawItem = void (*)(QPainter*, const QStyleOptionViewItem&, const std::string&);
    using ShownText = std::string (*)(const std::string&);
    OwnerDrawDelegate(DrawItem draw, ShownText shownText, int itemHeight,
                      QObject* parent = nullptr);

    void SetItemHeight(int height) { itemHeight_ = height; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  private:
    DrawItem draw_;
    ShownText shownText_;
    int itemHeight_;
};

// The title list: owner-drawn entries of a fixed height, extended multiple
// selection, dragging within itself and to the file list.
class TitlesListBox : public DragListWidget {
    Q_OBJECT
  public:
    explicit TitlesListBox(QWidget* parent = nullptr);
    // Shows entries with their selection flags and the focus entry, keeping
    // the scroll position. shown, when it is given, holds the text to show
    // for each entry (page titles) instead of its EntryLook text. Each entry
    // has its whole path as its tooltip.
    void Show(const std::vector<std::string>& entries, const std::vector<bool>& selected,
              int itemIndex, const std::vector<std::string>* shown = nullptr);
};

// The favourites box: a drop-down list without edit field whose entries are
// name=path texts; the list and the closed box show names only.
class FavouritesBox : public QComboBox {
    Q_OBJECT
  public:
    explicit FavouritesBox(QWidget* parent = nullptr);

    std::function<bool(QObject* source)> onDragOver;
    std::function<void(QObject* source, const QPoint& point)> onDragDrop;

    // Shows the entries; the entry chosen before stays chosen when it is
    // still there. Without a chosen entry the closed box shows its
    // placeholder text, in the colour of disabled text.
    void SetEntries(const std::vector<std::string>& entries);
    void SetItemHeight(int height);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    OwnerDrawDelegate* delegate_;
};

} // namespace app
