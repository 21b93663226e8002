#pragma once
// What the plug-in code asks of the windows above it: message boxes, the status panel, a chance
// for pending window messages to run, the synth panel's plug-in idle timer, and the bus chains.
// Abstract: the program's windows answer every call; BatchVstUiHost logs boxes and does nothing
// else, as a tool or a test expects. Called on the GUI thread only.
#include <string_view>

namespace playback::vst {

class TVstPlugIn;

class VstUiHost
{
  public:
    virtual ~VstUiHost() = default;
    virtual void ErrorBox(std::string_view text) = 0;
    virtual void InfoBox(std::string_view text) = 0;
    // The modal "Not allowed" notice.
    virtual void NotAllowed(std::string_view text) = 0;
    virtual void StatusText(std::string_view text) = 0;
    virtual void ProcessMessages() = 0;
    // Stops the idle timer; true when it was running (the caller restarts it then).
    virtual bool PauseIdleTimer() = 0;
    virtual void ResumeIdleTimer() = 0;
    virtual void BusyCursor(bool on) = 0;
};

class BatchVstUiHost : public VstUiHost
{
  public:
    void ErrorBox(std::string_view text) override;
    void InfoBox(std::string_view text) override;
    void NotAllowed(std::string_view text) override;
    void StatusText(std::string_view) override {}
    void ProcessMessages() override {}
    bool PauseIdleTimer() override { return false; }
    void ResumeIdleTimer() override {}
    void BusyCursor(bool) override {}
};

VstUiHost& VstUi();
void SetVstUi(VstUiHost* host); // nullptr: a BatchVstUiHost

// Pauses the idle timer for a scope and restarts it when it was running.
class IdleTimerPause
{
  public:
    IdleTimerPause() : wasRunning_(VstUi().PauseIdleTimer()) {}
    ~IdleTimerPause()
    {
        if (wasRunning_) VstUi().ResumeIdleTimer();
    }
    IdleTimerPause(const IdleTimerPause&) = delete;
    IdleTimerPause& operator=(const IdleTimerPause&) = delete;

  private:
    bool wasRunning_;
};

} // namespace playback::vst
