/*
 * Adds reverb to stereo blocks in place: the scaled sum of left and right runs through all the
 * comb pairs, and their outputs are blended with the dry signal. The setters turn dialog units
 * into the factors Process reads, and amount and width meet in UpdateWet because both shape the
 * same two wet gains. The sample rate decides the comb lengths, so setting it points every comb
 * into one block of memory owned by the reverb. That step may allocate and moves the lines, so it
 * must not overlap Process.
 */
#include "engine/Reverb.h"

#include "platform/Prefault.h"

#include <algorithm>
#include <cmath>

namespace engine {

std::array<TReverbSettings, kEffectOutputs> ReverbSettings;

void TReverbSettings::ResetToDefaults()
{
    Amount = 50;
    Room = 3;
    Width = 80;
    Enabled = false;
    Defined = false;
}

void TComb::SetBufferSize(int32_t size)
{
    // At least one sample, because a comb reads its line before it checks the index.
    fBufferSize = std::max<int32_t>(size, 1);
    own_.assign(size_t(fBufferSize), 0.0f);
    fBuffer = own_.data();
    fBufferIndex = 0;
}

void TComb::UseBuffer(float* memory, int32_t size)
{
    own_ = {};
    fBuffer = memory;
    fBufferSize = size;
    fBufferIndex = 0;
}

void TComb::Mute()
{
    std::fill_n(fBuffer, fBufferSize, 0.0f);
    fFilterStore = 0;
}

TfReeverb::TfReeverb(float sampleRate, bool silent)
{
    fSampleRate = sampleRate;
    BufferRezize(silent);
    fGain = 0.05f;
    fWet = 0.5f;
    fDry = 0.5f;
    fDamp = 0.05f;
    fWidth = 0.8f;
    // Needs fDamp set first, since it hands both feedback and damping to the combs.
    SetRoomSize(3);
    UpdateWet(); // the combs start silent where BufferRezize zeroed their lines
}

void TfReeverb::Mute()
{
    for (auto& pair : fComb)
        for (auto& c : pair)
            c.Mute();
}

void TfReeverb::Process(float* left, float* right, uint32_t frames)
{
    // With no wet part the block stays untouched and the combs stand still, keeping whatever tail
    // they hold.
    if (fWet == 0) return;
    for (uint32_t i = 0; i < frames; ++i) {
        const float in = (left[i] + right[i]) * fGain;
        float outL = 0, outR = 0;
        for (auto& pair : fComb) {
            outL += pair[0].Process(in);
            outR += pair[1].Process(in);
        }
        const float l = left[i], r = right[i];
        left[i] = outL * fWet1 + outR * fWet2 + fDry * l;
        right[i] = outR * fWet1 + outL * fWet2 + fDry * r;
    }
}

void TfReeverb::SetAmount(float v)
{
    fWet = v / 100;
    fDry = 1 - fWet;
    fGain = fWet * 0.1f + 0.03f;
    UpdateWet();
}

void TfReeverb::SetWidth(float v)
{
    fWidth = v / 100;
    UpdateWet();
}

void TfReeverb::UpdateWet()
{
    // The two gains add up to fWet: at wet 0.5 and width 0.8 they are 0.45 and 0.05, and at width
    // 1 nothing crosses sides.
    fWet1 = (fWidth * 0.5f + 0.5f) * fWet;
    fWet2 = fWet * (1 - fWidth) * 0.5f;
}

void TfReeverb::SetRoomSize(float v)
{
    // Room 0 to 5 gives a feedback of 0.92 to 0.97; from 1 upwards the tail would not decay.
    fRoomSize = v * 0.01f + 0.92f;
    for (auto& pair : fComb)
        for (auto& c : pair) {
            c.SetFeedback(fRoomSize);
            c.SetDamp(fDamp);
        }
}

void TfReeverb::SetSampleRate(float rate)
{
    fSampleRate = rate;
    BufferRezize();
}

void TfReeverb::BufferRezize(bool silent)
{
    const float factor = fSampleRate / 44100.0f;
    std::array<int32_t, 2 * kCombPairs> sizes{};
    std::size_t total = 0;
    for (int i = 0; i < kCombPairs; ++i)
        for (int side = 0; side < 2; ++side) {
            const int32_t length = kCombLengths[i] + (side ? kStereoSpread : 0);
            // At 48000 Hz the 1116-sample line becomes 1215 samples.
            const int32_t size = std::max<int32_t>(int32_t(std::nearbyint(factor * float(length))), 1);
            sizes[std::size_t(2 * i + side)] = size;
            total += std::size_t(size);
        }
    // A play makes a reverb for every output: one block each, its pages mapped in one request,
    // rather than sixteen lines whose pages trap one by one.
    if (!combMemory_ || sizes != combSizes_) {
        combMemory_ = std::make_unique_for_overwrite<float[]>(total);
        if (silent) platform::PrefaultForWriting(combMemory_.get(), total * sizeof(float));
        combSizes_ = sizes;
    }
    // Also clears a block kept from before, when the sizes did not change.
    if (silent) std::fill_n(combMemory_.get(), total, 0.0f);
    float* line = combMemory_.get();
    for (int i = 0; i < kCombPairs; ++i)
        for (int side = 0; side < 2; ++side) {
            const int32_t size = sizes[std::size_t(2 * i + side)];
            fComb[i][side].UseBuffer(line, size);
            line += size;
        }
}

int TfReeverb::GetAmount() const
{
    return int(std::nearbyint(fWet * 100));
}
int TfReeverb::GetWidth() const
{
    return int(std::nearbyint(fWidth * 100));
}
int TfReeverb::GetRoom() const
{
    return int(std::nearbyint((fRoomSize - 0.92f) / 0.01f));
}

} // namespace engine
