#pragma once
// TSynthForm, the synth panel: docked in the main window's "Synth Rack" tab or floating on top.
// Five groups: playback volume (gbVolumes), progress and transport (gbPlayTransport), beats per
// minute (gbBPM), VST effects (gbVSTFx, filled by the effect buses) and the play range
// (gbPlayRange). The arithmetic lives in src/playback; this class shows it and wires it.
//
// The class is spread over files by concern:
//   SynthForm.cpp       creation, layout, settings, floating, caption, colour schemes, messages
//   SynthTransport.cpp  play, pause, stop and the seeks of a running song
//   SynthRange.cpp      play range, markers, handles and loops
//   SynthTempo.cpp      tempo factor and the automation lanes
//   SynthVolume.cpp     playback volume, level bars and the play-position displays
//
// Starting a play belongs to the main window: the panel's play, test-mode and next-song buttons
// call the functions the main window installs. What the panel changes of the arrangement it
// reports through valuesChanged; what it shows in other windows goes through PanelPorts.
// Everything here runs on the GUI thread; the engine's messages arrive through the message bus.
#include "engine/ui/EffectsDialogHooks.h"
#include "engine/ui/LevelFeed.h"
#include "playback/Automation.h"
#include "playback/Levels.h"
#include "playback/LiveAsio.h"
#include "playback/PanelSetup.h"
#include "playback/PlayRange.h"
#include "playback/SongTimes.h"
#include "playback/Volumes.h"
#include "playback/asio/AsioHost.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstDefaults.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstRack.h"

#include <QSpinBox>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QTimer;
class QProgressBar;
class QRadioButton;
class QScrollBar;
class QStackedWidget;
class QToolButton;

namespace platform {
struct Message;
}

namespace playback::ui {

class TLevelBar;
class TRangeHandle;

// What the arrangement keeps of the panel: the play range, the loop, the tempo factor, the master
// volumes and the automation lanes.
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
    bool keepVolumes = false;      // leave the gains as they are (frozen, no arrangement)
    bool syncLR = true, syncAtSameLevel = true;
    int volScale = 0; // btnLogVols' Tag
    AutomationLanes lanes;
};

// Which group of the panel the user changed.
enum class PanelGroup : int { Range, Loop, Tempo, Volume, Markers, Automation };

// A spin edit whose steps pass through a wrap rule first (the range edits).
class TWrapSpinEdit : public QSpinBox
{
  public:
    using QSpinBox::QSpinBox;
    // The proposed value; the value to take, or nothing to refuse the step.
    std::function<std::optional<int>(int proposed)> valueChanging;
    void stepBy(int steps) override;
};

// What the panel shows in or asks of other windows; an empty function does nothing.
struct PanelPorts
{
    // Status bar panel 0..2 of the main window; the tick count when panel 0 last took a transient text.
    std::function<void(int panel, const QString&)> statusText;
    std::function<int64_t()> statusTextShownAt;
    // The beat heard now (the main window's play line and the piano roll).
    std::function<void(uint32_t tick)> positionShown;
    // The piano roll's play position (ScrollToPos); none: the beat heard last.
    std::function<std::optional<uint32_t>()> scrollToPos;
    // The piano roll places its range images again.
    std::function<void()> rangeChanged;
    // The main window's tracks page is shown (its progress, position and meters follow).
    std::function<bool()> tracksPageShown;
    // The main window's play displays: progress, position text, polyphony meter, voices label, CPU.
    std::function<void(int percent, const QString& text)> mainProgress;
    std::function<void(int value, int maximum, int voicesUsed)> polyphonyMeter;
    std::function<void(int load)> cpuMeter;
    // Status bar panel 1 with the song's length.
    std::function<void(const QString&)> playInfo;
    // Other windows that show the position text (play controls, keyboard).
    std::function<void(const QString&)> positionText;
    // The piano roll scrolls to a beat while a file is written without speaker output.
    std::function<void(int beat)> scrollToBeat;
    // Saves the arrangement's automation lanes (volume lanes, or the tempo lane).
    std::function<void(bool volumeLanes)> saveAutomation;
    // Erases a lane's sections from the arrangement file: "MainVolL Auto"/"MainVolR Auto" or "BPM Auto".
    std::function<void(bool volumeLanes)> eraseAutomation;
    // The metronome options.
    std::function<void()> metronomeOptions;
    // The fade-out option converts its time again after the range moved.
    std::function<void()> fadeOutChanged;
    // The main window's overview handles (imStart, ImStop), placed by the panel.
    TRangeHandle* overviewStart = nullptr;
    TRangeHandle* overviewStop = nullptr;
};

