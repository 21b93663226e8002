#pragma once
// The synth panel's low-latency driver host as live play uses it: the panel's fixed settings of
// the host, its block handler (ASIOHostBufferSwitch32) and the engine's view of the host.
//
// In live play with the driver chosen, the driver's thread calls the handler once per driver
// buffer; the handler renders with the live engine (in pieces when the driver's buffer is longer
// than the engine's block) and hands the 16-bit stereo block to the chosen output pair as floats.
// The engine's thread meanwhile only started the driver and waits for the end.
//
//   TASIOHost host;                  LiveAsioOutput live(host);   // installs the handler
//   plugins.asio = &live;            ... engine::TRender::Create(LiveMidiInput, ...)
//   a driver notice on the GUI thread: host.Dispatch(...)  (live.HostReset runs as its OnReset)
#include "engine/LivePlay.h"
#include "playback/asio/AsioHost.h"

namespace playback {

// The settings the panel fixes on its host: selector support, 44100 Hz, the buffer time.
void ApplyPanelAsioSettings(TASIOHost& host);

// The block handler: nothing without a live engine that plays through the driver.
void ASIOHostBufferSwitch32(TASIOHost& sender, float* const* inputs, float* const* outputs);

class LiveAsioOutput final : public engine::IRenderAsio
{
  public:
    // Installs the handler and the reset notice on the host.
    explicit LiveAsioOutput(TASIOHost& host);
    ~LiveAsioOutput() override;
    LiveAsioOutput(const LiveAsioOutput&) = delete;
    LiveAsioOutput& operator=(const LiveAsioOutput&) = delete;

    bool OpenForLive(int driverIndex, int outputPair, double wantedRate) override;
    uint32_t BufferSize() const override { return host_.BufferSize(); }
    double SampleRate() const override { return rate_; }
    bool Activate() override;
    void Deactivate() override;
    void Close() override;

    // The host opened its driver again after a notice (GUI thread). Without a driver live play
    // ends (the host has shown why); with one the plug-ins take the block length again.
    void HostReset();

  private:
    TASIOHost& host_;
    double rate_ = 44100;
};

} // namespace playback
