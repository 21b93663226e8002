/*
 * Lets the user browse folders for songs and sound sources and open, preview or queue what is
 * selected. Folder changes from the tree, the path box, the history and the favourites end in the
 * list model's SetFolder followed by ListFolderChanged, which keeps history, path box and preview
 * state in step. The report view and the icon view share one model and one selection, so the row
 * methods serve both. Selecting a song while preview is on stores it in previewFile, and the mouse
 * or key release then queues PreviewSelected. Settings are read from the file at the moment of use
 * and written only if it exists.
 */
#include "shell/ui/Explorer.h"

#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/qt/Waits.h"
#include "shell/ArrLookup.h"
#include "shell/FolderHistory.h"
#include "shell/ui/FolderTree.h"
#include "shell/ui/PlaylistFrame.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace shell::ui {

namespace {

// Masks are separated by semicolons, as SetFilter splits them.
constexpr const char* kMidiFilter = "*.mid;*.midi;*.rmi;*.kar;*.cvarr;*.c2arr";
constexpr const char* kSoundFilter = "*.sf2;*.404;*.gig;*.dls;*.wav;*.sfark;*.pat;*.sfgrp;*.sfz";

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

QFileIconProvider& Icons()
{
    // Created at the first icon request, when the application object already exists, and shared by
    // all rows.
    static QFileIconProvider provider;
    return provider;
}

QToolButton* Tool(QWidget* parent, const char* name, const QString& text, const QString& hint)
{
    // The parent owns the button.
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}

} // namespace

// ---- List model ----------------------------------------------------------------------------------

ExplorerListModel::ExplorerListModel(QObject* parent) : QAbstractTableModel(parent) {}

// Reads the folder at once, even if it is the same one; callers that want to avoid a reread
// compare first.
void ExplorerListModel::SetFolder(const QString& folder)
{
    folder_ = folder;
    Refresh();
}

// "*.mid;*.kar" becomes two masks, and an empty text becomes "*.*". The rows do not change until
// Refresh or SetFolder runs.
void ExplorerListModel::SetFilter(const QString& masks)
{
    masks_ = masks.split(';', Qt::SkipEmptyParts);
    if (masks_.isEmpty()) masks_ << "*.*";
}

// Rebuilds all rows inside a model reset, so the views lose their current row and selection. An
// empty folder name gives an empty list.
void ExplorerListModel::Refresh()
{
    beginResetModel();
    entries_.clear();
    arrangement_.clear();
    if (!folder_.isEmpty()) {
        const QDir dir(folder_);
        // Qt matches "*.*" literally and would leave out names without a dot, so "all files" is
        // asked for without a name filter.
        const bool all = masks_.contains("*.*") || masks_.contains("*");
        // Folders are listed apart from the files: they come first, sorted among themselves, and
        // the masks do not apply to them.
        QFileInfoList found =
            dir.entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
        QFileInfoList files = all ? dir.entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase)
                                  : dir.entryInfoList(masks_, QDir::Files, QDir::Name | QDir::IgnoreCase);
        // Zip archives are left out under every filter, "*.*" included.
        for (const QFileInfo& f : files)
            if (f.suffix().compare("zip", Qt::CaseInsensitive) != 0) found << f;
        entries_.assign(found.begin(), found.end());
        // The whole column in one pass, from the lookup in memory.
        arrangement_.reserve(entries_.size());
        // arrangement_[i] belongs to entries_[i]; data() relies on both having the same length and
        // order.
        for (const QFileInfo& f : entries_)
            arrangement_.push_back(Q(ArrangementColumnText(f.absoluteFilePath().toStdString(), f.isDir())));
    }
    endResetModel();
}

// Compares whole absolute paths, case included. -1 stands for a file that is absent or filtered
// out, and SelectRow ignores it.
int ExplorerListModel::RowOfPath(const QString& path) const
{
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].absoluteFilePath() == path) return int(i);
    return -1;
}

int ExplorerListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children: a valid parent must give 0, or a tree view would look for a level
    // below each file.
    return parent.isValid() ? 0 : int(entries_.size());
}

int ExplorerListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : colCount;
}

QVariant ExplorerListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(entries_.size())) return {};
    const QFileInfo& f = entries_[size_t(index.row())];
    if (role == Qt::DecorationRole && index.column() == colName) return Icons().icon(f);
    if (role == Qt::ToolTipRole) return f.absoluteFilePath();
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
    case colName:
        return f.fileName();
    case colSize:
        // Rounds up to whole kilobytes: 1 byte gives (1 + 1023) / 1024 = 1, 1024 bytes give 1 and
        // 1025 give 2. Folders show no size.
        return f.isDir() ? QString() : QString("%1 KB").arg((f.size() + 1023) / 1024);
    case colType:
        // Uses the last extension: "song.mid" shows as "MID File".
        return f.isDir() ? QString("File folder") : f.suffix().toUpper() + " File";
    case colModified:
        return f.lastModified().toString("yyyy-MM-dd hh:mm");
    case colArrangement:
        // Taken from the texts Refresh prepared, so painting does no lookup.
        return arrangement_[size_t(index.row())];
    default:
        return {};
    }
}

