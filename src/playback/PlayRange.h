#pragma once
// The arithmetic of the synth panel's play range and loops: the wrap rules of the bar/beat/tick
// edits, the range in ticks, the marker choices, where handles and marks sit on a bar of a given
// width, the figures and text of the range, the handle drag, and the loop count with its hint.
// No windows here: the panel feeds in what its controls show and applies what comes back.
#include "playback/SongTimes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace playback {

// The beats of a bar (the song's time signatures; at least 1).
using BeatsOfBar = std::function<int(int bar)>;

// One row of range edits: bar, beat and tick. The beat edit wraps at 0 and at the beats of its bar
// + 1; the tick edits wrap at -1 and at kTickMax.
struct BarBeatTick
{
    int bar = 1, beat = 1, tick = 0;
};
inline constexpr int kTickMax = 1000;

// The result of stepping an edit: the value it takes, or nothing when the step is refused. The
// row's other fields may have moved (a wrap carries into the beat or the bar).
using StepResult = std::optional<int>;

// Start beat stepped to `val`: at 0 it borrows from the bar (refused in bar 1), at beats + 1 it
// carries into the next bar.
StepResult StepStartBeat(int val, BarBeatTick& start, const BeatsOfBar& beats);
// Stop beat: the same, but it steps back into the previous bar only while the stop bar is after
// the start bar.
StepResult StepStopBeat(int val, BarBeatTick& stop, int startBar, const BeatsOfBar& beats);
// Tick edits: -1 gives tick 999 of the previous beat, kTickMax gives tick 0 of the next beat.
StepResult StepTicks(int val, BarBeatTick& row, const BeatsOfBar& beats);

// Limits of the bar edits that keep the start before the stop.
struct BarLimits
{
    int startBarMax = 32767;
    int stopBarMin = 2;
};
BarLimits LimitsFor(int startBar, int stopBar);

// The stop edits as the song's end: the last bar and the beat its last event lies in.
struct SongEnd
{
    int lastBar = 1;
    int lastBeat = 1; // the stop-beat edit's Tag
};

// Ticks of the range edits (GetStartStopFromBarsBeatsTicks). `whenOf` gives the tick of a bar and
// beat. A stop row at the last bar with its beat at or past the last beat stands for the tick of
// that last beat plus the stop ticks.
using WhenOfBarBeat = std::function<uint32_t(int bar, int beat)>;
std::pair<uint32_t, uint32_t> RangeTicks(const BarBeatTick& start, const BarBeatTick& stop, const SongEnd& end,
                                         const WhenOfBarBeat& whenOf);

// ---- markers ------------------------------------------------------------------------------------

struct MarkerChoice
{
    std::string name;
    uint32_t tick = 0;
};

// A stop marker at or before the start gives "End" (item 0, tick 0).
int ValidStopChoice(int stopIndex, uint32_t stopTick, uint32_t playStartTick);

// Items of the start list whose names hold "loopstart" and "loopend" (any case, the last match of
// each); both must exist.
struct LoopMarkers
{
    int start = -1, end = -1;
};
std::optional<LoopMarkers> FindLoopMarkers(const std::vector<MarkerChoice>& startItems);

// ---- bar geometry -------------------------------------------------------------------------------

// round(width x samples / songLength), halves to even.
int PixelOf(double samples, uint32_t songLengthSamples, int width);
// A marker mark (2 pixels wide) for a tick: centred on its position, or at the bar's end for "End"
// (tick 0 of a stop mark) and at 0 for tick 0 of a start mark.
int StartMarkX(uint32_t tick, const SongTimeline& timeline, uint32_t songLengthSamples, int width);
int StopMarkX(uint32_t tick, const SongTimeline& timeline, uint32_t songLengthSamples, int width);

// What the range edits give, measured on the song (edBarRangeChange).
struct RangeFigures
{
    double startSamples = 0;
    double stopSamples = 0;
    double endSum = 0; // the walk's sum where it ended (the stop entry, or the whole song)
    int startPixel = 0, stopPixel = 0;
    int startSeconds = 0, stopSeconds = 0;
    bool toEnd = true; // the range runs to the song's end
};
// stop 0 or at/after the last entry runs to the end. `barWidth` is W: pixels count on W - 2.
std::optional<RangeFigures> MeasureRange(const SongTimeline& timeline, uint32_t start, uint32_t stop, bool stopIsEnd,
                                         uint32_t songLengthSamples, int barWidth);
// "Range: %.1f%%, %d:%.2d - %.1f%%, %d:%.2d"
std::string RangeText(const RangeFigures& f, uint32_t songLengthSamples);

// ---- handle drag --------------------------------------------------------------------------------

// Which bar a handle sits on: the panel's progress bar or the main window's overview strip.
enum class HandleBar { Panel, Overview };

// Minimum distance of the two handles (the dragged one against its partner); a move that breaks
// it is refused.
bool HandleMoveAllowed(HandleBar bar, bool stopHandle, int newLeft, int partnerLeft);
// The fraction of the song under x: panel (x - bar left) / (W - 2), overview (x - 2) / (W - 2).
double DragFraction(HandleBar bar, int x, int barLeft, int width);
// Where the twin handle on the other bar goes for a fraction (its left edge; an overview start
// handle stays at 1 or more).
int TwinLeft(HandleBar twinBar, bool stopHandle, double fraction, int barLeft, int width);

// The walk of a drag: the chosen entry's tick and the range figures at that moment.
struct DragResult
{
    uint32_t tick = 0;
    RangeFigures figures;
};
DragResult DragWalk(const SongTimeline& timeline, bool stopHandle, double fraction, uint32_t playStartTick,
                    uint32_t playStopTick, uint32_t songLengthSamples);

// ---- loops --------------------------------------------------------------------------------------

inline constexpr int kMaxLoops = 100;
// The loop-count menu: tags 0..10 set the count, 11 adds ten (above 90: for ever), 12 takes ten
// (below 11: for ever).
int LoopCountFromTag(int count, int tag);
// The count as shown: the number, "0" when asked to show zero, else "(oo)".
std::string ShowNumLoops(int count, bool asZero);
// The count's hint: "3 loops, then continue", "1 loop, then stop", or "Infinite".
std::string LoopHint(int count, bool continueAfter);
// "After loop - continue to end" changed: the word after ", then " follows; "Infinite" stays.
std::string LoopHintAfterContinue(const std::string& hint, bool continueAfter);

} // namespace playback
