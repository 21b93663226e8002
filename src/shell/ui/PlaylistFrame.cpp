/*
 * Builds a page with a favourites list, the choices for playing it and an empty panel below for a
 * file browser, and acts as the host that a batch player calls back. The list widget's item texts
 * are the only store of the entries: loading fills them, edits change them, and saving and batch
 * building read them through Entries(). Init must run after the constructor to read the settings
 * and load the last list. A play button goes to the main window, BuildPlayList hands the songs to
 * the batch, and the batch then opens, shows and starts songs through the methods at the end.
 * While a batch exists the editing buttons stay off, so most edits finish by calling
 * EnablePlayListButtons(!batch.Exists()).
 */
#include "shell/ui/PlaylistFrame.h"

#include "platform/FileAccess.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/TextButtons.h"
#include "platform/qt/Waits.h"
#include "shell/ui/Explorer.h"
#include "shell/ui/TopPane.h"
#include "song/Common.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace shell::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;

namespace {

using platform::qt::TextToolButton;

// Joined straight onto a folder, so the folder strings must end in a slash.
constexpr const char* kDefaultList = "Corvalune.playlist";
constexpr const char* kListFilter = "Favorites List files|*.playlist";

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// Keeps the trailing slash: "/a/b.playlist" gives "/a/". The result can therefore be compared with
// the configured folders and joined to a name as it is. A path without a slash gives an empty
// string.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The counterpart of FolderOf: "/a/b.playlist" gives "b.playlist", and a path without a slash
// comes back whole.
std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// The controls must exist before Connect and the enabling calls, which use their pointers
// unchecked. No settings are read here; that is left to Init.
TPlaylistFrame::TPlaylistFrame(ShellMainWindow& main, ShellFolders folders, QWidget* parent)
    : QWidget(parent), batch(*this), main_(main), folders_(std::move(folders))
{
    setObjectName("PlaylistFrame");
    BuildControls();
    Connect();
    EnablePlayListButtons(true);
    // Overrides what UpdateAddCurrent has just decided. A click with no file open is harmless,
    // because btnAddCurrentClick returns on an empty name.
    btnAddCurrent->setEnabled(true);
}

// Clears the global pointer only if it still points here, so destroying one page does not hide
// another that has taken its place.
TPlaylistFrame::~TPlaylistFrame()
{
    if (PlaylistFrame == this) PlaylistFrame = nullptr;
}

// May be null. Every use of explorer_ tests it first, and without one the folder source counts as
// empty.
void TPlaylistFrame::SetExplorer(TExplorerForm* explorer)
{
    explorer_ = explorer;
}

TExplorerForm* TPlaylistFrame::Explorer() const
{
    return explorer_;
}

// Every control gets a Qt parent, so Qt deletes them with the page and the raw pointers need no
// cleanup.
void TPlaylistFrame::BuildControls()
{
    Panel3 = new QWidget(this);
    Panel3->setObjectName("Panel3");
    Panel3->setMinimumHeight(200);
    FilesPanel = new QWidget(this);
    FilesPanel->setObjectName("FilesPanel");
    auto* filesLayout = new QVBoxLayout(FilesPanel);
    filesLayout->setContentsMargins(0, 0, 0, 0);

    // Options above the list.
    auto* what = new QGroupBox("What to play", Panel3);
    auto* whatLayout = new QVBoxLayout(what);
    rbPlayFavList = new QRadioButton("Files in the Favorites List below", what);
    rbPlayFavList->setObjectName("rbPlayFavList");
    rbPlayFolder = new QRadioButton("Files in the Folder List below", what);
    rbPlayFolder->setObjectName("rbPlayFolder");
    // One of the two sources has to be on from the start, since HasFilesToPlay tests only
    // rbPlayFavList and takes anything else as the folder.
    rbPlayFolder->setChecked(true);
    cbRememberChoice = new QCheckBox("Remember this choice in the future", what);
    cbRememberChoice->setObjectName("cbRememberChoice");
    cbPlaySubFolders = new QCheckBox("Include sub-folders", what);
    cbPlaySubFolders->setObjectName("cbPlaySubFolders");
    // The element type is spelled out because the list mixes radio buttons and check boxes, from
    // which the compiler cannot deduce a common pointer type.
    for (QWidget* w :
         std::initializer_list<QWidget*>{rbPlayFavList, rbPlayFolder, cbRememberChoice, cbPlaySubFolders})
        whatLayout->addWidget(w);

    auto* order = new QGroupBox("Sequence", Panel3);
    order->setObjectName("rgPlayingOrder");
    auto* orderLayout = new QVBoxLayout(order);
    // The position in this array is the order's number: it indexes rgPlayingOrder, is returned by
    // PlayingOrder and is stored in the settings. Moving a text would change the meaning of values
    // already saved.
    const char* orders[] = {"First to last", "Selected to last", "Random", "Selected files"};
    auto* orderGroup = new QButtonGroup(order);
    for (int i = 0; i < 4; ++i) {
        rgPlayingOrder[size_t(i)] = new QRadioButton(orders[i], order);
        orderGroup->addButton(rgPlayingOrder[size_t(i)], i);
        orderLayout->addWidget(rgPlayingOrder[size_t(i)]);
    }
    rgPlayingOrder[0]->setChecked(true);
    cbRepeatplay = new QCheckBox("Repeat", order);
    cbRepeatplay->setObjectName("cbRepeatplay");
    cbRepeatplay->setToolTip("Repeat the list (not To Files)");
    orderLayout->addWidget(cbRepeatplay);

    auto* outputBox = new QGroupBox("Output", Panel3);
    auto* outputLayout = new QGridLayout(outputBox);
    // Alt+S, Alt+F and Alt+P are the toolbar's "Play to Speakers", the File menu and the Play menu.
    btnPlaySpeakers = new QPushButton("To Spea&kers", outputBox);
    btnPlaySpeakers->setObjectName("btnPlaySpeakers");
    btnPlayFiles = new QPushButton("To Fi&les", outputBox);
    btnPlayFiles->setObjectName("btnPlayFiles");
    btnNextSong = new QPushButton("&Go to next", outputBox);
    btnNextSong->setObjectName("btnNextSong");
    btnPrevSong = new QPushButton("Go to p&rev", outputBox);
    btnPrevSong->setObjectName("btnPrevSong");
    outputLayout->addWidget(btnPlaySpeakers, 0, 0);
    outputLayout->addWidget(btnPlayFiles, 0, 1);
    outputLayout->addWidget(btnPrevSong, 1, 0);
    outputLayout->addWidget(btnNextSong, 1, 1);

    auto* optionsBox = new QGroupBox("Playlist options", Panel3);
    auto* optionsLayout = new QVBoxLayout(optionsBox);
    cbKeepVisible = new QCheckBox("Keep page visible", optionsBox);
    cbKeepVisible->setObjectName("cbKeepVisible");
    cbAutoplay = new QCheckBox("Play immediately when DBL-Clicked", optionsBox);
    cbAutoplay->setObjectName("cbAutoplay");
    optionsLayout->addWidget(cbKeepVisible);
    optionsLayout->addWidget(cbAutoplay);

    auto* top = new QHBoxLayout;
    top->addWidget(what);
    top->addWidget(order);
    top->addWidget(outputBox);
    top->addWidget(optionsBox);
    top->addStretch();

    // The list and its buttons.
    gbFavList = new QGroupBox("Favorites List", Panel3);
    gbFavList->setObjectName("gbFavList");
    QFont bold = gbFavList->font();
    bold.setBold(true);
    gbFavList->setFont(bold);
    auto* listLayout = new QVBoxLayout(gbFavList);
    auto* tools = new QHBoxLayout;
    btnSavePlayList = TextToolButton(gbFavList, "btnSavePlayList", "Save");
    btnSaveAs = TextToolButton(gbFavList, "btnSaveAs", "Save As...");
    btnOpenList = TextToolButton(gbFavList, "btnOpenList", "Open list", "Open a playlist file");
    btnClearList = TextToolButton(gbFavList, "btnClearList", "Clear list", "Clear the list");
    btnDelFromPlayList =
        TextToolButton(gbFavList, "btnDelFromPlayList", "Delete songs", "Delete selected song from the list");
    btnAddCurrent =
        TextToolButton(gbFavList, "btnAddCurrent", "Add current", "Add currently open song to the list");
    btnAddToPlaylist = TextToolButton(gbFavList, "btnAddToPlaylist", "Add files...");
    for (QToolButton* b : {btnSavePlayList, btnSaveAs, btnOpenList, btnClearList, btnDelFromPlayList,
                           btnAddCurrent, btnAddToPlaylist})
        tools->addWidget(b);
    tools->addStretch();
    lbPlayList = new QListWidget(gbFavList);
    lbPlayList->setObjectName("lbPlayList");
    lbPlayList->setToolTip("Double-click to open file");
    lbPlayList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    btnMoveItemUp = new QPushButton(QString::fromUtf8("\xE2\x96\xB2"), gbFavList);
    btnMoveItemUp->setObjectName("btnMoveItemUp");
    btnMoveItemUp->setToolTip("Move song up");
    // Holding the button sends repeated clicks, so a song can travel several rows;
    // btnMoveItemUpClick disables the button at the top, which ends the repeat.
    btnMoveItemUp->setAutoRepeat(true);
    btnMoveItemDn = new QPushButton(QString::fromUtf8("\xE2\x96\xBC"), gbFavList);
    btnMoveItemDn->setObjectName("btnMoveItemDn");
    btnMoveItemDn->setToolTip("Move song down");
    btnMoveItemDn->setAutoRepeat(true);
    auto* moves = new QVBoxLayout;
    moves->addWidget(btnMoveItemUp);
    moves->addWidget(btnMoveItemDn);
    moves->addStretch();
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(lbPlayList, 1);
    listRow->addLayout(moves);
    listLayout->addLayout(tools);
    listLayout->addLayout(listRow);

    auto* panelLayout = new QVBoxLayout(Panel3);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addLayout(top);
    panelLayout->addWidget(gbFavList, 1);

    // The splitter becomes the parent of both panels. LoadList relies on this when it looks for
    // the splitter through Panel3->parentWidget().
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Panel3);
    split->addWidget(FilesPanel);
    // Gives extra height to FilesPanel when the window grows; Panel3 keeps its size.
    split->setStretchFactor(1, 1);
    split->setSizes({260, 400});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
}

