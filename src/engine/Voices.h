#pragma once
// The voice engine: note start from a preset's zones, the per-sample voice renderer, release and
// cut, and the controller state of the 32 channels. The render thread (TRender) owns one of these.
//
// How the render thread drives it (all calls on the engine thread unless said otherwise):
//   * VoiceEngine eng(sampleRate);  eng.Options / eng.Tracks[t] filled at play set-up;
//     eng.ResetControllers(-1) before a play.  InitTables() must have run (it is idempotent).
//   * Note on:  WNoteWaveRec* wtr = nullptr;
//               int n = eng.StartNote(ev, preset, false, true, pitchFactor, transpose, wtr);
//               if (n) eng.ActivateNote(wtr, ev, NoteStartMode::Song);   // limits, gains, slot
//     StartNote(..., testOnly = true, loadWave = true, ...) pre-decodes samples (play-list build).
//     FreeVoiceList(wtr) drops voices that were made but not activated.
//   * Note off: eng.NoteOff(pointr) (song: matches WPointr) or eng.KeyOff(channel, key) (live).
//   * Controllers: eng.ApplyController(ev, justCheck), eng.PitchBend(ch, value14, false),
//     eng.PolyAftertouch(ch, key, v), eng.ChannelPressure(ch, value, when).
//   * Per sub-block [from, to) of the block buffers:
//       eng.MinWEnv = ...;  eng.DrainGuiCommands();  eng.FillModWheel(from, to);
//       eng.RenderLane(l, out_l, from, to)        -- for every lane l (0..kVoiceLanes-1), possibly in
//                                                   parallel; out_l = that lane's 32 channel buffer pairs,
//                                                   added up in lane order afterwards
//       (or eng.RenderVoices(w, N, out_w, from, to) -- worker w of N renders lanes w, w + N, ...)
//       eng.CompactVoices();                      -- after all lanes are done
//       eng.ApplyChannelGain(ch, L, R, from, to)  -- channels with note data, not in keyboard mode
//     Consecutive sub-blocks with only song note-offs, pitch bends and mod-wheel moves between
//     them may go to the lanes in one call: RenderLane(l, out_l, parts, n), each part naming the
//     queued events it comes after; then QueuedEventsDone(parts[n - 1].offsTo).
//   * GUI thread while playing: write eng.Tracks[t].NewVol / NewPan (atomics), then
//     eng.PostVolumeTrack(t), eng.PostChangePan(ch, newPan), eng.PostTrackNotesOff(t).
//   * eng.VoicePolyphony() = active voices (a stereo pair counts 2) for CountPolyphony.
#include "banks/Sf2Types.h"
#include "engine/Controllers.h"
#include "engine/EngineTables.h"
#include "engine/Modulators.h"
#include "engine/VoiceRecord.h"
#include "engine/VoiceControl.h"
#include "engine/ZoneState.h"
#include "platform/BoundedQueue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace engine {

constexpr int kMaxActiveVoices = 10001; // NoteInfo slots
constexpr int kVoicePoolSize = 2 * kMaxActiveVoices + 512;
constexpr int kMaxBlockFrames = 4096;
constexpr int kMaxWorkers = 8;
constexpr int kMaxTracks = 256;

// Voices are dealt to a fixed number of lanes, balanced by their cost. A lane renders its voices in
// slot order into buffers of its own, and the lanes are added up in lane order: the sum is the same
// whichever thread renders which lane, so every worker count gives the same bytes. Four lanes per
// worker at most: the threads that finish first take the rest, and the last lane ends soon after.
constexpr int kVoiceLanes = 32;
// The lanes come in three sizes: lanes 0-7 carry the most, 8-15 half as much and 16-31 a sixth.
// The threads render them size by size, the biggest first; the smaller ones, taken by whichever
// thread is free, even out the end of a job.
constexpr int kLaneSizes = 3;
constexpr int kLaneSizeEnd[kLaneSizes] = {8, 16, kVoiceLanes};
constexpr int kLaneSizeDivisor[kLaneSizes] = {1, 2, 6};
constexpr int LaneSize(int lane) { return lane < kLaneSizeEnd[0] ? 0 : lane < kLaneSizeEnd[1] ? 1 : 2; }
// A lane takes new voices until it carries this much (about 30 plain voices) before the next one
// opens: a light song stays in one lane and costs nothing to add up.
constexpr int kLaneFill = 480;
// Once every lane is full, a voice goes to a lane that renders its channel already when that lane
// carries at most this many such voices (weighed as in the smallest lanes) more than the least
// loaded one: a lane spread over many channels writes a buffer for each, and every buffer written
// is added up after each job. The claim of the biggest lanes first evens out the rest.
constexpr int kLaneChannelSlack = 8;