QVariant ExplorerListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const names[] = {"Name", "Size", "Type", "Date Modified", "Arrangement"};
    // The names are indexed by column number, so a new column needs its name at the same position.
    return section >= 0 && section < colCount ? names[section] : QVariant();
}

// ---- Browser -------------------------------------------------------------------------------------

TExplorerForm::TExplorerForm(ShellMainWindow& main, TPlaylistFrame& playlist, std::string settingsFile,
                             QWidget* parent)
    : QWidget(parent), main_(main), playlist_(playlist), settingsFile_(std::move(settingsFile))
{
    setObjectName("ExplorerForm");
    // The order matters: BuildViews puts the tool bar into the layout, and SetViewStyle and
    // LoadFavouriteFolders use the menus and views made before them.
    BuildToolBar();
    BuildViews();
    // Sets the masks only; no rows are read until a folder is chosen.
    list_->SetFilter(kMidiFilter);
    SetViewStyle(3);
    LoadFavouriteFolders();
    Timer1 = new QTimer(this);
    // Started by showEvent. It stops itself at the first tick, so the saved width is applied once
    // per showing, 100 ms after it.
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] {
        Timer1->stop();
        JamShellList1->setColumnWidth(0, ColumnWidth);
    });
    // The playlist's check box is the source of this state; the button copies it here and writes
    // back to it when clicked.
    SetAutoStart(playlist_.cbAutoplay->isChecked());
}

TExplorerForm::~TExplorerForm()
{
    // Clears the global pointer only if it still means this object.
    if (ExplorerForm == this) ExplorerForm = nullptr;
}

