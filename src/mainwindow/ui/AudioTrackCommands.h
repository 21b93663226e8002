#pragma once
// The audio-track commands of the main window: "New Audio Track" (the track edit window's button),
// "Change audio track" (Shift+F8) and "Arm for recording" (Ctrl+R), the file prompt they share, the armed and
// recording icons on the grid, the input level an armed track shows in its activity cell (WM_WAVEIN_DATA),
// and the transport's recording steps: the armed input closed before a run, the run told which
// track records, and the track reloaded from the finished file afterwards.
#include "engine/Recording.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QLabel;

namespace engine {
struct RenderOptions;
}

namespace mainwindow::ui {

class TMainForm;
class TTransport;

class TAudioTrackCommands : public QObject
{
    Q_OBJECT
  public:
    TAudioTrackCommands(TMainForm& form, TTransport* transport);
    ~TAudioTrackCommands() override;

    void NewAudioTrack1Click();
    void Changeaudiotrack1Click();
    void ArmForRecording1Click();
    // The file prompt ("Select audio file, or enter a new file name"); false on Cancel.
    bool SelectAudioFile(std::string& fileName);
    // WM_WAVEIN_DATA: the input's peak (0..32768) for the armed or recording track.
    void MsgWaveInBlock(int track, int peak);

    // Transport steps.
    void RunOptions(engine::RenderOptions& options, int playTo) const;
    void RunStarting();
    void RunEnded(int recordedTrack);

    // The input the recordings use: the settings' device, or this ALSA name when set (tests).
    engine::RecordingInput InputDevice() const;
    std::string alsaInputDevice;
    // Tests answer the file prompt (none: Cancel).
    std::function<std::optional<std::string>(const std::string& current)> askAudioFile;

    QAction* ChangeAudioTrackAction() const { return changeAudio_; }
    QAction* ArmAction() const { return arm_; }
    QLabel* ArmIcon() const { return imArmRecord_; }
    QLabel* RecordingIcon() const { return imRecording_; }
    // The level shown for a track (none: the track shows its activity as usual).
    std::optional<double> InputLevel(int track) const;

  private:
    class Host;
    void PlaceIcons();
    void ShowArmed();
    void StopPlayback();
    void Stabilize();
    void ArmedChanged(int before);

    TMainForm& form_;
    QPointer<TTransport> transport_;
    std::unique_ptr<Host> host_;
    QAction* changeAudio_ = nullptr;
    QAction* arm_ = nullptr;
    QLabel* imArmRecord_ = nullptr;
    QLabel* imRecording_ = nullptr;
    bool recording_ = false;    // a run records the armed track
    std::map<int, int> levels_; // track -> last peak
};

} // namespace mainwindow::ui
