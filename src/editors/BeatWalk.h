#pragma once
// The walk over a song's beats that the grid's neighbours (the marker bar, the controller lane)
// share: from tick 0 at x = -scroll, beat by beat in single precision as the grid does, each time
// signature change closing the bar at once.
//
//   WalkBeats(*MidiIO, QuartWidth, scroll, [&](const BeatStep& b) {
//       if (b.x >= width) return false;   // stop
//       if (b.barLine) DrawBar(b.x, b.bar); else DrawBeat(b.x);
//       return true;
//   });
#include "song/MidiIO.h"

#include <cstdint>
#include <functional>

namespace editors {

struct BeatStep
{
    int64_t x = 0;        // the line's x in view coordinates
    bool barLine = false; // the beat ends a bar (or a signature starts here)
    int bar = 1;          // the bar that starts at a bar line
    bool signatureChange = false;
    int beatsPerBar = 4, beatUnit = 4; // the signature in force from here
};

// The song's first signature (beats per bar and beat unit).
void FirstSignature(const song::TMidiIO& io, int& beatsPerBar, int& beatUnit);
// Walks until visit returns false (or the beats stop advancing).
void WalkBeats(const song::TMidiIO& io, int quartWidth, int64_t scroll,
               const std::function<bool(const BeatStep&)>& visit);

} // namespace editors