void TExplorerForm::BuildToolBar()
{
    ToolBar2 = new QWidget(this);
    ToolBar2->setObjectName("ToolBar2");
    auto* bar = new QHBoxLayout(ToolBar2);
    bar->setContentsMargins(0, 0, 0, 0);
    JamShellCombo1 = new QComboBox(ToolBar2);
    JamShellCombo1->setObjectName("JamShellCombo1");
    JamShellCombo1->setEditable(true);
    JamShellCombo1->setMinimumContentsLength(30);
    btnPrevFolder = Tool(ToolBar2, "btnPrevFolder", QString::fromUtf8("\xE2\x97\x80"), "Back");
    btnForwFolder = Tool(ToolBar2, "btnForwFolder", QString::fromUtf8("\xE2\x96\xB6"), "Forward");
    btnUpFolder = Tool(ToolBar2, "btnUpFolder", QString::fromUtf8("\xE2\x96\xB2"), "Go up");
    btnViewStyle =
        Tool(ToolBar2, "btnViewStyle", "View", "Cycle through view modes or select from dropdown list");
    btnAddToPlaylist = Tool(ToolBar2, "btnAddToPlaylist", "Add", "Add file(s) to play list");
    btnOpenFile = Tool(ToolBar2, "btnOpenFile", "Open", "Open file (either MIDI or SoundFont)");
    btnFavFolders = Tool(ToolBar2, "btnFavFolders", "Favorites",
                         "Cycle through favorite folders or select from dropdown list");
    btnFilesFilter = Tool(ToolBar2, "btnFilesFilter", "Filter", "Show only files of selected types");
    btnAutoStart =
        Tool(ToolBar2, "btnAutoStart", "Auto start", "Start playback automatically after opening a file");
    btnPreviewPlay = Tool(ToolBar2, "btnPreviewPlay", "Preview",
                          "Preview play. Activate button first and then select file.");
    btnLocateMidifile = Tool(ToolBar2, "btnLocateMidifile", "Locate", "Locate current MIDI file");
    // Qt flips a checkable button before clicked arrives. The filter and preview handlers
    // therefore keep their own state and set the check mark from it.
    for (QToolButton* b : {btnFilesFilter, btnAutoStart, btnPreviewPlay})
        b->setCheckable(true);
    btnFilesFilter->setChecked(true);
    // Off until JamShellList1SelectItem finds a file they can be used on.
    btnAddToPlaylist->setEnabled(false);
    btnOpenFile->setEnabled(false);

    ListViewTypes = new QMenu(btnViewStyle);
    // Actions in a group exclude one another, so btnViewStyleClick can read the present style from
    // the checked one.
    viewGroup_ = new QActionGroup(this);
    const char* styles[] = {"Large icons", "Small icons", "List", "Report"};
    // The position of a caption is the style number SetViewStyle takes: 0 for large icons up to 3
    // for the report.
    for (int i = 0; i < 4; ++i) {
        QAction* a = ListViewTypes->addAction(styles[i]);
        a->setCheckable(true);
        viewGroup_->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { SetViewStyle(i); });
    }
    btnViewStyle->setMenu(ListViewTypes);
    btnViewStyle->setPopupMode(QToolButton::MenuButtonPopup);

    FileTypesMenu = new QMenu(btnFilesFilter);
    fileTypeGroup_ = new QActionGroup(this);
    // The number is what ChangeFileFilter receives: 1 for songs, 2 for sound sources, 0 for
    // everything. The doubled ampersand shows as a single one, since Qt takes one alone as a
    // shortcut mark.
    const std::pair<const char*, int> types[] = {{"MIDI && Cvarr Files (*.mid,  *.c2arr), etc...", 1},
                                                 {"All sound sources (*.sf2, *.dls, etc..)", 2},
                                                 {"All known files", 0}};
    for (const auto& [caption, tag] : types) {
        QAction* a = FileTypesMenu->addAction(caption);
        a->setCheckable(true);
        a->setChecked(tag == 1);
        fileTypeGroup_->addAction(a);
        connect(a, &QAction::triggered, this, [this, t = tag] { ChangeFileFilter(t); });
    }
    btnFilesFilter->setMenu(FileTypesMenu);
    btnFilesFilter->setPopupMode(QToolButton::MenuButtonPopup);

    FavsPopupMenu = new QMenu(btnFavFolders);
    // Stays at position 0 of the menu. The folders follow it, so LoadFavouriteFolders and
    // btnFavFoldersClick start counting at 1.
    connect(FavsPopupMenu->addAction("<Add current folder to list>"), &QAction::triggered, this,
            &TExplorerForm::Addcurrentfolder1Click);
    btnFavFolders->setMenu(FavsPopupMenu);
    btnFavFolders->setPopupMode(QToolButton::MenuButtonPopup);

    auto* percussion = new QMenu(btnPreviewPlay);
    IsPercussionTrack = percussion->addAction("Treat a single track as a percussion track");
    IsPercussionTrack->setObjectName("IsPercussionTrack");
    IsPercussionTrack->setCheckable(true);
    btnPreviewPlay->setMenu(percussion);
    btnPreviewPlay->setPopupMode(QToolButton::MenuButtonPopup);

    bar->addWidget(JamShellCombo1, 1);
    for (QToolButton* b :
         {btnPrevFolder, btnForwFolder, btnUpFolder, btnViewStyle, btnAddToPlaylist, btnOpenFile,
          btnFavFolders, btnFilesFilter, btnAutoStart, btnPreviewPlay, btnLocateMidifile})
        bar->addWidget(b);

    connect(btnPrevFolder, &QToolButton::clicked, this, &TExplorerForm::btnPrevFolderClick);
    connect(btnForwFolder, &QToolButton::clicked, this, &TExplorerForm::btnForwFolderClick);
    connect(btnUpFolder, &QToolButton::clicked, this, &TExplorerForm::btnUpFolderClick);
    connect(btnViewStyle, &QToolButton::clicked, this, &TExplorerForm::btnViewStyleClick);
    connect(btnAddToPlaylist, &QToolButton::clicked, this, &TExplorerForm::btnAddToPlaylistClick);
    // The Open button takes the same way as a double click on the current row.
    connect(btnOpenFile, &QToolButton::clicked, this, &TExplorerForm::JamShellList1DblClick);
    connect(btnFavFolders, &QToolButton::clicked, this, &TExplorerForm::btnFavFoldersClick);
    connect(btnLocateMidifile, &QToolButton::clicked, this, &TExplorerForm::btnLocateMidifileClick);
    // The two toggles act after the click, as a message the browser posts to itself.
    connect(btnFilesFilter, &QToolButton::clicked, this, [this] { PostToSelf(WM_EXPLORERTOGGLE, 0); });
    connect(btnPreviewPlay, &QToolButton::clicked, this, [this] { PostToSelf(WM_EXPLORERTOGGLE, 1); });
    // clicked comes from the user alone, so SetAutoStart can set the button without writing the
    // setting.
    connect(btnAutoStart, &QToolButton::clicked, this, [this](bool on) {
        playlist_.cbAutoplay->setChecked(on);
        if (platform::FileExists(settingsFile_))
            platform::IniFile(settingsFile_).WriteBool("Files", "Playlist autoplay", on);
    });
    connect(IsPercussionTrack, &QAction::triggered, this, [this](bool on) {
        if (platform::FileExists(settingsFile_))
            platform::IniFile(settingsFile_).WriteBool("Files", "Preview single percussion", on);
    });
    // activated is sent for the user's choice and not for setCurrentText, so the text
    // ListFolderChanged puts here does not lead back to SetFolder. A text that names no folder is
    // refused there.
    connect(JamShellCombo1, &QComboBox::activated, this,
            [this] { SetFolder(JamShellCombo1->currentText()); });
}

// The handler runs from the event loop after the present click is finished. With this object as
// context, Qt drops the call if the form is destroyed first.
void TExplorerForm::PostToSelf(uint32_t msg, int wParam)
{
    QMetaObject::invokeMethod(
        this,
        [this, msg, wParam] {
            if (msg == WM_EXPLORERTOGGLE) MsgExplorerToggle(wParam);
        },
        Qt::QueuedConnection);
}

