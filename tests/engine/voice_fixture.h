#pragma once
// Single notes from small banks built in code, rendered through the voice engine, and the spectrum
// helpers the signal tests measure them with.
#include "banks/Sf2Riff.h"
#include "engine/Voices.h"
#include "support/Fft.h"
#include "support/Sf2Builder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace voicetest {

using testsupport::Gen;
using testsupport::Sf2Builder;
using testsupport::Sf2Gen;
using testsupport::Sf2Mod;

struct NoteBank
{
    std::shared_ptr<banks::TSf2Riff> bank;
    banks::RPresetData* preset = nullptr;
};

struct SampleSpec
{
    std::vector<int16_t> data;
    uint32_t loopStart = 0, loopEnd = 0;
    uint8_t key = 60;
};

inline SampleSpec LoopedSine(double period, int periods = 400, int amplitude = 16000)
{
    SampleSpec s;
    s.data = Sf2Builder::Sine(static_cast<size_t>(period * periods), period, amplitude);
    s.loopStart = static_cast<uint32_t>(period * 8);
    s.loopEnd = static_cast<uint32_t>(period * (periods - 8));
    return s;
}

inline SampleSpec LoopedDc(int frames = 8000, int16_t level = 16000)
{
    SampleSpec s;
    s.data.assign(frames, level);
    s.loopStart = 1000;
    s.loopEnd = static_cast<uint32_t>(frames - 1000);
    return s;
}

// One preset 0:0, one instrument, one split playing the sample with the given generators (a loop
// unless the generators say otherwise).
inline NoteBank MakeBank(const std::string& tag, const SampleSpec& smp, std::vector<Sf2Gen> gens,
                         std::vector<Sf2Mod> mods = {}, bool loop = true)
{
    Sf2Builder b;
    const int sid = b.AddSample("s", smp.data, smp.loopStart, smp.loopEnd, smp.key);
    if (loop) gens.push_back(Gen(54, 1));
    const int iid = b.AddInstrument("i", {testsupport::SampleZone(sid, gens, mods)});
    b.AddPreset("p", 0, 0, {testsupport::InstZone(iid)});
    const auto path = b.Write(testsupport::FreshTempDir("voice_" + tag) / "bank.sf2");
    NoteBank nb;
    nb.bank = banks::TSf2Riff::Create(path.string(), false, false);
    EXPECT_EQ(nb.bank->FileType, banks::ftSf2);
    EXPECT_TRUE(nb.bank->GetRPresetData(0, 0, true, false, nb.preset, false));
    return nb;
}

struct Rendered
{
    std::vector<float> L, R;
};

// Renders one note from the start; at releaseAt the note is released; onSample (when given) is
// called before every sample with its index (the render then runs one sample at a time).
inline Rendered RenderNote(engine::VoiceEngine& e, NoteBank& nb, int key, int vel, int frames,
                           int releaseAt = -1, int channel = 0, const std::function<void(int)>& onSample = {})
{
    engine::NoteOnEvent ev;
    ev.Note = static_cast<uint8_t>(key);
    ev.Vel = static_cast<uint8_t>(vel);
    ev.Track = 1;
    ev.aChnl = static_cast<int8_t>(channel);
    ev.Pointr = 77;
    engine::WNoteWaveRec* wtr = nullptr;
    EXPECT_GT(e.StartNote(ev, nb.preset, false, true, 1.0f, 0, wtr), 0);
    e.ActivateNote(wtr, ev, engine::NoteStartMode::Song);
    Rendered out;
    out.L.assign(frames, 0.0f);
    out.R.assign(frames, 0.0f);
    std::vector<float> bl(engine::kMaxBlockFrames), br(engine::kMaxBlockFrames);
    engine::ChannelOut co;
    co.L[channel] = bl.data();
    co.R[channel] = br.data();
    int pos = 0;
    while (pos < frames) {
        int n = onSample ? 1 : std::min(2048, frames - pos);
        if (releaseAt >= pos && releaseAt < pos + n) n = releaseAt - pos;
        if (n == 0) {
            e.NoteOff(77);
            releaseAt = -1;
            continue;
        }
        if (onSample) onSample(pos);
        std::fill(bl.begin(), bl.begin() + n, 0.0f);
        std::fill(br.begin(), br.begin() + n, 0.0f);
        e.FillModWheel(0, n);
        e.RenderVoices(0, 1, co, 0, n);
        e.CompactVoices();
        std::copy(bl.begin(), bl.begin() + n, out.L.begin() + pos);
        std::copy(br.begin(), br.begin() + n, out.R.begin() + pos);
        pos += n;
    }
    return out;
}

using testsupport::Fft;

// Power spectrum (dB) of x[start, start + n) with a 4-term Blackman-Harris window; n a power of 2.
inline std::vector<double> SpectrumDb(const std::vector<float>& x, size_t start, size_t n)
{
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / (n - 1);
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        a[i] = x[start + i] * w;
    }
    Fft(a);
    std::vector<double> db(n / 2);
    for (size_t i = 0; i < n / 2; ++i)
        db[i] = 10 * std::log10(std::norm(a[i]) + 1e-30);
    return db;
}

// Frequency of the strongest component, interpolated between bins (log-parabolic).
inline double PeakFrequency(const std::vector<float>& x, size_t start, size_t n, double fs)
{
    const auto db = SpectrumDb(x, start, n);
    const size_t k = static_cast<size_t>(std::max_element(db.begin() + 1, db.end() - 1) - db.begin());
    const double a = db[k - 1], b = db[k], c = db[k + 1];
    const double delta = 0.5 * (a - c) / (a - 2 * b + c);
    return (k + delta) * fs / n;
}

inline double Cents(double f, double ref)
{
    return 1200 * std::log2(f / ref);
}

inline double Rms(const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += double(x[i]) * x[i];
    return std::sqrt(s / (to - from));
}

} // namespace voicetest
