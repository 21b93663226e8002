/*
 * Checks how a song's tracks become one ordered event list, and how later passes over such a list
 * mark or measure it. Three tests construct Song, which sets up the global song tables, then fill
 * its tracks and call Build; the tracks must be filled after construction because the constructor
 * resets them. Building also edits those global tracks, so some checks read them back. The other
 * two tests hand-build event arrays and call the list passes directly.
 */
#include "engine/PlayList.h"
#include "song/MidiIO.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace engine;

namespace {

// The meaning of pointr depends on the event: a tempo carries microseconds per quarter note, a
// time signature its four packed data bytes, and a note-off the index of the note-on it ends.
song::TrackDataRec Ev(int32_t when, uint8_t ctrl, uint8_t note, uint8_t vel, int32_t pointr = 0)
{
    song::TrackDataRec e;
    e.When = when;
    e.Ctrl = ctrl;
    e.Note = note;
    e.Vel = vel;
    e.Pointr = pointr;
    return e;
}

// Two channel tracks and a tempo track, PPQN 96, 4/4, 120 bpm.
struct Song
{
    Song()
    {
        song::ResetTracksForOpen();
        song::NumTracks = 3;
        song::MidiIO->PPQN = 96;
        song::MidiIO->MultipleTimeSignatures = false;
        song::MidiIO->BarSize = 4;
        song::MidiIO->BeatSize = 4;
        for (int t = 1; t <= 3; ++t) {
            song::Tracks[t].Active = song::Tracks[t].Play = true;
            song::Tracks[t].MidiChnl = int8_t(t == 1 ? -1 : t - 2);
        }
        song::Tracks[1].Data = {Ev(0, 0xFF, song::metaTempo, 0, 500000),
                                Ev(0, 0xFF, song::metaTimeSig, 0, 0x04021808)};
    }
    PlayListResult Build(PlayListOptions o = {})
    {
        // Frames per tick for each microsecond of tempo. At 500000 this gives 229.6875 frames a
        // tick, so 96 ticks make 22050 frames. Both fields overwrite whatever the caller put in o.
        o.samplesPerTickFactor = float(44100 * 0.000001 / 96);
        o.samplesPerTick = 500000 * o.samplesPerTickFactor;
        PlayListResult r;
        built = BuildPlayList(o, *song::MidiIO, {}, r);
        return r;
    }
    bool built = false;
};

} // namespace

TEST(RenderPlayList, MergeOrderBeatsAndTail)
{
    Song s;
    song::Tracks[2].Data = {Ev(96, 0x90, 60, 100, 0), Ev(192, 0x90, 60, 0, 0)}; // note-off as velocity 0
    song::Tracks[3].Data = {Ev(96, 0x90, 64, 90, 0), Ev(150, 0x80, 64, 0, 0)};
    const auto r = s.Build();
    ASSERT_TRUE(s.built);
    const auto& L = r.events;
    // Beat at 0, tempo (the time signature is not listed), beat at 96, then track 2 before 3.
    ASSERT_GE(L.size(), 6u);
    EXPECT_EQ(L[0].Ctrl, evBeat);
    EXPECT_EQ(L[1].Ctrl, 0xFF);
    EXPECT_EQ(L[2].Ctrl, evBeat);
    EXPECT_EQ(L[2].Start, 96u);
    EXPECT_EQ(L[2].Pointr, 2);
    EXPECT_EQ(L[3].Track, 2);
    EXPECT_EQ(L[4].Track, 3);
    for (const auto& e : L)
        EXPECT_FALSE(e.Ctrl == 0xFF && e.Note == song::metaTimeSig);
    // A note-on with velocity 0 stays one in the list; the song's own event becomes a note-off.
    const auto off =
        std::find_if(L.begin(), L.end(), [](const EventRec& e) { return e.Track == 2 && e.Vel == 0; });
    ASSERT_NE(off, L.end());
    EXPECT_EQ(off->Ctrl, 0x90);
    EXPECT_EQ(song::Tracks[2].Data[1].Ctrl, 0x80);
    EXPECT_EQ(r.TotNumNotes, 2u);
    // Both notes start at tick 96 and overlap until 150.
    EXPECT_EQ(r.polyphony, 2);
    EXPECT_EQ(r.LastNoteOffTime, 192u);
    // Tail: sustain off at the next beat, silent beats for five seconds, the end a second later.
    const auto& end = L[std::size_t(r.LastEvent)];
    EXPECT_EQ(end.Ctrl, evEnd);
    const auto sus =
        std::find_if(L.begin(), L.end(), [](const EventRec& e) { return e.Ctrl == 0xB0 && e.Note == 64; });
    ASSERT_NE(sus, L.end());
    // The last note-off, at 192, is itself on a beat, so the tail starts one beat later: 192 + 96.
    EXPECT_EQ(sus->Start, 288u);
    // At 120 bpm a second is 192 ticks, so five seconds are 960.
    EXPECT_EQ(L[std::size_t(r.LastEvent - 1)].Start, 288u + 960u);
    EXPECT_TRUE(L[std::size_t(r.LastEvent - 1)].Silent);
    EXPECT_EQ(end.Start, 288u + 960u + 192u);
}

