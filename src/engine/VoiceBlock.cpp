// The block renderer: the voice loop reorganised for speed, with the per-sample loop's arithmetic
// operation for operation, so both give the same output to the bit.
//   * Control: a voice's envelopes and LFOs often only count for many samples (an envelope between
//     two curve steps, an LFO between two table entries). Those stretches advance in one go; every
//     other sample runs the shared per-sample control step.
//   * Reading: the sample frames of a whole chunk are read at once; 3-point reading of a stretch
//     that needs no loop wrap runs eight samples at a time with AVX2, sixteen for mono voices on
//     processors with 512-bit vectors (WideReading.cpp).
//   * Low-pass: up to 16 voice channels of a batch run their filters side by side, one SIMD lane
//     each, so no voice waits on its own filter's feedback.
//   * Output: each voice's chunk goes to its channel buffers in slot order, as before.
// The baseline build, the AVX2 build and a build with the 512-bit instruction set at hand are the
// same code; the fastest the processor runs is chosen at run time.
#include "engine/Interpolation.h"
#include "engine/UniformGroups.h"
#include "engine/VoiceControl.h"
#include "engine/Voices.h"
#include "engine/WideReading.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#define CV_HAVE_AVX2_PATH 1
#define CV_AVX2 __attribute__((target("avx2")))
// Code for processors with the 512-bit instruction set (chosen at run time, as the AVX2 path).
#define CV_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq")))
#else
#define CV_HAVE_AVX2_PATH 0
#define CV_AVX2
#endif
// Every helper is inlined into each build of the lane renderer, so the AVX2 builds never call into
// code built for the baseline (which would mix the instruction encodings).
#define CV_INLINE [[gnu::always_inline]] inline

namespace engine {

namespace {

constexpr int kChunk = 512;   // output samples per step of a batch
constexpr int kLanes = 16;    // voice channels of a batch (a stereo voice takes two)
constexpr uint32_t kForever = 0xFFFFFFFFu;
constexpr int kMinRow = 4;    // shorter stretches go sample by sample

// Eight lanes of floats or integers (the filters' masks are all ones where a lane's filter is on);
// eight 16-bit frames.
typedef float F8 __attribute__((vector_size(32), may_alias));
typedef int32_t I8 __attribute__((vector_size(32), may_alias));
typedef int16_t S8 __attribute__((vector_size(16), may_alias));
// Four doubles, their comparison masks and four 32-bit integers (the pitch steps, the baseline
// build's taps).
typedef double D4 __attribute__((vector_size(32), may_alias));
typedef int64_t L4 __attribute__((vector_size(32), may_alias));
typedef int32_t I4 __attribute__((vector_size(16), may_alias));
typedef uint8_t B16 __attribute__((vector_size(16), may_alias)); // the bytes of an I4

// ---- control ----

// Where a band-limited voice's reading stands after the control step of a sample (3-point reading
// needs only the step).
struct ReadParams
{
    int32_t lpScl, dhb, pLpScl, pDhb;
    bool useUp;
};

struct FilterSetting
{
    float c, r;
    bool on;
    bool operator==(const FilterSetting&) const = default;
};

// The low-pass of a voice changes before sample k (both of its lanes).
struct FilterChange
{
    int k;
    int laneA, laneB;
    FilterSetting s;
};

CV_INLINE ReadParams ReadParamsOf(const WNoteWaveRec& v)
{
    const WNoteWaveRec* p = v.WleftLink;
    return {v.WLpScl, v.Wdhb, p ? p->WLpScl : 0, p ? p->Wdhb : 0, v.WUseFilterUp};
}

CV_INLINE FilterSetting FilterOf(const WNoteWaveRec& v)
{
    return {v.WlpFilter.c, v.WlpFilter.r, v.WlpFilter.defined};
}

// n copies of a 4-byte value, eight at a time: up to seven entries past n are overwritten too.
// The per-chunk arrays are written in sample order with room behind them, so what spills over is
// written again by the next samples.
template <class T>
CV_INLINE void Fill(T* p, int n, T value)
{
    static_assert(sizeof(T) == 4);
    typedef T V8 __attribute__((vector_size(32), aligned(4), may_alias));
    const V8 v = {value, value, value, value, value, value, value, value};
    // four stores to a turn: a whole chunk's row is 64 of them, and the loop's own count and
    // branch would otherwise cost twice what the stores do
#pragma GCC unroll 4
    for (int j = 0; j < n; j += 8)
        *reinterpret_cast<V8*>(p + j) = v;
}

// The tremolos of a chunk: each constant, or per sample once it moved. A voice that moves only one
// keeps no row for the other.
struct Tremolo
{
    float mod, vib;    // the values while constant
    float* modVol;     // per sample, where modVaries
    float* vibVol;     // per sample, where vibVaries
    bool modVaries, vibVaries;
};

// The envelope row [0, n) times the tremolos, in one pass over the chunk (the same products, in the
// same order, as multiplying each stretch as it is made).
CV_INLINE void ApplyTremolo(const Tremolo& tr, float* __restrict amp, int n)
{
    const float* __restrict mod = tr.modVol;
    const float* __restrict vib = tr.vibVol;
    if (tr.modVaries && tr.vibVaries) {
        for (int j = 0; j < n; ++j)
            amp[j] = amp[j] * mod[j] * vib[j];
    } else if (tr.modVaries) {
        const float v = tr.vib;
        for (int j = 0; j < n; ++j)
            amp[j] = amp[j] * mod[j] * v;
    } else if (tr.vibVaries) {
        const float m = tr.mod;
        for (int j = 0; j < n; ++j)
            amp[j] = amp[j] * m * vib[j];
    } else if (tr.mod != 1.0f || tr.vib != 1.0f) {
        const float m = tr.mod, v = tr.vib;
        for (int j = 0; j < n; ++j)
            amp[j] = amp[j] * m * v;
    }
}

// The volume envelope of samples [0, len), times the tremolos: the amplitude per sample. Returns the
// samples before the envelope ends the voice. Stretches between curve steps and stage changes go in
// one step; every sample follows the per-sample step exactly.
CV_INLINE int VolumeChunk(WNoteWaveRec& v, float minEnv, int len, const Tremolo& tr, float* amp)
{
    float e = v.WEnvelope;
    const uint32_t count = v.WCount - static_cast<uint32_t>(len); // the modulation steps counted it
    int k = 0;
    auto hold = [&](int m) {
        Fill(amp + k, m, e);
        k += m;
    };
    if (Releasing(v)) {
        uint32_t rel = v.WEnvRelease;
        uint16_t ctr = v.cWEnvStepCtr;
        if (v.WEnvReleaseLin) {
            // the level in a register: e itself lives in memory for hold, and a store to amp could
            // be one to the voice's fields
            float level = e;
            const float dec = v.WEnvReleaseDec;
            while (k < len && rel > 1 && !(level < minEnv)) {
                --rel;
                level -= dec;
                if (level < minEnv) break;
                amp[k] = level;
                ++k;
            }
            e = level;
        } else {
            while (k < len) {
                if (rel <= 1 || e < minEnv) break;
                if (ctr) {
                    const int m =
                        static_cast<int>(std::min<uint32_t>({ctr, rel - 1, static_cast<uint32_t>(len - k)}));
                    ctr = static_cast<uint16_t>(ctr - m);
                    rel -= m;
                    hold(m);
                } else {
                    --rel;
                    if (++v.WVolEnvIx >= kCurveLen) break;
                    e = DecayCurve[v.WVolEnvIx];
                    ctr = v.cWEnvReleaseStep;
                    if (e < minEnv) break;
                    amp[k] = e;
                    ++k;
                }
            }
        }
        v.WEnvRelease = rel;
        v.cWEnvStepCtr = ctr;
        v.WEnvelope = e;
        ApplyTremolo(tr, amp, k);
        return k;
    }
    while (k < len) {
        const uint32_t left = static_cast<uint32_t>(len - k);
        const uint32_t c = count + k;
        if (c < v.WDelayVolEnv) {
            hold(static_cast<int>(std::min(left, v.WDelayVolEnv - c)));
        } else if (c < v.WEnvAttack) {
            const int m = static_cast<int>(std::min(left, v.WEnvAttack - c));
            float level = e; // in a register, as in the release
            const float delta = v.WEnvAttDelta;
            for (int j = 0; j < m; ++j, ++k) {
                level += delta;
                amp[k] = level;
            }
            e = level;
        } else if (c == v.WEnvAttack) {
            e = 1.0f;
            v.WVolEnvIx = 0;
            v.cWEnvStepCtr = v.cWEnvDecayStep;
            amp[k] = e;
            ++k;
        } else if (!v.WHasEnvDecay || c <= v.WEnvHold) {
            hold(static_cast<int>(v.WHasEnvDecay ? std::min(left, v.WEnvHold - c + 1) : left));
        } else if (e < minEnv) {
            break;
        } else if (!(e > v.WSustainLevel)) {
            v.WHasEnvDecay = false;
            amp[k] = e;
            ++k;
        } else if (v.WEnvDecayLin) {
            e -= v.WEnvDecayDec;
            if (e < minEnv) break;
            amp[k] = e;
            ++k;
        } else if (v.cWEnvStepCtr) {
            const int m = static_cast<int>(std::min<uint32_t>(left, v.cWEnvStepCtr));
            v.cWEnvStepCtr = static_cast<uint16_t>(v.cWEnvStepCtr - m);
            hold(m);
        } else {
            if (v.WVolEnvIx < kCurveLen - 1) ++v.WVolEnvIx;
            e = DecayCurve[v.WVolEnvIx];
            v.cWEnvStepCtr = v.cWEnvDecayStep;
            amp[k] = e;
            ++k;
        }
    }
    v.WEnvelope = e;
    ApplyTremolo(tr, amp, k);
    return k;
}

// What the modulation envelope does over a quiet stretch: only its step counter runs.
enum class ModRun : uint8_t { Still, CurveRelease, CurveAttack, CurveDecay };

// Samples from output count `count` on in which the modulation envelope keeps its value (so pitch
// and cutoff stay put); 0: that sample needs the full step.
CV_INLINE uint32_t ModHorizonAt(const WNoteWaveRec& v, uint32_t count, ModRun& kind)
{
    kind = ModRun::Still;
    if (!v.WNeedModEnv) return kForever;
    if (Releasing(v)) {
        if (!(v.WModEnv > 0)) return kForever;
        if (v.WModEnvReleaseLin || v.cWModEnvReleaseStepCtr == 0) return 0;
        kind = ModRun::CurveRelease;
        return v.cWModEnvReleaseStepCtr;
    }
    if (count < v.WModEnvDelay) return v.WModEnvDelay - count;
    if (count == v.WModEnvDelay) return 0; // the cutoff starts following it
    if (count < v.WModEnvAttack) {
        if (v.WModEnvAttackLin || v.cWModEnvAttackStepCtr == 0) return 0;
        kind = ModRun::CurveAttack;
        return std::min<uint32_t>(v.cWModEnvAttackStepCtr, v.WModEnvAttack - count);
    }
    if (count == v.WModEnvAttack) return 0;
    if (count > v.WModEnvHold) {
        if (!(v.WModEnv > v.WModEnvSustainLevel)) return kForever;
        if (v.cWModEnvDecayStepCtr == 0) return 0;
        kind = ModRun::CurveDecay;
        return v.cWModEnvDecayStepCtr;
    }
    return v.WModEnvHold - count + 1;
}

CV_INLINE uint32_t ModHorizon(const WNoteWaveRec& v, ModRun& kind)
{
    return ModHorizonAt(v, v.WCount, kind);
}

// Counts the modulation envelope's step counter down over m samples in which it keeps its value.
CV_INLINE void RunModCounter(WNoteWaveRec& v, ModRun kind, uint32_t m)
{
    switch (kind) {
    case ModRun::Still:
        break;
    case ModRun::CurveRelease:
        v.cWModEnvReleaseStepCtr = static_cast<uint16_t>(v.cWModEnvReleaseStepCtr - m);
        break;
    case ModRun::CurveAttack:
        v.cWModEnvAttackStepCtr = static_cast<uint16_t>(v.cWModEnvAttackStepCtr - m);
        break;
    case ModRun::CurveDecay:
        v.cWModEnvDecayStepCtr = static_cast<uint16_t>(v.cWModEnvDecayStepCtr - m);
        break;
    }
}

// The modulation envelope after the step of each of samples [0, m), from output count `count` on:
// stretches where it keeps its value in one go, every other sample by the per-sample step.
// env has room for 8 values past m.
CV_INLINE void ModEnvRow(WNoteWaveRec& v, uint32_t count, int m, float* env)
{
    int j = 0;
    while (j < m) {
        ModRun kind;
        const uint32_t h = ModHorizonAt(v, count + static_cast<uint32_t>(j), kind);
        if (h > 0) {
            const int s = static_cast<int>(std::min<uint32_t>(h, static_cast<uint32_t>(m - j)));
            RunModCounter(v, kind, static_cast<uint32_t>(s));
            Fill(env + j, s, v.WModEnv);
            j += s;
            continue;
        }
        StepModEnvelope(v, count + static_cast<uint32_t>(j));
        env[j++] = v.WModEnv;
    }
}

// Samples in which an LFO stays on one table entry (its value unchanged).
CV_INLINE uint32_t LfoHorizon(uint32_t count, uint32_t delay, bool& running, uint32_t tick, uint32_t factor,
                           float last, const float* lfo)
{
    running = false;
    if (count < delay) return delay - count;
    if (count == delay) return 0;
    running = true;
    if (tick >= kLfoTickEnd || lfo[tick >> 16] != last) return 0;
    if (factor == 0) return kForever;
    const uint32_t edge = ((tick >> 16) + 1) << 16;
    return (edge - tick + factor - 1) / factor;
}

// Samples in which the channel's mod-wheel depth stays the same (sample i is not the first of the call).
CV_INLINE uint32_t WheelHorizon(const ControlContext& cx, int i, uint32_t most)
{
    if (!cx.modWheel) return kForever;
    if (i >= cx.wheelEnd) return i == cx.wheelEnd ? 0 : kForever;
    if (i > cx.wheelSettled) return std::min(most, static_cast<uint32_t>(cx.wheelEnd - i));
    const float w = cx.modWheel[i];
    if (w != cx.modWheel[i - 1]) return 0;
    uint32_t m = 1;
    while (m < most && i + static_cast<int>(m) < cx.wheelEnd && cx.modWheel[i + m] == w)
        ++m;
    return m;
}

// The vibrato LFO's value reaches the sound through a depth or the mod wheel.
CV_INLINE bool VibratoHeard(const WNoteWaveRec& v, const ControlContext& cx)
{
    return v.WVibLFOToPitchNotZero || v.WVibLFOToVol != 0 || cx.modWheel;
}

// Advances an LFO whose value nothing reads by n samples, as the per-sample steps would.
CV_INLINE void AdvanceUnreadLfo(uint32_t& tick, float& value, uint32_t factor, uint32_t n, const float* lfo)
{
    uint32_t ix = 0;
    bool moved = false;
    while (n > 0) {
        moved = true;
        if (tick >= kLfoTickEnd) { // the wrap takes a sample of its own
            tick = 0;
            ix = 0;
            --n;
            continue;
        }
        const uint32_t s = factor ? std::min(n, (kLfoTickEnd - tick + factor - 1) / factor) : n;
        tick += s * factor;
        ix = (tick - factor) >> 16; // the last of those samples' entry
        n -= s;
    }
    if (moved) value = lfo[ix];
}

// A stretch of samples in which the modulation steps only count.
struct Quiet
{
    uint32_t m = 0;
    ModRun mod = ModRun::Still;
    bool vib = false, modLfo = false;
    bool vibUnread = false; // the vibrato LFO runs but moves nothing
};

CV_INLINE Quiet QuietStretch(const WNoteWaveRec& v, const ControlContext& cx, int i, uint32_t most)
{
    Quiet q;
    uint32_t m = std::min(most, ModHorizon(v, q.mod));
    if (m) {
        if (VibratoHeard(v, cx)) {
            m = std::min(m, LfoHorizon(v.WCount, v.WdelayVibLFO, q.vib, v.WVibLFOTick, v.WVibLFOfactor,
                                       v.WVibLFO, cx.lfo));
        } else if (v.WCount < v.WdelayVibLFO) {
            m = std::min(m, v.WdelayVibLFO - v.WCount);
        } else {
            q.vibUnread = v.WCount > v.WdelayVibLFO;
            if (!q.vibUnread) m = 0; // its first sample
        }
    }
    if (m && v.WNeedModLFO)
        m = std::min(m, LfoHorizon(v.WCount, v.WdelayModLFO, q.modLfo, v.WModLFOTick, v.WModLFOfactor,
                                   v.WModLFO, cx.lfo));
    if (m) m = std::min(m, WheelHorizon(cx, i, m));
    q.m = m;
    return q;
}

CV_INLINE void RunQuiet(WNoteWaveRec& v, const Quiet& q, const float* lfo)
{
    const uint32_t m = q.m;
    RunModCounter(v, q.mod, m);
    if (q.vib) v.WVibLFOTick += m * v.WVibLFOfactor;
    if (q.vibUnread) AdvanceUnreadLfo(v.WVibLFOTick, v.WVibLFO, v.WVibLFOfactor, m, lfo);
    if (q.modLfo) v.WModLFOTick += m * v.WModLFOfactor;
    v.WCount += m;
}

// A band-limited voice's reading parameters per sample, as its steps leave them (a stereo partner's
// follow its voice's: every step change copies them).
struct BandOut
{
    int32_t* lpScl;
    int32_t* dhb;
    uint8_t* up;
};

// The band-limited reading parameters a voice holds while they do not change.
struct BandHeld
{
    int32_t lpScl, dhb;
    uint8_t up;

    bool operator==(const BandHeld&) const = default;
};

// A step below 1 (a note below its data's pitch): the filter at its own rate, a whole frame per
// stride, its own scale.
constexpr BandHeld kOwnRateBand{kSmallFilterScale, 32768, 1};

CV_INLINE BandHeld BandHeldOf(const WNoteWaveRec& v)
{
    return {v.WLpScl, v.Wdhb, v.WUseFilterUp};
}

// What the control of a chunk leaves for reading and filtering.
struct ControlOut
{
    float* amp;     // the volume envelope with both tremolos, per sample
    uint32_t* inc;  // the position step per sample, written only where stepsVary
    BandOut band;   // band-limited reading only, written only where bandVaries
    FilterChange* changes;
    int nChanges;
    Tremolo tremolo;
    bool stepsVary;     // some sample's step differs from the chunk's first
    uint32_t firstStep; // the step every sample takes when none differs
    bool bandVaries;    // some sample's band-limited parameters differ from the chunk's first
    BandHeld firstBand; // the parameters every sample takes when none differs
};

// An LFO walked ahead of its voice: where its table index changes.
struct LfoCursor
{
    uint32_t tick, factor;
    float value;
    double perFactor; // 1 / factor

    LfoCursor(uint32_t t, uint32_t f, float val) : tick(t), factor(f), value(val), perFactor(f ? 1.0 / f : 0) {}

