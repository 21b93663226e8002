// Conversions between ticks and bars/beats over several time-signature maps.
#include "FakeSongHost.h"

#include <gtest/gtest.h>

#include <random>

using namespace song;

namespace {

// Each test turns one of these into a TMidiIO through Make and checks its answers against
// hand-computed numbers. An entry lists start tick, bar number, beat size, bar size and a last
// number. In the tables below that last number equals the running beat count: two 4/4 bars put 9
// at tick 768, and two 7/8 bars more put 23 at tick 1440.
struct Map
{
    const char* name;
    int ppqn;
    int barSize, beatSize;           // single signature
    std::vector<TBarsBeats> entries; // several signatures (empty: single)
};

TMidiIO Make(const Map& m)
{
    TMidiIO io;
    io.PPQN = m.ppqn;
    io.BarSize = static_cast<uint16_t>(m.barSize);
    io.BeatSize = static_cast<uint16_t>(m.beatSize);
    io.TimeSignature = m.entries;
    // The flag follows the list, so an empty list leaves barSize and beatSize in charge. The
    // single values are set even when entries exist.
    io.MultipleTimeSignatures = !m.entries.empty();
    return io;
}

// A beat is ppqn * 4 / beatSize ticks: 96 here, so a bar is 384. In 6/8 it is 48, so a bar is 288.
const Map k44{"4/4", 96, 4, 4, {}};
const Map k68{"6/8", 96, 6, 8, {}};
// 4/4, then 7/8 from bar 3 (tick 768), then 4/4 from bar 5 (tick 768 + 2 * 336).
const Map k78{"4/4-7/8-4/4", 96, 4, 4, {{0, 1, 4, 4, 1}, {768, 3, 8, 7, 9}, {1440, 5, 4, 4, 23}}};
// 3/4, then 4/4 from tick 500 (not on a bar line of the 3/4 grid), counted as bar 3.
const Map kOff{"3/4-4/4 off grid", 96, 3, 4, {{0, 1, 4, 3, 1}, {500, 3, 4, 4, 7}}};
// A resolution that does not divide by the beat: ticks per beat are not whole.
const Map k100{"5/8 at 100", 100, 5, 8, {}};

} // namespace

TEST(SongTiming, BarBeatTick)
{
    // Bars and beats count from 1, ticks from 0. For k78 at 1154, 386 ticks lie past the change at
    // 768: one bar of 336, one beat of 48 and 2 ticks, hence 4.2.2. In kOff, tick 500 cuts bar 2
    // short and starts bar 3.
    struct Case
    {
        const Map* map;
        uint32_t when;
        int bar, beat, tick;
    } cases[] = {
        {&k44, 0, 1, 1, 0},          {&k44, 384, 2, 1, 0},   {&k44, 385, 2, 1, 1},   {&k44, 383, 1, 4, 95},
        {&k68, 300, 2, 1, 12},       {&k68, 287, 1, 6, 47},  {&k78, 0, 1, 1, 0},     {&k78, 767, 2, 4, 95},
        {&k78, 768, 3, 1, 0},        {&k78, 800, 3, 1, 32},  {&k78, 1154, 4, 2, 2},  {&k78, 1440, 5, 1, 0},
        {&k78, 1840, 6, 1, 16},      {&kOff, 499, 2, 3, 19}, {&kOff, 500, 3, 1, 0},  {&kOff, 501, 3, 1, 1},
        {&kOff, 500 + 384, 4, 1, 0}, {&k100, 250, 2, 1, 0},  {&k100, 299, 2, 1, 49}, {&k100, 300, 2, 2, 0},
    };
    for (const auto& c : cases) {
        TMidiIO io = Make(*c.map);
        int bar, beat, tick;
        io.GetBarBeatTick(c.when, bar, beat, tick);
        // Comparing arrays shows all three numbers together when one of them is wrong.
        EXPECT_EQ((std::array<int, 3>{bar, beat, tick}), (std::array<int, 3>{c.bar, c.beat, c.tick}))
            << c.map->name << " at " << c.when;
    }
}

TEST(SongTiming, WhenFromBarBeatAndBeatsPerBar)
{
    // The inverse direction: k44 3.2 is 2 * 384 + 96 = 864. Bar 0 and beat 0 count as 1, so 0.0
    // gives tick 0 and 0.2 gives 96.
    struct Case
    {
        const Map* map;
        int bar, beat;
        uint32_t when;
    } cases[] = {
        {&k44, 1, 1, 0},
        {&k44, 0, 0, 0},
        {&k44, 2, 1, 384},
        {&k44, 3, 2, 864},
        {&k44, 0, 2, 96},
        {&k68, 2, 4, 432},
        {&k78, 1, 3, 192},
        {&k78, 3, 1, 768},
        {&k78, 4, 2, 1152},
        {&k78, 5, 1, 1440},
        {&k78, 6, 4, 1440 + 384 + 288},
        {&kOff, 2, 2, 384},
        {&kOff, 3, 1, 500},
        {&kOff, 4, 1, 884},
        {&k100, 2, 2, 300},
    };
    for (const auto& c : cases) {
        TMidiIO io = Make(*c.map);
        // The casts pick the integer form of the call; the fractional calls below use the rounding
        // one.
        EXPECT_EQ(io.GetWhenFromBarBeat(static_cast<uint16_t>(c.bar), static_cast<uint16_t>(c.beat)), c.when)
            << c.map->name << " " << c.bar << "." << c.beat;
    }
    // Both 2.5 and 1.5 become 2, so the first result is 384 + 96 = 480.
    TMidiIO io = Make(k44);
    EXPECT_EQ(io.GetWhenFromBarBeat(2.5, 1.5), 480u);  // each argument rounds half to even
    EXPECT_EQ(io.GetWhenFromBarBeat(3.5, 0.4), 1152u); // (4, 0): beat 0 counts as 1

    TMidiIO mixed = Make(k78);
    // Indexed by bar number: bars 3 and 4 are the 7/8 ones, and bar 0 answers like bar 1.
    const int beatsPerBar[] = {4, 4, 4, 7, 7, 4, 4, 4};
    for (int bar = 0; bar < 8; ++bar)
        EXPECT_EQ(mixed.GetBeatsPerBar(bar), beatsPerBar[bar]) << bar;
    EXPECT_EQ(Make(k68).GetBeatsPerBar(3), 6);
}

