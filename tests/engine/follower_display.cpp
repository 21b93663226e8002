/*
 * Exercises the path from the follower's note counts and output peaks to the messages that the
 * display receives. The decay of the track counts is checked alone, as plain arithmetic. The
 * thread tests hand over a value, wait in real time until the effect shows on the bus or the
 * virtual clock, and then inspect the recorded messages. Pacing is measured on the virtual clock,
 * so the block lengths cost no real waiting.
 */
#include "engine/DisplayThreads.h"
#include "follower_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace engine;
using namespace followertest;

TEST(FollowerDisplay, TrackCountsFallByAThirdAndJumpUp)
{
    std::vector<TrackActivityRow> rows(3);
    rows[1] = {true, true, 9};
    rows[2] = {false, true, 0}; // no channel: left alone
    uint16_t maxTotal = 0;
    struct Step
    {
        int count, shown;
        bool refresh;
    };
    // Each fall keeps two thirds, rounded down: 9, 6, 4, 2, 1, 0. Once 0 is shown, another 0 asks
    // for no refresh, and a higher count is taken over at once, as with the final 5.
    const Step steps[] = {{0, 6, true}, {0, 4, true},  {0, 2, true}, {0, 1, true},
                          {0, 0, true}, {0, 0, false}, {5, 5, true}};
    for (const auto& s : steps) {
        const int counts[] = {0, s.count, 7};
        EXPECT_EQ(UpdateTrackActivity(counts, rows, maxTotal), s.refresh) << s.count;
        EXPECT_EQ(rows[1].MaxNotesPlaying, s.shown);
        EXPECT_EQ(rows[2].MaxNotesPlaying, 0);
    }
    // The total matches the 9 that row 1 started with, and the later, smaller values do not pull
    // it down.
    EXPECT_EQ(maxTotal, 9);
}

namespace {
// Waits (in real time) until a condition holds; false after a minute, which only a hang reaches.
template <class F> bool WaitUntil(F cond)
{
    for (int i = 0; i < 60000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

struct RecordingBus : platform::MessageBus
{
    std::mutex mutex;
    std::vector<platform::Message> got;
    void Post(const platform::Message& m) override
    {
        // Posts arrive from the display threads while the test thread polls Size(), so both go
        // through the mutex.
        std::lock_guard lock(mutex);
        got.push_back(m);
    }
    std::size_t Size()
    {
        std::lock_guard lock(mutex);
        return got.size();
    }
};
} // namespace

TEST(FollowerDisplayThreads, LevelsPostedAndPacedUntilTerminated)
{
    VirtualClock clock;
    RecordingBus bus;
    std::atomic<bool> changing{false};
    TShowVolThread vol(
        46.4, clock, [&] { return changing.load(); }, &bus);
    TShowTracks tracks(&bus);

    vol.SetLevels(300, 200);
    ASSERT_TRUE(WaitUntil([&] { return bus.Size() == 2; }));
    tracks.newValues.Set();
    ASSERT_TRUE(WaitUntil([&] { return bus.Size() == 3; }));
    {
        std::lock_guard lock(bus.mutex);
        EXPECT_EQ(bus.got[0].msg, WM_OUTPUTLEVELS);
        EXPECT_EQ(bus.got[0].wParam, 300); // the right peak
        EXPECT_EQ(bus.got[0].lParam, 200);
        EXPECT_EQ(bus.got[1].msg, WM_SHOWLEVELS);
        EXPECT_EQ(bus.got[2].msg, WM_TRACKACTIVITY);
        EXPECT_EQ(bus.got[2].target, platform::WindowId::MainForm);
    }
    // The block lasts 46.4 ms, but the clock takes whole milliseconds.
    EXPECT_EQ(clock.NowMs(), 46); // one block paced

    // While the panel changes status nothing is posted, but the pacing goes on.
    changing = true;
    vol.SetLevels(1, 1);
    ASSERT_TRUE(WaitUntil([&] { return clock.NowMs() >= 92; }));
    EXPECT_EQ(bus.Size(), 3u);

    // Terminating ends both threads even though no block comes any more.
    vol.Terminate();
    tracks.Terminate();
}

TEST(FollowerDisplayThreads, AnAttachedPanelGetsOneNoticeUntilItTakesTheLevels)
{
    PanelFeed& feed = ThePanelFeed();
    feed.Attach(true);
    // The feed is shared by the whole process, so pairs and pending notices have to be cleared
    // before counting starts.
    feed.TakeLevels([](int32_t, int32_t) {}); // nothing left over from other tests
    feed.LevelsTaken();
    feed.RedrawTaken();
    VirtualClock clock;
    RecordingBus bus;
    {
        TShowVolThread vol(10.0, clock, {}, &bus);
        for (int i = 1; i <= 5; ++i) {
            // Waiting for the clock to move lets the thread finish with one pair before the next
            // SetLevels call.
            const double before = clock.NowMs();
            vol.SetLevels(100 * i, i); // right, left
            ASSERT_TRUE(WaitUntil([&] { return clock.NowMs() > before; }));
        }
    }
    std::vector<std::pair<int32_t, int32_t>> pairs;
    feed.TakeLevels([&](int32_t l, int32_t r) { pairs.emplace_back(l, r); });
    feed.Attach(false);
    int levels = 0, redraws = 0;
    for (const auto& m : bus.got) {
        levels += m.msg == WM_OUTPUTLEVELS;
        redraws += m.msg == WM_SHOWLEVELS;
    }
    EXPECT_EQ(levels, 1) << "one notice until the panel takes the pairs";
    EXPECT_EQ(redraws, 1);
    ASSERT_EQ(pairs.size(), 5u) << "every block's pair is kept";
    // SetLevels takes right before left while the feed hands out left before right, so (100, 1)
    // comes back as (1, 100).
    EXPECT_EQ(pairs.front(), std::make_pair(1, 100));
    EXPECT_EQ(pairs.back(), std::make_pair(5, 500));
}
