// 3-point reading of sixteen samples at once, for processors with 512-bit vectors. The eight-sample
// group loops of the block renderer take whatever these leave.
#pragma once

#include <cstdint>

namespace engine {

// Whether this processor runs the sixteen-sample groups.
bool WideReadingSupported();

// What a run of groups of a mono voice reads: its frames (and a partner's at the same places), the
// last frame index whose next frame may be read, and the chunk's steps and amplitudes.
struct WideReadInput
{
    const int16_t* wave;
    const int16_t* partnerWave; // null without a partner
    bool scaled;                // a bank voice: its samples take their amplitudes here
    int64_t limit;
    const uint32_t* inc; // per sample, unread where stepsUniform
    bool stepsUniform;
    uint32_t step; // where stepsUniform
    const float* amp;
};

// Groups of sixteen samples from sample k on while no sample needs a check and every step is at
// most two frames (so that a group's frames lie within 32 of its first); the rest is left to the
// caller. Writes the voice's samples to a (the partner's to b) and moves position on; returns the
// sample after the last group read. Gives the eight-sample groups' integers to the bit.
int ReadPlainGroups16(const WideReadInput& in, int64_t& position, float* a, float* b, int k, int n);

} // namespace engine
