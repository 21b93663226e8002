#include "engine/DisplayThreads.h"

#include "platform/Log.h"

#include <algorithm>

namespace engine {

TShowVolThread::TShowVolThread(double blockMs, FollowerClock& clock, std::function<bool()> changingStatus,
                               platform::MessageBus* bus)
    : blockMs_(blockMs), clock_(clock), changingStatus_(std::move(changingStatus)),
      bus_(bus ? *bus : platform::Bus()), timeNext_(blockMs), time0_(clock.NowMs())
{
    thread_ = std::thread([this] { Execute(); });
}

void TShowVolThread::Terminate()
{
    terminated_ = true;
    newValues.Set();
    clock_.Wake();
    if (thread_.joinable()) thread_.join();
}

void TShowVolThread::Execute()
{
    for (;;) {
        newValues.Wait();
        if (terminated_) {
            platform::DebugLine("TShowVolThread Terminated");
            return;
        }
        const bool changing = changingStatus_ && changingStatus_();
        if (!changing) bus_.Post({platform::WindowId::SynthForm, WM_OUTPUTLEVELS, le.load(), ri.load()});
        // Displays follow the audio clock one block at a time.
        const double w = timeNext_ - (clock_.NowMs() - time0_);
        if (w > 1) clock_.WaitMs(int(w));
        timeNext_ += blockMs_;
        if (!changing) bus_.Post({platform::WindowId::SynthForm, WM_SHOWLEVELS, 0, 0});
    }
}

TShowTracks::TShowTracks(platform::MessageBus* bus) : bus_(bus ? *bus : platform::Bus())
{
    thread_ = std::thread([this] { Execute(); });
}

void TShowTracks::Terminate()
{
    terminated_ = true;
    newValues.Set();
    if (thread_.joinable()) thread_.join();
}

void TShowTracks::Execute()
{
    for (;;) {
        newValues.Wait();
        if (terminated_) {
            platform::DebugLine("TShowTracks Terminated");
            return;
        }
        bus_.Post({platform::WindowId::MainForm, WM_TRACKACTIVITY, 0, 0});
    }
}

bool UpdateTrackActivity(std::span<const int> counts, std::span<TrackActivityRow> rows, uint16_t& maxTotal)
{
    bool refresh = false;
    int sum = 0;
    const std::size_t n = std::min(counts.size(), rows.size());
    for (std::size_t t = 0; t < n; ++t) {
        auto& row = rows[t];
        if (!row.hasChannel || !row.Play) continue;
        const int old = row.MaxNotesPlaying;
        sum += old;
        if (old == counts[t]) continue;
        row.MaxNotesPlaying = old > counts[t] ? (2 * old + counts[t]) / 3 : counts[t];
        refresh = true;
    }
    if (maxTotal < sum) {
        maxTotal = uint16_t(std::min(sum, 65535));
        refresh = true;
    }
    return refresh;
}

} // namespace engine
