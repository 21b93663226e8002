/*
 * Plays instrument and effect plug-ins inside the engine's blocks: MIDI events are queued per
 * instrument and rendered into the channel buffers, and channels or the main mix run through
 * effect chains. The GUI thread builds routings and instrument sets and publishes them through two
 * slots; during a run to the speakers the engine thread adopts them in BeginBlock, so one block
 * works with one version. BeginRun opens a run and EndRun closes it. A run to a file plays private
 * copies instead, which PrepareRun must make before the first block and FinishRun closes.
 */
#include "playback/vst/RenderVst.h"

#include "engine/PlayList.h"
#include "playback/vst/VstEditorLink.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstPlugIn.h"
#include "song/TrackTable.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace playback::vst {

namespace {

// Mixing buffers hold 16-bit full scale as 32767; plug-ins see full scale as 1.
constexpr float kFullScale = 32767.0f;

// Two words hold the 128 keys: key 70 is bit 6 of word 1. The key must be within 0 to 127.
bool KeyHeld(const std::array<uint64_t, 2>& keys, int key)
{
    return (keys[size_t(key >> 6)] >> (key & 63)) & 1u;
}

// A plug-in of one input and one output in a chain runs once per side.
bool OneInput(const TVstPlugIn& p)
{
    return p.numInputs() == 1 && p.numOutputs() == 1;
}

} // namespace

bool TRenderVst::InstrumentSet::Holds(const TVstPlugIn* plugIn) const
{
    for (const auto& r : records)
        if (r->VSTI == plugIn) return true;
    return false;
}

void TRenderVst::Buffers::Size(size_t frames)
{
    effL.assign(frames, 0.0f);
    effR.assign(frames, 0.0f);
    scratchL.assign(frames, 0.0f);
    scratchR.assign(frames, 0.0f);
    // The pointers are taken after the assigns, which may move the storage; resizing a vector
    // elsewhere would leave them dangling.
    eff[0] = effL.data();
    eff[1] = effR.data();
    // The view for the second instance of a one-input plug-in: its first input and output are the
    // right side, so it works on effR in place.
    right[0] = effR.data();
    right[1] = scratchR.data();
    // Pins beyond the second share the two scratch buffers, so a plug-in with many channels has
    // valid memory and its extra outputs are dropped.
    for (size_t i = 2; i < eff.size(); ++i) {
        eff[i] = i % 2 == 0 ? scratchL.data() : scratchR.data();
        right[i] = eff[i];
    }
}

// Null for a plug-in that was not active when the run was set up, and for a listed one until
// PrepareRun has made its copy.
TVstPlugIn* TRenderVst::FileRun::CopyOf(const TVstPlugIn* live, bool rightSide) const
{
    for (const RunCopy& c : copies)
        if (c.live == live && c.rightSide == rightSide) return c.copy.get();
    return nullptr;
}

// The current values are read first, because stepping through the programs below can replace edits
// that were not stored in a program.
TRenderVst::SavedPrograms TRenderVst::SavePrograms(TVstPlugIn& p)
{
    SavedPrograms s;
    s.current = std::max(0, p.GetProgram());
    s.currentValues.resize(size_t(std::max(0, p.numParams())));
    for (size_t k = 0; k < s.currentValues.size(); ++k)
        s.currentValues[k] = p.GetParameter(int32_t(k));
    if (p.EffectOptions() & effFlagsProgramChunks) {
        void* data = nullptr;
        // False asks for the whole bank. It is copied here, and the programs are then not stepped
        // through, so the instance is not disturbed.
        const intptr_t size = p.GetChunk(&data, false);
        if (data && size > 0) s.chunk.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        return s;
    }
    const int programs = std::max(1, p.numPrograms());
    for (int i = 0; i < programs; ++i) {
        // With a single program nothing is selected, which spares the instance a reload of its
        // stored values.
        if (programs > 1) p.SetProgram(i);
        std::vector<float> values(size_t(std::max(0, p.numParams())));
        for (size_t k = 0; k < values.size(); ++k)
            values[k] = p.GetParameter(int32_t(k));
        s.programs.emplace_back(p.GetProgramName(), std::move(values));
    }
    // The instance the windows show is left as it was.
    if (programs > 1) {
        p.SetProgram(s.current);
        for (size_t k = 0; k < s.currentValues.size(); ++k)
            p.SetParameter(int32_t(k), s.currentValues[k]);
    }
    return s;
}

// The bank comes first, then the program number and last the current values: selecting a program
// may load its stored values over them. The count is checked at each value, so a plug-in with
// fewer parameters gets only those it has.
void TRenderVst::RestorePrograms(TVstPlugIn& p, const SavedPrograms& s)
{
    if (!s.chunk.empty()) {
        p.SetChunk(s.chunk.data(), int32_t(s.chunk.size()), false);
    } else {
        for (size_t i = 0; i < s.programs.size(); ++i) {
            if (s.programs.size() > 1) p.SetProgram(int32_t(i));
            p.SetProgramName(s.programs[i].first);
            const auto& values = s.programs[i].second;
            for (size_t k = 0; k < values.size() && int(k) < p.numParams(); ++k)
                p.SetParameter(int32_t(k), values[k]);
        }
    }
    p.SetProgram(s.current);
    for (size_t k = 0; k < s.currentValues.size() && int(k) < p.numParams(); ++k)
        p.SetParameter(int32_t(k), s.currentValues[k]);
}