// The buttons and boxes are connected through clicked, not toggled. Init and SetPlayingOrder can
// therefore set them from the settings without writing the same values back.
void TPlaylistFrame::Connect()
{
    connect(btnSavePlayList, &QToolButton::clicked, this, &TPlaylistFrame::btnSavePlayListClick);
    connect(btnSaveAs, &QToolButton::clicked, this, &TPlaylistFrame::Saveas1Click);
    // True means a file is asked for first and a read problem is reported; Init calls the same
    // method with false.
    connect(btnOpenList, &QToolButton::clicked, this, [this] { btnOpenListClick(true); });
    connect(btnClearList, &QToolButton::clicked, this, &TPlaylistFrame::btnClearListClick);
    connect(btnDelFromPlayList, &QToolButton::clicked, this, &TPlaylistFrame::btnDelFromPlayListClick);
    connect(btnAddCurrent, &QToolButton::clicked, this, &TPlaylistFrame::btnAddCurrentClick);
    connect(btnAddToPlaylist, &QToolButton::clicked, this, &TPlaylistFrame::btnAddToPlaylistClick);
    connect(btnMoveItemUp, &QPushButton::clicked, this, &TPlaylistFrame::btnMoveItemUpClick);
    connect(btnMoveItemDn, &QPushButton::clicked, this, &TPlaylistFrame::btnMoveItemDnClick);
    connect(lbPlayList, &QListWidget::itemSelectionChanged, this, &TPlaylistFrame::lbPlayListClick);
    connect(lbPlayList, &QListWidget::itemDoubleClicked, this, &TPlaylistFrame::lbPlayListDblClick);
    connect(btnPlaySpeakers, &QPushButton::clicked, this, &TPlaylistFrame::btnPlaySpeakersClick);
    connect(btnPlayFiles, &QPushButton::clicked, this, &TPlaylistFrame::btnPlayFilesClick);
    connect(btnNextSong, &QPushButton::clicked, this, &TPlaylistFrame::btnNextSongClick);
    connect(btnPrevSong, &QPushButton::clicked, this, &TPlaylistFrame::btnPrevSongClick);
    for (QRadioButton* r : rgPlayingOrder)
        connect(r, &QRadioButton::clicked, this, &TPlaylistFrame::PlayOrderClick);
    connect(cbRepeatplay, &QCheckBox::clicked, this,
            [this](bool on) { UserWrite(cbRepeatplay, "Playlist", "Repeat play", on); });
    connect(cbKeepVisible, &QCheckBox::clicked, this,
            [this](bool on) { UserWrite(cbKeepVisible, "Files", "Keep playlists visible", on); });
    // The explorer is told as well, so a double-click there follows the new choice without reading
    // the settings again.
    connect(cbAutoplay, &QCheckBox::clicked, this, [this](bool on) {
        UserWrite(cbAutoplay, "Files", "Playlist autoplay", on);
        if (explorer_) explorer_->SetAutoStart(on);
    });
    connect(cbPlaySubFolders, &QCheckBox::clicked, this, [this](bool on) {
        platform::IniFile(folders_.settingsFile).WriteBool("Files", "Play SubFolders", on);
    });
    for (QRadioButton* source : {rbPlayFavList, rbPlayFolder})
        connect(source, &QRadioButton::clicked, this, [this] {
            // Terminating is tested first so that no message box appears during shutdown.
            // HasFilesToPlay reports an empty source itself, so picking one shows the message at
            // once and leaves the other controls as they were.
            if (main_.Terminating() || !HasFilesToPlay()) return;
            cbAutoplay->setEnabled(false);
            for (QRadioButton* r : rgPlayingOrder)
                r->setEnabled(true);
        });
}