void TExplorerForm::BuildViews()
{
    JamShellTree1 = new FolderTree("JamShellTree1", this);

    list_ = new ExplorerListModel(this);
    JamShellList1 = new QTreeView(this);
    JamShellList1->setObjectName("JamShellList1");
    JamShellList1->setModel(list_);
    JamShellList1->setRootIsDecorated(false);
    JamShellList1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    JamShellList1->setSelectionBehavior(QAbstractItemView::SelectRows);
    JamShellList1->setColumnWidth(0, ColumnWidth);
    JamShellList1->setColumnWidth(ExplorerListModel::colArrangement, 300);
    listIcons_ = new QListView(this);
    listIcons_->setObjectName("JamShellListIcons");
    listIcons_->setModel(list_);
    // Must follow both setModel calls, since setModel gives a view a new selection model. Sharing
    // it keeps the current row and selection when SetViewStyle changes the view.
    listIcons_->setSelectionModel(JamShellList1->selectionModel());
    listIcons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listIcons_->setResizeMode(QListView::Adjust);
    listStack_ = new QStackedWidget(this);
    listStack_->addWidget(JamShellList1);
    listStack_->addWidget(listIcons_);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(JamShellTree1);
    split->addWidget(listStack_);
    split->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ToolBar2);
    layout->addWidget(split, 1);

    connect(JamShellTree1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                const QString path = JamShellTree1->FolderOf(index);
                // Goes on only for a different folder, so a tree that merely follows the list
                // causes no reread and no history entry.
                if (!path.isEmpty() && path != list_->Folder()) {
                    list_->SetFolder(path);
                    ListFolderChanged(true);
                }
            });
    // Mouse events arrive at a view's viewport and key and focus events at the view itself, so the
    // filter is set on both.
    for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{JamShellList1, listIcons_}) {
        connect(view, &QAbstractItemView::doubleClicked, this, &TExplorerForm::JamShellList1DblClick);
        view->viewport()->installEventFilter(this);
        view->installEventFilter(this);
    }
    // One connection is enough for both views because they share the selection model.
    connect(JamShellList1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TExplorerForm::JamShellList1SelectItem);
}

bool TExplorerForm::eventFilter(QObject* watched, QEvent* event)
{
    const bool viewport = watched == JamShellList1->viewport() || watched == listIcons_->viewport();
    const bool view = watched == JamShellList1 || watched == listIcons_;
    // The press has already moved the current row, so previewFile holds the clicked song. The
    // preview is queued to let the view finish the release before PreviewSelected disables it.
    if (viewport && event->type() == QEvent::MouseButtonRelease && btnPreviewPlay->isChecked() &&
        !previewFile.empty()) {
        QMetaObject::invokeMethod(this, &TExplorerForm::PreviewSelected, Qt::QueuedConnection);
    } else if (view && event->type() == QEvent::KeyRelease) {
        // The key press has moved the row by now. Comparing previewFile with the open song keeps a
        // key that did not change the row from restarting the same preview.
        const auto* key = static_cast<QKeyEvent*>(event);
        song::ods("Key %d", key->key());
        // Arrow keys preview the next file.
        if (btnPreviewPlay->isChecked() && !previewFile.empty() && previewFile != main_.MidiFileName())
            QMetaObject::invokeMethod(this, &TExplorerForm::PreviewSelected, Qt::QueuedConnection);
    } else if (view && event->type() == QEvent::KeyPress) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        // With preview on, Enter is left to the view. Otherwise it opens the row, and the event
        // ends here so that the view does not act on it too.
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) && !btnPreviewPlay->isChecked()) {
            JamShellList1DblClick();
            return true;
        }
    } else if (view && event->type() == QEvent::FocusIn && CurrentRow() < 0 && list_->rowCount() > 0) {
        // Gives the arrow keys a row to start from when the list gets the focus without a current
        // one.
        SelectRow(0);
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Folders -------------------------------------------------------------------------------------

QString TExplorerForm::Folder() const
{
    return list_->Folder();
}

// Returns false and changes nothing if the path is empty or no folder; FavouriteFolderClick takes
// that as the sign to drop the entry.
bool TExplorerForm::SetFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (folder.isEmpty() || !info.isDir()) return false;
    const QString path = info.absoluteFilePath();
    // The folder already listed adds no history entry, which lets the Back and Forward handlers
    // call this just to move the tree.
    if (path != list_->Folder()) {
        list_->SetFolder(path);
        ListFolderChanged(true);
    }
    // Keeps the tree's own change of row from coming back to the list.
    QSignalBlocker block(JamShellTree1->selectionModel());
    JamShellTree1->SelectFolder(path);
    return true;
}

