// The track mixer's units, views, typed values and bar changes.
#include "mainwindow/MixerValues.h"
#include "song/TrackTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace mainwindow;
using song::Tracks;

namespace {

// Checks how the mixer turns bar positions into stored values and texts, reads typed text back,
// and spreads a bar change over tracks. ApplyMixerPosition writes to the global song table and
// returns what changed, including the volumes and pans meant for the engine. Tests that use the
// table call ResetTracks first, which gives row t channel t - 1. In and kAllHaveBars supply the
// two conditions it asks about a track: whether it is selected and whether it has a bar.
void ResetTracks(int n)
{
    song::ResetTracksForOpen();
    song::NumTracks = song::NumMidiTracks = n;
    for (int t = 1; t <= n; ++t)
        Tracks[t].MidiChnl = Tracks[t].DefMidiChnl = static_cast<int8_t>(t - 1);
}

// The set is captured by copy, because the returned function outlives the parameter.
std::function<bool(int)> In(std::set<int> tracks)
{
    return [tracks](int t) { return tracks.count(t) > 0; };
}

const auto kAllHaveBars = [](int) { return true; };

} // namespace

TEST(MixerValues, VolumeStepsAndTexts)
{
    struct Case
    {
        // Each 600 doubles the gain, and 127 is gain 1. So 100 gives 2^(1/6) * 127 = 142.6, stored
        // as 143. The lowest position, -2400, is silence instead of the 1/16 that the formula
        // would give.
        int volDB;
        uint16_t newVol;
        const char* text;
    };
    const Case cases[] = {{-2400, 0, "0.00"}, {2400, 2032, "16.00"}, {0, 127, "1.00"},
                          {600, 254, "2.00"}, {-593, 64, "0.50"},    {100, 143, "1.13"}};
    for (const Case& c : cases) {
        EXPECT_EQ(NewVolOfVolDB(c.volDB), c.newVol) << c.volDB;
        EXPECT_EQ(GainText(c.newVol), c.text) << c.volDB;
    }
    EXPECT_EQ(VolDBOfGain(64 / 127.0), -593);
    // 51 units make a factor of 1.00; 0 means the setting is not used and has its own text.
    EXPECT_EQ(VelDynText(0), "N/A");
    EXPECT_EQ(VelDynText(51), "1.00");
    EXPECT_EQ(LpfText(255), "100%");
    EXPECT_EQ(LpfText(127), "50%");
}

TEST(MixerValues, TypedValuesByViewAndColumn)
{
    struct Case
    {
        MixerView view;
        // Column 0 reads the text in the unit of the view. Columns 1 to 4 keep their own unit:
        // with the Pan view, column 1 still reads "2" as a gain and gives 600.
        int column;
        const char* text;
        TypedValue::Kind kind;
        int position;
    };
    const auto I = TypedValue::Ignore, X = TypedValue::Invalid, P = TypedValue::Position;
    // Volume text is a gain: "1,5" takes the comma as a decimal point and gives 600 * log2(1.5) =
    // 351. "0.05" would be about -2593 and is raised to -2400, whereas "17" lies above the top
    // gain of 16 and is refused. For VelDyn, "5.1" would be 5.1 * 51 = 260, also refused.
    const Case cases[] = {
        {MixerView::Volume, 0, "2", P, 600},
        {MixerView::Volume, 0, "0.05", P, -2400},
        {MixerView::Volume, 0, "17", X, 0},
        {MixerView::Volume, 0, "loud", P, -2400}, // not a number reads as 0
        {MixerView::Volume, 0, "1,5", P, 351},
        {MixerView::Volume, 0, "", I, 0},
        {MixerView::Volume, 0, "-", I, 0},
        {MixerView::Volume, 0, "+", I, 0},
        {MixerView::Pan, 0, "-64", P, -64},
        {MixerView::Pan, 0, "65", X, 0},
        {MixerView::Pan, 0, "1.5", X, 0},
        {MixerView::Transpose, 0, "24", P, 24},
        {MixerView::TransposeAll, 0, "-25", X, 0},
        {MixerView::LpfAmount, 0, "50", P, 128}, // round(127.5) to even
        {MixerView::LpfAmount, 0, "101", X, 0},
        {MixerView::VelDyn, 0, "n/a", P, 0},
        {MixerView::VelDyn, 0, "N/A", P, 0},
        {MixerView::VelDyn, 0, "2", P, 102},
        {MixerView::VelDyn, 0, "5.1", X, 0},
        // The extended page's boxes hold their own value whatever the standard page shows.
        {MixerView::Volume, 2, "10", P, 10},
        {MixerView::Pan, 1, "2", P, 600},
        {MixerView::Volume, 3, "n/a", P, 0},
        {MixerView::LpfAmount, 4, "-3", P, -3},
    };
    for (const Case& c : cases) {
        const TypedValue v = ParseMixerText(c.view, c.column, c.text);
        EXPECT_EQ(v.kind, c.kind) << c.text << " column " << c.column;
        // The position counts for this kind alone; the 0 in the other rows is a filler.
        if (c.kind == P) {
            EXPECT_EQ(v.position, c.position) << c.text;
        }
    }
}

