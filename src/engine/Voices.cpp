// The voice pool, the active-voice slots and their compaction, release and cut.
#include "engine/Voices.h"

#include "banks/Sf2Riff.h"
#include "platform/Prefault.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

VoiceEngine::VoiceEngine(uint32_t sampleRate)
    : Curves(sampleRate), sampleRate_(sampleRate ? sampleRate : 44100),
      modWheelVal_(std::make_unique_for_overwrite<std::array<std::array<float, kMaxBlockFrames>, kChannels>>())
{
    InitTables(sampleRate_);
    static_assert(std::is_trivially_destructible_v<WNoteWaveRec>, "records are reused without destruction");
    pool_.reset(static_cast<WNoteWaveRec*>(::operator new[](sizeof(WNoteWaveRec) * kVoicePoolSize,
                                                             std::align_val_t(alignof(WNoteWaveRec)))));
    // The records are handed out from the first up, so a busy song's voices come from the first
    // few thousand: their pages are mapped now rather than one trap at a time in the note starts
    // between the lanes' jobs, where every worker waits for them (the rest are mapped as used).
    // The same for the wheel's rows, which that thread fills there too.
    platform::PrefaultForWriting(pool_.get(), sizeof(WNoteWaveRec) * kPrefaultedRecords);
    platform::PrefaultForWriting(modWheelVal_.get(), sizeof *modWheelVal_);
    freeList_.resize(kVoicePoolSize);
    for (int i = 0; i < kVoicePoolSize; ++i)
        freeList_[i] = kVoicePoolSize - 1 - i;
    freeCount_ = kVoicePoolSize;
    noteInfo_.assign(kMaxActiveVoices, nullptr);
    ended_.assign(kMaxActiveVoices, nullptr);
    slotLane_.assign(kMaxActiveVoices, 0);
    slotChannel_.assign(kMaxActiveVoices, 0);
    // pages of the rows are made on first use: a light song touches one row
    laneSlots_ = std::make_unique_for_overwrite<int32_t[]>(std::size_t(kVoiceLanes) * kMaxActiveVoices);
    ResetControllers(-1);
}

VoiceEngine::~VoiceEngine() = default;

WNoteWaveRec* VoiceEngine::AllocVoice()
{
    if (freeCount_ == 0) return nullptr;
    const int32_t ix = freeList_[--freeCount_];
    WNoteWaveRec& v = *new (&pool_[ix]) WNoteWaveRec{};
    v.WPoolIndex = ix;
    return &v;
}

void VoiceEngine::SortNotedSamples()
{
    std::sort(noted_.begin(), noted_.end(), [](const NotedSample& a, const NotedSample& b) {
        if (a.values != b.values) return a.values > b.values;
        return a.bank != b.bank ? std::less<>()(a.bank, b.bank) : a.index < b.index;
    });
    noted_.erase(std::unique(noted_.begin(), noted_.end(),
                             [](const NotedSample& a, const NotedSample& b) {
                                 return a.bank == b.bank && a.index == b.index;
                             }),
                 noted_.end());
    nextNoted_.store(0, std::memory_order_relaxed);
}

void VoiceEngine::LoadNotedSamples()
{
    // decoding is safe from several threads at once (the first decode of a sample wins)
    for (std::size_t i = nextNoted_.fetch_add(1, std::memory_order_relaxed); i < noted_.size();
         i = nextNoted_.fetch_add(1, std::memory_order_relaxed))
        noted_[i].bank->GetRSampleDataPtr(noted_[i].index, true);
}

void VoiceEngine::ClearNotedSamples()
{
    noted_.clear();
    noted_.shrink_to_fit();
}

void VoiceEngine::FreeVoice(WNoteWaveRec* v)
{
    if (!v || v->WPoolIndex < 0) return;
    if (v->WleftLink) FreeVoice(v->WleftLink);
    freeList_[freeCount_++] = v->WPoolIndex;
    v->WPoolIndex = -1;
    v->WleftLink = nullptr;
}

void VoiceEngine::FreeVoiceList(WNoteWaveRec*& wtr)
{
    while (wtr) {
        WNoteWaveRec* next = wtr->WNextRec;
        FreeVoice(wtr);
        wtr = next;
    }
}

