#pragma once
// MIDI controller state of the 32 channels (two ports of 16). Loudness and pan controllers move
// smoothly: a change ramps by 0.001 per sample while the channel has a sounding voice.
#include <array>
#include <cstdint>

namespace engine {

constexpr int kChannels = 32;
constexpr float kDefaultPitchWheelFactor = 0.024414063f; // cents per wheel unit: +-2 semitones
constexpr float kRampStep = 0.001f;

// One smoothed controller of one channel.
struct TController
{
    float Val = 0;              // current value
    float Delta = 0;            // subtracted per sample while ramping
    uint8_t Target = 0;         // last raw MIDI value
    bool NewVal = false;        // a ramp is running
    bool Init = true;           // the next change is applied at once
    int16_t MaxIx = 0;          // ramp length in samples
    int16_t Ix = 0;             // ramp position
    uint32_t When = 0xFFFFFFFF; // tick of the last change

    // One sample of a running ramp (volume, expression, pressure).
    void Step()
    {
        if (!NewVal) return;
        Val -= Delta;
        if (Val < 0) {
            Val = 0;
            NewVal = false;
        } else if (++Ix >= MaxIx) {
            Val = EndValue;
            NewVal = false;
        }
    }
    float EndValue = 0; // where the ramp lands (removes float drift at its end)
};
using TControllers = std::array<TController, kChannels>;

// The pan of one channel: linear law, left 0.5 - Val, right 1 - left.
struct TPanEntry
{
    float Val = 0;
    float Delta = 0;
    float Left = 0.5f;
    float Right = 0.5f;
    uint8_t Raw = 64;       // last raw value received
    uint8_t Effective = 64; // after the track's offset
    bool Ramping = false;
    bool InitNext = true;
    int16_t MaxIx = 0;
    int16_t Ix = 0;
    float EndValue = 0;

    void Step()
    {
        if (!Ramping) return;
        Val -= Delta;
        if (++Ix >= MaxIx) {
            Ramping = false;
            Val = EndValue;
        }
        Left = 0.5f - Val;
        Right = 1.0f - Left;
    }
};

} // namespace engine
