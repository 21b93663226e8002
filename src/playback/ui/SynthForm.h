#pragma once
// The synth panel docked in the "Synth Rack" tab: its transport row (play, test mode, pause and
// continue, back to the start, next song), the blocking stop the main window's transport uses,
// and the controls of the play range, loops, tempo factor, volumes and meters.
//
// Starting a play belongs to the main window: the panel's play, test-mode and next-song buttons
// call the functions the main window installs. Pause, continue and stop act on the running
// engine (engine::RenderThread) and do nothing while it is idle.
#include "engine/ui/LevelFeed.h"
#include "playback/LiveAsio.h"
#include "playback/asio/AsioHost.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstDefaults.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstRack.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QTimer;
class QProgressBar;
class QRadioButton;
class QScrollBar;
class QSpinBox;
class QToolButton;

namespace playback::ui {

// What the arrangement keeps of the panel: the play range, the loop, the tempo factor and the
// master volumes.
struct PanelValues
{
    bool useMarkers = true;
    std::string startMarker = "Start", stopMarker = "End";
    int startBar = 1, startBeat = 1;
    int stopBar = 0, stopBeat = 0; // 0: the song's end
    bool loop = false;
    int loopCount = 0; // 0: for ever
    bool loopContinue = false, loopStartPos = true;
    double bpmFactor = 1.0;
    double volL = 1.0, volR = 1.0; // gains, 1.0 = 100 %
    bool syncLR = true;
};

// Which group of the panel the user changed.
enum class PanelGroup : int { Range, Loop, Tempo, Volume, Markers };

class TSynthForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TSynthForm(QWidget* parent = nullptr);
    ~TSynthForm() override;

    // Installed by the main window's transport.
    std::function<void()> onPlay;                   // play to the speakers, or stop the song that plays
    std::function<void()> onPlayTestmode;           // play without output, for the maximum level
    std::function<void()> onPlayNextSong;           // the playlist goes on with its next song
    std::function<void(const QString&)> statusText; // first panel of the main window's status bar

    // Transport handlers (also reached from the play-controls and keyboard windows).
    void btnPlayClick();
    void btnPlayTestmodeClick();
    void btnPlayNextSongClick();
    void btnPauseClick();
    void btnBackwardClick();
    // Stops the engine and returns once it has ended (a paused song is continued first).
    void Stop();

    // The engine prepared a song play (true) or the play ended (false): the transport row follows.
    void SetPlaying(bool playing);
    // Pause buttons of other windows that mirror the panel's look.
    void AddPauseMirror(QAbstractButton* button);
    // The plug-in idle timer stops while a song plays.
    void SetIdleTimerRunning(bool running) { idleTimerRunning_ = running; }
    bool IdleTimerRunning() const { return idleTimerRunning_; }
    // The start tick of the run, where "Back to start" seeks to.
    void SetRunStartTick(uint32_t tick) { runStartTick_ = tick; }
    uint32_t RunStartTick() const { return runStartTick_; }

    // Loop settings the transport reads: loop on with a count of 0 loops for ever.
    bool LoopOn() const;
    int LoopCount() const;

    // The values of the arrangement: shown without raising valuesChanged, read back as shown.
    void ShowValues(const PanelValues& values);
    PanelValues Values() const;
    // The marker choices again from the song's start and stop lists (their selections kept).
    void FillMarkers();
    // Adds a step to the tempo factor, kept within 0.1 .. 10.0.
    void Change_edBPM(double step);
    // Moves the volume bars by a number of positions (the right one too unless Sync is down).
    void StepVolumes(int step);
    // The song's length at the current factor: the length label, and the stop-bar limit.
    float GetSongLengthSec();

    // Transport seeks of a running song.
    void btnForwardClick();
    void btnForwardBarsClick(bool tenBars);
    void btnBackwardBarsClick(bool tenBars);
    void btnAddMarkerNowClick();
    // WM_PLAYPOSITION: the beat that sounds now.
    void ShowPlayPosition(uint32_t tick);
    // WM_OUTPUTLEVELS and WM_SHOWLEVELS: the blocks' output levels, fed to the channel meters.
    engine::ui::TLevelFeed LevelFeed;

    // The user changed a group (the main window marks the arrangement changed).
    std::function<void(PanelGroup)> valuesChanged;
    // The beat heard now (the main window moves its play-position line).
    std::function<void(uint32_t tick)> positionShown;