    // Samples from now (this one included) in which the value cannot change.
    CV_INLINE uint32_t Unchanged(const float* lfo) const
    {
        if (tick >= kLfoTickEnd || lfo[tick >> 16] != value) return 0;
        if (factor == 0) return kForever;
        const uint32_t d = (((tick >> 16) + 1) << 16) - tick;
        // d / factor is never within 2^-32 of an integer without being one, so the product is
        // at most one below the quotient
        uint32_t q = static_cast<uint32_t>(double(d) * perFactor);
        if (uint64_t(q) * factor < d) ++q;
        return q;
    }
    CV_INLINE void Skip(uint32_t n) { tick += n * factor; }
    // One sample's step (the per-sample rule); true when the value changed.
    CV_INLINE bool Step(const float* lfo)
    {
        const float val = lfo[StepLfoTick(tick, factor)];
        if (val == value) return false;
        value = val;
        return true;
    }
    // Skips n samples in which the value cannot change, counting them off `unchanged`.
    CV_INLINE void SkipUnchanged(uint32_t n, uint32_t& unchanged)
    {
        Skip(n);
        unchanged -= unchanged == kForever ? 0 : n;
    }
    // One sample: a step where the value may change (then its next unchanged stretch), else a
    // skip. True when the value changed.
    CV_INLINE bool Advance(const float* lfo, uint32_t& unchanged)
    {
        if (unchanged > 0) {
            SkipUnchanged(1, unchanged);
            return false;
        }
        const bool changed = Step(lfo);
        unchanged = Unchanged(lfo);
        return changed;
    }
};

// Lane by lane a ? b : c, with a a comparison's mask.
CV_INLINE F8 Select(I8 mask, F8 b, F8 c)
{
    return (F8)((mask & (I8)b) | (~mask & (I8)c));
}

// FastExp2 of eight values: its operations in its order on each lane, so the same bits. (The
// compiler leaves the scalar form's conversions and clamps one at a time.)
CV_INLINE F8 FastExp2x8(F8 x)
{
    const F8 lo = F8{} - 126.0f, hi = F8{} + 126.0f;
    x = Select(x < lo, lo, Select(x > hi, hi, x));
    I8 xi = __builtin_convertvector(x, I8);  // toward zero,
    xi += x < __builtin_convertvector(xi, F8); // then down to the floor (a true compare is -1)
    const F8 f = x - __builtin_convertvector(xi, F8);
    const F8 p = 1.0f + f * (0.69304484f + f * (0.24128008f + f * (0.05224274f + f * 0.013426519f)));
    return (F8)((I8)p + (xi << 23));
}

// FastExp2 of n values (n <= kChunk).
CV_INLINE void FastExp2Row(const float* __restrict x, float* __restrict y, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        F8 v;
        std::memcpy(&v, x + i, 32);
        const F8 r = FastExp2x8(v);
        std::memcpy(y + i, &r, 32);
    }
    for (; i < n; ++i)
        y[i] = FastExp2(x[i]);
}

// Eight values of a table at ticks tick, tick + factor, ... tick + 7 x factor (16.16 fixed point,
// f8 holding 0, factor, ... 7 x factor), when eight samples move less than eight entries: one window
// of eight entries from the first, shuffled.
template <class T>
CV_INLINE void WindowOfEight(const T* entries, uint32_t tick, I8 f8, T* out)
{
    static_assert(sizeof(T) == 4);
    typedef int32_t W8 __attribute__((vector_size(32), aligned(4), may_alias));
    const W8 window = *reinterpret_cast<const W8*>(entries + (tick >> 16));
    const I8 pos = ((I8{} + static_cast<int32_t>(tick & 0xFFFF)) + f8) >> 16;
#if defined(__clang__)
    for (int i = 0; i < 8; ++i) { // no run-time shuffle builtin: the same, lane by lane
        const int32_t bits = window[pos[i]];
        std::memcpy(out + i, &bits, 4);
    }
#else
    const W8 values = __builtin_shuffle(window, pos);
    std::memcpy(out, &values, sizeof values);
#endif
}

// An LFO's value at each of samples [0, m), stepping its tick the per-sample way: an entry per
// sample until the tick passes the table's end, then a sample at entry 0 that starts it again.
CV_INLINE void LfoValues(uint32_t& tick, uint32_t factor, const float* lfo, float* out, int m)
{
    int j = 0;
    while (j < m) {
        if (tick >= kLfoTickEnd) {
            tick = 0;
            out[j++] = lfo[0];
            continue;
        }
        const uint32_t before = factor ? (kLfoTickEnd - tick + factor - 1) / factor : kForever;
        const int n = static_cast<int>(std::min<uint32_t>(before, static_cast<uint32_t>(m - j)));
        const uint32_t t = tick;
        int q = 0;
        if (factor < 65536) {
            // eight samples move less than eight entries: one window of the table
            const I8 f8 = I8{0, 1, 2, 3, 4, 5, 6, 7} * static_cast<int32_t>(factor);
            // the groups whose window of eight entries lies inside the table (the first entry at
            // most kLfoLen - 8), counted before the loop
            constexpr uint32_t kLastWindow = (static_cast<uint32_t>(kLfoLen - 8) << 16) | 0xFFFF;
            int groups = n / 8;
            if (t > kLastWindow)
                groups = 0;
            else if (factor > 0)
                groups = std::min(groups, static_cast<int>((kLastWindow - t) / (8 * factor) + 1));
            uint32_t tq = t;
            for (int g = 0; g < groups; ++g, q += 8, tq += 8 * factor)
                WindowOfEight(lfo, tq, f8, out + j + q);
        }
        for (; q < n; ++q)
            out[j + q] = lfo[(t + static_cast<uint32_t>(q) * factor) >> 16];
        tick = t + static_cast<uint32_t>(n) * factor;
        j += n;
    }
}

// Whether any lane of a comparison's mask is set (the mask read as four 64-bit words).
CV_INLINE bool AnySet(I8 mask)
{
    typedef uint64_t U4 __attribute__((vector_size(32)));
    const U4 words = (U4)mask;
    return (words[0] | words[1] | words[2] | words[3]) != 0;
}

// The first of values[0, m) that differs from `held` (m: none).
CV_INLINE int FirstOther(const float* values, int m, float held)
{
    // eight at a time to the group that holds it
    const F8 h = F8{} + held;
    int j = 0;
    for (; j + 8 <= m; j += 8) {
        F8 x;
        std::memcpy(&x, values + j, 32);
        if (AnySet(x != h)) break;
    }
    for (; j < m; ++j)
        if (values[j] != held) return j;
    return m;
}

// Whether values[0, m) all equal the first: 32 at a time between tests, as a row's inputs are
// mostly held all through.
CV_INLINE bool Held(const float* values, int m)
{
    const F8 h = F8{} + values[0];
    int j = 0;
    for (; j + 32 <= m; j += 32) {
        // four loads of one register each: one copy of all 128 bytes went through the stack in
        // 16-byte pieces, and each comparison then waited on a failed store-to-load forward
        F8 x0, x1, x2, x3;
        std::memcpy(&x0, values + j, 32);
        std::memcpy(&x1, values + j + 8, 32);
        std::memcpy(&x2, values + j + 16, 32);
        std::memcpy(&x3, values + j + 24, 32);
        if (AnySet((x0 != h) | (x1 != h) | (x2 != h) | (x3 != h))) return false;
    }
    return FirstOther(values + j, m - j, values[0]) == m - j;
}

// A slow LFO (at most one table entry per sample) over a stretch in which its tick does not pass
// the table's end: sample j reads entry first + ((frac + j x factor) >> 16), so what follows from
// its value can be worked out once per entry instead of once per sample.
struct LfoSpan
{
    int first, entries;
    uint32_t frac, factor;
};

// Whether an LFO at `tick` stays slow and inside its table over m samples, and its span. A factor
// above half an entry per sample leaves too few samples per entry to gain.
CV_INLINE bool SpanOf(uint32_t tick, uint32_t factor, int m, LfoSpan& s)
{
    if (factor > 32768 || uint64_t(tick) + uint64_t(m - 1) * factor >= kLfoTickEnd) return false;
    const uint32_t frac = tick & 0xFFFF;
    s = {static_cast<int>(tick >> 16),
         static_cast<int>((frac + static_cast<uint32_t>(m - 1) * factor) >> 16) + 1, frac, factor};
    return true;
}

// out[j] = perEntry[entry of sample j] for the m samples of a span: eight at a time from a window of
// eight entries, as LfoValues reads the table. perEntry holds s.entries values and room for 8 more.
template <class T>
CV_INLINE void ExpandEntries(T* perEntry, const LfoSpan& s, T* out, int m)
{
    static_assert(sizeof(T) == 4);
    for (int e = s.entries; e < s.entries + 8; ++e) // the windows' ends read something defined
        perEntry[e] = perEntry[s.entries - 1];
    const I8 f8 = I8{0, 1, 2, 3, 4, 5, 6, 7} * static_cast<int32_t>(s.factor);
    uint32_t t = s.frac;
    int j = 0;
    for (; j + 8 <= m; j += 8, t += 8 * s.factor)
        WindowOfEight(perEntry, t, f8, out + j);
    for (; j < m; ++j, t += s.factor)
        out[j] = perEntry[t >> 16];
}

// The first of a span's m samples whose LFO value differs from `held` (m: none).
CV_INLINE int FirstOtherIn(const LfoSpan& s, const float* lfo, float held, int m)
{
    const int e = FirstOther(lfo + s.first, s.entries, held);
    if (e == s.entries) return m;
    if (e == 0) return 0;
    // the first sample reading entry e (a later entry moves, so the factor is not 0)
    const uint32_t need = (static_cast<uint32_t>(e) << 16) - s.frac;
    return static_cast<int>((need + s.factor - 1) / s.factor);
}

// An LFO's tick and value after the m samples of its span, as stepping them one by one leaves them.
CV_INLINE void EndOfSpan(uint32_t& tick, float& value, const LfoSpan& s, int m, const float* lfo)
{
    tick += static_cast<uint32_t>(m) * s.factor;
    value = lfo[s.first + s.entries - 1];
}

// The fixed-point step ApplyStepChange makes of a step (the step is positive).
CV_INLINE uint32_t StepFactorOf(double step)
{
    return static_cast<uint32_t>(static_cast<int32_t>(RoundHalfEven(std::min(step, 1024.0) * 32768.0)));
}

// std::min(step, 1024.0) of four steps: the cap of ApplyStepChange.
CV_INLINE D4 CappedSteps(D4 s)
{
    const D4 top = D4{} + 1024.0;
    const L4 capped = top < s;
    return (D4)((capped & (L4)top) | (~capped & (L4)s));
}

// static_cast<int32_t>(RoundHalfEven(x)) of four values.
CV_INLINE I4 RoundHalfEven4(D4 x)
{
    return __builtin_convertvector((x + kRoundHalfEvenShift) - kRoundHalfEvenShift, I4);
}

// StepFactorOf of n steps, four at a time with the same operations.
CV_INLINE void StepFactorRow(const double* __restrict step, uint32_t* __restrict inc, int n)
{
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        D4 s;
        std::memcpy(&s, step + j, 32);
        const I4 q = RoundHalfEven4(CappedSteps(s) * 32768.0);
        std::memcpy(inc + j, &q, 16);
    }
    for (; j < n; ++j)
        inc[j] = StepFactorOf(step[j]);
}

// Whether every one of n steps is below 1 (a note below its data's pitch throughout), four at a time.
CV_INLINE bool AllBelowOne(const double* step, int n)
{
    const D4 one = D4{} + 1.0;
    L4 below = L4{} - 1;
    int j = 0;
    for (; j + 4 <= n; j += 4) {
        D4 s;
        std::memcpy(&s, step + j, 32);
        below &= s < one;
    }
    bool all = (below[0] & below[1] & below[2] & below[3]) != 0;
    for (; j < n; ++j)
        all &= step[j] < 1.0;
    return all;
}

// An LFO value change found ahead, and what it leads to (worked out for all of them at once: they
// do not depend on each other).
struct LfoChange
{
    int k;
    float vib, mod;
    bool vibChanged, modChanged;
    float cents, centsFactor, vibVol, modVol;
    int fc;
};

// Steps 2 to 6 of samples [0, n): the modulation envelope, the LFOs, the pitch step and the cutoff.
// Writes the per-sample step, the tremolos, the band-limited reading parameters and the filter's
// changes.
struct ModulationPass
{
    WNoteWaveRec& v;
    const ControlContext& cx;
    ControlOut& o;
    int laneA, laneB;
    bool bandLimited;
    FilterSetting filter;
    uint32_t firstStep; // the step the chunk starts with

    ModulationPass(WNoteWaveRec& voice, const ControlContext& c, ControlOut& out, int a, int b)
        : v(voice), cx(c), o(out), laneA(a), laneB(b), bandLimited(voice.WPerfectPitch != 0),
          filter(FilterOf(voice)), firstStep(voice.cWShiftFactor)
    {
        o.stepsVary = false;
        o.firstStep = firstStep;
        o.bandVaries = false;
        o.firstBand = BandHeldOf(voice);
        Tremolo& tr = o.tremolo;
        tr.mod = v.WVolumeModLFOValue;
        tr.vib = v.WVolumeVibLFOValue;
        tr.modVaries = tr.vibVaries = false;
    }

    // A tremolo's row from sample k on: the first time it is needed, its samples before k take the
    // value it held since the chunk's start.
    CV_INLINE static float* TremoloFrom(float* row, bool& varies, float held, int k)
    {
        if (!varies) {
            Fill(row, k, held);
            varies = true;
        }
        return row + k;
    }

    // The row of steps from sample k on, for steps that may differ from the first. Most chunks
    // keep one step throughout: the row is written only from the first sample whose step may
    // differ, its samples before that taking the first step, and a chunk that never gets here
    // leaves it unwritten.
    CV_INLINE uint32_t* StepsFrom(int k)
    {
        if (!o.stepsVary) {
            Fill(o.inc, k, firstStep);
            o.stepsVary = true;
        }
        return o.inc + k;
    }

    // The band-limited parameters from sample k on, for parameters that may differ from the first:
    // written, as the steps are, only from the first sample whose parameters may differ.
    CV_INLINE void BandFrom(int k)
    {
        if (o.bandVaries) return;
        const BandHeld& h = o.firstBand;
        Fill(o.band.lpScl, k, h.lpScl);
        Fill(o.band.dhb, k, h.dhb);
        std::memset(o.band.up, h.up, static_cast<size_t>(k));
        o.bandVaries = true;
    }

    // Samples [k, k + m) with the parameters h.
    CV_INLINE void HoldBand(int k, int m, const BandHeld& h)
    {
        if (!o.bandVaries && h == o.firstBand) return;
        BandFrom(k);
        Fill(o.band.lpScl + k, m, h.lpScl);
        Fill(o.band.dhb + k, m, h.dhb);
        std::memset(o.band.up + k, h.up, static_cast<size_t>(m));
    }

    // Samples [k, k + m) at one step.
    CV_INLINE void HoldStep(int k, int m, uint32_t step)
    {
        if (o.stepsVary || step != firstStep) Fill(StepsFrom(k), m, step);
    }

    // Sample k after its steps: what it leaves for the reading, the amplitude and the filter.
    CV_INLINE void Record(int k)
    {
        if (o.stepsVary || v.cWShiftFactor != firstStep) *StepsFrom(k) = v.cWShiftFactor;
        Tremolo& tr = o.tremolo;
        if (tr.modVaries || v.WVolumeModLFOValue != tr.mod)
            *TremoloFrom(tr.modVol, tr.modVaries, tr.mod, k) = v.WVolumeModLFOValue;
        if (tr.vibVaries || v.WVolumeVibLFOValue != tr.vib)
            *TremoloFrom(tr.vibVol, tr.vibVaries, tr.vib, k) = v.WVolumeVibLFOValue;
        if (bandLimited) HoldBand(k, 1, BandHeldOf(v));
        const FilterSetting f = FilterOf(v);
        if (!(f == filter)) {
            o.changes[o.nChanges++] = {k, laneA, laneB, f};
            filter = f;
        }
    }

    // Samples [k, k + m) in which nothing changes.
    CV_INLINE void Hold(int k, int m)
    {
        HoldStep(k, m, v.cWShiftFactor);
        if (bandLimited) HoldBand(k, m, BandHeldOf(v));
        Tremolo& tr = o.tremolo;
        if (tr.modVaries) Fill(tr.modVol + k, m, v.WVolumeModLFOValue);
        if (tr.vibVaries) Fill(tr.vibVol + k, m, v.WVolumeVibLFOValue);
    }

    CV_INLINE void Run(int i0, int n, bool firstIsStep)
    {
        int k = 0;
        while (k < n) {
            const int i = i0 + k;
            if (k > 0 || !firstIsStep) {
                ModRun mod;
                bool vibRuns = false, modRuns = false;
                const uint32_t h = LfoOnlyHorizon(mod, vibRuns, modRuns);
                const bool vibHeard = vibRuns && VibratoHeard(v, cx);
                if (h > 0 && (vibHeard || modRuns)) {
                    const int m = static_cast<int>(std::min(h, static_cast<uint32_t>(n - k)));
                    LfoRun(i, k, m, mod, vibRuns, vibHeard, modRuns);
                    k += m;
                    continue;
                }
                const Quiet q = QuietStretch(v, cx, i, static_cast<uint32_t>(n - k));
                if (q.m > 0) {
                    RunQuiet(v, q, cx.lfo);
                    Hold(k, static_cast<int>(q.m));
                    k += static_cast<int>(q.m);
                    continue;
                }
                // something moves on every sample (the mod wheel's vibrato, a fast envelope): rows
                const int m = RowHorizon(i, n - k);
                if (m >= kMinRow) {
                    RowRun(k, m, i);
                    k += m;
                    continue;
                }
            }
            StepModulation(v, cx, i);
            ++v.WCount;
            Record(k);
            ++k;
        }
    }

    // Samples from now in which only the LFOs may move: the modulation envelope still, no LFO
    // starting, no mod wheel. 0: something else needs the full step.
    CV_INLINE uint32_t LfoOnlyHorizon(ModRun& mod, bool& vibRuns, bool& modRuns) const
    {
        if (cx.modWheel) return 0;
        uint32_t h = ModHorizon(v, mod);
        if (v.WCount < v.WdelayVibLFO)
            h = std::min(h, v.WdelayVibLFO - v.WCount);
        else if (v.WCount == v.WdelayVibLFO)
            return 0;
        else
            vibRuns = true;
        if (v.WNeedModLFO) {
            if (v.WCount < v.WdelayModLFO)
                h = std::min(h, v.WdelayModLFO - v.WCount);
            else if (v.WCount == v.WdelayModLFO)
                return 0;
            else
                modRuns = true;
        }
        return h;
    }

    // Samples from output sample i on (at most `most`) in which every step reads the same kind of
    // inputs: no LFO starts, the modulation envelope's cutoff marking stays, and the mod wheel is
    // read by all of them or by none.
    CV_INLINE int RowHorizon(int i, int most) const
    {
        uint32_t m = static_cast<uint32_t>(most);
        const uint32_t c = v.WCount;
        if (c < v.WdelayVibLFO) m = std::min(m, v.WdelayVibLFO - c);
        if (v.WNeedModLFO && c < v.WdelayModLFO) m = std::min(m, v.WdelayModLFO - c);
        if (v.WNeedModEnv && c < v.WModEnvDelay) m = std::min(m, v.WModEnvDelay - c);
        if (cx.modWheel && i < cx.wheelEnd) m = std::min(m, static_cast<uint32_t>(cx.wheelEnd - i));
        return static_cast<int>(m);
    }

    // The low-pass as it stands after sample k's steps, for the filters.
    CV_INLINE void NoteFilter(int k)
    {
        const FilterSetting f = FilterOf(v);
        if (!(f == filter)) {
            o.changes[o.nChanges++] = {k, laneA, laneB, f};
            filter = f;
        }
    }

    // Samples [k, k + m) from output sample i on, a stretch RowHorizon allows: the control inputs
    // of every sample are worked out first (the modulation envelope, the LFO values, the mod
    // wheel), then what they lead to, the pitch steps, the tremolos and the cutoff, side by side for
    // all of them. Until an LFO's first change its tremolo keeps what the voice holds (its depth
    // may have moved since it was worked out); every other value equals what the per-sample steps
    // give, as the pitch step and its fixed-point form depend on nothing but the inputs.
    CV_INLINE void RowRun(int k, int m, int i)
    {
        const float* lfo = cx.lfo;
        const uint32_t count = v.WCount;
        const bool vibRuns = count >= v.WdelayVibLFO;
        const bool modRuns = v.WNeedModLFO && count >= v.WdelayModLFO;
        const float* wheel = cx.modWheel && i < cx.wheelEnd ? cx.modWheel + i : nullptr;
        const bool vibHeard = vibRuns && (v.WVibLFOToPitchNotZero || v.WVibLFOToVol != 0 || wheel);
        const bool pitchMarked = (v.WNeedModEnv && v.WModEnvToPitchNotZero) ||
                                 (vibRuns && v.WVibLFOToPitchNotZero) || (modRuns && v.WModLFOToPitchNotZero);
        const bool envMarksCutoff =
            v.WNeedModEnv && !Releasing(v) && count >= v.WModEnvDelay && v.WModEnvToFilterFcNotZero;
        const bool filterOff = v.WlpFilterMix == 0;
        const bool cutoffMoves = !filterOff && (envMarksCutoff || (modRuns && v.WModLFOToFilterFcNotZero));

        // the inputs: the modulation envelope per sample; an LFO's values per sample where something
        // reads them so, else only its span, whose table entries stand for them
        // (room for Fill's eight at a time)
        float env[kChunk + 8], vib[kChunk + 8], modv[kChunk + 8];
        if (v.WNeedModEnv)
            ModEnvRow(v, count, m, env);
        else if (pitchMarked || cutoffMoves)
            Fill(env, m, v.WModEnv);
        LfoSpan vs{}, ms{};
        const bool vibSpan = vibHeard && SpanOf(v.WVibLFOTick, v.WVibLFOfactor, m, vs);
        const bool modSpan = modRuns && SpanOf(v.WModLFOTick, v.WModLFOfactor, m, ms);
        const bool pitchMoves = pitchMarked || wheel;
        const bool pitchByEntries =
            vibSpan && pitchMoves && PitchFollowsVib(env, i, m, wheel, pitchMarked, modRuns);
        const bool pitchPerSample = pitchMoves && !pitchByEntries;
        const bool vibVol = vibHeard && v.WVibLFOToVol != 0;
        const bool modVol = modRuns && v.WVolumeModLFONotZero;
        const bool vibValues = vibHeard && (!vibSpan || pitchPerSample || vibVol);
        const bool modValues = modRuns && (!modSpan || (pitchPerSample && pitchMarked) || cutoffMoves);
        uint32_t vibTick = v.WVibLFOTick, modTick = v.WModLFOTick;
        if (vibValues)
            LfoValues(vibTick, v.WVibLFOfactor, lfo, vib, m);
        else if (!vibHeard && pitchPerSample)
            Fill(vib, m, v.WVibLFO);
        if (modValues)
            LfoValues(modTick, v.WModLFOfactor, lfo, modv, m);
        else if (!modRuns && ((pitchPerSample && pitchMarked) || cutoffMoves))
            Fill(modv, m, v.WModLFO);

        // the pitch: per sample, or once per entry of the vibrato LFO's table where nothing else moves it
        double step[kChunk];
        float cents[kChunk], pow2[kChunk];
        int last = m - 1; // where step, cents and pow2 hold the stretch's last sample
        if (!pitchMoves) {
            step[0] = v.WShiftFactorPW;
            last = 0;
            HeldPitch(k, m, step[0]);
        } else if (pitchByEntries) {
            // the other inputs are held (or add nothing): the modulation LFO's held value is the voice's
            const int n = vs.entries;
            float envE[kChunk + 8], modE[kChunk + 8], wheelE[kChunk + 8];
            if (pitchMarked) {
                Fill(envE, n, env[0]);
                Fill(modE, n, v.WModLFO);
            }
            if (wheel) Fill(wheelE, n, wheel[0]);
            PitchRow(n, envE, lfo + vs.first, modE, wheel ? wheelE : nullptr, pitchMarked, step, cents, pow2);
            last = n - 1;
            EntryPitch(k, m, vs, step);
        } else {
            PitchRow(m, env, vib, modv, wheel, pitchMarked, step, cents, pow2);
            StepFactorRow(step, StepsFrom(k), m); // rows run where the pitch moves: taken as varying
            if (bandLimited) {
                BandFrom(k);
                BandRow(step, m, o.band.lpScl + k, o.band.dhb + k, o.band.up + k);
            }
        }

        // the tremolos
        const int firstVib = vibVol ? FirstOther(vib, m, v.WVibLFO) : m;
        const int firstMod = !modVol     ? m
                             : modValues ? FirstOther(modv, m, v.WModLFO)
                                         : FirstOtherIn(ms, lfo, v.WModLFO, m);
        Tremolo& tr = o.tremolo;
        const bool needVibVol = vibVol && firstVib < m;
        const bool needModVol = modVol && firstMod < m;
        if (needVibVol || tr.vibVaries)
            TremoloRow(TremoloFrom(tr.vibVol, tr.vibVaries, tr.vib, k), needVibVol, vib, firstVib, m,
                       v.WVibLFOToVol, v.WVolumeVibLFOValue, vibSpan ? &vs : nullptr, lfo);
        if (needModVol || tr.modVaries)
            TremoloRow(TremoloFrom(tr.modVol, tr.modVaries, tr.mod, k), needModVol, modv, firstMod, m,
                       v.WModLFOToVolume, v.WVolumeModLFOValue, modSpan ? &ms : nullptr, lfo);

        // the cutoff
        if (filterOff) {
            v.WlpFilter.defined = false;
            NoteFilter(k);
        } else if (cutoffMoves) {
            CutoffRow(k, m, env, modv, envMarksCutoff, modRuns && v.WModLFOToFilterFcNotZero);
        }

        // where the stretch leaves the voice
        if (pitchMarked) {
            const float lastCents = cents[last];
            if (lastCents != v.WLastCents) {
                v.WLastCents = lastCents;
                v.WCentsFactor = lastCents != 0 ? pow2[last] : 1.0f;
            }
        }
        if (step[last] != v.WShiftFactorOld) ApplyStepChange(v, step[last]);
        if (vibValues) {
            v.WVibLFOTick = vibTick;
            v.WVibLFO = vib[m - 1];
        } else if (vibHeard) {
            EndOfSpan(v.WVibLFOTick, v.WVibLFO, vs, m, lfo);
        } else if (vibRuns) {
            AdvanceUnreadLfo(v.WVibLFOTick, v.WVibLFO, v.WVibLFOfactor, static_cast<uint32_t>(m), lfo);
        }
        if (modValues) {
            v.WModLFOTick = modTick;
            v.WModLFO = modv[m - 1];
        } else if (modRuns) {
            EndOfSpan(v.WModLFOTick, v.WModLFO, ms, m, lfo);
        }
        v.WCount += static_cast<uint32_t>(m);
    }

    // The pitch of n samples from their control inputs (or of n LFO entries, each with the inputs
    // its samples share): the step, and where the pitch is marked the cents and their power of two.
    CV_INLINE void PitchRow(int n, const float* env, const float* vib, const float* modv, const float* wheel,
                            bool pitchMarked, double* step, float* cents, float* pow2) const
    {
        const double pw = v.WShiftFactorPW;
        if (wheel) {
            // a depth of 0 multiplies by exactly 1: no test needed (the wheel is never negative)
            float depth[kChunk];
            for (int j = 0; j < n; ++j) {
                const float w = wheel[j];
                depth[j] = (w > 0.0f ? w : 0.0f) * vib[j];
            }
            for (int j = 0; j < n; ++j)
                step[j] = pw * (static_cast<double>(depth[j]) + 1.0);
        } else {
            std::fill(step, step + n, pw);
        }
        if (!pitchMarked) return;
        float arg[kChunk];
        const float ep = v.WModEnvToPitch, vp = v.WVibLFOToPitch, mp = v.WModLFOToPitch;
        for (int j = 0; j < n; ++j) {
            cents[j] = env[j] * ep + vib[j] * vp + modv[j] * mp;
            arg[j] = cents[j] * (1.0f / 1200.0f);
        }
        // 2^0 is exactly 1, as the per-sample step's factor for no modulation
        FastExp2Row(arg, pow2, n);
        for (int j = 0; j < n; ++j)
            step[j] *= static_cast<double>(pow2[j]);
    }

