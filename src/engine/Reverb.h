#pragma once
// Reverb: eight parallel stereo pairs of damped feedback comb filters fed with the sum of left and
// right, with a wet/dry mix and a stereo width. One TfReeverb per output of a play: index 0 the
// main output, c + 1 MIDI channel c.
//
// Use (set-up allocates; Process allocates nothing and works in place):
//   TfReeverb r;                       // 44100 Hz, amount 50, width 80, room 3
//   r.SetSampleRate(48000);            // resizes the combs
//   r.sampleframes = blockFrames;
//   r.SetAmount(30); r.SetWidth(80); r.SetRoomSize(3);
//   r.Process(left, right);            // one block of sampleframes frames
//   r.Process(left, right, frames);    // or an explicit frame count
// Parameters use the dialog's units: amount and width 0..100, room 0..5.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class TComb
{
  public:
    explicit TComb(int32_t bufferSize = 1) { SetBufferSize(bufferSize); }
    TComb(const TComb&) = delete; // the line may be its own
    TComb& operator=(const TComb&) = delete;
    // A line of its own, zeroed.
    void SetBufferSize(int32_t size);
    // The line at [memory, memory + size), which the caller keeps while the comb is used and zeroes
    // (or mutes the comb) before it is heard.
    void UseBuffer(float* memory, int32_t size);
    int32_t BufferSize() const { return fBufferSize; }
    void SetDamp(float a)
    {
        fDampA = a;
        fDampB = 1 - a;
        fDamp = a;
    }
    void SetFeedback(float f) { fFeedback = f; }
    float Feedback() const { return fFeedback; }
    void Mute();

    float Process(float x)
    {
        float out = FlushDenormal(fBuffer[fBufferIndex]);
        fFilterStore = FlushDenormal(out * fDampB + fFilterStore * fDampA);
        fBuffer[fBufferIndex] = fFilterStore * fFeedback + x;
        if (++fBufferIndex >= fBufferSize) fBufferIndex = 0;
        return out;
    }

  private:
    // Zero and denormal values (all exponent bits 0) read as 0 so decaying tails stay fast.
    static float FlushDenormal(float v)
    {
        uint32_t bits;
        static_assert(sizeof bits == sizeof v);
        __builtin_memcpy(&bits, &v, sizeof v);
        return (bits & 0x7F800000u) == 0 ? 0.0f : v;
    }

    float fFeedback = 0;
    float fFilterStore = 0;
    float fDampA = 0, fDampB = 1;
    std::vector<float> own_;
    float* fBuffer = nullptr;
    int32_t fBufferSize = 0;
    int32_t fBufferIndex = 0;
    float fDamp = 0;
};

class TfReeverb
{
  public:
    static constexpr int kCombPairs = 8;
    // Comb lengths at 44100 Hz; each right comb is 23 samples longer.
    static constexpr std::array<int32_t, kCombPairs> kCombLengths = {1116, 1188, 1277, 1356,
                                                                     1422, 1491, 1557, 1617};
    static constexpr int32_t kStereoSpread = 23;

    TfReeverb() : TfReeverb(44100) {}
    // silent false leaves the lines unwritten, for a reverb that starts switched off: Mute() makes
    // them silent when it is switched on, and a play's set-up saves writing 100 KB per output.
    explicit TfReeverb(float sampleRate, bool silent = true);
    TfReeverb(const TfReeverb&) = delete; // the combs point into its memory
    TfReeverb& operator=(const TfReeverb&) = delete;

    void Mute();
    void Process(float* left, float* right) { Process(left, right, uint32_t(sampleframes)); }
    void Process(float* left, float* right, uint32_t frames);

    void SetAmount(float v);
    void SetWidth(float v);
    void SetRoomSize(float v);
    void SetSampleRate(float rate);
    int GetAmount() const;
    int GetWidth() const;
    int GetRoom() const;

    float SampleRate() const { return fSampleRate; }
    float Gain() const { return fGain; }
    float Wet() const { return fWet; }
    float Wet1() const { return fWet1; }
    float Wet2() const { return fWet2; }
    float Dry() const { return fDry; }
    float RoomSize() const { return fRoomSize; }
    const TComb& Comb(int pair, int side) const { return fComb[pair][side]; }

    int32_t sampleframes = 0;

  private:
    void BufferRezize(bool silent = true);
    void UpdateWet();

    float fSampleRate = 44100;
    float fGain = 0.05f;
    float fRoomSize = 0.95f;
    float fDamp = 0.05f;
    float fWet = 0.5f, fWet1 = 0, fWet2 = 0;
    float fDry = 0.5f;
    float fWidth = 0.8f;
    std::array<std::array<TComb, 2>, kCombPairs> fComb;
    // Every comb's line, one after the other in one block.
    std::unique_ptr<float[]> combMemory_;
    std::array<int32_t, 2 * kCombPairs> combSizes_{};
};

// Reverb settings of one output. The dialog writes them; a running engine follows changes at
// its next block (hence atomics).
struct TReverbSettings
{
    std::atomic<int32_t> Amount{50};
    std::atomic<int32_t> Room{3};
    std::atomic<int32_t> Width{80};
    std::atomic<bool> Enabled{false};
    std::atomic<bool> Defined{false};

    void ResetToDefaults();
};

// Index 0 the main output, c + 1 MIDI channel c.
inline constexpr int kEffectOutputs = 33;
extern std::array<TReverbSettings, kEffectOutputs> ReverbSettings;

} // namespace engine
