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

inline int32_t Interpolate3(const FrameReader& x, int64_t prev, int64_t idx, int64_t next, int64_t wf)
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

inline int32_t SmallFilterCoef(int ix, int frac)
{
    // the product is rounded toward zero
    return SmallFilterImp[ix] + (SmallFilterImpD[ix] * frac) / 128;
}

// Step below 1: the filter runs at its own rate.
inline int32_t InterpolateUp(const FrameReader& x, int64_t idx, int64_t next, int64_t wf, int32_t lpScl,
                             const WingBounds& wb)
{
    int64_t sum = 0;
    const int p = static_cast<int>(wf & 32767);
    int frac = p & 127;
    int ix = p >> 7;
    for (int64_t j = idx; ix < kSmallFilterNwing && j >= 1; --j, ix += kSmallFilterNpc)
        sum += (static_cast<int64_t>(SmallFilterCoef(ix, frac)) * x[j]) >> 14;
    const int ph = static_cast<int>((-wf) & 32767);
    frac = ph & 127;
    ix = ph == 0 ? kSmallFilterNpc : ph >> 7;
    for (int64_t j = next; ix < kSmallFilterNwing; ix += kSmallFilterNpc) {
        if (!wb.loop && j >= wb.size)
            break;
        sum += (static_cast<int64_t>(SmallFilterCoef(ix, frac)) * x[j]) >> 14;
        if (++j > wb.eLoop && wb.loop)
            j = wb.sLoop;
    }
    return static_cast<int32_t>((((sum * lpScl) >> 2) + 4096) >> 13);
}

// Step 1 or more: the filter is stretched by the step (stride dhb) so it also removes what would alias.
inline int32_t InterpolateDown(const FrameReader& x, int64_t idx, int64_t next, int64_t wf, int32_t lpScl,
                               int32_t dhb, const WingBounds& wb)
{
    constexpr int end = kSmallFilterNwing * 128;
    int64_t sum = 0;
    const int64_t p = wf & 32767;
    int pos = static_cast<int>((p * dhb) >> 15);
    for (int64_t j = idx; pos < end && j >= 1; --j, pos += dhb)
        sum += (static_cast<int64_t>(SmallFilterCoef(pos >> 7, pos & 127)) * x[j]) >> 14;
    const int64_t ph = (-wf) & 32767;
    pos = static_cast<int>((ph * dhb) >> 15);
    if (ph == 0)
        pos += dhb;
    for (int64_t j = next; pos < end; pos += dhb) {
        if (!wb.loop && j >= wb.size)
            break;
        sum += (static_cast<int64_t>(SmallFilterCoef(pos >> 7, pos & 127)) * x[j]) >> 14;
        if (++j > wb.eLoop && wb.loop)
            j = wb.sLoop;
    }
    return static_cast<int32_t>((((sum * lpScl) >> 2) + 4096) >> 13);
}

} // namespace engine