    // Whether the vibrato LFO's value is all that moves the pitch over samples [0, m): the wheel
    // held, and with the pitch marked, the modulation envelope held or without depth and the
    // modulation LFO not running or without depth. A term without depth adds a zero whose sign may
    // differ from sample to sample: only a cents of zero could change its sign, which nothing sees
    // (2^-0 is 1 and the comparisons take -0 for 0).
    CV_INLINE bool PitchFollowsVib(const float* env, int i, int m, const float* wheel, bool pitchMarked,
                                   bool modRuns) const
    {
        if (wheel && !WheelHeld(wheel, i, m)) return false;
        if (!pitchMarked) return true;
        if (modRuns && v.WModLFOToPitchNotZero) return false;
        return !v.WModEnvToPitchNotZero || Held(env, m);
    }

    // Whether the wheel's depth from output sample i on (its row at `wheel`) stays the same over m
    // samples, all of them filled.
    CV_INLINE bool WheelHeld(const float* wheel, int i, int m) const
    {
        return i >= cx.wheelSettled || Held(wheel, m);
    }

    // Samples [k, k + m) all at one step.
    CV_INLINE void HeldPitch(int k, int m, double step)
    {
        HoldStep(k, m, StepFactorOf(step));
        if (!bandLimited) return;
        BandHeld h;
        BandRow(&step, 1, &h.lpScl, &h.dhb, &h.up);
        HoldBand(k, m, h);
    }

    // Samples [k, k + m) at the steps of the span's entries.
    CV_INLINE void EntryPitch(int k, int m, const LfoSpan& s, const double* step)
    {
        const int n = s.entries;
        uint32_t inc[kChunk + 8];
        StepFactorRow(step, inc, n);
        ExpandEntries(inc, s, StepsFrom(k), m);
        if (!bandLimited) return;
        if (AllBelowOne(step, n)) {
            // the filter at its own rate, the same parameters throughout
            HoldBand(k, m, kOwnRateBand);
            return;
        }
        int32_t lpScl[kChunk + 8], dhb[kChunk + 8];
        uint8_t up[kChunk];
        BandRow(step, n, lpScl, dhb, up);
        const bool upHeld = std::memchr(up, up[0] ^ 1, static_cast<size_t>(n)) == nullptr;
        BandFrom(k);
        ExpandEntries(lpScl, s, o.band.lpScl + k, m);
        ExpandEntries(dhb, s, o.band.dhb + k, m);
        if (upHeld) {
            std::memset(o.band.up + k, up[0], static_cast<size_t>(m));
            return;
        }
        uint32_t t = s.frac;
        for (int j = 0; j < m; ++j, t += s.factor)
            o.band.up[k + j] = up[t >> 16];
    }

    // The band-limited reading's parameters of m samples from their steps, four at a time with
    // ApplyStepChange's operations.
    CV_INLINE static void BandRow(const double* step, int m, int32_t* lpScl, int32_t* dhb, uint8_t* up)
    {
        const D4 one = D4{} + 1.0;
        const I4 stride = I4{} + kOwnRateBand.dhb, scale = I4{} + kOwnRateBand.lpScl;
        int j = 0;
        for (; j + 4 <= m; j += 4) {
            D4 s;
            std::memcpy(&s, step + j, 32);
            const D4 c = CappedSteps(s);
            const I4 below = __builtin_convertvector(c < one, I4); // -1 where the pitch is below the data's
            const I4 d = RoundHalfEven4(32768.0 / c);
            const I4 l = RoundHalfEven4(13128.0 / c);
            const I4 dOut = (below & stride) | (~below & d), lOut = (below & scale) | (~below & l);
            std::memcpy(dhb + j, &dOut, 16);
            std::memcpy(lpScl + j, &lOut, 16);
            // the low byte of each lane: 1 where below
            const B16 bytes = (B16)(below & 1);
            const auto upOut = __builtin_shufflevector(bytes, bytes, 0, 4, 8, 12);
            std::memcpy(up + j, &upOut, 4);
        }
        for (; j < m; ++j) {
            const double c = std::min(step[j], 1024.0);
            dhb[j] = c < 1.0 ? kOwnRateBand.dhb : static_cast<int32_t>(RoundHalfEven(32768.0 / c));
            lpScl[j] = c < 1.0 ? kOwnRateBand.lpScl : static_cast<int32_t>(RoundHalfEven(13128.0 / c));
            up[j] = c < 1.0;
        }
    }

    // The cutoff of samples [k, k + m): marked on every sample by the envelope, or where the
    // modulation LFO's value changed; each marked sample moves the filter as the per-sample step.
    CV_INLINE void CutoffRow(int k, int m, const float* env, const float* modv, bool byEnv, bool byLfo)
    {
        int fc[kChunk];
        const float mf = v.WModLFOToFilterFc, ef = v.WModEnvToFilterFc;
        const int base = v.WFilterFc, top = v.WFilterFcMax;
        for (int j = 0; j < m; ++j)
            fc[j] = std::clamp(RoundToInt(modv[j] * mf + env[j] * ef) + base, kFilterCentsMin, top);
        float before = v.WModLFO;
        for (int j = 0; j < m; ++j) {
            const bool marked = byEnv || (byLfo && modv[j] != before);
            before = modv[j];
            if (!marked) continue;
            if (MoveCutoff(v, fc[j])) NoteFilter(k + j);
        }
    }

    // A tremolo's gains over samples [0, m): what the voice holds until the LFO's first change,
    // then the gain of each sample's LFO value; `held` ends as the last one. With the LFO's span the
    // gains are worked out once per table entry.
    CV_INLINE static void TremoloRow(float* out, bool moves, const float* value, int first, int m,
                                     float depth, float& held, const LfoSpan* span, const float* lfo)
    {
        if (!moves) {
            Fill(out, m, held);
            return;
        }
        float arg[kChunk];
        if (span) {
            const int n = span->entries;
            float gain[kChunk + 8];
            for (int e = 0; e < n; ++e)
                arg[e] = lfo[span->first + e] * depth * kLog2CentibelBase;
            FastExp2Row(arg, gain, n);
            ExpandEntries(gain, *span, out, m);
            std::fill(out, out + first, held);
            held = out[m - 1];
            return;
        }
        std::fill(out, out + first, held);
        for (int j = first; j < m; ++j)
            arg[j] = value[j] * depth * kLog2CentibelBase;
        FastExp2Row(arg + first, out + first, m - first);
        held = out[m - 1];
    }

    // Samples [k, k + m) in which only the LFOs move: their changes are found first, what they
    // lead to is worked out for all of them side by side, then applied in order exactly as the
    // per-sample steps would.
    CV_INLINE void LfoRun(int i, int k, int m, ModRun mod, bool vibRuns, bool vibHeard, bool modRuns)
    {
        // a fast LFO (a new table entry every few samples) changes too often to go change by change
        constexpr uint32_t kFast = 65536 / 16;
        if (m >= 16 && ((vibHeard && v.WVibLFOfactor >= kFast) || (modRuns && v.WModLFOfactor >= kFast))) {
            RowRun(k, m, i);
            return;
        }
        const float* lfo = cx.lfo;
        LfoChange ch[kChunk];
        int nc = 0;
        LfoCursor vc(v.WVibLFOTick, v.WVibLFOfactor, v.WVibLFO);
        LfoCursor mc(v.WModLFOTick, v.WModLFOfactor, v.WModLFO);
        // uv, um: samples from j on before each LFO's value may change
        uint32_t uv = vibHeard ? vc.Unchanged(lfo) : kForever;
        uint32_t um = modRuns ? mc.Unchanged(lfo) : kForever;
        for (int j = 0; j < m;) {
            const uint32_t u = std::min(uv, um);
            if (u > 0) {
                const uint32_t s = std::min(u, static_cast<uint32_t>(m - j));
                if (vibHeard) vc.SkipUnchanged(s, uv);
                if (modRuns) mc.SkipUnchanged(s, um);
                j += static_cast<int>(s);
                continue;
            }
            const bool vibChanged = vibHeard && vc.Advance(lfo, uv);
            const bool modChanged = modRuns && mc.Advance(lfo, um);
            if (vibChanged || modChanged) {
                LfoChange& c = ch[nc++];
                c.k = k + j;
                c.vib = vc.value;
                c.mod = mc.value;
                c.vibChanged = vibChanged;
                c.modChanged = modChanged;
            }
            ++j;
        }

        // what each change leads to
        const bool releasing = Releasing(v);
        const bool pitchMarked = (v.WNeedModEnv && v.WModEnvToPitchNotZero) ||
                                 (vibRuns && v.WVibLFOToPitchNotZero) || (modRuns && v.WModLFOToPitchNotZero);
        const bool cutoffByEnv = v.WNeedModEnv && !releasing && v.WModEnvToFilterFcNotZero;
        const bool filterOff = v.WlpFilterMix == 0;
        const bool needVibVol = vibHeard && v.WVibLFOToVol != 0;
        const bool needModVol = modRuns && v.WVolumeModLFONotZero;
        const bool needFc = !filterOff && (cutoffByEnv || (modRuns && v.WModLFOToFilterFcNotZero));
        // the powers of two in rows, so that they run side by side
        float centsArg[kChunk], vibArg[kChunk], modArg[kChunk];
        float centsPow[kChunk], vibPow[kChunk], modPow[kChunk];
        for (int c = 0; c < nc; ++c) {
            LfoChange& x = ch[c];
            const float vib = vibHeard ? x.vib : v.WVibLFO;
            const float modv = modRuns ? x.mod : v.WModLFO;
            x.cents = v.WModEnv * v.WModEnvToPitch + vib * v.WVibLFOToPitch + modv * v.WModLFOToPitch;
            centsArg[c] = x.cents * (1.0f / 1200.0f);
            vibArg[c] = vib * v.WVibLFOToVol * kLog2CentibelBase;
            modArg[c] = modv * v.WModLFOToVolume * kLog2CentibelBase;
        }
        if (pitchMarked) FastExp2Row(centsArg, centsPow, nc);
        if (needVibVol) FastExp2Row(vibArg, vibPow, nc);
        if (needModVol) FastExp2Row(modArg, modPow, nc);
        for (int c = 0; c < nc; ++c) {
            LfoChange& x = ch[c];
            if (pitchMarked) x.centsFactor = x.cents != 0 ? centsPow[c] : 1.0f;
            if (needVibVol) x.vibVol = vibPow[c];
            if (needModVol) x.modVol = modPow[c];
            if (needFc) {
                const float modv = modRuns ? x.mod : v.WModLFO;
                const int fc =
                    RoundToInt(modv * v.WModLFOToFilterFc + v.WModEnv * v.WModEnvToFilterFc) + v.WFilterFc;
                x.fc = std::clamp(fc, kFilterCentsMin, static_cast<int>(v.WFilterFcMax));
            }
        }

        // applied in order, with what the samples between leave unchanged
        int at = k;
        for (int c = 0; c < nc; ++c) {
            const LfoChange& x = ch[c];
            Hold(at, x.k - at);
            if (x.vibChanged) {
                v.WVibLFO = x.vib;
                if (v.WVibLFOToVol != 0) v.WVolumeVibLFOValue = x.vibVol;
            }
            bool cutoffMarked = cutoffByEnv;
            if (x.modChanged) {
                v.WModLFO = x.mod;
                if (v.WModLFOToFilterFcNotZero) cutoffMarked = true;
                if (v.WVolumeModLFONotZero) v.WVolumeModLFOValue = x.modVol;
            }
            double step = v.WShiftFactorPW;
            if (pitchMarked) {
                if (x.cents != v.WLastCents) {
                    v.WLastCents = x.cents;
                    v.WCentsFactor = x.centsFactor;
                }
                step *= v.WCentsFactor;
            }
            if (step != v.WShiftFactorOld) ApplyStepChange(v, step);
            if (filterOff) {
                v.WlpFilter.defined = false;
            } else if (cutoffMarked) {
                const float f = FilterFreqTable[x.fc - kFilterCentsMin];
                if (x.fc != v.WLastFc && f != v.WFilterFreq) {
                    v.WLastFc = x.fc;
                    v.WFilterFreq = f;
                    if (!v.WlpFilter.defined && x.fc < kFilterCentsMax) v.WlpFilter.defined = true;
                    if (v.WlpFilter.defined) {
                        v.WlpFilter.c = v.WFilter_c[x.fc - kFilterCentsMin];
                        v.WlpFilter.r = v.WFilter_r[x.fc - kFilterCentsMin];
                    }
                }
            }
            Record(x.k);
            at = x.k + 1;
        }
        Hold(at, k + m - at);

        // the counters of the stretch
        Quiet q;
        q.m = static_cast<uint32_t>(m);
        q.mod = mod;
        q.modLfo = false;
        q.vib = false;
        q.vibUnread = vibRuns && !vibHeard;
        RunQuiet(v, q, lfo);
        if (vibHeard) {
            v.WVibLFOTick = vc.tick;
            v.WVibLFO = vc.value;
        }
        if (modRuns) {
            v.WModLFOTick = mc.tick;
            v.WModLFO = mc.value;
        }
    }
};

// The control of samples [0, len) of a chunk starting at output sample i0. Returns the samples the
// voice sounds (fewer than len: it ended). The modulation steps run first (they do not read the
// volume envelope; past the voice's end their work is simply not used).
CV_INLINE int ControlChunk(WNoteWaveRec& v, const ControlContext& cx, int i0, int len, bool firstIsStep,
                        int laneA, int laneB, ControlOut& o)
{
    ModulationPass(v, cx, o, laneA, laneB).Run(i0, len, firstIsStep);
    return VolumeChunk(v, cx.minEnv, len, o.tremolo, o.amp);
}

// ---- reading ----

struct ReadOut
{
    float* a;       // mono, left, or the voice of a pair
    float* b;       // right, or the partner
    int partnerEnd; // the partner's own data ran out here: silent from then on
};

CV_INLINE int32_t ReadOne(uint8_t perfectPitch, const ReadParams& rp, bool partnerScale, const FrameReader& x,
                       int64_t prev, int64_t idx, int64_t next, int64_t wf, const WingBounds& wb)
{
    if (perfectPitch == 0) return Interpolate3(x, prev, idx, next, wf);
    const int32_t lpScl = partnerScale ? rp.pLpScl : rp.lpScl;
    if (rp.useUp) return InterpolateUp(x, idx, next, wf, lpScl, wb);
    return InterpolateDown(x, idx, next, wf, lpScl, partnerScale ? rp.pDhb : rp.dhb, wb);
}

// ---- band-limited reading, several taps at a time ----
// The same sums as the scalar wings (Interpolation.h): every tap's coefficient and product are the
// same integers, and integer sums do not depend on their order. A wing runs in groups of W taps (8
// in the AVX2 build, 4 in the baseline one, each a vector register); the taps past its end read
// coefficients of 0 from the padded table, and their frames must lie in the data. A wing that
// would pass the data's start, end or loop end goes the scalar way. At the filter's own rate the
// AVX2 build takes both wings of a sample in one register instead, two taps to a lane.

// W lanes of 32-bit integers: one register of the build.
template <bool kAvx2>
struct Taps
{
    using V = I8;
    static constexpr int W = 8;
};
template <>
struct Taps<false>
{
    using V = I4;
    static constexpr int W = 4;
};

#if CV_HAVE_AVX2_PATH
// Vectors in and out by reference: the generic helpers that call these are built without AVX, and a
// 256-bit vector passed by value between code built with and without AVX has no common convention.
CV_AVX2 inline void GatherPairsAvx2(const I8& ix, I8& pairs)
{
    pairs = reinterpret_cast<I8>(_mm256_i32gather_epi32(SmallFilterPairs, reinterpret_cast<__m256i>(ix), 4));
}

CV_AVX2 inline void MulAddAvx2(const I8& a, const I8& b, I8& sums)
{
    sums = reinterpret_cast<I8>(_mm256_madd_epi16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
}
#endif

// Each 32-bit lane of a and b as two 16-bit halves: a.lo x b.lo + a.hi x b.hi (pmaddwd). With one
// of the high halves 0 it is an exact 16 x 16-bit product.
CV_INLINE I8 MulAdd(I8 a, I8 b)
{
#if CV_HAVE_AVX2_PATH
    I8 sums;
    MulAddAvx2(a, b, sums);
    return sums;
#else
    return ((a << 16) >> 16) * ((b << 16) >> 16) + (a >> 16) * (b >> 16);
#endif
}

CV_INLINE I4 MulAdd(I4 a, I4 b)
{
#if CV_HAVE_AVX2_PATH
    return reinterpret_cast<I4>(_mm_madd_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
#else
    return ((a << 16) >> 16) * ((b << 16) >> 16) + (a >> 16) * (b >> 16);
#endif
}

// Coefficients from table entries (SmallFilterPairs: Imp low, ImpD high) and the fractions of their
// positions: entry plus its difference times the fraction, divided by 128 rounding toward zero.
// They fit 16 bits, as every value between two neighbouring entries. One multiply-add gives entry
// x 128 + difference x fraction; that the shift rounds the second part toward zero too, 127 is
// added where the difference is negative (so is the pair): entry x 128 is a whole multiple of 128.
template <class V>
CV_INLINE V CoefficientsOf(V pair, V fr)
{
    return (MulAdd(pair, (fr << 16) | 128) + ((pair >> 31) & 127)) >> 7;
}

// The coefficients at W filter positions (128 per table entry).
template <bool kAvx2, class V>
CV_INLINE V CoefficientsAt(V pos)
{
    const V ix = pos >> 7, fr = pos & 127;
    V pair;
#if CV_HAVE_AVX2_PATH
    if constexpr (kAvx2) {
        GatherPairsAvx2(ix, pair);
    } else
#endif
    {
        for (int l = 0; l < Taps<kAvx2>::W; ++l)
            pair[l] = SmallFilterPairs[ix[l]];
    }
    return CoefficientsOf(pair, fr);
}

// W mono frames, each in the low half of its lane (the high half 0, for MulAdd).
template <class V>
CV_INLINE V MonoFrames(const int16_t* p)
{
    constexpr int W = sizeof(V) / 4;
    typedef uint16_t U __attribute__((vector_size(2 * W), may_alias));
    U u;
    std::memcpy(&u, p, sizeof u);
    return __builtin_convertvector(u, V);
}

// W interleaved stereo frames: left and right, each in the low half of its lane.
template <class V>
CV_INLINE void StereoFrames(const int16_t* p, V& l, V& r)
{
    typedef uint32_t U __attribute__((vector_size(sizeof(V)), may_alias));
    U w;
    std::memcpy(&w, p, sizeof w);
    l = reinterpret_cast<V>(w & 0xFFFFu);
    r = reinterpret_cast<V>(w >> 16);
}

CV_INLINE int32_t LaneSum(I4 v)
{
    v += __builtin_shufflevector(v, v, 2, 3, 0, 1);
    v += __builtin_shufflevector(v, v, 1, 0, 3, 2);
    return v[0];
}

CV_INLINE int32_t LaneSum(I8 v)
{
    return LaneSum(I4(__builtin_shufflevector(v, v, 0, 1, 2, 3) + __builtin_shufflevector(v, v, 4, 5, 6, 7)));
}

// What reading at a position may touch: the wings' bounds, and the frames that exist.
struct BandBounds
{
    WingBounds wb;
    int64_t readable; // frames [0, readable) are in memory
};

CV_INLINE int64_t ReadableFrames(const WNoteWaveRec& v)
{
    return v.WDoLoop ? std::max<int64_t>(v.WSize, int64_t(v.WELoop) + 1) : int64_t(v.WSize);
}

constexpr int kWingEnd = kSmallFilterNwing * 128;
constexpr int kFrameStride = kSmallFilterNpc * 128; // a whole frame per tap: the filter's own rate

CV_INLINE int WingTaps(int pos, int stride)
{
    return pos < kWingEnd ? (kWingEnd - pos + stride - 1) / stride : 0;
}

// The coefficients of taps W x g ... W x g + W - 1 of a wing from filter position pos in steps of
// stride, lane l holding tap l going right and tap W - 1 - l going left.
template <bool kAvx2, int Dir, bool kUp>
CV_INLINE typename Taps<kAvx2>::V WingCoefficients(int pos, int g, int stride)
{
    using V = typename Taps<kAvx2>::V;
    constexpr int W = Taps<kAvx2>::W;
    if (kUp || stride == kFrameStride) {
        if constexpr (W == 8) {
            // a whole wing (at most six taps) in one row of the phase table
            S8 row;
            std::memcpy(&row, SmallFilterPhaseRows[pos], sizeof row);
            const V c = __builtin_convertvector(row, V);
            if constexpr (Dir < 0) return __builtin_shufflevector(c, c, 7, 6, 5, 4, 3, 2, 1, 0);
            return c;
        }
        // one row of the table and one fraction (taps 0-7; going left they are stored reversed)
        V row;
        const int32_t* r = Dir > 0 ? SmallFilterRows[pos >> 7] + W * g : SmallFilterRowsBack[pos >> 7] + 8 - W * (g + 1);
        std::memcpy(&row, r, sizeof row);
        return CoefficientsOf(row, V{} + (pos & 127));
    }
    // lane l holds tap l of its group going right, tap W - 1 - l going left: the frames ascend
    V lanes;
    if constexpr (W == 8)
        lanes = Dir > 0 ? V{0, 1, 2, 3, 4, 5, 6, 7} : V{7, 6, 5, 4, 3, 2, 1, 0};
    else
        lanes = Dir > 0 ? V{0, 1, 2, 3} : V{3, 2, 1, 0};
    return CoefficientsAt<kAvx2>(pos + (W * g + lanes) * stride);
}

// The taps of one wing of one or two channels (kTwo: a partner's frames at the same places, or
// kStereo: the right side of interleaved data) from frame j on in direction Dir, filter positions
// from pos in steps of stride, added into va and vb lane by lane. The caller has checked that the
// whole groups of W taps lie in the data.
// kUp: the stride is a whole frame, so the wing has at most six taps (in groups: 8 or 4 + 4).
template <bool kAvx2, int Dir, bool kTwo, bool kStereo, bool kUp = false>
CV_INLINE void WingTaps(const int16_t* xa, const int16_t* xb, int64_t j, int pos, int stride,
                        typename Taps<kAvx2>::V& va, typename Taps<kAvx2>::V& vb)
{
    using V = typename Taps<kAvx2>::V;
    constexpr int W = Taps<kAvx2>::W;
    for (int g = 0; kUp ? W * g < 8 && pos + W * g * stride < kWingEnd : pos + W * g * stride < kWingEnd; ++g) {
        const V c = WingCoefficients<kAvx2, Dir, kUp>(pos, g, stride);
        const int64_t first = Dir > 0 ? j + W * g : j - W * g - (W - 1);
        V fa, fb = {};
        if constexpr (kStereo) {
            StereoFrames(xa + 2 * first, fa, fb);
        } else {
            fa = MonoFrames<V>(xa + first);
            if constexpr (kTwo) fb = MonoFrames<V>(xb + first);
        }
        va += MulAdd(c, fa) >> 14;
        if constexpr (kTwo || kStereo) vb += MulAdd(c, fb) >> 14;
    }
}

// One wing at one position: W taps at a time where its groups lie inside the data and its loop,
// else the scalar wing with its checks.
template <bool kAvx2, int Dir, bool kTwo, bool kStereo>
CV_INLINE void Wing(const FrameReader& xa, const FrameReader& xb, int64_t j, int pos, int stride,
                    const BandBounds& bb, typename Taps<kAvx2>::V& va, typename Taps<kAvx2>::V& vb, int32_t& sa,
                    int32_t& sb)
{
    constexpr int W = Taps<kAvx2>::W;
    const int taps = WingTaps(pos, stride);
    if (taps == 0) return;
    const int span = W * ((taps + W - 1) / W);
    const bool inside = Dir < 0 ? j - taps + 1 >= 1 && j - span + 1 >= 0
                                : (bb.wb.loop ? j + taps - 1 <= bb.wb.eLoop : j + taps - 1 < bb.wb.size) &&
                                      j + span - 1 < bb.readable;
    if (!inside) {
        engine::Wing<Dir, kTwo || kStereo>(xa, xb, j, pos, stride, bb.wb, sa, sb);
        return;
    }
    WingTaps<kAvx2, Dir, kTwo, kStereo>(xa.x, xb.x, j, pos, stride, va, vb);
}

// Where the two wings of a sample at position wf start in the filter, and their stride.
struct WingStarts
{
    int left, right, stride;
};

CV_INLINE WingStarts WingStartsAt(int64_t wf, bool up, int32_t dhb)
{
    const int64_t p = wf & 32767, ph = (-wf) & 32767;
    if (up) return {static_cast<int>(p), ph == 0 ? kFrameStride : static_cast<int>(ph), kFrameStride};
    return {static_cast<int>((p * dhb) >> 15), static_cast<int>((ph * dhb) >> 15) + (ph == 0 ? dhb : 0), dhb};
}

#if CV_HAVE_AVX2_PATH
// Eight positions' fractions as WingStartsAt takes them, from positions whose low 15 bits are their
// fractions: p, the way to the next frame ph, and where that is 0 (whole).
struct FractionsAvx2
{
    __m256i p, ph, whole;
};

CV_AVX2 inline void FractionsOf(const __m256i& positions, FractionsAvx2& f)
{
    const __m256i mask = _mm256_set1_epi32(32767);
    f.p = _mm256_and_si256(positions, mask);
    f.ph = _mm256_and_si256(_mm256_sub_epi32(_mm256_setzero_si256(), positions), mask);
    f.whole = _mm256_cmpeq_epi32(f.ph, _mm256_setzero_si256());
}

// WingStartsAt of eight samples above their data's pitch: their wings' starts at strides d. The
// products fit 32 bits: a fraction is below 2^15 and a stride at most 2^15.
CV_AVX2 inline void AboveWingStartsAvx2(const FractionsAvx2& f, const __m256i& d, __m256i& left, __m256i& right)
{
    left = _mm256_srli_epi32(_mm256_mullo_epi32(f.p, d), 15);
    right = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(f.ph, d), 15), _mm256_and_si256(f.whole, d));
}

