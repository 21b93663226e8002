/*
 * Estimates the play position between engine readings and decides how the view scrolls to it. Each
 * Poll takes a reading, adds the time passed since at the current tempo, and compares the result
 * with the tick shown last. Start has to come first for each play, since the beat threshold and
 * pause state carry over between polls. ScrollToEventPos keeps no state and works on pixel
 * columns.
 */
#include "editors/PlayFollow.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace editors {

namespace {
class SteadyClock final : public PlayClock
{
  public:
    // A steady clock is not affected by changes to the system time. The readings' atMs must be on
    // the same clock, as Poll subtracts one from the other.
    double NowMs() override
    {
        using namespace std::chrono;
        return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
    }
};
} // namespace

PlayClock& SteadyPlayClock()
{
    static SteadyClock clock;
    return clock;
}

void PlayFollower::Start(uint32_t startTick, int ppqn)
{
    ppqn_ = ppqn > 0 ? ppqn : 96;
    shown_ = startTick;
    nextBeatTick_ = static_cast<uint32_t>(ppqn_);
    paused_ = waitForNewReading_ = false;
}

std::optional<FollowStep> PlayFollower::Poll(PlayPositionSource& source, PlayClock& clock, int scrollTo)
{
    PlayPositionSample s;
    if (!source.Read(s)) return std::nullopt;
    if (s.paused) {
        // Only the first paused poll notes the sequence, which later tells a fresh reading from
        // the old one.
        if (!paused_) pausedAtSequence_ = s.sequence;
        paused_ = true;
        return std::nullopt;
    }
    if (paused_) {
        paused_ = false;
        waitForNewReading_ = true;
    }
    // The reading from before the pause would count the pause as played time.
    if (waitForNewReading_) {
        if (s.sequence == pausedAtSequence_) return std::nullopt;
        waitForNewReading_ = false;
    }

    double t = s.tick;
    // Without a usable tempo the reading's own tick stands. At 5 ms per tick, a reading of tick
    // 960 taken 25 ms ago gives 965.
    if (s.msPerTick > 0 && std::isfinite(s.msPerTick)) t += std::max(0.0, clock.NowMs() - s.atMs) / s.msPerTick;
    bool wrapped = false;
    // With a loop from 384 to 768, an estimate of 770 becomes 386.
    if (s.loopStop > 0 && t >= s.loopStop) {
        t = s.loopStart + (t - s.loopStop); // the range starts again, overshoot included
        wrapped = true;
    }
    const uint32_t tick = static_cast<uint32_t>(std::clamp(std::nearbyint(t), 0.0, 4294967295.0));
    FollowStep step{tick, false};
    if (tick < shown_) {
        // Going back a quarter note or more is a real jump. At 96 PPQN with 1000 shown, 950 holds
        // at 1000 but 900 is followed.
        const bool jump = shown_ - tick >= static_cast<uint32_t>(ppqn_);
        if (!jump && !wrapped) {
            step.tick = shown_; // a reading a little behind the estimate: hold still
        } else {
            step.loopedBack = wrapped || s.loopStop > 0;
            // The next beat is the first quarter boundary after the new tick: 386 at 96 PPQN gives
            // 480. Otherwise beat scrolling would wait for the old, later beat.
            nextBeatTick_ = (tick / static_cast<uint32_t>(ppqn_) + 1) * static_cast<uint32_t>(ppqn_);
        }
    }
    // Stored even when no step is returned, so Position stays current.
    shown_ = step.tick;

    if (scrollTo == stTick) return step;
    if (scrollTo == stBeat && shown_ >= nextBeatTick_) {
        nextBeatTick_ += static_cast<uint32_t>(ppqn_); // at most one beat per cycle
        return step;
    }
    if (step.loopedBack) return step;
    return std::nullopt;
}

ViewMove ScrollToEventPos(int64_t x, bool showPlayPos, int scrollTo, int scrollManner, const FollowView& v)
{
    ViewMove m;
    m.position = v.position;
    if (showPlayPos && scrollTo == stTick && scrollManner != smSmooth) {
        if (scrollManner == smPageWise && x > v.lastWholeBarX) {
            m.position = v.lastWholeBarX;
            m.moved = true;
        } else if (scrollManner == smBarWise && x > v.nextWholeBarX) {
            // Puts the bar line in the middle of the view.
            m.position = v.nextWholeBarX - v.width / 2;
            m.moved = true;
        }
        m.showLine = true;
        m.lineX = x - m.position;
        return m;
    }
    // Centres x, or stays at 0 near the start: at width 800, x 1000 gives 600 and x 300 gives 0.
    const int64_t p = v.width / 2 < x ? x - v.width / 2 : 0;
    m.moved = p != v.position;
    if (m.moved) {
        m.hideLineFirst = true;
        m.position = p;
    }
    if (showPlayPos) {
        m.showLine = true;
        m.lineX = x - m.position;
    }
    return m;
}

} // namespace editors