class TSynthForm : public QWidget
{
    Q_OBJECT
  public:
    // settingsFile: the settings file the panel reads at creation and writes its keys to.
    explicit TSynthForm(QWidget* parent = nullptr, std::string settingsFile = {});
    ~TSynthForm() override;

    // ---- installed by the main window ----
    std::function<void()> onPlay;                   // play to the speakers, or stop the song that plays
    std::function<void()> onPlayTestmode;           // play without output, for the maximum level
    std::function<void()> onPlayNextSong;           // the playlist goes on with its next song
    std::function<void(const QString&)> statusText; // first panel of the main window's status bar
    // The user changed a group (the main window keeps it in the arrangement and marks it changed
    // unless markChanged is false).
    std::function<void(PanelGroup)> valuesChanged;
    // The beat heard now (the main window moves its play-position line).
    std::function<void(uint32_t tick)> positionShown;
    PanelPorts ports;
    engine::ui::EffectsDialogHooks effectsHooks;
    // Floats the panel at (x, y) (both >= 0), else at its last place, else centred; docks it again.
    std::function<void(int x, int y)> floatPanel;
    std::function<void()> dockPanel;

    // ---- transport (SynthTransport.cpp) ----
    void btnPlayClick();
    void btnPlayTestmodeClick();
    void btnPlayNextSongClick();
    void btnPauseClick();
    void btnBackwardClick();
    void btnForwardClick();
    void btnForwardBarsClick(bool tenBars);
    void btnBackwardBarsClick(bool tenBars);
    void btnAddMarkerNowClick();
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

    // ---- values of the arrangement ----
    // Shown without raising valuesChanged, read back as shown.
    void ShowValues(const PanelValues& values);
    PanelValues Values() const;
    // The marker choices again from the song's start and stop lists (their selections kept).
    void FillMarkers();
    // The song changed (opened, edited, tracks switched): times are measured again.
    void SongChanged();

    // ---- play range and loops (SynthRange.cpp) ----
    void SetStartStopFromMarkers();
    void SetStartStopFromBarsBeatsTicks();
    void GetStartStopFromBarsBeatsTicks(uint32_t& start, uint32_t& stop);
    void SetDefaultBarBeatRanges();
    void rbMarkersClick(bool fromUser);
    void cbStartFromMarkerChange(bool fromUser);
    void cbStopAtMarkerChange(bool fromUser);
    void edBarRangeChange(QObject* sender);
    void imStartStopMouseDown(TRangeHandle& handle, int grabX);
    void imStartStopMouseMove(TRangeHandle& handle, int parentX);
    void imStartStopMouseUp(TRangeHandle& handle);
    void cbLoopChange(bool byUser);
    // The loop-count menu items carry tags 0..12; no tag: just show the count.
    void NumLoopsClick(std::optional<int> tag);
    void udNumLoopsTopClick();
    void udNumLoopsBottomClick();
    void ShowNumLoops(int count, bool asZero);
    void Continueafterloop1Click(bool byUser);
    void cbStartLoopFromClick(bool byUser);
    // The range in ticks the next play takes (SetStartStopFrom... of the range mode).
    std::pair<uint32_t, uint32_t> PlayRange();
    bool LoopOn() const;
    int LoopCount() const { return LoopCount_; }
    void SetLoopCount(int count);
    // The tick of the song's last beat.
    uint32_t GetLastBeatTime() const;
    // The piano roll's cursor as a fraction of the song (imCursorPos).
    void ShowCursorMark(double fraction);
    // The piano roll sets the range: by bars and beats, the mode, or a marker chosen by name.
    void SetRangeStart(int bar, int beat, int tick);
    void SetRangeStop(int bar, int beat, int tick);
    void SetRangeByMarkers(bool on);
    void ChooseStartMarker(const std::string& name);
    void ChooseStopMarker(const std::string& name);
    // A drag of the piano roll's range images ended: a running song goes to the new start.
    void RangeDragEnded();