// WingStartsAt of eight samples at once, into their arrays.
CV_AVX2 inline void WingStarts8Avx2(const int64_t* wf, const uint8_t* up, const int32_t* dhb, int32_t* left,
                                    int32_t* right, int32_t* stride)
{
    // the low halves of the positions hold their fractions (loaded one by one: the positions were
    // just stored one by one, and a vector load of them would wait for the stores to finish)
    const __m256i lows = _mm256_setr_epi32(static_cast<int32_t>(wf[0]), static_cast<int32_t>(wf[1]),
                                           static_cast<int32_t>(wf[2]), static_cast<int32_t>(wf[3]),
                                           static_cast<int32_t>(wf[4]), static_cast<int32_t>(wf[5]),
                                           static_cast<int32_t>(wf[6]), static_cast<int32_t>(wf[7]));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dhb));
    FractionsAvx2 f;
    FractionsOf(lows, f);
    __m256i downLeft, downRight;
    AboveWingStartsAvx2(f, d, downLeft, downRight);
    // below the data's pitch: the fractions themselves, at the own rate's stride
    const __m256i isUp = _mm256_cmpgt_epi32(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(up))), _mm256_setzero_si256());
    const __m256i own = _mm256_set1_epi32(kFrameStride);
    const __m256i upRight = _mm256_blendv_epi8(f.ph, own, f.whole);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(left), _mm256_blendv_epi8(downLeft, f.p, isUp));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(right), _mm256_blendv_epi8(downRight, upRight, isUp));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(stride), _mm256_blendv_epi8(d, own, isUp));
}
#endif

// Band-limited reading at position wf of one channel, two at the same frames (kTwo), or both sides
// of interleaved stereo (kStereo): InterpolateUp2 / InterpolateDown2, W taps at a time.
template <bool kAvx2, bool kTwo, bool kStereo>
CV_INLINE Pair BandLimited(const FrameReader& xa, const FrameReader& xb, int64_t idx, int64_t next, int64_t wf,
                           bool up, int32_t lpScl, int32_t dhb, const BandBounds& bb)
{
    int32_t sa = 0, sb = 0;
    typename Taps<kAvx2>::V va = {}, vb = {};
    const WingStarts w = WingStartsAt(wf, up, dhb);
    Wing<kAvx2, -1, kTwo, kStereo>(xa, xb, idx, w.left, w.stride, bb, va, vb, sa, sb);
    Wing<kAvx2, 1, kTwo, kStereo>(xa, xb, next, w.right, w.stride, bb, va, vb, sa, sb);
    sa += LaneSum(va);
    if constexpr (kTwo || kStereo) sb += LaneSum(vb);
    return {Scale(sa, lpScl), Scale(sb, lpScl)};
}

#if CV_HAVE_AVX2_PATH
template <class T>
CV_INLINE CV_AVX2 __m256i LoadConstant(const T (&row)[32 / sizeof(T)])
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(row));
}

// Sixteen taps, two to a 32-bit lane, added into sums lane by lane. pmaddwd adds a lane's two
// products before anything is shifted, so the low 14 bits of each (from pmullw) come off first:
// what is left divides exactly, into the sum of the two products each shifted down on its own. The
// two products fit 31 bits together, no coefficient being -32768.
// kShifted false: the lanes are left 2^14 times too large, to be shifted once their sum is taken.
// That sum divides exactly as well, and fits 32 bits where the sixteen coefficients' magnitudes add
// up to less than 2^16 (the own rate's rows reach 57,658).
template <bool kShifted = true>
CV_AVX2 inline void PairedTapsAvx2(const __m256i& c, const __m256i& frames, I8& sums)
{
    const __m256i products = _mm256_madd_epi16(c, frames);
    const __m256i low = _mm256_and_si256(_mm256_mullo_epi16(c, frames), _mm256_set1_epi16(0x3FFF));
    const __m256i lowSums = _mm256_madd_epi16(low, _mm256_set1_epi16(1));
    const __m256i exact = _mm256_sub_epi32(products, lowSums);
    sums += reinterpret_cast<I8>(kShifted ? _mm256_srai_epi32(exact, 14) : exact);
}

// The sixteen frames idx - 7 ... idx + 8 of a sample times their coefficients c, added into va (and
// vb: the partner's frames, or the right side of stereo) lane by lane. kLayout as ReadBand8's. For
// interleaved stereo c comes in the order the sides' packing leaves the frames: idx - 7 ... idx - 4,
// idx + 1 ... idx + 4, idx - 3 ... idx, idx + 5 ... idx + 8 (packing keeps 128-bit halves).
template <int kLayout, bool kShifted = true>
CV_AVX2 inline void SixteenFramesAvx2(const __m256i& c, const int16_t* xa, const int16_t* xb, int64_t idx, I8& va,
                                      I8& vb)
{
    if constexpr (kLayout == 2) {
        const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xa + 2 * (idx - 7)));
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xa + 2 * (idx + 1)));
        const __m256i low = _mm256_set1_epi32(0xFFFF);
        const __m256i lefts = _mm256_packus_epi32(_mm256_and_si256(before, low), _mm256_and_si256(after, low));
        const __m256i rights =
            _mm256_packus_epi32(_mm256_srli_epi32(before, 16), _mm256_srli_epi32(after, 16));
        PairedTapsAvx2<kShifted>(c, lefts, va);
        PairedTapsAvx2<kShifted>(c, rights, vb);
        return;
    }
    PairedTapsAvx2<kShifted>(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xa + idx - 7)), va);
    if constexpr (kLayout == 1)
        PairedTapsAvx2<kShifted>(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xb + idx - 7)), vb);
}

// Both wings of a sample read at the filter's own rate (six taps each, and two of coefficient 0),
// at the fraction of the sample's position: one row of coefficients for the sixteen frames. The
// lanes are left unshifted (see PairedTapsAvx2): Band8 shifts the sample's sum.
template <int kLayout>
CV_AVX2 inline void OwnRateTapsAvx2(const int16_t* xa, const int16_t* xb, int64_t idx, const int16_t* row,
                                    I8& va, I8& vb)
{
    __m256i c = _mm256_load_si256(reinterpret_cast<const __m256i*>(row));
    if constexpr (kLayout == 2) c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(3, 1, 2, 0));
    SixteenFramesAvx2<kLayout, false>(c, xa, xb, idx, va, vb);
}

// CoefficientsOf's arithmetic for code built for AVX2 only (a vector passed by value to a helper
// built without AVX has no common convention): the coefficients of eight table pairs at their
// positions' fractions within an entry (0 ... 127). The 127 added where the difference is negative
// is the pair's top seven bits: the difference's bits 9-15, all ones from -512 to -1 and all zeros
// from 0 to 511, the range the table's differences keep to (its tests hold them to it).
CV_AVX2 inline I8 CoefficientsOfPairsAvx2(const __m256i& pair, const I8& fraction)
{
    const I8 half7 = reinterpret_cast<I8>(LoadConstant(kReaderConstants.half7));
    const __m256i fractions = reinterpret_cast<__m256i>((fraction << 16) | half7);
    const I8 q = reinterpret_cast<I8>(_mm256_madd_epi16(pair, fractions));
    return (q + reinterpret_cast<I8>(_mm256_srli_epi32(pair, 25))) >> 7;
}

// CoefficientsAt for code built for AVX2 only: the pairs of eight filter positions gathered.
CV_AVX2 inline I8 CoefficientsAtAvx2(I8 pos)
{
    const I8 below7 = reinterpret_cast<I8>(LoadConstant(kReaderConstants.below7));
    const __m256i pair = _mm256_i32gather_epi32(SmallFilterPairs, reinterpret_cast<__m256i>(pos >> 7), 4);
    return CoefficientsOfPairsAvx2(pair, pos & below7);
}

// Sixteen coefficients for the frames of two groups of eight taps, lo's and hi's in their lanes'
// order, in the order SixteenFramesAvx2 takes them.
template <int kLayout>
CV_AVX2 inline __m256i SixteenCoefficientsAvx2(I8 lo, I8 hi)
{
    // packing keeps 128-bit halves: lo 0-3, hi 0-3, lo 4-7, hi 4-7
    const __m256i c = _mm256_packs_epi32(reinterpret_cast<__m256i>(lo), reinterpret_cast<__m256i>(hi));
    if constexpr (kLayout == 2) return c;
    return _mm256_permute4x64_epi64(c, _MM_SHUFFLE(3, 1, 2, 0));
}

// The wings of a sample above the data's pitch take their coefficients from the filter, tap by tap
// as the wings one by one do; a wing's taps past its end find coefficient 0 there. They are then
// read sixteen frames at a time, in as few groups of eight taps as the wider wing allows.

// Where the taps of a wing lie from its start at one stride: the left wing's taps 7 ... 0 and the
// right's 0 ... 7 (of a group of eight), the near group's of WingsUpTo12Avx2, and four and eight
// taps' span.
struct StrideTapsAvx2
{
    I8 left, right, near, four, eight;
};

CV_AVX2 inline void StrideTapsOf(int32_t stride, StrideTapsAvx2& t)
{
    const I8 s = I8{} + stride;
    t.left = I8{7, 6, 5, 4, 3, 2, 1, 0} * s;
    t.right = I8{0, 1, 2, 3, 4, 5, 6, 7} * s;
    t.near = I8{3, 2, 1, 0, 0, 1, 2, 3} * s;
    t.four = 4 * s;
    t.eight = 8 * s;
}

// The three readers below take each wing's start in every lane of left and right: a group reader
// broadcasts the starts straight from its arrays, with no trip through a general register.
//
// Neither wing of more than eight taps: frames idx - 7 ... idx (left taps 7 ... 0) and idx + 1 ...
// idx + 8 (right taps 0 ... 7).
template <int kLayout>
CV_AVX2 inline void WingsUpTo8Avx2(const int16_t* xa, const int16_t* xb, int64_t idx, const I8& left,
                                   const I8& right, const StrideTapsAvx2& t, I8& va, I8& vb)
{
    SixteenFramesAvx2<kLayout>(SixteenCoefficientsAvx2<kLayout>(CoefficientsAtAvx2(left + t.left),
                                                                CoefficientsAtAvx2(right + t.right)),
                               xa, xb, idx, va, vb);
}

// dst[j][i] = row i's element j for an 8 x 8 block of floats, row i at rowAt(i).
template <class RowAt>
CV_AVX2 inline void Transpose8x8Of(RowAt rowAt, float* dst, int ds)
{
    __m256 r[8], t[8], u[8];
    for (int i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_ps(rowAt(i));
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xEE);
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xEE);
    }
    for (int i = 0; i < 4; ++i) {
        _mm256_storeu_ps(dst + i * ds, _mm256_permute2f128_ps(u[i], u[i + 4], 0x20));
        _mm256_storeu_ps(dst + (i + 4) * ds, _mm256_permute2f128_ps(u[i], u[i + 4], 0x31));
    }
}

// Where every sample of a run holds one stride d (a note above its data's pitch, with no vibrato or
// bend), its wings' coefficients need no gather. Row h of this table holds the coefficient pairs of
// taps 0 ... 7 from filter position 128 h, at positions 128 h + t x d rounded down to whole entries.
// A wing from start 128 h + f takes row h, or row h + 1 for the taps whose (t x d) mod 128 + f
// reaches 128: the entries the gather reads, found with two loads and a blend. A stride above the
// data's pitch is below the own rate's and a wing starts at most one stride in, so d / 128 + 2 rows
// hold every start.
struct HeldPairsAvx2
{
    static constexpr int kRows = (kFrameStride >> 7) + 8; // whole blocks of eight
    alignas(32) int32_t rows[kRows][8];
    I8 low; // (t x d) mod 128 of each tap t
};

CV_AVX2 inline void HeldPairsOf(int32_t d, HeldPairsAvx2& h)
{
    const I8 offsets = I8{0, 1, 2, 3, 4, 5, 6, 7} * d;
    h.low = offsets & 127;
    // tap t's pairs down the rows lie side by side from entry (t x d) / 128: eight rows at a time
    // are a transpose of eight runs of the table
    const I8 first = offsets >> 7;
    const float* pairs = reinterpret_cast<const float*>(SmallFilterPairs);
    for (int row = 0, rows = (d >> 7) + 2; row < rows; row += 8)
        Transpose8x8Of([&](int t) { return pairs + first[t] + row; }, reinterpret_cast<float*>(h.rows[row]),
                       8);
}

// CoefficientsAtAvx2 of taps 0 ... 7 of a wing from `start` (also in every lane of starts) at the
// held stride of h.
CV_AVX2 inline I8 HeldCoefficientsAvx2(const HeldPairsAvx2& h, int32_t start, const I8& starts)
{
    const I8 sum = (starts & 127) + h.low;
    const int32_t* row = h.rows[start >> 7];
    const __m256i pair = _mm256_blendv_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(row)),
                                            _mm256_load_si256(reinterpret_cast<const __m256i*>(row + 8)),
                                            reinterpret_cast<__m256i>(sum > 127));
    return CoefficientsOfPairsAvx2(pair, sum & 127);
}

// WingsUpTo8Avx2 at a held stride, its coefficients from the table.
template <int kLayout>
CV_AVX2 inline void HeldWingsUpTo8Avx2(const int16_t* xa, const int16_t* xb, int64_t idx, int32_t leftStart,
                                       int32_t rightStart, const I8& left, const I8& right,
                                       const HeldPairsAvx2& h, I8& va, I8& vb)
{
    // the left wing's taps run 7 ... 0 across the lanes
    const I8 leftTaps = reinterpret_cast<I8>(
        _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(HeldCoefficientsAvx2(h, leftStart, left)),
                                    _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)));
    SixteenFramesAvx2<kLayout>(
        SixteenCoefficientsAvx2<kLayout>(leftTaps, HeldCoefficientsAvx2(h, rightStart, right)), xa, xb, idx,
        va, vb);
}

// A held stride's tap offsets, and its table of pairs where the group loop built one.
struct HeldStrideAvx2
{
    StrideTapsAvx2 taps;
    const HeldPairsAvx2* pairs;
};

// Neither of more than twelve: three groups rather than four, for frames idx - 11 ... idx - 4 (left
// taps 11 ... 4), idx - 3 ... idx + 4 (left taps 3 ... 0, right taps 0 ... 3) and idx + 5 ... idx + 12
// (right taps 4 ... 11). The last group is read as sixteen frames from idx - 3 on, the first eight
// of them with coefficient 0.
template <int kLayout>
CV_AVX2 inline void WingsUpTo12Avx2(const int16_t* xa, const int16_t* xb, int64_t idx, const I8& left,
                                    const I8& right, const StrideTapsAvx2& t, I8& va, I8& vb)
{
    const I8 farLeft = left + t.left + t.four;
    const I8 near = __builtin_shufflevector(left, right, 0, 1, 2, 3, 12, 13, 14, 15) + t.near;
    const I8 farRight = right + t.right + t.four;
    SixteenFramesAvx2<kLayout>(
        SixteenCoefficientsAvx2<kLayout>(CoefficientsAtAvx2(farLeft), CoefficientsAtAvx2(near)), xa, xb,
        idx - 4, va, vb);
    SixteenFramesAvx2<kLayout>(SixteenCoefficientsAvx2<kLayout>(I8{}, CoefficientsAtAvx2(farRight)), xa, xb,
                               idx + 4, va, vb);
}

// Neither of more than sixteen: frames idx - 15 ... idx (left taps 15 ... 0) and idx + 1 ... idx + 16
// (right taps 0 ... 15).
template <int kLayout>
CV_AVX2 inline void WingsUpTo16Avx2(const int16_t* xa, const int16_t* xb, int64_t idx, const I8& left,
                                    const I8& right, const StrideTapsAvx2& t, I8& va, I8& vb)
{
    const I8 l = left + t.left;
    const I8 r = right + t.right;
    SixteenFramesAvx2<kLayout>(
        SixteenCoefficientsAvx2<kLayout>(CoefficientsAtAvx2(l + t.eight), CoefficientsAtAvx2(l)), xa, xb,
        idx - 8, va, vb);
    SixteenFramesAvx2<kLayout>(
        SixteenCoefficientsAvx2<kLayout>(CoefficientsAtAvx2(r), CoefficientsAtAvx2(r + t.eight)), xa, xb,
        idx + 8, va, vb);
}

// How many taps the wider wing of a sample above its data's pitch has, at most: 8, 12 or 16. The
// wing that starts nearer the filter's centre has the more taps.
CV_INLINE int AboveWingTaps(int nearest, int stride)
{
    return nearest + 8 * stride >= kWingEnd ? 8 : nearest + 12 * stride >= kWingEnd ? 12 : 16;
}

// AboveWingTaps of eight samples side by side.
CV_AVX2 inline __m256i AboveWingTapsAvx2(const __m256i& nearest, const __m256i& stride)
{
    const __m256i end = _mm256_set1_epi32(kWingEnd - 1);
    const __m256i eight = _mm256_slli_epi32(stride, 3);
    const __m256i within8 = _mm256_cmpgt_epi32(_mm256_add_epi32(nearest, eight), end);
    const __m256i within12 =
        _mm256_cmpgt_epi32(_mm256_add_epi32(nearest, _mm256_add_epi32(eight, _mm256_slli_epi32(stride, 2))), end);
    // 16, less 4 where twelve do and 4 more where eight do
    return _mm256_add_epi32(_mm256_set1_epi32(16), _mm256_slli_epi32(_mm256_add_epi32(within8, within12), 2));
}

// Both wings of a sample above the data's pitch, neither of more than sixteen taps.
template <int kLayout>
CV_AVX2 inline void AboveWingsAt(const int16_t* xa, const int16_t* xb, int64_t idx, const I8& left,
                                 const I8& right, int taps, const StrideTapsAvx2& t, I8& va, I8& vb)
{
    if (taps == 8)
        WingsUpTo8Avx2<kLayout>(xa, xb, idx, left, right, t, va, vb);
    else if (taps == 12)
        WingsUpTo12Avx2<kLayout>(xa, xb, idx, left, right, t, va, vb);
    else
        WingsUpTo16Avx2<kLayout>(xa, xb, idx, left, right, t, va, vb);
}

template <int kLayout>
CV_AVX2 inline void AboveWingsAvx2(const int16_t* xa, const int16_t* xb, int64_t idx, const WingStarts& w, I8& va,
                                   I8& vb)
{
    StrideTapsAvx2 t;
    StrideTapsOf(w.stride, t);
    const int taps = AboveWingTaps(std::min(w.left, w.right), w.stride);
    AboveWingsAt<kLayout>(xa, xb, idx, I8{} + w.left, I8{} + w.right, taps, t, va, vb);
}
#endif

// The lane sums of eight vectors, in their order: element s of sums is the sum of v[s]'s lanes.
// (Given back through a reference: ScaledSums8, built without AVX, calls the AVX2 form, and a
// vector returned by value between the two has no common convention.)
#if CV_HAVE_AVX2_PATH
// Within each 128-bit half: a's adjacent lanes summed, then b's.
CV_AVX2 inline __m256i PairSumsAvx2(const __m256i& a, const __m256i& b)
{
    return _mm256_hadd_epi32(a, b);
}

