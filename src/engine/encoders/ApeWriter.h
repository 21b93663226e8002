#pragma once
// APE (Monkey's Audio) writer: feeds the engine's stereo blocks to our own APE compressor through
// its lock/unlock buffer interface, then adds an APEv2 tag. The compressor writes the file.
#include "engine/encoders/EncodedOut.h"
#include "engine/encoders/ape/ApeCompress.h"
#include "platform/FileAccess.h"

#include <string>

namespace engine {

class TMACOut final : public TEncodedOut
{
  public:
    TMACOut();
    ~TMACOut() override;

    // BitsPerSample: 16 or 24 (24-bit samples are 3 little-endian bytes).
    bool Prepare(const std::string& FileName, uint32_t SamplesPerSec, uint16_t BitsPerSample,
                 const void* StereoBuffer);
    bool Prepare(const WriterSettings& s) override;
    // Len: bytes in the buffer.
    bool DoOutput(uint32_t Len) override;
    bool Done() override;
    void Abort() override;
    uint32_t CountPerFrame() const override { return 2u * FBitsPerSample / 8u; }

    // 1000 (fast) to 5000 (insane) in steps of 1000; any other value stores 2000.
    int32_t CompressionLevel() const { return FCompressionLevel; }
    void SetCompressionLevel(int32_t v) { FCompressionLevel = ape::IsCompressionLevel(v) ? v : 2000; }
    // Input size announced to the compressor (-1: unknown).
    int32_t MaxAudioBytes() const { return FMaxAudioBytes; }
    void SetMaxAudioBytes(int32_t v) { FMaxAudioBytes = v; }

  private:
    void DestroyCompressor();
    // The file's own reason for a write the file refused, else the library's code.
    static std::string FailureText(int result, int err);

    platform::PartialFile partial_; // the compressor writes here until Done puts it in place

    ape::APE_COMPRESS_HANDLE FHandle = nullptr;
    int32_t ErrorCode = 0;
    const uint8_t* Buffer = nullptr;
    ape::WaveFormatEx WaveFormatEx{};
    int32_t FCompressionLevel = 2000;
    int32_t FMaxAudioBytes = -1;
    std::string FFileName;
    uint16_t FBitsPerSample = 16;
};

} // namespace engine
