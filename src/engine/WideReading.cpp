// Sixteen 3-point samples per group: the weights are worked out as 16-bit pairs and each sample's
// frames are picked out of the 33 frames after the group's first with word permutes, where the
// eight-sample groups need twice as many instructions per sample. The arithmetic is the same
// integer for integer (see Interpolate3).
#include "engine/WideReading.h"

#include "engine/UniformGroups.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define CV_WIDE_PATH 1
#define CV_AVX512 __attribute__((target("avx512f,avx512bw")))
#define CV_WIDE_INLINE [[gnu::always_inline]] inline CV_AVX512
#else
#define CV_WIDE_PATH 0
#endif

namespace engine {

#if CV_WIDE_PATH

bool WideReadingSupported()
{
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

namespace {

constexpr int kFrameBits = 15;
constexpr int64_t kTwoFrames = int64_t(2) << kFrameBits;
constexpr int kGroup = 16;
// the highest frame a group reads, from its first: 15 steps of at most two frames, and the next
constexpr int kGroupReach = 2 * (kGroup - 1) + 1;

// The 16-bit words of the low half of each 32-bit lane, in both halves.
CV_WIDE_INLINE __m512i LowWordTwice(__m512i x)
{
    // bytes 0 1 0 1, 4 5 4 5, ... of each 128-bit lane
    const __m512i pattern = _mm512_set4_epi64(0x0D0C0D0C09080908LL, 0x0504050401000100LL,
                                              0x0D0C0D0C09080908LL, 0x0504050401000100LL);
    return _mm512_shuffle_epi8(x, pattern);
}

// The 3-point weights of sixteen phases t (held in both halves of each lane) as 16-bit pairs for
// multiply-adds: (a, b) with a on the previous frame and b on the next, and (0, c) for the current:
// t2 = t * t >> 15, a = (t2 - t) / 2 toward zero, b = (t2 + t) / 2, c = t2 - 32768.
struct Weights16
{
    __m512i ab, c;
};

CV_WIDE_INLINE Weights16 WeightsOf16(__m512i tt)
{
    constexpr __mmask32 kLow = 0x55555555u;
    // (2t * t) >> 16 is t * t >> 15: 2t fits 16 bits unsigned
    const __m512i t2 = _mm512_mulhi_epu16(_mm512_add_epi16(tt, tt), tt);
    // low words t - t2 (at least 0), high words t + t2 (below 65536)
    const __m512i y = _mm512_mask_sub_epi16(_mm512_add_epi16(tt, t2), kLow, tt, t2);
    const __m512i half = _mm512_srli_epi16(y, 1);
    Weights16 w;
    w.ab = _mm512_mask_sub_epi16(half, kLow, _mm512_setzero_si512(), half);
    // t2 - 32768 in 16 bits is t2 ^ 0x8000 (t2 < 32768); the low words 0
    w.c = _mm512_ternarylogic_epi32(t2, _mm512_set1_epi32(0x80008000u), _mm512_set1_epi32(0xFFFF0000u), 0x28);
    return w;
}

// Sixteen samples of one voice's frames p[0] ... p[32] (the group's first frame less one on): the
// pair (prev, cur) from the first 32, (prev, next) from both loads.
CV_WIDE_INLINE __m512 Read16(const int16_t* p, __m512i prevCur, __m512i prevNext, const Weights16& w)
{
    const __m512i x0 = _mm512_loadu_si512(p);
    const __m512i x1 = _mm512_loadu_si512(p + 1);
    const __m512i lo = _mm512_permutexvar_epi16(prevCur, x0);
    const __m512i pn = _mm512_permutex2var_epi16(x0, prevNext, x1);
    const __m512i s = _mm512_sub_epi32(_mm512_madd_epi16(pn, w.ab), _mm512_madd_epi16(lo, w.c));
    return _mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_add_epi32(s, _mm512_set1_epi32(16384)), 15));
}

// Where a group's sixteen samples stand from its first (the running sum of the steps before each)
// and from the first to the next group's.
struct GroupOffsets
{
    __m512i offs;
    uint32_t advance;
};

CV_WIDE_INLINE GroupOffsets RunningSum16(__m512i steps)
{
    const __m512i zero = _mm512_setzero_si512();
    __m512i sum = _mm512_add_epi32(steps, _mm512_alignr_epi32(steps, zero, 15));
    sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 14));
    sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 12));
    sum = _mm512_add_epi32(sum, _mm512_alignr_epi32(sum, zero, 8));
    const uint32_t total = static_cast<uint32_t>(_mm_extract_epi32(_mm512_extracti32x4_epi32(sum, 3), 3));
    return {_mm512_sub_epi32(sum, steps), total};
}

