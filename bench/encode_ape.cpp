// APE encoder cost per second of 44.1 kHz stereo audio, and the compression ratio, per level.
// Input: a synthetic piece (chords of decaying harmonic notes, a bass line, a little noise) as
// 16-bit and 24-bit PCM. Counters: "ratio" = file bytes / PCM bytes, "x_realtime" = audio seconds
// encoded per second of encoding, "ms_per_audio_s" = encoding time per second of audio.
#include "engine/encoders/ape/ApeCompress.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int Rate = 44100;
constexpr int Seconds = 10;

// Synthesises interleaved little-endian stereo, 441000 frames in all: 1,764,000 bytes at 16 bits
// and 2,646,000 at 24. The fixed seed makes the input, and so the ratio, repeatable.
std::vector<uint8_t> MusicPcm(int bits)
{
    const int frames = Rate * Seconds;
    const double scale = bits == 16 ? 32767.0 : 8388607.0;
    const double chordRoots[] = {220.0, 174.61, 261.63, 196.0};
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 0.002);
    std::vector<uint8_t> pcm;
    pcm.reserve(static_cast<size_t>(frames) * 2 * (bits / 8));
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / Rate;
        const int beat = static_cast<int>(t * 2); // 120 bpm
        const double sinceBeat = t - beat * 0.5;
        // A root lasts four beats, or 2 seconds, so the four roots fill 8 seconds and the last 2
        // seconds return to 220 Hz.
        const double root = chordRoots[(beat / 4) % 4];
        const double env = std::exp(-3.0 * sinceBeat);
        double left = 0;
        double right = 0;
        for (double ratio : {1.0, 1.25, 1.5}) {
            for (int h = 1; h <= 4; ++h) {
                const double v = env / (h * 6.0) * std::sin(2 * M_PI * root * ratio * h * t);
                // Turning down a different chord note on either side makes the channels similar
                // but not equal. The exact comparisons hold because 1.25 and 1.5 are represented
                // exactly in a double.
                left += v * (ratio == 1.25 ? 0.6 : 1.0);
                right += v * (ratio == 1.5 ? 0.6 : 1.0);
            }
        }
        const double bass = 0.25 * std::sin(2 * M_PI * root / 2 * t) * std::exp(-1.5 * sinceBeat);
        // The factor 0.8 leaves headroom: a side's chord sums to at most about 0.90 and the bass
        // to 0.25, so the tones stay below 0.93. The two noise draws are separate, so the noise
        // differs between the channels.
        left = 0.8 * (left + bass) + noise(rng);
        right = 0.8 * (right + bass) + noise(rng);
        for (double s : {left, right}) {
            // The noise has no upper bound, so the clamp guards the conversion to the integer
            // range.
            const auto v = static_cast<int32_t>(std::nearbyint(std::clamp(s, -1.0, 1.0) * scale));
            pcm.push_back(static_cast<uint8_t>(v));
            pcm.push_back(static_cast<uint8_t>(v >> 8));
            if (bits == 24) pcm.push_back(static_cast<uint8_t>(v >> 16));
        }
    }
    return pcm;
}

void EncodeApe(benchmark::State& state)
{
    const int level = static_cast<int>(state.range(0));
    const int bits = static_cast<int>(state.range(1));
    // Both inputs are built on the first call, outside the timed loop, and kept for the later
    // runs.
    static std::vector<uint8_t> pcm16 = MusicPcm(16);
    static std::vector<uint8_t> pcm24 = MusicPcm(24);
    const std::vector<uint8_t>& pcm = bits == 16 ? pcm16 : pcm24;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bench_encode_ape_" + std::to_string(level) + ".ape"))
            .string();

    engine::ape::WaveFormatEx format;
    engine::ape::FillWaveFormatEx(&format, Rate, bits, 2);
    for (auto _ : state) {
        // A new compressor per iteration makes one complete file, so starting and finishing count
        // in the time.
        engine::ape::Compressor c;
        if (c.Start(path, format, -1, level) != engine::ape::Success) {
            state.SkipWithError("start failed");
            return;
        }
        size_t pos = 0;
        while (pos < pcm.size()) {
            int available = 0;
            uint8_t* buffer = c.LockBuffer(available);
            // The compressor decides how much room it offers, so the copy takes the smaller of
            // that and what is left. UnlockBuffer then gets the number of bytes really written.
            const size_t n = std::min(static_cast<size_t>(available), pcm.size() - pos);
            std::copy(pcm.begin() + static_cast<ptrdiff_t>(pos),
                      pcm.begin() + static_cast<ptrdiff_t>(pos + n), buffer);
            c.UnlockBuffer(static_cast<int>(n), true);
            pos += n;
        }
        c.Finish();
    }
    const double seconds = static_cast<double>(Seconds) * static_cast<double>(state.iterations());
    // The file size is read after the loop and before the removal, so it belongs to the last
    // iteration's file.
    state.counters["ratio"] =
        static_cast<double>(std::filesystem::file_size(path)) / static_cast<double>(pcm.size());
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    // kInvert turns the rate over. If 10 iterations take 5 seconds, 100 audio seconds give an
    // x_realtime of 20 and 0.05 here.
    state.counters["ms_per_audio_s"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
    std::filesystem::remove(path);
}

} // namespace

// Six runs: five levels at 16 bits and level 2000 again at 24 bits. UseRealTime bases the rates on
// wall time.
BENCHMARK(EncodeApe)
    ->ArgsProduct({{1000, 2000, 3000, 4000, 5000}, {16}})
    ->Args({2000, 24})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