// Pairwise adds within each 128-bit half, three rounds of them, then the halves added across: nine
// instructions, where halving steps of blends and shuffles took 28.
CV_AVX2 inline void Sums8(const I8* v, I8& sums)
{
    const auto* w = reinterpret_cast<const __m256i*>(v);
    // lanes 0-3: the sums of v[0..3]'s lanes 0-3, lanes 4-7 of their lanes 4-7; q1 the same of v[4..7]
    const __m256i q0 = PairSumsAvx2(PairSumsAvx2(w[0], w[1]), PairSumsAvx2(w[2], w[3]));
    const __m256i q1 = PairSumsAvx2(PairSumsAvx2(w[4], w[5]), PairSumsAvx2(w[6], w[7]));
    sums = reinterpret_cast<I8>(
        _mm256_add_epi32(_mm256_permute2x128_si256(q0, q1, 0x20), _mm256_permute2x128_si256(q0, q1, 0x31)));
}
#else
// Each step halves the vectors: two blends pick one vector's lanes to stay and the other's to move,
// and a single shuffle moves them next to their neighbours.
CV_INLINE void Sums8(const I8* v, I8& sums)
{
    // lanes 2i, 2i + 1: the sums of a's and b's lanes 2i and 2i + 1
    const auto pairs = [](I8 a, I8 b) {
        const I8 stay = __builtin_shufflevector(a, b, 0, 9, 2, 11, 4, 13, 6, 15);
        const I8 move = __builtin_shufflevector(a, b, 8, 1, 10, 3, 12, 5, 14, 7);
        return stay + __builtin_shufflevector(move, move, 1, 0, 3, 2, 5, 4, 7, 6);
    };
    // lanes 4h + i (i < 4): the sums of v[i]'s lanes 4h ... 4h + 3, from the pairs of v[0..1], v[2..3]
    const auto quads = [](I8 a, I8 b) {
        const I8 stay = __builtin_shufflevector(a, b, 0, 1, 10, 11, 4, 5, 14, 15);
        const I8 move = __builtin_shufflevector(a, b, 8, 9, 2, 3, 12, 13, 6, 7);
        return stay + __builtin_shufflevector(move, move, 2, 3, 0, 1, 6, 7, 4, 5);
    };
    const I8 q0 = quads(pairs(v[0], v[1]), pairs(v[2], v[3]));
    const I8 q1 = quads(pairs(v[4], v[5]), pairs(v[6], v[7]));
    const I8 stay = __builtin_shufflevector(q0, q1, 0, 1, 2, 3, 12, 13, 14, 15);
    const I8 move = __builtin_shufflevector(q0, q1, 8, 9, 10, 11, 4, 5, 6, 7);
    sums = stay + __builtin_shufflevector(move, move, 4, 5, 6, 7, 0, 1, 2, 3);
}
#endif

CV_INLINE I4 Sums4(const I4* v)
{
    const auto pairs = [](I4 a, I4 b) {
        return __builtin_shufflevector(a, b, 0, 2, 4, 6) + __builtin_shufflevector(a, b, 1, 3, 5, 7);
    };
    return pairs(pairs(v[0], v[1]), pairs(v[2], v[3]));
}

CV_INLINE void Sums8(const I4* v, I8& sums)
{
    const I4 lo = Sums4(v), hi = Sums4(v + 4);
    sums = __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Scale of eight sums at once, each with its own lpScl. Scale's (sum x lpScl / 4 + 4096) / 8192,
// rounded down twice, is (sum x lpScl + 16384) / 32768 rounded down; with sum = 128 a + b
// (0 <= b < 128) that is (a x lpScl + (b x lpScl + 16384) / 128) / 256, each division rounded down,
// whose products fit 32 bits: the taps of both wings times lpScl stay below 2^18 whatever the step
// (the taps grow as lpScl shrinks), so |sum x lpScl| < 2^34.
CV_INLINE I8 Scale8(I8 sums, I8 lpScl)
{
    const I8 high = sums >> 7, low = sums & 127;
    return (high * lpScl + ((low * lpScl + 16384) >> 7)) >> 8;
}

// Eight scaled samples times their amplitudes, into out.
CV_INLINE void StoreTimesAmplitudes(const I8& scaled, const float* amp, float* out)
{
    F8 a;
    std::memcpy(&a, amp, sizeof a);
    const F8 y = __builtin_convertvector(scaled, F8) * a;
    std::memcpy(out, &y, sizeof y);
}

// Eight samples' taps summed lane by lane (v), shifted down, low-pass scaled and times their
// amplitudes, into out. Vectors by reference and pointer only: code built for AVX2 calls this too.
template <class V>
CV_INLINE void ScaledSums8(const V* v, const I8& shift, const int32_t* lpScl, const float* amp, float* out)
{
    I8 scale;
    std::memcpy(&scale, lpScl, sizeof scale);
    I8 sums;
    Sums8(v, sums);
    StoreTimesAmplitudes(Scale8(sums >> shift, scale), amp, out);
}

// The band-limited reading's parameters of each sample of a chunk.
struct BandParams : BandOut
{
    int span;        // the most frames a wing of any of them reads, in whole groups of W taps
    bool allOwnRate; // every sample reads at the filter's own rate
    bool noneAtOwnRate = false; // every sample is above its data's pitch
    int mask = -1;   // 0 where every sample holds the same parameters: rows of eight stand for all

    // Where sample k's parameters stand in the rows.
    CV_INLINE int At(int k) const { return k & mask; }
};

// The bounds band-limited samples may stand in without checks: a frame index in [lo, hi] keeps both
// wings (in whole groups of taps) inside the data, before the loop end and past frame 0.
struct BandRange
{
    int64_t lo, hi;
};

CV_INLINE BandRange BandRangeOf(const WNoteWaveRec& v, int span)
{
    int64_t top = v.WDoLoop ? int64_t(v.WELoop) : int64_t(v.WSize) - 1;
    if (const WNoteWaveRec* p = v.WleftLink; p && !v.WleftLinkLoopPoints)
        top = std::min(top, ReadableFrames(*p) - 1);
    return {span, top - span};
}

// The widest wing of a stride, in whole groups of the reader's taps.
template <bool kAvx2>
CV_INLINE int WingSpan(int32_t dhb)
{
    constexpr int W = Taps<kAvx2>::W;
    return W * ((WingTaps(0, dhb) + W - 1) / W);
}

// The reading parameters of samples [0, n), and the widest wing among them. A sample below the
// data's pitch has the own rate's stride and no stride is wider, so the smallest stride alone
// gives the most taps; when even that one is the own rate's, every sample reads at the own rate,
// and when the widest is narrower than the own rate's, none does.
template <bool kAvx2>
CV_INLINE BandParams BandParamsOf(const BandOut& band, int n)
{
    // eight at a time (the compiler leaves this loop scalar)
    I8 least = I8{} + kFrameStride, most = I8{};
    int k = 0;
    for (; k + 8 <= n; k += 8) {
        I8 d;
        std::memcpy(&d, band.dhb + k, sizeof d);
        least = d < least ? d : least;
        most = d > most ? d : most;
    }
    int32_t narrowest = kFrameStride, widest = 0;
    for (int l = 0; l < 8; ++l) {
        narrowest = std::min(narrowest, least[l]);
        widest = std::max(widest, most[l]);
    }
    for (; k < n; ++k) {
        narrowest = std::min(narrowest, band.dhb[k]);
        widest = std::max(widest, band.dhb[k]);
    }
    return {band, WingSpan<kAvx2>(narrowest), narrowest == kFrameStride, widest != kFrameStride};
}

// The same for samples that all hold one set of parameters, in rows of eight.
template <bool kAvx2>
CV_INLINE BandParams HeldBandParams(const BandOut& rows, int32_t dhb)
{
    return {rows, WingSpan<kAvx2>(dhb), dhb == kFrameStride, dhb != kFrameStride, 0};
}

// Whether eight samples read at the filter's own rate: a pitch below the data's has that stride too.
CV_INLINE bool AllAtOwnRate(const int32_t* dhb)
{
    I8 d;
    std::memcpy(&d, dhb, sizeof d);
    return !AnySet(d != kFrameStride);
}

// Whether none of eight samples reads at the filter's own rate.
CV_INLINE bool NoneAtOwnRate(const int32_t* dhb)
{
    I8 d;
    std::memcpy(&d, dhb, sizeof d);
    return !AnySet(d == kFrameStride);
}

// Where one sample of a group reads: the voice's frames, the partner's (kLayout 1), and the frame
// index in them.
struct FramesAtIndex
{
    const int16_t* a;
    const int16_t* b;
    int64_t idx;
};

// Where samples read their frames: the voice's own frames at their positions, or as listed.
struct PlainFrames
{
    const int16_t* a;
    const int16_t* b;
    const int64_t* wf;
    CV_INLINE FramesAtIndex operator()(int s) const { return {a, b, wf[s] >> 15}; }
};

struct ListedFrames
{
    const FramesAtIndex* at;
    CV_INLINE FramesAtIndex operator()(int s) const { return at[s]; }
};

// The taps of eight band-limited samples at positions wf (kLayout 0: mono; 1: mono with a partner
// that follows; 2: interleaved stereo), their frames where `where` says, scaled and times their
// amplitudes into a and b. kOwnRate: all eight read at the filter's own rate (a whole frame per
// tap: a pitch below the data's, or at it to within the stride's rounding). kNoneOwn: none of them
// does.
template <bool kAvx2, int kLayout, bool kOwnRate, class Where, bool kNoneOwn = false>
CV_INLINE void Band8(const BandParams& bp, int sample, const int64_t* wf, Where where, const float* amp,
                     float* a, float* b)
{
    constexpr bool kTwo = kLayout == 1, kStereo = kLayout == 2;
    const int k = bp.At(sample);
    typename Taps<kAvx2>::V va[8], vb[8];
    // wings of at most sixteen taps are read sixteen frames at a time
    const bool sixteen = CV_HAVE_AVX2_PATH && kAvx2 && !kOwnRate && bp.span <= 16;
    // the wings' starts of samples above their data's pitch, worked out together
    constexpr bool kStartsTogether = CV_HAVE_AVX2_PATH && kAvx2 && !kOwnRate;
    int32_t lefts[8], rights[8], strides[8];
#if CV_HAVE_AVX2_PATH
    if constexpr (kStartsTogether) WingStarts8Avx2(wf, bp.up + k, bp.dhb + k, lefts, rights, strides);
#endif
    for (int s = 0; s < 8; ++s) {
        va[s] = vb[s] = typename Taps<kAvx2>::V{};
        const auto [xa, xb, idx] = where(s);
#if CV_HAVE_AVX2_PATH
        if constexpr (kAvx2) {
            // (a vibrato about the data's pitch mixes both kinds in one group)
            if (kOwnRate || (!kNoneOwn && bp.dhb[k + s] == kFrameStride)) {
                OwnRateTapsAvx2<kLayout>(xa, xb, idx, SmallFilterBothWings[wf[s] & (kFrameStride - 1)], va[s],
                                         vb[s]);
                continue;
            }
        }
#endif
        WingStarts w;
        if constexpr (kStartsTogether)
            w = {lefts[s], rights[s], strides[s]};
        else
            w = WingStartsAt(wf[s], kOwnRate || bp.up[k + s], bp.dhb[k + s]);
#if CV_HAVE_AVX2_PATH
        if constexpr (kAvx2 && !kOwnRate) {
            if (sixteen) {
                AboveWingsAvx2<kLayout>(xa, xb, idx, w, va[s], vb[s]);
                continue;
            }
        }
#endif
        const int stride = kOwnRate ? kFrameStride : w.stride;
        WingTaps<kAvx2, -1, kTwo, kStereo, kOwnRate>(xa, xb, idx, w.left, stride, va[s], vb[s]);
        WingTaps<kAvx2, 1, kTwo, kStereo, kOwnRate>(xa, xb, idx + 1, w.right, stride, va[s], vb[s]);
    }
    // the samples read at the own rate by the AVX2 path have their sums still to shift
    I8 shift = I8{};
    if constexpr (kAvx2) {
        if constexpr (kOwnRate) {
            shift += 14;
        } else if constexpr (!kNoneOwn) {
            I8 dhb;
            std::memcpy(&dhb, bp.dhb + k, sizeof dhb);
            shift = (dhb == kFrameStride) & 14;
        }
    }
    ScaledSums8(va, shift, bp.lpScl + k, amp, a);
    if constexpr (kTwo || kStereo) ScaledSums8(vb, shift, bp.lpScl + k, amp, b);
}

// The positions of eight samples: the running sum of their steps from position.
CV_INLINE void Positions8(int64_t position, const uint32_t* inc, int64_t* wf)
{
    wf[0] = position;
    for (int s = 1; s < 8; ++s)
        wf[s] = wf[s - 1] + inc[s - 1];
}

// The same where every sample takes the one step: position plus offsets, the step's multiples.
CV_INLINE void UniformPositions8(int64_t position, const int32_t* offsets, int64_t* wf)
{
    for (int s = 0; s < 8; ++s)
        wf[s] = position + offsets[s];
}

// Eight band-limited samples at once from the voice's own frames, when none of them needs a check:
// every frame index lies in the range. False (nothing done) when one would need a check. kUniform:
// every step is inc[0], and offsets holds its multiples. kNoneOwn as Band8's.
template <bool kAvx2, int kLayout, bool kOwnRate, bool kUniform = false, bool kNoneOwn = false>
CV_INLINE bool ReadBand8(const WNoteWaveRec& v, int64_t& position, const BandParams& bp, int k,
                         const BandRange& range, const uint32_t* inc, const float* amp, float* a, float* b,
                         const int32_t* offsets = nullptr)
{
    int64_t wf[8];
    if constexpr (kUniform)
        UniformPositions8(position, offsets, wf);
    else
        Positions8(position, inc, wf);
    if ((wf[0] >> 15) < range.lo || (wf[7] >> 15) > range.hi) return false;
    const int16_t* xa = v.Wave;
    const int16_t* xb = kLayout == 1 ? v.WleftLink->Wave : nullptr;
    Band8<kAvx2, kLayout, kOwnRate, PlainFrames, kNoneOwn>(bp, k, wf, PlainFrames{xa, xb, wf}, amp, a, b);
    position = wf[7] + inc[7];
    return true;
}

// A looping voice's frames about its loop end in the order a right wing reads them: the frames
// before the end, then the ones the reading wraps to (from the loop's start, again and again if
// the loop is short). Samples whose right wings cross the loop end read this row without checks.
struct LoopSeam
{
    static constexpr int kMaxSpan = 64;  // wider wings (steps above 10) go one by one
    static constexpr int kSpread = 72;   // how far a group's eight positions spread, steps up to 9
    static constexpr int kFrames = 3 * kMaxSpan + kSpread + 9;

    int16_t a[2 * kFrames]; // the voice's frames (interleaved stereo takes two per frame)
    int16_t b[kFrames];     // the partner's, at the same places
    int64_t origin;         // the frame a[0] holds
    int64_t lo, end;        // a sample at frame index lo ... end (the loop end) reads inside the row
    int64_t length;         // of the loop, in frames

    // False when the voice's wings or loop do not allow it. Only what the wings of the span read
    // is copied: this is done again for every chunk that meets the loop end.
    bool Build(const WNoteWaveRec& v, int layout, int span)
    {
        const int64_t sLoop = v.WSLoop, eLoop = v.WELoop;
        if (!v.WDoLoop || span > kMaxSpan || sLoop < 0 || eLoop < sLoop) return false;
        const WNoteWaveRec* p = v.WleftLink;
        if (eLoop >= ReadableFrames(v) || (layout == 1 && eLoop >= ReadableFrames(*p))) return false;
        // the left wings of samples from eLoop - span - kSpread on, then the right wings of
        // samples up to eLoop (eight frames at least: the own-rate taps read idx - 7 ... idx + 8)
        origin = std::max<int64_t>(1, eLoop - 2 * span - kSpread);
        lo = origin + span;
        end = eLoop;
        length = eLoop - sLoop + 1;
        const int channels = layout == 2 ? 2 : 1;
        const int64_t frames = eLoop + 1 - origin + std::max(span, 8);
        int64_t t = 0;
        for (int64_t from = origin, run = eLoop + 1 - origin; t < frames; from = sLoop, run = length) {
            run = std::min(run, frames - t);
            std::memcpy(a + channels * t, v.Wave + channels * from, static_cast<size_t>(2 * channels * run));
            if (layout == 1) std::memcpy(b + t, p->Wave + from, static_cast<size_t>(2 * run));
            t += run;
        }
        return true;
    }
};

// Eight band-limited samples at once about a loop end: a sample up to the end reads the seam's
// row; one past it reads where the wrapped position lies, which must need no check, and the
// position then stays wrapped as the per-sample reading leaves it. False (nothing done) when a
// sample would need a check.
template <bool kAvx2, int kLayout, bool kOwnRate>
CV_INLINE bool ReadSeam8(const WNoteWaveRec& v, int64_t& position, const BandParams& bp, int k,
                         const BandRange& range, const LoopSeam& seam, const uint32_t* inc, const float* amp, float* a,
                         float* b)
{
    int64_t wf[8];
    Positions8(position, inc, wf);
    FramesAtIndex at[8];
    const int16_t* xb = kLayout == 1 ? v.WleftLink->Wave : nullptr;
    bool wrapped = false;
    for (int s = 0; s < 8; ++s) {
        const int64_t idx = wf[s] >> 15;
        if (idx <= seam.end) {
            if (idx < seam.lo) return false;
            at[s] = {seam.a, seam.b, idx - seam.origin};
        } else {
            const int64_t inLoop = idx - seam.length;
            if (inLoop < range.lo || inLoop > range.hi) return false;
            at[s] = {v.Wave, xb, inLoop};
            wrapped = true;
        }
    }
    Band8<kAvx2, kLayout, kOwnRate>(bp, k, wf, ListedFrames{at}, amp, a, b);
    position = wf[7] + inc[7] - (wrapped ? seam.length << 15 : 0);
    return true;
}

// One sample the way the per-sample loop reads it; false when the voice's data ended.
template <bool kAvx2>
CV_INLINE bool ReadSample(WNoteWaveRec& v, const ReadParams& rp, uint32_t inc, int k, float a, ReadOut& o)
{
    const auto [prev, idx, next] = FramesAt(v);
    if (!v.WDoLoop && next >= v.WSize) return false;
    const WingBounds wb{v.WDoLoop, v.WSLoop, v.WELoop, v.WSize};
    const uint8_t pp = v.WPerfectPitch;
    const bool stereo = v.WStereoData;
    const int stride = stereo ? 2 : 1;
    const FrameReader xl{v.Wave, stride};
    const FrameReader xr{v.Wave + 1, stride};

    if (v.WFileType == 0) {
        const float l = static_cast<float>(ReadOne(pp, rp, false, xl, prev, idx, next, v.Wf, wb));
        o.a[k] = l;
        if (stereo) o.b[k] = static_cast<float>(ReadOne(pp, rp, false, xr, prev, idx, next, v.Wf, wb));
        v.Wf += inc;
        return true;
    }
    WNoteWaveRec* p = v.WleftLink;
    const bool following = p && !v.WleftLinkLoopPoints;
    const bool paired = pp && (stereo || following);
    int32_t rawA, rawB = 0;
    BandBounds bb{wb, ReadableFrames(v)};
    if (paired) {
        Pair pr;
        if (stereo) {
            pr = BandLimited<kAvx2, false, true>(xl, xr, idx, next, v.Wf, rp.useUp, rp.lpScl, rp.dhb, bb);
        } else {
            bb.readable = std::min(bb.readable, ReadableFrames(*p));
            pr = BandLimited<kAvx2, true, false>(xl, FrameReader{p->Wave, 1}, idx, next, v.Wf, rp.useUp, rp.lpScl,
                                                  rp.dhb, bb);
        }
        rawA = pr.a;
        rawB = pr.b;
    } else if (pp && !stereo) {
        rawA = BandLimited<kAvx2, false, false>(xl, xl, idx, next, v.Wf, rp.useUp, rp.lpScl, rp.dhb, bb).a;
    } else {
        rawA = ReadOne(pp, rp, false, xl, prev, idx, next, v.Wf, wb);
        if (stereo) rawB = ReadOne(pp, rp, false, xr, prev, idx, next, v.Wf, wb);
    }
    o.a[k] = static_cast<float>(rawA) * a;
    if (stereo) o.b[k] = static_cast<float>(rawB) * a;
    if (p) {
        const FrameReader x{p->Wave, 1};
        int64_t wf = v.Wf;
        WingBounds pwb = wb;
        int64_t pidx = idx, pnext = next, pprev = prev;
        bool silent = false;
        if (v.WleftLinkLoopPoints) {
            const LoopFrames f = FramesAt(*p);
            wf = p->Wf;
            pidx = f.idx;
            pnext = f.next;
            pprev = f.prev;
            pwb = {p->WDoLoop, p->WSLoop, p->WELoop, p->WSize};
            p->Wf += inc;
            ++p->WCount;
            silent = !p->WDoLoop && pnext >= p->WSize;
        }
        if (silent) {
            if (o.partnerEnd > k) o.partnerEnd = k;
            o.b[k] = 0;
        } else {
            int32_t raw;
            if (paired && !stereo)
                raw = rawB;
            else if (pp)
                raw = BandLimited<kAvx2, false, false>(x, x, pidx, pnext, wf, rp.useUp, rp.pLpScl, rp.pDhb,
                                                        {pwb, ReadableFrames(*p)}).a;
            else
                raw = Interpolate3(x, pprev, pidx, pnext, wf);
            o.b[k] = static_cast<float>(raw) * a;
        }
    }
    v.Wf += inc;
    return true;
}

// The last frame a 3-point sample may stand on without a loop wrap, an end or the next frame's
// check; reading it needs frames idx - 1 to idx + 1.
CV_INLINE int64_t PlainLimit(const WNoteWaveRec& v)
{
    return v.WDoLoop ? int64_t(v.WELoop) - 1 : int64_t(v.WSize) - 2;
}

CV_INLINE int32_t Plain3(const int16_t* x, int stride, int64_t wf)
{
    const int64_t idx = wf >> 15;
    const FrameReader r{x, stride};
    return Interpolate3(r, idx - 1, idx, idx + 1, wf);
}

// One plain 3-point sample (the position needs no checks).
CV_INLINE void ReadPlain(const WNoteWaveRec& v, const int16_t* partnerWave, int64_t wf, float g, float* a, float* b)
{
    const bool sf = v.WFileType != 0;
    if (v.WStereoData) {
        const float l = static_cast<float>(Plain3(v.Wave, 2, wf));
        const float r = static_cast<float>(Plain3(v.Wave + 1, 2, wf));
        *a = sf ? l * g : l;
        *b = sf ? r * g : r;
        return;
    }
    const float l = static_cast<float>(Plain3(v.Wave, 1, wf));
    *a = sf ? l * g : l;
    if (partnerWave) *b = static_cast<float>(Plain3(partnerWave, 1, wf)) * g;
}

#if CV_HAVE_AVX2_PATH
// 3-point reading of eight samples: prev, cur and next frames, t the 15-bit phases.
CV_AVX2 inline __m256i Interp3x8(__m256i xp, __m256i xi, __m256i xn, __m256i t)
{
    const __m256i t2 = _mm256_srli_epi32(_mm256_mullo_epi32(t, t), 15);
    const __m256i d = _mm256_sub_epi32(t2, t); // at most 0: halved toward zero
    const __m256i a = _mm256_srai_epi32(_mm256_sub_epi32(d, _mm256_srai_epi32(d, 31)), 1);
    const __m256i b = _mm256_srli_epi32(_mm256_add_epi32(t2, t), 1);
    const __m256i c = _mm256_sub_epi32(t2, _mm256_set1_epi32(32768));
    __m256i s = _mm256_sub_epi32(_mm256_mullo_epi32(xp, a), _mm256_mullo_epi32(xi, c));
    s = _mm256_add_epi32(s, _mm256_mullo_epi32(xn, b));
    return _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(16384)), 15);
}

CV_AVX2 inline __m256i Low16(__m256i w)
{
    return _mm256_srai_epi32(_mm256_slli_epi32(w, 16), 16);
}

CV_AVX2 inline __m256i High16(__m256i w)
{
    return _mm256_srai_epi32(w, 16);
}

// The 3-point weights of eight phases t, as 16-bit pairs for multiply-adds: (a, b) with a on the
// previous frame and b on the next, and (0, c) for the current frame. a >= -8192, 0 <= b < 32768,
// -32768 <= c < 0: every weight fits 16 bits.
struct Weights3
{
    __m256i ab, c;
};