// The last position a group may start at: its frames then end at limit + 1 at the furthest.
CV_WIDE_INLINE int64_t LastGroupStart(int64_t limit)
{
    return ((limit - (kGroupReach - 1) + 1) << kFrameBits) - 1;
}

// Groups from sample k on, at most to end: all of them where the steps are uniform (the caller
// counted those clear), else while a group starts at most at top and takes no step over two frames.
template <bool kUniform, bool kScaled, bool kPartner>
CV_WIDE_INLINE int Groups(const WideReadInput& in, int64_t& position, int64_t top, float* a, float* b, int k,
                          int end)
{
    // where the steps are uniform every group's samples stand at the same offsets from its first
    __m512i uniformOffs{};
    if constexpr (kUniform)
        uniformOffs = _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                         _mm512_set1_epi32(int(in.step)));
    const __m512i low15 = _mm512_set1_epi32(32767);
    const __m512i prevCurStep = _mm512_set1_epi32(0x00010000);
    const __m512i prevNextStep = _mm512_set1_epi32(33 << 16); // the next frame from the second load
    const __m512i twoFrames = _mm512_set1_epi32(int(kTwoFrames));
    int64_t wf = position;
    for (; k < end; k += kGroup) {
        GroupOffsets g;
        if constexpr (kUniform) {
            g = {uniformOffs, uint32_t(kGroup) * in.step};
        } else {
            const __m512i steps = _mm512_loadu_si512(in.inc + k);
            if (wf > top || _mm512_cmpgt_epu32_mask(steps, twoFrames) != 0) break;
            g = RunningSum16(steps);
        }
        const __m512i rel = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(wf & 32767)), g.offs);
        const __m512i off = LowWordTwice(_mm512_srli_epi32(rel, kFrameBits));
        const Weights16 w = WeightsOf16(LowWordTwice(_mm512_and_si512(rel, low15)));
        const __m512i prevCur = _mm512_add_epi32(off, prevCurStep);
        const __m512i prevNext = _mm512_add_epi32(off, prevNextStep);
        const int64_t first = (wf >> kFrameBits) - 1;
        __m512 x = Read16(in.wave + first, prevCur, prevNext, w);
        const __m512 gain = kScaled ? _mm512_loadu_ps(in.amp + k) : __m512{};
        _mm512_storeu_ps(a + k, kScaled ? _mm512_mul_ps(x, gain) : x);
        if constexpr (kPartner) {
            x = Read16(in.partnerWave + first, prevCur, prevNext, w);
            _mm512_storeu_ps(b + k, _mm512_mul_ps(x, gain));
        }
        wf += g.advance;
    }
    position = wf;
    return k;
}

} // namespace

CV_AVX512 int ReadPlainGroups16(const WideReadInput& in, int64_t& position, float* a, float* b, int k, int n)
{
    const int whole = (n - k) / kGroup;
    // positions only grow: a group past the first frame's start stays so
    if (whole <= 0 || (position >> kFrameBits) < 1) return k;
    const int64_t top = LastGroupStart(in.limit);
    int end = k + kGroup * whole;
    if (in.stepsUniform) {
        if (in.step > kTwoFrames) return k;
        end = k + kGroup * UniformGroupsUpTo(position, in.step, kGroup, top, whole);
    }
    if (in.partnerWave) // only bank voices have partners
        return in.stepsUniform ? Groups<true, true, true>(in, position, top, a, b, k, end)
                               : Groups<false, true, true>(in, position, top, a, b, k, end);
    if (in.scaled)
        return in.stepsUniform ? Groups<true, true, false>(in, position, top, a, b, k, end)
                               : Groups<false, true, false>(in, position, top, a, b, k, end);
    return in.stepsUniform ? Groups<true, false, false>(in, position, top, a, b, k, end)
                           : Groups<false, false, false>(in, position, top, a, b, k, end);
}

#else

bool WideReadingSupported()
{
    return false;
}

int ReadPlainGroups16(const WideReadInput&, int64_t&, float*, float*, int k, int)
{
    return k;
}

#endif

} // namespace engine
