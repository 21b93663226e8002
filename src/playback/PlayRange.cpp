/*
 * Computes what the range edits, handles and loop controls should show, without touching any
 * control. The step functions change the row they are given and return the value for the stepped
 * edit, which the caller has to store. RangeTicks turns the rows into ticks, and MeasureRange
 * turns ticks into samples, pixels and seconds by way of a SongTimeline. A drag goes the other
 * way: DragFraction gives a share of the song, DragWalk finds the entry there and TwinLeft places
 * the other bar's handle. No state is kept between calls.
 */
#include "playback/PlayRange.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace playback {

namespace {

int Beats(const BeatsOfBar& beats, int bar)
{
    // Without a callback a bar counts as four beats; the floor of 1 keeps the wrap rules working
    // when a callback returns 0.
    return std::max(1, beats ? beats(bar) : 4);
}

int RoundHalfEven(double v)
{
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    return static_cast<int>(std::nearbyint(v));
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

StepResult StepStartBeat(int val, BarBeatTick& start, const BeatsOfBar& beats)
{
    if (val <= 0) {
        if (start.bar <= 1) return std::nullopt;
        --start.bar;
        // The bar has already moved, so this is the beat count of the bar stepped into, which can
        // differ under another time signature.
        return Beats(beats, start.bar);
    }
    if (val > Beats(beats, start.bar)) {
        ++start.bar;
        return 1;
    }
    return val;
}

StepResult StepStopBeat(int val, BarBeatTick& stop, int startBar, const BeatsOfBar& beats)
{
    if (val <= 0) {
        if (stop.bar <= startBar) return std::nullopt;
        --stop.bar;
        return Beats(beats, stop.bar);
    }
    if (val > Beats(beats, stop.bar)) {
        ++stop.bar;
        return 1;
    }
    return val;
}

// Carries through beat and bar at once. In four-beat bars, -1 at bar 3 beat 1 moves the row to bar
// 2 beat 4 and returns 999; 1000 at bar 2 beat 4 moves it to bar 3 beat 1 and returns 0. Unlike
// the beat steps it never refuses.
StepResult StepTicks(int val, BarBeatTick& row, const BeatsOfBar& beats)
{
    if (val < 0) {
        if (row.beat > 1) {
            --row.beat;
        } else {
            // Before beat 1 of bar 1 the tick goes to the last beat of the same bar.
            if (row.bar > 1) --row.bar;
            row.beat = Beats(beats, row.bar);
        }
        return kTickMax - 1;
    }
    if (val >= kTickMax) {
        if (row.beat < Beats(beats, row.bar)) {
            ++row.beat;
        } else {
            row.beat = 1;
            ++row.bar;
        }
        return 0;
    }
    return val;
}

BarLimits LimitsFor(int startBar, int stopBar)
{
    // Start bar 5 and stop bar 9 allow a start up to 8 and a stop from 6 on.
    return {std::max(1, stopBar - 1), std::max(2, startBar + 1)};
}

std::pair<uint32_t, uint32_t> RangeTicks(const BarBeatTick& start, const BarBeatTick& stop, const SongEnd& end,
                                         const WhenOfBarBeat& whenOf)
{
    auto at = [&whenOf](int bar, int beat, int tick) {
        // The sum is made in 64 bits so that a negative tick cannot wrap round before it is raised
        // to 0.
        const int64_t t = int64_t(whenOf(bar, beat)) + tick;
        return static_cast<uint32_t>(std::max<int64_t>(0, t));
    };
    const uint32_t from = at(start.bar, start.beat, start.tick);
    if (stop.bar >= end.lastBar && stop.beat >= end.lastBeat)
        return {from, at(end.lastBar, end.lastBeat, stop.tick)};
    return {from, at(stop.bar, stop.beat, stop.tick)};
}

int ValidStopChoice(int stopIndex, uint32_t stopTick, uint32_t playStartTick)
{
    if (stopIndex <= 0) return 0;
    return playStartTick >= stopTick ? 0 : stopIndex;
}

std::optional<LoopMarkers> FindLoopMarkers(const std::vector<MarkerChoice>& startItems)
{
    LoopMarkers found;
    for (size_t i = 0; i < startItems.size(); ++i) {
        const std::string name = Lower(startItems[i].name);
        // The loop runs on after a match, so a later marker replaces an earlier one.
        if (name.find("loopstart") != std::string::npos) found.start = static_cast<int>(i);
        if (name.find("loopend") != std::string::npos) found.end = static_cast<int>(i);
    }
    if (found.start < 0 || found.end < 0) return std::nullopt;
    return found;
}

int PixelOf(double samples, uint32_t songLengthSamples, int width)
{
    if (songLengthSamples == 0) return 0;
    return RoundHalfEven(double(width) * samples / songLengthSamples);
}

int StartMarkX(uint32_t tick, const SongTimeline& timeline, uint32_t songLengthSamples, int width)
{
    if (tick == 0) return 0;
    // With a width of 200 and 500 of 1000 samples, the position is 100 and the mark starts at 98.
    return PixelOf(std::nearbyint(timeline.SamplesBefore(tick)), songLengthSamples, width) - 2;
}

int StopMarkX(uint32_t tick, const SongTimeline& timeline, uint32_t songLengthSamples, int width)
{
    if (tick == 0) return width - 2;
    return PixelOf(std::nearbyint(timeline.SamplesBefore(tick)), songLengthSamples, width) - 2;
}

std::optional<RangeFigures> MeasureRange(const SongTimeline& timeline, uint32_t start, uint32_t stop, bool stopIsEnd,
                                         uint32_t songLengthSamples, int barWidth)
{
    if (start == 0 && stop == 0) return std::nullopt;
    if (timeline.Empty() || timeline.Last() <= 0 || songLengthSamples == 0) return std::nullopt;
    // Comes before toEnd is set, because 0 is what stands for the song's end. It also guarantees
    // that the search for the stop entry further down finds one, so SumAt(j) stays within the
    // list.
    if (stop >= timeline.Tick(timeline.Last())) stop = 0;
    RangeFigures f;
    f.toEnd = stop == 0 || stopIsEnd;
    const int w = barWidth - 2;
    const double rate = timeline.SampleRate();
    if (start > 0) {
        const int i = timeline.FirstAtOrAfter(start);
        if (i <= timeline.Last()) {
            // Goes back from the entry at or after the start by the ticks in between. For an entry
            // at tick 480 with sum 10000 and rate 20, a start of 460 gives 10000 - 20 * 20 = 9600
            // samples.
            f.startSamples = timeline.SumAt(i) - (double(timeline.Tick(i)) - start) * timeline.RateAt(i);
            f.startPixel = PixelOf(f.startSamples, songLengthSamples, w);
            f.startSeconds = RoundHalfEven(timeline.SumAt(i) / rate);
        }
    }
    if (f.toEnd) {
        f.endSum = timeline.Total();
        f.stopSamples = songLengthSamples;
        f.stopSeconds = RoundHalfEven(songLengthSamples / rate);
        f.stopPixel = w;
        return f;
    }
    const int j = timeline.FirstAtOrAfter(stop);
    const double stopSamples = std::clamp(timeline.SumAt(j) - (double(timeline.Tick(j)) - stop) * timeline.RateAt(j),
                                          0.0, double(songLengthSamples));
    f.endSum = timeline.SumAt(j);
    f.stopSamples = stopSamples;
    f.stopPixel = std::max(0, PixelOf(stopSamples, songLengthSamples, w));
    f.stopSeconds = RoundHalfEven(stopSamples / rate);
    return f;
}

std::string RangeText(const RangeFigures& f, uint32_t songLengthSamples)
{
    if (songLengthSamples == 0) return {};
    char text[160];
    // Seconds are split into minutes and two digits, so 65 shows as 1:05.
    std::snprintf(text, sizeof text, "Range: %.1f%%, %d:%.2d - %.1f%%, %d:%.2d",
                  f.startSamples * 100.0 / songLengthSamples, f.startSeconds / 60, f.startSeconds % 60,
                  f.endSum * 100.0 / songLengthSamples, f.stopSeconds / 60, f.stopSeconds % 60);
    return text;
}

// The limits differ by bar and by handle. With the partner at 100, a panel stop handle may go down
// to 109 and a start handle up to 90; on the overview strip the limits are 110 and 93.
bool HandleMoveAllowed(HandleBar bar, bool stopHandle, int newLeft, int partnerLeft)
{
    if (bar == HandleBar::Panel)
        return stopHandle ? newLeft - partnerLeft >= 9 : partnerLeft - newLeft > 9;
    return stopHandle ? newLeft - partnerLeft >= 10 : partnerLeft - newLeft >= 7;
}

double DragFraction(HandleBar bar, int x, int barLeft, int width)
{
    // A bar of 2 pixels or less would otherwise divide by zero. The fraction itself is not
    // limited, so an x left of the bar gives a negative one.
    const int span = std::max(1, width - 2);
    return bar == HandleBar::Panel ? double(x - barLeft) / span : double(x - 2) / span;
}

int TwinLeft(HandleBar twinBar, bool stopHandle, double fraction, int barLeft, int width)
{
    // For a width of 202 and a fraction of 0.5 this is 100; on a panel bar whose left is 10, the
    // handle then goes to 105.
    const int at = RoundHalfEven((width - 2) * fraction);
    if (twinBar == HandleBar::Panel) return at + barLeft - 5;
    return stopHandle ? at : std::max(1, at);
}

// Snaps the dragged handle to an entry and measures the range with the other handle where it was.
// The samples and seconds are filled in, while the pixel figures stay 0. An empty timeline or zero
// length returns the default result.
DragResult DragWalk(const SongTimeline& timeline, bool stopHandle, double fraction, uint32_t playStartTick,
                    uint32_t playStopTick, uint32_t songLengthSamples)
{
    DragResult r;
    if (timeline.Empty() || songLengthSamples == 0) return r;
    const double rate = timeline.SampleRate();
    const int last = timeline.Last();
    // Takes the first entry whose share of the song reaches the fraction: with sums 0, 500 and
    // 1000 in a song of 1000, 0.3 gives entry 1. If the length was rounded up, even the last entry
    // can fall just short of 1, hence the fallback to it.
    auto reaching = [&] {
        for (int i = 0; i <= last; ++i)
            if (timeline.SumAt(i) / songLengthSamples >= fraction) return i;
        return last;
    };
    auto setStart = [&](int i) {
        r.figures.startSamples = timeline.SumAt(i);
        r.figures.startSeconds = RoundHalfEven(timeline.SumAt(i) / rate);
    };
    auto setStop = [&](int j) {
        r.figures.toEnd = false;
        r.figures.endSum = r.figures.stopSamples = timeline.SumAt(j);
        r.figures.stopSeconds = RoundHalfEven(timeline.SumAt(j) / rate);
    };
    auto setEnd = [&] {
        r.figures.toEnd = true;
        r.figures.endSum = timeline.Total();
        r.figures.stopSamples = songLengthSamples;
        r.figures.stopSeconds = RoundHalfEven(songLengthSamples / rate);
    };
    if (stopHandle) {
        const int i = timeline.FirstAtOrAfter(playStartTick);
        if (i <= last) setStart(i);
        const int j = reaching();
        setStop(j);
        r.tick = timeline.Tick(j);
    } else {
        const int i = reaching();
        setStart(i);
        r.tick = timeline.Tick(i);
        // One past the last entry stands for the end, so a stop of 0 and a stop beyond the list
        // both reach setEnd.
        const int j = playStopTick == 0 ? last + 1 : timeline.FirstAtOrAfter(playStopTick);
        if (j <= last)
            setStop(j);
        else
            setEnd();
    }
    return r;
}

int LoopCountFromTag(int count, int tag)
{
    if (tag >= 0 && tag <= 10) return tag;
    // 90 goes up to 100, but 91 would pass that limit and becomes 0, which means endless.
    if (tag == 11) return count > 90 ? 0 : count + 10;
    // 11 goes down to 1, while 10 becomes 0 and so endless.
    if (tag == 12) return count < 11 ? 0 : count - 10;
    return count;
}

std::string ShowNumLoops(int count, bool asZero)
{
    if (count > 0) return std::to_string(count);
    return asZero ? "0" : "(oo)";
}

std::string LoopHint(int count, bool continueAfter)
{
    if (count <= 0) return "Infinite";
    return std::to_string(count) + " loop" + (count > 1 ? "s" : "") + ", then " +
           (continueAfter ? "continue" : "stop");
}

std::string LoopHintAfterContinue(const std::string& hint, bool continueAfter)
{
    const std::string then = ", then ";
    const size_t at = hint.find(then);
    if (at == std::string::npos) return hint;
    // Keeps everything up to and including the separator, so the count and its plural need not be
    // worked out again.
    return hint.substr(0, at + then.size()) + (continueAfter ? "continue" : "stop");
}

} // namespace playback