CV_AVX2 inline Weights3 WeightsOf(__m256i t)
{
    const __m256i t2 = _mm256_srli_epi32(_mm256_madd_epi16(t, t), 15);
    const __m256i d = _mm256_sub_epi32(t2, t); // at most 0: halved toward zero
    const __m256i a = _mm256_srai_epi32(_mm256_sub_epi32(d, _mm256_srai_epi32(d, 31)), 1);
    const __m256i b = _mm256_srli_epi32(_mm256_add_epi32(t2, t), 1);
    const __m256i c = _mm256_sub_epi32(t2, _mm256_set1_epi32(32768));
    return {_mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA), _mm256_slli_epi32(c, 16)};
}

// lo: (prev, cur) pairs, hi: (x, next) pairs.
CV_AVX2 inline __m256i Sum3(__m256i lo, __m256i hi, const Weights3& w)
{
    const __m256i prevNext = _mm256_blend_epi16(lo, hi, 0xAA);
    const __m256i s = _mm256_sub_epi32(_mm256_madd_epi16(prevNext, w.ab), _mm256_madd_epi16(lo, w.c));
    return _mm256_srai_epi32(_mm256_add_epi32(s, _mm256_set1_epi32(16384)), 15);
}

// Mono 16-bit frames: two gathers of frame pairs, (prev, cur) and (cur, next). The sum is the
// same integer as Interp3x8's: every product is exact and the sum fits 32 bits.
CV_AVX2 inline __m256i Read3Mono(const int16_t* x, int64_t idx0, __m256i off, const Weights3& w)
{
    const __m256i lo = _mm256_i32gather_epi32(reinterpret_cast<const int*>(x + idx0 - 1), off, 2);
    const __m256i hi = _mm256_i32gather_epi32(reinterpret_cast<const int*>(x + idx0), off, 2);
    return Sum3(lo, hi, w);
}

// The low 32 bits of the four 64-bit lanes of q0, then of q1.
CV_AVX2 inline __m256i PairsInOrder(__m256i q0, __m256i q1)
{
    const __m256 f = _mm256_shuffle_ps(_mm256_castsi256_ps(q0), _mm256_castsi256_ps(q1), 0x88);
    return _mm256_permute4x64_epi64(_mm256_castps_si256(f), 0xD8);
}

// The same with four frames per sample (prev, cur, next and one more) in two gathers of four:
// half the loads. The frame after next must be readable.
CV_AVX2 inline __m256i Read3Mono4(const int16_t* x, int64_t idx0, __m256i off, const Weights3& w)
{
    const long long* base = reinterpret_cast<const long long*>(x + idx0 - 1);
    const __m256i q0 = _mm256_i32gather_epi64(base, _mm256_castsi256_si128(off), 2);     // samples 0-3
    const __m256i q1 = _mm256_i32gather_epi64(base, _mm256_extracti128_si256(off, 1), 2); // samples 4-7
    // (prev, cur) and (cur, next) of each sample, in the order 0 1 4 5 2 3 6 7, then sorted
    const __m256i lo = PairsInOrder(q0, q1);
    return Sum3(lo, PairsInOrder(_mm256_srli_epi64(q0, 16), _mm256_srli_epi64(q1, 16)), w);
}

// The same when every sample is at most 14 frames past the first (steps of at most two frames):
// the pairs come out of sixteen frames loaded twice, one frame apart, instead of gathers. Frames
// idx0 - 1 to idx0 + 15 must be readable.
CV_AVX2 inline __m256i Read3MonoNear(const int16_t* x, int64_t idx0, __m256i off, const Weights3& w)
{
    const int16_t* p = x + idx0 - 1;
    const __m256i even = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));     // pairs from frames 0, 2, ...
    const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1)); // from frames 1, 3, ...
    // the pair from frame o is even[o / 2] or odd[o / 2]; the pair after it the other way round
    const __m256 oddStart = _mm256_castsi256_ps(_mm256_slli_epi32(off, 31));
    const __m256i at = _mm256_srli_epi32(off, 1);
    const __m256i next = _mm256_srli_epi32(_mm256_add_epi32(off, _mm256_set1_epi32(1)), 1);
    const __m256i lo = _mm256_castps_si256(_mm256_blendv_ps(
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even, at)),
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd, at)), oddStart));
    const __m256i hi = _mm256_castps_si256(_mm256_blendv_ps(
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(odd, next)),
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(even, next)), oddStart));
    return Sum3(lo, hi, w);
}

CV_AVX2 inline __m256i Read3MonoAny(const int16_t* x, int64_t idx0, __m256i off, const Weights3& w, bool near,
                                    bool wide)
{
    return near ? Read3MonoNear(x, idx0, off, w) : wide ? Read3Mono4(x, idx0, off, w) : Read3Mono(x, idx0, off, w);
}

// dst[j][i] = src[i][j] for an 8 x 8 block of floats.
CV_AVX2 inline void Transpose8x8(const float* src, int ss, float* dst, int ds)
{
    Transpose8x8Of([&](int i) { return src + i * ss; }, dst, ds);
}

// The offsets of a group's eight samples from the first when every step of a chunk is the same: the
// same sums as adding the steps up, worked out once.
struct GroupSteps
{
    __m256i offs; // i x step
    int64_t last; // 7 x step
    uint32_t step;
};

// Where a group's eight samples stand from its first: the running sum of their steps. Eight steps
// (each capped at 1,024 frames) and the first position's fraction fit 32 bits.
CV_INLINE CV_AVX2 __m256i GroupOffsetsAvx2(const uint32_t* inc)
{
    const __m256i steps = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inc));
    // inclusive running sum of the eight steps, then exclusive: the offset of each sample
    __m256i sum = _mm256_add_epi32(steps, _mm256_slli_si256(steps, 4));
    sum = _mm256_add_epi32(sum, _mm256_slli_si256(sum, 8));
    const __m256i lowHalf = _mm256_permutevar8x32_epi32(sum, _mm256_set1_epi32(3));
    sum = _mm256_add_epi32(sum, _mm256_blend_epi32(_mm256_setzero_si256(), lowHalf, 0xF0));
    return _mm256_sub_epi32(sum, steps);
}

// How a voice's frames lie for 3-point groups: mono, mono with a partner's frames at the same
// places, or interleaved stereo.
enum class PlainLayout { Mono, MonoPartner, Stereo };

// What a group of plain samples must find out for itself: whether it needs a check (and whether its
// samples lie within sixteen frames for Read3MonoNear), or what the caller knows of a run of groups
// clear of both ends of the frames: that they lie near (no step above two frames) or maybe not.
enum class PlainCheck { Checked, Near, Clear };

// Eight plain 3-point samples at once, when none of them needs a check: the positions are the
// running sum of the per-sample steps. False (nothing done) when one would. kScaled: a bank voice,
// whose samples take their amplitudes here.
template <PlainLayout kLayout, bool kScaled, bool kUniform, PlainCheck kCheck = PlainCheck::Checked>
[[gnu::always_inline]] CV_AVX2 inline bool
ReadPlain8(const WNoteWaveRec& v, int64_t& position, const int16_t* partnerWave, int64_t limit,
           const GroupSteps& gs, const uint32_t* inc, const float* amp, float* a, float* b)
{
    constexpr bool kChecked = kCheck == PlainCheck::Checked;
    const int64_t wf = position;
    const int64_t idx0 = wf >> 15;
    if (kChecked && idx0 < 1) return false;
    __m256i offs;
    int64_t lastPos;
    if constexpr (kUniform) {
        offs = gs.offs;
        lastPos = wf + gs.last;
    } else {
        offs = GroupOffsetsAvx2(inc);
        lastPos = wf + static_cast<uint32_t>(_mm256_extract_epi32(offs, 7));
    }
    if (kChecked && (lastPos >> 15) > limit) return false;
    const __m256i rel = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(wf & 32767)), offs);
    const __m256i off = _mm256_srli_epi32(rel, 15);
    const __m256i t = _mm256_and_si256(rel, _mm256_set1_epi32(32767));
    if constexpr (kLayout == PlainLayout::Stereo) {
        const int* base = reinterpret_cast<const int*>(v.Wave + 2 * idx0);
        const __m256i f0 = _mm256_i32gather_epi32(base - 1, off, 4);
        const __m256i f1 = _mm256_i32gather_epi32(base, off, 4);
        const __m256i f2 = _mm256_i32gather_epi32(base + 1, off, 4);
        __m256 lf = _mm256_cvtepi32_ps(Interp3x8(Low16(f0), Low16(f1), Low16(f2), t));
        __m256 rf = _mm256_cvtepi32_ps(Interp3x8(High16(f0), High16(f1), High16(f2), t));
        if constexpr (kScaled) {
            const __m256 g = _mm256_loadu_ps(amp);
            lf = _mm256_mul_ps(lf, g);
            rf = _mm256_mul_ps(rf, g);
        }
        _mm256_storeu_ps(a, lf);
        _mm256_storeu_ps(b, rf);
    } else {
        const Weights3 w = WeightsOf(t);
        // near: sixteen frames hold them all; wide: the frame after next exists
        const bool near = kCheck == PlainCheck::Near ||
                          ((lastPos >> 15) - idx0 <= 14 && (!kChecked || idx0 + 14 <= limit));
        const bool wide = !kChecked || (lastPos >> 15) < limit;
        __m256 lf = _mm256_cvtepi32_ps(Read3MonoAny(v.Wave, idx0, off, w, near, wide));
        if constexpr (kScaled) lf = _mm256_mul_ps(lf, _mm256_loadu_ps(amp));
        _mm256_storeu_ps(a, lf);
        if constexpr (kLayout == PlainLayout::MonoPartner) {
            const __m256 pf = _mm256_cvtepi32_ps(Read3MonoAny(partnerWave, idx0, off, w, near, wide));
            _mm256_storeu_ps(b, kScaled ? _mm256_mul_ps(pf, _mm256_loadu_ps(amp)) : pf);
        }
    }
    position = lastPos + (kUniform ? gs.step : inc[7]);
    return true;
}

// How many of `groups` groups of plain samples of one step from position on are clear of both ends
// of the frames, each group's frames within limit - 14 (where Read3MonoNear wants them): group g's
// samples stand before position + 8 (g + 1) steps.
CV_INLINE int PlainGroupsClear(int64_t position, int64_t limit, uint32_t step, int groups)
{
    if ((position >> 15) < 1) return 0;
    // the last position whose frame is far enough from the end
    const int64_t top = ((limit - 13) << 15) - 1;
    return UniformGroupsUpTo(position + 8 * int64_t(step), step, 8, top, groups);
}

template <PlainLayout kLayout, bool kScaled, bool kUniform>
[[gnu::always_inline]] CV_AVX2 inline int
PlainGroups(const WNoteWaveRec& v, int64_t& position, const int16_t* partnerWave, int64_t limit,
            const GroupSteps& gs, const uint32_t* inc, const float* amp, float* a, float* b, int k, int n)
{
    // a uniform step's groups known to be clear first, with no check of their own (a varying step's
    // would have to find its largest step first, which costs more than the checks it saves)
    if constexpr (kUniform) {
        const int end = k + 8 * PlainGroupsClear(position, limit, gs.step, (n - k) / 8);
        if (gs.step <= 2 * 32768) // a group's samples within fourteen frames of its first
            for (; k < end; k += 8)
                ReadPlain8<kLayout, kScaled, true, PlainCheck::Near>(v, position, partnerWave, limit, gs, inc + k,
                                                                     amp + k, a + k, b + k);
        else
            for (; k < end; k += 8)
                ReadPlain8<kLayout, kScaled, true, PlainCheck::Clear>(v, position, partnerWave, limit, gs, inc + k,
                                                                      amp + k, a + k, b + k);
    }
    while (k + 8 <= n && ReadPlain8<kLayout, kScaled, kUniform>(v, position, partnerWave, limit, gs, inc + k,
                                                                amp + k, a + k, b + k))
        k += 8;
    return k;
}

// The group loop of a voice's layout.
template <bool kUniform>
[[gnu::always_inline]] CV_AVX2 inline int
PlainGroupsOf(const WNoteWaveRec& v, int64_t& position, const int16_t* partnerWave, int64_t limit,
              const GroupSteps& gs, const uint32_t* inc, const float* amp, float* a, float* b, int k, int n)
{
    const bool sf = v.WFileType != 0;
    if (v.WStereoData)
        return sf ? PlainGroups<PlainLayout::Stereo, true, kUniform>(v, position, partnerWave, limit, gs, inc,
                                                                     amp, a, b, k, n)
                  : PlainGroups<PlainLayout::Stereo, false, kUniform>(v, position, partnerWave, limit, gs,
                                                                      inc, amp, a, b, k, n);
    if (partnerWave) // only bank voices have partners
        return PlainGroups<PlainLayout::MonoPartner, true, kUniform>(v, position, partnerWave, limit, gs, inc,
                                                                     amp, a, b, k, n);
    return sf ? PlainGroups<PlainLayout::Mono, true, kUniform>(v, position, partnerWave, limit, gs, inc, amp,
                                                               a, b, k, n)
              : PlainGroups<PlainLayout::Mono, false, kUniform>(v, position, partnerWave, limit, gs, inc, amp,
                                                                a, b, k, n);
}

// Groups of eight plain samples from sample k on, while they last and need no check; returns the
// sample after the last group read. One call per stretch rather than per group: the group's work is
// small beside a call's saving and restoring of registers. The loop is built for each layout, so
// that nothing in it tests what holds for the whole stretch.
CV_AVX2 int ReadPlainGroups(const WNoteWaveRec& v, int64_t& position, const int16_t* partnerWave,
                            int64_t limit, const uint32_t* inc, bool stepsUniform, uint32_t step,
                            const float* amp, float* a, float* b, int k, int n)
{
    if (stepsUniform) {
        GroupSteps gs;
        gs.step = step;
        gs.offs = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                     _mm256_set1_epi32(static_cast<int>(step)));
        gs.last = 7 * static_cast<int64_t>(step);
        return PlainGroupsOf<true>(v, position, partnerWave, limit, gs, inc, amp, a, b, k, n);
    }
    return PlainGroupsOf<false>(v, position, partnerWave, limit, GroupSteps{}, inc, amp, a, b, k, n);
}
#endif

// Eight band-limited samples of the layout (see Band8) from the voice's frames, or about its loop
// end from the seam's row; false (nothing done) when one of them would need a check. (No lambdas
// here: their bodies would be built without the AVX2 path's instructions.)
template <bool kAvx2, int kLayout, bool kOwnRate>
CV_INLINE bool ReadGroupOf(const WNoteWaveRec& v, int64_t& wf, const BandParams& bp, int k, const BandRange& range,
                           const uint32_t* inc, const float* amp, float* a, float* b, const LoopSeam* seam)
{
    if (seam) return ReadSeam8<kAvx2, kLayout, kOwnRate>(v, wf, bp, k, range, *seam, inc, amp, a, b);
    return ReadBand8<kAvx2, kLayout, kOwnRate>(v, wf, bp, k, range, inc, amp, a, b);
}

template <bool kAvx2>
CV_INLINE bool ReadGroup(int layout, bool ownRate, const WNoteWaveRec& v, int64_t& wf, const BandParams& bp, int k,
                         const BandRange& range, const uint32_t* inc, const float* amp, float* a, float* b,
                         const LoopSeam* seam = nullptr)
{
    if (ownRate)
        return layout == 0   ? ReadGroupOf<kAvx2, 0, true>(v, wf, bp, k, range, inc, amp, a, b, seam)
               : layout == 1 ? ReadGroupOf<kAvx2, 1, true>(v, wf, bp, k, range, inc, amp, a, b, seam)
                             : ReadGroupOf<kAvx2, 2, true>(v, wf, bp, k, range, inc, amp, a, b, seam);
    return layout == 0   ? ReadGroupOf<kAvx2, 0, false>(v, wf, bp, k, range, inc, amp, a, b, seam)
           : layout == 1 ? ReadGroupOf<kAvx2, 1, false>(v, wf, bp, k, range, inc, amp, a, b, seam)
                         : ReadGroupOf<kAvx2, 2, false>(v, wf, bp, k, range, inc, amp, a, b, seam);
}

// What reading a voice's chunk takes from its control.
struct ReadInput
{
    const float* amp;
    const uint32_t* inc; // unwritten where stepsUniform
    BandOut band;        // unwritten where bandHeld
    bool stepsUniform;          // every sample takes the one step
    uint32_t uniform[8];        // that step, eight times
    int32_t uniformOffsets[8];  // and its multiples: where a group's samples stand from its first
    bool bandHeld;              // every sample has the same band-limited parameters
    BandHeld held;              // those

    ReadInput(const float* a, const uint32_t* steps, const BandOut& b, bool isUniform, uint32_t step,
              bool isHeld, const BandHeld& h)
        : amp(a), inc(steps), band(b), stepsUniform(isUniform), bandHeld(isHeld), held(h)
    {
        Fill(uniform, 8, step);
        for (int s = 0; s < 8; ++s)
            uniformOffsets[s] = static_cast<int32_t>(s * step); // steps are capped at 2^25
    }

    uint32_t Step(int k) const { return stepsUniform ? uniform[0] : inc[k]; }
    // the steps of samples k ... k + 7
    const uint32_t* Steps(int k) const { return stepsUniform ? uniform : inc + k; }
};

// The last few samples of a chunk (fewer than eight, from k to n) read as one group of eight: the
// members past the last repeat its parameters and position, and what they read is dropped. The
// group's position moves on by the last sample's step afterwards, so that the padding takes no part
// in where the group stands against the loop. False (nothing done) when the group needs a check.
template <bool kAvx2>
CV_INLINE bool ReadTailGroup(int layout, const WNoteWaveRec& v, int64_t& wf, const BandParams& bp, int k,
                             int n, const BandRange& range, const ReadInput& co, const LoopSeam* seam,
                             ReadOut& o)
{
    const int last = n - k - 1;
    int32_t lpScl[8], dhb[8];
    uint8_t up[8];
    uint32_t inc[8];
    float amp[8], a[8], b[8];
    for (int s = 0; s < 8; ++s) {
        const int q = k + std::min(s, last);
        lpScl[s] = bp.lpScl[bp.At(q)];
        dhb[s] = bp.dhb[bp.At(q)];
        up[s] = bp.up[bp.At(q)];
        amp[s] = co.amp[q];
        inc[s] = s < last ? co.Step(q) : 0;
    }
    const BandParams tail{{lpScl, dhb, up}, bp.span, bp.allOwnRate};
    const bool own = bp.allOwnRate || AllAtOwnRate(dhb);
    if (!ReadGroup<kAvx2>(layout, own, v, wf, tail, 0, range, inc, amp, a, b, seam)) return false;
    wf += co.Step(n - 1);
    std::copy(a, a + last + 1, o.a + k);
    if (layout != 0) std::copy(b, b + last + 1, o.b + k);
    return true;
}

// Groups of eight band-limited samples of one layout from sample k on, while they need no check;
// returns the sample after the last group read. The loop is built for each layout, for a chunk
// whose samples all take one step (their positions are then the step's multiples, not a running
// sum) and for a chunk read all at the own rate, all above it or mixed (kRates), so that nothing in
// it tests what holds for the whole chunk.
enum Rates { kAllOwnRate, kNoneAtOwnRate, kMixedRates };

#if CV_HAVE_AVX2_PATH
// Where a group of eight band-limited samples stands: the first sample's frame, the last sample's
// position, and the eight positions relative to that frame (the first position's fraction plus the
// sample's offset from it, see GroupOffsetsAvx2). False when a sample would need a check: a frame
// past the range's end (the group loops check the start once, for their first group: positions only
// grow). kChecked false: the caller knows the group is within the range.
struct GroupAt
{
    __m256i rel;
    int64_t first, last;
};

// Whether the first group of a loop starts within the range: positions only grow, so all the others
// then do too.
CV_INLINE bool FirstGroupWithin(int64_t position, const BandRange& range)
{
    return (position >> 15) >= range.lo;
}

template <bool kUniform, bool kChecked = true>
CV_INLINE CV_AVX2 bool GroupWithin(int64_t position, const BandRange& range, const uint32_t* inc,
                                   const int32_t* offsets, GroupAt& g)
{
    const __m256i offs =
        kUniform ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets)) : GroupOffsetsAvx2(inc);
    g.first = position >> 15;
    g.last = position + (kUniform ? offsets[7] : static_cast<uint32_t>(_mm256_extract_epi32(offs, 7)));
    if (kChecked && (g.last >> 15) > range.hi) return false;
    g.rel = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(position & (kFrameStride - 1))), offs);
    return true;
}

// How many groups of eight, of at most `groups`, GroupWithin would pass from position on in a chunk
// of uniform steps (the first of them within the range's start): their last samples' positions.
CV_INLINE int UniformGroupsWithin(int64_t position, const BandRange& range, const ReadInput& co, int groups)
{
    // the last position whose frame is within the range
    const int64_t top = ((range.hi + 1) << 15) - 1;
    return UniformGroupsUpTo(position + co.uniformOffsets[7], co.uniform[0], 8, top, groups);
}

// ScaledSums8 of eight samples read at the filter's own rate, their lanes left 2^14 times too large.
// There lpScl is always kSmallFilterScale (a step below the data's pitch takes it, and a step whose
// stride rounds to a whole frame rounds it to that too), and a shifted sum is at most twice its
// row's coefficient magnitudes (a frame reaches 2^15) plus sixteen for the taps' rounding: the table
// test holds that, times kSmallFilterScale, within 32 bits. So Scale's (sum x lpScl + 16384) / 32768
// takes one product here.
CV_INLINE CV_AVX2 void OwnRateScaledSums8(const I8* v, const float* amp, float* out)
{
    I8 sums;
    Sums8(v, sums);
    StoreTimesAmplitudes(((sums >> 14) * kSmallFilterScale + 16384) >> 15, amp, out);
}

// Eight band-limited samples that all read at the filter's own rate, from the voice's own frames
// (Band8's kOwnRate, the same sums): the positions are worked out side by side relative to the
// first sample's frame, so that each sample finds its frames and its row of coefficients with two
// loads and no arithmetic of its own. False (nothing done) when one would need a check.
template <int kLayout, bool kUniform, bool kChecked = true>
CV_INLINE CV_AVX2 bool ReadOwnRate8Avx2(const WNoteWaveRec& v, int64_t& position, const BandRange& range,
                                        const uint32_t* inc, const int32_t* offsets, const float* amp, float* a,
                                        float* b)
{
    GroupAt g;
    if (!GroupWithin<kUniform, kChecked>(position, range, inc, offsets, g)) return false;
    const int64_t first = g.first;
    const __m256i rel = g.rel;
    static_assert(sizeof SmallFilterBothWings[0] == 32);
    // unsigned, so that their loads need no widening to address with
    alignas(32) uint32_t frames[8], rows[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(frames), _mm256_srli_epi32(rel, 15));
    _mm256_store_si256(reinterpret_cast<__m256i*>(rows),
                       _mm256_slli_epi32(_mm256_and_si256(rel, _mm256_set1_epi32(kFrameStride - 1)), 5));
    // Read back from memory: left to itself the compiler takes them out of the vectors with
    // extracts, which compete with the taps' arithmetic for the vector units; loads do not.
    asm("" : "+m"(frames), "+m"(rows));
    // the frames from the first sample's on
    const int16_t* xa = v.Wave + (kLayout == 2 ? 2 : 1) * first;
    const int16_t* xb = kLayout == 1 ? v.WleftLink->Wave + first : nullptr;
    const char* table = reinterpret_cast<const char*>(SmallFilterBothWings);
    I8 va[8], vb[8];
    for (int s = 0; s < 8; ++s) {
        va[s] = vb[s] = I8{};
        OwnRateTapsAvx2<kLayout>(xa, xb, frames[s], reinterpret_cast<const int16_t*>(table + rows[s]), va[s],
                                 vb[s]);
    }
    OwnRateScaledSums8(va, amp, a);
    if constexpr (kLayout != 0) OwnRateScaledSums8(vb, amp, b);
    position = g.last + inc[7];
    return true;
}

