#pragma once
// The VST part of a song run: feeds MIDI to the tracks' instruments and runs them once per block,
// sends their held keys note-offs, and applies the effect chains of the buses and of the main
// output in place. One object lives with the program's VST host; every run installs it as its
// engine::RenderPlugins::vst.
//
// A run to the speakers plays the instances the windows show, so the editors change what is
// heard. A run that writes a file plays copies instead: BeginRun takes the instances' programs
// on the GUI thread, PrepareRun makes every plug-in anew from its library on the engine thread
// (never on the GUI thread, whose event loop a plug-in's library may share) and FinishRun lets
// them go there. Every file therefore starts from the same state, the editors keep working on
// the instances they show, and a watchdog gives the run up when a call into a copy does not
// return (TVstWatchdog; the engine is told through VstRunSetup::plugInHung).
//
// A plug-in of one input and one output in a chain runs once per side, the right side through a
// second instance that follows the first one's parameters.
//
// Threads:
//   - GUI thread: BeginRun (in the engine's set-up), EndRun (end of play), PublishRouting (after
//     every chain edit), RebuildInstruments (instrument assignments changed during a play),
//     RequestTrackNotesOff, Collect.
//   - Engine thread: PrepareRun, BeginBlock and the block calls, FinishRun. A run to the speakers
//     plays from two snapshots, the effect routing and the instrument records, adopted at the
//     start of a block; it never reads the chains or the track table's instruments. A plug-in
//     the host deletes while a snapshot may still hold it is kept (retired) until the engine has
//     dropped every such snapshot. A file run keeps the routing and instruments it started with.
//   - Every processing call is bracketed with the plug-in's TryBeginBlock/EndBlock: a plug-in
//     whose state the GUI is changing is left out of that block (its events wait).
//
// Usage:
//   TRenderVst vst(host, buses);      // installs itself as buses.onChanged and the host's retirement
//   engine::RenderPlugins plugins; plugins.vst = &vst;  TRender::Create(..., plugins);
#include "engine/RenderHost.h"
#include "playback/vst/VstAbi.h"
#include "playback/vst/VstBuses.h"
#include "playback/vst/VstSnapshot.h"
#include "playback/vst/VstWatchdog.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace playback::vst {

class TVstHost;
class TVstPlugIn;

inline constexpr int kVstEventCapacity = 128; // events delivered in one block, at most

// The pending MIDI and the output buffers of one instrument.
struct TVSTIEvents
{
    TVstEventsN<kVstEventCapacity> block; // handed to the plug-in as is
    std::array<TVstMidiEvent, kVstEventCapacity> VstMidiEvents;
    TVstPlugIn* VSTI = nullptr;
    std::vector<float> VSTIOutBuffersL, VSTIOutBuffersR;
    std::array<float*, 64> buffers{}; // 0, 1 the outputs above, then the shared scratch pair
    bool VSTiReplace = true;
    bool MustBeChnlZero = true;
    bool mono = false; // one output: it sounds on both sides
    const std::string* name = nullptr; // for the watchdog of a file run
    int8_t ActMidiChnl = 0;
    int8_t NumChnls = 1;
    uint8_t ActTrack = 0;
};

class TRenderVst final : public engine::IRenderVst
{
  public:
    TRenderVst(TVstHost& host, TVstBuses& buses);
    ~TRenderVst() override;
    TRenderVst(const TRenderVst&) = delete;
    TRenderVst& operator=(const TRenderVst&) = delete;

    // ---- GUI thread ----
    void PublishRouting();
    void RebuildInstruments();
    void RequestTrackNotesOff(int track) override;
    // Frees snapshots and retired plug-ins the engine can no longer reach.
    void Collect();
    bool Running() const { return routing_.Running(); }
    // Plug-ins waiting to be freed.
    size_t RetiredCount() const { return retired_.size(); }
    // How long one call into a plug-in of a file run may take before the run is given up.
    void SetCallLimit(std::chrono::milliseconds limit) { callLimit_ = limit; }
    static constexpr std::chrono::milliseconds kCallLimit{30000};

    // ---- engine::IRenderVst ----
    void BeginRun(const engine::VstRunSetup& setup) override;
    bool PrepareRun(std::string& why) override;
    void FinishRun() override;
    void BlockSizeChanged(uint32_t frames) override;
    void EndRun() override;
    int ChannelBus(int channel) const override;
    void BeginBlock() noexcept override;
    bool HasInstruments() const override;
    bool HasBusEffects() const override { return hasBusEffects_; }
    bool HasMainEffects() const override { return hasMainEffects_; }
    void QueueEvent(const engine::EventRec& entry, int8_t transpose, uint32_t deltaFrames) override;
    void ProcessInstruments(float* const* chnlL, float* const* chnlR, uint32_t frames) override;
    void ProcessBusEffects(float* const* chnlL, float* const* chnlR, uint32_t frames) override;
    uint32_t ChannelsMergedIntoBus() const override { return mergedChannels_; }
    void ProcessMainEffects(float* mainL, float* mainR, uint32_t frames) override;
    void AdvanceTime(uint32_t frames) override;
    void AllNotesOff() override;
    int HeldNotes() const override { return heldNotes_.load(std::memory_order_relaxed); }
    void PurgeTails() override;