// The voice renderers: the per-sample loop, and the block renderer in a baseline x86-64 and an AVX2
// build, the latter also with 3-point reading sixteen samples at a time on processors with 512-bit
// vectors. The block renderer does the same arithmetic in the same order, so all of them give the
// same output; CORVALUNE_VOICES ("reference", "baseline", "avx2" or "avx512") forces one.
enum class VoicePath : uint8_t { Reference, Baseline, Avx2, Avx512 };
// The environment's choice, else the fastest this processor runs.
VoicePath DefaultVoicePath();
bool VoicePathSupported(VoicePath p);
const char* VoicePathName(VoicePath p);

// Options of the settings window the voices read. Set before a play.
struct EngineOptions
{
    bool UseAudigyHolds =
        false; // "Use SoundBlaster Live!/Audigy scheme for envelope hold, decay and release"
    bool VelToLPFcConcave = false; // "Velocity to low pass filter": false = linear, true = concave
    int OverlapChoice = 0;         // overlapping notes: 0 = play, 1 and above = turn off / combine
    bool NoteCutShort = false;     // cut-short box
    uint32_t CutShortSamples = 0;  // release length of a cut, samples
    bool UsePresetData = true;     // preset layers' ranges and generators count
    uint16_t MaxPolyphony = 10000; // 10000 and above: no limit
};

// What the voices read of a track (index 1..255; 0 = previews). The GUI changes the atomics while
// playing; the rest is set before a play.
struct TrackVoiceParams
{
    std::atomic<uint16_t> NewVol{127};
    std::atomic<int8_t> NewPan{0};
    std::atomic<uint8_t> PanSpreadType{0};
    std::atomic<uint8_t> PanSpreadAmountLeft{0};
    uint8_t LPFIlterAmount = 255;
    uint16_t VelDyn = 0;
    uint8_t PerfectPitch = 0;
    bool HasTuningScale = false;
    std::array<float, 128> TuningScale{}; // cents per key
};

// A note-on as the engine sees it.
struct NoteOnEvent
{
    uint8_t Note = 60;
    uint8_t Vel = 100;
    uint8_t Track = 0;
    int8_t aChnl = 0;
    uint32_t Pointr = 0;
    int8_t Transpose = 0; // written by StartNote
};

// A controller event of the play list or of live input.
struct ControllerEvent
{
    int8_t aChnl = 0;
    uint8_t Controller = 0;
    uint8_t Value = 0;
    uint32_t When = 0; // ticks
    uint8_t Track = 0;
    bool FromPlayList = false; // enables the data-entry LSB look-ahead
};

// The play list's look-ahead for a data-entry LSB (CC 38) right after a CC 6: when the next event
// is CC 38 on the channel, TakeDataEntryLsb returns true with its value and skips it.
class IDataEntryLookahead
{
  public:
    virtual ~IDataEntryLookahead() = default;
    virtual bool TakeDataEntryLsb(int channel, uint8_t& value) = 0;
};

// What the controllers ask of the world outside the engine (the GUI, the tracks).
class IEngineHooks
{
  public:
    virtual ~IEngineHooks() = default;
    virtual bool FollowerRunning() { return false; }
    virtual void KeyboardAllKeysUp() {}
    virtual void LiveBankSelected(int /*channel*/, int /*bank*/) {}
    // The channel's preset uses a GIGA mod-wheel / breath dimension: take the value and say true.
    virtual bool GigaModWheel(int /*channel*/, uint8_t /*value*/) { return false; }
    virtual bool GigaBreath(int /*channel*/, uint8_t /*value*/) { return false; }
};

enum class NoteStartMode { Song, Live, Preview };

// Frames [from, to) of a render, after the queued note-offs [offsFrom, offsTo) released their voices.
struct RenderPart
{
    int from = 0, to = 0;
    int offsFrom = 0, offsTo = 0;
};

// The 32 channel buffer pairs one worker writes into.
struct ChannelOut
{
    float* L[kChannels] = {};
    float* R[kChannels] = {};
};

// Sets flush-to-zero and denormals-are-zero on the calling thread (RenderVoices does it itself).
void EnableFlushToZero();