// The group loop of a chunk read all at the own rate, in one call: a call per group would cost
// more than the group's own arithmetic saves.
template <int kLayout, bool kUniform>
CV_AVX2 int OwnRateGroupsAvx2(const WNoteWaveRec& v, int64_t& wf, const BandRange& range, const ReadInput& co,
                              ReadOut& o, int k, int n)
{
    if (!FirstGroupWithin(wf, range)) return k;
    // a local position, kept in a register rather than behind the reference
    int64_t position = wf;
    if constexpr (kUniform) {
        for (const int end = k + 8 * UniformGroupsWithin(position, range, co, (n - k) / 8); k < end; k += 8)
            ReadOwnRate8Avx2<kLayout, true, false>(v, position, range, co.uniform, co.uniformOffsets, co.amp + k,
                                                   o.a + k, o.b + k);
    }
    while (k + 8 <= n) {
        const uint32_t* inc = kUniform ? co.uniform : co.inc + k;
        if (!ReadOwnRate8Avx2<kLayout, kUniform>(v, position, range, inc, co.uniformOffsets, co.amp + k, o.a + k,
                                                 o.b + k))
            break;
        k += 8;
    }
    wf = position;
    return k;
}
#endif

#if CV_HAVE_AVX2_PATH
// The same eight samples as ReadOwnRate8Avx2, two at a time in 512-bit vectors (the first of each
// pair in the low half): the same integers to the bit, in half the instructions for the taps.
template <int kLayout>
CV_INLINE CV_AVX512 __m512i TwoRows512(const char* table, uint32_t rowA, uint32_t rowB)
{
    __m512i c = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_load_si256(reinterpret_cast<const __m256i*>(table + rowA))),
        _mm256_load_si256(reinterpret_cast<const __m256i*>(table + rowB)), 1);
    // each half as OwnRateTapsAvx2 orders a row for interleaved stereo
    if constexpr (kLayout == 2) c = _mm512_permutex_epi64(c, _MM_SHUFFLE(3, 1, 2, 0));
    return c;
}

CV_INLINE CV_AVX512 __m512i TwoLoads512(const int16_t* a, const int16_t* b)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), 1);
}

// PairedTapsAvx2<false> of two samples side by side.
CV_INLINE CV_AVX512 __m512i PairedTaps512(const __m512i& c, const __m512i& frames)
{
    const __m512i products = _mm512_madd_epi16(c, frames);
    const __m512i low = _mm512_and_si512(_mm512_mullo_epi16(c, frames), _mm512_set1_epi16(0x3FFF));
    return _mm512_sub_epi32(products, _mm512_madd_epi16(low, _mm512_set1_epi16(1)));
}

// SixteenFramesAvx2<kLayout, false> of samples s and s + 1 (their frames at fa and fb), into their
// sums' places in va and vb.
template <int kLayout>
CV_INLINE CV_AVX512 void TwoOwnRateSamples512(const __m512i& c, const int16_t* xa, const int16_t* xb, int64_t fa,
                                              int64_t fb, I8* va, I8* vb)
{
    __m512i sa, sb = _mm512_setzero_si512();
    if constexpr (kLayout == 2) {
        const __m512i before = TwoLoads512(xa + 2 * (fa - 7), xa + 2 * (fb - 7));
        const __m512i after = TwoLoads512(xa + 2 * (fa + 1), xa + 2 * (fb + 1));
        const __m512i low = _mm512_set1_epi32(0xFFFF);
        // packing keeps 128-bit lanes, so each half packs as the 256-bit form does
        sa = PairedTaps512(c, _mm512_packus_epi32(_mm512_and_si512(before, low), _mm512_and_si512(after, low)));
        sb = PairedTaps512(c, _mm512_packus_epi32(_mm512_srli_epi32(before, 16), _mm512_srli_epi32(after, 16)));
    } else {
        sa = PairedTaps512(c, TwoLoads512(xa + fa - 7, xa + fb - 7));
        if constexpr (kLayout == 1) sb = PairedTaps512(c, TwoLoads512(xb + fa - 7, xb + fb - 7));
    }
    va[0] = reinterpret_cast<I8>(_mm512_castsi512_si256(sa));
    va[1] = reinterpret_cast<I8>(_mm512_extracti64x4_epi64(sa, 1));
    if constexpr (kLayout != 0) {
        vb[0] = reinterpret_cast<I8>(_mm512_castsi512_si256(sb));
        vb[1] = reinterpret_cast<I8>(_mm512_extracti64x4_epi64(sb, 1));
    }
}

template <int kLayout, bool kUniform, bool kChecked = true>
CV_INLINE CV_AVX512 bool ReadOwnRate8Avx512(const WNoteWaveRec& v, int64_t& position, const BandRange& range,
                                            const uint32_t* inc, const int32_t* offsets, const float* amp,
                                            float* a, float* b)
{
    GroupAt g;
    if (!GroupWithin<kUniform, kChecked>(position, range, inc, offsets, g)) return false;
    alignas(32) uint32_t frames[8], rows[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(frames), _mm256_srli_epi32(g.rel, 15));
    _mm256_store_si256(reinterpret_cast<__m256i*>(rows),
                       _mm256_slli_epi32(_mm256_and_si256(g.rel, _mm256_set1_epi32(kFrameStride - 1)), 5));
    asm("" : "+m"(frames), "+m"(rows)); // read back with loads (see ReadOwnRate8Avx2)
    const int16_t* xa = v.Wave + (kLayout == 2 ? 2 : 1) * g.first;
    const int16_t* xb = kLayout == 1 ? v.WleftLink->Wave + g.first : nullptr;
    const char* table = reinterpret_cast<const char*>(SmallFilterBothWings);
    I8 va[8], vb[8];
    for (int s = 0; s < 8; s += 2)
        TwoOwnRateSamples512<kLayout>(TwoRows512<kLayout>(table, rows[s], rows[s + 1]), xa, xb, frames[s],
                                      frames[s + 1], va + s, vb + s);
    OwnRateScaledSums8(va, amp, a);
    if constexpr (kLayout != 0) OwnRateScaledSums8(vb, amp, b);
    position = g.last + inc[7];
    return true;
}

// OwnRateGroupsAvx2 with the 512-bit groups.
template <int kLayout, bool kUniform>
CV_AVX512 int OwnRateGroupsAvx512(const WNoteWaveRec& v, int64_t& wf, const BandRange& range, const ReadInput& co,
                                  ReadOut& o, int k, int n)
{
    if (!FirstGroupWithin(wf, range)) return k;
    int64_t position = wf;
    if constexpr (kUniform) {
        for (const int end = k + 8 * UniformGroupsWithin(position, range, co, (n - k) / 8); k < end; k += 8)
            ReadOwnRate8Avx512<kLayout, true, false>(v, position, range, co.uniform, co.uniformOffsets,
                                                     co.amp + k, o.a + k, o.b + k);
    }
    while (k + 8 <= n) {
        const uint32_t* inc = kUniform ? co.uniform : co.inc + k;
        if (!ReadOwnRate8Avx512<kLayout, kUniform>(v, position, range, inc, co.uniformOffsets, co.amp + k,
                                                   o.a + k, o.b + k))
            break;
        k += 8;
    }
    wf = position;
    return k;
}
#endif

#if CV_HAVE_AVX2_PATH
// Eight band-limited samples that all read above their data's pitch, wings of at most sixteen
// taps, from the voice's own frames (Band8's kNoneOwn, the same sums): as ReadOwnRate8Avx2, the
// positions are worked out side by side from the first sample's frame, and with them where each
// sample's wings start and how many taps they take, so that each sample finds them with loads.
// kHeld: all eight hold one stride, whose taps' offsets `held` points to (else it is not read).
// False (nothing done) when one would need a check.
template <int kLayout, bool kUniform, bool kHeld, bool kChecked = true>
CV_INLINE CV_AVX2 bool ReadAbove8Avx2(const WNoteWaveRec& v, int64_t& position, const BandParams& bp, int k,
                                      const BandRange& range, const uint32_t* inc, const int32_t* offsets,
                                      const HeldStrideAvx2* held, const float* amp, float* a, float* b)
{
    GroupAt g;
    if (!GroupWithin<kUniform, kChecked>(position, range, inc, offsets, g)) return false;
    const int64_t first = g.first;
    const __m256i rel = g.rel;
    // the wings' starts (the positions relative to the first frame keep their fractions)
    const int32_t* dhb = bp.dhb + bp.At(k);
    const __m256i d =
        kHeld ? _mm256_set1_epi32(dhb[0]) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dhb));
    FractionsAvx2 f;
    FractionsOf(rel, f);
    __m256i left, right;
    AboveWingStartsAvx2(f, d, left, right);
    const __m256i taps = AboveWingTapsAvx2(_mm256_min_epi32(left, right), d);
    alignas(32) uint32_t frames[8];
    alignas(32) int32_t lefts[8], rights[8], counts[8], strides[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(frames), _mm256_srli_epi32(rel, 15));
    _mm256_store_si256(reinterpret_cast<__m256i*>(lefts), left);
    _mm256_store_si256(reinterpret_cast<__m256i*>(rights), right);
    _mm256_store_si256(reinterpret_cast<__m256i*>(counts), taps);
    if constexpr (!kHeld) _mm256_store_si256(reinterpret_cast<__m256i*>(strides), d);
    // read back with plain loads rather than extracts (see ReadOwnRate8Avx2)
    asm("" : "+m"(frames), "+m"(lefts), "+m"(rights), "+m"(counts), "+m"(strides));
    const int16_t* xa = v.Wave + (kLayout == 2 ? 2 : 1) * first;
    const int16_t* xb = kLayout == 1 ? v.WleftLink->Wave + first : nullptr;
    I8 va[8], vb[8];
    for (int s = 0; s < 8; ++s) {
        // the sums in registers until the sample's taps are in (not zeroed in memory first)
        I8 sa{}, sb{};
        const I8 l = reinterpret_cast<I8>(_mm256_broadcastd_epi32(_mm_cvtsi32_si128(lefts[s])));
        const I8 r = reinterpret_cast<I8>(_mm256_broadcastd_epi32(_mm_cvtsi32_si128(rights[s])));
        if constexpr (kHeld) {
            if (held->pairs && counts[s] == 8)
                HeldWingsUpTo8Avx2<kLayout>(xa, xb, frames[s], lefts[s], rights[s], l, r, *held->pairs, sa,
                                            sb);
            else
                AboveWingsAt<kLayout>(xa, xb, frames[s], l, r, counts[s], held->taps, sa, sb);
        } else {
            StrideTapsAvx2 t;
            StrideTapsOf(strides[s], t);
            AboveWingsAt<kLayout>(xa, xb, frames[s], l, r, counts[s], t, sa, sb);
        }
        va[s] = sa;
        vb[s] = sb;
    }
    const I8 shift = I8{};
    const int32_t* lpScl = bp.lpScl + bp.At(k);
    ScaledSums8(va, shift, lpScl, amp, a);
    if constexpr (kLayout != 0) ScaledSums8(vb, shift, lpScl, amp, b);
    position = g.last + inc[7];
    return true;
}

// The group loop of a chunk read all above the data's pitch, wings of at most sixteen taps, in one
// call (as OwnRateGroupsAvx2).
template <int kLayout, bool kUniform, bool kHeld>
CV_AVX2 int AboveGroupsWithAvx2(const WNoteWaveRec& v, int64_t& wf, const BandParams& bp,
                                const BandRange& range, const ReadInput& co, ReadOut& o, int k, int n)
{
    if (!FirstGroupWithin(wf, range)) return k;
    HeldStrideAvx2 held{};
    HeldPairsAvx2 pairs;
    if constexpr (kHeld) {
        const int32_t d = bp.dhb[0];
        StrideTapsOf(d, held.taps);
        // eight rows take a transpose, a sample saves two gathers: worth it for runs of samples
        // down to half as many as the rows
        if (n - k >= ((d >> 7) + 2) / 2) {
            HeldPairsOf(d, pairs);
            held.pairs = &pairs;
        }
    }
    int64_t position = wf;
    if constexpr (kUniform) {
        for (const int end = k + 8 * UniformGroupsWithin(position, range, co, (n - k) / 8); k < end; k += 8)
            ReadAbove8Avx2<kLayout, true, kHeld, false>(v, position, bp, k, range, co.uniform, co.uniformOffsets,
                                                        &held, co.amp + k, o.a + k, o.b + k);
    }
    while (k + 8 <= n) {
        const uint32_t* inc = kUniform ? co.uniform : co.inc + k;
        if (!ReadAbove8Avx2<kLayout, kUniform, kHeld>(v, position, bp, k, range, inc, co.uniformOffsets,
                                                      &held, co.amp + k, o.a + k, o.b + k))
            break;
        k += 8;
    }
    wf = position;
    return k;
}

template <int kLayout, bool kUniform>
CV_AVX2 int AboveGroupsAvx2(const WNoteWaveRec& v, int64_t& wf, const BandParams& bp, const BandRange& range,
                            const ReadInput& co, ReadOut& o, int k, int n)
{
    // rows of eight standing for all: one stride throughout
    if (bp.mask == 0) return AboveGroupsWithAvx2<kLayout, kUniform, true>(v, wf, bp, range, co, o, k, n);
    return AboveGroupsWithAvx2<kLayout, kUniform, false>(v, wf, bp, range, co, o, k, n);
}

// The group loop of a chunk whose samples read at both rates, in one call: each group by the
// reader of its kind, the ones that mix both by Band8.
template <int kLayout, bool kUniform>
CV_AVX2 int MixedGroupsAvx2(const WNoteWaveRec& v, int64_t& wf, const BandParams& bp, const BandRange& range,
                            const ReadInput& co, ReadOut& o, int k, int n)
{
    if (!FirstGroupWithin(wf, range)) return k;
    const int32_t* offsets = co.uniformOffsets;
    int64_t position = wf;
    while (k + 8 <= n) {
        const uint32_t* inc = kUniform ? co.uniform : co.inc + k;
        const int32_t* dhb = bp.dhb + bp.At(k);
        const float* amp = co.amp + k;
        float* a = o.a + k;
        float* b = o.b + k;
        bool read;
        if (AllAtOwnRate(dhb))
            read = ReadOwnRate8Avx2<kLayout, kUniform>(v, position, range, inc, offsets, amp, a, b);
        else if (bp.span <= 16 && NoneAtOwnRate(dhb))
            read = ReadAbove8Avx2<kLayout, kUniform, false>(v, position, bp, k, range, inc, offsets, nullptr,
                                                             amp, a, b);
        else
            read =
                ReadBand8<true, kLayout, false, kUniform>(v, position, bp, k, range, inc, amp, a, b, offsets);
        if (!read) break;
        k += 8;
    }
    wf = position;
    return k;
}
#endif

template <bool kAvx2, int kLayout, bool kUniform, Rates kRates>
CV_INLINE int BandGroupsWith(const WNoteWaveRec& v, int64_t& wf, const BandParams& bp, const BandRange& range,
                             const ReadInput& co, ReadOut& o, int k, int n, bool wide)
{
#if CV_HAVE_AVX2_PATH
    if constexpr (kAvx2 && kRates == kAllOwnRate)
        return wide ? OwnRateGroupsAvx512<kLayout, kUniform>(v, wf, range, co, o, k, n)
                    : OwnRateGroupsAvx2<kLayout, kUniform>(v, wf, range, co, o, k, n);
    if constexpr (kAvx2 && kRates == kNoneAtOwnRate)
        if (bp.span <= 16) return AboveGroupsAvx2<kLayout, kUniform>(v, wf, bp, range, co, o, k, n);
    if constexpr (kAvx2 && kRates == kMixedRates)
        return MixedGroupsAvx2<kLayout, kUniform>(v, wf, bp, range, co, o, k, n);
#endif
    const int32_t* offsets = co.uniformOffsets;
    while (k + 8 <= n) {
        const bool own = kRates == kAllOwnRate || (kRates == kMixedRates && AllAtOwnRate(bp.dhb + bp.At(k)));
        const uint32_t* inc = kUniform ? co.uniform : co.inc + k;
        const float* amp = co.amp + k;
        const bool read =
            own ? ReadBand8<kAvx2, kLayout, true, kUniform>(v, wf, bp, k, range, inc, amp, o.a + k, o.b + k,
                                                            offsets)
                : ReadBand8<kAvx2, kLayout, false, kUniform, kRates == kNoneAtOwnRate>(
                      v, wf, bp, k, range, inc, amp, o.a + k, o.b + k, offsets);
        if (!read) break;
        k += 8;
    }
    return k;
}

template <bool kAvx2, int kLayout, bool kUniform>
CV_INLINE int BandGroupsAt(const WNoteWaveRec& v, int64_t& wf, const BandParams& bp, const BandRange& range,
                           const ReadInput& co, ReadOut& o, int k, int n, bool wide)
{
    if (bp.allOwnRate)
        return BandGroupsWith<kAvx2, kLayout, kUniform, kAllOwnRate>(v, wf, bp, range, co, o, k, n, wide);
    if (bp.noneAtOwnRate)
        return BandGroupsWith<kAvx2, kLayout, kUniform, kNoneAtOwnRate>(v, wf, bp, range, co, o, k, n, wide);
    return BandGroupsWith<kAvx2, kLayout, kUniform, kMixedRates>(v, wf, bp, range, co, o, k, n, wide);
}

template <bool kAvx2, int kLayout>
CV_INLINE int BandGroups(const WNoteWaveRec& v, int64_t& wf, const BandParams& bp, const BandRange& range,
                         const ReadInput& co, ReadOut& o, int k, int n, bool wide)
{
    return co.stepsUniform ? BandGroupsAt<kAvx2, kLayout, true>(v, wf, bp, range, co, o, k, n, wide)
                           : BandGroupsAt<kAvx2, kLayout, false>(v, wf, bp, range, co, o, k, n, wide);
}

// wide: the processor has the 512-bit instruction set (and the lane renderer was built with it).
template <bool kAvx2>
CV_INLINE int BandGroupsOf(int layout, const WNoteWaveRec& v, int64_t& wf, const BandParams& bp,
                           const BandRange& range, const ReadInput& co, ReadOut& o, int k, int n, bool wide)
{
    return layout == 0   ? BandGroups<kAvx2, 0>(v, wf, bp, range, co, o, k, n, wide)
           : layout == 1 ? BandGroups<kAvx2, 1>(v, wf, bp, range, co, o, k, n, wide)
                         : BandGroups<kAvx2, 2>(v, wf, bp, range, co, o, k, n, wide);
}

// The per-sample reading's parameters of the sample whose band-limited ones stand at i; a partner
// reads with its voice's.
CV_INLINE ReadParams BandReadParams(const BandParams& bp, int i, bool partner)
{
    return {bp.lpScl[i], bp.dhb[i], partner ? bp.lpScl[i] : 0, partner ? bp.dhb[i] : 0, bp.up[i] != 0};
}

// Reads samples [0, n) of a chunk; returns the samples before the data ended.
template <bool kAvx2>
[[gnu::always_inline]] inline int ReadChunk(WNoteWaveRec& v, const ReadInput& co, int n, ReadOut& o,
                                            bool wide)
{
    const bool sf = v.WFileType != 0;
    if (v.WPerfectPitch == 0) {
        // 3-point reading reads no band-limited parameters
        const ReadParams rp = ReadParamsOf(v);
        if (sf && v.WleftLink && v.WleftLinkLoopPoints) {
            // a partner with its own loop points, one by one
            for (int k = 0; k < n; ++k)
                if (!ReadSample<kAvx2>(v, rp, co.Step(k), k, co.amp[k], o)) return k;
            return n;
        }
        // the voice's own position: whole plain stretches without checks
        const int16_t* pw = (sf && v.WleftLink) ? v.WleftLink->Wave : nullptr;
        const int64_t limit = PlainLimit(v);
        int k = 0;
        while (k < n) {
#if CV_HAVE_AVX2_PATH
            if constexpr (kAvx2) {
                // a stretch's last few samples go one by one, without calling for groups again
                if (k + 8 <= n) {
                    // a local position, so the group loop keeps it in a register rather than in the
                    // record
                    int64_t wf = v.Wf;
                    if (wide && !v.WStereoData) {
                        const WideReadInput wi{v.Wave,        pw,    sf, limit, co.inc, co.stepsUniform,
                                               co.uniform[0], co.amp};
                        k = ReadPlainGroups16(wi, wf, o.a, o.b, k, n);
                    }
                    if (k + 8 <= n)
                        k = ReadPlainGroups(v, wf, pw, limit, co.inc, co.stepsUniform, co.uniform[0], co.amp,
                                            o.a, o.b, k, n);
                    v.Wf = wf;
                    if (k == n) break;
                }
            }
#endif
            const int64_t idx = v.Wf >> 15;
            if (idx >= 1 && idx <= limit) {
                ReadPlain(v, pw, v.Wf, co.amp[k], o.a + k, o.b + k);
                v.Wf += co.Step(k);
            } else if (!ReadSample<kAvx2>(v, rp, co.Step(k), k, co.amp[k], o)) {
                return k;
            }
            ++k;
        }
        return n;
    }
    // band-limited reading: groups of eight samples without checks, the rest one by one
    const WNoteWaveRec* p = v.WleftLink;
    const int layout = !sf ? -1 : v.WStereoData ? (p ? -1 : 2) : p ? (v.WleftLinkLoopPoints ? -1 : 1) : 0;
    // parameters held throughout stand in rows of eight
    int32_t heldLpScl[8], heldDhb[8];
    uint8_t heldUp[8];
    if (co.bandHeld) {
        Fill(heldLpScl, 8, co.held.lpScl);
        Fill(heldDhb, 8, co.held.dhb);
        std::memset(heldUp, co.held.up, sizeof heldUp);
    }
    const BandParams bp = co.bandHeld ? HeldBandParams<kAvx2>({heldLpScl, heldDhb, heldUp}, co.held.dhb)
                                      : BandParamsOf<kAvx2>(co.band, n);
    int k = 0;
    if (layout >= 0) {
        const BandRange range = BandRangeOf(v, bp.span);
        LoopSeam seam;
        enum { kUnbuilt, kBuilt, kNone } seamState = v.WDoLoop ? kUnbuilt : kNone;
        int64_t wf = v.Wf;
        while (k + 8 <= n) {
            k = BandGroupsOf<kAvx2>(layout, v, wf, bp, range, co, o, k, n, wide);
            if (k + 8 > n) break;
            // the group at k needs a check: about the loop end the seam may do without
            const bool own = bp.allOwnRate || AllAtOwnRate(bp.dhb + bp.At(k));
            if (seamState == kUnbuilt) seamState = seam.Build(v, layout, bp.span) ? kBuilt : kNone;
            if (seamState == kBuilt &&
                ReadGroup<kAvx2>(layout, own, v, wf, bp, k, range, co.Steps(k), co.amp + k, o.a + k, o.b + k, &seam)) {
                k += 8;
                continue;
            }
            // near the data's edges: one by one until past them
            v.Wf = wf;
            const ReadParams rp = BandReadParams(bp, bp.At(k), p != nullptr);
            if (!ReadSample<kAvx2>(v, rp, co.Step(k), k, co.amp[k], o)) return k;
            wf = v.Wf;
            ++k;
        }
        if (k < n) {
            bool done = ReadTailGroup<kAvx2>(layout, v, wf, bp, k, n, range, co, nullptr, o);
            if (!done && seamState == kUnbuilt) seamState = seam.Build(v, layout, bp.span) ? kBuilt : kNone;
            if (!done && seamState == kBuilt)
                done = ReadTailGroup<kAvx2>(layout, v, wf, bp, k, n, range, co, &seam, o);
            if (done) k = n;
        }
        v.Wf = wf;
    }
    for (; k < n; ++k) {
        const ReadParams rp = BandReadParams(bp, bp.At(k), p != nullptr);
        if (!ReadSample<kAvx2>(v, rp, co.Step(k), k, co.amp[k], o)) return k;
    }
    return n;
}

