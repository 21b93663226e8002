// Instruments for tracks: single or individual instances for several tracks, the instance menu's
// choices, the notice about a shared instance, audio tracks, MIDI program names, and the
// instruments an arrangement names.
#include "playback/vst/VstInstruments.h"
#include "rack_fixture.h"

#include <set>

using namespace playback::vst;
using vsttest::Fixture;
using vsttest::Rack;

namespace {

class VstInstrumentsTest : public vsttest::VstTest
{
  protected:
    void SetUp() override
    {
        VstTest::SetUp();
        song::NumTracks = 4;
        for (int t = 1; t <= 4; ++t)
            song::Tracks[t].MidiChnl = int8_t(t - 1);
        auto& h = rack.instruments->hooks;
        h.isTrackSelected = [this](int t) { return selected.count(t) > 0; };
        h.askIndividualInstances = [this] { return individual; };
        h.sharingNotice = [this](std::string_view) {
            ++notices;
            return yesToAll;
        };
    }
    void TearDown() override { song::NumTracks = 0; }

    int Row() { return rack.catalogue->FindRow(VstKind::Instruments, Fixture("synth")); }
    std::vector<int> Instances(std::initializer_list<int> tracks)
    {
        std::vector<int> n;
        for (int t : tracks)
            n.push_back(song::Tracks[t].VSTInstrument ? song::Tracks[t].VSTInstrument->Instance : 0);
        return n;
    }

    std::filesystem::path dir =
        testsupport::FreshTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    Rack rack{dir, {}, {Fixture("synth"), Fixture("synth127")}};
    std::set<int> selected;
    bool individual = false, yesToAll = false;
    int notices = 0;
};

} // namespace

TEST_F(VstInstrumentsTest, OneInstanceForSeveralTracksWithTheSharingNotice)
{
    selected = {1, 2, 3};
    rack.instruments->AssignVSTInstr(Row(), AssignSender::Control);
    EXPECT_EQ(Instances({1, 2, 3, 4}), (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(song::Tracks[1].VSTInstrument, song::Tracks[3].VSTInstrument);
    EXPECT_EQ(notices, 2) << "for the second and the third track";
    EXPECT_TRUE(song::Tracks[1].VSTIHasMidiProgs);
    EXPECT_TRUE(song::Tracks[1].VSTIMustBeChnlZero);
    // Yes to All keeps the notice away for the rest of the run.
    yesToAll = true;
    rack.instruments->AssignVSTInstr(Row(), AssignSender::Control);
    rack.instruments->AssignVSTInstr(Row(), AssignSender::Control);
    EXPECT_EQ(notices, 3);
}

TEST_F(VstInstrumentsTest, IndividualInstancesNewInstancesAndTheMenu)
{
    selected = {1};
    rack.instruments->AssignVSTInstr(Row(), AssignSender::Control);
    ASSERT_EQ(Instances({1}), std::vector<int>{1});
    // Individual instances while instance 1 is in use: new ones, numbered on.
    selected = {2, 3, 4};
    individual = true;
    rack.instruments->AssignVSTInstr(Row(), AssignSender::Control);
    EXPECT_EQ(Instances({2, 3, 4}), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(rack.catalogue->GetVSTINumInstances(Row()), 4) << "the menu lists four instances";
    // "New instance" is always one above the highest; an item picks its instance.
    selected = {2};
    rack.instruments->AssignVSTInstr(Row(), AssignSender::MenuItem, -1);
    EXPECT_EQ(Instances({2}), std::vector<int>{5});
    rack.instruments->AssignVSTInstr(Row(), AssignSender::MenuItem, 3);
    EXPECT_EQ(song::Tracks[2].VSTInstrument, song::Tracks[3].VSTInstrument);
    EXPECT_EQ(notices, 1);
}

TEST_F(VstInstrumentsTest, AnAudioTrackStopsTheAssignment)
{
    song::Tracks[3].AudioData = std::make_shared<song::AudioTrackRec>();
    selected = {2, 3, 4};
    rack.instruments->AssignVSTInstr(Row(), AssignSender::Control);
    EXPECT_EQ(Instances({2, 3, 4}), (std::vector<int>{1, 0, 0}));
    song::Tracks[3].AudioData.reset();
}

TEST_F(VstInstrumentsTest, MidiProgramNamesAndTheArrangementsInstruments)
{
    song::Tracks[1].VSTIInstance = 2;
    EXPECT_TRUE(rack.instruments->AssignFromArrangement(1, Fixture("synth127"), 3));
    TVstPlugIn* p = song::Tracks[1].VSTInstrument;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Instance, 1) << "numbered on from the loaded instances, none here";
    EXPECT_EQ(p->GetProgram(), 3);
    EXPECT_FALSE(song::Tracks[1].VSTIHasMidiProgs) << "127 named programs are not all 128";
    // A file the catalogue does not list is not loaded.
    EXPECT_FALSE(rack.instruments->AssignFromArrangement(2, Fixture("gain"), 0));
    EXPECT_EQ(song::Tracks[2].VSTInstrument, nullptr);
    EXPECT_EQ(rack.host.VstPlugIns().Count(), 1);
}