TRenderVst::TRenderVst(TVstHost& host, TVstBuses& buses) : host_(host), buses_(buses)
{
    // Both hooks capture this object, so the destructor takes them off before anything else.
    buses_.onChanged = [this] { PublishRouting(); };
    host_.RetirePlugIn = [this](std::unique_ptr<TVstPlugIn> p) { Retire(std::move(p)); };
    PublishRouting();
    // An empty set rather than none, so a set is published even before the first run.
    instrumentSlot_.Publish(std::make_unique<InstrumentSet>());
}

TRenderVst::~TRenderVst()
{
    buses_.onChanged = nullptr;
    host_.RetirePlugIn = nullptr;
    EndFileRun();
}

// ---- GUI thread ----------------------------------------------------------------------------------

void TRenderVst::PublishRouting()
{
    // Twins are made only while a run to the speakers is on; a file run has its own right-side
    // copies, and without a run nothing plays.
    routing_.Publish(LiveRouting(routing_.Running() && !fileRun_));
    if (!routing_.Running()) {
        // Without a run no engine thread adopts the routing, so it is taken over here. During a
        // run this is left to BeginBlock, which owns routingNow_ then.
        routingNow_ = routing_.Current();
        SetupVSTEffects();
    }
    Collect();
}

// The chains as the buses hold them; while a run to the speakers plays them, with the second
// instances of one-input plug-ins.
std::unique_ptr<VstRouting> TRenderVst::LiveRouting(bool withTwins)
{
    std::unique_ptr<VstRouting> r = buses_.MakeRouting();
    if (withTwins)
        for (auto& chain : r->chains)
            for (VstRouting::Slot& s : chain)
                if (s.plugIn && s.plugIn->Active() && OneInput(*s.plugIn)) s.rightSide = TwinOf(*s.plugIn);
    return r;
}

// The second instance of a one-input plug-in, made with its programs on first use in a run.
TVstPlugIn* TRenderVst::TwinOf(TVstPlugIn& live)
{
    for (const Twin& t : twins_)
        if (t.live == &live) return t.twin.get();
    auto twin = std::make_unique<TVstPlugIn>();
    // A null result leaves the slot without a right side: the plug-in then works on the left and
    // the right passes unchanged.
    if (!twin->Load(live.DLLFileName()) || !twin->Open()) return nullptr;
    RestorePrograms(*twin, SavePrograms(live));
    twin->MainsChanged(false);
    twin->SetSampleRate(float(setup_.sampleRate));
    twin->SetBlockSize(int32_t(setup_.blockFrames));
    twin->MainsChanged(true);
    twins_.push_back({&live, std::move(twin)});
    return twins_.back().twin.get();
}

// Called on the GUI thread. The records keep pointers into the given buffers, which must already
// have their size and must outlive the set.
std::unique_ptr<TRenderVst::InstrumentSet> TRenderVst::BuildInstruments(Buffers& buffers)
{
    auto set = std::make_unique<InstrumentSet>();
    set->trackRecord.fill(-1);
    if (setup_.preview) return set;
    const size_t block = setup_.blockFrames;
    // Track numbers index tables of 256 entries and are stored in a byte, hence the second limit.
    for (int t = 1; t <= song::NumTracks && t < 256; ++t) {
        song::TrackInfoRec& tr = song::Tracks[t];
        tr.VSTIEventsIx = -1;
        TVstPlugIn* plugIn = tr.VSTInstrument;
        // Live play needs no notes in the track: the input plays it.
        if (!plugIn || tr.MidiChnl < 0 || tr.MidiChnl > 31 || (tr.Data.empty() && !setup_.live) || !tr.Active)
            continue;
        if (setup_.keyboardMode && t != setup_.focusedTrack) continue;
        int index = -1;
        // Tracks that share an instrument share one record, so the plug-in is run once per block.
        // The first such track decides output channel, volume and channel-zero handling.
        for (size_t r = 0; r < set->records.size(); ++r)
            if (set->records[r]->VSTI == plugIn) index = int(r);
        if (index >= 0) {
            TVSTIEvents& rec = *set->records[size_t(index)];
            if (rec.ActMidiChnl != tr.MidiChnl) ++rec.NumChnls;
        } else {
            auto rec = std::make_unique<TVSTIEvents>();
            rec->VSTI = plugIn;
            rec->VSTiReplace = (plugIn->EffectOptions() & effFlagsCanReplacing) != 0;
            // The editor window's "Mix (50/50)" decides where the window exists.
            if (const std::optional<bool> mix = EditorLink().MixChecked(*plugIn))
                rec->VSTiReplace = rec->VSTiReplace && !*mix;
            rec->MustBeChnlZero = tr.VSTIMustBeChnlZero;
            rec->mono = plugIn->numOutputs() == 1;
            rec->ActMidiChnl = tr.MidiChnl;
            rec->ActTrack = uint8_t(t);
            rec->VSTIOutBuffersL.assign(block, 0.0f);
            rec->VSTIOutBuffersR.assign(block, 0.0f);
            // The event list points at the record's own events. The records are held by pointer,
            // so these addresses stay good when the vector of records grows.
            for (int i = 0; i < kVstEventCapacity; ++i)
                rec->block.events[i] = reinterpret_cast<TVstEvent*>(&rec->VstMidiEvents[size_t(i)]);
            rec->buffers[0] = rec->VSTIOutBuffersL.data();
            rec->buffers[1] = rec->VSTIOutBuffersR.data();
            // Outputs past the second go to shared scratch memory and are not mixed.
            for (size_t i = 2; i < rec->buffers.size(); ++i)
                rec->buffers[i] = i % 2 == 0 ? buffers.scratchL.data() : buffers.scratchR.data();
            set->records.push_back(std::move(rec));
            index = int(set->records.size()) - 1;
            // Kept apart from the set, because a rebuild during the run may drop an instrument
            // that EndRun still has to silence.
            if (std::find(runInstruments_.begin(), runInstruments_.end(), plugIn) == runInstruments_.end())
                runInstruments_.push_back(plugIn);
        }
        set->trackRecord[size_t(t)] = int16_t(index);
        // Dynamics and channel are copied, so the engine thread reads them from the set and not
        // from a track the user may be editing.
        set->velDyn[size_t(t)] = uint8_t(std::min<int>(tr.VelDyn, 255));
        set->trackChannel[size_t(t)] = tr.MidiChnl;
        set->tracks.push_back(t);
        tr.VSTIEventsIx = index;
    }
    return set;
}