// ---- the batch ----

struct alignas(64) Scratch
{
    float x[kLanes][kChunk];  // each lane's samples, then its filtered output
    float xt[kChunk][kLanes]; // the same, sample-major, for the filters
    float amp[kLanes][kChunk + 8];    // per member (with room for Fill)
    uint32_t inc[kLanes][kChunk + 8]; // per member
    float modVol[kChunk + 8], vibVol[kChunk + 8];
    int32_t lpScl[kLanes][kChunk + 8], dhb[kLanes][kChunk + 8]; // band-limited reading, per member
    uint8_t up[kLanes][kChunk + 8];
    FilterChange changes[kLanes * kChunk];
    // per lane
    float c[kLanes], r[kLanes], gain[kLanes], in[kLanes], h0[kLanes], h1[kLanes];
    int32_t on[kLanes];
};



// Lanes [0, 8 x groups) of rows [row0, row1) between the lane-major and the sample-major copies
// (the rows in whole groups of eight).
template <bool kAvx2, bool kIn>
[[gnu::always_inline]] inline void Transpose(Scratch& s, int groups, int row0, int row1)
{
#if CV_HAVE_AVX2_PATH
    if constexpr (kAvx2) {
        for (int g = 0; g < 8 * groups; g += 8)
            for (int k = row0; k < row1; k += 8) {
                if constexpr (kIn)
                    Transpose8x8(&s.x[g][k], kChunk, &s.xt[k][g], kLanes);
                else
                    Transpose8x8(&s.xt[k][g], kLanes, &s.x[g][k], kChunk);
            }
        return;
    }
#endif
    for (int k = row0; k < row1; ++k)
        for (int l = 0; l < 8 * groups; ++l) {
            if constexpr (kIn)
                s.xt[k][l] = s.x[l][k];
            else
                s.x[l][k] = s.xt[k][l];
        }
}

// The transposes of a chunk's rows run a group of eight rows ahead of the filters and one behind
// them, so that their shuffles fill the time the filters' sample-to-sample chain leaves free.
struct TransposeCursor
{
    int groups, rows;
    int in = 0, out = 0; // rows transposed in, rows transposed back

    template <bool kAvx2>
    [[gnu::always_inline]] void Around(Scratch& s, int k)
    {
        if (in < rows && in <= k + 8) {
            Transpose<kAvx2, true>(s, groups, in, in + 8);
            in += 8;
        }
        if (out + 8 <= k) {
            Transpose<kAvx2, false>(s, groups, out, out + 8);
            out += 8;
        }
    }
};

#if CV_HAVE_AVX2_PATH
CV_AVX2 inline void BlendAvx2(const I8& mask, const F8& a, F8& b)
{
    b = reinterpret_cast<F8>(_mm256_blendv_ps(reinterpret_cast<__m256>(b), reinterpret_cast<__m256>(a),
                                              reinterpret_cast<__m256>(mask)));
}
#endif

// b takes a's lanes where mask is all ones and keeps its own where it is zero.
template <bool kAvx2>
[[gnu::always_inline]] inline void Blend(const I8& mask, const F8& a, F8& b)
{
#if CV_HAVE_AVX2_PATH
    if constexpr (kAvx2) {
        BlendAvx2(mask, a, b);
        return;
    }
#endif
    b = (F8)((mask & (I8)a) | (~mask & (I8)b));
}

// The filters of 8 x kGroups lanes over rows [k0, k1): the per-sample loop's low-pass, one lane per
// voice channel. kAllOn: every lane whose output is used has its filter on (what the others give
// is thrown away), so no lane needs to pass its sample through.
//
// The rows go eight at a time, the transposes between them. Only the filters' states are held in
// registers, and only within the eight rows: held across the transposes, which want every vector
// register, they were left in memory for the whole loop, which lengthens the sample-to-sample chain.
// The coefficients are read from the scratch on every row (a store to a row may alias them, so
// they stay memory operands and take no register).
template <int kGroups, bool kAllOn, bool kAvx2>
[[gnu::always_inline]] inline void FilterRows(Scratch& s, int k0, int k1, TransposeCursor& tc)
{
    const F8* c = reinterpret_cast<const F8*>(s.c);
    const F8* r = reinterpret_cast<const F8*>(s.r);
    const F8* g = reinterpret_cast<const F8*>(s.gain);
    const F8* in = reinterpret_cast<const F8*>(s.in);
    const I8* on = reinterpret_cast<const I8*>(s.on);
    for (int k = k0; k < k1;) {
        if ((k & 7) == 0) tc.Around<kAvx2>(s, k);
        const int end = std::min(k1, (k & ~7) + 8);
        F8 h0[kGroups], h1[kGroups];
        for (int q = 0; q < kGroups; ++q) {
            std::memcpy(&h0[q], s.h0 + 8 * q, 32);
            std::memcpy(&h1[q], s.h1 + 8 * q, 32);
        }
        const auto filterRow = [&](F8* row) __attribute__((always_inline)) {
            for (int q = 0; q < kGroups; ++q) {
                const F8 x = row[q];
                F8 nh0 = (x * in[q] - h1[q]) * c[q] + h0[q];
                const F8 nh1 = h1[q] + nh0;
                nh0 = nh0 * r[q];
                if constexpr (kAllOn) {
                    row[q] = g[q] * nh1;
                    h0[q] = nh0;
                    h1[q] = nh1;
                    continue;
                }
                // where a lane's filter is off, its sample and state pass unchanged
                Blend<kAvx2>(on[q], g[q] * nh1, row[q]);
                Blend<kAvx2>(on[q], nh0, h0[q]);
                Blend<kAvx2>(on[q], nh1, h1[q]);
            }
        };
        if (end - k == 8) {
            // a whole block, unrolled
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i)
                filterRow(reinterpret_cast<F8*>(s.xt[k + i]));
            k = end;
        }
        for (; k < end; ++k)
            filterRow(reinterpret_cast<F8*>(s.xt[k]));
        for (int q = 0; q < kGroups; ++q) {
            std::memcpy(s.h0 + 8 * q, &h0[q], 32);
            std::memcpy(s.h1 + 8 * q, &h1[q], 32);
        }
    }
}

// The voices' adds into their channels, two vectors to a loop turn (the count and branch would
// otherwise be a fifth of the loop's instructions).
[[gnu::always_inline]] inline void AddScaled(float* __restrict dst, const float* __restrict src, float g, int n)
{
#pragma GCC unroll 2
    for (int k = 0; k < n; ++k)
        dst[k] += g * src[k];
}

[[gnu::always_inline]] inline void AddScaled2(float* __restrict L, float* __restrict R,
                                              const float* __restrict a, const float* __restrict b,
                                              float gL, float gR, int n)
{
#pragma GCC unroll 2
    for (int k = 0; k < n; ++k) {
        L[k] += gL * a[k];
        R[k] += gR * b[k];
    }
}

// A voice and its stereo partner: the voice's add, then the partner's, on each side.
[[gnu::always_inline]] inline void AddScaledPair(float* __restrict L, float* __restrict R,
                                                 const float* __restrict a, const float* __restrict b,
                                                 const float* __restrict pb, float gL, float gR,
                                                 float pL, float pR, int n)
{
    for (int k = 0; k < n; ++k) {
        const float p = pb[k];
        L[k] = (L[k] + gL * a[k]) + pL * p;
        R[k] = (R[k] + gR * b[k]) + pR * p;
    }
}

} // namespace

struct BlockRenderer
{
    struct Member
    {
        WNoteWaveRec* v;
        int slot;
        int laneA, laneB; // laneB: the right channel or the partner, else -1
        int n;            // samples it sounds in the current chunk
        int partnerEnd;
        int changesBegin, changesEnd, cursor;
        bool stepsUniform; // every sample of the chunk has the same step
        uint32_t step;     // that step
        bool bandHeld;     // every sample has the same band-limited parameters
        BandHeld band;     // those
        bool alive;
    };

    VoiceEngine& e;
    const ChannelOut& out;
    int from, to;
    Scratch& s;
    Member m[kLanes]; // [0, count) set by Add, the rest left unset: a lane makes a renderer per span
    int count = 0;
    int lanesUsed = 0;

    BlockRenderer(VoiceEngine& engine, const ChannelOut& channels, int first, int end, Scratch& scratch)
        : e(engine), out(channels), from(first), to(end), s(scratch)
    {
    }

    static int LanesOf(const WNoteWaveRec& v)
    {
        return (v.WStereoData || (v.WFileType != 0 && v.WleftLink)) ? 2 : 1;
    }

    // Voices left to the per-sample loop: interleaved stereo data with a partner as well (both
    // would share one filter state).
    static bool NeedsReference(const WNoteWaveRec& v) { return v.WFileType != 0 && v.WStereoData && v.WleftLink; }

    CV_INLINE bool Add(WNoteWaveRec* v, int slot)
    {
        const int lanes = LanesOf(*v);
        if (lanesUsed + lanes > kLanes) return false;
        Member& mb = m[count++];
        mb = {};
        mb.v = v;
        mb.slot = slot;
        mb.laneA = lanesUsed;
        mb.laneB = lanes == 2 ? lanesUsed + 1 : -1;
        mb.alive = true;
        lanesUsed += lanes;
        return true;
    }

    CV_INLINE BandOut BandOf(int member) { return {s.lpScl[member], s.dhb[member], s.up[member]}; }

    // Loads a voice's filter into its lanes as it stands at the start of a chunk.
    CV_INLINE void LoadFilter(const Member& mb)
    {
        const WNoteWaveRec& v = *mb.v;
        const LP_FILTER& f = v.WlpFilter;
        const float in = v.WUseWlpFilterMix ? v.WlpFilterMix : 1.0f;
        for (int l : {mb.laneA, mb.laneB}) {
            if (l < 0) continue;
            s.c[l] = f.c;
            s.r[l] = f.r;
            s.on[l] = f.defined ? -1 : 0;
            s.gain[l] = v.WFilterGain;
            s.in[l] = in;
        }
        s.h0[mb.laneA] = f.history_0;
        s.h1[mb.laneA] = f.history_1;
        if (mb.laneB >= 0) {
            s.h0[mb.laneB] = f.history_01;
            s.h1[mb.laneB] = f.history_11;
        }
    }

    CV_INLINE void StoreFilter(const Member& mb)
    {
        LP_FILTER& f = mb.v->WlpFilter;
        f.history_0 = s.h0[mb.laneA];
        f.history_1 = s.h1[mb.laneA];
        if (mb.laneB >= 0) {
            f.history_01 = s.h0[mb.laneB];
            f.history_11 = s.h1[mb.laneB];
        }
    }

    template <bool kAvx2>
    [[gnu::always_inline]] void Run()
    {
        const bool wide = e.Path() == VoicePath::Avx512;
        for (int c0 = from; c0 < to && count > 0; c0 += kChunk) {
            if (e.StopRequested->load(std::memory_order_relaxed)) break;
            const int len = std::min(kChunk, to - c0);
            const int rows = (len + 7) & ~7;
            for (int l = 0; l < kLanes; ++l) {
                s.on[l] = 0;
                s.c[l] = s.r[l] = s.h0[l] = s.h1[l] = 0;
                s.gain[l] = s.in[l] = 1;
            }
            bool anyFilter = false;
            int nChanges = 0;
            // the control of every voice first: its results are read back as whole vectors, which
            // works best once they have left the store buffer
            for (int j = 0; j < count; ++j) {
                Member& mb = m[j];
                if (!mb.alive) continue;
                WNoteWaveRec& v = *mb.v;
                const bool sf = v.WFileType != 0;
                if (sf) {
                    LoadFilter(mb);
                    anyFilter |= v.WlpFilter.defined;
                }
                const Tremolo tremolo{1, 1, s.modVol, s.vibVol, false, false};
                ControlOut co{s.amp[j], s.inc[j], BandOf(j), s.changes, nChanges, tremolo, false, 0, false,
                              BandHeld{}};
                mb.n = ControlChunk(v, e.ControlFor(v, to), c0, len, c0 == from, mb.laneA, mb.laneB, co);
                mb.stepsUniform = !co.stepsVary;
                mb.step = co.firstStep;
                mb.bandHeld = !co.bandVaries;
                mb.band = co.firstBand;
                mb.changesBegin = mb.cursor = nChanges;
                mb.changesEnd = sf ? co.nChanges : nChanges; // a WAV bank's voice has no filter
                for (int q = mb.changesBegin; q < mb.changesEnd; ++q)
                    anyFilter |= s.changes[q].s.on;
                nChanges = mb.changesEnd;
            }
            for (int j = 0; j < count; ++j) {
                Member& mb = m[j];
                if (!mb.alive) continue;
                ReadOut ro{s.x[mb.laneA], mb.laneB >= 0 ? s.x[mb.laneB] : s.x[mb.laneA], len};
                const ReadInput in{s.amp[j], s.inc[j], BandOf(j), mb.stepsUniform, mb.step, mb.bandHeld,
                                   mb.band};
                int n = mb.n;
                if (n > 0) n = ReadChunk<kAvx2>(*mb.v, in, n, ro, wide);
                mb.n = n;
                mb.partnerEnd = std::min(ro.partnerEnd, n);
                // the filters run on whole rows: what a lane does not sound is silence
                std::fill(s.x[mb.laneA] + n, s.x[mb.laneA] + rows, 0.0f);
                if (mb.laneB >= 0) std::fill(s.x[mb.laneB] + mb.partnerEnd, s.x[mb.laneB] + rows, 0.0f);
            }
            if (anyFilter) Filter<kAvx2>(len, rows);
            Output(c0, len);
        }
        // the voices that ended go at the next compaction
        for (int j = 0; j < count; ++j)
            if (!m[j].alive) e.EndVoice(m[j].slot);
        count = 0;
        lanesUsed = 0;
    }

    template <bool kAvx2>
    [[gnu::always_inline]] void Filter(int len, int rows)
    {
        const int groups = lanesUsed > 8 ? 2 : 1;
        for (int l = lanesUsed; l < 8 * groups; ++l)
            std::fill(s.x[l], s.x[l] + rows, 0.0f);
        TransposeCursor tc{groups, rows};
        Transpose<kAvx2, true>(s, groups, 0, 8);
        tc.in = 8;
        // changes are applied in sample order: each voice's list is in order, so take the next
        // one of any voice
        int withChanges[kLanes], nw = 0;
        uint32_t used = 0; // the lanes whose output is used
        for (int j = 0; j < count; ++j) {
            if (!m[j].alive) continue;
            used |= 1u << m[j].laneA;
            if (m[j].laneB >= 0) used |= 1u << m[j].laneB;
            if (m[j].cursor < m[j].changesEnd) withChanges[nw++] = j;
        }
        int k = 0;
        while (k < len) {
            int next = len;
            for (int w = 0; w < nw; ++w) {
                Member& mb = m[withChanges[w]];
                for (; mb.cursor < mb.changesEnd && s.changes[mb.cursor].k == k; ++mb.cursor) {
                    const FilterChange& fc = s.changes[mb.cursor];
                    for (int l : {fc.laneA, fc.laneB}) {
                        if (l < 0) continue;
                        s.c[l] = fc.s.c;
                        s.r[l] = fc.s.r;
                        s.on[l] = fc.s.on ? -1 : 0;
                    }
                }
                if (mb.cursor < mb.changesEnd) next = std::min(next, s.changes[mb.cursor].k);
            }
            bool allOn = true;
            for (int l = 0; l < lanesUsed; ++l)
                allOn &= s.on[l] != 0 || !((used >> l) & 1);
            if (groups == 2) {
                if (allOn)
                    FilterRows<2, true, kAvx2>(s, k, next, tc);
                else
                    FilterRows<2, false, kAvx2>(s, k, next, tc);
            } else if (allOn) {
                FilterRows<1, true, kAvx2>(s, k, next, tc);
            } else {
                FilterRows<1, false, kAvx2>(s, k, next, tc);
            }
            k = next;
        }
        Transpose<kAvx2, true>(s, groups, tc.in, rows);
        Transpose<kAvx2, false>(s, groups, tc.out, rows);
        for (int j = 0; j < count; ++j)
            if (m[j].alive && m[j].v->WFileType != 0) StoreFilter(m[j]);
    }

    CV_INLINE void Output(int c0, int len)
    {
        for (int j = 0; j < count; ++j) {
            Member& mb = m[j];
            if (!mb.alive) continue;
            const WNoteWaveRec& v = *mb.v;
            const int ch = v.WChnl & 31;
            float* L = out.L[ch] + c0;
            float* R = out.R[ch] + c0;
            const float* a = s.x[mb.laneA];
            const float* b = v.WStereoData ? s.x[mb.laneB] : a;
            const bool both = v.WFileType != 0 && v.WStereoData;
            const bool toL = both || v.WVolumeL > 0;
            const bool toR = both || v.WVolumeR > 0;
            const WNoteWaveRec* link = v.WFileType != 0 ? v.WleftLink : nullptr;
            if (toL && toR && !link) {
                // Both sides in one pass: each output sample gets the same adds in the same order.
                AddScaled2(L, R, a, b, v.WVolumeL, v.WVolumeR, mb.n);
            } else if (toL && toR && link && link->WVolumeL > 0 && link->WVolumeR > 0
                       && mb.partnerEnd == mb.n) {
                AddScaledPair(L, R, a, b, s.x[mb.laneB], v.WVolumeL, v.WVolumeR, link->WVolumeL,
                              link->WVolumeR, mb.n);
            } else {
                AddSeparately(mb, v, L, R, a, b);
            }
            if (mb.n < len) mb.alive = false;
        }
    }

    CV_INLINE void AddSeparately(const Member& mb, const WNoteWaveRec& v, float* L, float* R,
                                 const float* a, const float* b)
    {
        {
            if (v.WFileType != 0 && v.WStereoData) {
                AddScaled(L, a, v.WVolumeL, mb.n);
                AddScaled(R, b, v.WVolumeR, mb.n);
            } else {
                if (v.WVolumeL > 0) AddScaled(L, a, v.WVolumeL, mb.n);
                if (v.WVolumeR > 0) AddScaled(R, b, v.WVolumeR, mb.n);
            }
            if (v.WFileType != 0 && v.WleftLink) {
                const WNoteWaveRec& p = *v.WleftLink;
                const float* pb = s.x[mb.laneB];
                if (p.WVolumeL > 0) AddScaled(L, pb, p.WVolumeL, mb.partnerEnd);
                if (p.WVolumeR > 0) AddScaled(R, pb, p.WVolumeR, mb.partnerEnd);
            }
        }
    }

    // The record lines the renderer reads (the hot fields come first), ahead of their turn.
    CV_INLINE static void PrefetchRecord(const WNoteWaveRec* v)
    {
        const char* p = reinterpret_cast<const char*>(v);
        for (int line = 0; line < 6; ++line)
            __builtin_prefetch(p + 64 * line);
    }

    // The frames a voice reads next (its record is in the cache by then).
    // The frames of `frames` output samples, up to 1 KB per sample data.
    CV_INLINE static void PrefetchFrames(const WNoteWaveRec* v, int frames)
    {
        const int stride = v->WStereoData ? 2 : 1;
        const int64_t bytes = std::min<int64_t>(1024, ((int64_t(frames) * v->cWShiftFactor) >> 15) * 2 * stride + 4);
        const char* p = reinterpret_cast<const char*>(v->Wave + ((v->Wf >> 15) - 1) * stride);
        for (int64_t b = 0; b < bytes; b += 64)
            __builtin_prefetch(p + b);
        if (const WNoteWaveRec* q = v->WleftLink) {
            PrefetchRecord(q);
            const char* pq = reinterpret_cast<const char*>(q->Wave + (v->Wf >> 15) - 1);
            for (int64_t b = 0; b < bytes; b += 64)
                __builtin_prefetch(pq + b);
        }
    }

    template <bool kAvx2>
    [[gnu::always_inline]] static uint32_t Lane(VoiceEngine& e, int lane, const ChannelOut& out, int from, int to)
    {
        int32_t list[kMaxActiveVoices];
        const int n = e.LaneSlots(lane, list);
        uint32_t touched = 0;
        // records two batches ahead, their frames one batch ahead
        constexpr int kRecordsAhead = 2 * kLanes, kFramesAhead = kLanes;
        for (int i = 0; i < std::min(n, kRecordsAhead); ++i)
            PrefetchRecord(e.noteInfo_[list[i]]);
        for (int i = 0; i < std::min(n, kFramesAhead); ++i)
            PrefetchFrames(e.noteInfo_[list[i]], to - from);
        Scratch s;
        BlockRenderer br{e, out, from, to, s};
        for (int i = 0; i < n; ++i) {
            const int slot = list[i];
            WNoteWaveRec* v = e.noteInfo_[slot];
            if (i + kRecordsAhead < n) PrefetchRecord(e.noteInfo_[list[i + kRecordsAhead]]);
            if (i + kFramesAhead < n) PrefetchFrames(e.noteInfo_[list[i + kFramesAhead]], to - from);
            touched |= 1u << (v->WChnl & 31);
            if (NeedsReference(*v)) {
                // in slot order: what the batch holds goes first
                br.Run<kAvx2>();
                if (!e.RenderVoiceReference(v, out, from, to)) e.EndVoice(slot);
                continue;
            }
            if (!br.Add(v, slot)) {
                br.Run<kAvx2>();
                br.Add(v, slot);
            }
        }
        br.Run<kAvx2>();
        return touched;
    }

    static uint32_t LaneBaseline(VoiceEngine& e, int lane, const ChannelOut& out, int from, int to)
    {
        return Lane<false>(e, lane, out, from, to);
    }

#if CV_HAVE_AVX2_PATH
    CV_AVX2 static uint32_t LaneAvx2(VoiceEngine& e, int lane, const ChannelOut& out, int from, int to)
    {
        return Lane<true>(e, lane, out, from, to);
    }

    // The same code with the 512-bit instruction set's encodings and registers at hand.
    __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512dq"))) static uint32_t
    LaneAvx512(VoiceEngine& e, int lane, const ChannelOut& out, int from, int to)
    {
        return Lane<true>(e, lane, out, from, to);
    }
#endif
};

uint32_t VoiceEngine::RenderLaneBlocks(int lane, const ChannelOut& out, int from, int to)
{
#if CV_HAVE_AVX2_PATH
    if (path_ == VoicePath::Avx2) return BlockRenderer::LaneAvx2(*this, lane, out, from, to);
    if (path_ == VoicePath::Avx512) return BlockRenderer::LaneAvx512(*this, lane, out, from, to);
#endif
    return BlockRenderer::LaneBaseline(*this, lane, out, from, to);
}

} // namespace engine
