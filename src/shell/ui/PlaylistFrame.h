#pragma once
// The favourites list on the main window's first page: the list and its file (".playlist"), the
// choice of what a batch plays (the list or the browser's folder), its order, and the batch itself:
// the frame builds the batch list and steps it song by song as the main window reports each end.
#include "shell/BatchList.h"
#include "shell/Playlist.h"
#include "shell/ui/ShellMainWindow.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace shell::ui {

class TExplorerForm;

// Where a batch to files writes and in which format (the output-folder dialog's answers).
struct BatchOutput
{
    int destFolder = 0; // 0 the songs' folders, 1 the arrangement folder, 2 the folder below
    bool skipConverted = true;
    std::string folder; // AudioOutputFolder
    int audioFileType = 0;
    int wavBitDepth = 0;
};

// The program's folders the frame reads and writes in.
struct ShellFolders
{
    std::string exePath, appPath, shareDir, arrPath; // each ending in '/'
    std::string settingsFile;
};

class TPlaylistFrame : public QWidget, private BatchHost
{
    Q_OBJECT
  public:
    TPlaylistFrame(ShellMainWindow& main, ShellFolders folders, QWidget* parent = nullptr);
    ~TPlaylistFrame() override;

    void SetExplorer(TExplorerForm* explorer);
    TExplorerForm* Explorer() const;

    // Start-up: settings and the last list.
    void Init();
    // The output-folder dialog of a batch to files (tests answer it).
    std::function<bool(BatchOutput&)> askOutputFolder;
    // The file dialog of "Add files..." (multiple selection).
    std::function<QStringList(const QString& title, const QString& folder, const QString& file)> askFilesToAdd;

    // Operations the main window and the browser call.
    bool BuildPlayList();
    void NextSong(bool previous);
    void EnablePlayListButtons(bool enable);
    bool GetPlayListToFolder();
    void AddFiles(const QStringList& files);
    void HasChanged(bool changed);
    bool HasFilesToPlay();
    // The batch was stopped by the transport: it ends and the file open before it comes back.
    void BatchStopped();
    // A file was opened or closed: "Add current" follows.
    void UpdateAddCurrent();
    void SetColorScheme(int scheme);

    // Handlers.
    void btnOpenListClick(bool fromButton = true);
    void btnSavePlayListClick();
    void Saveas1Click();
    void btnClearListClick();
    void btnDelFromPlayListClick();
    void btnAddCurrentClick();
    void btnAddToPlaylistClick();
    void btnMoveItemUpClick();
    void btnMoveItemDnClick();
    void lbPlayListClick();
    void lbPlayListDblClick();
    void btnPlaySpeakersClick();
    void btnPlayFilesClick();
    void btnNextSongClick();
    void btnPrevSongClick();

    // State.
    std::string FName;
    bool PlaylistHasChanged = false;
    TBatchList batch;
    BatchOutput output;
    TextEncoding encoding = TextEncoding::Utf8;
    std::string AppendToPlaylist(const std::string& file); // appends and focuses an entry
    void AddEntryItem(const std::string& file);            // an entry, marked when its file is missing
    std::vector<std::string> Entries() const;

    QListWidget* lbPlayList = nullptr;
    QGroupBox* gbFavList = nullptr;
    QToolButton* btnSavePlayList = nullptr;
    QToolButton* btnSaveAs = nullptr;
    QToolButton* btnOpenList = nullptr;
    QToolButton* btnClearList = nullptr;
    QToolButton* btnDelFromPlayList = nullptr;
    QToolButton* btnAddCurrent = nullptr;
    QToolButton* btnAddToPlaylist = nullptr;
    QPushButton* btnMoveItemUp = nullptr;
    QPushButton* btnMoveItemDn = nullptr;
    QRadioButton* rbPlayFavList = nullptr;
    QRadioButton* rbPlayFolder = nullptr;
    QCheckBox* cbRememberChoice = nullptr;
    QCheckBox* cbPlaySubFolders = nullptr;
    std::array<QRadioButton*, 4> rgPlayingOrder{};
    QCheckBox* cbRepeatplay = nullptr;
    QPushButton* btnPlaySpeakers = nullptr;
    QPushButton* btnPlayFiles = nullptr;
    QPushButton* btnNextSong = nullptr;
    QPushButton* btnPrevSong = nullptr;
    QCheckBox* cbKeepVisible = nullptr;
    QCheckBox* cbAutoplay = nullptr;
    QWidget* Panel3 = nullptr;
    QWidget* FilesPanel = nullptr;

    int PlayingOrder() const;
    void SetPlayingOrder(int order);
    int FileSourceTag = 0; // cbRememberChoice's tag: the source read at start-up
    SkipRule RuleOfOutput() const;

  private:
    void BuildControls();
    void Connect();
    void LoadList(bool tellFailure); // a list that cannot be read is named with the reason
    bool SaveTo(const std::string& fileName);
    void SelectOnly(int row);
    void EnableSelectionButtons();
    void PlayOrderClick();
    void UserWrite(QWidget* control, const char* section, const char* key, bool value);
    void StartFromButton(PlaylistSender sender, bool abortKeys);

    // BatchHost
    void ProcessMessages() override;
    bool IsPlaying() override;
    bool Terminating() override;
    void ShowSong(const std::string& song, int playlistMode) override;
    int OpenSong(const std::string& song) override;
    void PlayStart(int playTo) override;
    void Wait(int ms) override;
    void EnableListButtons(bool enable) override;
    void EnableRepeat(bool enable) override;
    bool RepeatChecked() override;
    void RepeatBatch() override;
    void ReopenLastSong() override;
    void InfoBox(const std::string& text) override;
    void EnableBrowserTools(bool enable) override;

    ShellMainWindow& main_;
    ShellFolders folders_;
    QPointer<TExplorerForm> explorer_;
    int orderWritten_ = 0; // rgPlayingOrder's tag
    bool addCurrentTag_ = true;
};

// The program's favourites frame while it exists.
inline TPlaylistFrame* PlaylistFrame = nullptr;

} // namespace shell::ui
