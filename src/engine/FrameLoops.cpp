/*
 * Runs three sample loops for audio blocks: mixing one stereo pair into another and silencing the
 * source, applying a gain to each side, and turning floats into clamped integers. Each public
 * function picks an AVX2 or a baseline build at the call through CV_FRAME_LOOP. The first two
 * share one inlined body between both builds, while the rounding loop has a separate vector body
 * that must give the same numbers as RoundClamped. Apart from the remembered processor test,
 * nothing is kept between calls.
 */
#include "engine/FrameLoops.h"

#include "engine/RoundFour.h"
#include "engine/Rounding.h"
#include "engine/Voices.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace engine {

namespace {

// Forced inlining lets this body take on the instruction set of the wrapper it lands in.
// __restrict promises that the four buffers do not overlap, so a caller must not mix a buffer into
// itself.
[[gnu::always_inline]] inline void AddAndClearFrames(float* __restrict ml, float* __restrict mr,
                                                     float* __restrict xl, float* __restrict xr, uint32_t from,
                                                     uint32_t to)
{
    for (uint32_t i = from; i < to; ++i) {
        ml[i] += xl[i];
        mr[i] += xr[i];
        xl[i] = 0;
        xr[i] = 0;
    }
}

[[gnu::always_inline]] inline void ScaleFramesIn(float* __restrict L, float* __restrict R, float gl, float gr,
                                                 uint32_t from, uint32_t to)
{
    for (uint32_t i = from; i < to; ++i) {
        L[i] *= gl;
        R[i] *= gr;
    }
}

// The product stays in single precision before it is widened; multiplying in double could round
// differently. With bounds -32768 and 32767, a product of 2.5 gives 2 and 40000 gives 32767.
[[gnu::always_inline]] inline int32_t RoundClamped(float v, float gain, double lo, double hi)
{
    return int32_t(std::clamp(RoundHalfEven(double(v * gain)), lo, hi));
}

void RoundClampedRowBaseline(const float* v, float gain, double lo, double hi, int32_t* out, uint32_t n)
{
    // For n = 10 the groups start at 0 and 4, and the second loop does 8 and 9.
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4)
        RoundClamped4(v + i, gain, lo, hi, out + i);
    for (; i < n; ++i)
        out[i] = RoundClamped(v[i], gain, lo, hi);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void AddAndClearAvx2(float* ml, float* mr, float* xl, float* xr, uint32_t from,
                                                     uint32_t to)
{
    AddAndClearFrames(ml, mr, xl, xr, from, to);
}

__attribute__((target("avx2"))) void ScaleFramesAvx2(float* L, float* R, float gl, float gr, uint32_t from,
                                                     uint32_t to)
{
    ScaleFramesIn(L, R, gl, gr, from, to);
}

// RoundClamped4's operations on four doubles to an instruction: the product in single precision,
// widened, rounded by the shift, clamped with the bounds first (a NaN passes as through
// std::clamp), truncated.
__attribute__((target("avx2"))) void RoundClampedRowAvx2(const float* v, float gain, double lo, double hi,
                                                         int32_t* out, uint32_t n)
{
    const __m128 g = _mm_set1_ps(gain);
    const __m256d shift = _mm256_set1_pd(kRoundHalfEvenShift), low = _mm256_set1_pd(lo), high = _mm256_set1_pd(hi);
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256d x = _mm256_cvtps_pd(_mm_mul_ps(_mm_loadu_ps(v + i), g));
        // The sum and the difference must stay two operations: simplified algebraically they would
        // return x unrounded.
        const __m256d r = _mm256_sub_pd(_mm256_add_pd(x, shift), shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm256_cvttpd_epi32(_mm256_min_pd(high, _mm256_max_pd(low, r))));
    }
    for (; i < n; ++i)
        out[i] = RoundClamped(v[i], gain, lo, hi);
}

// (Chosen here rather than by the loader: a loader-chosen function crashes the thread sanitizer's
// start-up.)
bool HaveAvx2()
{
    // The static asks once; later calls reuse the answer.
    static const bool avx2 = VoicePathSupported(VoicePath::Avx2);
    return avx2;
}
#endif

void AddAndClearBaseline(float* ml, float* mr, float* xl, float* xr, uint32_t from, uint32_t to)
{
    AddAndClearFrames(ml, mr, xl, xr, from, to);
}

void ScaleFramesBaseline(float* L, float* R, float gl, float gr, uint32_t from, uint32_t to)
{
    ScaleFramesIn(L, R, gl, gr, from, to);
}

} // namespace

// The loop `name` of the build the machine takes.
#if defined(__x86_64__)
#define CV_FRAME_LOOP(name) (HaveAvx2() ? name##Avx2 : name##Baseline)
#else
// Without AVX2 builds the name is settled at compile time.
#define CV_FRAME_LOOP(name) name##Baseline
#endif

void AddAndClear(float* ml, float* mr, float* xl, float* xr, uint32_t from, uint32_t to)
{
    CV_FRAME_LOOP(AddAndClear)(ml, mr, xl, xr, from, to);
}

void ScaleFrames(float* L, float* R, float gl, float gr, uint32_t from, uint32_t to)
{
    CV_FRAME_LOOP(ScaleFrames)(L, R, gl, gr, from, to);
}

void RoundClampedRow(const float* v, float gain, double lo, double hi, int32_t* out, uint32_t n)
{
    CV_FRAME_LOOP(RoundClampedRow)(v, gain, lo, hi, out, n);
}

} // namespace engine