// A click on a check box writes its key (a click is always the user's: code sets the boxes silently).
void TPlaylistFrame::UserWrite(QWidget*, const char* section, const char* key, bool value)
{
    // Without a settings file the click still changes the box, but nothing is stored.
    if (platform::FileExists(folders_.settingsFile))
        platform::IniFile(folders_.settingsFile).WriteBool(section, key, value);
}

// Returns 0 to 3, and 0 also when no button is checked.
int TPlaylistFrame::PlayingOrder() const
{
    for (int i = 0; i < 4; ++i)
        if (rgPlayingOrder[size_t(i)]->isChecked()) return i;
    return 0;
}

// Takes numbers straight from the settings: anything outside 0 to 3, such as -1 or 7, selects the
// first order.
void TPlaylistFrame::SetPlayingOrder(int order)
{
    rgPlayingOrder[size_t(order >= 0 && order < 4 ? order : 0)]->setChecked(true);
    // Reads the order back instead of using the argument, which may have been out of range.
    // Sub-folders can be chosen only for the two orders that do not depend on selected rows.
    cbPlaySubFolders->setEnabled(PlayingOrder() == poFirstToLast || PlayingOrder() == poRandom);
}

void TPlaylistFrame::PlayOrderClick()
{
    const int order = PlayingOrder();
    // orderWritten_ holds the number last read or stored, so clicking the button that is already
    // on does not write the file again.
    if (order != orderWritten_) {
        platform::IniFile(folders_.settingsFile).WriteInteger("Playlist", "Play order", order);
        orderWritten_ = order;
    }
    cbPlaySubFolders->setEnabled(order == poFirstToLast || order == poRandom);
}

