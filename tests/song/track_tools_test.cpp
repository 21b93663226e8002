// Organising the MIDI rows (stored order, channel order, moves) and merging rows by time.
#include "FakeSongHost.h"
#include "song/TrackTools.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace song;
using namespace songtest;

namespace {

// MIDI rows named after their file position, on the given channels, then a layer of each row
// named in `layersOf`.
void MakeRows(const std::vector<int>& channels, const std::vector<int>& layersOf = {})
{
    FreshSong();
    NumMidiTracks = int(channels.size());
    for (int r = 1; r <= NumMidiTracks; ++r) {
        Tracks[r].TrName = std::string("T").append(std::to_string(r));
        Tracks[r].OrigTrack = uint16_t(r);
        Tracks[r].MidiChnl = int8_t(channels[size_t(r - 1)]);
    }
    NumTracks = NumMidiTracks;
    for (int parent : layersOf) {
        ++NumTracks;
        Tracks[NumTracks].TrName = std::string("L").append(std::to_string(parent));
        Tracks[NumTracks].ParentTrack = uint16_t(parent);
        Tracks[NumTracks].OrigTrack = uint16_t(NumTracks);
    }
}

std::string Names()
{
    std::string s;
    for (int r = 1; r <= NumTracks; ++r)
        s.append(r > 1 ? "|" : "").append(Tracks[r].TrName);
    return s;
}

// Each layer names its parent by the parent's name.
void ExpectLayersFollowParents()
{
    for (int t = NumMidiTracks + 1; t <= NumTracks; ++t) {
        ASSERT_GE(Tracks[t].ParentTrack, 1);
        const std::string& parent = Tracks[Tracks[t].ParentTrack].TrName;
        EXPECT_EQ(Tracks[t].TrName.substr(1), parent.substr(1)) << t;
    }
}

std::string WriteArr(const std::string& name, const std::string& order)
{
    auto dir = testsupport::FreshTempDir(name);
    std::string file = (dir / "song.c2arr").string();
    std::ofstream(file) << "[Arrangement]\nMidi file=song.mid\n"
                        << (order.empty() ? "" : "Tracks order=" + order + "\n");
    return file;
}

} // namespace