TEST(SongTiming, BarBeatCountsATimeInsideABeatAsTheNext)
{
    // GetBarBeat rounds up to the next beat line, while GetBarBeatTick rounds down. So 383 is
    // already 2.1 and 385 is 2.2. In kOff, 499 rounds to 3.1, never to a fourth beat of a 3/4 bar.
    struct Case
    {
        const Map* map;
        uint32_t when;
        int bar, beat;
    } cases[] = {
        {&k44, 0, 1, 1},   {&k44, 383, 2, 1},  {&k44, 384, 2, 1},  {&k44, 385, 2, 2},
        {&k44, 96, 1, 2},  {&k68, 289, 2, 2},  {&k78, 1154, 4, 3}, {&k78, 1439, 5, 1},
        {&k78, 768, 3, 1}, {&kOff, 499, 3, 1}, {&kOff, 501, 3, 2},
    };
    for (const auto& c : cases) {
        TMidiIO io = Make(*c.map);
        int bar, beat;
        io.GetBarBeat(c.when, bar, beat);
        EXPECT_EQ((std::array<int, 2>{bar, beat}), (std::array<int, 2>{c.bar, c.beat}))
            << c.map->name << " at " << c.when;
    }
}

TEST(SongTiming, DegenerateValuesGiveTheStart)
{
    Map zeroPpqn{"ppqn 0", 0, 4, 4, {}};
    Map zeroBeat{"beat 0", 96, 4, 0, {}};
    Map zeroBar{"bar 0", 96, 0, 4, {}};
    Map badEntry{"numerator 0", 96, 4, 4, {{0, 1, 4, 0, 1}}};
    // Each map puts a zero where the conversion would divide. Only the bar is checked, and the
    // last call merely has to return.
    for (const Map* m : {&zeroPpqn, &zeroBeat, &zeroBar, &badEntry}) {
        TMidiIO io = Make(*m);
        int bar, beat, tick;
        io.GetBarBeatTick(1000, bar, beat, tick);
        EXPECT_EQ(bar, 1) << m->name;
        io.GetBarBeat(1000, bar, beat);
        EXPECT_EQ(bar, 1) << m->name;
        io.GetWhenFromBarBeat(uint16_t{3}, uint16_t{1});
    }
}

TEST(SongTiming, BarBeatTickRoundTripsOnRandomMaps)
{
    // The fixed seed repeats the same maps on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        // With ppqn a multiple of 24 and a beat size of at most 16, every beat is a whole number
        // of ticks (24 * 4 / 16 = 6), so the section starts computed below are exact.
        Map m{"random", 24 * static_cast<int>(1 + rng() % 40), 4, 4, {}};
        int when = 0, bar = 1;
        for (int i = 0; i < 4; ++i) {
            uint8_t num = static_cast<uint8_t>(1 + rng() % 12);
            uint16_t den = static_cast<uint16_t>(1u << (rng() % 4 + 1));
            m.entries.push_back({when, bar, den, num, 1});
            int bars = 1 + static_cast<int>(rng() % 5);
            when += bars * num * m.ppqn * 4 / den;
            bar += bars;
        }
        TMidiIO io = Make(m);
        for (int k = 0; k < 200; ++k) {
            // Times run up to 999 ticks past the end of the fourth section, where its signature
            // still has to apply.
            uint32_t t = rng() % static_cast<uint32_t>(when + 1000);
            int b, beat, tick;
            io.GetBarBeatTick(t, b, beat, tick);
            EXPECT_EQ(io.GetWhenFromBarBeat(static_cast<uint16_t>(b), static_cast<uint16_t>(beat)) + tick, t);
        }
    }
}

TEST(SongTiming, InitialSilenceIsWholeBeats)
{
    struct Host : songtest::FakeSongHost
    {
        double beats = 0;
        double InitialSilenceBeats() override { return beats; }
    } host;
    // The silence is counted in beats of the signature: 48 ticks in 6/8. For the mixed map it is
    // 96, from the opening 4/4. A beat size of 0 yields 0 and a message instead of an escaping
    // exception.
    TMidiIO io = Make(k68);
    host.beats = 2.5; // rounds half to even
    EXPECT_EQ(io.GetInitialSilence(), 2 * 48);
    TMidiIO multi = Make(k78);
    host.beats = 3;
    EXPECT_EQ(multi.GetInitialSilence(), 3 * 96);
    TMidiIO broken = Make({"beat 0", 96, 4, 0, {}});
    EXPECT_EQ(broken.GetInitialSilence(), 0);
    EXPECT_TRUE(host.HasMessage("Unknown exception"));
}

TEST(SongTiming, TextStore)
{
    TMidiIO io;
    EXPECT_EQ(io.NewMessage("a"), 0);
    EXPECT_EQ(io.NewMessage("b"), 1);
    io.SetMessage(1, "B");
    io.SetMessage(2, "ignored");
    io.SetMessage(-1, "ignored");
    EXPECT_EQ(io.GetMessage(1), "B");
    EXPECT_EQ(io.GetMessage(-1), "??");
    EXPECT_EQ(io.GetMessage(io.NumMessages), "??");
}
