#pragma once
// Our own Monkey's Audio (APE, file version 3990) compressor, behind the compression interface
// the APE writer drives: create, start on a file, fill the compressor's input buffer by
// lock/unlock, finish (which completes header and seek table), destroy; then tag the file
// (ApeTag.h).
//
// File layout: descriptor (52 bytes), header (24 bytes), seek table (absolute offsets of the
// frames, room reserved at start), frames of 294912 blocks (the last one shorter), then the
// APEv2 tag when one is added. 16- and 24-bit PCM, mono or stereo, compression levels 1000 (fast)
// to 5000 (insane). The descriptor's MD5 field is left zero.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace engine::ape {

// Results of the compressor calls (0 = success).
enum ErrorCode : int {
    Success = 0,
    ErrorInvalidParameter = 1000,  // bad argument or call out of order
    ErrorUnsupportedFormat = 1001, // not 16/24-bit, 1 or 2 channels; or header/terminating data given
    ErrorOpenFile = 1002,
    ErrorWriteFile = 1003,
    ErrorNoAudio = 1004,      // finished without a single block: no file is left
    ErrorTooMuchAudio = 1005, // more audio than the reserved seek table or 32-bit offsets can hold
    ErrorUnencodable = 1006,  // a prediction residual outside the bitstream's range
};

// Compression levels.
enum : int {
    CompressionFast = 1000,
    CompressionNormal = 2000,
    CompressionHigh = 3000,
    CompressionExtraHigh = 4000,
    CompressionInsane = 5000,
};

inline constexpr uint16_t FileVersion = 3990;
inline constexpr uint32_t BlocksPerFrame = 73728 * 4;
inline constexpr uint32_t DescriptorBytes = 52;
inline constexpr uint32_t HeaderBytes = 24;
// Input size assumed when none is announced in advance (sizes the reserved seek table).
inline constexpr int64_t DefaultMaxAudioBytes = 0xFFFFFFFFLL;

// PCM input description (the WAVEFORMATEX fields).
struct WaveFormatEx
{
    uint16_t FormatTag = 0;
    uint16_t Channels = 0;
    uint32_t SamplesPerSec = 0;
    uint32_t AvgBytesPerSec = 0;
    uint16_t BlockAlign = 0;
    uint16_t BitsPerSample = 0;
    uint16_t ExtraSize = 0;
};

// Integer PCM format record; ErrorInvalidParameter for a null record or nonsensical values.
int FillWaveFormatEx(WaveFormatEx* format, int samplesPerSec, int bitsPerSample, int channels);

bool IsCompressionLevel(int level);

class FrameEncoder;

class Compressor
{
  public:
    // Blocks buffered per encoding step; divides BlocksPerFrame.
    static constexpr uint32_t ChunkBlocks = 8192;

    Compressor();
    // A started file that was never finished is removed.
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Creates the file and reserves header and seek table. maxAudioBytes < 0: size unknown
    // (DefaultMaxAudioBytes is reserved). Header data is not supported (headerBytes must be 0).
    int Start(const std::string& path, const WaveFormatEx& format, int64_t maxAudioBytes, int level,
              const void* headerData = nullptr, int headerBytes = 0);
    // Free input space at the end of the buffered data; nullptr (and 0) when no more input can
    // be taken (not started, failed, or the announced size is reached).
    uint8_t* LockBuffer(int& bytesAvailable);
    // Adds bytesAdded bytes written at the locked pointer; with process, a full buffer is
    // encoded. bytesAdded may not exceed the space last offered.
    int UnlockBuffer(int bytesAdded, bool process);
    // Encodes the rest, writes header and seek table and closes the file. Terminating data is
    // not supported (both sizes must be 0). With no audio at all the file is removed and
    // ErrorNoAudio returned; after any failure the file is removed too.
    int Finish(const void* terminatingData = nullptr, int terminatingBytes = 0, int wavTerminatingBytes = 0);

    uint32_t TotalFrames() const { return static_cast<uint32_t>(seekTable_.size()); }
    uint32_t SeekTableCapacity() const { return seekCapacity_; }

  private:
    enum class State { Idle, Started, Failed, Finished };

    int Fail(int code);
    int EncodeBuffered();
    int BeginFrame();
    int EndFrame();
    int DrainStream(bool all);
    int WriteHeaders();
    void RemoveFile();

    State state_ = State::Idle;
    std::string path_;
    std::FILE* file_ = nullptr;
    WaveFormatEx format_{};
    int level_ = CompressionNormal;
    uint64_t maxAudioBytes_ = 0;
    uint64_t bytesTaken_ = 0;
    uint32_t seekCapacity_ = 0;

    std::vector<uint8_t> input_;
    size_t fill_ = 0;
    size_t lastOffered_ = 0;
    std::vector<int32_t> ch0_;
    std::vector<int32_t> ch1_;
    std::unique_ptr<FrameEncoder> encoder_;

    std::vector<uint32_t> seekTable_;
    std::vector<uint8_t> stream_; // frame bytes not yet written
    bool frameOpen_ = false;
    uint32_t frameBlocks_ = 0;
    uint32_t finalFrameBlocks_ = 0;
    uint64_t frameBytes_ = 0; // written so far in the open frame
    uint32_t frameCrc_ = 0;
    uint64_t fileEnd_ = 0;
};

// The library's C-style entry points, one-to-one over Compressor.
using APE_COMPRESS_HANDLE = Compressor*;
APE_COMPRESS_HANDLE c_APECompress_Create(int* errorCode);
void c_APECompress_Destroy(APE_COMPRESS_HANDLE handle);
int c_APECompress_Start(APE_COMPRESS_HANDLE handle, const char* outputFilename,
                        const WaveFormatEx* inputFormat, int maxAudioBytes, int compressionLevel,
                        const void* headerData, int headerBytes);
unsigned char* c_APECompress_LockBuffer(APE_COMPRESS_HANDLE handle, int* bytesAvailable);
int c_APECompress_UnlockBuffer(APE_COMPRESS_HANDLE handle, int bytesAdded, bool process);
int c_APECompress_Finish(APE_COMPRESS_HANDLE handle, unsigned char* terminatingData, int terminatingBytes,
                         int wavTerminatingBytes);

} // namespace engine::ape