void TRenderVst::BeginRun(const engine::VstRunSetup& setup)
{
    EndFileRun(); // a file run that was never ended
    setup_ = setup;
    // At least one frame, since Append clamps to blockFrames - 1 and PurgeTails divides by the
    // count.
    setup_.blockFrames = std::max<uint32_t>(1, setup_.blockFrames);
    const size_t block = setup_.blockFrames;
    // The key bits and the counter are cleared together: heldNotes_ is kept equal to the number of
    // bits set in notesOn_.
    notesOn_ = {};
    heldNotes_ = 0;
    for (auto& r : notesOffRequests_)
        r = 0;
    runInstruments_.clear();
    host_.SetBlockSize(int32_t(block));

    routing_.SetRunning(false);
    instrumentSlot_.SetRunning(false);
    if (setup_.toFile) {
        // The run plays copies (PrepareRun); the instances the windows show stay as they are.
        routing_.Publish(buses_.MakeRouting());
        routingNow_ = routing_.Current();
        auto run = std::make_unique<FileRun>();
        run->buffers.Size(block);
        std::unique_ptr<InstrumentSet> instruments = BuildInstruments(run->buffers);
        StartFileRun(std::move(instruments), std::move(run));
    } else {
        // Sized before BuildInstruments, which takes the addresses of the scratch buffers.
        liveBuffers_.Size(block);
        buffers_ = &liveBuffers_;
        routing_.Publish(LiveRouting(true));
        instrumentSlot_.Publish(BuildInstruments(liveBuffers_));
        routingNow_ = routing_.Current();
        instrumentsNow_ = instrumentSlot_.Adopt();
        // Every plug-in of the run starts at the run's rate.
        auto restart = [this](TVstPlugIn* p) {
            // The plug-in is switched off while its rate changes. Second instances are not in this
            // list, as TwinOf has already given them rate and block size.
            if (!p || !p->Active()) return;
            p->MainsChanged(false);
            p->SetSampleRate(float(setup_.sampleRate));
            p->MainsChanged(true);
        };
        for (const auto& chain : routingNow_->chains)
            for (const VstRouting::Slot& s : chain)
                restart(s.plugIn);
        for (const auto& rec : instrumentsNow_->records)
            restart(rec->VSTI);
    }

    // Comes after setup_ and routingNow_ are those of this run, as both decide which chains are
    // on.
    SetupVSTEffects();
    routing_.SetRunning(true);
    instrumentSlot_.SetRunning(true);
    host_.StartTransport();
}

// What the copies of a file run are made from: each plug-in's file, name and programs, taken
// here on the GUI thread from the instance the windows show. A one-input plug-in gets two.
void TRenderVst::StartFileRun(std::unique_ptr<InstrumentSet> instruments, std::unique_ptr<FileRun> run)
{
    // A copy of the routing, so PrepareRun can exchange its plug-in pointers without touching the
    // published one.
    run->routing = *routingNow_;
    run->instruments = std::move(instruments);
    auto copyOf = [&run](TVstPlugIn* p, bool rightSide) {
        if (!p || !p->Active()) return;
        // A plug-in used in several chains gets one copy per side, so its state runs on from chain
        // to chain as it does for the shared instance.
        for (const RunCopy& c : run->copies)
            if (c.live == p && c.rightSide == rightSide) return;
        RunCopy c;
        c.live = p;
        c.rightSide = rightSide;
        c.file = p->DLLFileName();
        c.name = EffectNameOf(*p, false);
        c.programs = SavePrograms(*p);
        run->copies.push_back(std::move(c));
    };
    for (const auto& chain : run->routing.chains)
        for (const VstRouting::Slot& s : chain) {
            copyOf(s.plugIn, false);
            if (s.plugIn && s.plugIn->Active() && OneInput(*s.plugIn)) copyOf(s.plugIn, true);
        }
    for (const auto& rec : run->instruments->records)
        copyOf(rec->VSTI, false);
    buffers_ = &run->buffers;
    instrumentsNow_ = run->instruments.get();
    routingNow_ = &run->routing;
    // The run belongs to fileRun_ from here and is freed by EndFileRun. The pointers set above
    // stay valid, since the object itself does not move.
    fileRun_ = run.release();
}

