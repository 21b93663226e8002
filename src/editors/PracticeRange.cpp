/*
 * Moves the two ends of a practice range by bars and beats and steps the playback speed. The
 * commands go through Moves to find which ends ChangeWhat selects, and beat changes run through
 * SetBeat, which carries into the neighbouring bar. The range commands do not check that To stays
 * after From; UserSetBar does.
 */
#include "editors/PracticeRange.h"

#include "song/Common.h"

#include <algorithm>
#include <cmath>

namespace editors {

namespace {
int ClampBar(int bar)
{
    return std::clamp(bar, 1, PracticeRange::kMaxBar);
}

// Three decimals, as the speed box shows it (so repeated steps do not drift).
double ToBox(double factor)
{
    // Adding 0.1 repeatedly in binary would otherwise build up small errors.
    return std::nearbyint(factor * 1000.0) / 1000.0;
}
} // namespace

int PracticeRange::BeatMaximum(int bar) const
{
    // With 4 beats the maximum is 5. An empty beatsPerBar counts as 4 beats, and a result below 1
    // as 1.
    return std::max(1, beatsPerBar ? beatsPerBar(bar) : 4) + 1;
}

void PracticeRange::NextBar()
{
    for (bool to : {false, true})
        if (Moves(to)) Bar(to) = ClampBar(Bar(to) + 1);
}

void PracticeRange::PrevBar()
{
    for (bool to : {false, true})
        if (Moves(to) && Bar(to) > 1) --Bar(to);
}

void PracticeRange::NextBeat()
{
    for (bool to : {false, true})
        if (Moves(to)) SetBeat(to, Beat(to) + 1);
}

void PracticeRange::PrevBeat()
{
    for (bool to : {false, true})
        if (Moves(to)) SetBeat(to, Beat(to) - 1);
}

void PracticeRange::SetSpace(int bars)
{
    ToBar = ClampBar(FromBar + bars);
}

void PracticeRange::CopyToToFrom()
{
    // Kept because ToBar is overwritten before FromBar takes its old value: 3 to 7 becomes 7 to
    // 11.
    const int oldTo = ToBar;
    ToBar = ClampBar(ToBar + (ToBar - FromBar));
    FromBar = oldTo;
    FromBeat = ToBeat;
}

void PracticeRange::CopyPositionToFrom()
{
    FromBar = ClampBar(PPBar);
    FromBeat = std::max(1, PPBeat);
}

void PracticeRange::CopyPositionToTo()
{
    ToBar = ClampBar(PPBar);
    ToBeat = std::max(1, PPBeat);
}

bool PracticeRange::SetBeat(bool toEnd, int value)
{
    int& bar = Bar(toEnd);
    int& beat = Beat(toEnd);
    if (value >= BeatMaximum(bar)) {
        bar = ClampBar(bar + 1);
        beat = 1;
    } else if (value <= 0) {
        if (bar <= 1) return false;
        --bar;
        // Uses the length of the bar just entered, which may differ from the one left: from beat 1
        // of bar 3 to the last beat of bar 2.
        beat = BeatMaximum(bar) - 1;
    } else {
        beat = value;
    }
    return true;
}

bool PracticeRange::UserSetBar(bool toEnd, int value)
{
    value = ClampBar(value);
    int other = Bar(!toEnd);
    if (ChangeWhat == cwBoth) {
        // With 5 to 9 and both ends chosen, typing 7 for From moves To to 11.
        const int moved = other + (value - Bar(toEnd));
        if (moved > 1) other = ClampBar(moved);
    }
    const int from = toEnd ? other : value;
    const int to = toEnd ? value : other;
    // The range must span at least one bar. The check comes before either end is written, so a
    // refusal changes nothing.
    if (to < from + 1) return false;
    FromBar = from;
    ToBar = to;
    return true;
}

void PracticeRange::UserSetBeat(bool toEnd, int value)
{
    // The other end goes first, while Beat(toEnd) still holds the old value the difference is
    // taken from.
    if (ChangeWhat == cwBoth) SetBeat(!toEnd, Beat(!toEnd) + (value - Beat(toEnd)));
    SetBeat(toEnd, value);
}

double IncreasedSpeed(double factor, double step)
{
    // The limit itself is not reached: 99.9 with a step of 0.1 stays as it is.
    return factor < kMaxSpeedFactor - step - 1e-9 ? ToBox(factor + step) : factor;
}

double DecreasedSpeed(double factor, double step)
{
    // The tolerance lets 0.2 step down to exactly 0.1 despite binary rounding.
    return factor >= kMinSpeedFactor + step - 1e-9 ? ToBox(factor - step) : factor;
}

std::string NewBpmText(int32_t firstTempo, double factor)
{
    const double tempo = firstTempo > 0 ? firstTempo : 500000;
    // Tempo is in microseconds per quarter note: 500000 at factor 1.5 gives "180.0".
    return song::Fmt("%.1f", 60000000.0 / tempo * factor);
}

} // namespace editors
