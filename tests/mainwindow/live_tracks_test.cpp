// The temporary tracks of live MIDI input: which channels get one, what they hold, and the song
// as it was after they are gone.
#include "banks/Sf2Pool.h"
#include "mainwindow/LiveTracks.h"
#include "song/SongHost.h"
#include "song/TrackTable.h"

#include <gtest/gtest.h>

using namespace mainwindow;

namespace {

// Runs the adding and removing of temporary tracks on the global song table and compares the rows
// before and after. Host installs itself as the song host for its own lifetime and records the
// preset lookups and track bars asked of it, so a test can count them. SongWithChannels fills the
// table with a small song; AddTempMidiTrack then appends rows, and RemoveTempTracks takes them
// away by the counts saved earlier. Since the table is shared, the tests that fill it reset it at
// their end.
struct Host : song::BatchSongHost
{
    Host() { song::SetSongHost(this); }
    ~Host() override { song::SetSongHost(nullptr); }
    // Answers that no preset was found, so the tests need no bank file; the request itself is
    // kept.
    void Find_Preset(int track, std::shared_ptr<banks::TSf2Riff>&, int preset, int bank, bool, bool,
                     song::RPresetDataPtr& found, bool) override
    {
        asked.push_back({track, bank, preset});
        found = nullptr;
    }
    void CreateTrackBar(int track) override { bars.push_back(track); }
    std::vector<std::array<int, 3>> asked;
    std::vector<int> bars;
};

// Rows count from 1, as t is raised before use: {0, 4, 9} fills rows 1 to 3. Both counts are set
// once the rows are filled.
void SongWithChannels(std::initializer_list<int> channels)
{
    song::ResetTracksForOpen();
    int t = 0;
    for (int ch : channels) {
        auto& tr = song::Tracks[++t];
        tr.TrName = "song " + std::to_string(t);
        tr.MidiChnl = int8_t(ch);
    }
    song::NumTracks = song::NumMidiTracks = t;
}

} // namespace

// Two different ports give 32 channels. The same port twice counts once, and no port at all still
// gives 16.
TEST(LiveTracks, ChannelCountOfThePorts)
{
    struct Case
    {
        int port0, port1, channels;
    };
    for (const Case c :
         {Case{0, -1, 16}, Case{-1, 2, 16}, Case{1, 3, 32}, Case{2, 2, 16}, Case{3, 1, 32}, Case{-1, -1, 16}})
        EXPECT_EQ(LiveInputChannelCount(c.port0, c.port1), c.channels) << c.port0 << "," << c.port1;
}

TEST(LiveTracks, TemporaryTracksForFreeChannels)
{
    Host host;
    banks::DefaultSf2File = "/banks/default.sf2";
    SongWithChannels({0, 4, 9});
    song::Tracks[3].MidiChnl = 20; // the third song track plays channel 20
    // Taken before the first row is added, as the loop raises both counts.
    const int saved = song::NumTracks, savedMidi = song::NumMidiTracks;
    int added = 0;
    for (int c = 0; c < 32; ++c)
        added += AddTempMidiTrack(c, saved);
    // The song holds channels 0, 4 and 20, which leaves 32 - 3 = 29. Moving row 3 off channel 9
    // also leaves both drum channels free for temporary tracks.
    EXPECT_EQ(added, 29);
    EXPECT_EQ(song::NumTracks, 32);
    EXPECT_EQ(song::NumMidiTracks, 32);

    // Channel 0 belongs to row 1, so channel 1 is the first free one and lands in row 3 + 1.
    const auto& t = song::Tracks[4]; // channel 1
    EXPECT_EQ(t.TrName, "Track for Midi Chnl 1");
    EXPECT_EQ(t.MidiChnl, 1);
    EXPECT_EQ(t.DefMidiChnl, 1);
    EXPECT_EQ(t.OrigTrack, 4);
    EXPECT_EQ(t.NumNotes, 1);
    EXPECT_EQ(t.MidiOutPort, 0);
    EXPECT_EQ(t.NewVol, 127);
    EXPECT_EQ(t.DefVol, 127);
    EXPECT_TRUE(t.Play && t.DefPlay && t.Active && t.DefActive);
    EXPECT_EQ(t.FineTune, 1.0f);
    ASSERT_EQ(t.Data.size(), 1u);
    EXPECT_EQ(t.Data[0].Ctrl, song::evProgram);
    EXPECT_EQ(t.Data[0].Chnl, 1);
    EXPECT_EQ(t.Data[0].Note, 0);
    ASSERT_EQ(t.Progs.size(), 1u);
    EXPECT_EQ(t.numProgs, 1);
    EXPECT_EQ(t.Progs[0].Sf2Orig, "/banks/default.sf2");
    // The drum channels of both ports get bank 128.
    for (int row = 4; row <= 32; ++row) {
        const auto& tr = song::Tracks[row];
        const bool drums = tr.MidiChnl == 9 || tr.MidiChnl == 25;
        EXPECT_EQ(tr.DefBank, drums ? 128 : 0) << int(tr.MidiChnl);
        EXPECT_EQ(tr.altBank, tr.DefBank);
        EXPECT_EQ(tr.Progs[0].ArrBank, tr.DefBank);
    }
    // One bar and one preset lookup for each added track.
    EXPECT_EQ(host.bars.size(), 29u);
    EXPECT_EQ(host.asked.size(), 29u);

    RemoveTempTracks(savedMidi, saved);
    EXPECT_EQ(song::NumTracks, 3);
    EXPECT_EQ(song::NumMidiTracks, 3);
    EXPECT_EQ(song::Tracks[2].TrName, "song 2");
    // The rows past the count are emptied too, not just left out of it.
    EXPECT_TRUE(song::Tracks[4].Progs.empty());
    banks::DefaultSf2File.clear();
    song::ResetTracksForOpen();
}

TEST(LiveTracks, AFullTableAddsNoMore)
{
    Host host;
    song::ResetTracksForOpen();
    for (int t = 1; t <= song::MaxTracks; ++t)
        song::Tracks[t].MidiChnl = -1;
    // One row is left. The first call takes it; the second fails although channel 1 is free.
    song::NumTracks = song::NumMidiTracks = song::MaxTracks - 1;
    EXPECT_TRUE(AddTempMidiTrack(0, song::NumTracks));
    EXPECT_FALSE(AddTempMidiTrack(1, song::NumTracks));
    EXPECT_EQ(song::NumTracks, song::MaxTracks);
    song::ResetTracksForOpen();
}
