// Encoder cost per rendered second: one second of 44.1 kHz stereo (a tone with a little noise)
// fed in engine-sized blocks of 2048 frames to each writer. "x_realtime" is how many times faster
// than real time the writer runs on one core.
#include "engine/encoders/EncodedOut.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

namespace {

constexpr uint32_t Rate = 44100;
constexpr uint32_t BlockFrames = 2048;

// Makes interleaved, little-endian signed PCM with 440 Hz on the left and 660 Hz on the right. A
// sample's bytes start at (i * 2 + c) * bytes, so at 24 bits the right sample of frame 1 starts at
// (2 + 1) * 3 = 9.
std::vector<uint8_t> OneSecond(int bits)
{
    const int bytes = bits / 8;
    std::vector<uint8_t> pcm(static_cast<size_t>(Rate) * 2 * bytes);
    // The fixed seed repeats the same noise in each run, so timings of different runs stay
    // comparable.
    std::mt19937 noise(1);
    std::uniform_int_distribution<int> jitter(-200, 200);
    const double scale = bits == 24 ? 8388607.0 : 32767.0;
    for (uint32_t i = 0; i < Rate; ++i)
        for (int c = 0; c < 2; ++c) {
            const double v = 0.4 * std::sin(2 * M_PI * (c ? 660 : 440) * i / Rate);
            // The factor 256 keeps the noise equally loud relative to full scale at 24 bits. At 16
            // bits the peak is about 13106 + 200, well inside the sample range.
            const auto s = static_cast<int32_t>(v * scale) + jitter(noise) * (bits == 24 ? 256 : 1);
            for (int b = 0; b < bytes; ++b)
                pcm[(static_cast<size_t>(i) * 2 + c) * bytes + b] = static_cast<uint8_t>(static_cast<uint32_t>(s) >> (8 * b));
        }
    return pcm;
}

void BM_Encode(benchmark::State& state, engine::AudioFileKind kind, int bits, int preset)
{
    if (!engine::EncoderAvailable(kind)) {
        state.SkipWithError("library not available");
        return;
    }
    const std::vector<uint8_t> second = OneSecond(bits);
    const size_t frameBytes = 2u * bits / 8;
    std::vector<uint8_t> block(BlockFrames * frameBytes);
    const auto dir = std::filesystem::temp_directory_path() / "cv_bench_encode";
    std::filesystem::create_directories(dir);

    auto writer = engine::MakeWriter(kind);
    engine::WriterSettings s;
    s.FileName = (dir / "bench.wav").string();
    s.SamplesPerSec = Rate;
    s.BitsPerSample = static_cast<uint16_t>(bits);
    s.Bitrate = 128;
    s.VbrPreset = preset;
    // WriteFrames takes only a frame count, and the audio reaches the writer through this pointer.
    // The block must therefore keep its storage while the writer is in use.
    s.StereoBuffer = block.data();
    if (!writer || !writer->Prepare(s)) {
        state.SkipWithError("prepare failed");
        return;
    }
    // Prepare and Done stay outside the loop, so their cost is not timed and the iterations
    // continue one output.
    for (auto _ : state) {
        for (uint32_t done = 0; done < Rate; done += BlockFrames) {
            // 21 full blocks cover 43008 frames, so the last call passes the remaining 1092.
            const uint32_t n = std::min(BlockFrames, Rate - done);
            std::memcpy(block.data(), second.data() + done * frameBytes, n * frameBytes);
            if (!writer->WriteFrames(n)) {
                state.SkipWithError("encoding failed");
                break;
            }
        }
    }
    writer->Done();
    // The name comes from the writer because the settings say bench.wav for every kind.
    std::filesystem::remove(writer->FileName());
    // One iteration is one second of audio, so 200 iterations in 2 seconds of measured time give
    // 100.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

using K = engine::AudioFileKind;
BENCHMARK_CAPTURE(BM_Encode, mp3_cbr128, K::Mp3, 16, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, mp3_vbr3, K::Mp3, 16, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, ogg_128k, K::Ogg, 16, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, ogg_q4, K::Ogg, 16, 4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, flac16, K::Flac, 16, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, flac24, K::Flac, 24, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, aac_q2, K::Mp4, 16, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, wma_128k, K::Wma, 16, 0)->Unit(benchmark::kMillisecond);

} // namespace