class VoiceEngine
{
  public:
    explicit VoiceEngine(uint32_t sampleRate = 44100);
    ~VoiceEngine();
    VoiceEngine(const VoiceEngine&) = delete;
    VoiceEngine& operator=(const VoiceEngine&) = delete;

    // ---- set-up ----
    uint32_t SampleRate() const { return sampleRate_; }
    EngineOptions Options;
    std::array<TrackVoiceParams, kMaxTracks> Tracks;
    EngineCurves Curves;
    std::atomic<bool>* StopRequested = &ownStop_;
    IEngineHooks* Hooks = nullptr;
    IDataEntryLookahead* Lookahead = nullptr;
    int DefBankCC = 0; // live bank select: 0 = CC 0, 1 = CC 32
    bool LiveInput = false;
    float MinWEnv = 0.001f; // set per sub-block by the block loop

    // ---- note start ----
    int StartNote(NoteOnEvent& ev, banks::RPresetData* preset, bool testOnly, bool loadWave,
                  float pitchFactor, int8_t transpose, WNoteWaveRec*& wtr);
    // Limits, gains and slots for a started note; false when the polyphony limit refused it (the
    // voices are then freed). wtr is cleared.
    bool ActivateNote(WNoteWaveRec*& wtr, const NoteOnEvent& ev, NoteStartMode mode);
    void FreeVoiceList(WNoteWaveRec*& wtr);
    // Round-robin positions and GIGA dimension values of this engine's notes.
    TZoneState& ZoneState() { return zoneState_; }
    // The preset a channel plays, for the controllers that choose GIGA zones instead of sounding.
    void SetChannelPreset(int channel, const banks::RPresetData* preset)
    {
        channelPreset_[channel & 31] = preset;
    }

    // ---- sample preparation ----
    // While on, a test-only note start that would decode its samples (loadWave) notes them
    // instead: the play list's walk then only collects what the song needs.
    void SetDeferSampleLoads(bool on)
    {
        deferLoads_ = on;
        notedCompactAt_ = 4096;
    }
    // The noted samples in the order LoadNotedSamples takes them (the biggest first, each once).
    void SortNotedSamples();
    // Decodes the noted samples. Any number of threads may run it at once: each takes the next
    // sample no other has taken. After SortNotedSamples; ClearNotedSamples when all are done.
    void LoadNotedSamples();
    void ClearNotedSamples();
    int NotedSamples() const { return static_cast<int>(noted_.size()); }

    // ---- note end ----
    void ReleaseVoice(WNoteWaveRec& v, bool useHoldPedal);
    void CutVoice(WNoteWaveRec& v, bool force);
    int NoteOff(uint32_t pointr);     // releases the voices of one note-on; count
    // Releases the key-down voices of channel and key; their count. firstTrack (when given) gets
    // the track of the first voice found.
    int KeyOff(int channel, int key, int* firstTrack = nullptr);
    void ReleaseChannel(int channel); // CC 120/123
    void CutAll();
    // A song's note-off for the voices of one note-on (cut: released at once), handed to the lanes:
    // each releases its own voices before it renders them next, so the search for them is spread
    // over the workers. False when the queue is full (ApplyQueuedEvents, then queue again).
    bool QueueNoteOff(int8_t channel, int track, uint32_t pointr, bool cut);
    // A pitch bend or a mod-wheel move (controller 1) handed to the lanes the same way, while
    // frames before it wait unrendered. The bend takes effect on the channel at once and each lane
    // bends its own voices before it renders them next. The wheel's values are per-sample rows, so
    // only its ramp waits on the lanes: it ramps when the channel still has voices at that point,
    // which the lanes tell. False (nothing done) when the event must see the voices settled first:
    // the channel has voices with live modulators, the wheel is a GIGA dimension, or the queue is
    // full. [waitingFrom, waitingTo): the block's frames waiting for the lanes (none when equal).
    bool QueuePitchBend(int channel, int value14);
    bool QueueModWheel(const ControllerEvent& ev, int waitingFrom, int waitingTo);
    int QueuedEvents() const { return queuedOffCount_; }
    // Applies what is queued now, in order (engine thread, before anything but the next render
    // reads or changes the voices).
    void ApplyQueuedEvents();
    // The render after the queue's first `applied` events reached every lane.
    void QueuedEventsDone(int applied);
    bool GuiCommandsPending() const { return !guiRing_.Empty(); }

