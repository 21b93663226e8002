// Every preset of a real General MIDI bank: notes start, sound, stay finite and end after release.
#include "voice_fixture.h"

#include <filesystem>

using namespace voicetest;
using engine::VoiceEngine;

TEST(VoiceRealBankSlow, EveryGmPresetSoundsAndEnds)
{
    const std::filesystem::path path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "TimGM6mb.sf2 is not installed";
    auto bank = banks::TSf2Riff::Create(path.string(), false, false);
    ASSERT_EQ(bank->FileType, banks::ftSf2);
    int silent = 0, played = 0;
    for (int bankNo : {0, 128}) {
        // Bank 128 holds the drum kits, where program 0 alone is tried. With the 128 melodic
        // programs, three keys and two methods, that makes at most 129 x 6 = 774 notes.
        for (int program = 0; program < (bankNo ? 1 : 128); ++program) {
            banks::RPresetData* preset = nullptr;
            if (!bank->GetRPresetData(static_cast<uint16_t>(bankNo), static_cast<uint16_t>(program), true,
                                      false, preset, false))
                continue;
            NoteBank nb{bank, preset};
            for (int key : {36, 60, 84}) {
                for (int method : {0, 1}) {
                    SCOPED_TRACE(testing::Message()
                                 << bankNo << ":" << program << " key " << key << " method " << method);
                    VoiceEngine e(44100);
                    // The track's flag picks the interpolation: 0 is three-point reading, 1 is
                    // band-limited.
                    e.Tracks[1].PerfectPitch = static_cast<uint8_t>(method);
                    engine::NoteOnEvent ev;
                    ev.Note = static_cast<uint8_t>(key);
                    ev.Vel = 100;
                    ev.Track = 1;
                    ev.aChnl = bankNo ? 9 : 0;
                    ev.Pointr = 77;
                    engine::WNoteWaveRec* wtr = nullptr;
                    // A key that starts no voice counts neither as played nor as silent.
                    if (e.StartNote(ev, preset, false, true, 1.0f, 0, wtr) == 0) continue;
                    ASSERT_TRUE(e.ActivateNote(wtr, ev, engine::NoteStartMode::Song));
                    ++played;
                    std::vector<float> l(2048), r(2048);
                    engine::ChannelOut out;
                    out.L[ev.aChnl] = l.data();
                    out.R[ev.aChnl] = r.data();
                    double peak = 0;
                    int blocks = 0;
                    for (; blocks < 1500 && e.LastNote() >= 0;
                         ++blocks) { // at most 70 s (some releases last 25 s)
                        // The release comes after 5 x 2048 = 10240 frames, about 0.23 s of held
                        // note.
                        if (blocks == 5) e.NoteOff(77);
                        // Both sides are cleared for each block, so the checks below judge this
                        // block's sound alone.
                        std::fill(l.begin(), l.end(), 0.0f);
                        std::fill(r.begin(), r.end(), 0.0f);
                        e.RenderVoices(0, 1, out, 0, 2048);
                        // Ended voices give up their slots here, which lets LastNote fall to -1
                        // and stop the loop before its block limit.
                        e.CompactVoices();
                        for (int i = 0; i < 2048; ++i) {
                            ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
                            peak = std::max({peak, double(std::fabs(l[i])), double(std::fabs(r[i]))});
                        }
                    }
                    EXPECT_EQ(e.LastNote(), -1) << "voice still sounding";
                    EXPECT_LT(peak, 32768.0 * 4);
                    if (peak < 10) ++silent;
                }
            }
        }
    }
    // Missing presets and keys are skipped above, so this floor stops the test from passing on a
    // nearly empty run.
    EXPECT_GT(played, 600);
    // The division is whole: with all 774 notes played the limit is 38, so 37 silent ones still
    // pass.
    EXPECT_LT(silent, played / 20);
}
