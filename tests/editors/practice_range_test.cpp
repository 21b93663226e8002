// The practice window's range commands and speed, without the window.
#include "editors/PracticeRange.h"

#include <gtest/gtest.h>

using namespace editors;

namespace {
enum Command { NextBar, PrevBar, NextBeat, PrevBeat, Space3, CopyToFrom, PosToFrom, PosToTo, TypeFromBar, TypeToBar,
               TypeFromBeat };
// Field order matters: the case table fills these positionally, so {5, 1, 9, 1} reads as From 5:1,
// To 9:1.
struct Range
{
    int fromBar, fromBeat, toBar, toBeat;
    bool operator==(const Range&) const = default;
};
} // namespace

TEST(PracticeRange, Commands)
{
    struct Case
    {
        // ChangeWhat selects the end or ends a command works on. With cwBoth the two ends are
        // handled separately: previous bar from 1:1 and 4:1 leaves From at 1:1 but still takes To
        // to 3:1. A typed value moves the other end by the same amount, so To 9 to 7 takes From 5
        // to 3. From 3 would then reach 1, and in that row it stays at 3.
        const char* name;
        int changeWhat;
        Range before;
        Command command;
        int typed;
        Range after;
        // Last and defaulted, so just the rows that expect a refusal have to name it.
        bool accepted = true;
    };
    const Case cases[] = {
        {"copy To to From", cwFrom, {5, 1, 9, 1}, CopyToFrom, 0, {9, 1, 13, 1}},
        {"next beat wraps into the next bar", cwFrom, {3, 4, 8, 1}, NextBeat, 0, {4, 1, 8, 1}},
        {"previous beat at 1:1 does nothing", cwFrom, {1, 1, 8, 1}, PrevBeat, 0, {1, 1, 8, 1}},
        {"previous beat goes to the last beat before", cwTo, {1, 1, 3, 1}, PrevBeat, 0, {1, 1, 2, 4}},
        {"previous bar, both, at bar 1", cwBoth, {1, 1, 4, 1}, PrevBar, 0, {1, 1, 3, 1}},
        {"next bar, To only", cwTo, {2, 2, 4, 3}, NextBar, 0, {2, 2, 5, 3}},
        {"next beat, both", cwBoth, {2, 4, 4, 2}, NextBeat, 0, {3, 1, 4, 3}},
        {"set space = 3", cwFrom, {6, 2, 7, 1}, Space3, 0, {6, 2, 9, 1}},
        {"position to From", cwFrom, {1, 1, 20, 1}, PosToFrom, 0, {12, 3, 20, 1}},
        {"position to To", cwFrom, {1, 1, 20, 1}, PosToTo, 0, {1, 1, 12, 3}},
        {"typed To below From + 1 is refused", cwTo, {5, 1, 9, 1}, TypeToBar, 5, {5, 1, 9, 1}, false},
        {"typed From above To - 1 is refused", cwFrom, {5, 1, 9, 1}, TypeFromBar, 9, {5, 1, 9, 1}, false},
        {"both: To 2 lower moves From", cwBoth, {5, 1, 9, 1}, TypeToBar, 7, {3, 1, 7, 1}},
        {"both: From would reach 1", cwBoth, {3, 1, 9, 1}, TypeToBar, 7, {3, 1, 7, 1}},
        {"both: a typed beat moves the other", cwBoth, {3, 2, 9, 4}, TypeFromBeat, 3, {3, 3, 10, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PracticeRange r;
        r.ChangeWhat = c.changeWhat;
        r.FromBar = c.before.fromBar;
        r.FromBeat = c.before.fromBeat;
        r.ToBar = c.before.toBar;
        r.ToBeat = c.before.toBeat;
        // The play position is 12:3 for each row; the two position rows expect exactly that pair
        // back in the end they copy to.
        r.PPBar = 12;
        r.PPBeat = 3;
        // Stays true for commands whose result is not taken, which is why their rows keep the
        // default accepted.
        bool accepted = true;
        switch (c.command) {
        case NextBar: r.NextBar(); break;
        case PrevBar: r.PrevBar(); break;
        case NextBeat: r.NextBeat(); break;
        case PrevBeat: r.PrevBeat(); break;
        case Space3: r.SetSpace(3); break;
        case CopyToFrom: r.CopyToToFrom(); break;
        case PosToFrom: r.CopyPositionToFrom(); break;
        case PosToTo: r.CopyPositionToTo(); break;
        case TypeFromBar: accepted = r.UserSetBar(false, c.typed); break;
        case TypeToBar: accepted = r.UserSetBar(true, c.typed); break;
        case TypeFromBeat: r.UserSetBeat(false, c.typed); break;
        }
        EXPECT_EQ(accepted, c.accepted);
        // The whole range is compared, so a command that disturbs the end it should leave alone
        // fails too. A refused row expects the range it began with.
        EXPECT_EQ((Range{r.FromBar, r.FromBeat, r.ToBar, r.ToBeat}), c.after);
    }
}

TEST(PracticeRange, BarsOfOtherLengthsAndSpeed)
{
    PracticeRange r;
    r.beatsPerBar = [](int bar) { return bar == 2 ? 3 : 4; }; // bar 2 in 3/4
    // Beat 3 is the last one of bar 2, so the next beat is in bar 3. Going back has to ask for the
    // length of bar 2, not of bar 3, to land on beat 3 again.
    r.FromBar = 2;
    r.FromBeat = 3;
    r.NextBeat();
    EXPECT_EQ(r.FromBar, 3);
    r.PrevBeat();
    EXPECT_EQ(r.FromBar, 2);
    EXPECT_EQ(r.FromBeat, 3);

    // 500000 microseconds per quarter are 120 BPM, and half speed makes that 60.0.
    EXPECT_EQ(NewBpmText(500000, 0.5), "60.0");
    EXPECT_EQ(NewBpmText(0, 1.0), "120.0"); // a song without tempo plays at 120
    EXPECT_DOUBLE_EQ(IncreasedSpeed(1.0, 0.1), 1.1);
    // A step that would reach 100 is dropped and the speed stays as it was, whereas 99.95 + 0.01
    // still fits.
    EXPECT_DOUBLE_EQ(IncreasedSpeed(99.9, 0.1), 99.9);
    EXPECT_DOUBLE_EQ(IncreasedSpeed(99.95, 0.01), 99.96);
    EXPECT_DOUBLE_EQ(DecreasedSpeed(0.2, 0.1), 0.1);
    // 0.15 - 0.1 would fall below 0.1, so the value is kept, not clamped to 0.1. The line before
    // shows that 0.1 itself can be reached.
    EXPECT_DOUBLE_EQ(DecreasedSpeed(0.15, 0.1), 0.15);
    double f = 1.0;
    // Seven steps must end within the few units of rounding that EXPECT_DOUBLE_EQ allows, so
    // errors may not pile up from step to step.
    for (int i = 0; i < 7; ++i)
        f = DecreasedSpeed(f, 0.01);
    EXPECT_DOUBLE_EQ(f, 0.93);
}
