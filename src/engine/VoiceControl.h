#pragma once
// The control half of one output sample of a voice: volume and modulation envelopes, the two
// LFOs, the pitch step and the cutoff. Both voice renderers run exactly this code for every sample
// whose control state moves, so they agree to the bit.
#include "engine/EngineTables.h"
#include "engine/Rounding.h"
#include "engine/VoiceRecord.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace engine {

// 2^x to about 3e-6 relative (a two-hundredth of a cent): pitch modulation and tremolo.
[[gnu::always_inline]] inline float FastExp2(float x)
{
    x = x < -126.0f ? -126.0f : (x > 126.0f ? 126.0f : x);
    int xi = static_cast<int>(x); // toward zero, then down to the floor
    xi -= x < static_cast<float>(xi);
    const float f = x - static_cast<float>(xi);
    // minimax polynomial of 2^f on [0, 1)
    const float p = 1.0f + f * (0.69304484f + f * (0.24128008f + f * (0.05224274f + f * 0.013426519f)));
    int32_t bits;
    std::memcpy(&bits, &p, 4);
    bits += xi << 23;
    float r;
    std::memcpy(&r, &bits, 4);
    return r;
}

// Round half to even without a library call (|x| well below 2^22).
[[gnu::always_inline]] inline int RoundToInt(float x)
{
    return static_cast<int>((x + 12582912.0f) - 12582912.0f);
}

constexpr float kLog2CentibelBase = 0.0166096405f; // log2(10^(1/200))

[[gnu::always_inline]] inline void ApplyStepChange(WNoteWaveRec& v, double step)
{
    // a step beyond 10 octaves up would overflow the fixed-point step
    const double clamped = std::min(step, 1024.0);
    v.cWShiftFactor = static_cast<uint32_t>(RoundHalfEven(clamped * 32768.0));
    v.WShiftFactorOld = step;
    if (v.WPerfectPitch) {
        v.WUseFilterUp = clamped < 1.0;
        if (clamped >= 1.0) {
            v.Wdhb = static_cast<int32_t>(RoundHalfEven(32768.0 / clamped));
            v.WLpScl = static_cast<int32_t>(RoundHalfEven(13128.0 / clamped));
        } else {
            v.Wdhb = 32768;
            v.WLpScl = 13128;
        }
        if (v.WleftLink) {
            v.WleftLink->Wdhb = v.Wdhb;
            v.WleftLink->WLpScl = v.WLpScl;
        }
    }
}

// Puts a looping position back inside its loop; returns the frame index.
[[gnu::always_inline]] inline int64_t WrapLoop(int64_t& wf, int64_t idx, int64_t sLoop, int64_t eLoop)
{
    const int64_t len = eLoop - sLoop + 1;
    idx -= len;
    if (idx > eLoop) idx = eLoop - len;
    if (idx < 0) idx = 0;
    wf = (idx << 15) | (wf & 32767);
    return idx;
}

// The frames a voice reads at its position (a stereo partner with loop points of its own reads at
// its own): a looping position past the loop end is put back inside the loop first. Without a loop,
// `next` may lie past the data; the caller checks.
struct LoopFrames
{
    int64_t prev, idx, next;
};

[[gnu::always_inline]] inline LoopFrames FramesAt(WNoteWaveRec& v)
{
    int64_t idx = v.Wf >> 15;
    int64_t next = idx + 1;
    if (v.WDoLoop && idx >= v.WELoop) {
        if (idx == v.WELoop) {
            next = v.WSLoop;
        } else {
            idx = WrapLoop(v.Wf, idx, v.WSLoop, v.WELoop);
            next = idx == v.WELoop ? v.WSLoop : idx + 1;
        }
    }
    return {(idx == 0 || v.Wf == 0) ? 0 : idx - 1, idx, next};
}

[[gnu::always_inline]] inline float RunFilter(const LP_FILTER& f, float in, float& h0, float& h1)
{
    h0 = (in - h1) * f.c + h0;
    h1 = h1 + h0;
    h0 = h0 * f.r;
    return h1;
}

// What the control steps read besides the voice.
struct ControlContext
{
    float minEnv;
    const float* lfo;
    const float* modWheel; // the channel's per-sample mod-wheel depth, or nullptr
    int wheelEnd;          // samples of modWheel that exist
    int wheelSettled;      // modWheel keeps one value from this sample to wheelEnd
};