// Returns the paths in display order, missing files included, so the index of an entry equals its
// row. BuildPlayList depends on that.
std::vector<std::string> TPlaylistFrame::Entries() const
{
    std::vector<std::string> entries;
    entries.reserve(size_t(lbPlayList->count()));
    for (int i = 0; i < lbPlayList->count(); ++i)
        entries.push_back(lbPlayList->item(i)->text().toStdString());
    return entries;
}

// ---- Start-up and the list file ------------------------------------------------------------------

void TPlaylistFrame::Init()
{
    // The list shipped with the program is read where it is; a list of the user's own lives in AppPath.
    std::string defaultName = folders_.appPath + kDefaultList;
    // The first folder that has the file wins, so a copy in appPath hides the shipped ones. If
    // none has it, the name in appPath stays as the place for a later save.
    for (const std::string& folder : {folders_.appPath, folders_.exePath, folders_.shareDir})
        if (!folder.empty() && platform::FileExists(folder + kDefaultList)) {
            defaultName = folder + kDefaultList;
            break;
        }
    const platform::MemIniFile ini(folders_.settingsFile);
    FName = ini.ReadString("Files", "Last playlist", defaultName);
    // The default passed to ReadString covers an absent key; this covers a key stored with an
    // empty value, which LoadList writes when no list was found.
    if (FName.empty()) FName = defaultName;
    // When the remembered file is gone, its bare name is tried in the program's folders:
    // "/old/Mix.playlist" becomes appPath + "Mix.playlist". If that fails too, FName stays empty
    // and LoadList reads nothing.
    if (!platform::FileExists(FName)) {
        const std::string name = NameOf(FName);
        FName.clear();
        for (const std::string& folder : {folders_.appPath, folders_.exePath})
            if (!folder.empty() && platform::FileExists(folder + name)) {
                FName = folder + name;
                break;
            }
    }
    cbRememberChoice->setChecked(ini.ReadBool("Playlist", "Remember FileSource", false));
    // The main window's mode is the fallback here, so this must be read before SetPlaylistMode(0)
    // further down.
    FileSourceTag = ini.ReadInteger("Playlist", "File Source", main_.PlaylistMode());
    orderWritten_ = ini.ReadInteger("Playlist", "Play order", 0);
    // The stored number is kept unclamped in orderWritten_. With 9 in the file, the first order is
    // shown, and a click on it still writes 0 because 0 differs from 9.
    SetPlayingOrder(orderWritten_);
    cbRepeatplay->setChecked(ini.ReadBool("Playlist", "Repeat play", false));
    cbKeepVisible->setChecked(ini.ReadBool("Files", "Keep playlists visible", false));
    cbAutoplay->setChecked(ini.ReadBool("Files", "Playlist autoplay", false));
    cbPlaySubFolders->setChecked(ini.ReadBool("Files", "Play SubFolders", false));
    btnOpenListClick(false);
    // Clears the changed mark and puts the list's name in the title, also when no file was loaded.
    HasChanged(false);
    main_.SetPlaylistMode(0);
    // The remembered source counts only while the box is checked; in all other cases the page
    // starts with the folder.
    const bool favourites = cbRememberChoice->isChecked() && FileSourceTag == 1;
    (favourites ? rbPlayFavList : rbPlayFolder)->setChecked(true);
}

// Cancelling the dialog leaves both FName and the shown list untouched.
void TPlaylistFrame::btnOpenListClick(bool fromButton)
{
    if (fromButton) {
        const QString file =
            MessageBoxes::AskFileName({"Open Favorites List", Q(folders_.appPath), {}, kListFilter, false});
        if (file.isEmpty()) return;
        FName = file.toStdString();
        // A name typed without an extension gets one: "Mix" becomes "Mix.playlist", while
        // "Mix.txt" is kept.
        if (QFileInfo(file).suffix().isEmpty()) FName += ".playlist";
    }
    LoadList(fromButton);
}

// Shows the list named by FName. The old entries are cleared only after the file has been read, so
// a failed read does not empty the list.
void TPlaylistFrame::LoadList(bool tellFailure)
{
    PlaylistText list;
    const bool there = !FName.empty() && platform::FileExists(FName);
    // InputProblem gives the reason as text, empty when there is none. It is asked only for a file
    // the user picked; at start-up a failure stays silent.
    if (there && tellFailure)
        if (const std::string why = platform::InputProblem(FName); !why.empty())
            MessageBoxes::Error(Q(FName + ": " + why));
    if (there && ReadPlaylistFile(FName, list)) {
        lbPlayList->clear();
        // Kept for SaveTo, so that saving uses the encoding the list was read with.
        encoding = list.encoding;
        // Entries whose files are not there (a drive not mounted) stay in the list, shown as
        // missing; only the user removes them.
        for (const std::string& entry : list.entries)
            AddEntryItem(entry);
        gbFavList->setTitle("Favorites List: " + QFileInfo(Q(FName)).completeBaseName());
    }
    if (lbPlayList->count() > 0) SelectOnly(0);
    // Storing the path and restoring the height are extras; an exception from the settings file
    // must not stop the list from being usable.
    try {
        platform::IniFile ini(folders_.settingsFile);
        const int height = ini.ReadInteger("Playlist", "Favorites Height", 0);
        // Heights up to 200, Panel3's minimum, are ignored. The lower panel gets the rest but at
        // least 200: a stored 300 in a splitter of 660 gives 300 and 360, in one of 400 it gives
        // 300 and 200.
        if (auto* split = qobject_cast<QSplitter*>(Panel3->parentWidget()); split && height > 200)
            split->setSizes({height, std::max(200, split->height() - height)});
        if (platform::FileExists(folders_.settingsFile)) ini.WriteString("Files", "Last playlist", FName);
    } catch (...) {
    }
    EnablePlayListButtons(!batch.Exists());
}