// Engine thread: the copies are made from their libraries and given their programs, the run's
// rate and block size; the C library's random numbers start from one seed. Two renders of one
// song give the same file.
bool TRenderVst::PrepareRun(std::string& why)
{
    FileRun* run = fileRun_;
    if (!run) return true;
    std::srand(1);
    // The callback holds its own copy of the handler, so it does not depend on setup_ staying
    // unchanged.
    run->watchdog.Start(callLimit_, [hung = setup_.plugInHung](const std::string& plugIn) {
        if (hung) hung(plugIn);
    });
    watchdog_ = &run->watchdog;
    for (RunCopy& c : run->copies) {
        TVstWatchdog::Call call(watchdog_, &c.name);
        auto copy = std::make_unique<TVstPlugIn>();
        // On failure the run keeps the copies made so far and its chains still name the shown
        // instances, so no block may be played. Cleaning up is left to the end of the run.
        if (!copy->Load(c.file) || !copy->Open()) {
            why = "Cannot initialize the VST plugin  " + c.file;
            return false;
        }
        RestorePrograms(*copy, c.programs);
        copy->MainsChanged(false);
        copy->SetSampleRate(float(setup_.sampleRate));
        copy->SetBlockSize(int32_t(setup_.blockFrames));
        copy->MainsChanged(true);
        c.copy = std::move(copy);
    }
    auto nameOf = [run](const TVstPlugIn* copy) -> const std::string* {
        for (const RunCopy& c : run->copies)
            if (c.copy.get() == copy) return &c.name;
        return nullptr;
    };
    for (auto& chain : run->routing.chains)
        for (VstRouting::Slot& s : chain) {
            // The shown instance is remembered first: the next line overwrites the slot, and the
            // right side is looked up by the same pointer. A plug-in without a copy becomes null
            // and the chain skips it.
            const TVstPlugIn* live = s.plugIn;
            s.plugIn = run->CopyOf(live, false);
            s.rightSide = run->CopyOf(live, true);
            s.name = nameOf(s.plugIn);
        }
    for (auto& rec : run->instruments->records) {
        rec->VSTI = run->CopyOf(rec->VSTI, false);
        rec->name = nameOf(rec->VSTI);
    }
    return true;
}

// Engine thread: the copies are closed and unloaded (their libraries stay loaded for the
// instances the windows show).
void TRenderVst::FinishRun()
{
    FileRun* run = fileRun_;
    if (!run) return;
    // Each copy is closed under the watchdog, which is stopped only afterwards, so a plug-in that
    // hangs while closing is noticed too. The chains still hold the old pointers: no block may
    // follow.
    for (RunCopy& c : run->copies) {
        TVstWatchdog::Call call(watchdog_, &c.name);
        c.copy.reset();
    }
    watchdog_ = nullptr;
    run->watchdog.Stop();
}

// GUI thread, when the engine ended or was given up: a run given up keeps what its thread may
// still reach.
void TRenderVst::EndFileRun()
{
    // The members are turned back to the live buffers and routing before the run is freed, so none
    // of them points into it. Calling this without a file run is harmless.
    FileRun* run = fileRun_;
    fileRun_ = nullptr;
    watchdog_ = nullptr;
    buffers_ = &liveBuffers_;
    instrumentsNow_ = nullptr;
    routingNow_ = routing_.Current();
    // When the watchdog gave up, the run is deliberately kept in memory, as the stuck thread may
    // come back into it.
    if (run && !run->watchdog.GaveUp()) delete run;
}

// The engine thread, after the low-latency driver was opened again: every plug-in of the run is
// told the block length again (switched off for it, as plug-ins expect). The run's buffers keep
// their size, so a longer block is not taken.
void TRenderVst::BlockSizeChanged(uint32_t frames)
{
    // With blocks of 512 frames a new length of 1024 is sent as 512, and 0 as 1.
    const int32_t block = int32_t(std::clamp<uint32_t>(frames, 1, setup_.blockFrames));
    auto resend = [block](TVstPlugIn* p) {
        if (!p || !p->Active()) return;
        p->MainsChanged(false);
        p->SetBlockSize(block);
        p->MainsChanged(true);
    };
    if (routingNow_)
        for (const auto& chain : routingNow_->chains)
            for (const VstRouting::Slot& s : chain) {
                resend(s.plugIn);
                resend(s.rightSide);
            }
    if (instrumentsNow_)
        for (const auto& rec : instrumentsNow_->records)
            resend(rec->VSTI);
}

// A file run keeps the instruments it started with.
void TRenderVst::RebuildInstruments()
{
    if (!instrumentSlot_.Running() || fileRun_) return;
    // The engine switches over at its next block; until then it plays the previous set.
    instrumentSlot_.Publish(BuildInstruments(liveBuffers_));
}

