#pragma once
// "Setup and Options": the settings window, shown modally from the main window. Its pages are
// "IO Ports" (MIDI inputs and outputs, sound card output and input, the low-latency driver and
// its output pair, the test tone), the two plug-in pages, "Options 1", "Options 2" and "Files and
// Folders" (default bank, external MIDI editor, folders, and the settings file with its copies,
// reset and restore). "&Save" writes the keys that wait for it and closes the window; other
// controls write their key when the user changes them. The rest of the program reads the
// window's fields and controls (and, through FillRunOptions, every run does).
//
//   TSetupForm1 setup(environment, mainForm);     // reads the settings (created once at start-up)
//   setup.InitAsio();                              // when the main window is first shown
//   setup.SetVstCatalogue(&catalogue);             // the plug-in pages, once the catalogue exists
//   setup.exec();
#include "shell/SettingsFile.h"
#include "shell/SetupRules.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;

namespace platform {
class MemIniFile;
class Registry;
} // namespace platform
namespace playback {
class TASIOHost;
namespace vst {
class TVstCatalogue;
}
namespace ui {
class TVstPluginsPage;
}
} // namespace playback

namespace shell::ui {

// Where the window finds the settings file, its copies and the devices.
struct SetupEnvironment
{
    shell::SettingsLocation location;        // the settings file in use and its two places
    std::string exePath, appPath;            // folders end with '/'
    platform::Registry* registry = nullptr;  // where "&Save" records the settings file (nullptr: none)
    playback::TASIOHost* asioHost = nullptr; // the synth panel's driver host (nullptr: no driver list)
    // The device lists (tests give their own); empty functions read the system's.
    std::function<std::vector<std::string>()> midiInputs, midiOutputs, waveOutputs, waveInputs;
    std::string waveOutDevice = "default"; // the device the test tone plays on
    unsigned processors = 0;               // 0: as the machine has
};

class TSetupForm1 : public QDialog
{
    Q_OBJECT
  public:
    enum Page { IoPorts = 0, VstEffects, VstInstruments, Options1, Options2, FilesAndFolders };

    explicit TSetupForm1(SetupEnvironment environment, QWidget* parent = nullptr);
    ~TSetupForm1() override;

    // ---- entry points of the main window ----
    void InitAsio();
    void SetVstCatalogue(playback::vst::TVstCatalogue* catalogue);
    void Populate();
    // The engine turns the port lists and the buffer group off while it plays.
    void EnableSome(bool enabled);
    void PageControl1Change();
    void ShowPage(Page page);
    // The arrangement folder's "Select" (also the Open menu's "Select Folder").
    void SelArrFolderClick();
    void Store_SaveWhenExit();
    bool cbMinimizeToTrayClick(bool fromMenu, bool menuChecked = false);

    // ---- handlers ----
    void ListBox1Click();
    void cbAsioDriversClick();
    void cbUseASIOClick();
    void btnAsioDetailsClick();
    void btnTestPlaybackClick();
    void cbUseMidiOutDefaultClick();
    void btnSaveClick();
    void btnResetClick();
    void btnRestoreClick();
    void btnCopy12Click();
    void btnCopy21Click();
    void btnSelectEditorClick();
    void btnSelectTempClick();
    void btnSelectAudioFilesClick();
    void btnOpenMixerClick();
    void RelativeClick();

    // ---- fields read by the rest of the program ----
    int MidiInputPort0 = -1;
    int MidiInputPort1 = -1;
    int AudioOutputPort = -1;
    int AudioInputPort = -1;
    int ASIOOutputPort = -1;
    int NumVSTeffs = 0, NumVSTInst = 0;
    bool yestoall = false, notoall = false;
    // The output pair chosen in ChannelBox (outputs 2k and 2k + 1).
    int AsioOutputPair() const;

    // ---- what the window asks of the rest of the program (empty: nothing happens) ----
    std::function<void(bool)> assignToAllChanged;
    std::function<void()> channelNumbersChanged; // grid and meters relabel
    std::function<void(bool)> playControlsChanged;
    std::function<void(bool)> hintsChanged;
    std::function<void(bool)> menuIconsChanged;
    std::function<void(bool)> trayChanged; // the tray icon on or off
    std::function<bool()> darkKeys;
    std::function<void(bool)> setDarkKeys;
    std::function<std::pair<int, int>()> scrollModes; // the piano roll's current choice
    std::function<void(int scrollTo, int smooth, bool lists)> scrollModesChosen;
    std::function<std::string()> defaultSf2File;
    std::function<void()> selectDefaultSf2;
    std::function<void()> defineOverrides;
    std::function<void()> arrFolderChanged;       // the open menu is rebuilt
    std::function<void(bool)> midiInputAvailable; // the record button
    std::function<bool()> enginePlaying;
    std::function<bool()> engineUsesAsio;
    // Starts another copy of the program (its default: the program's own file, no arguments).
    std::function<void()> startAgain;
    // Reset and Restore: starts the program again and ends this one.
    std::function<void()> restart;
    // The mixer program and its arguments ("Open Windows Mixer").
    QString mixerProgram = "pavucontrol";
    QStringList mixerArguments;

