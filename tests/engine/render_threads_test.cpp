#include "render_fixture.h"

using namespace rendertest;

// Voices spread over worker threads add up to exactly what one thread renders, for any count, with
// pitch bends and mod-wheel moves between the frames that wait for the lanes.
TEST(RenderThreads, WorkersMatchSingleThread)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    auto& t = smf.AddTrack();
    // Chords of enough voices on three channels that the workers take part, with notes starting
    // inside blocks.
    for (int i = 0; i < 12; ++i) {
        for (int k = 0; k < 96; ++k)
            t.NoteOn(k == 0 ? 7 : 0, k / 32, 30 + k % 32 * 3 + i % 3, 30 + k);
        for (int k = 0; k < 96; ++k)
            t.NoteOff(k == 0 ? 29 : 0, k / 32, 30 + k % 32 * 3 + i % 3);
    }
    auto& d = smf.AddTrack();
    for (int i = 0; i < 20; ++i)
        d.NoteOn(13, 9, 36 + i % 5, 100).NoteOff(11, 9, 36 + i % 5);
    auto& c = smf.AddTrack();
    for (int i = 0; i < 70; ++i)
        c.PitchBend(3, i % 3, 8192 + (i * 977) % 6000 - 3000).Controller(3, (i + 1) % 3, 1, i % 4 == 0 ? 0 : i * 37 % 128);
    const auto song = smf.Write(testsupport::FreshTempDir("render_threads_song") / "song.mid");
    engine::RenderOptions one;
    one.wavBitDepth = 2;
    const auto single = Render(song, one, "threads1");
    for (int workers : {2, 3, 8}) {
        engine::RenderOptions o = one;
        o.workersOverride = workers;
        o.useMultiCores = true;
        const auto multi = Render(song, o, "threads" + std::to_string(workers));
        ASSERT_EQ(multi.frames, single.frames) << workers;
        double worst = 0;
        for (std::size_t i = 0; i < single.L.size(); ++i)
            worst = std::max({worst, double(std::abs(multi.L[i] - single.L[i])),
                              double(std::abs(multi.R[i] - single.R[i]))});
        EXPECT_EQ(worst, 0.0) << workers << " workers";
    }
}

// A note-off takes effect before the events after it at the same tick: released with the pedal
// up, the note is not held by a pedal pressed at that tick, with or without the workers.
TEST(RenderThreads, NoteOffComesBeforeThePedalOfTheSameTick)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000); // 192 ticks a second
    auto& t = smf.AddTrack();
    t.NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60).Controller(0, 0, 64, 127).Controller(96, 0, 64, 0);
    t.NoteOn(96, 1, 60, 100).NoteOff(96, 1, 60);
    const auto song = smf.Write(testsupport::FreshTempDir("render_pedal_song") / "song.mid");
    for (int workers : {1, 8}) {
        engine::RenderOptions o;
        o.workersOverride = workers;
        o.useMultiCores = workers > 1;
        const auto out = Render(song, o, "pedal" + std::to_string(workers));
        const auto ends = Offsets(out.L);
        ASSERT_FALSE(ends.empty());
        EXPECT_NEAR(double(ends[0]), 22050.0, 1000.0) << workers << " workers: ends at the note-off";
    }
}