// One sample's step of an LFO's tick: the table entry of this sample, the tick moved on (a tick
// past the table's end reads entry 0 and starts the table again).
[[gnu::always_inline]] inline uint32_t StepLfoTick(uint32_t& tick, uint32_t factor)
{
    if (tick >= kLfoTickEnd) {
        tick = 0;
        return 0;
    }
    const uint32_t ix = tick >> 16;
    tick += factor;
    return ix;
}

[[gnu::always_inline]] inline bool Releasing(const WNoteWaveRec& v)
{
    return v.WKeyState == KEY_UP || v.WKeyState == KEY_CUT;
}

// Step 1 of a sample, the volume envelope: false when the voice ends at it. Nothing else reads the
// envelope, and it reads nothing of the other steps.
[[gnu::always_inline]] inline bool StepVolume(WNoteWaveRec& v, float minEnv)
{
    if (Releasing(v)) {
        if (v.WEnvRelease <= 1 || v.WEnvelope < minEnv) return false;
        --v.WEnvRelease;
        if (v.WEnvReleaseLin) {
            v.WEnvelope -= v.WEnvReleaseDec;
        } else if (v.cWEnvStepCtr) {
            --v.cWEnvStepCtr;
        } else {
            if (++v.WVolEnvIx >= kCurveLen) return false;
            v.WEnvelope = DecayCurve[v.WVolEnvIx];
            v.cWEnvStepCtr = v.cWEnvReleaseStep;
        }
        if (v.WEnvelope < minEnv) return false;
    } else if (v.WCount >= v.WDelayVolEnv) {
        if (v.WCount < v.WEnvAttack) {
            v.WEnvelope += v.WEnvAttDelta;
        } else if (v.WCount == v.WEnvAttack) {
            v.WEnvelope = 1.0f;
            v.WVolEnvIx = 0;
            v.cWEnvStepCtr = v.cWEnvDecayStep;
        } else if (v.WCount > v.WEnvHold && v.WHasEnvDecay) {
            if (v.WEnvelope < minEnv) return false;
            if (v.WEnvelope > v.WSustainLevel) {
                if (v.WEnvDecayLin) {
                    v.WEnvelope -= v.WEnvDecayDec;
                    if (v.WEnvelope < minEnv) return false;
                } else if (v.cWEnvStepCtr) {
                    --v.cWEnvStepCtr;
                } else {
                    if (v.WVolEnvIx < kCurveLen - 1) ++v.WVolEnvIx;
                    v.WEnvelope = DecayCurve[v.WVolEnvIx];
                    v.cWEnvStepCtr = v.cWEnvDecayStep;
                }
            } else {
                v.WHasEnvDecay = false;
            }
        }
    }
    return true;
}

// Step 2 of a sample at output count `count`, the modulation envelope (only when the voice needs
// it). True when it marks the cutoff for update (it always marks the pitch when it moves it).
[[gnu::always_inline]] inline bool StepModEnvelope(WNoteWaveRec& v, uint32_t count)
{
    if (Releasing(v)) {
        if (v.WModEnv > 0) {
            if (v.WModEnvReleaseLin) {
                v.WModEnv -= v.WModEnvReleaseDec;
            } else if (v.cWModEnvReleaseStepCtr) {
                --v.cWModEnvReleaseStepCtr;
            } else {
                if (v.WModEnvIx < kCurveLen - 1) ++v.WModEnvIx;
                v.WModEnv = ModDecayCurve[v.WModEnvIx];
                v.cWModEnvReleaseStepCtr = v.cWModEnvReleaseStep;
            }
            if (v.WModEnv < 0) v.WModEnv = 0;
        }
        return false;
    }
    if (count < v.WModEnvDelay) return false;
    if (count < v.WModEnvAttack) {
        if (v.WModEnvAttackLin) {
            v.WModEnv += v.WModEnvAttackInc;
        } else if (v.cWModEnvAttackStepCtr) {
            --v.cWModEnvAttackStepCtr;
        } else {
            if (v.WModEnvIx < kCurveLen - 1) ++v.WModEnvIx;
            v.WModEnv = AttackCurve[v.WModEnvIx];
            v.cWModEnvAttackStepCtr = v.cWModEnvAttackStep;
        }
    } else if (count == v.WModEnvAttack) {
        v.WModEnv = 1.0f;
        v.WModEnvIx = 0;
        v.cWModEnvDecayStepCtr = v.cWModEnvDecayStep;
    } else if (count > v.WModEnvHold && v.WModEnv > v.WModEnvSustainLevel) {
        if (v.cWModEnvDecayStepCtr) {
            --v.cWModEnvDecayStepCtr;
        } else {
            if (v.WModEnvIx < kCurveLen - 1) ++v.WModEnvIx;
            v.WModEnv = ModDecayCurve[v.WModEnvIx];
            v.cWModEnvDecayStepCtr = v.cWModEnvDecayStep;
        }
    }
    return v.WModEnvToFilterFcNotZero;
}

