// Song runs to the speakers (a stand-in device paced like a card): the follower and the display threads run beside
// the engine and post what the windows show.
#include "engine/DisplayThreads.h"
#include "render_fixture.h"

#include "platform/MessageBus.h"

using namespace rendertest;

TEST(RenderSpeakersThreads, FollowerPostsPositionsAndLevels)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 250000); // four beats a second
    // Six beats: longer than the half second of blocks queued ahead of what is heard.
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(288, 0, 60).NoteOn(0, 0, 62, 100).NoteOff(288, 0, 62);
    const auto dir = testsupport::FreshTempDir("render_speakers");
    const auto song = smf.Write(dir / "s.mid");
    auto bank = DcBank(dir);
    RunHost host(bank);
    LoadSong(song, bank);

    platform::QueueMessageBus bus;
    platform::SetBus(&bus);
    engine::RenderOptions o;
    o.alsaDevice = "hw:99"; // no such card: the stand-in device paces like one
    engine::TRender* r = StartRun(o, host, false, true);
    const bool refused = r->PlayMode.load() == engine::PlayModes::NotPlaying;
    WaitRun(r);
    engine::TRender::WaitAndFree(r);
    platform::SetBus(nullptr);
    ASSERT_FALSE(refused) << (host.boxes.empty() ? "" : host.boxes[0]);

    int positions = 0, levels = 0;
    std::vector<intptr_t> beats;
    for (const auto& m : bus.TakeAll()) {
        if (m.msg == engine::WM_PLAYPOSITION) {
            ++positions;
            beats.push_back(m.wParam);
        }
        levels += m.msg == engine::WM_OUTPUTLEVELS;
    }
    EXPECT_GE(positions, 2) << "a beat position for each beat heard";
    EXPECT_TRUE(std::is_sorted(beats.begin(), beats.end()));
    EXPECT_GT(levels, 0) << "the level meter follows the blocks";
}
