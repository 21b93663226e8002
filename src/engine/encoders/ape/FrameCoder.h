#pragma once
// The per-frame coding stages of a Monkey's Audio (file version 3990) stream, written as the exact
// inverse of what a decoder does: the decoder runs entropy decoding, then the NN filters (first to
// last), then the adaptive predictor, then stereo reconstruction. Every stage restarts at a frame
// boundary. All arithmetic mirrors the decoder bit for bit, including its wrap-arounds.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::ape {

// Carry-propagating range encoder (31-bit window, byte output, renormalised below 2^23), matched
// to the decoder that skips the first byte of the stream and reads 31 bits ahead.
class RangeEncoder
{
  public:
    // Appends the stream to `out`; the first byte written is the leading byte the decoder skips.
    void Start(std::vector<uint8_t>& out);
    // Symbol occupying [cum, cum + freq) of `total`.
    void EncodeFreq(uint32_t freq, uint32_t cum, uint32_t total);
    // Same with total = 2^shift.
    void EncodeShift(uint32_t freq, uint32_t cum, int shift);
    // Emits the bytes the decoder reads ahead after the last symbol.
    void Finish();

  private:
    void Normalize();
    void ShiftLow();

    std::vector<uint8_t>* out_ = nullptr;
    uint64_t low_ = 0;
    uint32_t range_ = 0;
    uint8_t cache_ = 0;
    uint32_t pending_ = 0;
};

// Adaptive coding of one channel's residuals (the 3990 scheme: an overflow symbol from a fixed
// table, then a uniform base below a pivot that follows the running magnitude).
class ResidualCoder
{
  public:
    void Reset();
    void Encode(RangeEncoder& rc, int32_t value);

  private:
    void Adapt(uint32_t x);

    uint32_t k_ = 10;
    uint32_t ksum_ = 16384;
};

// One sign-sign LMS filter stage on int16 history (orders 16 to 1280). Encode() takes what the
// decoder's stage outputs and gives what it must be fed.
class NnFilter
{
  public:
    NnFilter(int order, int fracBits);
    void Reset();
    void EncodeBlock(int32_t* data, size_t count);

  private:
    int32_t EncodeOne(int32_t out);
    void Slide();

    static constexpr size_t Window = 512;

    int order_;
    int fracBits_;
    std::vector<int16_t> coeffs_;
    std::vector<int16_t> delay_; // clipped outputs, newest at pos_-1
    std::vector<int16_t> adapt_; // adaption steps, newest at pos_-1
    size_t pos_ = 0;
    int32_t avg_ = 0;
};

// The adaptive predictor run after the NN filters. For stereo the channels are Y (difference)
// then X (mid), interleaved sample by sample. The arithmetic wraps around like the decoder's: in
// 32 bits, except for 24-bit stereo at the insane level, where the decoder works in 64 bits
// (`Value` = int32_t or int64_t).
template <typename Value> class Predictor
{
  public:
    void Reset();
    // In place: decorrelated Y/X samples in, residuals out. False when a residual does not fit
    // the 32 bits the bitstream carries (only possible in 64-bit arithmetic).
    bool EncodeStereo(int32_t* y, int32_t* x, size_t count);
    bool EncodeMono(int32_t* data, size_t count);

  private:
    static constexpr int HistorySize = 512;
    static constexpr int Size = 50;

    Value EncodeFilter(Value target, int filter, int delayA, int delayB, int adaptA, int adaptB);
    void Advance();

    std::array<Value, HistorySize + Size> history_{};
    Value* buf_ = history_.data();
    Value lastA_[2] = {};
    Value filterA_[2] = {};
    Value filterB_[2] = {};
    Value coeffsA_[2][4] = {};
    Value coeffsB_[2][5] = {};
};

// Whether the decoder runs the stereo predictor in 64 bits for this format.
bool UsesWidePredictor(int level, int bitsPerSample);

// Standard CRC-32 (reflected, polynomial 0xEDB88320), incremental: start with 0xFFFFFFFF and
// complement at the end.
uint32_t Crc32Update(uint32_t state, const uint8_t* data, size_t size);

// Encodes the samples of one frame chunk by chunk into a stream of bytes (CRC word excluded).
class FrameEncoder
{
  public:
    // level 1000..5000, channels 1 or 2, bits 16 or 24.
    FrameEncoder(int level, int channels, int bitsPerSample);

    void BeginFrame(std::vector<uint8_t>& out);
    // ch0/ch1: left/right (or mono in ch0) as signed integers; the arrays are used as scratch.
    bool EncodeChunk(int32_t* ch0, int32_t* ch1, size_t count);
    // Flushes the range coder.
    void EndFrame();

  private:
    int channels_;
    std::vector<std::array<NnFilter, 2>> filters_; // first stage first
    bool widePredictor_;
    Predictor<int32_t> predictor32_;
    Predictor<int64_t> predictor64_;
    RangeEncoder rc_;
    ResidualCoder coderY_;
    ResidualCoder coderX_;
    std::vector<uint8_t>* out_ = nullptr;
};

} // namespace engine::ape