    // ---- rendering ----
    // Unsupported choices fall back to the baseline.
    void SetVoicePath(VoicePath p) { path_ = VoicePathSupported(p) ? p : VoicePath::Baseline; }
    VoicePath Path() const { return path_; }
    // The voices of one lane into out; the channels it wrote to, one bit each.
    uint32_t RenderLane(int lane, const ChannelOut& out, int from, int to);
    uint32_t RenderLane(int lane, const ChannelOut& out, const RenderPart* parts, int count);
    void RenderVoices(int worker, int workerCount, const ChannelOut& out, int from, int to);
    // What the lanes carry now, in cost units (engine thread).
    int64_t LaneCost(int lane) const { return laneCost_[lane]; }
    // The control steps' view of the engine for a voice rendered up to sample `to`.
    ControlContext ControlFor(const WNoteWaveRec& v, int to)
    {
        const int ch = v.WChnl & 31;
        // blocks longer than the mod-wheel buffer read no wheel depth past its end
        return {MinWEnv, Curves.LFO, ModWheelActive[ch] ? (*modWheelVal_)[ch].data() : nullptr,
                to < kMaxBlockFrames ? to : kMaxBlockFrames, ModWheelSettled[ch]};
    }
    void CompactVoices();
    bool CleanUp() const { return cleanUp_.load(std::memory_order_relaxed); }

    // ---- voices ----
    int LastNote() const { return lastNote_; }
    WNoteWaveRec* Voice(int slot) const { return noteInfo_[slot]; }
    int VoicePolyphony() const { return polyphony_; }
    bool ChannelHasVoices(int ch) const { return channelVoices_[ch & 31] > 0; }
    int FreeRecords() const { return static_cast<int>(freeCount_); }

    // ---- controllers ----
    static bool IsKnownController(int cc);
    bool ApplyController(const ControllerEvent& ev, bool justCheck = false);
    // True when it began a ramp, which it does only while the channel has voices.
    bool SetController(TControllers& c, int channel, bool force, uint32_t when, float value, uint8_t raw);
    void SetChannelPan(int track, int channel, bool force, uint8_t raw);
    void ChangePan(int channel, int newPan);
    void ResetControllers(int channel);
    void SetVoiceGain(WNoteWaveRec& v);
    void VolumeTrack(int track);
    void AllTrackNotesOff(int track);
    void PitchBend(int channel, int value14, bool seekOnly);
    void PolyAftertouch(int channel, int key, int value);
    void ChannelPressure(int channel, int value, uint32_t when);

    // Per-sample ramps of the block loop.
    void FillModWheel(int from, int to);
    void ApplyChannelGain(int channel, float* L, float* R, int from, int to);

    // GUI thread: requests applied by DrainGuiCommands on the engine thread.
    bool PostVolumeTrack(int track);
    bool PostChangePan(int channel, int newPan);
    bool PostTrackNotesOff(int track);
    void DrainGuiCommands();

    // Controller state, per channel.
    TControllers CModWheel, CChnlPress, CExpression, CVolume;
    std::array<TPanEntry, kChannels> CPan;
    std::array<bool, kChannels> CHoldPedal{}, CLegato{};
    std::array<uint8_t, kChannels> CSoundVariation{}, CGeneralController5{}, CGeneralController6{};
    std::array<uint8_t, kChannels> RPNFine_100{}, RPNCoarse_101{}, NRPN98{}, NRPN99{};
    std::array<float, kChannels> CReleaseTime{}, PitchWheelFactor{}, MasterFineTuning{};
    std::array<int16_t, kChannels> CPitchWheel{};
    std::array<int8_t, kChannels> MasterCoarseTuning{};
    std::array<uint16_t, kChannels> FilterFcNRPN{};
    std::array<uint8_t, kChannels> LiveBank{};
    std::array<std::array<float, 128>, kChannels> CAftertouch{};
    // Raw values the bank's modulators read: every controller, channel and key pressure.
    std::array<std::array<uint8_t, 128>, kChannels> CCValue{};
    std::array<uint8_t, kChannels> ChannelPressureValue{};
    std::array<std::array<uint8_t, 128>, kChannels> PolyPressureValue{};
    bool DataEntryLSBPending = false;
    uint8_t DataEntryLSB = 0;
    // Per-sample mod-wheel depth of the current sub-block, and whether a channel has any (in any
    // sub-block of the block filled since the last render).
    std::array<std::array<float, kMaxBlockFrames>, kChannels>& CModWheelVal() { return *modWheelVal_; }
    std::array<bool, kChannels> ModWheelActive{};
    // The sample of an active channel's row from which it keeps one value to the end of what is
    // filled: voices then know the wheel is still without reading the row.
    std::array<int, kChannels> ModWheelSettled{};

