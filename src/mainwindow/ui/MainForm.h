#pragma once
// The main window: creation (settings file, folders, encoders, fallback GM bank, song object),
// first show (instance socket, docking, default SoundFont, pages, start file), the close query and
// close (every save question first, then the settings and the release of the song), and the frame:
// four pages, the six synth tabs whose windows can float, colour schemes and the key handling.
//
// Other windows plug in through three things the window offers:
//   - Song(): the program's SongSignals (the song document's announcements as Qt signals); every
//     window connects to it once and makes its changes through Song().Document();
//   - Ui(): typed pointers to the window's own controls and menus (object names are kept for
//     tests and style sheets), so a window adds its commands without looking anything up by name;
//   - Hooks(): the questions and entry points that need exactly one answer; a hook left empty
//     does nothing (or, where noted, takes the answer that loses nothing).
// Usage:
//   TMainForm& form = *MainForm;
//   connect(&form.Song(), &SongSignals::songOpened, this, &TEventsForm::SongOpened);
//   form.Ui().mnuTools->addAction(myCommand);
//   form.Hooks().vstHasChanged = [] { return ...; };
#include "mainwindow/SongDocument.h"
#include "platform/qt/InstanceLink.h"
#include "shell/SettingsFile.h"
#include "shell/StartupRules.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;

namespace banks {
class TSf2Riff;
}
namespace platform {
class MemIniFile;
class IniFile;
struct Message;
} // namespace platform

namespace mainwindow::ui {

class TabDockable;
class TTracksGrid;
class GridOpenHost;
class SoundSourceWindows;
class SongSignals;
class TArrangementMenus;
class TMixerPanel;
class TRowCommands;
class TProgramMenus;
class TScaleTuningForm;
class TTrackEditForm;
class TPanSpreadDefaultsForm;

// Pages of PageControl1 and of SynthPageControl.
enum class MainPage : int { Files = 0, PianoRoll = 1, MidiEvents = 2, PlugAndPlay = 3 };
enum class SynthPage : int { SynthRack = 0, TrackEdit, OtherOptions, VuMeters, PresetData, Instruments };
inline constexpr int kSynthPages = 6;

// Messages the main window handles (numbers of this window).
inline constexpr uint32_t WM_OPENPENDING = 1040;
inline constexpr uint32_t WM_OPENSTARTFILE = 1041;
inline constexpr uint32_t WM_STARTPLAY = 1042;
inline constexpr uint32_t WM_QUERYPLAYING = 1043;
inline constexpr uint32_t WM_OPENATOMFILE = 1053;
inline constexpr uint32_t WM_PLAYENDED = 1046;
inline constexpr uint32_t WM_PLAYPOSITION = 1047;
inline constexpr uint32_t WM_WAVEIN_DATA = 1038;

// Folders and outside state the window starts from; tests give it a private tree.
struct MainFormEnvironment
{
    std::string exePath; // every folder ends with '/'
    std::string appPath;
    std::string documentsPath;
    std::string dataPath;     // the folder for application data when the settings name none
    std::string shareDir;     // installed program data
    std::string registryFile; // empty: the per-user registry file
    QString socketPath;       // empty: no instance socket
    QStringList arguments;    // command line without the program name
    std::vector<std::string> systemGmBanks;

