#pragma once
// Rounding halves to even and clamping, four floats at once, for the output's conversion loops.

#include "engine/Rounding.h"

#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

// out[i] = int32_t(std::clamp(RoundHalfEven(double(v[i] * gain)), lo, hi)) for i = 0 ... 3, with
// the same operations. The bounds go first into max and min, so that a NaN passes the clamp as it
// does std::clamp's (and converts to INT32_MIN, as the scalar conversion does).
[[gnu::always_inline]] inline void RoundClamped4(const float* v, float gain, double lo, double hi, int32_t* out)
{
#if defined(__SSE2__)
    const __m128 x = _mm_mul_ps(_mm_loadu_ps(v), _mm_set1_ps(gain));
    const __m128d shift = _mm_set1_pd(kRoundHalfEvenShift), low = _mm_set1_pd(lo), high = _mm_set1_pd(hi);
    __m128d a = _mm_cvtps_pd(x), b = _mm_cvtps_pd(_mm_movehl_ps(x, x));
    a = _mm_min_pd(high, _mm_max_pd(low, _mm_sub_pd(_mm_add_pd(a, shift), shift)));
    b = _mm_min_pd(high, _mm_max_pd(low, _mm_sub_pd(_mm_add_pd(b, shift), shift)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b)));
#else
    for (int i = 0; i < 4; ++i) out[i] = int32_t(std::clamp(RoundHalfEven(double(v[i] * gain)), lo, hi));
#endif
}

} // namespace engine
