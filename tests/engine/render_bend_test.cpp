#include "render_fixture.h"
#include "voice_fixture.h"

using namespace rendertest;

namespace {

constexpr double kFs = 44100;
constexpr double kPeriod = 100; // 441 Hz at key 60

std::shared_ptr<banks::TSf2Riff> Sine(const std::filesystem::path& dir)
{
    return SineBank(dir, kPeriod);
}

} // namespace

// A bend in the song is stored signed; the voices must hear it as the 14-bit wheel position, so a
// quarter-range bend up over a two-semitone range raises the note one semitone, and one down lowers it.
TEST(RenderBend, SongBendsMoveThePitchTheRightWay)
{
    struct Case
    {
        int wheel;
        double cents;
    };
    for (const Case c : {Case{8192, 0}, Case{8192 + 4096, 100}, Case{8192 - 4096, -100}}) {
        SmfBuilder smf(1, 96);
        smf.AddTrack().Tempo(0, 500000);
        smf.AddTrack().PitchBend(0, 0, c.wheel).NoteOn(0, 0, 60, 100).NoteOff(192, 0, 60);
        const std::string tag = "bend" + std::to_string(c.wheel);
        const auto song = smf.Write(testsupport::FreshTempDir("render_song_" + tag) / "bend.mid");
        const auto res = Render(song, {}, tag, nullptr, &Sine);
        ASSERT_FALSE(res.refused);
        ASSERT_GT(res.L.size(), 16384u + 4096u);
        const double f = voicetest::PeakFrequency(res.L, 4096, 16384, kFs);
        EXPECT_NEAR(voicetest::Cents(f, kFs / kPeriod), c.cents, 5) << "wheel " << c.wheel;
    }
}