    static MainFormEnvironment FromSystem(const QStringList& arguments);
    // Program data ("demo.mid"): AppPath, then the program folder, then the share folder.
    std::string FindProgramFile(const std::string& name) const;
};

// The bank pool as the main window uses it.
class BankPoolPort
{
  public:
    virtual ~BankPoolPort() = default;
    // Opens the default SoundFont; false when it cannot be read.
    virtual bool OpenDefaultSoundFont(const std::string& fileName, bool romWarning) = 0;
    virtual void Clear() = 0;
};
// The program's pool (banks::Sf2Pool and banks::DefaultSf2).
std::unique_ptr<BankPoolPort> MakeProgramBankPool();

// The main window's own controls, built in code with the object names in comments.
struct MainFormUi
{
    // Tool bar.
    QToolButton* btnOpenDlg = nullptr;
    QToolButton* btnSaveArr = nullptr;
    QToolButton* btnSaveMidi = nullptr;
    QToolButton* btnPlayToLine = nullptr;
    QToolButton* btnPlayToFile = nullptr;
    QToolButton* btnPlayToBoth = nullptr;
    QToolButton* btnRecord = nullptr;
    QToolButton* btnShowKeyBoard = nullptr;
    QToolButton* btnPlayerPiano = nullptr;
    QToolButton* btnSFManager = nullptr;
    QToolButton* btnSetup = nullptr;
    QToolButton* btnExit = nullptr;
    // Menus of the menu bar ("File1", "Edit0", "View1", "Play1", "SF2Tools1", "Help1") and the
    // track pop-up menus, which are also sub-menus of Edit.
    QMenu* mnuFile = nullptr;
    QMenu* mnuEdit = nullptr;
    QMenu* mnuView = nullptr;
    QMenu* mnuPlay = nullptr;
    QMenu* mnuTools = nullptr;
    QMenu* mnuHelp = nullptr;
    QMenu* pmTracksInfo = nullptr;
    QMenu* pmTrackExtras = nullptr;
    QAction* OpenDlg = nullptr; // "Open MIDI/Arrangment file" (Ctrl+O)
    QAction* Exit1 = nullptr;
    // Pages.
    QTabWidget* PageControl1 = nullptr;
    QTabWidget* SynthPageControl = nullptr;
    QToolButton* btnShowtabWindow = nullptr;
    QSplitter* TracksSplitter = nullptr; // synth tabs above the track area
    // Track area of the tracks page.
    QFrame* TrackToolsPanel = nullptr;
    QPushButton* btnNewTrack = nullptr;
    QPushButton* btnAddLayer = nullptr;
    QPushButton* btnDeleteTrack = nullptr;
    QPushButton* btnPlaySolo = nullptr;
    QPushButton* btnPlayAll = nullptr;
    QPushButton* btnFitCols = nullptr;
    QFrame* pbAllNotes = nullptr; // the all-notes strip; its paint belongs to the piano roll
    QFrame* imLine = nullptr;     // the play-position line over the strip
    TTracksGrid* TrackInfoGrid = nullptr;
    QFrame* paMixerScale = nullptr;
    QTabWidget* MixerPageControl = nullptr;
    // Status bar panels 0..2.
    std::array<QLabel*, 3> StatusPanels{};
};

// Entry points of other windows and commands that the main window calls.
struct MainFormHooks
{
    std::function<int(bool noMessages)> openFile; // opens MidiFileName/ArrFilename; 0 = success
    std::function<bool()> saveArrangement;       // the save question of a changed arrangement; false = Cancel
    std::function<bool()> vstHasChanged;         // a plug-in editor holds unsaved programs
    std::function<bool()> saveMidiFileIfChanged; // the save question of changed MIDI data; false = Cancel
    std::function<bool()> playlistChanged;
    std::function<void()> savePlaylist;
    std::function<void()> runUpdateCheck;
    std::function<void()> playClick;           // play or stop with "Play to Speakers"
    std::function<void()> playKey;             // the play key (space or Home); none: playClick
    std::function<void(int playTo)> startPlay; // WM_STARTPLAY: 1 speakers, 2 file, 3 both
    std::function<bool()> enginePlaying;       // an engine exists
    std::function<bool()> engineSounding;      // tests: an engine produces sound (WM_QUERYPLAYING)
    std::function<void()> stopEngine;          // stops playback and waits for the engine
    std::function<void()> playEnded;           // WM_PLAYENDED
    std::function<void(const QStringList& files)> addFilesToPlaylist; // files dropped off the tracks page
    std::function<void(int32_t tick)> pianoRollCursorTo; // the piano roll's cursor goes to a tick
    // Windows of other parts behind the View, Edit and Help commands; an item whose hook is empty
    // is disabled.
    std::function<void()> showKeyboard;    // "Show Virtual Midi Keyboard" (the playable keyboard)
    std::function<void()> showPlayerPiano; // "Show Player Piano"
    std::function<void(bool on)> showPopupHints;
    std::function<bool()> playControlsOn; // the settings' "show play controls" box
    std::function<void()> togglePlayControls;
    std::function<void(bool show)> showPlayControlsWindow;
    std::function<void()> showSettings; // "Setup and Options"
    std::function<void()> showAbout;
    std::function<void()> showVersionNotes;
    // Page changes: the file browser on page 0, the piano roll on page 1, the synth pages' views
    // (presets, splits, a VST instrument's editor), the GIGA-dimension window.
    std::function<void()> filesPageShown;
    std::function<void()> pianoRollPageShown;
    std::function<void(int synthPage, int track)> synthPageShown;
    std::function<void()> hideGigaDimensions;
    // A live keyboard engine runs; end it (keys off, a pause, stop, wait).
    std::function<bool()> keyboardEngineRunning;
    std::function<void()> endKeyboardEngine;
    // State of other parts that the command enabling reads.
    std::function<bool()> previewPlaying;
    std::function<int()> armedTrack;    // the track armed for audio recording, 0 none
    std::function<int()> numVstEffects; // installed VST effects
    // The companion editor's link (a running editor, opening a bank in it, the link's id).
    std::function<bool()> quilletRunning;
    std::function<void(std::shared_ptr<banks::TSf2Riff> bank, int bankNr, int preset)> openInQuillet;
    std::function<int64_t()> quilletLinkId;
    // Starts a program with arguments (tests record it); empty: a detached process.
    std::function<bool(const QString& program, const QStringList& arguments, const QString& folder)>
        startProgram;
    std::function<void(int scheme)> colorSchemeChanged; // passed on to the synth panel and others

