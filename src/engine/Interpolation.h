#pragma once
// Reading a sample between its frames: 3-point (quadratic through the previous, current and next
// frame) and band-limited (windowed-sinc wing sums over the small filter table).
#include "engine/EngineTables.h"

#include <cstdint>

namespace engine {

// Frames of one channel of a sample; Stride 2 reads one side of interleaved stereo.
struct FrameReader
{
    const int16_t* x;
    int stride;
    int32_t operator[](int64_t j) const { return x[j * stride]; }
};

[[gnu::always_inline]] inline int32_t Interpolate3(const FrameReader& x, int64_t prev, int64_t idx, int64_t next, int64_t wf)
{
    const int64_t t = wf & 32767;
    const int64_t t2 = (t * t) >> 15;
    const int64_t a = (t2 - t) / 2;
    const int64_t b = (t2 + t) / 2;
    const int64_t c = t2 - 32768;
    return static_cast<int32_t>((x[prev] * a - x[idx] * c + x[next] * b + 16384) >> 15);
}

// Loop and end bounds the right wing honours.
struct WingBounds
{
    bool loop;
    int64_t sLoop, eLoop, size;
};

[[gnu::always_inline]] inline int32_t SmallFilterCoef(int ix, int frac)
{
    // the product is rounded toward zero
    return SmallFilterImp[ix] + (SmallFilterImpD[ix] * frac) / 128;
}

// Two channels read at the same position with the same coefficients (interleaved stereo, or a
// stereo partner that follows its voice): the coefficient work is shared.
struct Pair
{
    int32_t a, b;
};

[[gnu::always_inline]] inline int32_t Scale(int64_t sum, int32_t lpScl)
{
    return static_cast<int32_t>((((sum * lpScl) >> 2) + 4096) >> 13);
}

// One wing of the sum: taps from filter position pos in steps of stride, frames j, j + dir, ...
// Fast path when the whole wing lies inside the data (no loop wrap, no end, no frame 0).
template <int Dir, bool Two>
[[gnu::always_inline]] inline void Wing(const FrameReader& xa, const FrameReader& xb, int64_t j, int pos, int stride,
                 const WingBounds& wb, int32_t& sa, int32_t& sb)
{
    constexpr int end = kSmallFilterNwing * 128;
    if (pos >= end) return;
    const int taps = (end - pos + stride - 1) / stride;
    const bool inside =
        Dir < 0 ? j - taps + 1 >= 1 : (wb.loop ? j + taps - 1 <= wb.eLoop : j + taps - 1 < wb.size);
    if (inside) {
        const int16_t* a = xa.x + j * xa.stride;
        const int16_t* b = xb.x + j * xb.stride;
        const int da = Dir * xa.stride, db = Dir * xb.stride;
        for (int t = 0; t < taps; ++t, pos += stride, a += da, b += db) {
            const int32_t c = SmallFilterCoef(pos >> 7, pos & 127);
            sa += (c * *a) >> 14;
            if (Two) sb += (c * *b) >> 14;
        }
        return;
    }
    for (; pos < end; pos += stride) {
        if (Dir < 0) {
            if (j < 1) break;
        } else if (!wb.loop && j >= wb.size) {
            break;
        }
        const int32_t c = SmallFilterCoef(pos >> 7, pos & 127);
        sa += (c * xa[j]) >> 14;
        if (Two) sb += (c * xb[j]) >> 14;
        if (Dir < 0) {
            --j;
        } else if (++j > wb.eLoop && wb.loop) {
            j = wb.sLoop;
        }
    }
}

// Step below 1: the filter at its own rate (stride 256 coefficients per frame).
template <bool Two = true>
[[gnu::always_inline]] inline Pair InterpolateUp2(const FrameReader& xa, const FrameReader& xb, int64_t idx, int64_t next,
                           int64_t wf, int32_t lpScl, const WingBounds& wb)
{
    int32_t sa = 0, sb = 0;
    const int p = static_cast<int>(wf & 32767);
    Wing<-1, Two>(xa, xb, idx, p, kSmallFilterNpc * 128, wb, sa, sb);
    const int ph = static_cast<int>((-wf) & 32767);
    Wing<1, Two>(xa, xb, next, ph == 0 ? kSmallFilterNpc * 128 : ph, kSmallFilterNpc * 128, wb, sa, sb);
    return {Scale(sa, lpScl), Scale(sb, lpScl)};
}

// Step 1 or more: the filter stretched by the step (stride dhb) so it also removes what would alias.
template <bool Two = true>
[[gnu::always_inline]] inline Pair InterpolateDown2(const FrameReader& xa, const FrameReader& xb, int64_t idx, int64_t next,
                             int64_t wf, int32_t lpScl, int32_t dhb, const WingBounds& wb)
{
    int32_t sa = 0, sb = 0;
    const int64_t p = wf & 32767;
    Wing<-1, Two>(xa, xb, idx, static_cast<int>((p * dhb) >> 15), dhb, wb, sa, sb);
    const int64_t ph = (-wf) & 32767;
    int pos = static_cast<int>((ph * dhb) >> 15);
    if (ph == 0) pos += dhb;
    Wing<1, Two>(xa, xb, next, pos, dhb, wb, sa, sb);
    return {Scale(sa, lpScl), Scale(sb, lpScl)};
}

[[gnu::always_inline]] inline int32_t InterpolateUp(const FrameReader& x, int64_t idx, int64_t next, int64_t wf, int32_t lpScl,
                             const WingBounds& wb)
{
    return InterpolateUp2<false>(x, x, idx, next, wf, lpScl, wb).a;
}

[[gnu::always_inline]] inline int32_t InterpolateDown(const FrameReader& x, int64_t idx, int64_t next, int64_t wf, int32_t lpScl,
                               int32_t dhb, const WingBounds& wb)
{
    return InterpolateDown2<false>(x, x, idx, next, wf, lpScl, dhb, wb).a;
}

} // namespace engine
