// Song times: the merged list as play-list entries, tick positions in samples and the song length.
#include "playback/SongTimes.h"
#include "song/MidiIO.h"
#include "support/SmfBuilder.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace playback;
using testsupport::Bytes;
using testsupport::SmfBuilder;

namespace {

void Load(const SmfBuilder& smf)
{
    song::ResetTracksForOpen();
    song::MidiIO = std::make_shared<song::TMidiIO>();
    Bytes b = smf.Build();
    ASSERT_TRUE(song::MidiIO->ReadFromMemory("t.mid", b.data(), b.size(), true));
    song::MidiIO->AnalyzeTracks(0);
}

// One second at 120 BPM, then one second of 192 ticks at 240 BPM (PPQN 96).
SmfBuilder TwoTempos()
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000).Tempo(192, 250000);
    smf.AddTrack().Program(0, 0, 1).NoteOn(0, 0, 60, 90).NoteOff(384, 0, 60);
    return smf;
}

} // namespace

TEST(SongTimes, LengthFollowsTheTempoMapAndSpeed)
{
    Load(TwoTempos());
    SongLength len = GetSongLength(nullptr, 0, {1.0, 44100});
    EXPECT_EQ(len.samples, 66150u);
    EXPECT_FLOAT_EQ(len.seconds, 1.5f);
    EXPECT_EQ(len.lastTick, 384u);
    EXPECT_EQ(song::MidiIO->FullStopWhen, 384u);
    EXPECT_EQ(SongLengthSamples, 66150u);
    EXPECT_EQ(len.bar, 2);
    EXPECT_EQ(len.beat, 1);
    EXPECT_EQ(GetSongLength(nullptr, 0, {2.0, 44100}).samples, 33075u);
    EXPECT_EQ(GetSongLength(nullptr, 0, {1.0, 48000}).samples, 72000u);
    EXPECT_EQ(GetSongLength(nullptr, 0, {0.0, 44100}).samples, 0u);
    // An engine play list ends at its end entry.
    engine::TEventArray list;
    int last = GetEventArray(list);
    ASSERT_GT(last, 3);
    list[3].Ctrl = engine::evEnd;
    EXPECT_LT(GetSongLength(&list, last, {1.0, 44100}).samples, 66150u);
}

TEST(SongTimes, TickPositions)
{
    Load(TwoTempos());
    struct Case
    {
        uint32_t tick;
        double speed;
        uint32_t samples;
    } cases[] = {
        {0, 1, 0},       {96, 1, 0},                       // the last entry before tick 96 is at tick 0
        {97, 1, 22050},  {192, 1, 22050}, {250, 1, 44100}, // between entries: the earlier one
        {385, 1, 66150}, {385, 2, 33075}, {100000, 1, 66150},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetEventAbsTimeSamples(c.tick, {c.speed, 44100}), c.samples) << c.tick << " x" << c.speed;
}

TEST(SongTimes, SongsWithoutTempoOrStartingLate)
{
    SmfBuilder noTempo(1, 96);
    noTempo.AddTrack().NoteOn(500, 0, 60, 90).NoteOff(100, 0, 60);
    Load(noTempo);
    // 600 ticks at the default 120 BPM, counted from tick 0 (one sample either way: the tick
    // factor is kept in single precision).
    EXPECT_NEAR(GetSongLength(nullptr, 0, {1.0, 44100}).samples, 600 * 229.6875, 1.0);
    engine::TEventArray list;
    ASSERT_GT(GetEventArray(list), 0);
    EXPECT_EQ(list[0].Ctrl, 0xC0); // the program change the analysis added
    EXPECT_EQ(list[1].Ctrl, engine::evBeat);
    EXPECT_EQ(list[1].Start, 96u);
    EXPECT_EQ(list[5].Start, 480u);
    EXPECT_EQ(list[6].Start, 500u);
    EXPECT_EQ(list[6].Track, 1);
    EXPECT_EQ(list[6].aChnl, 0);
    EXPECT_EQ(list[6].ENr, 1u);
    EXPECT_NEAR(GetEventAbsTimeSamples(500, {1.0, 44100}), 480 * 229.6875, 1.0);

    for (int r = 1; r <= song::NumMidiTracks; ++r)
        song::Tracks[r].Active = false;
    EXPECT_EQ(GetEventArray(list), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(GetSongLength(nullptr, 0, {1.0, 44100}).samples, 0u);
}
