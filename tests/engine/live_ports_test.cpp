// MIDI input through real ports: two virtual JACK MIDI sources made by the test feed the two
// input ports of a live run; the second port plays channels 16..31.
#include "live_fixture.h"

#include "platform/MidiPorts.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <RtMidi.h>

using namespace livetest;

namespace {

int IndexOf(const std::vector<std::string>& names, const std::string& part)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].find(part) != std::string::npos) return int(i);
    return -1;
}

// Renders blocks until the level meets the test (or half a minute passed, which only a hang
// reaches); the last level.
template <typename Test> float LevelWhen(LiveRun& run, Test ok)
{
    float level = 0;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < until;) {
        level = run.Level();
        if (ok(level)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return level;
}

class LivePorts : public LiveTest
{
  protected:
    void SetUp() override
    {
        if (const std::string why = jack_.Start("cvlive", 256); !why.empty()) GTEST_SKIP() << why;
        LiveTest::SetUp();
        MakeTracks(bank_, {0, 16});
    }
    testsupport::JackServer jack_;
};

} // namespace

TEST_F(LivePorts, TwoPortsGiveThirtyTwoChannels)
{
    LiveHost& host = *host_;

    RtMidiOut first(RtMidi::UNIX_JACK, "source-1"), second(RtMidi::UNIX_JACK, "source-2");
    first.openVirtualPort("keys-1");
    second.openVirtualPort("keys-2");
    const auto names = platform::MidiInPortNames();
    int a = IndexOf(names, "keys-1"), b = IndexOf(names, "keys-2");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    RtMidiOut* low = &first;
    RtMidiOut* high = &second;
    if (a > b) {
        std::swap(a, b);
        std::swap(low, high);
    }
    engine::RenderOptions o;
    o.midiInputPort0 = a;
    o.midiInputPort1 = b;
    LiveRun run(host, engine::PlayModes::LiveMidiInput, o);
    ASSERT_NE(run.r, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the connections settle

    const auto send = [](RtMidiOut* port, std::vector<unsigned char> m) { port->sendMessage(&m); };
    send(high, {0x90, 60, 100}); // channel 0 of the second port: channel 16
    const float on = LevelWhen(run, [](float l) { return l > 1000; });
    EXPECT_GT(on, 1000.0f);
    send(high, {0xB0, 7, 64});
    const float softer = LevelWhen(run, [&](float l) { return l < on * 0.3f; });
    EXPECT_NEAR(softer / on, 64.0 * 64 / (127.0 * 127), 0.02);
    send(high, {0x80, 60, 0});
    EXPECT_EQ(LevelWhen(run, [](float l) { return l == 0; }), 0.0f);

    send(low, {0xC0, 5}); // the first port's channel 0: the negative preset
    send(low, {0x90, 62, 100});
    EXPECT_LT(LevelWhen(run, [](float l) { return l < -1000; }), -1000.0f);
    EXPECT_TRUE(song::Tracks[1].HasProgChange);
    EXPECT_FALSE(song::Tracks[2].HasProgChange);
    send(low, {0x80, 62, 0});
    EXPECT_EQ(LevelWhen(run, [](float l) { return l == 0; }), 0.0f);
}

// Port numbers 2 and 1: only the first is opened; the same device for both counts once.
TEST_F(LivePorts, SecondPortOnlyAboveTheFirst)
{
    LiveHost& host = *host_;
    const auto& bank = bank_;
    RtMidiOut source(RtMidi::UNIX_JACK, "source");
    source.openVirtualPort("keys");
    const int index = IndexOf(platform::MidiInPortNames(), "keys");
    ASSERT_GE(index, 0);
    for (int second : {index, index - 1}) {
        engine::RenderOptions o;
        o.midiInputPort0 = index;
        o.midiInputPort1 = second;
        LiveRun run(host, engine::PlayModes::LiveMidiInput, o);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<unsigned char> on = {0x90, 60, 100};
        source.sendMessage(&on);
        EXPECT_GT(LevelWhen(run, [](float l) { return l > 1000; }), 1000.0f);
        // Only channel 0 sounds: a second copy of the port would double the note on channel 16.
        const float level = run.Level(4);
        std::vector<unsigned char> off = {0x80, 60, 0};
        source.sendMessage(&off);
        LevelWhen(run, [](float l) { return l == 0; });
        run.End();
        MakeTracks(bank, {0});
        LiveRun single(host, engine::PlayModes::LiveMidiInput);
        single.Send({0x90, 60, 100});
        EXPECT_NEAR(level, single.Level(4), 1.0f) << "second port " << second;
        single.End();
        MakeTracks(bank, {0, 16});
    }
}

// A source that goes away with a note held: the note ends.
TEST_F(LivePorts, AVanishingSourceLeavesNoStuckNote)
{
    auto source = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "source");
    source->openVirtualPort("keys");
    const int index = IndexOf(platform::MidiInPortNames(), "keys");
    ASSERT_GE(index, 0);
    engine::RenderOptions o;
    o.midiInputPort0 = index;
    LiveRun run(*host_, engine::PlayModes::LiveMidiInput, o);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<unsigned char> on = {0x90, 60, 100}, pedal = {0xB0, 64, 127};
    source->sendMessage(&pedal);
    source->sendMessage(&on);
    ASSERT_GT(LevelWhen(run, [](float l) { return l > 1000; }), 1000.0f);
    source.reset(); // unplugged, the note-off never comes
    EXPECT_EQ(LevelWhen(run, [](float l) { return l == 0; }), 0.0f);
    EXPECT_FALSE(run.r->IsNotPlaying(60));
}
