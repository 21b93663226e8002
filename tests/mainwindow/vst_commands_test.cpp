// The main window's VST commands on tracks: buses follow the channel and a shared instrument,
// removing a bus or an instrument touches only its own track, bus edits are refused during a
// render of one file per channel.
#include "mainwindow/VstCommands.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstRack.h"
#include "song/TrackTable.h"

#include <gtest/gtest.h>

using playback::vst::BusRouting;
using song::Tracks;

namespace {

class VstCommands : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        BusRouting = {};
        song::NumTracks = 4;
        const int8_t channels[] = {0, 0, 3, 5};
        for (int t = 1; t <= 4; ++t)
            Tracks[t].MidiChnl = channels[t - 1];
        Tracks[3].VSTInstrument = Tracks[4].VSTInstrument = &shared;
    }
    void TearDown() override
    {
        for (int t = 1; t <= 4; ++t)
            Tracks[t] = song::TrackInfoRec{};
        song::NumTracks = 0;
        BusRouting = {};
    }
    playback::vst::TVstPlugIn shared;
};

} // namespace

TEST_F(VstCommands, BusesFollowTheChannelAndASharedInstrument)
{
    EXPECT_TRUE(mainwindow::AssignTracksToBus(2, {1}));
    EXPECT_EQ(BusRouting.MidiChnlToVSTBus[0], 2) << "tracks 1 and 2 share channel 0";
    // Track 3 shares its instrument with track 4 on another channel: both channels move.
    EXPECT_TRUE(mainwindow::AssignTracksToBus(4, {3}));
    EXPECT_EQ(BusRouting.MidiChnlToVSTBus[3], 4);
    EXPECT_EQ(BusRouting.MidiChnlToVSTBus[5], 4);
    EXPECT_EQ(BusRouting.MidiChnlToVSTBus[0], 2);
    mainwindow::RemoveVSTbus(4);
    EXPECT_EQ(BusRouting.MidiChnlToVSTBus[5], 0);
    EXPECT_EQ(BusRouting.MidiChnlToVSTBus[3], 4);
}

TEST_F(VstCommands, RemovingAnInstrumentLeavesTheOtherTracksOfIt)
{
    mainwindow::RemoveVSTIfromTrack(3);
    EXPECT_EQ(Tracks[3].VSTInstrument, nullptr);
    EXPECT_EQ(Tracks[4].VSTInstrument, &shared);
}

TEST_F(VstCommands, BusEditsAreRefusedDuringAPerChannelRender)
{
    playback::vst::TVstHost host;
    playback::vst::TVstRack rack(host, nullptr);
    rack.buses.hooks.refuseEdits = [] { return true; };
    playback::vst::VstRack = &rack;
    EXPECT_FALSE(mainwindow::AssignTracksToBus(2, {1}));
    EXPECT_EQ(BusRouting.MidiChnlToVSTBus[0], 0);
    playback::vst::VstRack = nullptr;
}