// Returns false when writing fails; telling the user is left to the caller.
bool TPlaylistFrame::SaveTo(const std::string& fileName)
{
    return WritePlaylistFile(fileName, Entries(), encoding);
}

void TPlaylistFrame::btnSavePlayListClick()
{
    // The program folder is not the user's to write: the list shipped there is saved in AppPath.
    const std::string folder = FolderOf(FName);
    // Keeps the name and changes only the folder: a list shipped in exePath as "X.playlist" is
    // saved as appPath + "X.playlist". The empty tests keep an unset folder from matching a path
    // that has no folder part.
    if (FName.empty() || (!folders_.exePath.empty() && folder == folders_.exePath) ||
        (!folders_.shareDir.empty() && folder == folders_.shareDir))
        FName = folders_.appPath + (FName.empty() ? std::string(kDefaultList) : NameOf(FName));
    // On failure Saveas1Click asks for another place and calls this method again, so the two
    // alternate until a write succeeds or the user cancels. The changed mark stays on meanwhile.
    if (!SaveTo(FName)) {
        MessageBoxes::Error(Q("Oops - could not write the file " + FName));
        Saveas1Click();
        return;
    }
    main_.StatusText("List saved!");
    HasChanged(false);
    if (platform::FileExists(folders_.settingsFile))
        platform::IniFile(folders_.settingsFile).WriteString("Files", "Last playlist", FName);
}

void TPlaylistFrame::Saveas1Click()
{
    // A list without a name still needs a folder and a file name to suggest in the dialog.
    if (FName.empty()) FName = folders_.appPath + kDefaultList;
    const QString file = MessageBoxes::AskFileName({"Save Favorites List", QFileInfo(Q(FName)).path(),
                                                    QFileInfo(Q(FName)).fileName(), kListFilter, true});
    if (file.isEmpty()) return;
    FName = file.toStdString();
    if (QFileInfo(file).suffix().isEmpty()) FName += ".playlist";
    gbFavList->setTitle("Favorites List: " + QFileInfo(Q(FName)).completeBaseName());
    // Saving goes through the Save button's handler, so a name chosen inside the program's own
    // folders is moved to appPath here too.
    btnSavePlayListClick();
}

// Sets the flag and rebuilds the whole title, so repeated calls do not pile up asterisks:
// "Favorites List: Mix" becomes "Favorites List: Mix*".
void TPlaylistFrame::HasChanged(bool changed)
{
    PlaylistHasChanged = changed;
    QString title = "Favorites List";
    if (!FName.empty()) title += ": " + QFileInfo(Q(FName)).completeBaseName();
    gbFavList->setTitle(changed ? title + "*" : title);
}

// ---- Editing the list ----------------------------------------------------------------------------

