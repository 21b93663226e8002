// The follower against a real MIDI-out port: a private JACK server with the dummy driver and a
// probe port that records what arrives, with arrival times. Timing-sensitive: not run under the
// sanitizers, whose slowdown makes the JACK server drop a late client.
#include "follower_fixture.h"
#include "platform/MidiPorts.h"
#include "support/JackServer.h"

#include <gtest/gtest.h>

#include <RtMidi.h>

#include <chrono>
#include <thread>

using namespace engine;
using namespace followertest;
using namespace std::chrono_literals;

namespace {

class FollowerJackNoSan : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (const std::string why = jack_.Start("cvfollow", 128); !why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override { jack_.Stop(); }
    testsupport::JackServer jack_;
};

struct Arrival
{
    std::vector<uint8_t> bytes;
    double ms;
};

struct Probe
{
    std::mutex mutex;
    std::vector<Arrival> got;
    SteadyFollowerClock clock;
    static void OnMessage(double, std::vector<unsigned char>* m, void* self)
    {
        auto* p = static_cast<Probe*>(self);
        const double now = p->clock.NowMs();
        std::lock_guard lock(p->mutex);
        p->got.push_back({std::vector<uint8_t>(m->begin(), m->end()), now});
    }
    std::vector<Arrival> WaitFor(std::size_t n)
    {
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard lock(mutex);
                if (got.size() >= n) return got;
            }
            std::this_thread::sleep_for(10ms);
        }
        std::lock_guard lock(mutex);
        return got;
    }
};

} // namespace

TEST_F(FollowerJackNoSan, NotesReachTheInstrumentInTime)
{
    Probe probe;
    RtMidiIn in(RtMidi::UNIX_JACK, "follower-probe");
    in.ignoreTypes(false, false, false);
    in.setCallback(&Probe::OnMessage, &probe);
    in.openVirtualPort("probe-in");
    int index = -1;
    const auto names = platform::MidiOutPortNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].find("probe-in") != std::string::npos) index = int(i);
    ASSERT_GE(index, 0);

    TMidiOutPorts ports;
    ASSERT_TRUE(ports.Open(index + 1)); // track port p is system port p - 1
    EXPECT_FALSE(ports.Open(0));
    std::this_thread::sleep_for(50ms); // let the connection settle

    // 96 ticks per beat at 120 bpm: 500 ms per beat; a note every half beat.
    const TEventArray list = {
        Ev(0, 0xC0, 0, 0, 1, 3, 0),  Ev(0, 0x90, 60, 100, 1, 3), Ev(48, 0x80, 60, 0, 1, 3),
        Ev(48, 0x90, 64, 90, 1, 3),  Ev(96, 0x80, 64, 0, 1, 3),  Ev(96, 0xE0, 0, 64, 1, 3),
        Ev(144, 0x90, 67, 80, 1, 3), Ev(192, 0x80, 67, 0, 1, 3), Ev(192, evEnd),
    };
    auto setup = SetupFor(list, &ports, nullptr);
    setup.tracks[1].MidiOutPort = index + 1;
    setup.tracks[1].ProgPresets = {33};
    platform::QueueMessageBus bus;
    setup.bus = &bus;
    CountingHost host;
    SteadyFollowerClock clock;
    TPlayRealtime f(setup, host, clock);
    f.Start();
    f.Join();

    const auto got = probe.WaitFor(8);
    const std::vector<std::vector<uint8_t>> expected = {{0xC3, 33},     {0x93, 60, 100}, {0x83, 60, 0},
                                                        {0x93, 64, 90}, {0x83, 64, 0},   {0xE3, 0, 64},
                                                        {0x93, 67, 80}, {0x83, 67, 0}};
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].bytes, expected[i]) << i;
    // Relative timing: 250 ms between the note starts (JACK delivers once per 2.7 ms period). The
    // margin allows for a machine busy with other tests; half or double the tempo, or a lost wait,
    // is still far outside. How late the follower wakes is measured in bench/follower_timing.
    const double t0 = got[1].ms;
    constexpr double margin = 200;
    EXPECT_NEAR(got[3].ms - t0, 250, margin);
    EXPECT_NEAR(got[6].ms - t0, 750, margin);
    EXPECT_NEAR(got[7].ms - t0, 1000, margin);
    ports.CloseAll();
    EXPECT_FALSE(ports.IsOpen(index + 1));
}
