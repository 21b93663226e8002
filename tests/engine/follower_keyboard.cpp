// The follower lights the now-playing keyboard's keys: one pending update at a time, two tracks on
// one key, the stop tick, a hidden window; and the same under real threads with a window that
// clears keys meanwhile (runs under ThreadSanitizer).
#include "engine/ChannelLevels.h"
#include "follower_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace engine;
using namespace followertest;

namespace {

// The state of the watched key after an update: the track that colours it and how many shown
// tracks hold it.
struct KeyState
{
    double atMs;
    uint8_t owner, count;
    bool operator==(const KeyState&) const = default;
};

// A window that takes every update at once and notes the state of one key.
struct KeyWatchingBus : platform::MessageBus
{
    KeyWatchingBus(TNowPlayingKeys& k, FollowerClock& c, int note) : keys(k), clock(c), key(std::size_t(note))
    {
    }
    void Post(const platform::Message& m) override
    {
        if (m.msg != WM_KEYBOARDUPDATE) return;
        // A wParam of 1 releases all keys. It is only counted, and no key state is noted for it.
        if (m.wParam == 1) {
            ++allUp;
            return;
        }
        // Taking the update allows the follower to post the next one. Without this call only the
        // first change would be seen.
        keys.UpdateTaken();
        states.push_back({clock.NowMs(), keys.LiveNotes1[key].load(), keys.LiveNotesNumOn[key].load()});
    }
    TNowPlayingKeys& keys;
    FollowerClock& clock;
    std::size_t key;
    std::vector<KeyState> states;
    int allUp = 0;
};

// The setup keeps pointers to the list, the keys and the bus, so all three have to outlive the
// walk. It has no MIDI output, since these tests only look at the keys.
FollowerSetup KeyboardSetup(const TEventArray& list, TNowPlayingKeys& keys, platform::MessageBus& bus)
{
    FollowerSetup s = SetupFor(list, nullptr, &bus);
    s.tracks.resize(4);
    for (int t = 1; t <= 3; ++t)
        s.tracks[std::size_t(t)].Play = s.tracks[std::size_t(t)].Active = true;
    s.keys = &keys;
    keys.Visible = true;
    keys.Tracks[1] = keys.Tracks[2] = true; // track 3 is not shown
    return s;
}

// Join returns when the walk has ended, so callers can read the recorded states without a lock.
void Walk(FollowerSetup s, FollowerClock& clock)
{
    CountingHost host;
    TPlayRealtime f(std::move(s), host, clock);
    f.Start();
    f.Join();
}

} // namespace

TEST(FollowerKeyboard, TwoTracksOnOneKeyKeepTheLastColourUntilBothRelease)
{
    const TEventArray list = {
        Ev(0, 0x90, 60, 100, 1), Ev(24, 0x90, 60, 90, 2), Ev(48, 0x90, 60, 90, 3), // track 3 hidden
        Ev(96, 0x80, 60, 0, 1),  Ev(120, 0x90, 60, 0, 3),                          // a hidden note-off too
        Ev(192, 0x90, 60, 0, 2), Ev(200, evEnd),
    };
    TNowPlayingKeys keys;
    VirtualClock clock;
    KeyWatchingBus bus(keys, clock, 60);
    Walk(KeyboardSetup(list, keys, bus), clock);
    // A tick is 125/24 ms, so ticks 24, 96 and 192 fall at 125, 500 and 1000 ms. Track 2 keeps the
    // colour when track 1 lets go at 500. Track 3 leaves no entry at 250 or 625, as it is not
    // shown.
    const std::vector<KeyState> expected = {{0, 1, 1}, {125, 2, 2}, {500, 2, 1}, {1000, 0, 0}};
    EXPECT_EQ(bus.states, expected);
    EXPECT_EQ(bus.allUp, 1) << "the end of the walk releases every key";
}

TEST(FollowerKeyboard, OneUpdateWaitsForTheWindowAtATime)
{
    TEventArray list;
    for (uint8_t k = 0; k < 10; ++k)
        list.push_back(Ev(k * 4u, 0x90, uint8_t(50 + k), 100, 1));
    list.push_back(Ev(100, evEnd));
    TNowPlayingKeys keys;
    VirtualClock clock;
    platform::QueueMessageBus bus;
    Walk(KeyboardSetup(list, keys, bus), clock);
    int updates = 0;
    for (const auto& m : bus.TakeAll())
        updates += m.msg == WM_KEYBOARDUPDATE && m.wParam == 0;
    EXPECT_EQ(updates, 1) << "the window never took the first, so no second was posted";
    // The keys are still lit after the walk: the end is announced by a message, and this bus does
    // not act on it.
    for (uint8_t k = 0; k < 10; ++k)
        EXPECT_EQ(keys.LiveNotes1[50u + k].load(), 1);
}

