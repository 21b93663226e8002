#pragma once
// AAC writer: libavcodec's AAC encoder, stored in an MP4 container (".m4a"), or written as a raw
// ADTS stream (".aac") when the container library is missing.
#include "engine/encoders/AvEncoder.h"
#include "engine/encoders/EncodedOut.h"

namespace engine {

class TMP4Out final : public TEncodedOut
{
public:
    TMP4Out(); // loads the libraries
    ~TMP4Out() override;

    // aBitrate is not used: Quality (the VBR preset index) decides.
    bool Prepare(const std::string& FileName, uint32_t aBitrate, uint32_t SamplesPerSec,
                 const int16_t* StereoBuffer, int Quality);
    bool Prepare(const WriterSettings& s) override;
    // NumSamples: stereo frames in the buffer.
    bool DoOutput(uint32_t NumSamples) override;
    bool Done() override;
    void Abort() override;
    uint32_t CountPerFrame() const override { return 1; }

    // True when the encoder library is usable; HasContainer tells whether files go into MP4.
    static bool LoadLibs();
    static bool HasContainer();
    // Bit rate (bit/s) for a quality preset; 0 for the encoder's default.
    static int64_t BitrateForQuality(int quality);
    // The name written as the encoding tool.
    static std::string ToolName();

private:
    std::string EncoderFailureText() const; // the file's reason, else the library's code
    static bool WriteAdts(void* self, const uint8_t* data, size_t size);

    bool libOK = false;
    bool container_ = false;
    const int16_t* Buffer = nullptr;
    uint64_t total_samples = 0;
    int sampleRateIndex_ = 4;
    AvAudioEncoder encoder_;
    OutFile FOut; // raw AAC only
};

} // namespace engine
