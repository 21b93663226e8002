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

namespace {

// Every 50 ms a chord on each of 16 channels, notes held 100..400 ms: with a General MIDI bank's
// release tails, several hundred voices sound at once.
std::filesystem::path WriteDenseSong(const std::filesystem::path& path, double seconds, int notes)
{
    SmfBuilder smf(1, 480); // 960 ticks a second at the default tempo
    struct Ev
    {
        uint32_t tick;
        bool on;
        int key, vel;
    };
    uint32_t seed = 12345;
    auto rnd = [&seed](uint32_t n) {
        seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return (seed >> 8) % n;
    };
    for (int ch = 0; ch < 16; ++ch) {
        std::vector<Ev> evs;
        for (uint32_t start = 480; start < uint32_t(seconds * 960) + 480; start += 48)
            for (int k = 0; k < notes; ++k) {
                const int key = int(36 + rnd(60)), vel = int(60 + rnd(50));
                const uint32_t len = 96 + rnd(288);
                evs.push_back({start, true, key, vel});
                evs.push_back({start + len, false, key, 0});
            }
        std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) {
            return a.tick != b.tick ? a.tick < b.tick : !a.on && b.on;
        });
        auto& t = smf.AddTrack();
        uint32_t at = 0;
        for (const Ev& e : evs) {
            if (e.on)
                t.NoteOn(e.tick - at, ch, e.key, e.vel);
            else
                t.NoteOff(e.tick - at, ch, e.key);
            at = e.tick;
        }
    }
    return smf.Write(path);
}

} // namespace

// Played to an ALSA device that takes blocks at the real-time pace, a dense song is rendered by the
// voice workers with hundreds of voices at once.
TEST(RenderSpeakersSlow, DenseSongWithWorkersPlaysToTheCard)
{
    const std::filesystem::path bankPath = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!std::filesystem::exists(bankPath)) GTEST_SKIP() << "FluidR3_GM.sf2 is not installed";
    const auto dir = testsupport::FreshTempDir("render_dense_speakers");
    const auto song = WriteDenseSong(dir / "dense.mid", 5.0, 2);
    auto bank = banks::TSf2Riff::Create(bankPath.string(), false, false);
    RunHost host(bank);
    LoadSong(song, bank);

    engine::RenderOptions o;
    o.alsaDevice = "null";
    o.useMultiCores = true;
    o.workersOverride = 8;
    engine::MaxVoicesUsed = 0;
    const auto t0 = std::chrono::steady_clock::now();
    engine::TRender* r = StartRun(o, host, false, true);
    // Three seconds of the densest part heard are enough; the release tails would take many more.
    // The deadline only catches a hang.
    const auto deadline = t0 + std::chrono::seconds(120);
    engine::PlayPositionBoard::Position heard;
    while (engine::RenderThread.load() == r && std::chrono::steady_clock::now() < deadline &&
           !(r->Position().Read(heard) && heard.tick >= 480 + 3 * 960))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r->Stop();
    WaitRun(r);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const bool refused = r->PlayMode.load() == engine::PlayModes::NotPlaying;
    const uint64_t played = r->LineFramesPlayed(), underruns = r->LineUnderruns();
    engine::TRender::WaitAndFree(r);
    ASSERT_FALSE(refused) << (host.boxes.empty() ? "" : host.boxes[0]);
    EXPECT_GT(engine::MaxVoicesUsed.load(), 500);
    // Never faster than the clock (a busy machine only makes it slower).
    EXPECT_GT(secs, 0.9 * double(played) / 44100.0) << "the device plays in real time";
    // Whether the card ran dry depends on how busy the machine is: a figure of bench/ (the dense
    // song through cv2-render --speakers), shown here but not asserted.
    RecordProperty("underruns", std::to_string(underruns));
}