TEST(FollowerKeyboard, StopTickRestrikeAndHiddenWindow)
{
    const TEventArray list = {
        Ev(0, 0x90, 60, 100, 1),
        Ev(96, 0x80, 60, 0, 1),
        Ev(96, 0x90, 60, 100, 1),  // struck again at once
        Ev(192, 0x90, 62, 100, 1), // at the stop tick, where the walk ends
        Ev(250, evEnd),
    };
    TNowPlayingKeys keys;
    VirtualClock clock;
    KeyWatchingBus bus(keys, clock, 60);
    FollowerSetup s = KeyboardSetup(list, keys, bus);
    // The limit falls exactly on the tick of note 62, which tests that the stop tick itself is
    // excluded.
    s.PlayStopTick = 192;
    Walk(s, clock);
    // The key shows up for 10 ms before it goes down again.
    const std::vector<KeyState> expected = {{0, 1, 1}, {500, 0, 0}, {510, 1, 1}};
    EXPECT_EQ(bus.states, expected);
    EXPECT_EQ(keys.LiveNotes1[62].load(), 0) << "no note starts at the stop tick";
    EXPECT_EQ(bus.allUp, 1);

    TNowPlayingKeys hidden;
    KeyWatchingBus quiet(hidden, clock, 60);
    FollowerSetup h = KeyboardSetup(list, hidden, quiet);
    // This has to follow KeyboardSetup, which makes the keys visible.
    hidden.Visible = false;
    Walk(h, clock);
    EXPECT_TRUE(quiet.states.empty());
    EXPECT_EQ(hidden.LiveNotes1[60].load(), 0);
}

TEST(FollowerKeyboardThreads, WindowClearsKeysWhileTheFollowerWrites)
{
    TEventArray list;
    // Produces 1000 short notes on keys 30 to 79. The step of 3 makes t alternate between even and
    // odd, so tracks 1 and 2 take turns.
    for (uint32_t t = 0; t < 3000; t += 3) {
        const uint8_t key = uint8_t(30 + t % 50);
        list.push_back(Ev(t, 0x90, key, 100, uint8_t(1 + t % 2)));
        list.push_back(Ev(t + 2, 0x80, key, 0, uint8_t(1 + t % 2)));
    }
    list.push_back(Ev(3000, evEnd));
    TNowPlayingKeys keys;
    platform::QueueMessageBus bus;
    FollowerSetup s = KeyboardSetup(list, keys, bus);
    // 9600 microseconds per beat over 96 ticks is 100 per tick, so the 3000 ticks take about 0.3 s
    // of real time.
    s.firstTempo = 9600; // 0.1 ms per tick
    SteadyFollowerClock clock;
    CountingHost host;
    TPlayRealtime f(std::move(s), host, clock);
    std::atomic<bool> done{false};
    std::thread window([&] {
        // The window: takes updates, unchecks and checks track 2, clears everything now and then.
        for (int i = 0; !done.load(); ++i) {
            keys.UpdateTaken();
            int lit = 0;
            // The sum is not used; the loads are there to overlap with the follower's writes.
            for (auto& k : keys.LiveNotes1)
                lit += k.load() != 0;
            (void)lit;
            keys.Tracks[2] = i % 2 == 0;
            // A clear can fall between a note's start and its release, so the release may find its
            // key already empty.
            if (i % 7 == 0) keys.Clear();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    f.Start();
    f.Join();
    done = true;
    window.join();
    EXPECT_TRUE(f.Stopped());
    // Two tracks are shown, so a key can have two holders at most. An unsigned count taken below
    // zero would turn up here as a large number.
    for (std::size_t k = 0; k < 128; ++k)
        EXPECT_LE(keys.LiveNotesNumOn[k].load(), 2) << k;
}

TEST(ChannelLevelsThreads, EveryPeakReachesTheReader)
{
    TChannelLevels levels;
    constexpr int kBlocks = 20000;
    std::thread engineThread([&] {
        for (int b = 0; b < kBlocks; ++b) {
            levels.Raise(3, float(b % 1000), 1.0f);
            // This peak occurs in a single block, so it reaches the reader only if peaks are kept
            // until they are taken.
            if (b == 12345) levels.Raise(7, 0.5f, 30000.0f);
            levels.EndBlock();
        }
    });
    TChannelLevels::Levels got{}, largest{};
    auto fold = [&] {
        // False means that nothing new has arrived, so there is nothing to fold in.
        if (!levels.Take(got)) return;
        for (std::size_t c = 0; c < 32; ++c) {
            largest[c].left = std::max(largest[c].left, got[c].left);
            largest[c].right = std::max(largest[c].right, got[c].right);
        }
    };
    while (levels.Blocks() < kBlocks)
        fold();
    engineThread.join();
    // The loop can end before the last blocks are taken, so one more pass after the join collects
    // them.
    fold();
    // b % 1000 peaks at 999, and each block raises channel 3 by a different amount within a run of
    // 1000.
    EXPECT_EQ(largest[3].left, 999.0f);
    EXPECT_EQ(largest[7].right, 30000.0f);
    EXPECT_EQ(largest[0].left, 0.0f);
    EXPECT_FALSE(levels.Take(got)) << "nothing new since the last take";
}
