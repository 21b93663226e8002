// The per-sample voice loop: envelopes, LFOs, pitch, cutoff, position and loop, interpolation, the
// two-pole low-pass and the voice's gains. Runs on the engine thread or on workers (disjoint slots).
#include "engine/Interpolation.h"
#include "engine/VoiceControl.h"
#include "engine/Voices.h"
#include "engine/WideReading.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace engine {

namespace {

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

} // namespace

// Whether a queued event is for this voice: a note-off for the channel, track and note the release
// looks for; a bend or a wheel move for every voice of its channel.
bool VoiceEngine::MeantFor(const QueuedEvent& q, const WNoteWaveRec& v)
{
    if (q.kind == Queued::Bend || q.kind == Queued::WheelCheck) return v.WChnl == q.channel;
    return v.WChnl == q.channel && v.WTrack == q.track && v.WPointr == q.pointr;
}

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
        const ControlContext cx = e.ControlFor(v, to);
        // none of these change while the block renders
        const bool sfType = Mono3 || v.WFileType != 0;
        WNoteWaveRec* __restrict partner = Mono3 ? nullptr : v.WleftLink;
        const bool stereo = !Mono3 && v.WStereoData;
        const uint8_t perfectPitch = Mono3 ? 0 : v.WPerfectPitch;
        const int stride = stereo ? 2 : 1;
        const FrameReader xl{v.Wave, stride};
        const FrameReader xr{v.Wave + 1, stride};

        for (int i = from; i < to; ++i) {
            if (!StepControl(v, cx, i)) return false;

            // 7. position
            const auto [prev, idx, next] = FramesAt(v);
            if (!v.WDoLoop && next >= v.WSize) return false;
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
            const LoopFrames f = FramesAt(p);
            wf = p.Wf;
            idx = f.idx;
            next = f.next;
            prev = f.prev;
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

VoicePath DefaultVoicePath()
{
    static const VoicePath chosen = [] {
        if (const char* env = std::getenv("CORVALUNE_VOICES")) {
            for (VoicePath p :
                 {VoicePath::Reference, VoicePath::Baseline, VoicePath::Avx2, VoicePath::Avx512})
                if (std::strcmp(env, VoicePathName(p)) == 0 && VoicePathSupported(p)) return p;
        }
        for (VoicePath p : {VoicePath::Avx512, VoicePath::Avx2})
            if (VoicePathSupported(p)) return p;
        return VoicePath::Baseline;
    }();
    return chosen;
}

bool VoicePathSupported(VoicePath p)
{
#if defined(__x86_64__) || defined(__i386__)
    if (p == VoicePath::Avx2) return __builtin_cpu_supports("avx2");
    if (p == VoicePath::Avx512)
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512vl") &&
               __builtin_cpu_supports("avx512dq") && WideReadingSupported();
    return true;
#else
    return p != VoicePath::Avx2 && p != VoicePath::Avx512;
#endif
}

const char* VoicePathName(VoicePath p)
{
    switch (p) {
    case VoicePath::Reference:
        return "reference";
    case VoicePath::Baseline:
        return "baseline";
    case VoicePath::Avx2:
        return "avx2";
    case VoicePath::Avx512:
        return "avx512";
    }
    return "?";
}

bool VoiceEngine::RenderVoiceReference(WNoteWaveRec* v, const ChannelOut& out, int from, int to)
{
    const int ch = v->WChnl & 31;
    return VoiceRenderer::Render(*this, v, out.L[ch], out.R[ch], from, to);
}

bool VoiceEngine::QueueNoteOff(int8_t channel, int track, uint32_t pointr, bool cut)
{
    if (queuedOffCount_ == static_cast<int>(queuedOffs_.size())) return false;
    queuedOffs_[static_cast<std::size_t>(queuedOffCount_++)] = {channel, cut ? Queued::Cut : Queued::Release, 0,
                                                                 track, pointr};
    return true;
}

// The queue in order on one voice: a voice that several events match gets them as it would have,
// one event after the other.
void VoiceEngine::ApplyQueued(WNoteWaveRec& v, int offsFrom, int offsTo)
{
    for (int i = offsFrom; i < offsTo; ++i) {
        const QueuedEvent& q = queuedOffs_[static_cast<std::size_t>(i)];
        if (!MeantFor(q, v)) continue;
        switch (q.kind) {
        case Queued::Release:
            ReleaseVoice(v, true);
            break;
        case Queued::Cut:
            CutVoice(v, true);
            break;
        case Queued::Bend:
            ApplyPitchWheel(v, q.channel & 31, q.bend);
            break;
        case Queued::WheelCheck:
            wheelChecked_[q.pointr].store(true, std::memory_order_relaxed);
            break;
        }
    }
}

void VoiceEngine::ApplyQueuedEvents()
{
    if (queuedOffCount_ == 0) return;
    for (int s = 0; s <= lastNote_; ++s)
        if (WNoteWaveRec* v = noteInfo_[s]) ApplyQueued(*v, 0, queuedOffCount_);
    SettleWheelChecks(0, queuedOffCount_);
    queuedOffCount_ = 0;
    wheelCheckCount_ = 0;
}

void VoiceEngine::QueuedEventsDone(int applied)
{
    applied = std::clamp(applied, 0, queuedOffCount_);
    SettleWheelChecks(0, applied);
    std::copy(queuedOffs_.begin() + applied, queuedOffs_.begin() + queuedOffCount_, queuedOffs_.begin());
    queuedOffCount_ -= applied;
    if (queuedOffCount_ == 0) wheelCheckCount_ = 0;
}

// A release or a bend touches only its voice (and the voice's partner), so lanes apply the queue
// side by side.
void VoiceEngine::ApplyQueuedInLane(int lane, int offsFrom, int offsTo)
{
    ForEachLaneSlot(lane, [&](int slot) { ApplyQueued(*noteInfo_[slot], offsFrom, offsTo); });
}

uint32_t VoiceEngine::RenderLane(int lane, const ChannelOut& out, int from, int to)
{
    const RenderPart whole{from, to, 0, queuedOffCount_};
    return RenderLane(lane, out, &whole, 1);
}

bool VoiceEngine::LaneHasQueuedEvents(int lane, int offsFrom, int offsTo) const
{
    if (offsTo <= offsFrom) return false;
    bool found = false;
    ForEachLaneSlot(lane, [&](int slot) {
        const WNoteWaveRec& v = *noteInfo_[slot];
        for (int i = offsFrom; i < offsTo && !found; ++i)
            found = MeantFor(queuedOffs_[static_cast<std::size_t>(i)], v);
    });
    return found;
}

// The parts one after the other, each after its queued events: the voices a part ended are gone
// from the next, and the others keep their order, so the lane sums what separate renders would.
// Parts whose events reach none of the lane's voices go as one render: a voice sounds the same
// whether its frames come in one call or several, and the longer calls save the per-call set-up
// of every voice (in a busy song a note ends on nearly every tick). A wheel move's check must see
// which voices the frames before it ended, so it splits the render like a note-off.
uint32_t VoiceEngine::RenderLane(int lane, const ChannelOut& out, const RenderPart* parts, int count)
{
    EnableFlushToZero();
    CollectLaneSlots(lane);
    uint32_t touched = 0;
    for (int p = 0; p < count;) {
        const RenderPart& part = parts[p];
        if (part.offsTo > part.offsFrom) ApplyQueuedInLane(lane, part.offsFrom, part.offsTo);
        int q = p + 1;
        while (q < count && parts[q].from == parts[q - 1].to &&
               !LaneHasQueuedEvents(lane, parts[q].offsFrom, parts[q].offsTo))
            ++q;
        touched |= RenderLanePart(lane, out, part.from, parts[q - 1].to);
        p = q;
    }
    return touched;
}

uint32_t VoiceEngine::RenderLanePart(int lane, const ChannelOut& out, int from, int to)
{
    if (path_ != VoicePath::Reference) return RenderLaneBlocks(lane, out, from, to);
    uint32_t touched = 0;
    int32_t list[kMaxActiveVoices];
    const int n = LaneSlots(lane, list);
    for (int i = 0; i < n; ++i) {
        const int slot = list[i];
        WNoteWaveRec* v = noteInfo_[slot];
        if (!v) continue;
        if (StopRequested->load(std::memory_order_relaxed)) break;
        touched |= 1u << (v->WChnl & 31);
        if (!RenderVoiceReference(v, out, from, to)) EndVoice(slot);
    }
    return touched;
}

void VoiceEngine::RenderVoices(int worker, int workerCount, const ChannelOut& out, int from, int to)
{
    if (workerCount < 1) workerCount = 1;
    for (int lane = worker; lane < kVoiceLanes; lane += workerCount)
        RenderLane(lane, out, from, to);
}

} // namespace engine
