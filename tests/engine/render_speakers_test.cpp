// Song runs to the speakers (a stand-in device paced like a card): the follower and the display threads run
// beside the engine and post what the windows show.
#include "engine/ChannelLevels.h"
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

// Played to both with one file per channel: the peaks the channel meters get are those of the files.
TEST(RenderSpeakersThreads, ChannelPeaksAreThoseOfTheChannelFiles)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 250000);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(192, 0, 60);
    smf.AddTrack().NoteOn(96, 3, 64, 40).NoteOff(96, 3, 64);
    const auto dir = testsupport::FreshTempDir("render_channel_peaks");
    const auto song = smf.Write(dir / "s.mid");
    auto bank = SineBank(dir, 100.0);
    RunHost host(bank);
    LoadSong(song, bank);

    platform::QueueMessageBus bus;
    platform::SetBus(&bus);
    engine::ChannelLevels.Raise(5, 1000, 1000); // left over from an earlier run
    engine::RenderOptions o;
    o.alsaDevice = "hw:99";
    o.separateChannelFiles = true;
    o.outAudioFileName = (dir / "song.wav").string();
    engine::TRender* r = StartRun(o, host, true, true);
    WaitRun(r);
    const auto files = r->OutputFileNames();
    engine::TRender::WaitAndFree(r);
    platform::SetBus(nullptr);
    ASSERT_EQ(files.size(), 2u);

    engine::TChannelLevels::Levels peaks{};
    ASSERT_TRUE(engine::ChannelLevels.Take(peaks));
    const std::pair<int, std::string> channelFiles[] = {{0, files[0]}, {3, files[1]}};
    for (const auto& [channel, file] : channelFiles) {
        const auto wav = ReadWav(file);
        float l = 0, r2 = 0;
        for (float v : wav.L)
            l = std::max(l, std::fabs(v));
        for (float v : wav.R)
            r2 = std::max(r2, std::fabs(v));
        EXPECT_GT(l, 100.0f) << channel;
        EXPECT_NEAR(peaks[std::size_t(channel)].left, l, 1.0f) << channel;
        EXPECT_NEAR(peaks[std::size_t(channel)].right, r2, 1.0f) << channel;
    }
    for (int c : {1, 2, 5, 9})
        EXPECT_EQ(peaks[std::size_t(c)].left, 0.0f) << "channel " << c << " has no notes";
}
