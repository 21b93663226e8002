#pragma once
// Helpers for the writer tests: a synthetic stereo tone in the engine's block formats, a driver
// that feeds a writer block by block, and command-line oracles (ffprobe, flac, ogginfo).
#include "engine/encoders/EncodedOut.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace enctest {

// Sets the four meta-tag values for one test and empties them again at its end.
class MetaTagScope
{
public:
    MetaTagScope(std::string artist, std::string album, std::string track, std::string genre)
    {
        engine::MetaArtist = std::move(artist);
        engine::MetaAlbum = std::move(album);
        engine::MetaTrack = std::move(track);
        engine::MetaGenre = std::move(genre);
    }
    ~MetaTagScope() { engine::MetaArtist = engine::MetaAlbum = engine::MetaTrack = engine::MetaGenre = ""; }
};

// Interleaved stereo tone (440 Hz left, 660 Hz right, with a little noise so lossless coders
// have work): 2 bytes per sample for 16 bits, 3 little-endian bytes for 24 bits.
std::vector<uint8_t> MakeTone(uint32_t frames, uint32_t rate, int bits);

// Settings for an output named `name` in `dir` (the writer puts its own extension).
engine::WriterSettings SettingsFor(const std::filesystem::path& dir, const std::string& name,
                                   uint32_t rate = 44100, uint32_t bitrate = 128, int preset = 0);

// Prepares the writer, feeds `pcm` through a block buffer of `blockFrames` frames (the last block
// partial) and finishes it. Returns Done's result; false when Prepare or a block failed.
bool EncodeAll(engine::TEncodedOut& writer, engine::WriterSettings settings, const std::vector<uint8_t>& pcm,
               int bits, uint32_t blockFrames = 2048);

struct CommandResult
{
    int exitCode = -1;
    std::string output; // stdout and stderr together
};
CommandResult Run(const std::string& command);
bool HaveTool(const std::string& name);
std::string Quote(const std::string& path);

// ffprobe's view of a file: keys "codec_name", "sample_rate", "channels", "duration",
// "format_name" and tags as "TAG:<name>" (names as ffprobe prints them).
std::map<std::string, std::string> Probe(const std::filesystem::path& file);

std::vector<uint8_t> ReadFile(const std::filesystem::path& file);

} // namespace enctest
