#pragma once
// The program's live engine as the windows start and end it: the on-screen keyboards, the
// piano-roll keys, the bank preview (keyboard mode) and MIDI input. Its options come from the
// settings file (ports, the low-latency driver and its use, the live buffers); its output host is
// the synth panel's; boxes and synchronised calls of the engine run on the GUI thread; engines
// that ended are freed here, on the GUI thread.
//
//   TLiveEngine& live = TLiveEngine::Instance();
//   engine::TRender* r = live.Start(engine::PlayModes::PlayKeyboard);   // nullptr when refused
//   r->PlayOneNote(...);                                                  // while it plays
//   live.StopAndWait(10000);                                              // pumps messages
#include "engine/LivePlay.h"
#include "engine/Render.h"
#include "engine/RenderHost.h"

#include <QObject>

class QTimer;

#include <functional>
#include <string>
#include <vector>

namespace mainwindow::ui {

class TLiveEngine final : public QObject, public engine::RenderHost, public engine::ILiveSources
{
  public:
    static TLiveEngine& Instance();

    // Set by the program when it builds its windows.
    engine::IRenderAsio* asio = nullptr;                    // the synth panel's driver host
    std::function<int()> focusedTrack;                      // the main window's focused track
    std::function<banks::RPresetData*()> previewPreset;     // the previewing window's preset, if any
    std::function<void()> donePlaying;                      // after a MIDI-input run ended
    // After any live run ended, the keyboard's too (the engine reports no end of that mode): the
    // windows take back what the run showed (level bars, "Playing...").
    std::function<void()> runEnded;

    // Starts a live engine unless an engine runs; the engine, or nullptr when it did not start.
    engine::TRender* Start(engine::PlayModes mode);
    // The live engine that runs, or nullptr.
    engine::TRender* Running() const;
    // Asks the running engine to stop and waits (handling window messages) until it ended, for
    // at most timeoutMs (-1: no limit).
    void StopAndWait(int timeoutMs);
    // The options of a live run from the settings file.
    static engine::RenderOptions Options(const std::string& iniFile);

    // engine::RenderHost
    void ErrorBox(std::string_view text) override;
    void InfoBox(std::string_view text) override;
    bool AskYesNo(std::string_view text, bool defaultYes) override;
    void Log(std::string_view text) override;
    void StatusText(int panel, std::string_view text) override;
    void ProcessMessages() override;
    void Synchronize(const std::function<void()>& fn) override;
    void Post(std::function<void()> fn) override;
    void DonePlaying() override;
    void BlockLevels(int left, int right) override;
    std::string CurrentPresetName(int track) override;
    std::string CurrentVstiName(int track) override;
    bool Terminating() override;

    // engine::ILiveSources
    int FocusedTrack() override;
    banks::RPresetData* PreviewPreset() override;

  private:
    TLiveEngine() = default;
    void Reap();
    // Watches the run it started until it ended, then calls runEnded once.
    void WatchRun(engine::TRender* run);
    void CheckRunEnded();
    std::vector<engine::TRender*> engines_;
    engine::TRender* watched_ = nullptr;
    QTimer* watch_ = nullptr;
};

} // namespace mainwindow::ui
