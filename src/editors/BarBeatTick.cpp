/*
 * Turns a new value for one field into a complete bar, beat and tick, carrying or borrowing
 * through the other two. Set loads the current fields unchecked, a Step method applies the edit,
 * and the getters give the result. Bar lengths are asked for bar by bar, so they may vary along
 * the song.
 */
#include "editors/BarBeatTick.h"

#include <algorithm>

namespace editors {

BarBeatTick BarBeatTick::Position(BeatsInBar beatsInBar, int ticksPerBeat)
{
    BarBeatTick c;
    c.beatsInBar_ = std::move(beatsInBar);
    c.tickMax_ = std::max(ticksPerBeat, 1);
    return c;
}

BarBeatTick BarBeatTick::Amount()
{
    BarBeatTick c;
    c.amount_ = true;
    c.tickMax_ = 100000;
    c.bar_ = c.beat_ = 0;
    return c;
}

int BarBeatTick::BeatsOf(int bar) const
{
    // Without a callback a bar has 4 beats; the minimum of 1 keeps the last beat from falling
    // below the first.
    const int beats = beatsInBar_ ? beatsInBar_(bar) : 4;
    return std::max(beats, 1);
}

int BarBeatTick::BeatMax() const
{
    return amount_ ? 5 : BeatsOf(bar_) + 1;
}

void BarBeatTick::Set(int bar, int beat, int tick)
{
    bar_ = bar;
    beat_ = beat;
    tick_ = tick;
}

bool BarBeatTick::StepBar(int value)
{
    if (value < BarMin()) return false;
    bar_ = value;
    return true;
}

bool BarBeatTick::StepBeat(int value)
{
    if (value >= BeatMax()) {
        ++bar_;
        beat_ = FirstBeat();
        return true;
    }
    if (value < FirstBeat()) {
        if (amount_) {
            if (bar_ > 0) {
                --bar_;
                beat_ = LastBeat(bar_);
            } else {
                beat_ = value; // a negative amount, kept as typed
            }
            return true;
        }
        if (bar_ <= 1) return false;
        --bar_;
        // Uses the bar just entered: beat 0 in bar 3 gives 2:3 when bar 2 has three beats.
        beat_ = LastBeat(bar_);
        return true;
    }
    beat_ = value;
    return true;
}

bool BarBeatTick::StepTick(int value)
{
    if (value >= tickMax_) {
        tick_ = 0;
        if (beat_ >= LastBeat(bar_)) {
            beat_ = FirstBeat();
            ++bar_;
        } else {
            ++beat_;
        }
        return true;
    }
    if (value < 0) {
        // An amount of 0:0 stepped to tick -1 becomes 0:4:99999, since the bar cannot go lower.
        tick_ = tickMax_ - 1;
        if (beat_ <= FirstBeat()) {
            if (bar_ > BarMin()) --bar_;
            beat_ = LastBeat(bar_);
        } else {
            --beat_;
        }
        return true;
    }
    tick_ = value;
    return true;
}

} // namespace editors
