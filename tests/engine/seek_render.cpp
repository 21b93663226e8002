#include "render_fixture.h"

#include <cmath>

using namespace rendertest;

namespace {
// 96 ticks per quarter note in 4/4: a bar is 384 ticks. 120 bpm up to bar 10, then 150 bpm.
constexpr uint32_t kBar = 384;
constexpr uint32_t kTempoChangeTick = 9 * kBar;
constexpr uint32_t kSeekTick = 19 * kBar; // the start of bar 20
// 229.6875 frames per tick at 120 bpm, 183.75 at 150 bpm.
constexpr uint64_t kSeekFrame = 3456 * 2296875ull / 10000 + (kSeekTick - kTempoChangeTick) * 18375ull / 100;

std::filesystem::path SeekSong()
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().TimeSig(0, 4, 2).Tempo(0, 500000).Tempo(kTempoChangeTick, 400000);
    auto& t = smf.AddTrack();
    // Every beat a short note; in the middle of every bar new volume, pan and expression values,
    // so what is in force at bar 20 comes only from the events before it.
    for (uint32_t bar = 0; bar < 24; ++bar)
        for (uint32_t beat = 0; beat < 4; ++beat) {
            t.NoteOn(bar + beat == 0 ? 0 : 48, 0, 60, 100).NoteOff(48, 0, 60);
            if (beat == 1) {
                t.Controller(0, 0, 7, int(30 + bar * 4));
                t.Controller(0, 0, 10, int(20 + bar * 3));
                t.Controller(0, 0, 11, int(127 - bar * 2));
            }
        }
    return smf.Write(testsupport::FreshTempDir("seek_song") / "seek.mid");
}

bool NearBoundary(uint64_t frame, const std::vector<uint64_t>& boundaries, uint64_t margin)
{
    for (uint64_t b : boundaries)
        if (frame + margin >= b && frame <= b + margin) return true;
    return false;
}
} // namespace

TEST(SeekRender, StartAtBar20EqualsTheTailOfAFullRender)
{
    static_assert(kSeekFrame == 1499400);
    const auto song = SeekSong();
    const auto full = Render(song, {}, "seek_full");
    engine::RenderOptions o;
    o.playStartTick = kSeekTick;
    const auto part = Render(song, o, "seek_part");
    ASSERT_FALSE(full.refused);
    ASSERT_FALSE(part.refused);
    ASSERT_GT(full.frames, kSeekFrame);

    // Notes start where the full render has them, to the frame.
    const std::vector<float> tailL(full.L.begin() + long(kSeekFrame), full.L.end());
    const auto onFull = Onsets(tailL), onPart = Onsets(part.L);
    ASSERT_EQ(onPart.size(), 20u); // bars 20 to 24, four beats each
    ASSERT_GE(onFull.size(), onPart.size());
    for (std::size_t i = 0; i < onPart.size(); ++i)
        EXPECT_NEAR(double(onPart[i]), double(onFull[i]), 1) << "note " << i;

    // Volume, pan and expression in force at bar 20 are those of the straight play: the levels
    // agree to 1 LSB away from the note boundaries (2 frames either side).
    auto bounds = onPart;
    for (auto f : Offsets(part.L))
        bounds.push_back(f);
    const uint64_t n = std::min<uint64_t>(part.frames, full.frames - kSeekFrame);
    uint64_t compared = 0;
    for (uint64_t i = onPart[0]; i < n; ++i) {
        if (NearBoundary(i, bounds, 2)) continue;
        ASSERT_NEAR(part.L[i], full.L[kSeekFrame + i], 1) << "frame " << i;
        ASSERT_NEAR(part.R[i], full.R[kSeekFrame + i], 1) << "frame " << i;
        ++compared;
    }
    EXPECT_GT(compared, 100000u);
    // The pan of bar 19 (value 77) is in force: right louder than left.
    EXPECT_GT(std::abs(part.R[onPart[0] + 100]), std::abs(part.L[onPart[0] + 100]));
}
