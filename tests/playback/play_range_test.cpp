// The play range's arithmetic: wrap rules of the range edits, the range in ticks, marker choices,
// bar geometry, range figures and text, the handle drag and the loop count.
#include "playback/PlayRange.h"
#include "song/MidiIO.h"
#include "support/SmfBuilder.h"

#include <gtest/gtest.h>

using namespace playback;

namespace {

// 4/4 everywhere except bar 4, which is 3/4.
int Beats(int bar)
{
    return bar == 4 ? 3 : 4;
}

} // namespace

TEST(PlayRange, WrapRulesOfTheStartAndStopEdits)
{
    struct Case
    {
        const char* what;
        BarBeatTick row;
        int val;
        int startBar; // for the stop beat
        bool stop;
        StepResult expect;
        BarBeatTick after;
    } cases[] = {
        {"start beat down in bar 1 is refused", {1, 1, 0}, 0, 0, false, std::nullopt, {1, 1, 0}},
        {"start beat down in bar 5: last beat of bar 4", {5, 1, 0}, 0, 0, false, 3, {4, 1, 0}},
        {"start beat up past the bar: beat 1 of the next", {2, 4, 0}, 5, 0, false, 1, {3, 4, 0}},
        {"an ordinary step", {2, 2, 0}, 3, 0, false, 3, {2, 2, 0}},
        {"stop beat down into the start bar is refused", {3, 1, 0}, 0, 3, true, std::nullopt, {3, 1, 0}},
        {"stop beat down after the start bar", {3, 1, 0}, 0, 2, true, 4, {2, 1, 0}},
        {"stop beat up in the 3/4 bar", {4, 3, 0}, 4, 1, true, 1, {5, 3, 0}},
    };
    for (auto c : cases) {
        const StepResult r =
            c.stop ? StepStopBeat(c.val, c.row, c.startBar, Beats) : StepStartBeat(c.val, c.row, Beats);
        EXPECT_EQ(r, c.expect) << c.what;
        EXPECT_EQ(c.row.bar, c.after.bar) << c.what;
    }
}

TEST(PlayRange, TickEditsCarryIntoBeatsAndBars)
{
    struct Case
    {
        BarBeatTick row;
        int val;
        int expect;
        int bar, beat;
    } cases[] = {
        {{2, 2, 999}, kTickMax, 0, 2, 3}, // next beat
        {{2, 4, 999}, kTickMax, 0, 3, 1}, // beat 1 of the next bar after the last beat
        {{4, 3, 999}, kTickMax, 0, 5, 1}, // the 3/4 bar ends after beat 3
        {{2, 3, 0}, -1, 999, 2, 2},       // tick 999 of the previous beat
        {{5, 1, 0}, -1, 999, 4, 3},       // ... of the previous bar's last beat
        {{1, 1, 0}, -1, 999, 1, 4},       // bar 1 stays: its last beat
        {{2, 2, 500}, 501, 501, 2, 2},
    };
    for (auto c : cases) {
        EXPECT_EQ(StepTicks(c.val, c.row, Beats), c.expect);
        EXPECT_EQ(std::make_pair(c.row.bar, c.row.beat), std::make_pair(c.bar, c.beat)) << c.val;
    }
}

TEST(PlayRange, RangeTicksAndBarLimits)
{
    // 96 ticks a beat, 4 beats a bar.
    const WhenOfBarBeat when = [](int bar, int beat) { return uint32_t((bar - 1) * 384 + (beat - 1) * 96); };
    const SongEnd end{10, 3};
    EXPECT_EQ(RangeTicks({2, 1, 0}, {4, 2, 10}, end, when), std::make_pair(384u, 1258u));
    // The stop edits at the last bar and beat (or past it) stand for the last beat plus the ticks.
    EXPECT_EQ(RangeTicks({1, 1, 5}, {10, 4, 7}, end, when), std::make_pair(5u, 3655u));
    EXPECT_EQ(LimitsFor(3, 7).startBarMax, 6);
    EXPECT_EQ(LimitsFor(3, 7).stopBarMin, 4);
    EXPECT_EQ(LimitsFor(1, 1).startBarMax, 1);
}

TEST(PlayRange, MarkerChoices)
{
    EXPECT_EQ(ValidStopChoice(3, 960, 960), 0) << "a stop at the start gives End";
    EXPECT_EQ(ValidStopChoice(3, 960, 1000), 0) << "a stop before the start gives End";
    EXPECT_EQ(ValidStopChoice(3, 960, 0), 3);

    std::vector<MarkerChoice> items = {{"Start", 0}, {"Intro", 100}, {"LoopStart", 384}, {"loopstart 2", 768},
                                       {"My LOOPEND", 1536}};
    auto loop = FindLoopMarkers(items);
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->start, 3) << "the last match wins";
    EXPECT_EQ(loop->end, 4);
    items.pop_back();
    EXPECT_FALSE(FindLoopMarkers(items)) << "both names must exist";
}

TEST(PlayRange, LoopCount)
{
    struct Case
    {
        int count, tag, expect;
    } cases[] = {{7, 3, 3}, {95, 11, 0}, {90, 11, 100}, {5, 12, 0}, {11, 12, 1}, {0, 11, 10}, {40, 99, 40}};
    for (auto c : cases)
        EXPECT_EQ(LoopCountFromTag(c.count, c.tag), c.expect) << c.count << " tag " << c.tag;
    EXPECT_EQ(ShowNumLoops(0, false), "(oo)");
    EXPECT_EQ(ShowNumLoops(0, true), "0");
    EXPECT_EQ(ShowNumLoops(12, false), "12");
    EXPECT_EQ(LoopHint(0, true), "Infinite");
    EXPECT_EQ(LoopHint(1, false), "1 loop, then stop");
    EXPECT_EQ(LoopHint(3, true), "3 loops, then continue");
    EXPECT_EQ(LoopHintAfterContinue("3 loops, then continue", false), "3 loops, then stop");
    EXPECT_EQ(LoopHintAfterContinue("Infinite", true), "Infinite");
}