// To be called after each change of the list's folder. With record the folder becomes the newest
// history entry; Back and Forward pass false because they only move within the history.
void TExplorerForm::ListFolderChanged(bool record)
{
    const QString folder = list_->Folder();
    if (record) {
        // Drops the entries ahead of the current one: with A, B, C and index 0, going to D removes
        // C and B, leaves A, D and sets the index to 1.
        while (history_.size() > historyIndex_ + 1)
            history_.removeLast();
        history_ << folder;
        historyIndex_ = int(history_.size()) - 1;
    }
    JamShellCombo1->setCurrentText(folder);
    // The stored song was chosen in the folder just left.
    previewFile.clear();
    UpdateHistoryButtons();
}

void TExplorerForm::UpdateHistoryButtons()
{
    // Back needs an entry before the current one and Forward one after it; a negative index, with
    // no history, turns both off.
    btnPrevFolder->setEnabled(historyIndex_ > 0);
    btnForwFolder->setEnabled(historyIndex_ >= 0 && historyIndex_ < int(history_.size()) - 1);
}

void TExplorerForm::btnPrevFolderClick()
{
    if (historyIndex_ <= 0) return;
    // The list is moved first, so SetFolder then finds the same path, skips recording and only
    // brings the tree along.
    list_->SetFolder(history_[--historyIndex_]);
    ListFolderChanged(false);
    SetFolder(list_->Folder());
}

void TExplorerForm::btnForwFolderClick()
{
    // With three entries Forward works from index 0 and 1; at index 2 it does nothing.
    if (historyIndex_ + 1 >= int(history_.size())) return;
    list_->SetFolder(history_[++historyIndex_]);
    ListFolderChanged(false);
    SetFolder(list_->Folder());
}

void TExplorerForm::btnUpFolderClick()
{
    QDir dir(list_->Folder());
    // cdUp fails at the root, and the folder then stays.
    if (dir.cdUp()) SetFolder(dir.absolutePath());
}

int TExplorerForm::ItemCount() const
{
    return list_->rowCount();
}

int TExplorerForm::CurrentRow() const
{
    // The current row is the one with the keyboard focus; it can differ from the selected rows,
    // which SelectedRows returns.
    const QModelIndex current = JamShellList1->selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

std::vector<int> TExplorerForm::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& i : JamShellList1->selectionModel()->selectedRows())
        rows.push_back(i.row());
    // Qt gives no list order for selected rows, and the playlist methods want the order on the
    // screen.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Rows out of range are ignored, so callers may pass the -1 of RowOfPath. With only set, the row
// replaces the selection; otherwise it is added. Moving the current row also runs
// JamShellList1SelectItem.
void TExplorerForm::SelectRow(int row, bool only)
{
    if (row < 0 || row >= list_->rowCount()) return;
    const QModelIndex index = list_->index(row, 0);
    auto flags = QItemSelectionModel::Rows |
                 (only ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select);
    JamShellList1->selectionModel()->setCurrentIndex(index, flags);
    JamShellList1->scrollTo(index);
}

// Goes to the song's folder and selects it there. If the filter hides the file, the old selection
// is cleared and no row is chosen.
void TExplorerForm::ShowSong(const std::string& song)
{
    const QFileInfo info(Q(song));
    SetFolder(info.absolutePath());
    JamShellList1->clearSelection();
    SelectRow(list_->RowOfPath(info.absoluteFilePath()));
    // Takes the keyboard focus only when page 0 is active and the window is shown normally.
    if (main_.ActivePage() == 0 && main_.ShownNormally()) JamShellList1->setFocus();
}

void TExplorerForm::EnableTools(bool enable)
{
    ToolBar2->setEnabled(enable);
}

void TExplorerForm::SetAutoStart(bool on)
{
    btnAutoStart->setChecked(on);
}

// ---- Filters, views, favourites -------------------------------------------------------------------

QString TExplorerForm::FilterOfType(int fileTypes) const
{
    return fileTypes == 1 ? kMidiFilter : fileTypes == 2 ? kSoundFilter : "*.*";
}

std::string TExplorerForm::FavouritesSection() const
{
    // There are two lists of favourites: type 1 has its own, and types 0 and 2 share the other.
    return FileTypes == 1 ? "FolderHistory MIDI" : "FolderHistory SF2";
}

void TExplorerForm::ChangeFileFilter(int fileTypes)
{
    // Choosing "All known files" also releases the filter button.
    filterDown_ = fileTypes != 0;
    btnFilesFilter->setChecked(filterDown_);
    // Must be set before LoadFavouriteFolders, which picks its section by it.
    FileTypes = fileTypes;
    list_->SetFilter(FilterOfType(fileTypes));
    list_->Refresh();
    LoadFavouriteFolders();
}