    // WM_WAVEIN_DATA: the input's level (the peak) for an armed or recording audio track.
    std::function<void(int track, int peak)> waveInData;

    std::function<bool(int key)> presetsKeyPressed;
    // The playable keyboard lent to a bank window's preview: its notes play the previewed preset
    // until it is given back (floating and hidden again); its computer keys (true when used).
    std::function<QWidget*()> previewKeyboard;
    std::function<void()> releasePreviewKeyboard;
    std::function<bool(int key, bool down)> previewKeyboardKey;
    std::function<void()> deleteNote;         // the piano roll's selected note
    std::function<void()> releasePlugIns;     // all VST plug-ins, last of all at close
    std::function<void()> showShortcuts;      // the keyboard-shortcut list, modally
    std::function<void()> getDefaultOptions;  // other options from the settings file when no file opens
    std::function<void()> saveDefaultOptions; // other options into the settings file at close
    // Other options into an arrangement the writer saves (nullptr: into the settings file).
    std::function<void(platform::MemIniFile* arr)> saveOtherOptions;
    std::function<void()> saveKnownBanks;       // the sound-file manager's index at close
    std::function<void()> removeExtractedFiles; // banks unpacked during this run
    std::function<void()> initAsio;             // the settings window lists the low-latency drivers
    std::function<void()> saveWindowStates;     // other windows store their state, before the song goes
    std::function<void(bool volumeLanes)> automationSaved; // the automation lanes were written
    std::function<bool()> practiceVisible;     // the practice window is open (no change marks meanwhile)
    std::function<bool()> previewAsPercussion; // a previewed song of one or two tracks plays as drums
    std::function<std::string(const std::string& midiFile)> findArrFile; // the arrangement of a MIDI file

    // State of other windows that the close handler stores; a key without its provider is left as it is.
    std::function<bool()> freezeVolumes;
    std::function<double()> currentVolL, currentVolR; // the synth panel's master volumes
    std::function<bool()> showDarkKeys;
    std::function<int()> focusedTrack;
    std::function<bool()> lyricsVisible;
    std::function<bool()> rememberFileSource;
    std::function<bool()> favouritesSelected;
    std::function<int()> favoritesHeight;
    std::function<int()> eventsListWidth;

    // Calls visit(name, filled) for every hook above (the program's hook check).
    void Visit(const std::function<void(const char* name, bool filled)>& visit) const;
};

class TMainForm : public QMainWindow
{
    Q_OBJECT
  public:
    explicit TMainForm(MainFormEnvironment environment, std::unique_ptr<BankPoolPort> pool = {},
                       QWidget* parent = nullptr);
    ~TMainForm() override;