  private:
    friend struct VoiceRenderer;
    friend struct BlockRenderer;
    struct GuiCommand
    {
        uint8_t Kind = 0;
        int16_t A = 0, B = 0;
    };

    WNoteWaveRec* AllocVoice();
    void FreeVoice(WNoteWaveRec* v);
    // The volume envelope's release speed for a release of the given length, samples.
    static void SetReleaseSpeed(WNoteWaveRec& v, double samples);
    struct TRoundRobin
    {
        int position = 0;
        int length = 0; // sequence length minus 1; 0: no sequence
    };
    TRoundRobin RoundRobinPosition(const banks::RInstData& inst, const NoteOnEvent& ev);
    void AdvanceRoundRobin(const banks::RInstData& inst, const NoteOnEvent& ev, const TRoundRobin& rr);
    // The preset layer a split is reached through (none when preset data are not used).
    struct TLayerRef
    {
        const banks::TGenSlots& gens;
        const banks::RPresetLayersData* global = nullptr;
        const banks::RPresetLayersData* layer = nullptr;
    };
    bool GetSplitData(NoteOnEvent& ev, banks::RPresetData& preset, const banks::RInstGenList& global,
                      const banks::RInstGenList& split, const TLayerRef& layer, int key, bool testOnly,
                      bool loadWave, float pitchFactor, WNoteWaveRec*& list, int& count);
    TModInputs ModInputsFor(int ch, int key, int vel) const;
    // Keeps a voice's modulators whose source moves; their value now is in the generators.
    void KeepLiveModulators(WNoteWaveRec& v, const TZoneModulators& mods, const TModInputs& in);
    // Applies again the modulators of the channel's voices after one of their sources moved.
    void UpdateLiveModulators(int ch);
    void ApplyLiveModulators(WNoteWaveRec& v);
    static void SetPanGains(WNoteWaveRec& v);
    void RemoveSlot(int slot);
    // Deals a new voice in slot s to a lane (LaneFor); takes a leaving voice's weight off its lane.
    void DealLane(int slot);
    // The lane for a new voice of this channel and cost.
    int LaneFor(int channel, int64_t cost) const;
    void LeaveLane(const WNoteWaveRec& v);
    void ForgetCounts(const WNoteWaveRec& v);
    // The renderer ended the voice in slot s: it leaves the slot, freed at the next compaction.
    void EndVoice(int slot)
    {
        ended_[slot] = noteInfo_[slot];
        noteInfo_[slot] = nullptr;
        cleanUp_.store(true, std::memory_order_relaxed);
    }
    uint32_t RenderLaneBlocks(int lane, const ChannelOut& out, int from, int to);
    enum class Queued : uint8_t { Release, Cut, Bend, WheelCheck };
    struct QueuedEvent
    {
        int8_t channel;
        Queued kind;
        int16_t bend;    // Bend: the channel's new bend
        int track;       // Release, Cut: the note's track and note-on
        uint32_t pointr; // WheelCheck: its entry in wheelChecked_
    };
    static bool MeantFor(const QueuedEvent& q, const WNoteWaveRec& v);
    void ApplyQueued(WNoteWaveRec& v, int offsFrom, int offsTo);
    void ApplyQueuedInLane(int lane, int offsFrom, int offsTo);
    // Whether one of the queued events [offsFrom, offsTo) is meant for a voice of the lane.
    bool LaneHasQueuedEvents(int lane, int offsFrom, int offsTo) const;
    // Wheel moves [from, to) of the queue, their checks done: a ramp begun for voices that had all
    // ended by its point becomes the jump it would have been had the render stopped there.
    void SettleWheelChecks(int from, int to);
    uint32_t RenderLanePart(int lane, const ChannelOut& out, int from, int to);
    // Room for the note-offs of a whole block of a dense song.
    std::array<QueuedEvent, 1024> queuedOffs_{};
    int queuedOffCount_ = 0;
    // A queued wheel move whose ramp depends on the channel's voices: whether a lane found one of
    // them still sounding at its point (set by any lane, read once the render is done). The
    // channel's latest such move, as its entry + 1 (0: none waiting).
    std::array<std::atomic<bool>, 256> wheelChecked_{};
    int wheelCheckCount_ = 0;
    std::array<int, kChannels> lastWheelCheck_{};
    bool wheelRampBegun_ = false; // the last mod-wheel controller began a ramp
    // One voice through the per-sample loop; false when it ended.
    bool RenderVoiceReference(WNoteWaveRec* v, const ChannelOut& out, int from, int to);
    void ApplyPitchWheel(WNoteWaveRec& v, int ch, int16_t bend);
    void ResetControllerValues(int ch, bool all);
    bool LimitPolyphonySong(int newVoices, int ch, int key);
    void LimitPolyphonyLive(int newVoices, int ch, int key);
    void DataEntry(int ch, uint8_t v, const ControllerEvent& ev);
    bool PushGui(const GuiCommand& c);
    bool GigaControllerDimension(int ch, int cc, uint8_t value);
    bool IsGigaDimension(int ch, int cc) const;
    uint32_t NextRandom();

