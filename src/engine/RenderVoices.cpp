// The per-sample voice loop: envelopes, LFOs, pitch, cutoff, position and loop, interpolation, the
// two-pole low-pass and the voice's gains. Runs on the engine thread or on workers (disjoint slots).
#include "engine/Interpolation.h"
#include "engine/Voices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace engine {

namespace {

// 2^x to about 3e-6 relative (a two-hundredth of a cent): pitch modulation and tremolo.
inline float FastExp2(float x)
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
inline int RoundToInt(float x)
{
    return static_cast<int>((x + 12582912.0f) - 12582912.0f);
}

inline double RoundHalfEven(double x)
{
    return (x + 6755399441055744.0) - 6755399441055744.0; // 1.5 x 2^52
}

constexpr float kLog2CentibelBase = 0.0166096405f; // log2(10^(1/200))

inline void ApplyStepChange(WNoteWaveRec& v, double step)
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
inline int64_t WrapLoop(int64_t& wf, int64_t idx, int64_t sLoop, int64_t eLoop)
{
    const int64_t len = eLoop - sLoop + 1;
    idx -= len;
    if (idx > eLoop) idx = eLoop - len;
    if (idx < 0) idx = 0;
    wf = (idx << 15) | (wf & 32767);
    return idx;
}

// Inlined: an out-of-line call per sample (with the bounds passed through memory) cost more than
// the 3-point reading itself.
[[gnu::always_inline]] inline int32_t ReadValue(const WNoteWaveRec& v, uint8_t perfectPitch, const FrameReader& x,
                                                int64_t prev, int64_t idx, int64_t next, int64_t wf,
                                                const WingBounds& wb)
{
    if (perfectPitch == 0) return Interpolate3(x, prev, idx, next, wf);
    if (v.WUseFilterUp) return InterpolateUp(x, idx, next, wf, v.WLpScl, wb);
    return InterpolateDown(x, idx, next, wf, v.WLpScl, v.Wdhb, wb);
}

inline float RunFilter(const LP_FILTER& f, float in, float& h0, float& h1)
{
    h0 = (in - h1) * f.c + h0;
    h1 = h1 + h0;
    h0 = h0 * f.r;
    return h1;
}

} // namespace

struct VoiceRenderer
{
    // Renders samples [from, to) of one voice; false when the voice ended.
    static bool Render(VoiceEngine& e, WNoteWaveRec* __restrict vp, float* __restrict L, float* __restrict R,
                       int from, int to)
    {
        // the commonest voice (a mono bank sample read 3-point, no partner) gets a copy of the loop
        // with those choices fixed, free of the branches for the others
        if (vp->WFileType != 0 && !vp->WStereoData && !vp->WleftLink && vp->WPerfectPitch == 0)
            return RenderLoop<true>(e, vp, L, R, from, to);
        return RenderLoop<false>(e, vp, L, R, from, to);
    }

