/*
 * Checks carrying between bars, beats and ticks, and the packing of scales into masks where bit n
 * stands for semitone n. The counter is set, stepped once and read back in all three fields, so a
 * carry that goes too far shows as well as a missing one. Scales go from text to mask, from mask
 * to an index, and back to text.
 */
#include "editors/BarBeatTick.h"
#include "editors/Scales.h"

#include <gtest/gtest.h>

using namespace editors;

TEST(BarBeatTick, PositionsCarryAndBorrowLikeACounter)
{
    enum Field { Bar, Beat, Tick };
    struct Case
    {
        const char* name;
        int bar, beat, tick;
        Field field;
        // The new reading of the field, not a distance: 96 turns the tick from 95 to 96, which
        // then carries.
        int value;
        bool accepted;
        int wantBar, wantBeat, wantTick;
    };
    // 4/4 with PPQN 96, bar 3 in 3/4.
    const Case cases[] = {
        {"tick up from 95", 1, 2, 95, Tick, 96, true, 1, 3, 0},
        {"tick up from the last beat", 1, 4, 95, Tick, 96, true, 2, 1, 0},
        {"beat up from 4 in 4/4", 1, 4, 10, Beat, 5, true, 2, 1, 10},
        {"beat up from 3 in 3/4", 3, 3, 0, Beat, 4, true, 4, 1, 0},
        {"beat down at bar 1 is refused", 1, 1, 0, Beat, 0, false, 1, 1, 0},
        {"beat down into a 3/4 bar", 4, 1, 0, Beat, 0, true, 3, 3, 0},
        {"tick down at bar 1 beat 1", 1, 1, 0, Tick, -1, true, 1, 4, 95},
        {"tick down from beat 1 of bar 2", 2, 1, 0, Tick, -1, true, 1, 4, 95},
        {"tick down within a beat", 2, 3, 0, Tick, -1, true, 2, 2, 95},
        {"bar below 1 is refused", 1, 1, 0, Bar, 0, false, 1, 1, 0},
    };
    for (const Case& c : cases) {
        // Borrowing depends on the length of the bar being entered: beat 0 of bar 4 becomes beat 3
        // of bar 3, not beat 4.
        auto counter = BarBeatTick::Position([](int bar) { return bar == 3 ? 3 : 4; }, 96);
        counter.Set(c.bar, c.beat, c.tick);
        const bool accepted = c.field == Bar    ? counter.StepBar(c.value)
                              : c.field == Beat ? counter.StepBeat(c.value)
                                                : counter.StepTick(c.value);
        EXPECT_EQ(accepted, c.accepted) << c.name;
        EXPECT_EQ(counter.Bar(), c.wantBar) << c.name;
        EXPECT_EQ(counter.Beat(), c.wantBeat) << c.name;
        EXPECT_EQ(counter.Tick(), c.wantTick) << c.name;
    }
}

TEST(BarBeatTick, AmountsCarryAtFiveBeatsAndAHundredThousandTicks)
{
    auto a = BarBeatTick::Amount();
    a.Set(0, 4, 99999);
    // Amounts count from 0. Tick 100000 carries into beat 5, one more than a bar holds, so that
    // carries on into bar 1.
    a.StepTick(100000);
    EXPECT_EQ(a.Bar(), 1);
    EXPECT_EQ(a.Beat(), 0);
    a.StepTick(-1);
    EXPECT_EQ(a.Bar(), 0);
    EXPECT_EQ(a.Beat(), 4);
    EXPECT_EQ(a.Tick(), 99999);
    a.Set(0, 0, 0);
    a.StepBeat(-1); // a negative amount stays as typed
    EXPECT_EQ(a.Beat(), -1);
}

TEST(Scales, RootAndScaleGivePitchClasses)
{
    // D natural major: D E F# G A B C#.
    const uint16_t d = PitchClassesOf(2, kBuiltInScales[0].semitones);
    for (int pc : {2, 4, 6, 7, 9, 11, 1})
        EXPECT_TRUE(d & (1u << pc)) << pc;
    // With the seven hits above, a count of 7 proves that no other bit is set.
    EXPECT_EQ(__builtin_popcount(d), 7);
    EXPECT_EQ(MatchScale(ParseUserScale("0,2,4,6,7,9,11").semitones, {}), 1); // Lydian major
    EXPECT_EQ(MatchScale(ParseUserScale("0,2,4,7,9").semitones, {0x295}), 6);
    EXPECT_EQ(MatchScale(ParseUserScale("0,1").semitones, {0x295}), -1);
}

TEST(Scales, UserValuesAndNamesTheFileCannotHold)
{
    struct Case
    {
        const char* value;
        uint16_t semitones;
        int skipped;
    };
    // Bad entries are counted and the rest kept: ",2,4" skips its empty first entry, and bits 2
    // and 4 give 0x14.
    const Case cases[] = {{"0,2,4,7,9", 0x295, 0}, {",2,4", 0x14, 1}, {"0,13", 0x1, 1},
                          {"0, 2 ,x", 0x5, 1},     {"", 0, 0},          {"-1,11", 0x800, 1}};
    for (const Case& c : cases) {
        const ParsedScale p = ParseUserScale(c.value);
        EXPECT_EQ(p.semitones, c.semitones) << c.value;
        EXPECT_EQ(p.skipped, c.skipped) << c.value;
    }
    EXPECT_EQ(FormatUserScale(0x295), "0,2,4,7,9");
    EXPECT_EQ(StorableScaleName("  Blues "), "Blues");
    for (const char* bad : {"", "a=b", "[x", "line\nbreak", ";comment"})
        EXPECT_EQ(StorableScaleName(bad), "") << bad;
}