TEST(RenderPlayList, InitialSilenceAndNothingToPlay)
{
    Song s;
    song::Tracks[2].Data = {Ev(0, 0xB0, 7, 100), Ev(96, 0xB0, 7, 90)};
    PlayListOptions o;
    o.initialSilenceBeats = 2;
    const auto r = s.Build(o);
    EXPECT_FALSE(s.built);
    EXPECT_EQ(r.initialSilence, 192u);
    EXPECT_EQ(song::Tracks[2].Data[1].When, 96 + 192);
    // A refused build leaves the silence applied, so the caller has to shift it back. The cast
    // comes first to keep the negation signed.
    ShiftTrackTimes(-int64_t(r.initialSilence));
    EXPECT_EQ(song::Tracks[2].Data[1].When, 96);
}

// The denominator byte 0xFF would mean a power of two of 255. The song spans only ten quarter
// notes, so a list under 100 events shows that the beat spacing did not collapse.
TEST(RenderPlayList, MalformedTimeSignatureAndZeroTempoAreHarmless)
{
    Song s;
    song::Tracks[1].Data = {Ev(0, 0xFF, song::metaTempo, 0, 0),
                            Ev(0, 0xFF, song::metaTimeSig, 0, 0x04FF1808)};
    song::Tracks[2].Data = {Ev(0, 0x90, 60, 100), Ev(960, 0x80, 60, 0)};
    const auto r = s.Build();
    ASSERT_TRUE(s.built);
    EXPECT_LT(r.events.size(), 100u);
}

TEST(RenderPlayList, CombiningAndSilentBeats)
{
    // Two identical overlapping notes become one; a different velocity stays separate.
    TEventArray L(6);
    auto set = [&](int i, uint32_t start, uint8_t ctrl, uint8_t vel, uint32_t enr, int32_t ptr) {
        L[std::size_t(i)].Start = start;
        L[std::size_t(i)].Ctrl = ctrl;
        L[std::size_t(i)].Note = 60;
        L[std::size_t(i)].Vel = vel;
        L[std::size_t(i)].aChnl = 0;
        L[std::size_t(i)].ENr = enr;
        L[std::size_t(i)].Pointr = ptr;
    };
    set(0, 0, 0x90, 100, 0, 0);
    set(1, 10, 0x90, 100, 1, 1);
    set(2, 20, 0x80, 0, 2, 0); // ends note 0
    set(3, 30, 0x80, 0, 3, 1); // ends note 1
    set(4, 40, 0x90, 90, 4, 4);
    set(5, 50, 0x80, 0, 5, 4);
    CombineNotes(L, 6);
    // The merged note sounds from 0 to 30, so the first note-off, at 20, must drop out as well.
    EXPECT_TRUE(L[1].Combined);
    EXPECT_TRUE(L[2].Combined);
    EXPECT_EQ(L[3].Pointr, 0); // the second note's end now ends the first
    EXPECT_FALSE(L[4].Combined);

    TEventArray beats;
    for (int bar = 1; bar <= 3; ++bar)
        for (int beat = 0; beat < 2; ++beat) {
            EventRec b;
            b.Ctrl = evBeat;
            // Bars are 192 ticks long here, and a beat's ENr holds its bar number.
            b.Start = uint32_t((bar - 1) * 192 + beat * 96);
            b.ENr = uint32_t(bar);
            beats.push_back(b);
            if (bar == 2 && beat == 0) {
                EventRec n;
                n.Ctrl = 0x90;
                n.Vel = 100;
                n.Start = b.Start + 1;
                beats.push_back(n);
            }
        }
    MarkSilentBeats(beats, int32_t(beats.size()), 1000, false);
    std::vector<bool> silent;
    for (const auto& e : beats)
        if (e.Ctrl == evBeat) silent.push_back(e.Silent);
    // The note at tick 193 marks both beats of its bar, including the one before it.
    EXPECT_EQ(silent, (std::vector<bool>{false, false, true, true, false, false}));
    MarkSilentBeats(beats, int32_t(beats.size()), 1000, true);
    silent.clear();
    for (const auto& e : beats)
        if (e.Ctrl == evBeat) silent.push_back(e.Silent);
    // With the last argument true, the marking runs on from the note's bar to the end.
    EXPECT_EQ(silent, (std::vector<bool>{false, false, true, true, true, true}));
}

TEST(RenderPlayList, FadeCurve)
{
    PlayListOptions o;
    o.midiFadeOut = true;
    o.midiFadeOutSamples = 150000;
    o.outputGain = 2.0f;
    o.fadeStartTick = 100;
    TEventArray L(4);
    L[1].Start = 50;
    L[2].Start = 100;
    L[3].Start = 200;
    TFadeOutNow f;
    GetMidfadeEvent(o, L, 3, f);
    ASSERT_EQ(f.Vols.size(), 1500u);
    // The curve times the gain would give 2.0 here; the volume is capped at 1.0.
    EXPECT_EQ(f.Vols[0], 1.0f);
    const double x = 18.0 * 650 / 1500;
    EXPECT_NEAR(f.Vols[650], ((0.004 * x - 0.125) * x + 1.0) * 2.0, 1e-5);
    // The last 199 steps fall in a straight line from entry 1300 to zero.
    EXPECT_NEAR(f.Vols[1499], std::max(0.0, f.Vols[1300] - 199 * (f.Vols[1300] / 199.0)), 1e-4);
    EXPECT_EQ(f.Ctr0, 100);
    // Event 2 is the first at or after the fade's start tick, 100.
    EXPECT_EQ(f.EventIx, 2);
    o.midiFadeOut = false;
    GetMidfadeEvent(o, L, 3, f);
    EXPECT_EQ(f.EventIx, -1);
}