// Runs the two posted toggles: 0 switches the file filter, any other value the preview mode.
// Leaving preview reopens the song that was open when it began.
void TExplorerForm::MsgExplorerToggle(int wParam)
{
    if (wParam == 0) {
        filterDown_ = !filterDown_;
        btnFilesFilter->setChecked(filterDown_);
        // FileTypes is kept while the filter is off, so the next click brings back the same types.
        list_->SetFilter(filterDown_ ? FilterOfType(FileTypes) : "*.*");
        list_->Refresh();
        return;
    }
    // The "down" property holds the real state. The check mark cannot serve, as a click has
    // already flipped it while a call from JamShellList1DblClick has not. An unset property reads
    // as false, so the first toggle switches preview on.
    const bool on = !btnPreviewPlay->property("down").toBool();
    btnPreviewPlay->setProperty("down", on);
    btnPreviewPlay->setChecked(on);
    // False for the time of the preview and true again when it ends or is cancelled below.
    main_.SetReadArrData(!on);
    previewFile.clear();
    previewPlaying = false;
    main_.SetPreview(false, {});
    // The engine is stopped before the song is saved, remembered or replaced.
    if (main_.EngineRunning()) {
        main_.StopEngine();
        main_.EnableButtons();
    }
    if (on) {
        if ((main_.ArrChanged() && !main_.SaveArr()) || !main_.SaveMidiFileIfChanged()) {
            // A cancelled save keeps the song: previews would replace it.
            btnPreviewPlay->setProperty("down", false);
            btnPreviewPlay->setChecked(false);
            main_.SetReadArrData(true);
            return;
        }
        // Empty if no song was open; then leaving preview opens nothing.
        origMidiFile = main_.MidiFileName();
    } else if (!origMidiFile.empty()) {
        // Copied and cleared before opening, so the song is restored only once.
        const std::string file = origMidiFile;
        origMidiFile.clear();
        main_.OpenFile(file, true);
    }
}

void TExplorerForm::SetViewStyle(int style)
{
    // A number outside 0 to 3 is moved to the nearest end: 7 becomes 3.
    style = std::clamp(style, 0, 3);
    // setChecked sends no triggered signal, so this does not call the method again.
    viewGroup_->actions()[style]->setChecked(true);
    if (style == 3) {
        listStack_->setCurrentWidget(JamShellList1);
        return;
    }
    listStack_->setCurrentWidget(listIcons_);
    listIcons_->setViewMode(style == 0 ? QListView::IconMode : QListView::ListMode);
    listIcons_->setIconSize(style == 0 ? QSize(32, 32) : QSize(16, 16));
    // Styles 1 and 2 have the same small icons and differ only here: style 1 fills row by row,
    // style 2 column by column.
    listIcons_->setFlow(style == 2 ? QListView::TopToBottom : QListView::LeftToRight);
    listIcons_->setWrapping(true);
}

void TExplorerForm::btnViewStyleClick()
{
    const int current = int(viewGroup_->actions().indexOf(viewGroup_->checkedAction()));
    // Steps through the four styles and wraps: (3 + 1) % 4 = 0.
    SetViewStyle((current + 1) % 4);
}

void TExplorerForm::LoadFavouriteFolders()
{
    // A copy of the list, so taking actions out of the menu does not disturb the loop. It starts
    // at 1 to spare the fixed first entry.
    const QList<QAction*> items = FavsPopupMenu->actions();
    for (int i = 1; i < items.size(); ++i) {
        FavsPopupMenu->removeAction(items[i]);
        // removeAction only detaches an action, so it has to be deleted as well.
        delete items[i];
    }
    platform::MemIniFile ini(settingsFile_);
    const std::string section = FavouritesSection();
    // Loading may change the section held in memory. The counts before and after are compared, and
    // the file is written only if they differ.
    const std::size_t before = ini.ReadSectionPairs(section).size();
    for (const std::string& folder : shell::LoadFavouriteFolders(ini, section)) {
        QAction* item = FavsPopupMenu->addAction(Q(folder));
        connect(item, &QAction::triggered, this, [this, f = Q(folder)] { FavouriteFolderClick(f); });
    }
    if (ini.ReadSectionPairs(section).size() != before && platform::FileExists(settingsFile_))
        ini.UpdateFile();
    // Position 0 is the fixed entry, so the next click on the button goes to the first folder.
    favouriteCycle_ = 0;
}

void TExplorerForm::FavouriteFolderClick(const QString& folder)
{
    // The path is normalised for opening only; removal below uses the text as it is stored and
    // shown.
    if (SetFolder(Q(platform::NormalizeSeparators(folder.toStdString())))) return;
    platform::MemIniFile ini(settingsFile_);
    RemoveFavouriteFolder(ini, FavouritesSection(), folder.toStdString());
    if (platform::FileExists(settingsFile_)) ini.UpdateFile();
    for (QAction* a : FavsPopupMenu->actions())
        if (a->text() == folder) {
            FavsPopupMenu->removeAction(a);
            // Deleted later because this may be running inside the action's own triggered signal.
            a->deleteLater();
            break;
        }
}

