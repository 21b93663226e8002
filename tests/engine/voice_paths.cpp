// The per-sample voice loop and the block renderer (baseline and AVX2 builds) give the same bytes
// on a mix of real General MIDI voices: envelopes, LFOs, the mod wheel, channel pressure and pitch
// bend, filters, stereo pairs, both interpolations, voices ending inside sub-blocks of every length.
#include "voice_fixture.h"

#include <cstring>
#include <filesystem>

using namespace voicetest;
using engine::VoiceEngine;
using engine::VoicePath;

namespace {

constexpr int kBlock = 2048;

struct Mix
{
    std::vector<float> out; // every channel's L and R, block after block
    int maxVoices = 0;
};

void StartNoteOn(VoiceEngine& e, banks::RPresetData* preset, int n, int channel, int key, int vel)
{
    engine::NoteOnEvent ev;
    ev.Note = static_cast<uint8_t>(key);
    ev.Vel = static_cast<uint8_t>(vel);
    ev.Track = static_cast<uint8_t>(1 + n % 2); // track 2 reads band-limited
    ev.aChnl = static_cast<int8_t>(channel);
    ev.Pointr = static_cast<uint32_t>(n);
    engine::WNoteWaveRec* wtr = nullptr;
    if (e.StartNote(ev, preset, false, true, 1.0f, 0, wtr)) e.ActivateNote(wtr, ev, engine::NoteStartMode::Song);
}

Mix RenderMix(const std::vector<banks::RPresetData*>& presets, VoicePath path)
{
    VoiceEngine e(44100);
    e.SetVoicePath(path);
    e.Tracks[2].PerfectPitch = 1;
    e.MinWEnv = 0.001f;
    for (uint8_t ch : {3, 5}) { // the mod wheel moves vibrato depth mid-note
        engine::ControllerEvent cc;
        cc.aChnl = static_cast<int8_t>(ch);
        cc.Controller = 1;
        cc.Value = 90;
        e.ApplyController(cc);
    }
    std::vector<float> buf(2 * engine::kChannels * kBlock, 0.0f);
    engine::ChannelOut out;
    for (int ch = 0; ch < engine::kChannels; ++ch) {
        out.L[ch] = &buf[std::size_t(2 * ch * kBlock)];
        out.R[ch] = &buf[std::size_t((2 * ch + 1) * kBlock)];
    }
    Mix m;
    uint32_t rng = 777;
    int started = 0;
    for (int block = 0; block < 24; ++block) {
        int from = 0;
        while (from < kBlock) {
            rng = rng * 1103515245u + 12345u;
            // sub-blocks from 1 frame to a whole block, as events fall
            const int len = std::min(kBlock - from, 1 + static_cast<int>((rng >> 8) % (block % 3 ? 97 : 2048)));
            if (block < 16 && (rng >> 4) % 3 == 0) {
                const int ch = started % 16;
                if (presets[std::size_t(ch)])
                    StartNoteOn(e, presets[std::size_t(ch)], started, ch, 30 + static_cast<int>((rng >> 12) % 70),
                                40 + static_cast<int>((rng >> 20) % 87));
                ++started;
            }
            if ((rng >> 16) % 4 == 0 && started > 8) e.NoteOff(static_cast<uint32_t>((rng >> 3) % started));
            if ((rng >> 10) % 16 == 0) {
                // LFO depths (pressure) and the base step (bend) move between sub-blocks
                const int ch = static_cast<int>((rng >> 14) % 16);
                if ((rng >> 24) % 2)
                    e.ChannelPressure(ch, static_cast<int>((rng >> 18) % 128), static_cast<uint32_t>(from));
                else
                    e.PitchBend(ch, static_cast<int>((rng >> 12) % 16384), false);
            }
            e.FillModWheel(from, from + len);
            e.RenderVoices(0, 1, out, from, from + len);
            if (e.CleanUp()) e.CompactVoices();
            m.maxVoices = std::max(m.maxVoices, e.LastNote() + 1);
            from += len;
        }
        m.out.insert(m.out.end(), buf.begin(), buf.end());
        std::fill(buf.begin(), buf.end(), 0.0f);
    }
    return m;
}

} // namespace

TEST(VoicePaths, EveryPathGivesTheSameBytes)
{
    const std::filesystem::path path = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "FluidR3_GM.sf2 is not installed";
    auto bank = banks::TSf2Riff::Create(path.string(), false, false);
    // pads, strings, organ, brass, guitars, drums: every kind of modulation the bank has
    static const int kPrograms[16] = {0, 48, 49, 52, 19, 89, 61, 73, 24, 0, 32, 40, 42, 56, 88, 91};
    std::vector<banks::RPresetData*> presets(16, nullptr);
    for (int ch = 0; ch < 16; ++ch)
        bank->GetRPresetData(ch == 9 ? 128 : 0, static_cast<uint16_t>(kPrograms[ch]), true, false,
                             presets[std::size_t(ch)], false);
    const Mix ref = RenderMix(presets, VoicePath::Reference);
    ASSERT_GT(ref.maxVoices, 40);
    double peak = 0;
    for (float s : ref.out)
        peak = std::max(peak, double(std::fabs(s)));
    ASSERT_GT(peak, 100.0);
    for (VoicePath p : {VoicePath::Baseline, VoicePath::Avx2}) {
        if (!engine::VoicePathSupported(p)) continue;
        const Mix m = RenderMix(presets, p);
        ASSERT_EQ(m.out.size(), ref.out.size());
        std::size_t firstDiff = 0;
        while (firstDiff < m.out.size() && std::memcmp(&m.out[firstDiff], &ref.out[firstDiff], 4) == 0)
            ++firstDiff;
        EXPECT_EQ(firstDiff, m.out.size()) << engine::VoicePathName(p) << ": first difference at value "
                                           << firstDiff;
    }
}
