// Start, seek and stop repeatedly, with real clocks and threads (runs under ThreadSanitizer).
#include "engine/DisplayThreads.h"
#include "engine/Render.h"
#include "follower_fixture.h"
#include "render_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

using namespace engine;
using namespace followertest;
using namespace std::chrono_literals;

TEST(FollowerThreads, StartSeekStopRepeatedly)
{
    // A dense list: a note every 4 ticks at 0.1 ms per tick.
    TEventArray list;
    // Ten keys take turns, 40 to 76 in steps of 4, and a note lasts 2 ticks, so a key is released
    // long before it returns 40 ticks later. Beats are placed at t + 2 to keep the list in
    // ascending tick order.
    for (uint32_t t = 0; t < 4000; t += 4) {
        list.push_back(Ev(t, 0x90, uint8_t(40 + t % 40), 100));
        list.push_back(Ev(t + 2, 0x80, uint8_t(40 + t % 40), 0));
        if (t % 96 == 0) list.push_back(Ev(t + 2, evBeat, 0, 0, 0, -1, int32_t(t / 96)));
    }
    list.push_back(Ev(4000, evEnd));
    // A fixed seed repeats the random values from one execution to the next; the thread timing
    // still varies.
    std::mt19937 rng(3);
    SteadyFollowerClock clock;
    for (int run = 0; run < 40; ++run) {
        RecordingMidiOut out(clock);
        platform::QueueMessageBus bus;
        CountingHost host;
        auto setup = SetupFor(list, &out, &bus);
        setup.firstTempo = 9600; // 0.1 ms per tick
        setup.loop = run % 3 == 0;
        setup.loopCount = 0; // for ever: only the stop below ends it
        setup.PlayStopTick = setup.loop ? 2000 : 0;
        // Declared after the clock and bus they use, so they are destroyed before them.
        TShowVolThread vol(2, clock, {}, &bus);
        TShowTracks tracks(&bus);
        TPlayRealtime f(setup, host, clock);
        f.Start();
        for (int i = 0; i < 5; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
            // Seeks come from the test's thread during the play. A target may lie beyond the
            // loop's stop tick of 2000, or so near 4000 that a run without a loop ends before the
            // next call.
            f.SeekTo(rng() % 4000, rng() % 2 == 0);
            vol.SetLevels(int(rng() % 32768), int(rng() % 32768));
            tracks.newValues.Set();
            if (i == 2) {
                PlaybackPaused = true;
                std::this_thread::sleep_for(1ms);
                // Cleared before UnPauseNow, so that the woken follower does not find itself still
                // paused. The flag outlives the run; left set, it would carry over into the next
                // one.
                PlaybackPaused = false;
                f.UnPauseNow();
            }
        }
        f.Terminate();
        f.Join();
        EXPECT_TRUE(f.Stopped());
        vol.Terminate();
        tracks.Terminate();
    }
}

// The same pattern on the whole engine: one loaded song of 3048 ticks serves ten runs, each
// stopped after at most 9 ms of sleeps.
TEST(FollowerThreads, EngineStartSeekStopRepeatedly)
{
    using namespace rendertest;
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    auto& t = smf.AddTrack();
    for (int k = 0; k < 64; ++k)
        t.NoteOn(k == 0 ? 0 : 24, 0, 60 + k % 12, 100)
            .Controller(0, 0, 7, 60 + k)
            .NoteOff(24, 0, 60 + k % 12);
    const auto dir = testsupport::FreshTempDir("follower_threads_engine");
    const auto song = smf.Write(dir / "s.mid");
    auto bank = DcBank(dir);
    RunHost host(bank);
    LoadSong(song, bank);
    std::mt19937 rng(5);
    for (int run = 0; run < 10; ++run) {
        RenderOptions o;
        TRender* r = TRender::Create(PlayModes::PlayMidiFile, false, false, false, o, &host);
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
            // The position is stored before the flag that requests the jump, so the request does
            // not go out with the previous target.
            r->GoToPos = uint32_t(rng() % 3000);
            r->GoForward = true;
        }
        r->Stop();
        WaitRun(r);
        // Compared before WaitAndFree, which ends the life of r.
        EXPECT_NE(RenderThread.load(), r);
        TRender::WaitAndFree(r);
    }
}