namespace {

// The lines of a record that a voice's leaving reads: its channel, its partner, its modulators'
// count, and its place in the pool and the lanes.
void PrefetchLeavingRecord(const WNoteWaveRec* v)
{
    __builtin_prefetch(&v->WChnl);
    __builtin_prefetch(&v->WleftLink);
    __builtin_prefetch(&v->WPoolIndex);
    __builtin_prefetch(&v->WModCount);
}

} // namespace

void VoiceEngine::CompactVoices()
{
    // The voices left keep their order: a lane renders its voices in slot order, so a render in
    // several parts sums them as the same render in one would. The records of the voices that
    // ended were last written by the workers that rendered them: a batch of them is asked for at
    // once before any is read, so that their lines come over side by side rather than one miss
    // after another (and they are freed in slot order, as before).
    constexpr int kBatch = 32;
    WNoteWaveRec* batch[kBatch];
    int batched = 0;
    const auto release = [&] {
        for (int i = 0; i < batched; ++i) {
            ForgetCounts(*batch[i]);
            LeaveLane(*batch[i]);
            FreeVoice(batch[i]);
        }
        batched = 0;
    };
    int kept = 0;
    for (int s = 0; s <= lastNote_; ++s) {
        if (WNoteWaveRec* gone = ended_[s]) {
            PrefetchLeavingRecord(gone);
            batch[batched++] = gone;
            if (batched == kBatch) release();
            ended_[s] = nullptr;
        }
        if (!noteInfo_[s]) continue;
        if (s != kept) {
            noteInfo_[kept] = noteInfo_[s];
            slotLane_[kept] = slotLane_[s];
            slotChannel_[kept] = slotChannel_[s];
            noteInfo_[s] = nullptr;
        }
        ++kept;
    }
    release();
    lastNote_ = kept - 1;
    cleanUp_.store(false, std::memory_order_relaxed);
}

// The counts of an active voice leaving (the opposite of what activation adds): only the voices
// that leave are read, not the records of every voice the workers just rendered.
void VoiceEngine::ForgetCounts(const WNoteWaveRec& v)
{
    --channelVoices_[v.WChnl & 31];
    if (v.WModCount > 0 || (v.WleftLink && v.WleftLink->WModCount > 0)) --channelModVoices_[v.WChnl & 31];
    polyphony_ -= v.WleftLink ? 2 : 1;
}

void VoiceEngine::RemoveSlot(int slot)
{
    WNoteWaveRec* v = noteInfo_[slot];
    if (!v) return;
    ForgetCounts(*v);
    LeaveLane(*v);
    FreeVoice(v);
    noteInfo_[slot] = noteInfo_[lastNote_];
    slotLane_[slot] = slotLane_[lastNote_];
    slotChannel_[slot] = slotChannel_[lastNote_];
    noteInfo_[lastNote_] = nullptr;
    --lastNote_;
}

namespace {

// What a voice costs to render, in rough units of a mono 3-point sample frame: one or two channels,
// the low-pass, and for band-limited reading the taps, which grow with the step when it transposes up.
uint16_t VoiceCost(const WNoteWaveRec& v)
{
    const int channels = (v.WStereoData || v.WleftLink) ? 2 : 1;
    int perChannel = 6 + (v.WlpFilter.defined ? 3 : 0);
    if (v.WPerfectPitch) {
        const double step = std::clamp(v.WShiftFactorPW, 1.0, 16.0);
        perChannel += static_cast<int>(26.0 * step);
    } else {
        perChannel += 3;
    }
    return static_cast<uint16_t>(2 + channels * perChannel);
}

} // namespace

void VoiceEngine::DealLane(int slot)
{
    WNoteWaveRec& v = *noteInfo_[slot];
    const int channel = v.WChnl & 31;
    v.WLaneCost = VoiceCost(v);
    v.WLane = static_cast<uint8_t>(LaneFor(channel, v.WLaneCost));
    laneCost_[v.WLane] += v.WLaneCost;
    ++laneChannelVoices_[v.WLane][std::size_t(channel)];
    slotLane_[slot] = v.WLane;
    slotChannel_[slot] = v.WChnl;
}