    // ---- tempo factor and automation (SynthTempo.cpp) ----
    void edBPMChange();
    void Change_edBPM(double step);
    void udBPMFineClick(bool up);
    void Reset_edBPM();
    double SpeedFactor() const;
    void SetBPMFactor(float factor);                 // a tempo point replayed by the engine
    void SetAutoVolumes(int side, int32_t position); // a volume point replayed by the engine
    void SetMainautoVol(bool left, int32_t position);
    void btnFreezeClick();
    void btnMetronomeClick();
    void CreateNewAutomationClick();
    void AddVolumeLevelClick();
    void RecordNewAutoClick(bool tempoLane);
    void UseExistingAutoClick(bool tempoLane);
    void EraseExistingAutoClick();
    void EraseExistingAutoBClick();
    void SaveNewAutoClick(bool volumeLanes);
    // The lanes were written to the arrangement (recording stops, nothing is left to save).
    void AutomationSaved(bool volumeLanes);
    // A song play starts: recordings start afresh; the lanes the run replays (empty when not used).
    void PlayStarting();
    struct RunLanes
    {
        TAutoParArr volL, volR, bpm;
        std::optional<int> volScale;
    };
    RunLanes LanesToReplay() const;
    const AutomationLanes& Lanes() const { return lanes_; }
    bool RecordingVolumes() const;
    bool RecordingTempo() const;
    // WM_TEMPOCHANGE
    void MsgTempoChange(int32_t microsPerQuarter);

    // ---- playback volume and levels (SynthVolume.cpp) ----
    void SetVolumeL(double gain);
    void SetVolumeR(double gain);
    void sbVolumeScroll(bool left);
    void spedVolChange(bool left);
    void mnuVolScale(std::optional<int> scale);
    void mnuSetToSameNowClick();
    void btnSyncVolLRClick();
    void ShowVolCaptionL(double gain);
    void ShowVolCaptionR(double gain);
    void ShowMaxLevelL(double gain);
    void ShowMaxLevelR(double gain);
    void btnFixVolumesClick();
    // The Play menu's volume steps: the left bar, and the right one unless Sync is down.
    void StepVolumes(int step);
    double CurrentVolL = 1.0, CurrentVolR = 1.0;
    int VolScaleTag() const;
    void ResetVolumes();
    void ShowVolLevels();
    void ShowPlayPosition();
    // WM_OUTPUTLEVELS, WM_SHOWLEVELS, WM_PLAYPOSITION (the beat and its tick).
    void MsgOutputLevels(int32_t right, int32_t left);
    void MsgShowLevels();
    void MsgPlayPosition(uint32_t beat, uint32_t tick);
    const CpuLoadStats& CpuStats() const { return cpuStats_; }
    // The most notes the tracks held at once, as seen at the play positions.
    int MaxNotesHeld() const { return maxNotesHeld_; }
    // A play starts: its statistics start afresh.
    void ClearPlayStats()
    {
        cpuStats_.Clear();
        maxNotesHeld_ = 0;
    }
    // "Mean CPU = ..." of the play that ended, or nothing when no load was read.
    QString PlayStatistics() const;
    // "Fix!" becomes usable when a play has ended.
    void EnableFixVolumes(bool on);

    // ---- set-up and window handling (SynthForm.cpp) ----
    void Showontop(int x, int y);
    void FormCloseQuery();
    void UpdateCaption(bool arrLoaded, const std::string& arrFile, const std::string& midiFile);
    void SetColorScheme(int scheme);
    void btnReveerbClick();
    void btnEqualizerClick();
    bool ChangingStatus = false;
    bool inMsgShowVolLevel = false, inMsgShowPlayPosition = false;
    int lastX = -1, lastY = -1;
    PanelSettings Settings; // fReeverb_* and the frozen volumes read at creation
    // The song's length at the current factor: the length label and the range limits.
    float GetSongLengthSec();
    float SongLengthSec = 0;

    // WM_OUTPUTLEVELS and WM_SHOWLEVELS also feed the channel meters.
    engine::ui::TLevelFeed LevelFeed;

