#include "engine/Reverb.h"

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
    fBufferSize = std::max<int32_t>(size, 1);
    fBuffer.assign(size_t(fBufferSize), 0.0f);
    fBufferIndex = 0;
}

void TComb::Mute()
{
    std::fill(fBuffer.begin(), fBuffer.end(), 0.0f);
    fFilterStore = 0;
}

TfReeverb::TfReeverb()
{
    for (int i = 0; i < kCombPairs; ++i) {
        fComb[i][0].SetBufferSize(kCombLengths[i]);
        fComb[i][1].SetBufferSize(kCombLengths[i] + kStereoSpread);
    }
    fSampleRate = 44100;
    fGain = 0.05f;
    fWet = 0.5f;
    fDry = 0.5f;
    fDamp = 0.05f;
    fWidth = 0.8f;
    SetRoomSize(3);
    UpdateWet();
    Mute();
}

void TfReeverb::Mute()
{
    for (auto& pair : fComb)
        for (auto& c : pair)
            c.Mute();
}

void TfReeverb::Process(float* left, float* right, uint32_t frames)
{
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
    fWet1 = (fWidth * 0.5f + 0.5f) * fWet;
    fWet2 = fWet * (1 - fWidth) * 0.5f;
}

void TfReeverb::SetRoomSize(float v)
{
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

void TfReeverb::BufferRezize()
{
    const float factor = fSampleRate / 44100.0f;
    for (int i = 0; i < kCombPairs; ++i) {
        fComb[i][0].SetBufferSize(int32_t(std::nearbyint(factor * float(kCombLengths[i]))));
        fComb[i][1].SetBufferSize(int32_t(std::nearbyint(factor * float(kCombLengths[i] + kStereoSpread))));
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
