/*
 * Shared helpers for the encoder tests: they make PCM input, push it through a writer block by
 * block and examine the resulting file with command-line tools. MakeTone and SettingsFor supply
 * what EncodeAll needs, while Probe and HaveTool are built on Run, which captures output and exit
 * code. Failures are reported through return values, so the calling test decides what they mean.
 */
#include "EncoderTestUtil.h"
#include "support/RunCommand.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <sys/wait.h>

namespace enctest {

// Interleaved stereo, 440 Hz left and 660 Hz right, so swapped channels can be told apart. The
// peaks stay near half scale, which leaves room for the jitter without clipping. The noise has a
// fixed seed, so equal arguments give equal bytes.
std::vector<uint8_t> MakeTone(uint32_t frames, uint32_t rate, int bits)
{
    const int bytes = bits / 8;
    std::vector<uint8_t> pcm(static_cast<size_t>(frames) * 2 * bytes);
    std::mt19937 noise(7);
    std::uniform_int_distribution<int> jitter(-64, 64);
    const double fullScale = bits == 24 ? 8388607.0 : 32767.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double ch[2] = {0.5 * std::sin(2 * M_PI * 440 * t), 0.4 * std::sin(2 * M_PI * 660 * t)};
        for (int c = 0; c < 2; ++c) {
            const auto v = static_cast<int32_t>(ch[c] * fullScale) + jitter(noise);
            // Byte offset of one sample: frame 10, right channel, 24 bits gives (20 + 1) * 3 = 63.
            // The bytes are then stored lowest first.
            uint8_t* p = pcm.data() + (static_cast<size_t>(i) * 2 + c) * bytes;
            for (int b = 0; b < bytes; ++b)
                p[b] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
        }
    }
    return pcm;
}

engine::WriterSettings SettingsFor(const std::filesystem::path& dir, const std::string& name, uint32_t rate,
                                   uint32_t bitrate, int preset)
{
    engine::WriterSettings s;
    s.FileName = (dir / name).string();
    s.SamplesPerSec = rate;
    s.Bitrate = bitrate;
    s.VbrPreset = preset;
    return s;
}

bool EncodeAll(engine::TEncodedOut& writer, engine::WriterSettings settings, const std::vector<uint8_t>& pcm,
               int bits, uint32_t blockFrames)
{
    const size_t frameBytes = 2u * bits / 8;
    std::vector<uint8_t> block(blockFrames * frameBytes);
    // The writer gets this address once, in Prepare, so the block must keep its place and be
    // refilled before every WriteFrames. Settings come by value, which leaves the caller's copy
    // unchanged.
    settings.StereoBuffer = block.data();
    settings.BitsPerSample = static_cast<uint16_t>(bits);
    if (!writer.Prepare(settings))
        return false;
    const size_t frames = pcm.size() / frameBytes;
    // The last block may be short: 10000 frames in blocks of 4096 go out as 4096, 4096 and 1808.
    // blockFrames must be above 0, or done would not advance.
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min<size_t>(blockFrames, frames - done);
        std::memcpy(block.data(), pcm.data() + done * frameBytes, n * frameBytes);
        if (!writer.WriteFrames(static_cast<uint32_t>(n))) {
            writer.Abort();
            return false;
        }
        done += n;
    }
    return writer.Done();
}

CommandResult Run(const std::string& command)
{
    CommandResult result;
    int status = -1;
    result.output = testsupport::RunCommand(command + " 2>&1", &status);
    // The status is in wait format and has to be unpacked; a command ended by a signal yields -1.
    if (status != -1) result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool HaveTool(const std::string& name) { return Run("command -v " + name).exitCode == 0; }

// A single quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
// added and the string reopened: it's becomes 'it'\''s'.
std::string Quote(const std::string& path)
{
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::map<std::string, std::string> Probe(const std::filesystem::path& file)
{
    std::map<std::string, std::string> values;
    const CommandResult r = Run("ffprobe -v error -show_entries "
                                "stream=codec_name,sample_rate,channels:format=duration,format_name:"
                                "format_tags:stream_tags -of default=nw=1 " +
                                Quote(file.string()));
    // An empty map means that ffprobe failed.
    if (r.exitCode != 0)
        return values;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first equals sign only, so a tag value may contain more of them.
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values.emplace(line.substr(0, eq), line.substr(eq + 1)); // the first occurrence wins
    }
    return values;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& file)
{
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace enctest