    // ---- controls ----
    QLabel* laHelpLine = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    // IO Ports
    QListWidget* ListBox1 = nullptr; // MIDI inputs
    QListWidget* lbMidiPorts = nullptr;
    QCheckBox* cbUseMidiOutDefault = nullptr;
    QListWidget* ListBox3 = nullptr; // wave-out
    QListWidget* ListBox4 = nullptr; // wave-in
    QGroupBox* gbPlaybackBuffer = nullptr;
    QComboBox* cbSmallBuf = nullptr;
    QSpinBox* edNumBuffers = nullptr;
    QPushButton* btnBufferHint = nullptr;
    QPushButton* btnTestPlayback = nullptr;
    QCheckBox* cbUseASIO = nullptr;
    QComboBox* cbAsioDrivers = nullptr;
    QComboBox* ChannelBox = nullptr;
    QPushButton* btnAsioDetails = nullptr;
    QPushButton* btnOpenMixer = nullptr;
    // Options 1
    QCheckBox *cbOpenLast = nullptr, *cbChannelNumbers = nullptr, *cbLeaveExtracted = nullptr,
              *cbAssignToAll = nullptr, *cbAssignVSTItoAll = nullptr, *cbCreateTrackMarkers = nullptr,
              *cbSaveWhenExit = nullptr, *cbMidiHistory = nullptr, *cbSaveMidiInArrfile = nullptr,
              *cbConfirmBanks = nullptr, *cbReadArrFile = nullptr, *cbCheckEmptyBars = nullptr,
              *cbROMWarning = nullptr, *cbUseMultiCores = nullptr;
    QSpinBox* spedNumEmptyBars = nullptr;
    QGroupBox* rgTrackDblClick = nullptr;
    QRadioButton *rbDblClickMute = nullptr, *rbDblClickSolo = nullptr;
    // Options 2
    QCheckBox *cbPlayControls = nullptr, *cbShowPianoHints = nullptr, *cbMinimizeToTray = nullptr,
              *cbShowMenuIcons = nullptr, *cbShowBlackKeys = nullptr, *cbUseHOMEKey = nullptr;
    QGroupBox* rgScrollTo = nullptr;
    QGroupBox* rgScrollMode = nullptr;
    QButtonGroup* scrollToGroup = nullptr;
    QButtonGroup* scrollModeGroup = nullptr;
    // Files and Folders
    QLineEdit *edDefSf2File = nullptr, *edMidiEditor = nullptr, *edArrPath = nullptr, *edTempPath = nullptr,
              *edAudioFilesPath = nullptr;
    QCheckBox *cbRelativeDefSf2 = nullptr, *cbRelativeEditor = nullptr, *cbRelativeArrpath = nullptr,
              *cbRelativeTempPath = nullptr;
    QPushButton *btnSelectDefSf2 = nullptr, *btnOverrides = nullptr, *btnSelectEditor = nullptr,
                *btnSelectArr = nullptr, *btnSelectTemp = nullptr, *btnSelectAudioFiles = nullptr;
    QRadioButton *rbIniAppData = nullptr, *rbIniLocal = nullptr; // "1:" and "2:"
    QPushButton *btnCopy12 = nullptr, *btnCopy21 = nullptr, *btnReset = nullptr, *btnRestore = nullptr;
    playback::ui::TVstPluginsPage* VSTEffs = nullptr;
    playback::ui::TVstPluginsPage* VSTInstr = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // A double click on a path does what its "Select" button does.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Build();
    QWidget* BuildIoPorts();
    QWidget* BuildOptions1();
    QWidget* BuildOptions2();
    QWidget* BuildFiles();
    void Connect();
    void FormCreate();
    void FillDeviceLists(const platform::MemIniFile& ini);
    void ShowPaths();
    void ShowIniChoice();
    SetupSaveValues SaveValues() const;
    std::string SettingsFile() const { return env_.location.iniFile; }
    void WriteKey(std::string_view section, std::string_view key, bool value) const;
    void Restart();
    QString ChooseFolder(const QString& title, const std::string& start) const;

    SetupEnvironment env_;
    shell::MidiInputRows midiInputs_;
    std::vector<std::string> midiOutputNames_, waveOutputNames_, waveInputNames_;
    int loading_ = 0; // controls set by code: their handlers neither write nor act
    int smallBufTag_ = 3;
    bool created_ = false;
    playback::vst::TVstCatalogue* catalogue_ = nullptr;
    QWidget* vstPages_[2] = {nullptr, nullptr};
};

// The settings window while it exists.
inline TSetupForm1* SetupForm1 = nullptr;

} // namespace shell::ui