void TExplorerForm::Addcurrentfolder1Click()
{
    const QString folder = list_->Folder();
    if (folder.isEmpty()) return;
    // A folder already in the menu is not added twice, even if its name differs in case.
    for (QAction* a : FavsPopupMenu->actions())
        if (a->text().compare(folder, Qt::CaseInsensitive) == 0) return;
    QAction* item = FavsPopupMenu->addAction(folder);
    connect(item, &QAction::triggered, this, [this, folder] { FavouriteFolderClick(folder); });
    platform::MemIniFile ini(settingsFile_);
    AddFavouriteFolder(ini, FavouritesSection(), folder.toStdString());
    if (platform::FileExists(settingsFile_)) ini.UpdateFile();
}

void TExplorerForm::btnFavFoldersClick()
{
    const QList<QAction*> items = FavsPopupMenu->actions();
    // One item means only the fixed entry, with no folder to go to.
    if (items.size() < 2) return;
    // With three folders the menu has four items and the index runs 1, 2, 3 and back to 1, since 3
    // + 1 reaches the size.
    favouriteCycle_ = favouriteCycle_ + 1 >= int(items.size()) ? 1 : favouriteCycle_ + 1;
    FavouriteFolderClick(items[favouriteCycle_]->text());
}

// ---- Opening, selection and preview --------------------------------------------------------------

void TExplorerForm::JamShellList1DblClick()
{
    // Preview is left first, which brings back the song that was open before it; the save
    // questions below then concern that song.
    if (btnPreviewPlay->property("down").toBool()) MsgExplorerToggle(1);
    const int row = CurrentRow();
    if (row < 0) {
        song::ods("nil");
        return;
    }
    if (main_.IsPlaying()) {
        // Playback is stopped and the Open button given at most 11 x 50 = 550 ms to come back. If
        // it is still off, a folder can be entered but no file is opened.
        main_.PlayClick(PlaylistSender::Other);
        for (int i = 0; i < 11 && !main_.OpenButtonEnabled(); ++i)
            platform::qt::PumpFor(50);
    }
    // A copy, because SetFolder rebuilds the model's entries while the item is in use.
    const QFileInfo item = list_->Entry(row);
    if (item.isDir()) {
        SetFolder(item.absoluteFilePath());
        return;
    }
    if (!main_.OpenButtonEnabled()) return;
    const std::string path = item.absoluteFilePath().toStdString();
    if (song::IsGoodFileExt(path)) {
        // If either save reports false, the present song stays open.
        if (!main_.SaveMidiFileIfChanged() || !main_.SaveArr()) return;
        // 0 means success; otherwise page and playback stay as they are.
        if (main_.OpenFile(path, false) != 0) return;
        if (!playlist_.cbKeepVisible->isChecked()) main_.SetActivePage(3);
        if (playlist_.cbAutoplay->isChecked()) main_.PlayClick(PlaylistSender::Other);
    } else if (song::SupportedSoundSourceType(path)) {
        // A sound source is assigned without the save questions, as it does not replace the song.
        main_.AssignSoundSource(path);
        main_.SetActivePage(3);
    }
}

void TExplorerForm::JamShellList1SelectItem()
{
    if (main_.EngineRunning() && main_.PlaylistMode() == 2) return;
    // Both buttons are switched off first and then enabled by file type, so a folder or an unknown
    // type leaves them off.
    btnAddToPlaylist->setEnabled(false);
    btnOpenFile->setEnabled(false);
    main_.StatusText({});
    const int row = CurrentRow();
    if (row < 0) return;
    const QFileInfo& item = list_->Entry(row);
    const std::string path = item.absoluteFilePath().toStdString();
    if (item.isDir()) return;
    if (song::IsGoodFileExt(path)) {
        btnAddToPlaylist->setEnabled(true);
        btnOpenFile->setEnabled(true);
        // Arrangement files can be opened and added to the playlist, but they get no information
        // text and no preview.
        const std::string ext = song::LowCaseFileExt(path);
        if (ext != ".cvarr" && ext != ".c2arr") {
            main_.StatusText(Q(song::GetFileInfo(path)));
            if (btnPreviewPlay->isChecked()) previewFile = path;
        }
    } else if (song::SupportedSoundSourceType(path)) {
        // Sound sources can be opened but not put into the playlist.
        btnOpenFile->setEnabled(true);
    }
}

void TExplorerForm::PreviewSelected()
{
    // Checked again because the call was queued: preview may have been switched off or the folder
    // changed since.
    if (!btnPreviewPlay->isChecked() || previewFile.empty()) return;
    if (main_.EngineRunning()) {
        main_.PlayClick(PlaylistSender::Other);
        // Handles events until the engine has stopped, looking every 10 ms for at most 5 seconds.
        platform::qt::WaitPumping([this] { return !main_.EngineRunning(); }, 10, 5000);
    }
    previewPlaying = true;
    main_.SetPreview(true, previewFile);
    // Disabled while the song opens, so that further clicks in the list do not start another
    // preview. A disabled widget loses the focus, so it is given back afterwards for the arrow
    // keys.
    JamShellList1->setEnabled(false);
    if (main_.OpenFile(previewFile, true) == 0) main_.PlayClick(PlaylistSender::Other);
    JamShellList1->setEnabled(true);
    JamShellList1->setFocus();
}