    // ---- controls ----
    QFrame* Panel1 = nullptr;
    QFrame* RightBevel = nullptr;
    QGroupBox* gbVolumes = nullptr;
    QGroupBox* gbPlayTransport = nullptr;
    QGroupBox* gbBPM = nullptr;
    QGroupBox* gbVSTFx = nullptr;
    QGroupBox* gbPlayRange = nullptr;
    // Transport.
    QToolButton* btnPlay = nullptr;
    QToolButton* btnPlayTestmode = nullptr;
    QToolButton* btnPause = nullptr;
    QToolButton* btnBackward = nullptr;
    QToolButton* btnForward = nullptr;
    QToolButton* btnBackwardBars = nullptr;
    QToolButton* btnForwardBars = nullptr;
    QToolButton* btnAddMarkerNow = nullptr;
    QToolButton* btnPlayNextSong = nullptr;
    QToolButton* btnReveerb = nullptr;
    QToolButton* btnEqualizer = nullptr;
    QWidget* paProgress = nullptr;           // holds the progress bar and its handles
    QProgressBar* PlayProgressBar = nullptr; // 0..100 % of the song
    TRangeHandle* imStartAt = nullptr;
    TRangeHandle* imStopAt = nullptr;
    QFrame* stStartAt = nullptr;
    QFrame* stStopAt = nullptr;
    QFrame* imCursorPos = nullptr;
    QLabel* stRenderInfo = nullptr;
    // VST effects (the buses add their controls to gbVSTFx).
    QToolButton* btnBypassAllEffects = nullptr;
    QToolButton* btnPreProc = nullptr;
    // Play range.
    QRadioButton* rbMarkers = nullptr;
    QRadioButton* rbBarBeat = nullptr;
    QStackedWidget* jpcMarkersBarsBeats = nullptr;
    QComboBox* cbStartFromMarker = nullptr;
    QComboBox* cbStopAtMarker = nullptr;
    TWrapSpinEdit* spedBarStart = nullptr;
    TWrapSpinEdit* spedBeatStart = nullptr;
    TWrapSpinEdit* spedTicksStart = nullptr;
    TWrapSpinEdit* spedBarStop = nullptr;
    TWrapSpinEdit* spedBeatStop = nullptr;
    TWrapSpinEdit* spedTicksStop = nullptr;
    QCheckBox* cbLoop = nullptr;
    QToolButton* udNumLoopsUp = nullptr; // the spin button udNumLoops: top and bottom
    QToolButton* udNumLoopsDown = nullptr;
    QLabel* laNumLoops = nullptr;
    QCheckBox* cbContAfterLoop = nullptr;
    QCheckBox* cbStartLoopFrom = nullptr;
    // Beats per minute.
    QDoubleSpinBox* edBPM = nullptr;
    QToolButton* udBPMFineUp = nullptr; // udBPMFine
    QToolButton* udBPMFineDown = nullptr;
    QLabel* stBPMfactor = nullptr;
    QLabel* stBPM = nullptr;
    QLabel* stFBPM = nullptr;
    QLabel* stSongLength = nullptr;
    QCheckBox* cbFreeze = nullptr;
    QToolButton* btnMetronome = nullptr;
    QToolButton* btnBPMAuto = nullptr;
    QMenu* pmBPMAuto = nullptr;
    QAction* UseExistingAutoB = nullptr;
    QAction* RecordNewAutoB = nullptr;
    QAction* EraseExistingAutoB = nullptr;
    QAction* SaveNewAutoB = nullptr;
    // Playback volume.
    QScrollBar* sbVolumeL = nullptr;
    QScrollBar* sbVolumeR = nullptr;
    QDoubleSpinBox* spedVolL = nullptr;
    QDoubleSpinBox* spedVolR = nullptr;
    QLabel* laLeftVol = nullptr;
    QLabel* laRightVol = nullptr;
    QLabel* LmaxLevel = nullptr;
    QLabel* RmaxLevel = nullptr;
    TLevelBar* pbLeftVol = nullptr;
    TLevelBar* pbRightVol = nullptr;
    QLabel* stVolumeTicks = nullptr;
    QToolButton* btnSyncVolLR = nullptr;
    QMenu* pmSync = nullptr;
    QAction* mnuSyncAtSameLevel = nullptr;
    QAction* mnuSyncKeepProportional = nullptr;
    QAction* mnuSetToSameNow = nullptr;
    QToolButton* btnLogVols = nullptr;
    std::array<QAction*, 3> mnuScales{}; // Linear0_400, Logarithmic_96dB, Logarithmic_120dB
    QToolButton* btnFixVolumes = nullptr;
    QCheckBox* cbFreezeVolumes = nullptr;
    QToolButton* btnVolAuto = nullptr;
    QMenu* pmVolAuto = nullptr;
    QAction* UseExistingAuto = nullptr;
    QAction* CreateNewAutomation = nullptr;
    QAction* AddVolumeLevel = nullptr;
    QAction* RecordNewAuto = nullptr;
    QAction* EraseExistingAuto = nullptr;
    QAction* SaveNewAuto = nullptr;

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