// The lanes fill one after the other, so that a light song stays in one lane. Once all are full,
// the least loaded lane takes the voice, or the least loaded of those rendering its channel
// already, within kLaneChannelSlack voices of it.
int VoiceEngine::LaneFor(int channel, int64_t cost) const
{
    for (int l = 0; l < kVoiceLanes; ++l)
        if (laneCost_[l] < kLaneFill) return l;
    int least = 0, leastHolding = -1;
    int64_t leastCost = WeightedLaneCost(0), leastHoldingCost = 0;
    for (int l = 0; l < kVoiceLanes; ++l) {
        const int64_t weighted = WeightedLaneCost(l);
        if (weighted < leastCost) {
            least = l;
            leastCost = weighted;
        }
        if (laneChannelVoices_[std::size_t(l)][std::size_t(channel)] > 0 &&
            (leastHolding < 0 || weighted < leastHoldingCost)) {
            leastHolding = l;
            leastHoldingCost = weighted;
        }
    }
    const int64_t slack = kLaneChannelSlack * cost * kLaneSizeDivisor[kLaneSizes - 1];
    return leastHolding >= 0 && leastHoldingCost <= leastCost + slack ? leastHolding : least;
}

void VoiceEngine::CollectLaneSlots(int lane)
{
    int32_t* list = laneSlots_.get() + std::size_t(lane) * kMaxActiveVoices;
    const uint8_t* lanes = slotLane_.data();
    const int end = lastNote_ + 1;
    int n = 0, s = 0;
#if defined(__SSE2__)
    // sixteen slots' lanes at a time: a lane holds a few dozen of a dense song's thousands of voices
    const __m128i want = _mm_set1_epi8(static_cast<char>(lane));
    for (; s + 16 <= end; s += 16) {
        const __m128i these = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + s));
        for (unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(these, want))); hits; hits &= hits - 1) {
            const int slot = s + __builtin_ctz(hits);
            if (noteInfo_[std::size_t(slot)]) list[n++] = slot;
        }
    }
#endif
    for (; s < end; ++s)
        if (lanes[s] == lane && noteInfo_[std::size_t(s)]) list[n++] = s;
    laneSlotCount_[std::size_t(lane)] = n;
}

int VoiceEngine::LaneSlots(int lane, int32_t* list) const
{
    int n = 0;
    ForEachLaneSlot(lane, [&](int slot) { list[n++] = slot; });
    return n;
}

void VoiceEngine::LeaveLane(const WNoteWaveRec& v)
{
    laneCost_[v.WLane] -= v.WLaneCost;
    --laneChannelVoices_[v.WLane][std::size_t(v.WChnl & 31)];
}

namespace {

// The first entry at or below level (the last one when none is): the curves only fall, so a binary
// search finds it; a release of many voices at once stays cheap on the render thread.
uint16_t FindCurveIndex(const float* curve, float level)
{
    const float* last = curve + (kCurveLen - 1);
    return static_cast<uint16_t>(std::partition_point(curve, last, [level](float c) { return c > level; }) -
                                 curve);
}

} // namespace

void VoiceEngine::SetReleaseSpeed(WNoteWaveRec& v, double samples)
{
    // one step of the curve every samples / 1500, rounded half to even
    v.cWEnvReleaseStep = static_cast<uint16_t>(std::clamp(std::nearbyint(samples / 1500.0), 0.0, 65535.0));
    v.WEnvReleaseLin = v.cWEnvReleaseStep < 3;
    v.WEnvReleaseDec = static_cast<float>(1.0 / std::max(samples, 1.0));
}

void VoiceEngine::ReleaseVoice(WNoteWaveRec& v, bool useHoldPedal)
{
    if (v.WKeyState == KEY_UP || v.WplaySampleToEnd || (v.WFileType == 0 && !v.WTriggerNoteOff)) return;
    if (useHoldPedal && CHoldPedal[v.WChnl & 31]) {
        v.WKeyState = KEY_HOLD;
        return;
    }
    if (v.WKeyState != KEY_CUT) v.WKeyState = KEY_UP;
    if (v.WLoopType == 3) {
        v.WDoLoop = false;
        if (v.WleftLink && v.WleftLink->WLoopType == 3) v.WleftLink->WDoLoop = false;
    }
    v.WModEnvIx = 0;
    v.WVolEnvIx = 0;
    v.cWEnvStepCtr = v.cWEnvReleaseStep;
    v.cWModEnvReleaseStepCtr = v.cWModEnvReleaseStep;
    if (v.WCount == 0) v.WEnvelope = 1.0f;
    // the release continues down the curve from the level the voice has reached
    if (!v.WEnvReleaseLin) v.WVolEnvIx = FindCurveIndex(DecayCurve, v.WEnvelope);
    if (!v.WModEnvReleaseLin) v.WModEnvIx = FindCurveIndex(ModDecayCurve, v.WModEnv);
}