void TRenderVst::EndRun()
{
    if (!routing_.Running()) return;
    // Noted before EndFileRun clears the pointer, because the instruments are treated differently
    // below.
    const bool fileRun = fileRun_ != nullptr;
    host_.StopTransport();
    routing_.SetRunning(false);
    instrumentSlot_.SetRunning(false);
    EndFileRun();
    instrumentSlot_.Publish(std::make_unique<InstrumentSet>());
    // The routing without the twins, which go now.
    routing_.Publish(buses_.MakeRouting());
    routingNow_ = routing_.Current();
    // Only after the routing that named them has been replaced.
    twins_.clear();
    // The instruments let go of what still sounds (those of a file run were copies).
    if (fileRun) runInstruments_.clear();
    for (TVstPlugIn* p : runInstruments_) {
        // An instrument may have been removed during the run, so its pointer is looked up in the
        // host's list before it is followed.
        if (host_.VstPlugIns().IndexOf(p) < 0 || !p->Active()) continue;
        p->MainsChanged(false);
        p->Idle();
        p->EditIdle();
        p->MainsChanged(true);
        p->Idle();
        p->EditIdle();
    }
    runInstruments_.clear();
    for (int t = 1; t <= song::NumTracks && t < 256; ++t)
        song::Tracks[t].VSTIEventsIx = -1;
    SetupVSTEffects();
    Collect();
}

void TRenderVst::RequestTrackNotesOff(int track)
{
    if (track < 1 || track > 255) return;
    // Track 70 sets bit 6 of word 1. The GUI thread only leaves this mark; BeginBlock takes it
    // with a matching acquire, and repeated requests before that merge into one.
    notesOffRequests_[size_t(track >> 6)].fetch_or(uint64_t(1) << (track & 63), std::memory_order_release);
}

// Looks through the versions the slots still list, not just the newest, since the engine may be
// playing an older one.
bool TRenderVst::Reachable(const TVstPlugIn* plugIn) const
{
    for (const auto& r : routing_.Live())
        if (r->Holds(plugIn)) return true;
    for (const auto& s : instrumentSlot_.Live())
        if (s->Holds(plugIn)) return true;
    return false;
}

void TRenderVst::Retire(std::unique_ptr<TVstPlugIn> plugIn)
{
    retired_.push_back(std::move(plugIn));
    Collect();
}

void TRenderVst::Collect()
{
    // The slots drop their old versions first; a plug-in named only by those can then be freed in
    // the same pass.
    routing_.Collect();
    instrumentSlot_.Collect();
    for (size_t i = 0; i < retired_.size();) {
        if (Reachable(retired_[i].get()))
            ++i;
        else
            retired_.erase(retired_.begin() + std::ptrdiff_t(i));
    }
}

// Gives 0 for a channel outside 0 to 31 and for one without an active bus chain.
int TRenderVst::ChannelBus(int channel) const
{
    return channel >= 0 && channel < 32 ? toVSTBus_[size_t(channel)] : 0;
}

// ---- Routing ---------------------------------------------------------------------------------------

bool TRenderVst::ChainActive(int bus) const noexcept
{
    if (!routingNow_) return false;
    for (const VstRouting::Slot& s : routingNow_->Chain(bus))
        if (s.active && s.plugIn) return true;
    return false;
}

// Everything is switched off first, so a missing or bypassed routing leaves no effect on. Has to
// run again whenever routingNow_ or setup_ changes, on the thread that owns them at that time.
void TRenderVst::SetupVSTEffects() noexcept
{
    hasBusEffects_ = hasMainEffects_ = false;
    mainExOn_ = mainOn_ = false;
    toVSTBus_.fill(0);
    busCarrier_.fill(-1);
    mergedChannels_ = 0;
    const VstRouting* r = routingNow_;
    if (!r || r->bypass) return;
    if (setup_.mixedOutput) {
        const int mode = r->useMode;
        // This chain also depends on the target: with kUseToFile it stays off when playing to the
        // speakers. The main chain below has no such condition.
        mainExOn_ =
            ChainActive(kMainExBus) && ((setup_.toLine && (mode == kUseForBoth || mode == kUseToSpeakers)) ||
                                        (setup_.toFile && (mode == kUseForBoth || mode == kUseToFile)));
        mainOn_ = ChainActive(kMainBus);
        hasMainEffects_ = mainExOn_ || mainOn_;
    }
    for (int c = 0; c < 32; ++c) {
        const int bus = r->channelBus[size_t(c)];
        if (!setup_.channelHasNoteData[size_t(c)] || bus < 1 || bus > kLastPanelBus || !ChainActive(bus))
            continue;
        toVSTBus_[size_t(c)] = uint8_t(bus);
        // The lowest channel of a bus carries its result, the others are marked as merged.
        // Channels 3, 5 and 9 on bus 2 give carrier 3 and the mask 0x220.
        if (busCarrier_[size_t(bus)] < 0)
            busCarrier_[size_t(bus)] = int8_t(c);
        else
            mergedChannels_ |= uint32_t(1) << c;
        hasBusEffects_ = true;
    }
}

// ---- Engine thread: blocks -------------------------------------------------------------------------

