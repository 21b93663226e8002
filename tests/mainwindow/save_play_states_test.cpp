// Mute, inactivate, solo and restore of the tracks' play states.
#include "save_fixture.h"

#include "mainwindow/PlayStates.h"
#include "song/Markers.h"

using namespace savetest;
using mainwindow::TrackChoice;
using song::Tracks;

namespace {

class RecordingStatesHost : public mainwindow::BatchPlayStatesHost
{
  public:
    bool EngineExists() override { return engine; }
    bool EnginePlaying() override { return playing; }
    void AllTrackNotesOff(int track) override { notesOff.push_back(track); }
    void SetTracksCheckedStatus() override { ++refreshed; }
    void SetEditMuteButton(bool down) override { muteDown = down; }
    bool DoubleClickSolos() override { return dblSolo; }

    bool engine = false, playing = false, dblSolo = false, muteDown = false;
    std::vector<int> notesOff;
    int refreshed = 0;
};

class PlayStatesFixture : public SaveFixture
{
  protected:
    void SetUp() override
    {
        SaveFixture::SetUp();
        mainwindow::SetPlayStatesHost(&states);
        for (int t = 1; t <= song::NumTracks; ++t)
            Tracks[t].Play = Tracks[t].Active = Tracks[t].DefPlay = Tracks[t].DefActive = true;
    }
    void TearDown() override
    {
        mainwindow::SetPlayStatesHost(nullptr);
        SaveFixture::TearDown();
    }
    static std::string States()
    {
        std::string s;
        for (int t = 1; t <= song::NumTracks; ++t)
            s += std::string(Tracks[t].Play ? "P" : "-") + (Tracks[t].Active ? "A" : "-") + " ";
        return s;
    }
    RecordingStatesHost states;
};

} // namespace

TEST_F(PlayStatesFixture, MuteAndInactivateFollowTheDefaults)
{
    // Mute toggles; a track whose default is muted cannot be unmuted, not even by restore.
    Tracks[3].DefPlay = false;
    states.engine = true;
    mainwindow::MuteTracksClick({3, false, {}}, false);
    EXPECT_EQ(States(), "PA PA -A ");
    EXPECT_EQ(states.notesOff, std::vector<int>{3});
    EXPECT_TRUE(states.muteDown);
    EXPECT_TRUE(song::ArrChanged);
    mainwindow::MuteTracksClick({3, false, {}}, false);
    EXPECT_EQ(States(), "PA PA -A ");
    mainwindow::ShowAllClick();
    EXPECT_EQ(States(), "PA PA -A ");

    // Inactivating and activating again restores Play from its default, not from before.
    Tracks[2].Play = false;
    mainwindow::MuteTracksClick({2, false, {}}, true);
    EXPECT_EQ(States(), "PA -- -A ");
    mainwindow::MuteTracksClick({2, false, {}}, true);
    EXPECT_EQ(States(), "PA PA -A ");

    // With Ctrl held every selected track toggles from its own state.
    Tracks[3].DefPlay = true;
    mainwindow::MuteTracksClick({1, true, {1, 3}}, false);
    EXPECT_EQ(States(), "-A PA PA ");
    EXPECT_GE(states.refreshed, 5);
}

TEST_F(PlayStatesFixture, SoloAndRestore)
{
    song::StartMarkers.Clear();
    song::StartMarkers.Add("Start", 0);
    song::StartMarkers.Add(mainwindow::TrackMarkerText(2, 1), 0);
    song::StartMarkers.ItemIndex = 0;
    mainwindow::SoloClick({2, false, {2}});
    EXPECT_EQ(States(), "-A PA -A ");
    EXPECT_EQ(song::StartMarkers.ItemIndex, 1); // playback starts at the soloed track
    EXPECT_EQ(mainwindow::StartMarkersTag, 0);

    // Solo on the only playing track restores every default.
    mainwindow::SoloClick({2, false, {2}});
    EXPECT_EQ(States(), "PA PA PA ");

    // Restore while playing changes only the play states.
    Tracks[1].Play = Tracks[1].Active = false;
    states.playing = true;
    mainwindow::ShowAllClick();
    EXPECT_EQ(States(), "P- PA PA ");

    // A double-click toggles Play alone, or solos when the settings say so.
    mainwindow::TrackInfoGridDblClick({2, false, {2}});
    EXPECT_EQ(States(), "P- -A PA ");
    states.dblSolo = true;
    mainwindow::TrackInfoGridDblClick({3, false, {3}});
    EXPECT_EQ(States(), "-- -A PA ");
}
