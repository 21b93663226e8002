#pragma once
// The file browser in the lower half of the main window's first page: a folder tree, a file list
// with the column "Arrangement" (the arrangement a MIDI file has, "@" when it holds the MIDI data),
// and a tool bar with history, view styles, file filters, favourite folders, auto-start and preview
// play. A double-click opens a song in the main window or gives a sound source to the focused
// track; the browser's folder is the source of folder batches.
#include "shell/ui/ShellMainWindow.h"

#include <QAbstractTableModel>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QComboBox;
class QListView;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolButton;
class QTreeView;

namespace shell::ui {

class FolderTree;
class TPlaylistFrame;

inline constexpr uint32_t WM_EXPLORERTOGGLE = 1039;

// The files of one folder: folders first, then the files the filter lets through (".zip" never),
// each with its arrangement column, read in one pass.
class ExplorerListModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column { colName, colSize, colType, colModified, colArrangement, colCount };
    explicit ExplorerListModel(QObject* parent = nullptr);

    void SetFolder(const QString& folder);
    void SetFilter(const QString& masks); // "*.mid;*.kar" or "*.*"
    void Refresh();
    QString Folder() const { return folder_; }
    const QFileInfo& Entry(int row) const { return entries_[size_t(row)]; }
    QString ArrangementText(int row) const { return arrangement_[size_t(row)]; }
    int RowOfPath(const QString& path) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    QString folder_;
    QStringList masks_{"*.*"};
    std::vector<QFileInfo> entries_;
    std::vector<QString> arrangement_;
};

class TExplorerForm : public QWidget
{
    Q_OBJECT
  public:
    TExplorerForm(ShellMainWindow& main, TPlaylistFrame& playlist, std::string settingsFile,
                  QWidget* parent = nullptr);
    ~TExplorerForm() override;

    void GetSavedFolder();
    void SaveSetup();
    // A folder batch from the list (PlaylistMode 2); false when none was built.
    bool BuildPlayList();
    void NextSong();

    // The list's folder and its items.
    QString Folder() const;
    bool SetFolder(const QString& folder); // false for a folder that does not exist
    int ItemCount() const;
    void ShowSong(const std::string& song);
    void EnableTools(bool enable);
    void SetAutoStart(bool on);

    // Handlers.
    void MsgExplorerToggle(int wParam);
    void ChangeFileFilter(int fileTypes);
    void JamShellList1DblClick();
    void JamShellList1SelectItem();
    void PreviewSelected(); // mouse or key released over the list in preview mode
    void LoadFavouriteFolders();
    void FavouriteFolderClick(const QString& folder);
    void Addcurrentfolder1Click();
    void btnFavFoldersClick();
    void btnViewStyleClick();
    void SetViewStyle(int style); // 0 large icons, 1 small icons, 2 list, 3 report
    void btnAddToPlaylistClick();
    void btnLocateMidifileClick();
    void btnPrevFolderClick();
    void btnForwFolderClick();
    void btnUpFolderClick();

    // Fields read by others.
    int FileTypes = 1;
    int ColumnWidth = 300;
    bool HasBeenVisible = false;
    std::string previewFile;
    bool previewPlaying = false;
    std::string origMidiFile;
    std::vector<bool> SelectedItem;

    QWidget* ToolBar2 = nullptr;
    QComboBox* JamShellCombo1 = nullptr;
    FolderTree* JamShellTree1 = nullptr;
    QTreeView* JamShellList1 = nullptr; // the report view; listIcons_ shows the icon and list styles
    QToolButton* btnPrevFolder = nullptr;
    QToolButton* btnForwFolder = nullptr;
    QToolButton* btnUpFolder = nullptr;
    QToolButton* btnViewStyle = nullptr;
    QToolButton* btnAddToPlaylist = nullptr;
    QToolButton* btnOpenFile = nullptr;
    QToolButton* btnFavFolders = nullptr;
    QToolButton* btnFilesFilter = nullptr;
    QToolButton* btnAutoStart = nullptr;
    QToolButton* btnPreviewPlay = nullptr;
    QToolButton* btnLocateMidifile = nullptr;
    QMenu* FavsPopupMenu = nullptr;
    QMenu* FileTypesMenu = nullptr;
    QMenu* ListViewTypes = nullptr;
    QAction* IsPercussionTrack = nullptr;
    ExplorerListModel* Model() const { return list_; }
    std::vector<int> SelectedRows() const;
    void SelectRow(int row, bool only = true);

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildToolBar();
    void BuildViews();
    void PostToSelf(uint32_t msg, int wParam);
    void ListFolderChanged(bool record);
    void UpdateHistoryButtons();
    QString FilterOfType(int fileTypes) const;
    std::string FavouritesSection() const;
    int CurrentRow() const;

    ShellMainWindow& main_;
    TPlaylistFrame& playlist_;
    std::string settingsFile_;
    ExplorerListModel* list_ = nullptr;
    QListView* listIcons_ = nullptr;
    QStackedWidget* listStack_ = nullptr;
    QActionGroup* fileTypeGroup_ = nullptr;
    QActionGroup* viewGroup_ = nullptr;
    QTimer* Timer1 = nullptr;
    QStringList history_;
    int historyIndex_ = -1;
    int favouriteCycle_ = 0;
    bool filterDown_ = true;
};

// The program's browser once it exists (it is made the first time the first page is shown).
inline TExplorerForm* ExplorerForm = nullptr;

} // namespace shell::ui
