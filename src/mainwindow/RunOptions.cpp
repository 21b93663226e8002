/*
 * Turns the arrangement's whole-song values into render options. The play range is worked out in
 * ticks first, either from marker names or from bar and beat, and is then copied over with the
 * loop, tempo, volume and voice values. Both ways read the shared song tables, so the result
 * depends on the song loaded at the time of the call.
 */
#include "mainwindow/RunOptions.h"

#include "song/Markers.h"
#include "song/MidiIO.h"

#include <algorithm>

namespace mainwindow {

namespace {

// The tick of a marker chosen by name; 0 for the sentinel or a name not in the list.
uint32_t MarkerTick(const song::MarkerList& list, const std::string& name)
{
    // The first match wins when names repeat, and a negative When counts as 0.
    for (const song::MarkerItem& m : list.Items)
        if (m.Text == name) return static_cast<uint32_t>(std::max(m.When, 0));
    return 0;
}

uint32_t BarBeatTick(const std::pair<int, int>& barBeat)
{
    if (!song::MidiIO) return 0;
    // Clamping comes before narrowing, so 70000 becomes 32767 instead of wrapping to 4464.
    const auto clamp16 = [](int v) { return static_cast<uint16_t>(std::clamp(v, 1, 32767)); };
    return song::MidiIO->GetWhenFromBarBeat(clamp16(barBeat.first), clamp16(barBeat.second));
}

} // namespace

std::pair<uint32_t, uint32_t> PlayRangeTicks(const ArrangementValues& v)
{
    if (v.useMarkers)
        return {MarkerTick(song::StartMarkers, v.startMarker), MarkerTick(song::StopMarkers, v.stopMarker)};
    const uint32_t start = v.startBarBeat ? BarBeatTick(*v.startBarBeat) : 0;
    const uint32_t stop = v.stopBarBeat ? BarBeatTick(*v.stopBarBeat) : 0;
    // A stop at or before the start is dropped: start 960 with stop 480 gives {960, 0}.
    return {start, stop > start ? stop : 0};
}

void ApplyToRun(const ArrWindowValues& w, engine::RenderOptions& o)
{
    const ArrangementValues& v = w.values;
    const auto [start, stop] = PlayRangeTicks(v);
    o.playStartTick = start;
    o.playStopTick = stop;
    o.loop = v.loop;
    o.loopCount = v.loopCount;
    o.contAfterLoop = v.loopContinue;
    o.startLoopFrom = v.loopStartPos;
    o.speedFactor = v.bpmFactor > 0 ? v.bpmFactor : 1.0;
    o.masterVolL = static_cast<float>(v.volL);
    o.masterVolR = static_cast<float>(v.volR);
    o.maxPolyphony = v.maxPolyphony;
}

} // namespace mainwindow
