#pragma once
// WAV output: the header of a render file (16- or 24-bit PCM, or 32-bit float), the conversion of
// mixing-buffer frames into the file's sample format, and a writer that patches the sizes when
// the render is complete.
//
// Mixing buffers hold floats where 16-bit full scale is 32767.
#include "platform/FileAccess.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace engine {

// WavBitDepth values.
enum : int { WavBits16 = 0, WavBits24 = 1, WavBitsFloat = 2 };

// Bytes of one stereo frame in the file: 4, 6 or 8.
uint32_t WavFrameBytes(int bitDepth);
// The header with both sizes 0 (44 bytes for PCM, 46 for float).
std::vector<uint8_t> WavHeader(int bitDepth, uint32_t sampleRate);
// Offset of the data-size field (40 for PCM, 42 for float).
uint32_t WavDataSizeOffset(int bitDepth);
// RIFF size for a given number of data bytes (data + 36, or + 38 for float).
uint32_t WavRiffSize(int bitDepth, uint32_t dataBytes);

// One sample of the mixing buffer in the file's format.
int16_t ToWav16(float v);
int32_t ToWav24(float v); // already scaled by 256 and limited to -8388608..8388352

// Converts n frames of left/right mixing samples into interleaved file frames at dst
// (n x WavFrameBytes bytes).
void ConvertFrames(const float* left, const float* right, uint32_t n, int bitDepth, uint8_t* dst);

// A WAV file being written. The bytes go to a temporary beside the file and replace it only when
// Finish completes it, so a failed or killed render leaves the previous file whole. Writes are
// buffered by stdio; a write error is remembered (ErrorText says why) and reported by Finish.
class WavFileWriter
{
  public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    bool Open(const std::string& path, int bitDepth, uint32_t sampleRate);
    bool IsOpen() const { return file_ != nullptr; }
    // Why the last Open, Write or Finish failed (the system's words).
    const std::string& ErrorText() const { return error_; }
    // Appends data bytes; false once anything failed, or when the file would pass the 4 GiB the
    // WAV sizes can hold (LimitReached: the file written so far stays valid).
    bool Write(const void* data, std::size_t bytes);
    // Patches the RIFF and data sizes, closes and puts the file in place. False (and nothing left
    // behind) when any write failed.
    bool Finish();
    // Closes and removes what was written; the previous file stays.
    void Abandon();

    uint32_t DataBytes() const { return dataBytes_; }
    bool Failed() const { return failed_; }
    bool LimitReached() const { return limitReached_; }
    const std::string& Path() const { return path_; }

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string error_;
    int bitDepth_ = WavBits16;
    uint32_t dataBytes_ = 0;
    bool failed_ = false;
    bool limitReached_ = false;
    platform::PartialFile partial_;
};

} // namespace engine
