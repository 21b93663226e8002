// Live play through the engine's input queue: notes, controllers, program changes, bend, layer
// rows, note-offs that come early, junk input and the keyboards' operations, one block at a time.
#include "live_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace livetest;
using engine::PlayModes;

namespace {

class Live : public LiveTest
{
};

int ZeroCrossings(const std::vector<float>& s)
{
    int n = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        n += (s[i - 1] < 0) != (s[i] < 0);
    return n;
}

} // namespace

TEST_F(Live, NotesControllersAndTheEnd)
{
    MakeTracks(bank_, {0});
    LiveRun run(*host_, PlayModes::LiveMidiInput);
    ASSERT_NE(run.r, nullptr);
    ASSERT_TRUE(run.r->Playing.load());
    EXPECT_TRUE(run.r->UseASIO);
    EXPECT_EQ(run.Level(), 0.0f);

    run.Send({0x90, 60, 100});
    const float on = run.Level(2);
    EXPECT_GT(on, 1000.0f);
    EXPECT_TRUE(run.r->IsNotPlaying(60));
    EXPECT_FALSE(run.r->IsNotPlaying(61));

    run.Send({0xB0, 7, 64}); // volume: (64/127)^2 after its ramp
    const float quieter = run.Level(20);
    EXPECT_NEAR(quieter / on, 64.0 * 64.0 / (127.0 * 127.0), 0.02);

    run.Send({0x80, 60, 0});
    run.Blocks(1);
    EXPECT_FALSE(run.r->IsNotPlaying(60));
    EXPECT_EQ(run.Level(40), 0.0f) << "released";
    run.End();
    EXPECT_EQ(host_->donePlaying.load(), 1);
}

TEST_F(Live, PitchBendAndSampleRateOfTheDriver)
{
    // A sine of 441 Hz at key 60; the driver refuses 44100 Hz and runs at 48000 Hz.
    auto sine = rendertest::SineBank(dir_, 100.0);
    LiveHost host(sine);
    MakeTracks(sine, {0});
    TestAsio asio;
    asio.rate = 48000;
    asio.bufferSize = 512;
    LiveRun run(host, PlayModes::LiveMidiInput, {}, &asio);
    ASSERT_NE(run.r, nullptr);
    EXPECT_EQ(run.r->SampleRate(), 48000u);
    EXPECT_EQ(asio.wanted, 44100.0);
    run.Send({0x90, 60, 100});
    run.Blocks(2);
    const auto plain = run.Blocks(16); // 8192 frames: 441 Hz at 48000 Hz gives 150.5 crossings
    EXPECT_NEAR(ZeroCrossings(plain), 2.0 * 441.0 * 8192 / 48000, 3.0);
    run.Send({0xE0, 0x7F, 0x7F}); // bend up: two semitones
    run.Blocks(4);
    const auto bent = run.Blocks(16);
    EXPECT_NEAR(ZeroCrossings(bent), 2.0 * 441.0 * std::pow(2.0, 2.0 * 8191 / 8192 / 12) * 8192 / 48000, 4.0);
}

TEST_F(Live, ProgramChangeSwitchesThePresetInOrder)
{
    MakeTracks(bank_, {0, 3});
    song::Tracks[2].LockPresetLive = true;
    LiveRun run(*host_, PlayModes::LiveMidiInput);
    // The note right after the change already plays the new preset (0:5 is negative), even
    // though the preset is found on another thread.
    run.Send({0xC0, 5});
    run.Send({0x90, 60, 100});
    run.SettleProgramChange();
    EXPECT_LT(run.Level(), -1000.0f);
    EXPECT_TRUE(song::Tracks[1].HasProgChange);
    EXPECT_EQ(song::Tracks[1].altPreset, 5);
    EXPECT_EQ(host_->Shown(), (std::vector<std::pair<int, int>>{{1, 0}}));
    run.Send({0x80, 60, 0});
    run.Blocks(40);
    // A channel locked against live changes keeps its preset.
    run.Send({0xC3, 5});
    run.Send({0x93, 60, 100});
    run.SettleProgramChange(10);
    EXPECT_GT(run.Level(), 1000.0f);
    EXPECT_FALSE(song::Tracks[2].HasProgChange);
}

TEST_F(Live, LayerRowsRepeatNotesOnTheirChannels)
{
    MakeTracks(bank_, {0, 4});
    song::NumMidiTracks = 1;
    song::Tracks[2].ParentTrack = 1; // row 2 layers row 1 on channel 4
    LiveRun run(*host_, PlayModes::LiveMidiInput);
    run.Send({0x90, 60, 100});
    const float both = run.Level(2);
    run.Send({0x80, 60, 0});
    EXPECT_EQ(run.Level(40), 0.0f) << "the note-off reaches the layer too";
    song::Tracks[2].ParentTrack = 0;
    run.End();

    LiveRun single(*host_, PlayModes::LiveMidiInput);
    single.Send({0x90, 60, 100});
    EXPECT_NEAR(both / single.Level(2), 2.0, 0.01);
}

// A note-off that finds nothing is tried again on the next drains and then dropped: a later
// note-on of the same key is released only while the retry lasts.
TEST_F(Live, EarlyNoteOffIsRetriedThenDropped)
{
    struct Case
    {
        std::vector<uint8_t> off; // the early message
        int drainsBetween;        // drains before the note-on arrives
        bool releasesTheNote;
    };
    const Case cases[] = {
        {{0x80, 60, 0}, 1, false},   // note-off: one retry, spent when the note-on comes
        {{0x90, 60, 0}, 1, true},    // note-on of velocity 0: two retries, the second finds it
        {{0x90, 60, 0}, 3, false},   // ... but not after they are spent
        {{0x80, 60, 0}, 0, true},    // in the same drain: first nothing, then the retry finds it
    };
    MakeTracks(bank_, {0});
    for (const Case& c : cases) {
        LiveRun run(*host_, PlayModes::LiveMidiInput);
        run.r->MidiInProc(0, c.off.data(), c.off.size());
        run.Blocks(c.drainsBetween);
        run.Send({0x90, 60, 100});
        run.Blocks(1);
        const float level = run.Level(40);
        EXPECT_EQ(level == 0.0f, c.releasesTheNote) << int(c.off[0]) << " after " << c.drainsBetween;
    }
}