    uint32_t sampleRate_;
    std::atomic<bool> ownStop_{false};
    struct NotedSample
    {
        banks::TSf2Riff* bank;
        int index;
        uint32_t values;
    };
    bool deferLoads_ = false;
    std::vector<NotedSample> noted_;
    std::size_t notedCompactAt_ = 4096;
    std::atomic<std::size_t> nextNoted_{0};
    // The records, constructed as they are handed out: a song touches the memory of the voices it
    // uses, not all 20,000 (beyond the first kPrefaultedRecords, their pages are made by the
    // system on first use).
    static constexpr int kPrefaultedRecords = 4096;
    struct FreePool
    {
        void operator()(WNoteWaveRec* p) const { ::operator delete[](p, std::align_val_t(alignof(WNoteWaveRec))); }
    };
    std::unique_ptr<WNoteWaveRec[], FreePool> pool_;
    std::vector<int32_t> freeList_;
    size_t freeCount_ = 0;
    std::vector<WNoteWaveRec*> noteInfo_;
    std::vector<WNoteWaveRec*> ended_; // per slot: a voice the renderer ended, freed at compaction
    std::vector<uint8_t> slotLane_;    // per slot: the lane of its voice
    // per slot: its voice's channel, so that a channel's controllers find its voices without
    // reading every record (records the workers write, which the engine thread would pull over)
    std::vector<int8_t> slotChannel_;
    // Each lane's slots in order, found by the thread that renders the lane as its render begins
    // (a sort of all the slots by lane would run on the engine thread alone between the jobs).
    std::unique_ptr<int32_t[]> laneSlots_;            // kVoiceLanes rows of kMaxActiveVoices
    std::array<int32_t, kVoiceLanes> laneSlotCount_{}; // the slots of each row in use
    void CollectLaneSlots(int lane);
    // The slots of a lane in order, into list; their count (while the lane renders).
    int LaneSlots(int lane, int32_t* list) const;
    // f(slot) for each occupied slot of a lane, in order, while the lane renders.
    template <typename F>
    void ForEachLaneSlot(int lane, F&& f) const
    {
        const int32_t* row = laneSlots_.get() + std::size_t(lane) * kMaxActiveVoices;
        for (int i = 0; i < laneSlotCount_[std::size_t(lane)]; ++i)
            if (noteInfo_[std::size_t(row[i])]) f(row[i]);
    }
    std::array<int64_t, kVoiceLanes> laneCost_{};
    // Per lane, its voices of each channel (see kLaneChannelSlack).
    std::array<std::array<uint16_t, kChannels>, kVoiceLanes> laneChannelVoices_{};
    int64_t WeightedLaneCost(int lane) const
    {
        return laneCost_[lane] * kLaneSizeDivisor[LaneSize(lane)];
    }
    VoicePath path_ = DefaultVoicePath();
    int lastNote_ = -1;
    int polyphony_ = 0;
    std::array<int, kChannels> channelVoices_{};
    std::array<int, kChannels> channelModVoices_{}; // voices with live modulators
    std::atomic<bool> cleanUp_{false};
    std::unique_ptr<std::array<std::array<float, kMaxBlockFrames>, kChannels>> modWheelVal_;
    platform::BoundedQueue<GuiCommand, 256> guiRing_;
    uint32_t rng_ = 0x9E3779B9u;
    TZoneState zoneState_;
    std::array<const banks::RPresetData*, kChannels> channelPreset_{};
};

} // namespace engine
