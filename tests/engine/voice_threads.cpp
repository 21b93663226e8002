// Workers render disjoint voices into their own buffers; their sum equals a single-thread render.
#include "voice_fixture.h"

#include <array>
#include <limits>
#include <set>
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

// The play list's walk only notes the samples a song needs; several threads then decode them side
// by side, each sample once, before any voice reads them.
TEST(VoiceThreads, NotedSamplesDecodeOnSeveralThreads)
{
    Sf2Builder b;
    std::vector<testsupport::Sf2Zone> zones;
    for (int z = 0; z < 12; ++z) {
        const int sid = b.AddSample(std::to_string(z), Sf2Builder::Saw(3000 + 500 * z, 40 + z), 100,
                                    2500 + 500 * z, static_cast<uint8_t>(30 + 8 * z));
        zones.push_back(testsupport::SampleZone(sid, {testsupport::KeyRange(static_cast<uint8_t>(30 + 8 * z),
                                                                            static_cast<uint8_t>(37 + 8 * z)),
                                                      Gen(54, 1)}));
    }
    const int inst = b.AddInstrument("i", zones);
    b.AddPreset("p", 0, 0, {testsupport::InstZone(inst)});
    const auto path = b.Write(testsupport::FreshTempDir("voice_noted") / "bank.sf2");
    auto bank = banks::TSf2Riff::Create(path.string(), false, false);
    banks::RPresetData* preset = nullptr;
    ASSERT_TRUE(bank->GetRPresetData(0, 0, false, false, preset, false));

    VoiceEngine e(44100);
    e.SetDeferSampleLoads(true);
    for (int round = 0; round < 60; ++round) // the same keys again and again
        for (int key = 30; key < 126; key += 4) {
            engine::NoteOnEvent ev;
            ev.Note = static_cast<uint8_t>(key);
            ev.Track = 1;
            engine::WNoteWaveRec* wtr = nullptr;
            EXPECT_EQ(e.StartNote(ev, preset, true, true, 1.0f, 0, wtr), 0);
        }
    e.SetDeferSampleLoads(false);
    for (const auto& s : bank->AllSamples)
        EXPECT_FALSE(s.Wave.Loaded()) << "noted, not decoded";
    e.SortNotedSamples();
    EXPECT_EQ(e.NotedSamples(), 12);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&e] { e.LoadNotedSamples(); });
    for (auto& t : threads)
        t.join();
    e.ClearNotedSamples();
    for (int z = 0; z < 12; ++z) {
        const auto values = bank->AllSamples[std::size_t(z)].Wave.Values();
        ASSERT_EQ(values.size(), b.SampleData(z).size()) << z;
        EXPECT_TRUE(std::equal(values.begin(), values.end(), b.SampleData(z).begin())) << z;
    }
}

// Every channel buffer a lane writes is added up after each job, so once the lanes are full a busy
// song's voices go to lanes that already hold their channel, as long as those are loaded about as
// lightly as the lightest.
TEST(VoiceThreads, LanesKeepAChannelsVoicesTogether)
{
    auto nb = MakeBank("lanes", LoopedSine(64), {testsupport::Gen(8, 9000)});
    VoiceEngine e(44100);
    std::vector<engine::WNoteWaveRec*> voices;
    // chords of four notes, one channel after the other, more than the lanes hold before they fill
    for (int round = 0; round < 60; ++round)
        for (int ch = 0; ch < 16; ++ch)
            for (int n = 0; n < 4; ++n) {
                engine::NoteOnEvent ev;
                ev.Note = static_cast<uint8_t>(40 + 5 * n + round % 7);
                ev.Vel = 100;
                ev.Track = 1;
                ev.aChnl = static_cast<int8_t>(ch);
                ev.Pointr = static_cast<uint32_t>(voices.size());
                engine::WNoteWaveRec* wtr = nullptr;
                ASSERT_EQ(e.StartNote(ev, nb.preset, false, true, 1.0f, 0, wtr), 1);
                voices.push_back(wtr); // activation takes the list over
                e.ActivateNote(wtr, ev, engine::NoteStartMode::Song);
            }
    int64_t total = 0;
    for (int l = 0; l < engine::kVoiceLanes; ++l)
        total += e.LaneCost(l);
    ASSERT_GT(total, 3 * int64_t(engine::kVoiceLanes) * engine::kLaneFill) << "well past the lanes' fill";

    std::array<std::set<int>, engine::kVoiceLanes> channels;
    for (const auto* v : voices)
        channels[v->WLane].insert(v->WChnl);
    std::size_t held = 0;
    for (const auto& c : channels)
        held += c.size();
    // The lanes filled up with about nine channels each (304 lane-channel pairs); spread by load
    // alone after that, they would hold 400.
    EXPECT_LE(held, std::size_t(11 * engine::kVoiceLanes));

    const int64_t voiceCost = voices.front()->WLaneCost;
    int64_t least = std::numeric_limits<int64_t>::max(), most = 0;
    for (int l = 0; l < engine::kVoiceLanes; ++l) {
        const int64_t weighted = e.LaneCost(l) * engine::kLaneSizeDivisor[engine::LaneSize(l)];
        least = std::min(least, weighted);
        most = std::max(most, weighted);
    }
    EXPECT_LE(most - least,
              (engine::kLaneChannelSlack + 1) * voiceCost * engine::kLaneSizeDivisor[engine::kLaneSizes - 1]);
}