// Step 6's move of the low-pass filter to `fc` cents (already clamped to the filter's range):
// false when the cutoff stays where it is.
[[gnu::always_inline]] inline bool MoveCutoff(WNoteWaveRec& v, int fc)
{
    const float f = FilterFreqTable[fc - kFilterCentsMin];
    if (fc == v.WLastFc || f == v.WFilterFreq) return false;
    v.WLastFc = fc;
    v.WFilterFreq = f;
    if (!v.WlpFilter.defined && fc < kFilterCentsMax) v.WlpFilter.defined = true;
    if (v.WlpFilter.defined) {
        v.WlpFilter.c = v.WFilter_c[fc - kFilterCentsMin];
        v.WlpFilter.r = v.WFilter_r[fc - kFilterCentsMin];
    }
    return true;
}

// Steps 2 to 6 of output sample i: modulation envelope, LFOs, pitch step and cutoff.
[[gnu::always_inline]] inline void StepModulation(WNoteWaveRec& v, const ControlContext& cx, int i)
{
    bool pitchMarked = false, cutoffMarked = false;

    // 2. modulation envelope
    if (v.WNeedModEnv) {
        cutoffMarked = StepModEnvelope(v, v.WCount);
        if (v.WModEnvToPitchNotZero) pitchMarked = true;
    }

    // 3. vibrato LFO
    if (v.WCount >= v.WdelayVibLFO) {
        const float val = cx.lfo[StepLfoTick(v.WVibLFOTick, v.WVibLFOfactor)];
        if (v.WVibLFOToPitchNotZero) pitchMarked = true;
        if (val != v.WVibLFO) {
            v.WVibLFO = val;
            if (v.WVibLFOToVol != 0)
                v.WVolumeVibLFOValue = FastExp2(val * v.WVibLFOToVol * kLog2CentibelBase);
        }
    }

    // 4. modulation LFO
    if (v.WNeedModLFO && v.WCount >= v.WdelayModLFO) {
        const float val = cx.lfo[StepLfoTick(v.WModLFOTick, v.WModLFOfactor)];
        if (v.WModLFOToPitchNotZero) pitchMarked = true;
        if (val != v.WModLFO) {
            v.WModLFO = val;
            if (v.WModLFOToFilterFcNotZero) cutoffMarked = true;
            if (v.WVolumeModLFONotZero)
                v.WVolumeModLFOValue = FastExp2(val * v.WModLFOToVolume * kLog2CentibelBase);
        }
    }

    // 5. pitch
    double step = v.WShiftFactorPW;
    if (cx.modWheel && i < cx.wheelEnd && cx.modWheel[i] > 0) step *= cx.modWheel[i] * v.WVibLFO + 1.0;
    if (pitchMarked) {
        const float cents =
            v.WModEnv * v.WModEnvToPitch + v.WVibLFO * v.WVibLFOToPitch + v.WModLFO * v.WModLFOToPitch;
        if (cents != v.WLastCents) {
            v.WLastCents = cents;
            v.WCentsFactor = cents != 0 ? FastExp2(cents * (1.0f / 1200.0f)) : 1.0f;
        }
        step *= v.WCentsFactor;
    }
    if (step != v.WShiftFactorOld) ApplyStepChange(v, step);

    // 6. cutoff
    if (v.WlpFilterMix == 0) {
        v.WlpFilter.defined = false;
    } else if (cutoffMarked) {
        int fc = RoundToInt(v.WModLFO * v.WModLFOToFilterFc + v.WModEnv * v.WModEnvToFilterFc) + v.WFilterFc;
        fc = std::clamp(fc, kFilterCentsMin, static_cast<int>(v.WFilterFcMax));
        MoveCutoff(v, fc);
    }
}

// Steps 1 to 6 of output sample i: false when the voice ends at it.
[[gnu::always_inline]] inline bool StepControl(WNoteWaveRec& v, const ControlContext& cx, int i)
{
    if (!StepVolume(v, cx.minEnv)) return false;
    StepModulation(v, cx, i);
    return true;
}

} // namespace engine
