/*
 * Steps through a song's beats with a running tick and a running x side by side, and hands each
 * beat's end to the caller's visit function. The beat length starts from the first signature and
 * is replaced as the tick reaches later ones, which must therefore be listed in time order.
 */
#include "editors/BeatWalk.h"

#include "editors/RollGeometry.h"

#include <algorithm>
#include <cmath>

namespace editors {

void FirstSignature(const song::TMidiIO& io, int& beatsPerBar, int& beatUnit)
{
    const auto& ts = io.TimeSignature;
    beatsPerBar = !ts.empty() ? ts[0].BeatsPerBar : io.BarSize;
    // At least 1, because WalkBeats divides by the unit.
    beatUnit = std::max<int>(!ts.empty() ? ts[0].BeatLen : io.BeatSize, 1);
}

void WalkBeats(const song::TMidiIO& io, int quartWidth, int64_t scroll,
               const std::function<bool(const BeatStep&)>& visit)
{
    const auto& ts = io.TimeSignature;
    const int ppqn = SafePpqn(io.PPQN);
    const bool several = io.MultipleTimeSignatures && ts.size() > 1;
    BeatStep b;
    FirstSignature(io, b.beatsPerBar, b.beatUnit);
    size_t next = 1;
    float tick = 0, xf = static_cast<float>(-scroll);
    float ticksPerBeat = ppqn * 4.0f / b.beatUnit, pixelsPerBeat = quartWidth * 4.0f / b.beatUnit;
    int beat = 0;
    for (int64_t guard = 0; guard < 20'000'000; ++guard) {
        const float before = xf;
        tick += ticksPerBeat;
        xf += pixelsPerBeat;
        ++beat;
        // The step is lost when quartWidth is 0 or xf has outgrown single precision; without this
        // the same x would repeat.
        if (xf == before) return;
        b.x = static_cast<int64_t>(std::nearbyint(xf));
        b.barLine = beat == b.beatsPerBar;
        b.signatureChange = false;
        // At PPQN 480 in 4/4, a change at tick 1000 is taken at the beat ending at 1440.
        if (several && next < ts.size() && ts[next].When <= static_cast<int64_t>(std::nearbyint(tick))) {
            b.beatsPerBar = ts[next].BeatsPerBar;
            b.beatUnit = std::max<int>(ts[next].BeatLen, 1);
            ticksPerBeat = ppqn * 4.0f / b.beatUnit;
            pixelsPerBeat = quartWidth * 4.0f / b.beatUnit;
            ++next;
            b.signatureChange = true;
            b.barLine = true; // a change closes the bar at once
        }
        if (b.barLine) {
            beat = 0;
            ++b.bar;
        }
        if (!visit(b)) return;
    }
}

} // namespace editors