TEST(PlayRange, HandleDistancesAndTwins)
{
    // Panel: the start stays more than 9 pixels left of the stop, the stop at least 9 right.
    EXPECT_FALSE(HandleMoveAllowed(HandleBar::Panel, false, 91, 100));
    EXPECT_TRUE(HandleMoveAllowed(HandleBar::Panel, false, 90, 100));
    EXPECT_TRUE(HandleMoveAllowed(HandleBar::Panel, true, 109, 100));
    EXPECT_FALSE(HandleMoveAllowed(HandleBar::Panel, true, 108, 100));
    // Overview: 7 and 10.
    EXPECT_TRUE(HandleMoveAllowed(HandleBar::Overview, false, 93, 100));
    EXPECT_FALSE(HandleMoveAllowed(HandleBar::Overview, false, 94, 100));
    EXPECT_TRUE(HandleMoveAllowed(HandleBar::Overview, true, 110, 100));
    EXPECT_FALSE(HandleMoveAllowed(HandleBar::Overview, true, 109, 100));

    EXPECT_DOUBLE_EQ(DragFraction(HandleBar::Panel, 110, 10, 202), 0.5);
    EXPECT_DOUBLE_EQ(DragFraction(HandleBar::Overview, 402, 0, 802), 0.5);
    EXPECT_EQ(TwinLeft(HandleBar::Overview, false, 0.25, 0, 802), 200);
    EXPECT_EQ(TwinLeft(HandleBar::Overview, false, 0.0, 0, 802), 1) << "an overview start stays at 1";
    EXPECT_EQ(TwinLeft(HandleBar::Panel, true, 0.5, 10, 202), 105);
}

namespace {

// 8 bars of 4/4 at 120 BPM, PPQN 96: every beat is half a second.
void LoadEightBars()
{
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    auto& t = smf.AddTrack();
    for (uint32_t beat = 0; beat < 32; ++beat)
        t.NoteOn(beat == 0 ? 0 : 1, 0, 60, 90).NoteOff(95, 0, 60);
    song::ResetTracksForOpen();
    song::MidiIO = std::make_shared<song::TMidiIO>();
    const testsupport::Bytes b = smf.Build();
    ASSERT_TRUE(song::MidiIO->ReadFromMemory("t.mid", b.data(), b.size(), true));
    song::MidiIO->AnalyzeTracks(0);
}

SongTimeline Timeline(double factor = 1.0)
{
    engine::TEventArray list;
    const int last = GetEventArray(list);
    return SongTimeline(list, last, {factor, 44100});
}

} // namespace

TEST(PlayRange, FiguresTextAndMarksOfARange)
{
    LoadEightBars();
    const SongTimeline tl = Timeline();
    ASSERT_FALSE(tl.Empty());
    const uint32_t total = uint32_t(std::nearbyint(tl.Total()));
    EXPECT_EQ(tl.Tick(tl.Last()), 3071u);
    // Bar 3 to bar 5 of a 16-second song, on a bar 202 pixels wide (200 to count on).
    auto f = MeasureRange(tl, 768, 1536, false, total, 202);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->toEnd);
    EXPECT_EQ(f->startSeconds, 4);
    EXPECT_EQ(f->stopSeconds, 8);
    EXPECT_EQ(f->startPixel, int(std::nearbyint(200.0 * 4 * 44100 / total)));
    EXPECT_EQ(RangeText(*f, total).substr(0, 24), "Range: 25.0%, 0:04 - 50.");
    // A stop at or after the last entry runs to the end: the stop handle goes right.
    f = MeasureRange(tl, 768, 3071, false, total, 202);
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->toEnd);
    EXPECT_EQ(f->stopPixel, 200);
    EXPECT_FALSE(MeasureRange(tl, 0, 0, false, total, 202)) << "nothing for 0 and 0";
    EXPECT_FALSE(MeasureRange(tl, 768, 1536, false, 0, 202)) << "nothing without a song length";
    // Marks: "End" at the right edge, "Start" at 0, others centred on their position.
    EXPECT_EQ(StopMarkX(0, tl, total, 200), 198);
    EXPECT_EQ(StartMarkX(0, tl, total, 200), 0);
    EXPECT_EQ(StartMarkX(1536, tl, total, 200), PixelOf(tl.SamplesBefore(1536), total, 200) - 2);
}

TEST(PlayRange, DragWalkFindsTheEntryUnderTheHandle)
{
    LoadEightBars();
    const SongTimeline tl = Timeline();
    const uint32_t total = uint32_t(std::nearbyint(tl.Total()));
    // The start handle at a quarter of the song: the first entry there is bar 3.
    DragResult r = DragWalk(tl, false, 0.25, 0, 0, total);
    EXPECT_EQ(r.tick, 768u);
    EXPECT_EQ(r.figures.startSeconds, 4);
    EXPECT_TRUE(r.figures.toEnd);
    // The stop handle at three quarters, with the range starting at bar 2.
    r = DragWalk(tl, true, 0.75, 384, 0, total);
    EXPECT_EQ(r.tick, 2304u);
    EXPECT_EQ(r.figures.startSeconds, 2);
    EXPECT_EQ(r.figures.stopSeconds, 12);
    // At half the speed every position is twice as late; the ticks stay.
    EXPECT_EQ(DragWalk(Timeline(0.5), false, 0.25, 0, 0, total * 2).tick, 768u);
}