void TRenderVst::BeginBlock() noexcept
{
    if (!fileRun_) { // a file run keeps what it started with
        // A new routing is adopted only here, so chains and the flags derived from them cannot
        // change in the middle of a block.
        if (const VstRouting* r = routing_.Adopt(); r != routingNow_) {
            routingNow_ = r;
            SetupVSTEffects();
        }
        if (instrumentSlot_.Changed(instrumentsNow_)) SwitchInstruments();
    }
    for (size_t w = 0; w < notesOffRequests_.size(); ++w) {
        // The exchange empties the word in one step, so a request arriving meanwhile is kept for
        // the next block. Bit 6 of word 1 comes out as track 70.
        uint64_t bits = notesOffRequests_[w].exchange(0, std::memory_order_acquire);
        while (bits) {
            const int b = std::countr_zero(bits);
            bits &= bits - 1;
            TrackNotesOff(int(w) * 64 + b);
        }
    }
}

void TRenderVst::SwitchInstruments() noexcept
{
    // What the old records still hold goes to their plug-ins before the records are let go.
    if (instrumentsNow_)
        for (const auto& rec : instrumentsNow_->records)
            Deliver(*rec);
    instrumentsNow_ = instrumentSlot_.Adopt();
}

bool TRenderVst::HasInstruments() const
{
    return instrumentsNow_ && !instrumentsNow_->records.empty();
}

// If the plug-in is busy the events stay queued, and the count is reset only after they were
// handed over. A successful TryBeginBlock must be paired with EndBlock.
void TRenderVst::Deliver(TVSTIEvents& rec) noexcept
{
    if (rec.block.numEvents == 0 || !rec.VSTI->TryBeginBlock()) return;
    {
        TVstWatchdog::Call call(watchdog_, rec.name);
        rec.VSTI->ProcessEvents(reinterpret_cast<TVstEvents*>(&rec.block));
    }
    rec.VSTI->EndBlock();
    rec.block.numEvents = 0;
}

void TRenderVst::Append(TVSTIEvents& rec, uint8_t status, uint8_t d1, uint8_t d2, int32_t delta) noexcept
{
    // A full queue goes to the plug-in at once; the block that follows plays all of it.
    if (rec.block.numEvents >= kVstEventCapacity) Deliver(rec);
    if (rec.block.numEvents >= kVstEventCapacity) return; // the plug-in is busy: the event is lost
    TVstMidiEvent& ev = rec.VstMidiEvents[size_t(rec.block.numEvents)];
    ev = TVstMidiEvent{};
    // Kept inside the block: with 512 frames an offset of 600 becomes 511.
    ev.DeltaFrames = std::clamp<int32_t>(delta, 0, int32_t(setup_.blockFrames) - 1);
    ev.MidiData[0] = status;
    ev.MidiData[1] = uint8_t(d1 & 0x7F);
    ev.MidiData[2] = uint8_t(d2 & 0x7F);
    ++rec.block.numEvents;
}

void TRenderVst::QueueEvent(const engine::EventRec& e, int8_t transpose, uint32_t deltaFrames)
{
    if (!instrumentsNow_ || e.Track < 1) return;
    // A track without an instrument in the current set has -1 here, and its events are ignored.
    const int index = instrumentsNow_->trackRecord[e.Track];
    if (index < 0) return;
    TVSTIEvents& rec = *instrumentsNow_->records[size_t(index)];
    const uint8_t kind = e.Ctrl & 0xF0;
    // Engine channels go up to 31 but MIDI has 16, so channel 18 goes out as 2.
    const uint8_t status = uint8_t(kind | (rec.MustBeChnlZero ? 0 : (e.aChnl & 15)));
    const int32_t delta = int32_t(std::min<uint32_t>(deltaFrames, INT32_MAX));
    auto& keys = notesOn_[e.Track];
    switch (kind) {
    case 0x80:
    case 0x90: {
        const int key = int(e.Note) + transpose;
        // A key transposed out of range is dropped rather than wrapped, for note-on and note-off
        // alike.
        if (key < 0 || key > 127) return;
        const uint64_t bit = uint64_t(1) << (key & 63);
        if (kind == 0x80 || e.Vel == 0) {
            // The counter follows changes of the bit, not events: a repeated note-on or a stray
            // note-off does not shift it.
            if (keys[size_t(key >> 6)] & bit) heldNotes_.fetch_sub(1, std::memory_order_relaxed);
            keys[size_t(key >> 6)] &= ~bit;
            Append(rec, uint8_t(0x80 | (status & 0x0F)), uint8_t(key), 0, delta);
        } else {
            if (!(keys[size_t(key >> 6)] & bit)) heldNotes_.fetch_add(1, std::memory_order_relaxed);
            keys[size_t(key >> 6)] |= bit;
            int vel = e.Vel;
            // Spreads velocities around 64, with 51 as neutral and 0 as off. At 102 a velocity of
            // 80 becomes 96 and 40 becomes 16.
            if (const int dyn = instrumentsNow_->velDyn[e.Track]; dyn != 0)
                vel = std::clamp(int(std::nearbyint(double(vel - 64) * dyn / 51.0)) + 64, 0, 127);
            Append(rec, status, uint8_t(key), uint8_t(vel), delta);
        }
        return;
    }
    case 0xB0: // bank 128 (drums) goes out as 127
        Append(rec, status, e.Note, uint8_t(std::min<int>(e.Vel, 127)), delta);
        return;
    case 0xC0:
        Append(rec, status, e.Note, 0, delta);
        return;
    case 0xD0: // the pressure is kept in the velocity
        Append(rec, status, e.Vel, 0, delta);
        return;
    case 0xA0:
    case 0xE0:
        Append(rec, status, e.Note, e.Vel, delta);
        return;
    default:
        return;
    }
}