    MainFormHooks& Hooks() { return hooks_; }
    const MainFormUi& Ui() const { return ui_; }
    // The song document's announcements; every window connects here once.
    SongSignals& Song() const { return *song_; }
    mainwindow::SongDocument& Document() const { return document_; }
    // The open menu, the recent lists and the file and save commands.
    TArrangementMenus& Menus() const { return *menus_; }
    // The track mixer beside the grid.
    TMixerPanel* Mixer() const { return mixer_; }
    // Adding, removing and re-channelling track rows; the program and sound-file menus.
    TRowCommands* RowCommands() const { return rows_; }
    TProgramMenus* ProgramMenus() const { return programMenus_; }
    // The scale tuning in force (its window, shown modally by ShowScaleTuning).
    TScaleTuningForm* ScaleTuning() const { return scaleTuning_; }
    void ShowScaleTuning();
    TTrackEditForm* TrackEdit() const { return trackEdit_; }
    TPanSpreadDefaultsForm* PanSpread() const { return panSpread_; }
    // The pan-spread window for the selected tracks.
    void PanSpreadCommand();

    // The enabled state of every track and play command (track 0: the focused one; stopping:
    // the engine counts as quiet), applied to the controls of all windows by object name.
    void EnableButtons1(int track = 0, bool stopping = false);
    // Commands of the View, Edit, SF2-Tools and Help menus.
    void mnuQuilletClick();
    void Help2Click();
    void btnSetupClick();
    void LMDTrayIconDblClick();
    void MinimizetoTray1Click(bool on);
    // Enables and disables the window's own controls from the document's state.
    void Stabilize();
    // Status bar panel 0..2.
    void StatusText(int panel, const QString& text);

    // The windows docked into the synth tabs and the first three pages; set before the first show
    // (a tab without a window gets a placeholder).
    void SetSynthTabWindow(SynthPage page, QWidget* window);
    void SetPageWindow(MainPage page, QWidget* window);
    QWidget* SynthTabWindow(SynthPage page) const;
    TabDockable* Dockable(SynthPage page) const;

    // Event handlers.
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();

    void SetActivePage(int index);
    // The volume and pan the song's files set for every track (shown in the grid).
    void SetDefVolAndPan();
    void PageControl1Change();
    void SynthPageControlChange(bool fromUser);
    void btnShowtabWindowClick();
    void ColorScheme(int scheme);
    int CurrentColorScheme() const { return colorScheme_; }
    // True when the key was handled and goes no further.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void SetLiveMidiInput(bool on) { liveMidiInput_ = on; }
    bool LiveMidiInput() const { return liveMidiInput_; }

    // Messages from the instance socket and from the window itself.
    int32_t HandleMessage(uint32_t msg, int32_t wParam, int32_t lParam, const QString& text = {});
    void MsgOpenPending(int32_t track, int32_t page);
    // Files dropped on the window: the tracks page opens the first, other pages add all to the playlist.
    void JamDropFiles1Drop(const QStringList& files);
    void MsgStartupOpen();
    void MsgOpenAtomFile(const QString& file);
    // WM_PLAYPOSITION: the play-position line over the all-notes strip moves to the tick (0: the left edge).
    void MsgPlayPosition(uint32_t tick);
    int32_t MsgIsPlaying() const;

    // Ends the run without writing anything into the settings file: stops the engine and makes the
    // close do nothing (the settings window's Reset and Restore, before the program starts again).
    void EndWithoutSaving();

    // State for the other parts of the window and for tests.
    bool Terminating() const { return terminating_; }
    bool StartedUp() const { return startedUp_; }
    // The start file went to a copy of the program that was already running.
    bool HandedOver() const { return handedOver_; }
    const shell::SettingsLocation& Settings() const { return settings_; }
    const MainFormEnvironment& Environment() const { return env_; }
    QTabWidget* PageControl() const { return ui_.PageControl1; }
    QTabWidget* SynthPageControl() const { return ui_.SynthPageControl; }
    QFrame* TrackToolsPanel() const { return ui_.TrackToolsPanel; }
    QFrame* MixerScalePanel() const { return ui_.paMixerScale; }
    TTracksGrid* Grid() const { return ui_.TrackInfoGrid; }
    const QStringList& RecentFiles() const { return recentFiles_; }
    // The recent list the close handler stores, newest first.
    void SetRecentFiles(const QStringList& files) { recentFiles_ = files; }
    platform::qt::InstanceServer* InstanceLink() const { return instance_; }