    template <bool Mono3>
    static bool RenderLoop(VoiceEngine& e, WNoteWaveRec* __restrict vp, float* __restrict L, float* __restrict R,
                           int from, int to)
    {
        WNoteWaveRec& v = *vp;
        const float minEnv = e.MinWEnv;
        const float* lfo = e.Curves.LFO;
        const int ch = v.WChnl & 31;
        // blocks longer than the mod-wheel buffer read no wheel depth past its end
        const float* modWheel = e.ModWheelActive[ch] ? e.CModWheelVal()[ch].data() : nullptr;
        const int wheelEnd = std::min(to, kMaxBlockFrames);
        // none of these change while the block renders
        const bool sfType = Mono3 || v.WFileType != 0;
        WNoteWaveRec* __restrict partner = Mono3 ? nullptr : v.WleftLink;
        const bool stereo = !Mono3 && v.WStereoData;
        const uint8_t perfectPitch = Mono3 ? 0 : v.WPerfectPitch;
        const int stride = stereo ? 2 : 1;
        const FrameReader xl{v.Wave, stride};
        const FrameReader xr{v.Wave + 1, stride};

        for (int i = from; i < to; ++i) {
            bool pitchMarked = false, cutoffMarked = false;

            // 1. volume envelope
            if (v.WKeyState == KEY_UP || v.WKeyState == KEY_CUT) {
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

            // 2. modulation envelope
            if (v.WNeedModEnv) {
                if (v.WKeyState == KEY_UP || v.WKeyState == KEY_CUT) {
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
                } else if (v.WCount >= v.WModEnvDelay) {
                    if (v.WCount < v.WModEnvAttack) {
                        if (v.WModEnvAttackLin) {
                            v.WModEnv += v.WModEnvAttackInc;
                        } else if (v.cWModEnvAttackStepCtr) {
                            --v.cWModEnvAttackStepCtr;
                        } else {
                            if (v.WModEnvIx < kCurveLen - 1) ++v.WModEnvIx;
                            v.WModEnv = AttackCurve[v.WModEnvIx];
                            v.cWModEnvAttackStepCtr = v.cWModEnvAttackStep;
                        }
                    } else if (v.WCount == v.WModEnvAttack) {
                        v.WModEnv = 1.0f;
                        v.WModEnvIx = 0;
                        v.cWModEnvDecayStepCtr = v.cWModEnvDecayStep;
                    } else if (v.WCount > v.WModEnvHold && v.WModEnv > v.WModEnvSustainLevel) {
                        if (v.cWModEnvDecayStepCtr) {
                            --v.cWModEnvDecayStepCtr;
                        } else {
                            if (v.WModEnvIx < kCurveLen - 1) ++v.WModEnvIx;
                            v.WModEnv = ModDecayCurve[v.WModEnvIx];
                            v.cWModEnvDecayStepCtr = v.cWModEnvDecayStep;
                        }
                    }
                    if (v.WModEnvToFilterFcNotZero) cutoffMarked = true;
                }
                if (v.WModEnvToPitchNotZero) pitchMarked = true;
            }

            // 3. vibrato LFO
            if (v.WCount >= v.WdelayVibLFO) {
                uint32_t ix = v.WVibLFOTick >> 16;
                if (v.WVibLFOTick < static_cast<uint32_t>(kLfoLen) * 65536u) {
                    v.WVibLFOTick += v.WVibLFOfactor;
                } else {
                    v.WVibLFOTick = 0;
                    ix = 0;
                }
                const float val = lfo[ix];
                if (v.WVibLFOToPitchNotZero) pitchMarked = true;
                if (val != v.WVibLFO) {
                    v.WVibLFO = val;
                    if (v.WVibLFOToVol != 0)
                        v.WVolumeVibLFOValue = FastExp2(val * v.WVibLFOToVol * kLog2CentibelBase);
                }
            }

            // 4. modulation LFO
            if (v.WNeedModLFO && v.WCount >= v.WdelayModLFO) {
                uint32_t ix = v.WModLFOTick >> 16;
                if (v.WModLFOTick < static_cast<uint32_t>(kLfoLen) * 65536u) {
                    v.WModLFOTick += v.WModLFOfactor;
                } else {
                    v.WModLFOTick = 0;
                    ix = 0;
                }
                const float val = lfo[ix];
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
            if (modWheel && i < wheelEnd && modWheel[i] > 0) step *= modWheel[i] * v.WVibLFO + 1.0;
            if (pitchMarked) {
                const float cents = v.WModEnv * v.WModEnvToPitch + v.WVibLFO * v.WVibLFOToPitch +
                                    v.WModLFO * v.WModLFOToPitch;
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
                int fc = RoundToInt(v.WModLFO * v.WModLFOToFilterFc + v.WModEnv * v.WModEnvToFilterFc) +
                         v.WFilterFc;
                fc = std::clamp(fc, kFilterCentsMin, static_cast<int>(v.WFilterFcMax));
                const float f = FilterFreqTable[fc - kFilterCentsMin];
                if (fc != v.WLastFc && f != v.WFilterFreq) {
                    v.WLastFc = fc;
                    v.WFilterFreq = f;
                    if (!v.WlpFilter.defined && fc < kFilterCentsMax) v.WlpFilter.defined = true;
                    if (v.WlpFilter.defined) {
                        v.WlpFilter.c = v.WFilter_c[fc - kFilterCentsMin];
                        v.WlpFilter.r = v.WFilter_r[fc - kFilterCentsMin];
                    }
                }
            }

            // 7. position
            int64_t idx = v.Wf >> 15;
            int64_t next = idx + 1;
            if (v.WDoLoop) {
                if (idx >= v.WELoop) {
                    if (idx == v.WELoop) {
                        next = v.WSLoop;
                    } else {
                        idx = WrapLoop(v.Wf, idx, v.WSLoop, v.WELoop);
                        next = idx == v.WELoop ? v.WSLoop : idx + 1;
                    }
                }
            } else if (next >= v.WSize) {
                return false;
            }
            const int64_t prev = (idx == 0 || v.Wf == 0) ? 0 : idx - 1;
            const WingBounds wb{v.WDoLoop, v.WSLoop, v.WELoop, v.WSize};

            // 8. amplitude
            const float amp = v.WEnvelope * v.WVolumeModLFOValue * v.WVolumeVibLFOValue;

            // 9-11. value, filter, output
            if (sfType) {
                LP_FILTER& flt = v.WlpFilter;
                const float filterIn = v.WUseWlpFilterMix ? v.WlpFilterMix : 1.0f;
                // band-limited reading of two channels at one position shares the coefficients
                const bool followingPartner = partner && !v.WleftLinkLoopPoints;
                int32_t rawA = 0, rawB = 0;
                const bool paired = perfectPitch && (stereo || followingPartner);
                if (paired) {
                    const FrameReader xb = stereo ? xr : FrameReader{partner->Wave, 1};
                    const Pair pr = v.WUseFilterUp
                                        ? InterpolateUp2(xl, xb, idx, next, v.Wf, v.WLpScl, wb)
                                        : InterpolateDown2(xl, xb, idx, next, v.Wf, v.WLpScl, v.Wdhb, wb);
                    rawA = pr.a;
                    rawB = pr.b;
                } else {
                    rawA = ReadValue(v, perfectPitch, xl, prev, idx, next, v.Wf, wb);
                }
                if (stereo) {
                    if (!paired) rawB = ReadValue(v, perfectPitch, xr, prev, idx, next, v.Wf, wb);
                    float l = static_cast<float>(rawA) * amp;
                    float r = static_cast<float>(rawB) * amp;
                    if (flt.defined) {
                        l = v.WFilterGain * RunFilter(flt, l * filterIn, flt.history_0, flt.history_1);
                        r = v.WFilterGain * RunFilter(flt, r * filterIn, flt.history_01, flt.history_11);
                    }
                    L[i] += v.WVolumeL * l;
                    R[i] += v.WVolumeR * r;
                } else {
                    float s = static_cast<float>(rawA) * amp;
                    if (flt.defined)
                        s = v.WFilterGain * RunFilter(flt, s * filterIn, flt.history_0, flt.history_1);
                    if (v.WVolumeL > 0) L[i] += v.WVolumeL * s;
                    if (v.WVolumeR > 0) R[i] += v.WVolumeR * s;
                }
                if (partner)
                    RenderPartner(v, *partner, L, R, i, idx, prev, next, amp, filterIn,
                                  paired && !stereo ? &rawB : nullptr);
            } else {
                const float l = static_cast<float>(ReadValue(v, perfectPitch, xl, prev, idx, next, v.Wf, wb));
                const float r =
                    stereo ? static_cast<float>(ReadValue(v, perfectPitch, xr, prev, idx, next, v.Wf, wb)) : l;
                if (v.WVolumeL > 0) L[i] += v.WVolumeL * l;
                if (v.WVolumeR > 0) R[i] += v.WVolumeR * r;
            }

            // 12. advance
            ++v.WCount;
            v.Wf += v.cWShiftFactor;
        }
        return true;
    }

    static void RenderPartner(WNoteWaveRec& v, WNoteWaveRec& p, float* __restrict L, float* __restrict R,
                              int i, int64_t idx, int64_t prev, int64_t next, float amp, float filterIn,
                              const int32_t* precomputed)
    {
        const FrameReader x{p.Wave, 1};
        int64_t wf = v.Wf;
        WingBounds wb{v.WDoLoop, v.WSLoop, v.WELoop, v.WSize};
        if (p.WleftLinkLoopPoints) {
            wf = p.Wf;
            idx = wf >> 15;
            next = idx + 1;
            if (p.WDoLoop && idx >= p.WELoop) {
                if (idx == p.WELoop) {
                    next = p.WSLoop;
                } else {
                    idx = WrapLoop(p.Wf, idx, p.WSLoop, p.WELoop);
                    wf = p.Wf;
                    next = idx == p.WELoop ? p.WSLoop : idx + 1;
                }
            }
            prev = (idx == 0 || wf == 0) ? 0 : idx - 1;
            wb = {p.WDoLoop, p.WSLoop, p.WELoop, p.WSize};
            p.Wf += v.cWShiftFactor;
            ++p.WCount;
            if (!p.WDoLoop && next >= p.WSize) return; // its own data ended: silent from here on
        }
        int32_t raw;
        if (precomputed)
            raw = *precomputed;
        else if (v.WPerfectPitch == 0)
            raw = Interpolate3(x, prev, idx, next, wf);
        else if (v.WUseFilterUp)
            raw = InterpolateUp(x, idx, next, wf, p.WLpScl, wb);
        else
            raw = InterpolateDown(x, idx, next, wf, p.WLpScl, p.Wdhb, wb);
        float s = static_cast<float>(raw) * amp;
        LP_FILTER& f = v.WlpFilter;
        if (f.defined) s = v.WFilterGain * RunFilter(f, s * filterIn, f.history_01, f.history_11);
        if (p.WVolumeL > 0) L[i] += p.WVolumeL * s;
        if (p.WVolumeR > 0) R[i] += p.WVolumeR * s;
    }
};

void EnableFlushToZero()
{
#if defined(__SSE__) || defined(__x86_64__)
    // denormal filter states in long release tails would otherwise cost hundreds of cycles each
    _mm_setcsr(_mm_getcsr() | 0x8040); // flush to zero, denormals are zero
#endif
}

void VoiceEngine::RenderVoices(int worker, int workerCount, const ChannelOut& out, int from, int to)
{
    EnableFlushToZero();
    if (workerCount < 1) workerCount = 1;
    const int first = workerCount - 1 - worker;
    for (int slot = first; slot <= lastNote_; slot += workerCount) {
        WNoteWaveRec* v = noteInfo_[slot];
        if (!v) continue;
        if (StopRequested->load(std::memory_order_relaxed)) return;
        const int ch = v->WChnl & 31;
        if (!VoiceRenderer::Render(*this, v, out.L[ch], out.R[ch], from, to)) {
            noteInfo_[slot] = nullptr;
            ended_[slot] = v;
            cleanUp_.store(true, std::memory_order_relaxed);
        }
    }
}

} // namespace engine
