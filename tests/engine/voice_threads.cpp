// Workers render disjoint voices into their own buffers; their sum equals a single-thread render.
#include "voice_fixture.h"

#include <thread>

using namespace voicetest;
using engine::VoiceEngine;

namespace {

std::vector<float> RenderChord(NoteBank& nb, int workers, int frames)
{
    VoiceEngine e(44100);
    for (int n = 0; n < 24; ++n) {
        engine::NoteOnEvent ev;
        ev.Note = static_cast<uint8_t>(40 + n * 2);
        ev.Vel = static_cast<uint8_t>(60 + n);
        ev.Track = 1;
        ev.aChnl = static_cast<int8_t>(n % 4);
        ev.Pointr = static_cast<uint32_t>(n);
        engine::WNoteWaveRec* wtr = nullptr;
        e.StartNote(ev, nb.preset, false, true, 1.0f, 0, wtr);
        e.ActivateNote(wtr, ev, engine::NoteStartMode::Song);
    }
    std::vector<std::vector<float>> bufs(workers, std::vector<float>(2 * engine::kChannels * 512, 0.0f));
    std::vector<engine::ChannelOut> outs(workers);
    for (int w = 0; w < workers; ++w)
        for (int ch = 0; ch < engine::kChannels; ++ch) {
            outs[w].L[ch] = &bufs[w][(2 * ch) * 512];
            outs[w].R[ch] = &bufs[w][(2 * ch + 1) * 512];
        }
    std::vector<float> mix;
    for (int pos = 0; pos < frames; pos += 512) {
        if (pos == 4096)
            for (int n = 0; n < 24; n += 3)
                e.NoteOff(static_cast<uint32_t>(n)); // some voices end while the workers run
        e.FillModWheel(0, 512);
        std::vector<std::thread> threads;
        for (int w = 1; w < workers; ++w)
            threads.emplace_back([&, w] { e.RenderVoices(w, workers, outs[w], 0, 512); });
        e.RenderVoices(0, workers, outs[0], 0, 512);
        for (auto& t : threads)
            t.join();
        e.CompactVoices();
        for (int i = 0; i < 512; ++i) {
            float s = 0;
            for (int w = 0; w < workers; ++w)
                for (int ch = 0; ch < engine::kChannels; ++ch)
                    s += outs[w].L[ch][i] + outs[w].R[ch][i];
            mix.push_back(s);
        }
        for (auto& b : bufs)
            std::fill(b.begin(), b.end(), 0.0f);
    }
    return mix;
}

} // namespace

TEST(VoiceThreads, WorkersMatchSingleThread)
{
    auto nb = MakeBank("threads", LoopedSine(64),
                       {testsupport::Gen(38, -1200), testsupport::Gen(6, 20), testsupport::Gen(8, 9000)});
    const auto one = RenderChord(nb, 1, 16384);
    const auto three = RenderChord(nb, 3, 16384);
    ASSERT_EQ(one.size(), three.size());
    double peak = 0, diff = 0;
    for (size_t i = 0; i < one.size(); ++i) {
        peak = std::max(peak, double(std::fabs(one[i])));
        diff = std::max(diff, double(std::fabs(one[i] - three[i])));
    }
    EXPECT_GT(peak, 1000.0);
    EXPECT_LT(diff, peak * 1e-5); // only the order of the float sums differs
}