void TRenderVst::TrackNotesOff(int track) noexcept
{
    if (track < 1 || track > 255) return;
    auto& keys = notesOn_[size_t(track)];
    const int index = instrumentsNow_ ? instrumentsNow_->trackRecord[size_t(track)] : -1;
    if (index >= 0) {
        TVSTIEvents& rec = *instrumentsNow_->records[size_t(index)];
        const int ch = instrumentsNow_->trackChannel[size_t(track)];
        const uint8_t channel = rec.MustBeChnlZero || ch < 0 ? 0 : uint8_t(ch & 15);
        // The sustain pedal is released first; otherwise the plug-in could keep the released keys
        // sounding.
        Append(rec, uint8_t(0xB0 | channel), 64, 0, 0);
        for (int key = 0; key < 128; ++key)
            if (KeyHeld(keys, key)) Append(rec, uint8_t(0x80 | channel), uint8_t(key), 0, 0);
    }
    // Done even when the track has no instrument any more, so no key stays counted as held.
    heldNotes_.fetch_sub(std::popcount(keys[0]) + std::popcount(keys[1]), std::memory_order_relaxed);
    keys = {};
}

void TRenderVst::AllNotesOff()
{
    // Tracks with an instrument are included even when no key is held, so their sustain pedal is
    // released as well.
    for (int t = 1; t < 256; ++t)
        if (notesOn_[size_t(t)][0] || notesOn_[size_t(t)][1] ||
            (instrumentsNow_ && instrumentsNow_->trackRecord[size_t(t)] >= 0))
            TrackNotesOff(t);
}

// Adds each instrument to the channel buffers of its record, so whatever the engine has already
// put there is kept.
void TRenderVst::ProcessInstruments(float* const* chnlL, float* const* chnlR, uint32_t frames)
{
    if (!instrumentsNow_) return;
    frames = std::min(frames, setup_.blockFrames);
    for (const auto& recPtr : instrumentsNow_->records) {
        TVSTIEvents& rec = *recPtr;
        TVstPlugIn& p = *rec.VSTI;
        if (!p.TryBeginBlock()) continue; // the GUI is changing it: its events wait for the next block
        {
            TVstWatchdog::Call call(watchdog_, rec.name);
            if (rec.block.numEvents > 0) p.ProcessEvents(reinterpret_cast<TVstEvents*>(&rec.block));
            rec.block.numEvents = 0;
            // Process adds to what the output buffer holds, while ProcessReplacing overwrites it.
            if (rec.VSTiReplace)
                p.ProcessReplacing(rec.buffers.data(), rec.buffers.data(), int32_t(frames));
            else
                p.Process(rec.buffers.data(), rec.buffers.data(), int32_t(frames));
        }
        p.EndBlock();

        const int ch = rec.ActMidiChnl;
        const uint16_t vol = setup_.trackVolume ? setup_.trackVolume(rec.ActTrack) : 127;
        // Plug-in full scale is 1, so volume 127 gives 32767 and volume 64 about 16512. Without a
        // volume callback 127 is used.
        const float gain = kFullScale * float(vol) / 127.0f;
        float* l = rec.VSTIOutBuffersL.data();
        float* r = rec.mono ? l : rec.VSTIOutBuffersR.data();
        float* outL = chnlL[ch];
        float* outR = chnlR[ch];
        for (uint32_t i = 0; i < frames; ++i) {
            outL[i] += l[i] * gain;
            outR[i] += r[i] * gain;
        }
        // The buffers serve as input and output. Cleared here, they give the next block silent
        // input and leave nothing for Process to add to.
        std::fill(rec.VSTIOutBuffersL.begin(), rec.VSTIOutBuffersL.end(), 0.0f);
        std::fill(rec.VSTIOutBuffersR.begin(), rec.VSTIOutBuffersR.end(), 0.0f);
    }
    for (int t : instrumentsNow_->tracks) {
        const auto& keys = notesOn_[size_t(t)];
        song::Tracks[t].NumVSTNotesDone = uint16_t(std::popcount(keys[0]) + std::popcount(keys[1]));
    }
}

void TRenderVst::RunEffect(TVstPlugIn& p, bool replace, float** buffers, uint32_t frames) noexcept
{
    if (!p.TryBeginBlock()) return; // busy: this block passes unchanged
    // Only plug-ins with more than two pins reach the scratch buffers; they are cleared so that
    // one plug-in's extra outputs are not the next one's input.
    if (p.numInputs() > 2 || p.numOutputs() > 2) {
        std::fill(buffers_->scratchL.begin(), buffers_->scratchL.end(), 0.0f);
        std::fill(buffers_->scratchR.begin(), buffers_->scratchR.end(), 0.0f);
    }
    if (replace)
        p.ProcessReplacing(buffers, buffers, int32_t(frames));
    else
        p.Process(buffers, buffers, int32_t(frames));
    p.EndBlock();
}

