/*
 * Connects live play to an ASIO host: the host's buffer callback pulls blocks from the current
 * renderer and writes them as float channels. LiveAsioOutput opens the driver, settles the rate
 * and output pair, and switches the host on and off. OpenForLive comes before Activate, since it
 * selects the driver. Callback and reset handler both find the renderer through
 * engine::RenderThread and do nothing unless it is in live ASIO mode.
 */
#include "playback/LiveAsio.h"

#include "engine/Render.h"
#include "platform/Log.h"

#include <algorithm>

namespace playback {

void ApplyPanelAsioSettings(TASIOHost& host)
{
    host.CanDos = 0;
    host.SelectorSupport =
        Bit(TASIOSelectorSupport::assEngineVersion) | Bit(TASIOSelectorSupport::assResetRequest) |
        Bit(TASIOSelectorSupport::assBufferSizeChange) | Bit(TASIOSelectorSupport::assResyncRequest) |
        Bit(TASIOSelectorSupport::assLatenciesChanged);
    host.SetSampleRate(44100.0);
    host.ASIOTime().SetSpeed(1.0);
    // The time info gets the same rate as the host; OpenForLive may change the host's rate later.
    host.ASIOTime().SetSampleRate(44100.0);
    host.ASIOTime().SetFlags(kSystemTimeValid | kSamplePositionValid | kSampleRateValid | kSpeedValid);
    host.OnBufferSwitch32 = &ASIOHostBufferSwitch32;
}

void ASIOHostBufferSwitch32(TASIOHost& sender, float* const*, float* const* outputs)
{
    engine::TRender* r = engine::RenderThread.load(std::memory_order_acquire);
    if (!r || !r->LiveMode || !r->UseASIO || !r->Playing.load(std::memory_order_relaxed) || !r->StereoBuffer())
        return;
    const int count = sender.OutputChannelCount();
    if (count < 1) return;
    int offset = sender.OutputChannelOffset;
    // A pair that does not fit falls back to the first channels: offset 3 of 4 outputs becomes 0.
    // With a single output, right stays null and only the left samples are written.
    if (offset < 0 || offset + 1 >= count) offset = 0;
    float* left = outputs[offset];
    float* right = offset + 1 < count ? outputs[offset + 1] : nullptr;
    const uint32_t frames = sender.BufferSize();
    // The minimum of 1 keeps the loop advancing when VSTBufferSize is 0. A 512-frame buffer with
    // blocks of 200 is filled as 200, 200 and 112.
    const uint32_t block = std::max<uint32_t>(1, r->VSTBufferSize);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, block);
        r->PlayLiveBlock(n);
        const int16_t* s = r->StereoBuffer();
        for (uint32_t i = 0; i < n; ++i) {
            // Samples are interleaved left and right; 32767 becomes 1.0.
            left[done + i] = float(s[2 * i]) / 32767.0f;
            if (right) right[done + i] = float(s[2 * i + 1]) / 32767.0f;
        }
        done += n;
    }
}

LiveAsioOutput::LiveAsioOutput(TASIOHost& host) : host_(host)
{
    host_.OnBufferSwitch32 = &ASIOHostBufferSwitch32;
    host_.OnReset = [this] { HostReset(); };
}

LiveAsioOutput::~LiveAsioOutput()
{
    // The reset handler captured this, so it must not stay in the host after destruction. The
    // buffer callback is a free function and can remain.
    host_.OnReset = nullptr;
}

bool LiveAsioOutput::OpenForLive(int driverIndex, int outputPair, double wantedRate)
{
    if (host_.DriverIndex() == driverIndex && !host_.HasDriver()) host_.SetDriverIndex(-1); // failed before: try again
    host_.SetDriverIndex(driverIndex);
    if (!host_.HasDriver()) {
        // A driver that failed has said so; no driver chosen at all says the same.
        if (driverIndex < 0 || host_.GetNumDrivers() == 0) {
            if (host_.ErrorBox)
                host_.ErrorBox("ASIO Driver Failed!", "ASIO");
            else
                platform::DebugLine("ASIO Driver Failed!");
        }
        return false;
    }
    // 44100 Hz when the driver runs at it; else live play follows the driver's rate.
    if (host_.CanSampleRate(wantedRate) == ASE_OK) {
        if (host_.SampleRate() != wantedRate) host_.SetSampleRate(wantedRate);
        rate_ = wantedRate;
    } else {
        rate_ = host_.SampleRate();
    }
    // Pair 1 starts at channel 2 and needs channel 3 as well; if that is missing, channel 0 is
    // used. A negative pair counts as pair 0.
    const int offset = std::max(0, outputPair) * 2;
    host_.OutputChannelOffset = offset + 1 < host_.OutputChannelCount() ? offset : 0;
    return host_.BuffersCreated();
}

bool LiveAsioOutput::Activate()
{
    host_.SetActive(true);
    // The state is read back, so a start that did not take effect returns false.
    return host_.Active();
}

void LiveAsioOutput::Deactivate()
{
    host_.SetActive(false);
}

void LiveAsioOutput::Close()
{
    host_.SetDriverIndex(-1);
}

void LiveAsioOutput::HostReset()
{
    engine::TRender* r = engine::RenderThread.load();
    if (!r || !r->LiveMode || !r->UseASIO) return;
    // Without a running driver the play is stopped; otherwise the renderer is told of the reset
    // and can go on.
    if (!host_.HasDriver() || !host_.Active())
        r->Stop();
    else
        r->DriverReset();
}

} // namespace playback