void TPlaylistFrame::SelectOnly(int row)
{
    lbPlayList->clearSelection();
    if (row < 0 || row >= lbPlayList->count()) return;
    lbPlayList->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

// Constructing the item with the list as parent appends it and gives the list ownership. Whether
// the file exists is tested only now; the grey italic look does not follow later changes on the
// disk.
void TPlaylistFrame::AddEntryItem(const std::string& file)
{
    auto* item = new QListWidgetItem(Q(file), lbPlayList);
    if (!platform::FileExists(file)) {
        item->setForeground(lbPlayList->palette().brush(QPalette::Disabled, QPalette::Text));
        QFont font = item->font();
        font.setItalic(true);
        item->setFont(font);
        item->setToolTip("Missing: the file is not there");
    }
}

// Duplicates are accepted. Marking the list as changed is left to the callers, which do it once
// for a whole group of files.
std::string TPlaylistFrame::AppendToPlaylist(const std::string& file)
{
    AddEntryItem(file);
    SelectOnly(lbPlayList->count() - 1);
    return file;
}

// Follows the current row, not the selection. With three rows, row 0 allows only Down, row 1 both
// and row 2 only Up; -1 turns all three buttons off.
void TPlaylistFrame::EnableSelectionButtons()
{
    const int row = lbPlayList->currentRow();
    btnMoveItemUp->setEnabled(row > 0);
    btnMoveItemDn->setEnabled(row >= 0 && row < lbPlayList->count() - 1);
    btnDelFromPlayList->setEnabled(row >= 0);
}

// FName is kept, so a following Save goes to the same file.
void TPlaylistFrame::btnClearListClick()
{
    lbPlayList->clear();
    HasChanged(true);
    EnablePlayListButtons(!batch.Exists());
}

void TPlaylistFrame::btnDelFromPlayListClick()
{
    if (lbPlayList->selectedItems().isEmpty()) return;
    const int focused = lbPlayList->currentRow();
    // Runs from the end so that removing a row does not shift those still to be visited. takeItem
    // gives up the list's ownership, hence the delete.
    for (int i = lbPlayList->count() - 1; i >= 0; --i)
        if (lbPlayList->item(i)->isSelected()) delete lbPlayList->takeItem(i);
    // Keeps the focus near the same place: with five rows, the last two deleted and the focus on
    // row 4, min(4, 2) selects row 2. An emptied list gives -1.
    SelectOnly(std::min(focused, lbPlayList->count() - 1));
    HasChanged(true);
    EnablePlayListButtons(!batch.Exists());
}

void TPlaylistFrame::btnAddCurrentClick()
{
    const std::string file = main_.MidiFileName();
    if (file.empty()) return;
    AppendToPlaylist(file);
    HasChanged(true);
    EnablePlayListButtons(!batch.Exists());
}

void TPlaylistFrame::btnAddToPlaylistClick()
{
    // The list is not extended while the engine plays a batch.
    if (main_.EngineRunning() && batch.Exists()) return;
    const std::string current = main_.MidiFileName();
    QString folder, file;
    // The dialog starts at the open song if that file exists, otherwise in the stored MIDI folder,
    // or in appPath if none is stored.
    if (!current.empty() && platform::FileExists(current)) {
        folder = QFileInfo(Q(current)).path();
        file = QFileInfo(Q(current)).fileName();
    } else {
        folder =
            Q(platform::MemIniFile(folders_.settingsFile).ReadString("Files", "MidiPath", folders_.appPath));
    }
    const QString title = "Select files to add to the Favorites List";
    QStringList chosen;
    // A set askFilesToAdd replaces the dialog. In automatic mode without it nothing is chosen, so
    // no window waits for an answer.
    if (askFilesToAdd) {
        chosen = askFilesToAdd(title, folder, file);
    } else if (!MessageBoxes::Automatic()) {
        QFileDialog dialog(window(), title, folder,
                           "MIDI or Arrangement files (*.mid *.midi *.kar *.rmi *.c2arr *.cvarr)");
        // Keeps the dialog a real Qt widget, which is what AttachTopPane below is given to work
        // on.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        if (!file.isEmpty()) dialog.selectFile(file);
        AttachTopPane(dialog, hoOpenMidiOrArrangement);
        if (dialog.exec() == QDialog::Accepted) chosen = dialog.selectedFiles();
    }
    for (const QString& f : chosen)
        AppendToPlaylist(f.toStdString());
    if (!chosen.isEmpty()) HasChanged(true);
    EnablePlayListButtons(!batch.Exists());
}

// Files with other extensions are skipped silently, and if none is accepted the list does not
// count as changed.
void TPlaylistFrame::AddFiles(const QStringList& files)
{
    bool added = false;
    for (const QString& f : files)
        if (song::IsGoodFileExt(f.toStdString())) {
            AppendToPlaylist(f.toStdString());
            added = true;
        }
    if (!added) return;
    HasChanged(true);
    EnableSelectionButtons();
    EnablePlayListButtons(!batch.Exists());
}

void TPlaylistFrame::btnMoveItemUpClick()
{
    const int row = lbPlayList->currentRow();
    if (row > 0) {
        // The same item object is moved, so its missing-file look goes with it. Taking it out
        // shifts the current row, which is why the new row is selected explicitly.
        QListWidgetItem* item = lbPlayList->takeItem(row);
        lbPlayList->insertItem(row - 1, item);
        SelectOnly(row - 1);
        HasChanged(true);
    }
    // Must follow the move, since the ends of the list decide which buttons stay on.
    EnableSelectionButtons();
    lbPlayList->setFocus();
}

void TPlaylistFrame::btnMoveItemDnClick()
{
    const int row = lbPlayList->currentRow();
    if (row >= 0 && row < lbPlayList->count() - 1) {
        QListWidgetItem* item = lbPlayList->takeItem(row);
        // The index counts in the list without the taken item: with A, B, C and row 0, taking A
        // leaves B, C, and inserting at 1 gives B, A, C.
        lbPlayList->insertItem(row + 1, item);
        SelectOnly(row + 1);
        HasChanged(true);
    }
    EnableSelectionButtons();
    lbPlayList->setFocus();
}

void TPlaylistFrame::lbPlayListClick()
{
    // ShowSong changes the selection during a batch as well, and that must not turn the editing
    // buttons back on.
    if (!batch.Exists()) EnableSelectionButtons();
}

void TPlaylistFrame::lbPlayListDblClick()
{
    // Opening needs the Open button enabled again after playback, so events are pumped for at most
    // 11 rounds. If it is still disabled then, the test below gives up.
    if (main_.IsPlaying()) {
        main_.PlayClick(PlaylistSender::Other);
        for (int i = 0; i < 11 && !main_.OpenButtonEnabled(); ++i)
            platform::qt::PumpFor(50);
    }
    const int row = lbPlayList->currentRow();
    // The order matters: the user is asked about unsaved work only when a song can really be
    // opened, and a false from either save call cancels the opening. The row is read after the
    // pumping, which may have changed it.
    if (row < 0 || !main_.OpenButtonEnabled() || !main_.SaveMidiFileIfChanged() || !main_.SaveArr()) return;
    main_.OpenFile(lbPlayList->item(row)->text().toStdString(), false);
    if (!cbKeepVisible->isChecked()) main_.SetActivePage(3);
    if (cbAutoplay->isChecked()) main_.PlayClick(PlaylistSender::Other);
}

// Switches the page between editing (true) and a running batch (false). The row and count tests
// match EnableSelectionButtons, so a button is not enabled where it has nothing to act on.
void TPlaylistFrame::EnablePlayListButtons(bool enable)
{
    const int row = lbPlayList->currentRow();
    const int count = lbPlayList->count();
    btnDelFromPlayList->setEnabled(enable && row >= 0);
    btnMoveItemDn->setEnabled(enable && row >= 0 && row < count - 1);
    btnMoveItemUp->setEnabled(enable && row > 0);
    btnClearList->setEnabled(enable && count > 0);
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{btnOpenList, btnAddToPlaylist,
                                                                      btnPlaySpeakers, btnPlayFiles})
        b->setEnabled(enable);
    // These two work the other way round: they are for moving within a running batch.
    btnNextSong->setEnabled(!enable);
    btnPrevSong->setEnabled(!enable);
    EnableBrowserTools(enable);
    if (!enable) {
        addCurrentTag_ = btnAddCurrent->isEnabled();
        btnAddCurrent->setEnabled(false);
    } else {
        // Worked out afresh, because the open file may have changed while the buttons were off.
        UpdateAddCurrent();
    }
}

