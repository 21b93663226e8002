#pragma once
// The main window: creation (settings file, folders, encoders, fallback GM bank, song object),
// first show (instance socket, docking, default SoundFont, pages, start file), the close query and
// close (every save question first, then the settings and the release of the song), and the frame:
// four pages, the six synth tabs whose windows can float, colour schemes and the key handling.
//
// Commands of other parts of the program reach the window through the hooks in MainFormHooks; a
// hook left empty does nothing (or, where noted, takes the answer that loses nothing).
#include "platform/qt/InstanceLink.h"
#include "shell/SettingsFile.h"
#include "shell/StartupRules.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QActionGroup;
class QFrame;
class QLabel;
class QMenu;
class QTabWidget;
class QTableView;
class QTimer;
class QToolButton;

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

// Folders and outside state the window starts from; tests give it a private tree.
struct MainFormEnvironment
{
    std::string exePath; // every folder ends with '/'
    std::string appPath;
    std::string documentsPath;
    std::string tempPath;     // default folder for temporary files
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

// Entry points of other windows and commands that the main window calls.
struct MainFormHooks
{
    std::function<int(bool noMessages)> openFile; // opens MidiFileName/ArrFilename; 0 = success
    std::function<bool()> saveArrangement; // the save question of a changed arrangement; false = Cancel
    std::function<bool()> vstHasChanged;   // a plug-in editor holds unsaved programs
    std::function<void()> saveMidiFileIfChanged;
    std::function<bool()> playlistChanged;
    std::function<void()> savePlaylist;
    std::function<void()> runUpdateCheck;
    std::function<void()> playClick;                    // play or stop with "Play to Speakers"
    std::function<void()> playKey;                      // the play key (space or Home); none: playClick
    std::function<void(int playTo)> startPlay;          // WM_STARTPLAY: 1 speakers, 2 file, 3 both
    std::function<bool()> enginePlaying;                // an engine exists and produces sound
    std::function<void()> stopEngine;                   // stops playback and waits for the engine
    std::function<void()> playEnded;                    // WM_PLAYENDED
    std::function<void(int scheme)> colorSchemeChanged; // passed on to the synth panel and others
    std::function<bool(int key)> presetsKeyPressed;
    std::function<void()> deleteNote;        // the piano roll's selected note
    std::function<void()> releasePlugIns;    // all VST plug-ins, last of all at close
    std::function<void()> showShortcuts;     // the keyboard-shortcut list, modally
    std::function<void()> readOverrides;     // the default-bank overrides, once the default SoundFont is open
    std::function<void()> getDefaultOptions; // other options from the settings file when no file opens
    std::function<void()> saveDefaultOptions;   // other options into the settings file at close
    std::function<void()> saveKnownBanks;       // the sound-file manager's index at close
    std::function<void()> removeExtractedFiles; // banks unpacked during this run
    std::function<bool()> practiceVisible;      // the practice window is open (no change marks meanwhile)
    std::function<bool()> previewAsPercussion;  // a previewed song of one or two tracks plays as drums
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
};

class TMainForm : public QMainWindow
{
    Q_OBJECT
  public:
    explicit TMainForm(MainFormEnvironment environment, std::unique_ptr<BankPoolPort> pool = {},
                       QWidget* parent = nullptr);
    ~TMainForm() override;

    MainFormHooks& Hooks() { return hooks_; }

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

    // Messages from the instance socket and from the window itself.
    int32_t HandleMessage(uint32_t msg, int32_t wParam, int32_t lParam, const QString& text = {});
    void MsgStartupOpen();
    void MsgOpenAtomFile(const QString& file);
    int32_t MsgIsPlaying() const;

    // State for the other parts of the window and for tests.
    bool Terminating() const { return terminating_; }
    bool StartedUp() const { return startedUp_; }
    // The start file went to a copy of the program that was already running.
    bool HandedOver() const { return handedOver_; }
    const shell::SettingsLocation& Settings() const { return settings_; }
    const MainFormEnvironment& Environment() const { return env_; }
    QTabWidget* PageControl() const { return PageControl1; }
    QTabWidget* SynthPageControl() const { return synthPageControl_; }
    QFrame* TrackToolsPanel() const { return trackToolsPanel_; }
    QFrame* MixerScalePanel() const { return paMixerScale_; }
    const QStringList& RecentFiles() const { return recentFiles_; }
    // The recent list the close handler stores, newest first.
    void SetRecentFiles(const QStringList& files) { recentFiles_ = files; }
    platform::qt::InstanceServer* InstanceLink() const { return instance_; }

    std::string MidiFileName;
    std::string ArrFilename;
    std::string BuiltInGMFile;
    std::string DefaultSf2File;
    std::string MidiPath;
    std::string AudioFilesPath;
    shell::EncoderSet Encoders;
    bool ShowVersionNotes = false;
    bool ArrChanged = false;
    bool AssignToAll = false;
    bool CannotClose = false;
    bool ReadArrData = true;

  signals:
    void startFileOpened(const QString& file);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildFrame();
    void BuildMenus();
    void IniNotFound();
    void ExitApp();
    bool PublishInstance();
    bool DefaultSoundFontAtStart(platform::MemIniFile& ini);
    void SetDefSf2FileClick();
    void ReadRecentFiles(platform::MemIniFile& ini);
    void ApplyWindowState(platform::MemIniFile& ini);
    void WaitTimerTimer();
    void RestoreFloatingTabs();
    void WriteCloseSettings();
    void ReleaseSong();
    int OpenFile(bool noMessages);
    bool SaveArr();
    bool EngineExists() const;
    void Trace(const std::string& text) const;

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

    QTabWidget* PageControl1 = nullptr;
    std::array<QWidget*, 4> pages_{};
    std::array<QPointer<QWidget>, 4> pageWindows_{};
    QTabWidget* synthPageControl_ = nullptr;
    std::array<QWidget*, kSynthPages> synthTabs_{};
    std::array<QPointer<QWidget>, kSynthPages> synthWindows_{};
    std::array<TabDockable*, kSynthPages> dockables_{};
    QToolButton* btnShowtabWindow_ = nullptr;
    QFrame* trackToolsPanel_ = nullptr;
    QFrame* paMixerScale_ = nullptr;
    QTableView* trackInfoGrid_ = nullptr;
    TTracksGrid* tracksGrid_ = nullptr;      // the same widget as trackInfoGrid_
    std::unique_ptr<GridOpenHost> openHost_; // the song open as this window sees it
    std::unique_ptr<SoundSourceWindows> soundSources_; // banks, presets and their commands
    QLabel* statusPanels_[3] = {};
    QToolButton* btnPlayToLine_ = nullptr;
    QToolButton* btnPlayToBoth_ = nullptr;
    QMenu* pmTracksInfo_ = nullptr;
    QMenu* pmTrackExtras_ = nullptr;
    QActionGroup* colorSchemeGroup_ = nullptr;
    std::array<QAction*, 5> colorSchemeItems_{};
    QTimer* waitTimer_ = nullptr;
};

// The program's main window while it exists (set by its constructor).
inline TMainForm* MainForm = nullptr;

} // namespace mainwindow::ui
