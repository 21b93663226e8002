#pragma once
// The VST part of a song run: feeds MIDI to the tracks' instruments and runs them once per block,
// sends their held keys note-offs, and applies the effect chains of the buses and of the main
// output in place. One object lives with the program's VST host; every run installs it as its
// engine::RenderPlugins::vst.
//
// Threads:
//   - GUI thread: BeginRun (in the engine's set-up), EndRun (end of play), PublishRouting (after
//     every chain edit), RebuildInstruments (instrument assignments changed during a play),
//     RequestTrackNotesOff, Collect.
//   - Engine thread: BeginBlock and the block calls. The engine plays from two snapshots, the
//     effect routing and the instrument records, adopted at the start of a block; it never reads
//     the chains or the track table's instruments. A plug-in the host deletes while a snapshot
//     may still hold it is kept (retired) until the engine has dropped every such snapshot.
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

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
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

    // ---- engine::IRenderVst ----
    void BeginRun(const engine::VstRunSetup& setup) override;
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
    struct InstrumentSet
    {
        std::vector<std::unique_ptr<TVSTIEvents>> records;
        std::array<int16_t, 256> trackRecord{}; // -1 none
        std::array<uint8_t, 256> velDyn{};
        std::array<int8_t, 256> trackChannel{};
        std::vector<int> tracks; // tracks that play through a record
        bool Holds(const TVstPlugIn* plugIn) const;
    };

    std::unique_ptr<InstrumentSet> BuildInstruments();
    void SetupVSTEffects() noexcept;
    bool ChainActive(int bus) const noexcept;
    void Append(TVSTIEvents& rec, uint8_t status, uint8_t d1, uint8_t d2, int32_t delta) noexcept;
    void Deliver(TVSTIEvents& rec) noexcept;
    void TrackNotesOff(int track) noexcept;
    void SwitchInstruments() noexcept;
    void ProcessVSTEffect(const VstRouting::Slot& slot, uint32_t frames) noexcept;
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
    std::vector<float> effL_, effR_, scratchL_, scratchR_;
    std::array<float*, 64> effBuffers_{};
};

} // namespace playback::vst