TEST(TrackTools, OrderValues)
{
    EXPECT_EQ(ParseTracksOrder(" 2, 1 ,3"), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(ParseTracksOrder("2,x,"), (std::vector<int>{2, 0, 0}));
    struct Case
    {
        std::vector<int> order;
        int rows;
        bool fileOrder, permutation;
    } cases[] = {
        {{1, 2, 3}, 3, true, true},         {{1, 2, 7}, 3, true, false},
        {{2, 1, 3}, 3, false, true},        {{1, 1, 3}, 3, false, false},
        {{1, 2, 3, 5, 4}, 3, true, true},   {{3, 1}, 3, false, false},
        {{1, 2, 4, 3, 5}, 3, false, false}, {{}, 2, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsFileOrder(c.order, c.rows), c.fileOrder) << ::testing::PrintToString(c.order);
        EXPECT_EQ(IsRowPermutation(c.order, c.rows), c.permutation) << ::testing::PrintToString(c.order);
    }
}

TEST(TrackTools, StoredOrderIsAppliedOnlyWhenItIsAnOrderOfTheMidiRows)
{
    FakeSongHost host;
    // The file order moves nothing, even with the automatic order on; the file is not touched.
    MakeRows({2, 1, 0});
    std::string arr = WriteArr("order-same", "1,2,3");
    const auto stamp = std::filesystem::last_write_time(arr);
    EXPECT_FALSE(SortTracks(false, arr, true));
    EXPECT_EQ(Names(), "T1|T2|T3");
    EXPECT_EQ(std::filesystem::last_write_time(arr), stamp);

    // Another order puts file track 2 in row 1; the layers keep their parents; the writer's
    // entries for the layer rows are not MIDI rows and are left alone.
    MakeRows({0, 1, 2}, {1, 2});
    arr = WriteArr("order-other", "2, 3,1,4,5");
    EXPECT_TRUE(SortTracks(true, arr, false));
    EXPECT_EQ(Names(), "T1|T2|T3|L1|L2");
    EXPECT_TRUE(SortTracks(false, arr, false));
    EXPECT_EQ(Names(), "T2|T3|T1|L1|L2");
    ExpectLayersFollowParents();

    // An order naming a row twice would lose a track: ignored.
    for (const char* bad : {"1,1,3", "2,1", "0,1,2", "3,2,9"}) {
        MakeRows({0, 1, 2});
        EXPECT_FALSE(SortTracks(false, WriteArr("order-bad", bad), true)) << bad;
        EXPECT_EQ(Names(), "T1|T2|T3") << bad;
    }
}

TEST(TrackTools, AutomaticOrderIsByChannelAndStable)
{
    FakeSongHost host;
    MakeRows({9, 0, 1, -1, 0}, {1, 3});
    const std::string arr = WriteArr("order-auto", "");
    EXPECT_FALSE(SortTracks(false, arr, false));
    EXPECT_EQ(Names(), "T1|T2|T3|T4|T5|L1|L3");
    EXPECT_FALSE(SortTracks(false, arr, true));
    EXPECT_EQ(Names(), "T4|T2|T5|T3|T1|L1|L3");
    ExpectLayersFollowParents();
    // A file without an arrangement is ordered too.
    MakeRows({9, 0});
    EXPECT_FALSE(SortTracks(false, "", true));
    EXPECT_EQ(Names(), "T2|T1");
}

TEST(TrackTools, MovesAndRestoreKeepLayersOnTheirTracks)
{
    MakeRows({0, 1, 2, 3}, {4, 1});
    EXPECT_TRUE(SwapMidiRows(1, 4));
    EXPECT_TRUE(SwapMidiRows(2, 3));
    EXPECT_EQ(Names(), "T4|T3|T2|T1|L4|L1");
    ExpectLayersFollowParents();
    EXPECT_FALSE(SwapMidiRows(4, 5)); // a layer row never moves
    EXPECT_FALSE(SwapMidiRows(0, 1));
    OrderMidiRowsByOrigTrack();
    EXPECT_EQ(Names(), "T1|T2|T3|T4|L4|L1");
    ExpectLayersFollowParents();
}

TEST(TrackTools, CombineMergesByTimeLowestRowFirstWithoutDuplicates)
{
    MakeRows({0, 0, 0});
    MidiIO->TextMessages = {"", "Verse", "Verse", "Chorus"};
    // Row 1: tempo at 0, a note, a marker. Row 2: the same tempo, the same marker under another
    // text index, another marker, a note of its own. Row 3: empty.
    Tracks[1].Data = {Ev(0, evMeta, 0, metaTempo, 0, 500000), Ev(0, evNoteOn, 0, 60, 90, 2),
                      Ev(48, evMeta, 0, metaMarker, 0, 1), Ev(96, evNoteOff, 0, 60, 0, 1)};
    Tracks[2].Data = {Ev(0, evMeta, 0, metaTempo, 0, 500000), Ev(0, evNoteOn, 0, 64, 90, 1),
                      Ev(48, evMeta, 0, metaMarker, 0, 2),    Ev(48, evMeta, 0, metaMarker, 0, 3),
                      Ev(96, evNoteOff, 0, 64, 0, 0),         Ev(96, evMeta, 0, metaTempo, 0, 400000)};
    const TArrData m = CombineTracks({2, 1, 3, 2});
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(m[0].Note, metaTempo);
    EXPECT_EQ(m[1].Note, 60); // row 1's events of a time come before row 2's
    EXPECT_EQ(m[2].Note, 64);
    EXPECT_EQ(m[3].Pointr, 1); // "Verse" once
    EXPECT_EQ(m[4].Pointr, 3);
    EXPECT_EQ(m[5].Note, 60);
    EXPECT_EQ(m[6].Note, 64);
    EXPECT_EQ(m[7].Tempo, 400000);
    // A tempo of another value, or the same note at another time, is no duplicate.
    Tracks[1].Data = {Ev(0, evMeta, 0, metaTempo, 0, 500000), Ev(10, evController, 0, 7, 100)};
    Tracks[2].Data = {Ev(0, evMeta, 0, metaTempo, 0, 600000), Ev(11, evController, 0, 7, 100),
                      Ev(11, evPitchBend, 0, 0, 0, -200), Ev(11, evPitchBend, 0, 0, 0, 300)};
    EXPECT_EQ(CombineTracks({1, 2}).size(), 6u);
}

TEST(TrackTools, CombineOfManyEventsAtOneTimeDropsOnlyRealDuplicates)
{
    MakeRows({0, 0});
    for (int i = 0; i < 300; ++i) {
        Tracks[1].Data.push_back(Ev(0, evController, 0, uint8_t(i % 128), uint8_t(i / 128)));
        Tracks[2].Data.push_back(Ev(0, evController, 0, uint8_t(i % 128), uint8_t(i / 128 + 1)));
    }
    // Values 0..2 x 128 controllers of row 1 and 1..3 of row 2 overlap in 1..2.
    EXPECT_EQ(CombineTracks({1, 2}).size(), 300u + 300u - (300u - 128u));
}