void TExplorerForm::btnAddToPlaylistClick()
{
    for (int row : SelectedRows()) {
        const QFileInfo& f = list_->Entry(row);
        // Folders in the selection are skipped.
        if (!f.isDir()) playlist_.AppendToPlaylist(f.absoluteFilePath().toStdString());
    }
    playlist_.HasChanged(true);
    playlist_.EnablePlayListButtons(!playlist_.batch.Exists());
}

void TExplorerForm::btnLocateMidifileClick()
{
    const std::string file = main_.MidiFileName();
    if (file.empty() || !platform::FileExists(file)) return;
    const QFileInfo info(Q(file));
    SetFolder(info.absolutePath());
    // Compares names without regard to case and takes the first match, unlike RowOfPath. A file
    // hidden by the filter is not found, and the folder is still shown.
    for (int row = 0; row < list_->rowCount(); ++row)
        if (list_->Entry(row).fileName().compare(info.fileName(), Qt::CaseInsensitive) == 0) {
            SelectRow(row);
            JamShellList1->setFocus();
            break;
        }
}

// ---- Folder batch --------------------------------------------------------------------------------

bool TExplorerForm::BuildPlayList()
{
    // Refused during preview and for an empty list.
    if (btnPreviewPlay->isChecked() || list_->rowCount() == 0) return false;
    const int order = playlist_.PlayingOrder();
    std::vector<std::string> songs;
    bool skipRule = true;
    if (order == poFirstToLast || order == poRandom) {
        // These two orders take the songs from the folder itself, with its subfolders if chosen,
        // and ignore the selection.
        songs = FolderSongs(list_->Folder().toStdString(), playlist_.cbPlaySubFolders->isChecked());
        skipRule = false;
    } else {
        const int count = list_->rowCount();
        int first = 0;
        // One flag per row: all set for "selected to last", where the start row does the choosing,
        // and otherwise filled from the selection.
        std::vector<bool> take(size_t(count), order == poSelectedToLast);
        if (order == poSelectedFiles) {
            // The selection of the first "Selected files" batch holds while the folder keeps its size.
            if (int(SelectedItem.size()) != count) {
                // Sized to the list again before the selected rows are marked, so each row number
                // is a valid index.
                SelectedItem.assign(size_t(count), false);
                for (int row : SelectedRows())
                    SelectedItem[size_t(row)] = true;
            }
            take = SelectedItem;
        } else {
            const auto selected = SelectedRows();
            // Starts at the current row, else at the first selected one, else at the top: with
            // five rows and current row 2, rows 2, 3 and 4 are taken.
            first = CurrentRow() >= 0 ? CurrentRow() : selected.empty() ? 0 : selected.front();
        }
        for (int row = first; row < count; ++row) {
            const QFileInfo& f = list_->Entry(row);
            // Folders and files that are not songs are left out, even when selected.
            if (take[size_t(row)] && !f.isDir() && song::IsGoodFileExt(f.fileName().toStdString()))
                songs.push_back(f.absoluteFilePath().toStdString());
        }
    }
    return playlist_.batch.Build(songs, order, main_.PlayTo(), playlist_.RuleOfOutput(), 2, skipRule, true);
}

void TExplorerForm::NextSong()
{
    playlist_.NextSong(false);
}

// ---- Settings ------------------------------------------------------------------------------------

void TExplorerForm::GetSavedFolder()
{
    const platform::MemIniFile ini(settingsFile_);
    // Each setting is the default of the next: the browser's own folder, else the MIDI path, else
    // the program's folder. A folder that no longer exists is not opened.
    const std::string midiPath = ini.ReadString("Files", "MidiPath", platform::AppPath());
    const std::string folder = ini.ReadString("Files", "Explorer", midiPath);
    // Only stored here; Timer1 applies it after the form is shown.
    ColumnWidth = ini.ReadInteger("Files", "Explorer column width", 300);
    if (platform::DirectoryExists(folder)) SetFolder(Q(folder));
}

void TExplorerForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Read again at each showing. setChecked sends no triggered signal, so the value is not
    // written back.
    IsPercussionTrack->setChecked(
        platform::MemIniFile(settingsFile_).ReadBool("Files", "Preview single percussion", false));
    Timer1->start();
    // Lets SaveSetup store the column width; a form that was never shown leaves the saved width
    // alone.
    HasBeenVisible = true;
}

void TExplorerForm::SaveSetup()
{
    // A missing settings file is not created here.
    if (!platform::FileExists(settingsFile_)) return;
    platform::IniFile ini(settingsFile_);
    if (!list_->Folder().isEmpty()) ini.WriteString("Files", "Explorer", list_->Folder().toStdString());
    if (HasBeenVisible) ini.WriteInteger("Files", "Explorer column width", JamShellList1->columnWidth(0));
}

} // namespace shell::ui
