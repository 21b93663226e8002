/*
 * Builds PCM from a signal kind and a seed, pushes it through the c_APECompress calls into a file,
 * and has ffmpeg turn that file back into PCM, so a test can compare the decoded bytes with its
 * input. The same bit depth has to be passed at each stage, because raw PCM does not record it.
 * Failures come back as values for the test to judge: an error code from encoding, and ffmpeg's
 * messages beside the bytes from decoding.
 */
#pragma once
// Signals, encoding through the compressor interface, and decoding with ffmpeg for the APE tests.
#include "engine/encoders/ape/ApeCompress.h"
#include "support/RunCommand.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace apetest {

// Music and Noise draw from the random generator and so depend on the seed; the other three ignore
// it.
enum class Signal { Music, Noise, Silence, Square, Dc };

// Writes the low bytes of v, least significant first, so negatives come out in two's complement:
// -2 is FE FF for 16 bits and FE FF FF for 24.
inline void PutSample(std::vector<uint8_t>& out, int32_t v, int bits)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    if (bits == 24) out.push_back(static_cast<uint8_t>(v >> 16));
}

// Interleaved little-endian PCM.
inline std::vector<uint8_t> MakePcm(Signal kind, size_t frames, int channels, int bits, uint32_t seed = 1)
{
    const int32_t full = bits == 16 ? 32767 : 8388607;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> any(-full - 1, full);
    std::vector<uint8_t> out;
    out.reserve(frames * channels * (bits / 8));
    for (size_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            int32_t v = 0;
            switch (kind) {
            case Signal::Music: {
                const double t = static_cast<double>(i) / 44100.0;
                const double env = 0.5 + 0.5 * std::sin(2 * M_PI * 0.5 * t);
                double s = 0.4 * std::sin(2 * M_PI * (220.0 + 3 * c) * t) +
                           0.2 * std::sin(2 * M_PI * 554.37 * t) + 0.1 * std::sin(2 * M_PI * 1318.5 * t + c);
                // Cannot clip: the tones add up to at most 0.7, the noise adds 0.01, and 0.71 *
                // 0.9 is about 0.64 of full scale.
                s = s * env + 0.01 * (static_cast<double>(any(rng)) / full);
                v = static_cast<int32_t>(std::nearbyint(s * full * 0.9));
                break;
            }
            case Signal::Noise:
                v = any(rng);
                break;
            case Signal::Silence:
                v = 0;
                break;
            case Signal::Square:
                // Starts at the negative peak and flips every 50 frames, in all channels at once.
                v = ((i / 50) % 2) ? full : -full - 1;
                break;
            case Signal::Dc:
                v = c == 0 ? full / 3 : -full / 5;
                break;
            }
            PutSample(out, v, bits);
        }
    }
    return out;
}

// Feeds `pcm` to a compressor through lock/unlock, `piece` bytes at a time (0: all at once), the
// way the writer does. Returns the Finish result (or the first failing call's).
inline int EncodeFile(const std::string& path, const std::vector<uint8_t>& pcm, int channels, int bits,
                      int level, size_t piece = 0, int sampleRate = 44100)
{
    using namespace engine::ape;
    int error = 0;
    APE_COMPRESS_HANDLE h = c_APECompress_Create(&error);
    WaveFormatEx format;
    FillWaveFormatEx(&format, sampleRate, bits, channels);
    int rc = c_APECompress_Start(h, path.c_str(), &format, -1, level, nullptr, 0);
    size_t pos = 0;
    while (rc == Success && pos < pcm.size()) {
        size_t len = piece == 0 ? pcm.size() - pos : std::min(piece, pcm.size() - pos);
        // A piece may exceed the space on offer, so it is spread over as many lock/unlock pairs as
        // it takes.
        while (len > 0) {
            int available = 0;
            unsigned char* buffer = c_APECompress_LockBuffer(h, &available);
            // With no space len would never shrink and the loop would not end; the error code also
            // stops the outer loop.
            if (buffer == nullptr || available <= 0) {
                rc = ErrorTooMuchAudio;
                break;
            }
            const size_t n = std::min(static_cast<size_t>(available), len);
            std::copy(pcm.begin() + static_cast<ptrdiff_t>(pos),
                      pcm.begin() + static_cast<ptrdiff_t>(pos + n), buffer);
            rc = c_APECompress_UnlockBuffer(h, static_cast<int>(n), true);
            if (rc != Success) break;
            pos += n;
            len -= n;
        }
    }
    // Finish and Destroy run after a failure too, but the earlier error is the one returned, since
    // it came first.
    const int finish = c_APECompress_Finish(h, nullptr, 0, 0);
    c_APECompress_Destroy(h);
    return rc != Success ? rc : finish;
}

inline bool HaveFfmpeg()
{
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

struct Decoded
{
    std::vector<uint8_t> pcm;
    std::string errors; // ffmpeg's stderr at -v error (empty when clean)
};

inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Decodes with ffmpeg to raw little-endian PCM of the given depth, checking frame CRCs.
inline Decoded DecodeWithFfmpeg(const std::filesystem::path& file, int bits)
{
    // The pipe carries stdout alone, so messages go to a file beside the input and cannot mix with
    // the PCM. Paths stand in single quotes and must not contain one.
    const std::filesystem::path err = file.string() + ".stderr";
    const std::string command = "ffmpeg -nostdin -v error -err_detect crccheck -i '" + file.string() +
                                "' -f " + (bits == 16 ? "s16le" : "s24le") + " - 2>'" + err.string() + "'";
    Decoded result;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            result.pcm.insert(result.pcm.end(), chunk, chunk + n);
        // Waits for ffmpeg to exit, so the error file read next is complete. The exit status is
        // dropped; callers look at the text and the bytes.
        pclose(pipe);
    }
    result.errors = ReadText(err);
    return result;
}

// Output of a command (stdout only).
inline std::string RunCapture(const std::string& command)
{
    return testsupport::RunCommand(command);
}

} // namespace apetest
