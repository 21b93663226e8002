#pragma once
// The synth panel docked in the "Synth Rack" tab: its transport row (play, test mode, pause and
// continue, back to the start, next song), the blocking stop the main window's transport uses,
// and the controls of the play range, loops, tempo factor, volumes and meters.
//
// Starting a play belongs to the main window: the panel's play, test-mode and next-song buttons
// call the functions the main window installs. Pause, continue and stop act on the running
// engine (engine::RenderThread) and do nothing while it is idle.
#include "playback/vst/VstHost.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollBar;
class QSpinBox;
class QToolButton;

namespace playback::ui {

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

    // Loop settings the transport reads: loop on with a count of 0 loops for ever.
    bool LoopOn() const;
    int LoopCount() const;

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
    QCheckBox* cbLoop = nullptr;
    QSpinBox* spedNumLoops = nullptr;
    QCheckBox* cbStartLoopFrom = nullptr;
    QCheckBox* cbContAfterLoop = nullptr;
    QLineEdit* edBPM = nullptr;
    QScrollBar* sbVolumeL = nullptr;
    QScrollBar* sbVolumeR = nullptr;
    QProgressBar* pbLevelL = nullptr;
    QProgressBar* pbLevelR = nullptr;
    QProgressBar* pbPosition = nullptr;

    // The program's VST host, with the panel's settings; it outlives every plug-in.
    std::unique_ptr<vst::TVstHost> VstHost;

  private:
    void CreateVstHost();
    void BuildTransportRow();
    void BuildPlayRange();
    void BuildLevels();
    void ShowPauseLook(bool paused);

    std::vector<QAbstractButton*> pauseMirrors_;
    bool pauseBusy_ = false;
    bool idleTimerRunning_ = true;
    uint32_t runStartTick_ = 0;
};

// The program's synth panel while it exists.
inline TSynthForm* SynthForm = nullptr;

} // namespace playback::ui
