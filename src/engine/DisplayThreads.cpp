/*
 * Turns wake-ups from the engine into window messages. TShowVolThread wakes on newValues, puts the
 * peaks into the shared PanelFeed, posts a notice, then holds the redraw back to the follower
 * clock; TShowTracks just posts one message per wake. With a panel attached, a notice is posted
 * only if the previous one was taken, so the panel must clear its flag before reading the values.
 */
#include "engine/DisplayThreads.h"

#include "platform/Log.h"

#include <algorithm>

namespace engine {

void PanelFeed::PushLevels(int32_t left, int32_t right) noexcept
{
    const uint64_t w = written_.load(std::memory_order_relaxed);
    // The casts to uint32_t stop a negative right value from sign-extending over the left half of
    // the word.
    ring_[w % kKeep].store(uint64_t(uint32_t(left)) << 32 | uint32_t(right), std::memory_order_relaxed);
    written_.store(w + 1, std::memory_order_release);
}

bool PanelFeed::ArmPosition(uint32_t beat, uint32_t tick) noexcept
{
    // The position goes in before the flag is tested: if a notice is still pending, the panel
    // finds this newer beat and tick when it handles it.
    position_.store(uint64_t(beat) << 32 | tick, std::memory_order_release);
    return !positionPosted_.exchange(true, std::memory_order_acq_rel);
}

std::pair<uint32_t, uint32_t> PanelFeed::Position() const
{
    const uint64_t p = position_.load(std::memory_order_acquire);
    return {uint32_t(p >> 32), uint32_t(p)};
}

int PanelFeed::TakeLevels(const std::function<void(int32_t, int32_t)>& each)
{
    const uint64_t w = written_.load(std::memory_order_acquire);
    uint64_t from = std::max(read_, w > kKeep ? w - kKeep : 0);
    std::array<uint64_t, kKeep> pairs{};
    int n = 0;
    for (uint64_t i = from; i < w; ++i)
        pairs[std::size_t(n++)] = ring_[i % kKeep].load(std::memory_order_relaxed);
    // Pairs the producer overwrote while they were read are left out.
    const uint64_t after = written_.load(std::memory_order_acquire);
    // With w at 20 and read_ at 0, reading starts at pair 4; if the count has meanwhile reached
    // 22, pairs 4 and 5 are dropped.
    const uint64_t firstValid = after > kKeep ? after - kKeep : 0;
    // Set to w, not after, so pairs pushed during the copy are left for the next call.
    read_ = w;
    int taken = 0;
    for (int k = 0; k < n; ++k) {
        if (from + uint64_t(k) < firstValid) continue;
        each(int32_t(uint32_t(pairs[std::size_t(k)] >> 32)), int32_t(uint32_t(pairs[std::size_t(k)])));
        ++taken;
    }
    return taken;
}

PanelFeed& ThePanelFeed()
{
    static PanelFeed feed;
    return feed;
}

TShowVolThread::TShowVolThread(double blockMs, FollowerClock& clock, std::function<bool()> changingStatus,
                               platform::MessageBus* bus)
    : blockMs_(blockMs), clock_(clock), changingStatus_(std::move(changingStatus)),
      bus_(bus ? *bus : platform::Bus()), timeNext_(blockMs), time0_(clock.NowMs())
{
    thread_ = std::thread([this] { Execute(); });
}

void TShowVolThread::Terminate()
{
    // The flag must be up before the event, or the woken thread could find it clear and carry on.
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
        PanelFeed& feed = ThePanelFeed();
        const bool coalesce = feed.Attached();
        if (!changing) {
            if (coalesce) feed.PushLevels(ri.load(), le.load());
            // Unattached, the flag is not armed: left set with no panel to clear it, it would hold
            // back the first notice after attaching.
            if (!coalesce || feed.ArmLevels())
                bus_.Post({platform::WindowId::SynthForm, WM_OUTPUTLEVELS, le.load(), ri.load()});
        }
        // Displays follow the audio clock one block at a time.
        const double w = timeNext_ - (clock_.NowMs() - time0_);
        if (w > 1) clock_.WaitMs(int(w));
        // A fixed step avoids drift: with 10 ms blocks the deadlines are 10, 20 and 30 ms after
        // the start, and a late thread skips the wait until it has caught up.
        timeNext_ += blockMs_;
        if (!changing && (!coalesce || feed.ArmRedraw()))
            bus_.Post({platform::WindowId::SynthForm, WM_SHOWLEVELS, 0, 0});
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
        // A shown 9 with 3 sounding gives (18 + 3) / 3 = 7; rounding down lets the last step from
        // 1 reach 0.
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
