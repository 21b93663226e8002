// What the synth panel asks of a running song: automation lanes replayed from the copy the run
// took (tempo factor and master volumes at their points), and the speed factor, stop tick and
// loop switch changed while a song plays.
#include "platform/MessageBus.h"
#include "render_fixture.h"
#include "song/Analysis.h"

#include <cstring>

using namespace rendertest;

namespace {

constexpr int kBeat = 22050; // 120 bpm at 44100 Hz

// A DC note on every beat for `beats` beats at 120 bpm.
std::filesystem::path BeatsSong(const std::string& name, int beats)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    auto& t = smf.AddTrack();
    for (int b = 0; b < beats; ++b)
        t.NoteOn(b == 0 ? 0 : 48, 0, 60, 100).NoteOff(48, 0, 60);
    return smf.Write(testsupport::FreshTempDir("render_song_" + name) / (name + ".mid"));
}

engine::AutomationPoint Point(uint32_t when, float value, int32_t position = 0)
{
    return {when, value, position};
}

} // namespace

TEST(RenderPanelRequests, LanesReplayAtTheirPoints)
{
    platform::QueueMessageBus bus;
    platform::SetBus(&bus);
    engine::RenderOptions o;
    // Four beats at the song's speed, then four at twice the speed; the left side halves at beat 2.
    o.fileVolume = true;
    o.bpmAuto = {Point(0, 1.0f), Point(384, 2.0f)};
    o.volAutoL = {Point(0, 1.0f, 1000), Point(192, 0.5f, 500)};
    const auto res = Render(BeatsSong("lanes", 8), o, "lanes");
    platform::SetBus(nullptr);
    ASSERT_FALSE(res.refused);
    const auto on = Onsets(res.R);
    ASSERT_EQ(on.size(), 8u);
    EXPECT_NEAR(double(on[4]), 4.0 * kBeat, 3) << "the factor changes at its point";
    EXPECT_NEAR(double(on[7]), 4.0 * kBeat + 3.0 * kBeat / 2, 3);
    EXPECT_NEAR(res.L[std::size_t(kBeat)] / res.R[std::size_t(kBeat)], 1.0, 1e-3);
    EXPECT_NEAR(res.L[std::size_t(3 * kBeat)] / res.R[std::size_t(3 * kBeat)], 0.5, 1e-3);

    std::vector<std::pair<intptr_t, intptr_t>> points;
    for (const auto& m : bus.TakeAll())
        if (m.msg == engine::WM_AUTOMATIONPOINT) points.emplace_back(m.wParam, m.lParam);
    float two = 2.0f;
    uint32_t bits;
    std::memcpy(&bits, &two, sizeof bits);
    EXPECT_NE(std::find(points.begin(), points.end(), std::make_pair(intptr_t(0), intptr_t(500))), points.end());
    EXPECT_NE(std::find(points.begin(), points.end(), std::make_pair(intptr_t(2), intptr_t(bits))), points.end());
}

TEST(RenderPanelRequests, AStartInsideTheSongTakesTheValuesInForceThere)
{
    engine::RenderOptions o;
    o.playStartTick = 384;
    o.fileVolume = true;
    o.volAutoL = {Point(0, 1.0f), Point(192, 0.25f), Point(576, 0.5f)};
    const auto res = Render(BeatsSong("lanes_start", 8), o, "lanes_start");
    ASSERT_FALSE(res.refused);
    ASSERT_GT(res.L.size(), std::size_t(3 * kBeat));
    EXPECT_NEAR(res.L[1000] / res.R[1000], 0.25, 1e-3);
    EXPECT_NEAR(res.L[std::size_t(2 * kBeat + 1000)] / res.R[std::size_t(2 * kBeat + 1000)], 0.5, 1e-3);
}

// Requests while a song plays to the (paced) null device: a later stop tick ends the play there, a
// faster factor plays the rest faster, switching the loop on repeats the range.
TEST(RenderPanelRequestsThreads, StopTickAndFactorReachARunningSong)
{
    const auto dir = testsupport::FreshTempDir("render_requests");
    auto bank = DcBank(dir);
    RunHost host(bank);
    LoadSong(BeatsSong("requests", 16), bank);
    for (int t = 1; t <= song::NumTracks; ++t)
        song::LinkNotes(song::Tracks[t].Data); // notes paired as the program's analysis pairs them
    engine::RenderOptions o;
    o.alsaDevice = "hw:99";
    engine::TRender* r = StartRun(o, host, false, true);
    ASSERT_TRUE(r->waveOutLine.load());
    r->SetStopTick(4 * 96);
    r->SetSpeedFactor(2.0);
    WaitRun(r);
    // The last note begun before the stop ends at 3.5 beats: 1.75 beats at twice the speed, then
    // the blocks queued for the card. Without the factor it would end at 3.5 beats; the room below
    // that is for a test thread held up on a loaded machine while the first blocks play.
    EXPECT_GE(r->LineFramesQueued(), uint64_t(1.75 * kBeat));
    EXPECT_LT(r->LineFramesQueued(), uint64_t(3.5 * kBeat));
    engine::TRender::WaitAndFree(r);
}