  private:
    // The effect pair and the scratch pair of a run; a file run owns its own.
    struct Buffers
    {
        std::vector<float> effL, effR, scratchL, scratchR;
        std::array<float*, 64> eff{}; // 0, 1 the effect pair, then the scratch pair
        std::array<float*, 64> right{}; // the right side alone, for plug-ins of one input
        void Size(size_t frames);
    };
    // What a plug-in holds of its programs: the bank chunk, or every program's name and
    // parameters; and the current program with its parameters as they are now.
    struct SavedPrograms
    {
        int current = 0;
        std::vector<uint8_t> chunk;
        std::vector<float> currentValues;
        std::vector<std::pair<std::string, std::vector<float>>> programs;
    };
    struct InstrumentSet
    {
        std::vector<std::unique_ptr<TVSTIEvents>> records;
        std::array<int16_t, 256> trackRecord{}; // -1 none
        std::array<uint8_t, 256> velDyn{};
        std::array<int8_t, 256> trackChannel{};
        std::vector<int> tracks; // tracks that play through a record
        bool Holds(const TVstPlugIn* plugIn) const;
    };

    // A plug-in a file run plays, made from the instance the windows show.
    struct RunCopy
    {
        const TVstPlugIn* live = nullptr; // only compared: the windows may free it meanwhile
        bool rightSide = false;           // the second instance of a one-input plug-in
        std::string file, name;
        SavedPrograms programs;
        std::unique_ptr<TVstPlugIn> copy;
    };
    // Everything a file run's engine thread reaches; left alone (never freed) when the run is
    // given up, since that thread may still be inside one of its plug-ins.
    struct FileRun
    {
        std::vector<RunCopy> copies;
        VstRouting routing;
        std::unique_ptr<InstrumentSet> instruments;
        Buffers buffers;
        TVstWatchdog watchdog;
        TVstPlugIn* CopyOf(const TVstPlugIn* live, bool rightSide) const;
    };
    // The second instance of a one-input plug-in in a chain of a run to the speakers.
    struct Twin
    {
        const TVstPlugIn* live = nullptr;
        std::unique_ptr<TVstPlugIn> twin;
    };

    static SavedPrograms SavePrograms(TVstPlugIn& p);
    static void RestorePrograms(TVstPlugIn& p, const SavedPrograms& s);
    std::unique_ptr<InstrumentSet> BuildInstruments(Buffers& buffers);
    void StartFileRun(std::unique_ptr<InstrumentSet> instruments, std::unique_ptr<FileRun> run);
    std::unique_ptr<VstRouting> LiveRouting(bool withTwins);
    TVstPlugIn* TwinOf(TVstPlugIn& live);
    void EndFileRun();
    void SetupVSTEffects() noexcept;
    bool ChainActive(int bus) const noexcept;
    void Append(TVSTIEvents& rec, uint8_t status, uint8_t d1, uint8_t d2, int32_t delta) noexcept;
    void Deliver(TVSTIEvents& rec) noexcept;
    void TrackNotesOff(int track) noexcept;
    void SwitchInstruments() noexcept;
    void ProcessVSTEffect(const VstRouting::Slot& slot, uint32_t frames) noexcept;
    void RunEffect(TVstPlugIn& p, bool replace, float** buffers, uint32_t frames) noexcept;
    void RunChain(int bus, uint32_t frames) noexcept;
    void Retire(std::unique_ptr<TVstPlugIn> plugIn);
    bool Reachable(const TVstPlugIn* plugIn) const;

    TVstHost& host_;
    TVstBuses& buses_;
    engine::VstRunSetup setup_;
    SnapshotSlot<VstRouting> routing_;
    SnapshotSlot<InstrumentSet> instrumentSlot_;
    std::vector<std::unique_ptr<TVstPlugIn>> retired_;
    std::vector<TVstPlugIn*> runInstruments_; // every instrument a set of this run held (GUI)
    std::chrono::milliseconds callLimit_ = kCallLimit;
    FileRun* fileRun_ = nullptr; // owned while the run is a file run
    std::vector<Twin> twins_;    // of a run to the speakers, freed when it ended
    Buffers liveBuffers_;

    // ---- engine thread (and the GUI before the thread starts / after it ended) ----
    const VstRouting* routingNow_ = nullptr;
    InstrumentSet* instrumentsNow_ = nullptr;
    bool hasBusEffects_ = false, hasMainEffects_ = false;
    std::array<uint8_t, 32> toVSTBus_{};
    std::array<int8_t, kLastPanelBus + 1> busCarrier_{}; // lowest routed channel of a bus, -1 none
    uint32_t mergedChannels_ = 0;
    bool mainExOn_ = false, mainOn_ = false;
    std::array<std::array<uint64_t, 2>, 256> notesOn_{}; // keys held per track
    std::atomic<int> heldNotes_{0};
    std::array<std::atomic<uint64_t>, 4> notesOffRequests_{};
    Buffers* buffers_ = &liveBuffers_;
    TVstWatchdog* watchdog_ = nullptr; // a file run's, while its plug-ins exist
};

} // namespace playback::vst