void TPlaylistFrame::UpdateAddCurrent()
{
    // Enabled while a file is open and no batch runs.
    const std::string file = main_.MidiFileName();
    // "<<" is not a path but the name ReopenLastSong passes to OpenFile, so it cannot be added to
    // the list.
    btnAddCurrent->setEnabled(!batch.Exists() && main_.PlaylistMode() == 0 && !file.empty() && file != "<<" &&
                              platform::FileExists(file));
}

// Builds style sheets from a scheme number. An empty colour removes the sheet and restores the
// default look, as scheme 1 does for both parts.
void TPlaylistFrame::SetColorScheme(int scheme)
{
    QString panel, buttons;
    QString title = "color: black";
    switch (scheme) {
    case 0:
    case 4:
        panel = "#D1E4D5";
        buttons = "#C0DCC0";
        break;
    case 1:
        title.clear();
        break;
    case 2:
        panel = buttons = "#A6CAF0";
        break;
    case 3:
        panel = buttons = "#C0C0C0";
        break;
    default:
        break;
    }
    // Numbers above 4 leave the present colours in place.
    if (scheme > 4) return;
    // The #Panel3 selector limits the background to the panel itself; a plain rule would pass it
    // on to the children.
    Panel3->setStyleSheet(panel.isEmpty() ? QString() : "#Panel3 { background: " + panel + " }");
    gbFavList->setStyleSheet(
        (buttons.isEmpty() ? QString() : "QGroupBox#gbFavList { background: " + buttons + "; ") +
        (buttons.isEmpty() ? QString() : title + " }"));
}

// ---- Batch play ----------------------------------------------------------------------------------

bool TPlaylistFrame::HasFilesToPlay()
{
    // Shows the message itself when the source is empty, so callers only return. For the
    // favourites it counts rows, missing files included.
    if (rbPlayFavList->isChecked()) {
        if (lbPlayList->count() > 0) return true;
        MessageBoxes::Error("No files to play in the list!");
        return false;
    }
    if (explorer_ && explorer_->ItemCount() > 0) return true;
    MessageBoxes::Error("No files to play in the folder!");
    return false;
}

void TPlaylistFrame::StartFromButton(PlaylistSender sender, bool abortKeys)
{
    if (!HasFilesToPlay()) return;
    // While a song plays, the button only stops it and starts nothing new.
    if (main_.IsPlaying()) {
        main_.PlayStop(); // a running batch goes on with its next song
        return;
    }
    // The keys are read as they are held now, not as of the last event. Both Ctrl and Shift must
    // be down; any other click sets the flag back to false.
    if (abortKeys) {
        const auto mods = QApplication::queryKeyboardModifiers();
        main_.SetAbortRender((mods & Qt::ControlModifier) && (mods & Qt::ShiftModifier));
    }
    main_.PlayClick(sender);
}

void TPlaylistFrame::btnPlaySpeakersClick()
{
    StartFromButton(PlaylistSender::Speakers, true);
}

void TPlaylistFrame::btnPlayFilesClick()
{
    // With false the abort flag is left as it is and the keys are not looked at.
    StartFromButton(PlaylistSender::Files, false);
}

void TPlaylistFrame::btnNextSongClick()
{
    StartFromButton(PlaylistSender::Other, true);
}

void TPlaylistFrame::btnPrevSongClick()
{
    // The flag is set before the stop, so it is already there when the batch picks its next song.
    main_.SetPlayPrev(true);
    main_.PlayStop();
}

// Collects what the batch needs to recognise songs already converted. An arrangement folder given
// to the page takes precedence over song::ArrPath.
SkipRule TPlaylistFrame::RuleOfOutput() const
{
    SkipRule rule;
    rule.skipConverted = output.skipConverted;
    rule.audioFileType = output.audioFileType;
    rule.destFolder = output.destFolder;
    rule.arrPath = folders_.arrPath.empty() ? song::ArrPath : folders_.arrPath;
    rule.audioFolder = output.folder;
    rule.appPath = folders_.appPath;
    return rule;
}