  signals:
    // The loop controls changed (the Play menu and the play-controls window follow).
    void loopStateChanged();
    // A song play started or ended (SetPlaying): the transport's mirrors follow.
    void playingChanged(bool playing);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void FormCreate();
    void CreateVstHost();
    void CreateAsioHost();
    void BuildTransport(QWidget* column);
    void BuildPlayRange(QWidget* column);
    void BuildTempo(QWidget* column);
    void BuildVolumes(QWidget* column);
    void BuildVstFx(QWidget* column);
    void BuildBuses();
    void SetUseModeButton(int mode);
    void UpdateUpDown();
    void ConnectTransportButtons();
    void ConnectRange();
    void ConnectTempo();
    void ConnectVolumes();
    intptr_t HandleMessage(const platform::Message& m);
    void Changed(PanelGroup group);
    void ShowPauseLook(bool paused);
    void SeekTo(uint32_t tick);
    void SeekToStart();
    void EnableLoopOptions();
    void PlaceHandles(const RangeFigures& f);
    void PlaceMarks();
    void UpdateBeatLimits();
    void RangeText(const RangeFigures& f);
    const SongTimeline& Timeline();
    BarBeatTick StartRow() const;
    BarBeatTick StopRow() const;
    void SetRow(bool stop, const BarBeatTick& row);
    SongEnd End() const;
    uint32_t CurrentPlayPosition() const;
    void ApplyVolume(bool left, double gain);
    void ShowGainOn(bool left, double gain);
    void BuildLevelScales();
    void ShowTempoTexts();
    bool SongPlaying() const;
    bool EngineReplaysVolumes() const;

    std::string settingsFile_;
    std::vector<QAbstractButton*> pauseMirrors_;
    bool pauseBusy_ = false;
    bool idleTimerRunning_ = true;
    bool creating_ = true;
    uint32_t runStartTick_ = 0;
    std::unique_ptr<LiveAsioOutput> liveAsio_;
    bool cpuRunning_ = false;
    uint32_t position_ = 0;     // tick of the beat heard last
    uint32_t positionBeat_ = 0; // its beat number
    bool noUpdate_ = false;     // range edits are being set: their change handlers do nothing
    bool replaying_ = false;    // a value the running song replays is being shown
    bool stopAtEnd_ = true;     // the stop edits follow the song's end
    int LoopCount_ = 0;
    // The song measured for the handles and marks (rebuilt after a change of the song or factor).
    engine::TEventArray list_;
    SongTimeline timeline_;
    bool timelineValid_ = false;
    double timelineFactor_ = 0;
    bool dragging_ = false;
    DragResult drag_;
    HandleBar dragBar_ = HandleBar::Panel;
    AutomationLanes lanes_;
    std::string createCaption_; // the caption of "Create a new automation" while it is "Done..."
    LevelHold holdL_, holdR_;
    LevelScale scale1_, scale2_;
    PolyphonySlide polyphony_;
    CpuLoadStats cpuStats_;
    int maxNotesHeld_ = 0;
    bool listing_ = false;      // the bus list is being filled: its check marks are no edits
    int shownBus_ = 0;          // the bus the list shows
    bool checkToggled_ = false; // cklVSTEffects' Tag: the last click toggled a check mark
};

// The program's synth panel while it exists.
inline TSynthForm* SynthForm = nullptr;

} // namespace playback::ui