    // The song's file names are the document's (these are aliases, not copies).
    std::string& MidiFileName;
    std::string& ArrFilename;
    std::string& MidiPath;
    std::string BuiltInGMFile;
    std::string DefaultSf2File;
    std::string AudioFilesPath;
    shell::EncoderSet Encoders;
    bool ShowVersionNotes = false;
    bool AssignToAll = false;
    bool CannotClose = false;
    bool ReadArrData = true;

  signals:
    void startFileOpened(const QString& file);
    // The main page shown changed (also when the program sets it).
    void pageChanged(int page);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void BuildFrame();
    void BuildMenus();
    void CreateScaleTuning();
    void CreateTrackWindows();
    void BuildCommandMenus();
    void BuildTray();
    void EndKeyboardEngine();
    void IniNotFound();
    void ExitApp();
    bool PublishInstance();
    bool DefaultSoundFontAtStart(platform::MemIniFile& ini);
    void SetDefSf2FileClick();
    void ReadRecentFiles(platform::MemIniFile& ini);
    void ApplyWindowState(platform::MemIniFile& ini);
    // Most of the available screen, centred.
    void FitToScreen();
    void WaitTimerTimer();
    void RestoreFloatingTabs();
    void WriteCloseSettings();
    void ReleaseSong();
    int OpenFile(bool noMessages);
    int OpenRequestedFile();
    bool SaveArr();
    bool EngineExists() const;
    void Trace(const std::string& text) const;

    mainwindow::SongDocument& document_;
    SongSignals* song_ = nullptr;
    TArrangementMenus* menus_ = nullptr;
    TMixerPanel* mixer_ = nullptr;
    TRowCommands* rows_ = nullptr;
    TProgramMenus* programMenus_ = nullptr;
    TScaleTuningForm* scaleTuning_ = nullptr;
    TTrackEditForm* trackEdit_ = nullptr;
    TPanSpreadDefaultsForm* panSpread_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool minimizeToTray_ = false;
    int audioOutputPort_ = -1;
    MainFormUi ui_;
    MainFormEnvironment env_;
    std::unique_ptr<BankPoolPort> pool_;
    MainFormHooks hooks_;
    shell::SettingsLocation settings_;
    std::unique_ptr<platform::MemIniFile> settingsIni_; // from the write test to the end of the show
    QPointer<platform::qt::InstanceServer> instance_;
    bool ownsInstance_ = false;

    bool terminating_ = false;
    bool startedUp_ = false;
    bool closed_ = false;
    bool handedOver_ = false;
    bool liveMidiInput_ = false;
    bool useHomeKey_ = false;
    bool romWarning_ = true;
    int colorScheme_ = 0;
    int colorSchemeTag_ = 0;
    int waitTimerTag_ = 0;
    int pendingPage_ = 0;
    int64_t startTick_ = 0;
    QStringList recentFiles_;
    QEvent* lastKeyEvent_ = nullptr;
    QPointer<QWidget> focusForKey_;

    std::array<QWidget*, 4> pages_{};
    std::array<QPointer<QWidget>, 4> pageWindows_{};
    std::array<QWidget*, kSynthPages> synthTabs_{};
    std::array<QPointer<QWidget>, kSynthPages> synthWindows_{};
    std::array<TabDockable*, kSynthPages> dockables_{};
    std::unique_ptr<GridOpenHost> openHost_;           // the song open as this window sees it
    std::unique_ptr<SoundSourceWindows> soundSources_; // banks, presets and their commands
    QActionGroup* colorSchemeGroup_ = nullptr;
    std::array<QAction*, 5> colorSchemeItems_{};
    QTimer* waitTimer_ = nullptr;
};

// The program's main window while it exists (set by its constructor).
inline TMainForm* MainForm = nullptr;

} // namespace mainwindow::ui
