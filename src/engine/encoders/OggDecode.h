#pragma once
// Decoding of Ogg Vorbis data (SFZ samples) through libvorbisfile, loaded at run time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct DecodedOgg
{
    std::vector<int16_t> Samples; // interleaved, Channels per frame
    uint32_t SampleRate = 0;
    uint16_t Channels = 0;
    size_t Frames() const { return Channels ? Samples.size() / Channels : 0; }
};

// Whether libvorbisfile loads; without it Ogg samples cannot be decoded.
bool OggDecoderAvailable();

// Decodes a whole Ogg Vorbis stream to 16-bit PCM. Stops at maxFrames, and at a chained stream
// whose rate or channel count differs from the first. False when libvorbisfile is missing or the
// data is not Ogg Vorbis (out is then empty). Safe to call from any thread.
bool DecodeOggVorbis(const uint8_t* data, size_t size, DecodedOgg& out,
                     size_t maxFrames = size_t{1} << 28);
bool DecodeOggVorbisFile(const std::string& path, DecodedOgg& out, size_t maxFrames = size_t{1} << 28);

} // namespace engine
