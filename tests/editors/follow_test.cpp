// Following the play position with a fake clock and the engine's own follower walk.
#include "editors/PlayFollow.h"
#include "engine/follower_fixture.h"
#include "follow_fakes.h"
#include "engine/Follower.h"
#include "platform/MessageBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace editors;

using editortest::FakeClock;
using editortest::FakeSource;
using followertest::VirtualClock;

TEST(PlayFollow, APauseIsNeverCountedAsPlayedTime)
{
    FakeSource source;
    FakeClock clock;
    PlayFollower f;
    f.Start(0, 96);
    source.Heard(96, 0, 5); // 5 ms per tick
    clock.now = 100;
    EXPECT_EQ(f.Poll(source, clock, stTick)->tick, 116u);
    source.sample.paused = true;
    clock.now = 10100; // ten seconds of pause
    EXPECT_FALSE(f.Poll(source, clock, stTick));
    source.sample.paused = false;
    EXPECT_FALSE(f.Poll(source, clock, stTick)); // the reading from before the pause is not used
    source.Heard(96, 10100, 5);                  // the walk goes on from the entry last heard
    clock.now = 10150;
    EXPECT_EQ(f.Poll(source, clock, stTick)->tick, 116u); // holds until the walk catches up
    clock.now = 10300;
    EXPECT_EQ(f.Poll(source, clock, stTick)->tick, 136u);
}

TEST(PlayFollow, ALoopStartsAgainWithItsOvershoot)
{
    FakeSource source;
    FakeClock clock;
    PlayFollower f;
    f.Start(960, 96);
    source.sample.loopStart = 960;
    source.sample.loopStop = 1920;
    source.Heard(1900, 0, 1);
    clock.now = 15;
    auto step = f.Poll(source, clock, stTick);
    EXPECT_EQ(step->tick, 1915u);
    EXPECT_FALSE(step->loopedBack);
    clock.now = 30;
    step = f.Poll(source, clock, stTick);
    EXPECT_EQ(step->tick, 970u); // 960 + 10 ticks beyond the end
    EXPECT_TRUE(step->loopedBack);
    clock.now = 45;
    step = f.Poll(source, clock, stTick);
    EXPECT_EQ(step->tick, 985u);
    EXPECT_FALSE(step->loopedBack); // one jump back, not one per cycle
}

TEST(PlayFollow, BeatModeMovesAtMostOneBeatPerCycle)
{
    FakeSource source;
    FakeClock clock;
    PlayFollower f;
    f.Start(0, 96);
    source.Heard(960, 0, 1); // a start far into the song
    int moves = 0;
    for (int cycle = 0; cycle < 5; ++cycle)
        if (f.Poll(source, clock, stBeat)) ++moves;
    EXPECT_EQ(moves, 5);
    source.Heard(1000, 0, 1000); // the position stands still
    FakeSource quiet = source;
    PlayFollower g;
    g.Start(0, 96);
    quiet.Heard(50, 0, 1000);
    EXPECT_FALSE(g.Poll(quiet, clock, stBeat)); // the first beat is not reached
    EXPECT_FALSE(g.Poll(quiet, clock, stNothing));
}

TEST(PlayFollow, PageWiseAndBarWiseScrolling)
{
    const FollowView v{1000, 800, 1600, 1900};
    struct Case
    {
        const char* name;
        int64_t x;
        int manner;
        bool moved;
        int64_t position, lineX;
    };
    const Case cases[] = {
        {"page-wise, line left of the last whole bar", 1500, smPageWise, false, 1000, 500},
        {"page-wise, line beyond it", 1700, smPageWise, true, 1600, 100},
        {"bar-wise, line before the next bar", 1800, smBarWise, false, 1000, 800},
        {"bar-wise, line beyond it", 1950, smBarWise, true, 1500, 450},
    };
    for (const Case& c : cases) {
        const ViewMove m = ScrollToEventPos(c.x, true, stTick, c.manner, v);
        EXPECT_EQ(m.moved, c.moved) << c.name;
        EXPECT_EQ(m.position, c.position) << c.name;
        EXPECT_EQ(m.lineX, c.lineX) << c.name;
    }
    // Centred following never scrolls left of 0.
    EXPECT_EQ(ScrollToEventPos(300, true, stTick, smSmooth, {200, 800, 0, 0}).position, 0);
    EXPECT_EQ(ScrollToEventPos(1000, false, stBeat, smPageWise, {0, 800, 0, 0}).position, 600);
}

TEST(PlayFollowThreads, TempoChangesStayOnTheEnginesTick)
{
    // 96 ticks at 120 BPM (500 ms), a tempo change to 240 BPM, 96 more ticks (250 ms).
    engine::TEventArray list(5);
    auto at = [&list](size_t i, uint32_t start, uint8_t kind, int32_t pointr = 0) {
        list[i].Start = start;
        list[i].Ctrl = kind;
        list[i].Track = 1;
        list[i].Pointr = pointr;
    };
    at(0, 0, engine::evBeat);
    at(1, 96, 0xFF);
    list[1].Note = 0x51;
    list[1].Pointr = 250000; // the list carries the tempo in Pointr
    at(2, 96, engine::evBeat);
    at(3, 192, engine::evBeat);
    at(4, 192, engine::evEnd);
    platform::QueueMessageBus bus;
    engine::PlayPositionBoard board;
    engine::FollowerHost host;
    VirtualClock clock;
    engine::FollowerSetup s;
    s.events = &list;
    s.LastEvent = 4;
    s.tracks.resize(2);
    s.tracks[1].Play = s.tracks[1].Active = true;
    s.ppqn = 96;
    s.firstTempo = 500000;
    s.bus = &bus;
    s.position = &board;
    engine::TPlayRealtime walk(s, host, clock);
    walk.Start();
    // Readings taken while the walk publishes are whole: the tempo always belongs to the tick.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((!walk.Stopped() || clock.NowMs() < 1) && std::chrono::steady_clock::now() < deadline) {
        engine::PlayPositionBoard::Position q;
        if (board.Read(q)) {
            EXPECT_DOUBLE_EQ(q.msPerTick, q.tick < 96 ? 500.0 / 96 : 250.0 / 96) << q.tick;
        }
        std::this_thread::yield();
    }
    walk.Terminate();
    walk.Join();
    engine::PlayPositionBoard::Position p;
    ASSERT_TRUE(board.Read(p));
    EXPECT_EQ(p.tick, 192);
    EXPECT_NEAR(p.atMs, 750, 2);
    EXPECT_NEAR(p.msPerTick, 250.0 / 96, 1e-9);

    // The window adds the time since at the tempo in force.
    struct BoardSource : PlayPositionSource
    {
        const engine::PlayPositionBoard& b;
        explicit BoardSource(const engine::PlayPositionBoard& board) : b(board) {}
        bool Read(PlayPositionSample& out) override
        {
            engine::PlayPositionBoard::Position q;
            if (!b.Read(q)) return false;
            out = {q.tick, q.atMs, q.msPerTick, q.loopStart, q.loopStop, q.sequence, false};
            return true;
        }
    } source(board);
    FakeClock now;
    now.now = p.atMs + 125; // half a beat at 240 BPM
    PlayFollower f;
    f.Start(0, 96);
    EXPECT_EQ(f.Poll(source, now, stTick)->tick, 240u);
}