TEST(MixerValues, ViewsRangeStepAndLabel)
{
    ResetTracks(2);
    // Track 2 becomes the MIDI-out track, while track 1 stays as reset for comparison.
    Tracks[2].MidiOutPort = 1;
    Tracks[2].Transpose = 5;
    EXPECT_STREQ(ViewSettings(MixerView::Volume).scale[0], "-24dB");
    EXPECT_STREQ(ViewSettings(MixerView::Pan).scale[2], "RGHT");
    EXPECT_EQ(ViewSettings(MixerView::LpfAmount).largeChange, 25);
    // A MIDI-out track shows "N/A" with its bar off, except in the two transpose views.
    for (MixerView v : {MixerView::Volume, MixerView::Pan, MixerView::VelDyn, MixerView::LpfAmount}) {
        EXPECT_FALSE(ViewBarEnabled(Tracks[2], v));
        EXPECT_EQ(ViewText(Tracks[2], v), "N/A");
    }
    EXPECT_TRUE(ViewBarEnabled(Tracks[2], MixerView::TransposeAll));
    EXPECT_EQ(ViewText(Tracks[2], MixerView::Transpose), "5");
    EXPECT_EQ(ViewText(Tracks[1], MixerView::LpfAmount), "100%");

    // The third argument gives the direction, true for up. 2400 is the top of the volume range.
    EXPECT_EQ(StepPosition(2350, MixerView::Volume, true, true), 2400);
    EXPECT_EQ(StepPosition(0, MixerView::Volume, false, false), -20);
    EXPECT_EQ(StepPosition(-125, MixerView::Pan, false, true), -127);
    EXPECT_EQ(LimitPosition(MixerView::VelDyn, MixerLimit::Default), 127);
    EXPECT_EQ(LimitPosition(MixerView::Pan, MixerLimit::Default), 0);
    EXPECT_EQ(LimitPosition(MixerView::LpfAmount, MixerLimit::Minimum), 0);
    // Ctrl gives single steps; without it each column has its view's own step.
    EXPECT_EQ(UpDownIncrement(1, true), 1);
    EXPECT_EQ(UpDownIncrement(1, false), 100);
    EXPECT_EQ(UpDownIncrement(2, false), 8);
    EXPECT_EQ(UpDownIncrement(3, false), 12);
    EXPECT_EQ(UpDownIncrement(4, false), 6);
}

TEST(MixerValues, BarChangesReachTheSelectedTracks)
{
    ResetTracks(5);
    Tracks[4].MidiChnl = 9; // drums
    // Volume: three selected tracks follow, the engine re-applies each one's volume.
    MixerChange c = ApplyMixerPosition(MixerView::Volume, 2, 600, kAllHaveBars, In({1, 2, 4}));
    // The track whose bar moved comes first, then the other selected ones in row order.
    EXPECT_EQ(c.changed, (std::vector<int>{2, 1, 4}));
    EXPECT_EQ(c.volumeTracks.size(), 3u);
    for (int t : {1, 2, 4}) {
        EXPECT_EQ(Tracks[t].NewVolDB, 600);
        EXPECT_EQ(Tracks[t].NewVol, 254);
    }
    EXPECT_EQ(Tracks[3].NewVol, 127);

    // Pan goes to the engine per channel.
    c = ApplyMixerPosition(MixerView::Pan, 1, -40, kAllHaveBars, In({1, 3}));
    // The pairs hold channels, not rows: tracks 1 and 3 are on channels 0 and 2.
    EXPECT_EQ(c.pans, (std::vector<std::pair<int, int>>{{0, -40}, {2, -40}}));

    // Transpose leaves drum tracks alone; "Transpose all" moves every other track with a bar.
    ApplyMixerPosition(MixerView::Transpose, 4, 3, kAllHaveBars, In({4, 5}));
    // The moved bar is that of the drum track itself. It keeps 0, yet the selected track 5 still
    // follows.
    EXPECT_EQ(Tracks[4].Transpose, 0);
    EXPECT_EQ(Tracks[5].Transpose, 3);
    // Only track 1 is selected, but this view does not go by the selection; track 3 is left out
    // because it has no bar.
    ApplyMixerPosition(
        MixerView::TransposeAll, 1, -7, [](int t) { return t != 3; }, In({1}));
    EXPECT_EQ(Tracks[1].Transpose, -7);
    EXPECT_EQ(Tracks[2].Transpose, -7);
    EXPECT_EQ(Tracks[3].Transpose, 0); // no bar
    EXPECT_EQ(Tracks[4].Transpose, 0); // drums
    EXPECT_EQ(Tracks[5].Transpose, -7);

    ApplyMixerPosition(MixerView::LpfAmount, 3, 300, kAllHaveBars, In({3}));
    // 300 is limited to 255 before it is stored.
    EXPECT_EQ(Tracks[3].LPFIlterAmount, 255);
}

TEST(MixerValues, OneInstrumentKeepsOneVolume)
{
    ResetTracks(4);
    // Only the instance's identity matters: a pointer nobody reads.
    using PlugIn = std::remove_pointer_t<decltype(Tracks[1].VSTInstrument)>;
    auto* instrument = reinterpret_cast<PlugIn*>(0x10);
    Tracks[1].VSTInstrument = Tracks[3].VSTInstrument = instrument;
    const MixerChange c = ApplyMixerPosition(MixerView::Volume, 1, -300, kAllHaveBars, In({1}));
    // Track 3 follows although it is not selected, because it holds the same instrument pointer as
    // track 1.
    EXPECT_EQ(c.changed, (std::vector<int>{1, 3}));
    EXPECT_EQ(Tracks[3].NewVolDB, -300);
    EXPECT_EQ(Tracks[2].NewVolDB, 0);
    // The made-up pointer must not stay in the global table, where later code could follow it.
    Tracks[1].VSTInstrument = Tracks[3].VSTInstrument = nullptr;
}