TEST_F(Live, JunkInputLeavesNoStuckNote)
{
    MakeTracks(bank_, {0, 1, 15});
    LiveRun run(*host_, PlayModes::LiveMidiInput);
    const std::vector<std::vector<uint8_t>> junk = {
        {},                 // nothing
        {0x90},             // no data bytes
        {0x90, 62},         // one of two
        {0xF0, 0x7E, 0xF7}, // system exclusive
        {0xF8},             // clock
        {0xFF, 0x90, 62},   // reset
        {0x3C, 0x40},       // data without status
        {0xD0, 20},         // channel pressure: ignored
        {0x9F, 0xFF, 0xFF}, // data bytes with the top bit: masked (key 127, velocity 127)
        {0x8F, 0xBF, 0x00}, // ... and its note-off (key 63 masked: a different key)
        {0x8F, 0xFF, 0x00}, // key 127 off
    };
    for (const auto& m : junk)
        run.r->MidiInProc(0, m.data(), m.size());
    run.Blocks(2);
    std::mt19937 rng(7);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> m(rng() % 4);
        for (auto& b : m)
            b = uint8_t(rng());
        if (!m.empty() && (m[0] & 0xF0) == 0x90) m[0] = 0xB0; // no new notes from the noise
        run.r->MidiInProc(int(rng() % 2), m.data(), m.size());
        if (i % 100 == 0) run.Blocks(1);
    }
    run.Send({0xB0, 123, 0});
    run.Send({0xBF, 123, 0});
    run.Blocks(60);
    for (int k = 0; k < 128; ++k)
        EXPECT_FALSE(run.r->IsNotPlaying(k)) << k;
    EXPECT_EQ(run.r->LiveEventsDropped(), 0u);
}

TEST_F(Live, KeyboardNotesPlayTheFocusedTrack)
{
    MakeTracks(bank_, {0, 7});
    song::Tracks[2].Progs[0].PPreset = nullptr;
    song::Tracks[2].altPreset = 5; // found by the search: the negative preset
    Sources sources;
    sources.focused = 2;
    LiveRun run(*host_, PlayModes::PlayKeyboard, {}, nullptr, &sources);
    engine::TRender& r = *run.r;
    run.Send({0xC0, 5}); // keyboard mode takes no program change
    r.PlayOneNote(-1, -1, 0, false, true, 100, 60);
    EXPECT_EQ(r.CurrMidiChnl.load(), 7);
    EXPECT_LT(run.Level(2), -1000.0f);
    EXPECT_TRUE(r.IsNotPlaying(60));
    r.KeyOff(60);
    EXPECT_EQ(run.Level(40), 0.0f);
    EXPECT_FALSE(r.IsNotPlaying(60));

    // A preview plays the previewed preset on the given channel; panic ends everything.
    banks::RPresetData* up = nullptr;
    bank_->GetRPresetData(0, 0, true, false, up, false);
    sources.preview = up;
    r.PlayOneNote(-1, -1, 20, true, true, 100, 64);
    r.PlayOneNote(-1, -1, 20, true, true, 100, 67);
    EXPECT_EQ(r.CurrMidiChnl.load(), 20);
    EXPECT_GT(run.Level(2), 1000.0f);
    r.AllLiveKeysOff();
    run.Blocks(1);
    EXPECT_FALSE(r.IsNotPlaying(64));
    EXPECT_FALSE(r.IsNotPlaying(67));
    EXPECT_EQ(run.Level(40), 0.0f);
    run.End();
    EXPECT_EQ(host_->donePlaying.load(), 0) << "keyboard mode has no end-of-play routine";
}

TEST_F(Live, StartFailuresEndTheRun)
{
    MakeTracks(bank_, {0});
    TestAsio asio;
    asio.failOpen = true;
    platform::QueueMessageBus bus;
    platform::SetBus(&bus);
    LiveRun run(*host_, PlayModes::LiveMidiInput, {}, &asio);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60); // only a hang
    while (engine::RenderThread.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(engine::RenderThread.load(), nullptr);
    EXPECT_EQ(run.r->PlayMode.load(), PlayModes::NotPlaying);
    EXPECT_TRUE(asio.closed.load());
    // the render thread posts the end after it lets go of RenderThread: wait for it as well
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < until) {
        for (const auto& m : bus.TakeAll())
            ended = ended || (m.target == platform::WindowId::MainForm && m.msg == engine::WM_PLAYENDED);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(ended);
    platform::SetBus(nullptr);
}

// A driver that stops calling without a word: the run ends with the driver's failure.
TEST_F(Live, ADriverThatFallsSilentEndsTheRun)
{
    MakeTracks(bank_, {0});
    LiveRun run(*host_, PlayModes::LiveMidiInput);
    run.Blocks(2);
    // The run gives the driver two seconds; the deadline only catches a hang.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (engine::RenderThread.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(engine::RenderThread.load(), nullptr);
    EXPECT_EQ(host_->boxes, std::vector<std::string>{"ASIO Driver Failed!"});
    // the thread clears itself just before it reports the end
    while (host_->donePlaying.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(host_->donePlaying.load(), 1);
}