    QToolButton* btnPlay = nullptr;
    QToolButton* btnPlayTestmode = nullptr;
    QToolButton* btnPause = nullptr;
    QToolButton* btnBackward = nullptr;
    QToolButton* btnForward = nullptr;
    QToolButton* btnBackwardBars = nullptr;
    QToolButton* btnForwardBars = nullptr;
    QToolButton* btnAddMarkerNow = nullptr;
    QToolButton* btnPlayNextSong = nullptr;
    QToolButton* btnBypassAllEffects = nullptr;
    QToolButton* btnPreProc = nullptr;
    QToolButton* btnSync = nullptr;
    QComboBox* cbStartFromMarker = nullptr;
    QComboBox* cbStopAtMarker = nullptr;
    QRadioButton* rbMarkers = nullptr;
    QRadioButton* rbBarBeat = nullptr;
    QSpinBox* spedBarStart = nullptr;
    QSpinBox* spedBeatStart = nullptr;
    QSpinBox* spedBarStop = nullptr;
    QSpinBox* spedBeatStop = nullptr;
    QCheckBox* cbLoop = nullptr;
    QSpinBox* spedNumLoops = nullptr;
    QCheckBox* cbStartLoopFrom = nullptr;
    QCheckBox* cbContAfterLoop = nullptr;
    QDoubleSpinBox* edBPM = nullptr;
    QLabel* stSongLength = nullptr;
    QScrollBar* sbVolumeL = nullptr;
    QScrollBar* sbVolumeR = nullptr;
    QProgressBar* pbLevelL = nullptr;
    QProgressBar* pbLevelR = nullptr;
    QProgressBar* pbPosition = nullptr;

    // The program's VST host, with the panel's settings; it outlives every plug-in.
    std::unique_ptr<vst::TVstHost> VstHost;
    // The effect chains, their engine part and the instrument assignments (vst::VstRack).
    std::unique_ptr<vst::TVstRack> Rack;

    // ---- VST effect buses (SynthBuses.cpp) ----
    // Opens the catalogue's pages (the effects page in add-to-chain mode); installed by the program.
    std::function<void(vst::VstKind page)> showPlugInPages;
    std::function<bool()> terminating; // the program is quitting: the idle timer stops for good
    bool NotAllowedNow(const QString& msg);
    void SelectVSTBus(int bus);
    void mAnyVSTBus(QAction* item);
    // The list, caption and buttons of the current bus again.
    void ShowBus();
    void btnAddEffectsClick();
    void pmVstEffsPopup();
    void mnuAddVstEffectClick(int row);
    void cklVSTEffectsClick();
    void cklVSTEffectsClickCheck(QListWidgetItem* item);
    void btnDropEffectClick();
    void btnDropAllEffectsClick();
    void btnBypassAllEffectsClick();
    void btnVSTEffUpClick();
    void btnVSTEffDnClick();
    void btnVSTBusClick();
    void UseToSpeakersClick();
    void UseToFileClick();
    void UseForbothClick();
    void SaveFxDefaultClick(vst::DefaultChains which);
    void ReadVSTDefaults();
    void EraseAllDefVSTFxClick();
    void VSTIdleTimerTimer();

    QToolButton* btnBusChain = nullptr;
    QMenu* pmVSTBus = nullptr;
    QMenu* pmPreProc = nullptr;
    QListWidget* cklVSTEffects = nullptr;
    QToolButton* btnVSTEffUp = nullptr;
    QToolButton* btnVSTEffDn = nullptr;
    QToolButton* btnAddEffects = nullptr;
    QMenu* pmVstEffs = nullptr;
    QToolButton* btnDropEffect = nullptr;
    QToolButton* btnDropALLEffects = nullptr;
    QToolButton* btnVSTBus = nullptr;
    QToolButton* btnVSTSetAsDefault = nullptr;
    QTimer* VSTIdleTimer = nullptr;
    // The low-latency driver host of live play, and live play's view of it.
    std::unique_ptr<TASIOHost> ASIOHost;
    LiveAsioOutput* LiveAsio() const { return liveAsio_.get(); }
    // The host's block handler (the driver's thread).
    static void ASIOHostBufferSwitch32(TASIOHost& sender, float* const* inBuffer, float* const* outBuffer);

    // The processor load in percent, five times a second while an engine runs (installed by the
    // main window, which shows it).
    std::function<void(int percent)> showCpuLoad;
    // One reading of the load meter (also what the timer does).
    void UpdateCpuLoad();

  private:
    void CreateVstHost();
    void CreateAsioHost();
    void BuildTransportRow();
    void BuildPlayRange();
    void BuildLevels();
    void BuildBuses();
    void SetUseModeButton(int mode);
    void UpdateUpDown();
    void ShowPauseLook(bool paused);
    void Changed(PanelGroup group);
    void SeekTo(uint32_t tick);
    void EnableLoopOptions();

    std::vector<QAbstractButton*> pauseMirrors_;
    bool pauseBusy_ = false;
    bool idleTimerRunning_ = true;
    uint32_t runStartTick_ = 0;
    std::unique_ptr<LiveAsioOutput> liveAsio_;
    bool cpuRunning_ = false;
    uint32_t position_ = 0; // tick of the beat heard last
    bool noUpdate_ = false; // controls are being set from values: no change is reported
    bool stopAtEnd_ = true; // the stop edits follow the song's end
    int lastVolL_ = 1000, lastVolR_ = 1000;
    bool listing_ = false;      // the bus list is being filled: its check marks are no edits
    int shownBus_ = 0;          // the bus the list shows
    bool checkToggled_ = false; // cklVSTEffects' Tag: the last click toggled a check mark
};

// The program's synth panel while it exists.
inline TSynthForm* SynthForm = nullptr;

} // namespace playback::ui
