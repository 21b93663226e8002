#pragma once
// Plain loops over a block's frames, for the mixing and output stages. Each takes an AVX2 build of
// the same loop where the machine has it (eight floats or four doubles to an instruction instead of
// four or two), with the same operations in the same order: the results are the same bytes.

#include <cstdint>

namespace engine {

// ml += xl and mr += xr over frames [from, to); xl and xr are left silent.
void AddAndClear(float* ml, float* mr, float* xl, float* xr, uint32_t from, uint32_t to);

// L *= gl and R *= gr over frames [from, to).
void ScaleFrames(float* L, float* R, float gl, float gr, uint32_t from, uint32_t to);

// out[i] = int32_t(std::clamp(RoundHalfEven(double(v[i] * gain)), lo, hi)) for i < n (as
// RoundClamped4, which the baseline build uses).
void RoundClampedRow(const float* v, float gain, double lo, double hi, int32_t* out, uint32_t n);

} // namespace engine