void TRenderVst::ProcessVSTEffect(const VstRouting::Slot& slot, uint32_t frames) noexcept
{
    TVstWatchdog::Call call(watchdog_, slot.name);
    RunEffect(*slot.plugIn, slot.replace, buffers_->eff.data(), frames);
    if (!slot.rightSide) return;
    // The right side through the second instance, with the first one's parameters.
    TVstPlugIn& left = *slot.plugIn;
    TVstPlugIn& right = *slot.rightSide;
    // In live play the user may turn the first instance's knobs, so differences are carried over
    // before each block. The copies of a file run start equal and are left alone.
    if (!fileRun_)
        for (int32_t k = 0; k < left.numParams() && k < right.numParams(); ++k)
            if (const float v = left.GetParameter(k); v != right.GetParameter(k)) right.SetParameter(k, v);
    RunEffect(right, slot.replace, buffers_->right.data(), frames);
}

// The effects work in place on the same buffers, so each one hears the result of those before it.
void TRenderVst::RunChain(int bus, uint32_t frames) noexcept
{
    for (const VstRouting::Slot& s : routingNow_->Chain(bus))
        if (s.active && s.plugIn) ProcessVSTEffect(s, frames);
}

void TRenderVst::ProcessBusEffects(float* const* chnlL, float* const* chnlR, uint32_t frames)
{
    if (!hasBusEffects_ || !routingNow_) return;
    frames = std::min(frames, setup_.blockFrames);
    for (int bus = 1; bus <= kLastPanelBus; ++bus) {
        const int carrier = busCarrier_[size_t(bus)];
        if (carrier < 0) continue;
        std::vector<float>& effL = buffers_->effL;
        std::vector<float>& effR = buffers_->effR;
        std::fill(effL.begin(), effL.end(), 0.0f);
        std::fill(effR.begin(), effR.end(), 0.0f);
        // Starts at the carrier, which is the lowest channel of its bus.
        for (int c = carrier; c < 32; ++c) {
            if (toVSTBus_[size_t(c)] != bus) continue;
            for (uint32_t i = 0; i < frames; ++i) {
                effL[i] += chnlL[c][i] / kFullScale;
                effR[i] += chnlR[c][i] / kFullScale;
            }
        }
        RunChain(bus, frames);
        for (uint32_t i = 0; i < frames; ++i) {
            // The result replaces the carrier's samples. The merged channels keep theirs, already
            // contained in this sum, which is why mergedChannels_ marks them.
            chnlL[carrier][i] = effL[i] * kFullScale;
            chnlR[carrier][i] = effR[i] * kFullScale;
        }
    }
}

void TRenderVst::ProcessMainEffects(float* mainL, float* mainR, uint32_t frames)
{
    if (!hasMainEffects_ || !routingNow_) return;
    frames = std::min(frames, setup_.blockFrames);
    std::vector<float>& effL = buffers_->effL;
    std::vector<float>& effR = buffers_->effR;
    for (uint32_t i = 0; i < frames; ++i) {
        effL[i] = mainL[i] / kFullScale;
        effR[i] = mainR[i] / kFullScale;
    }
    // When both are on, the main chain processes the output of this one.
    if (mainExOn_) RunChain(kMainExBus, frames);
    if (mainOn_) RunChain(kMainBus, frames);
    for (uint32_t i = 0; i < frames; ++i) {
        mainL[i] = effL[i] * kFullScale;
        mainR[i] = effR[i] * kFullScale;
    }
}

void TRenderVst::AdvanceTime(uint32_t frames)
{
    // The host takes a 16-bit count, so a longer block is capped instead of wrapping.
    host_.UpdateVstTimeInfo(uint16_t(std::min<uint32_t>(frames, 65535)));
}

// The instances a run to the speakers played keep no tail for the next run (the copies of a file
// run are gone by now).
void TRenderVst::PurgeTails()
{
    std::vector<float>& effL = liveBuffers_.effL;
    std::vector<float>& effR = liveBuffers_.effR;
    // Empty buffers mean that no live run has sized them. Without a file run buffers_ is
    // liveBuffers_, so the chains work on the memory cleared below.
    if (fileRun_ || !routingNow_ || routingNow_->bypass || effL.empty()) return;
    const uint32_t frames = setup_.blockFrames;
    // Silence through the chains until what comes out is quiet (at least 6 rounds, at most 101).
    auto purge = [&](auto&& runChains) {
        for (int round = 1; round <= 101; ++round) {
            std::fill(effL.begin(), effL.end(), 0.0f);
            std::fill(effR.begin(), effR.end(), 0.0f);
            runChains();
            double sum = 0;
            for (uint32_t i = 0; i < frames; ++i)
                sum += std::fabs(effL[i]) + std::fabs(effR[i]);
            // The limit is the mean of both sides' magnitudes per frame: with 512 frames the sum
            // has to fall below 0.1024. The six rounds let a delayed echo come out before silence
            // is believed.
            if (round >= 6 && sum / frames < 0.0002) break;
        }
    };
    if (hasMainEffects_)
        purge([&] {
            if (mainExOn_) RunChain(kMainExBus, frames);
            if (mainOn_) RunChain(kMainBus, frames);
        });
    // Only buses the last setup gave a carrier are purged; the others were not played.
    for (int bus = 1; bus <= kLastPanelBus; ++bus)
        if (busCarrier_[size_t(bus)] >= 0) purge([&] { RunChain(bus, frames); });
}

} // namespace playback::vst