void VoiceEngine::CutVoice(WNoteWaveRec& v, bool force)
{
    if ((v.WplaySampleToEnd && !force) || (v.WFileType == 0 && !v.WTriggerNoteOff)) return;
    if (v.WCount < v.WEnvAttack) {
        v.WMute = true;
        return;
    }
    const double cutShort = Options.CutShortSamples;
    double limit = -1;
    if (force)
        limit = 0.015 * sampleRate_;
    else if ((v.WKeyState == KEY_CUT || Options.NoteCutShort) && v.WEnvRelease > cutShort)
        limit = (v.WKeyState == KEY_CUT && !Options.NoteCutShort) ? 0.2 * sampleRate_ : cutShort;
    if (limit >= 0 && v.WEnvRelease > limit) {
        SetReleaseSpeed(v, cutShort);
        if (!v.WModEnvReleaseLin) v.WModEnvIx = FindCurveIndex(ModDecayCurve, v.WModEnv);
    }
    ReleaseVoice(v, false);
    v.WKeyState = KEY_CUT;
}

int VoiceEngine::NoteOff(uint32_t pointr)
{
    int n = 0;
    for (int s = 0; s <= lastNote_; ++s) {
        WNoteWaveRec* v = noteInfo_[s];
        if (v && v->WPointr == pointr && v->WKeyState == KEY_DOWN) {
            ReleaseVoice(*v, true);
            ++n;
        }
    }
    return n;
}

int VoiceEngine::KeyOff(int channel, int key, int* firstTrack)
{
    int n = 0;
    for (int s = 0; s <= lastNote_; ++s) {
        WNoteWaveRec* v = noteInfo_[s];
        if (!v || v->WChnl != channel || v->WNote != key || v->WKeyState != KEY_DOWN) continue;
        if (n == 0 && firstTrack) *firstTrack = v->WTrack;
        ++n;
        if (v->WMute) {
            // cut during its attack: it goes now
            RemoveSlot(s);
            --s;
            continue;
        }
        ReleaseVoice(*v, true);
    }
    return n;
}

void VoiceEngine::ReleaseChannel(int channel)
{
    for (int s = 0; s <= lastNote_; ++s)
        if (WNoteWaveRec* v = noteInfo_[s]; v && v->WChnl == channel) ReleaseVoice(*v, false);
}

void VoiceEngine::CutAll()
{
    for (int s = 0; s <= lastNote_; ++s)
        if (WNoteWaveRec* v = noteInfo_[s]) CutVoice(*v, true);
}

// ---- GUI requests, drained by the engine thread ----

bool VoiceEngine::PushGui(const GuiCommand& c)
{
    return guiRing_.TryPush(c);
}

bool VoiceEngine::PostVolumeTrack(int track)
{
    return PushGui({1, static_cast<int16_t>(track), 0});
}

bool VoiceEngine::PostChangePan(int channel, int newPan)
{
    return PushGui({2, static_cast<int16_t>(channel), static_cast<int16_t>(newPan)});
}

bool VoiceEngine::PostTrackNotesOff(int track)
{
    return PushGui({3, static_cast<int16_t>(track), 0});
}

void VoiceEngine::DrainGuiCommands()
{
    for (GuiCommand c; guiRing_.TryPop(c);) {
        switch (c.Kind) {
        case 1:
            VolumeTrack(c.A);
            break;
        case 2:
            ChangePan(c.A, c.B);
            break;
        case 3:
            AllTrackNotesOff(c.A);
            break;
        default:
            break;
        }
    }
}

uint32_t VoiceEngine::NextRandom()
{
    rng_ ^= rng_ << 13;
    rng_ ^= rng_ >> 17;
    rng_ ^= rng_ << 5;
    return rng_;
}

} // namespace engine