bool TPlaylistFrame::BuildPlayList()
{
    if (lbPlayList->count() == 0) return false;
    // EnablePlayListButtons turns it on again when the page returns to editing.
    btnAddToPlaylist->setEnabled(false);
    std::vector<bool> selected;
    for (int i = 0; i < lbPlayList->count(); ++i)
        selected.push_back(lbPlayList->item(i)->isSelected());
    const int order = PlayingOrder();
    // The selection flags and the current row refer to rows of the full list, so missing files may
    // be removed only after this call; removing them earlier would shift the rows.
    auto songs = FavouritesForBatch(Entries(), selected, lbPlayList->currentRow(), order);
    // Missing entries stay in the list but cannot be played.
    std::erase_if(songs, [](const std::string& song) { return !platform::FileExists(song); });
    return batch.Build(songs, order, main_.PlayTo(), RuleOfOutput(), 1);
}

void TPlaylistFrame::NextSong(bool previous)
{
    batch.NextSong(previous, main_.PlaylistMode());
}

void TPlaylistFrame::BatchStopped()
{
    batch.Abandon();
}

// Prepares a default folder, lets the user confirm it and returns false on a cancel. The default
// is the last output folder, else the open song's folder, else appPath, which also replaces a
// folder that does not exist.
bool TPlaylistFrame::GetPlayListToFolder()
{
    std::string folder = song::AudioOutputFolder;
    if (folder.empty()) {
        const std::string midi = main_.MidiFileName();
        folder = midi.empty() || midi == "<<" ? folders_.appPath : FolderOf(midi);
    }
    if (!platform::DirectoryExists(folder)) folder = folders_.appPath;
    // Strips trailing slashes but keeps the root: "/music/out//" becomes "/music/out" and "/"
    // stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    output.folder = folder;
    output.destFolder = 0;
    // With no one to ask, the result is the same as a cancel.
    if (!askOutputFolder) return false;
    if (!askOutputFolder(output)) return false;
    // Taken from output after the question, and only on acceptance, so a cancel does not change
    // the folder remembered for next time.
    song::AudioOutputFolder = output.folder;
    return true;
}

// ---- BatchHost -----------------------------------------------------------------------------------

void TPlaylistFrame::ProcessMessages()
{
    // Handlers can run inside this call, so the batch may find its state changed when it returns.
    QCoreApplication::processEvents();
}

bool TPlaylistFrame::IsPlaying()
{
    return main_.IsPlaying();
}

bool TPlaylistFrame::Terminating()
{
    return main_.Terminating();
}

void TPlaylistFrame::ShowSong(const std::string& song, int playlistMode)
{
    // In mode 2 the songs come from the folder, so the explorer shows them and the favourites keep
    // their selection.
    if (playlistMode == 2) {
        if (explorer_) explorer_->ShowSong(song);
        return;
    }
    lbPlayList->clearSelection();
    // Matches the full path. If a song is listed twice, the first row is marked even while the
    // second one plays.
    const QList<QListWidgetItem*> found = lbPlayList->findItems(Q(song), Qt::MatchExactly);
    if (!found.isEmpty()) lbPlayList->setCurrentItem(found.first(), QItemSelectionModel::ClearAndSelect);
    // Focus is taken only when this page is in front and the window is shown normally, so a batch
    // does not pull it away from other work.
    if (main_.ActivePage() == 0 && main_.ShownNormally()) lbPlayList->setFocus();
}

int TPlaylistFrame::OpenSong(const std::string& song)
{
    // OpenFile returns 0 on success. A result of 0 from here means the song failed to open or has
    // no tracks.
    return main_.OpenFile(song, true) == 0 ? main_.NumTracks() : 0;
}

void TPlaylistFrame::PlayStart(int playTo)
{
    main_.PlayStart(playTo);
    // NextPlayListItem counts from 0, so 2 in a batch of 10 shows "Playing 3 of 10". The file name
    // is inserted last, so a "%1" inside it is not taken for a placeholder.
    main_.StatusText(QString("Playing %1 of %2: %3")
                         .arg(batch.NextPlayListItem + 1)
                         .arg(batch.Count())
                         .arg(QFileInfo(Q(main_.MidiFileName())).fileName()));
}

void TPlaylistFrame::Wait(int)
{
    // The engine is created before PlayStart returns; nothing to wait for on the GUI thread.
}

void TPlaylistFrame::EnableListButtons(bool enable)
{
    EnablePlayListButtons(enable);
}

void TPlaylistFrame::EnableRepeat(bool enable)
{
    cbRepeatplay->setEnabled(enable);
}

bool TPlaylistFrame::RepeatChecked()
{
    return cbRepeatplay->isChecked();
}

void TPlaylistFrame::RepeatBatch()
{
    // A repeat always goes to the speakers, in line with the box's "not To Files" hint.
    main_.PlayClick(PlaylistSender::Speakers);
}

void TPlaylistFrame::ReopenLastSong()
{
    // The mode has to be 0 before UpdateAddCurrent, which keeps the button off in any other mode;
    // the file is opened before it too, since the button depends on the file's name.
    main_.SetPlaylistMode(0);
    main_.OpenFile("<<", false);
    UpdateAddCurrent();
}

void TPlaylistFrame::InfoBox(const std::string& text)
{
    MessageBoxes::Info(Q(text));
}

void TPlaylistFrame::EnableBrowserTools(bool enable)
{
    if (explorer_) explorer_->EnableTools(enable);
}

} // namespace shell::ui
