// Live play of TRender: the live start and end, the input queue and its drain, live notes and
// the keyboards' operations (see LivePlay.h).
#include "engine/LiveState.h"
#include "engine/Render.h"

#include "banks/ManagerList.h"
#include "banks/Overrides.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "engine/PlayList.h"
#include "song/Common.h"
#include "song/SongHost.h"
#include "song/TrackTable.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <pthread.h>
#include <sched.h>

namespace engine {

namespace {

using song::Tracks;

// The microsecond count is cut to 32 bits, so it wraps about every 71.6 minutes. Only unsigned
// differences between two nearby times mean something.
uint32_t NowMicros()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Outlives the engine objects, so a refusal of real-time scheduling is logged once per process and
// not at each start of live play.
std::atomic<bool> gRealTimeRefused{false};

// The first track on a channel, 0 when none.
int FirstTrackOn(int channel)
{
    // Track numbers start at 1, which leaves 0 free to mean no track.
    for (int t = 1; t <= song::NumTracks; ++t)
        if (Tracks[t].MidiChnl == channel) return t;
    return 0;
}

// A null preset matches nothing, so a program change on a channel without a preset counts as a
// change.
bool SameProgram(const banks::RPresetData* p, int program, int bank)
{
    return p && p->Preset == program && p->Bank == bank;
}

} // namespace

// ---- presets (GUI thread) ----

banks::RPresetData* ILiveSources::PreviewPreset()
{
    // The bank window that previews (the manager, or the open dialog's preset pane) publishes it.
    if (const auto source = banks::PreviewSource(); source && source->Sf2) {
        banks::RPresetData* preset = nullptr;
        source->Sf2->GetRPresetData(source->Bank, source->Preset, false, false, preset, true);
        if (preset) return preset;
    }
    // Reached when no window previews or its bank lacks the preset. The result can still be null
    // if there is no default SoundFont.
    auto bank = song::Host().DefaultSf2();
    banks::RPresetData* preset = nullptr;
    if (bank) bank->GetRPresetData(0, 0, true, false, preset, true);
    return preset;
}

void DecodePresetSamples(banks::RPresetData* preset)
{
    // The lookup repeats the preset's own bank and number, and its result is dropped: the call is
    // made for its effect inside the owning bank. A null or ownerless preset is passed over.
    if (!preset || !preset->Owner) return;
    banks::RPresetData* same = nullptr;
    preset->Owner->GetRPresetData(preset->Bank, preset->Preset, true, false, same, false);
}

banks::RPresetData* MidiIn_FindPreset(int channel, int program, int bank)
{
    // Resolves a program change in up to two searches: first in the bank file that the channel's
    // first track prefers, then in the default SoundFont. It reads and writes the track table, so
    // LiveControlLoop runs it through Synchronize. The result may be null.
    const bool drums = DefaultLiveBank(channel) == 128;
    std::shared_ptr<banks::TSf2Riff> defaultSf2 = song::Host().DefaultSf2();
    banks::RPresetData* preset = nullptr;
    const int t = FirstTrackOn(channel);
    if (t == 0) {
        song::Host().Find_Preset(0, defaultSf2, program, drums ? 128 : bank, false, false, preset, true);
        return preset;
    }
    auto& tr = Tracks[t];
    // Drums win over IgnoreBanks. For a requested bank 8, a drum channel searches bank 128, a
    // track that ignores banks searches 0, and another track searches 8.
    const int b = drums ? 128 : tr.IgnoreBanks ? 0 : bank;
    // Remembered even if the search fails. KeyboardPreset searches with this number when the
    // track's current program has no preset of its own.
    tr.altPreset = uint8_t(program & 127);
    // currProg is held to the last entry: 5 in a list of three programs reads index 2.
    const song::TProgsRec* prog = tr.Progs.empty() ? nullptr : &tr.Progs[std::min<std::size_t>(tr.currProg, tr.Progs.size() - 1)];
    std::shared_ptr<banks::TSf2Riff> sf2;
    std::string overrideFile;
    // The order of preference is the track's override file, then for bank 0 the file named in
    // Sf2Orig, then the program's loaded bank. Whatever yields no bank falls to the default
    // SoundFont below.
    if (banks::Sf2Overrides().GetSfOverride(overrideFile, t) && !overrideFile.empty()) {
        // A program that already holds the override file lends its bank, which spares the request
        // to the pool.
        if (prog && prog->Sf2 && prog->Sf2->FileName == overrideFile)
            sf2 = prog->Sf2;
        else if (banks::Sf2Pool)
            sf2 = banks::Sf2Pool->GetSF(overrideFile, false);
    } else if (b == 0 && prog && !prog->Sf2Orig.empty() && banks::Sf2Pool) {
        sf2 = banks::Sf2Pool->GetSF(prog->Sf2Orig, false);
    } else if (prog) {
        sf2 = prog->Sf2;
    }
    if (!sf2) sf2 = defaultSf2;
    song::Host().Find_Preset(t, sf2, program, b, false, false, preset, true);
    // The second try keeps the program number but drops the requested bank: it looks in bank 0, or
    // in 128 for drums.
    if (!preset) {
        std::shared_ptr<banks::TSf2Riff> fallback = defaultSf2;
        song::Host().Find_Preset(t, fallback, program, drums ? 128 : 0, false, false, preset, true);
    }
    return preset;
}

// The sound of a keyboard note for a track: its current program's preset, else a search with the
// program's bank file and the track's alternatives, else the default SoundFont's default preset.
banks::RPresetData* TRender::KeyboardPreset(int track)
{
    auto& tr = Tracks[track];
    banks::RPresetData* preset = nullptr;
    std::shared_ptr<banks::TSf2Riff> sf2;
    // A program entry with a preset is used as it is. One without is searched by altPreset and
    // altBank in its own file, and a track with no entries by DefPreset and DefBank in the default
    // SoundFont.
    if (!tr.Progs.empty()) {
        const auto& prog = tr.Progs[std::min<std::size_t>(tr.currProg, tr.Progs.size() - 1)];
        preset = prog.PPreset;
        sf2 = prog.Sf2;
        if (!preset) song::Host().Find_Preset(track, sf2, tr.altPreset, tr.altBank, false, tr.IgnoreBanks, preset, true);
    } else {
        sf2 = song::Host().DefaultSf2();
        song::Host().Find_Preset(track, sf2, tr.DefPreset, tr.DefBank, false, tr.IgnoreBanks, preset, true);
    }
    // Decoding happens here, before callers hand the pointer to the render thread. The preset may
    // be null at this point, which DecodePresetSamples accepts.
    DecodePresetSamples(preset);
    return preset;
}

// ---- live start and end ----

bool TRender::StartLive()
{
    // Created first, because the snapshot, the control thread and the input ports all work on
    // live_. A driver or sound output that fails to open makes the start return false; an input
    // port that fails is only reported.
    live_ = std::make_unique<LiveState>();
    LiveMode = true;
    UseASIO = opt_.useAsio && plugins_.asio != nullptr;
    if (opt_.useAsio && !plugins_.asio) Log("No low-latency driver host is installed: live play uses the sound card");
    opt_.sampleRate = 44100;
    if (UseASIO) {
        if (!plugins_.asio->OpenForLive(opt_.asioDriverIndex, opt_.asioOutputPair, 44100.0)) return false;
        // A driver that cannot run at 44100 Hz sets the rate: notes then play in tune.
        const auto rate = uint32_t(std::lround(plugins_.asio->SampleRate()));
        // A rate of 48000 is taken over, while one outside 8000 to 384000 is ignored and 44100
        // stays.
        if (rate != 44100 && rate >= 8000 && rate <= 384000) {
            opt_.sampleRate = rate;
            Log("The low-latency driver runs at " + std::to_string(rate) + " Hz: live play follows it");
        }
    }
    waveOutFile = false;
    waveOutLine = true;
    toChannelFiles = false;
    Playing = true;
    InitSynthState();
    if (UseASIO) {
        VSTBufferSize = std::clamp<uint32_t>(plugins_.asio->BufferSize(), 16, kMaxBlockFrames);
        OutputBufferCount = 0;
    } else {
        VSTBufferSize = std::clamp<uint32_t>(opt_.liveBufferFrames, 64, kMaxBlockFrames);
        // The count is stored as one less than the number of buffers: an option of 4 gives 3, and
        // OpenLiveOutput opens 3 + 1. The limits therefore allow 2 to 11 buffers.
        OutputBufferCount = std::clamp<uint32_t>(opt_.liveBufferCount, 2, 11) - 1;
    }
    voices_->LiveInput = true;
    voices_->Options.UsePresetData = true;
    for (int c = 0; c < 32; ++c)
        voices_->LiveBank[std::size_t(c)] = DefaultLiveBank(c);
    for (int t = song::NumTracks + 1; t <= 32; ++t)
        voices_->VolumeTrack(t);
    // Comes after voices_ has been set up, since it gives each channel's preset to the voices, and
    // before the control thread and the input ports, which can queue events against this state.
    TakeLiveSnapshot();

    if (UseASIO) {
        // One block of interleaved stereo: 512 frames take 1024 samples.
        lineBuffers_.assign(std::size_t(VSTBufferSize) * 2, 0);
    } else if (!OpenLiveOutput()) {
        return false;
    }
    // Whole milliseconds, rounded down: 512 frames at 44100 Hz log as 11.
    Log("Live buf size= " + std::to_string(VSTBufferSize * 1000 / opt_.sampleRate) + " ms");
    CreateVSTBuffers(true);
    FinishSetupOnWorkers();
    BeginVstRun();
    const double blockMs = double(VSTBufferSize) * 1000.0 / double(opt_.sampleRate);
    showVol_ = std::make_unique<TShowVolThread>(blockMs, volClock_);
    showTracks_ = std::make_unique<TShowTracks>();
    polyphony = 0;
    LastEvent = 0;
    EventDelay = INT64_MAX;
    StartLiveControl();
    // Ports open last, because input can arrive as soon as one is open. The second port needs the
    // first to be open and a higher device number: devices 2 and 2, or 2 and 1, open just one
    // port.
    if (PlayMode.load() == PlayModes::LiveMidiInput && opt_.midiInputPort0 >= 0) {
        OpenPort(opt_.midiInputPort0, 0);
        if (live_->ports[0].IsOpen() && opt_.midiInputPort1 > opt_.midiInputPort0) OpenPort(opt_.midiInputPort1, 1);
    }
    return true;
}

bool TRender::OpenLiveOutput()
{
    const platform::WaveOut::Format fmt{opt_.sampleRate, 2, 16};
    // A named ALSA device goes before the numbered port, and a number below -1 is raised to -1.
    const int err = !opt_.alsaDevice.empty()
                        ? waveOut_.Open(opt_.alsaDevice, fmt, VSTBufferSize, OutputBufferCount + 1)
                        : waveOut_.Open(opt_.audioOutputPort < -1 ? -1 : opt_.audioOutputPort, fmt, VSTBufferSize,
                                        OutputBufferCount + 1);
    if (err != 0) {
        Report(true, err == platform::WaveOut::kDeviceAllocated ? "Device already allocated"
                                                                 : "Could not open wave out device");
        return false;
    }
    // The buffers lie one after another in a single block: four buffers of 512 stereo frames make
    // 4096 samples.
    lineBuffers_.assign(std::size_t(OutputBufferCount + 1) * VSTBufferSize * 2, 0);
    nextBuf = 0;
    return true;
}

void TRender::OpenPort(int device, int index)
{
    // The lock covers the port objects against CheckLivePorts and CloseMidiInPort. The callback
    // keeps a bare pointer to this engine, so ports must be closed before it goes away; FinishLive
    // does that.
    std::lock_guard lock(live_->portsMutex);
    auto& port = live_->ports[std::size_t(index)];
    try {
        const bool opened = port.Open(unsigned(device), [this, index](const uint8_t* data, std::size_t size) {
            MidiInProc(index, data, size);
        });
        if (!opened) {
            Log("midiInOpen error: " + port.Error());
            Log("Could NOT open MidiIn port!");
        }
    } catch (...) {
        Report(true, "There was i serious error when trying to open the input port #" + std::to_string(device) +
                         "\nYou may need to restart you computer to recover from it");
    }
}

// What the render thread reads of the tracks and the channels' first presets, taken on the GUI
// thread before the run starts (the tracks do not change while live play runs).
void TRender::TakeLiveSnapshot()
{
    auto& L = *live_;
    // Index 0 stands for no track, so the highest number kept is kMaxTracks - 1. Tracks above it
    // take no part in live play.
    L.numTracks = std::min<int>(song::NumTracks, kMaxTracks - 1);
    for (int t = 1; t <= L.numTracks; ++t) {
        const auto& tr = Tracks[t];
        auto& lt = L.tracks[std::size_t(t)];
        lt.channel = tr.MidiChnl;
        lt.transpose = tr.Transpose;
        // The value is used as a pitch factor, so 0 or less is replaced by 1, which leaves the
        // pitch alone.
        lt.fineTune = tr.FineTune > 0 ? tr.FineTune : 1.0f;
        lt.parent = t > song::NumMidiTracks && tr.ParentTrack >= 1 && tr.ParentTrack <= L.numTracks ? int16_t(tr.ParentTrack) : 0;
        // A playing track has either trackPlays or vst set, not both. That keeps a note from
        // sounding in the voices and in the track's instrument at once.
        L.trackPlays[std::size_t(t)] = tr.Play && !tr.VSTInstrument;
        lt.vst = tr.VSTInstrument != nullptr && tr.Play;
        if (!HasChannel(tr.MidiChnl)) continue;
        auto& ch = L.channels[std::size_t(tr.MidiChnl)];
        // track is the first track on the channel and progTrack the first that has programs. With
        // tracks 2 and 5 on a channel and programs only in 5, controllers are reported for 2 and
        // notes play as 5. One locking track locks the whole channel.
        if (ch.track == 0) ch.track = int16_t(t);
        if (ch.progTrack == 0 && !tr.Progs.empty()) ch.progTrack = int16_t(t);
        ch.lockPreset = ch.lockPreset || tr.LockPresetLive;
    }
    // Lists each layer track under its parent, so that a note on the parent can start and end its
    // layers without a search. Layers beyond the fixed room of the list stay silent.
    for (int t = 1; t <= L.numTracks; ++t) {
        auto& lt = L.tracks[std::size_t(t)];
        if (lt.parent == 0 || !HasChannel(lt.channel)) continue;
        auto& parent = L.tracks[std::size_t(lt.parent)];
        if (parent.layerCount < parent.layers.size()) parent.layers[parent.layerCount++] = int16_t(t);
    }
    for (int c = 0; c < 32; ++c) {
        // Presets[c] serves a channel on which no track has programs.
        banks::RPresetData* preset = Presets[std::size_t(c)];
        if (const int t = L.channels[std::size_t(c)].progTrack; t > 0) preset = KeyboardPreset(t);
        DecodePresetSamples(preset);
        // Two records of the same thing: presets belongs to the render thread, and guiPresets is
        // what the GUI thread last sent, so it can skip sending the same preset again.
        L.presets[std::size_t(c)] = L.guiPresets[std::size_t(c)] = preset;
        voices_->SetChannelPreset(c, preset);
    }
}

void TRender::FinishLive()
{
    // Takes live play down on the GUI thread, at the end of RunLive. Input stops first, then the
    // workers, and only then are the driver and the sound output closed, so nothing still feeds
    // what is being closed.
    if (!live_) return;
    auto& L = *live_;
    // Makes a QueueLive that waits on a full queue give up at its next look instead of sitting out
    // its two seconds.
    L.accepting = false;
    {
        std::lock_guard lock(L.portsMutex);
        for (auto& port : L.ports)
            port.Close();
    }
    if (PlayMode.load() == PlayModes::LiveMidiInput && plugins_.vst) plugins_.vst->AllNotesOff();
    StopWorkers();
    if (plugins_.vst) plugins_.vst->EndRun(); // the instruments let go of what still sounds
    if (UseASIO && plugins_.asio) plugins_.asio->Close();
    NoteLineUnderruns();
    waveOut_.Close();
    for (int t = 1; t <= song::NumTracks; ++t)
        Tracks[t].VSTIEventsIx = -1;
    StopDisplayThreads();
    if (plugins_.effects) plugins_.effects->Free();
    if (const uint64_t n = L.dropped.load())
        Log("Live input: " + std::to_string(n) + " events were dropped because the input queue stayed full");
    PlayMode = PlayModes::NotPlaying;
    Playing = false;
}

// ---- the run (render thread) ----

void TRender::RunLive()
{
    // Read now because FinishLive sets PlayMode to NotPlaying, and the last step still has to know
    // whether this was keyboard play.
    const PlayModes mode = PlayMode.load();
    currMidiProg.fill(0);
    try {
        if (Playing) {
            if (UseASIO) {
                RunASIO();
            } else {
                // Live play must not wait for other programs: real-time scheduling where allowed.
                sched_param sp{};
                // Ten above the lowest real-time priority: on Linux that is 1 + 10 = 11.
                sp.sched_priority = std::max(1, sched_get_priority_min(SCHED_FIFO) + 10);
                // pthread_setschedparam returns its error rather than setting errno. A refusal
                // does not end the run.
                if (const int rc = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);
                    rc != 0 && !gRealTimeRefused.exchange(true))
                    Log("Real-time scheduling of live play was refused (" + std::string(std::strerror(rc)) +
                        "); it runs at normal priority");
                while (!StopRequested.load(std::memory_order_relaxed))
                    PlayLiveBlock(VSTBufferSize);
            }
        }
    } catch (...) {
        // An exception ends the playing but not the function: the steps below must still run, or
        // the threads and ports would stay open.
        song::ods("!! live play exception !!");
    }
    // The order matters. The control thread may be waiting in QueueLive, and nobody drains the
    // queue any more; clearing accepting lets it return, so that the join in StopLiveControl ends
    // soon.
    live_->accepting = false;
    StopLiveControl();
    poster_.Stop();
    try {
        // A failure here is swallowed so that RenderThread is still cleared and the host still
        // hears that play is done.
        host_->Synchronize([this] { FinishLive(); });
    } catch (...) {
    }
    RenderThread.store(nullptr);
    song::ods("Done Execute");
    // The host hands the done-playing routine to the GUI thread; waiting for it here would hold
    // up a window that frees the ended engine.
    if (mode != PlayModes::PlayKeyboard) host_->DonePlaying();
}

void TRender::RunASIO()
{
    // Here the driver asks for the blocks and this thread only watches. PlayLiveBlock sets the
    // stop event once a stop is requested; Reset clears one left from before.
    live_->stop.Reset();
    if (!plugins_.asio->Activate()) {
        Report(true, "ASIO Driver Failed!");
        return;
    }
    // A driver that stops calling (its server gone without a word) must not hold the run for
    // ever: two seconds without a block end it as a failed driver.
    uint64_t seen = live_->blocks.load();
    int quiet = 0;
    while (!live_->stop.Wait(std::chrono::milliseconds(250))) {
        const uint64_t now = live_->blocks.load();
        // Eight waits of 250 ms in a row without a new block make the two seconds. A single block
        // in between starts the count again.
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
        if (quiet >= 8) {
            Report(true, "ASIO Driver Failed!");
            break;
        }
    }
    plugins_.asio->Deactivate();
    song::ods("Done with ASIO");
}

void TRender::PlayLiveBlock(uint32_t frames) noexcept
{
    // A driver may call outside the run, and such calls do nothing. The length is cut to
    // VSTBufferSize, the size the buffers were made for.
    if (!live_ || !Playing.load(std::memory_order_relaxed) || frames == 0) return;
    frames = std::min(frames, VSTBufferSize);
    // Events are drained before rendering, so input queued by now is heard in this block. The held
    // keys are published after it, when the voices have taken the events in.
    AddEvents();
    LiveDisplay();
    RenderSubBlock(0, frames);
    CompleteBlock(frames);
    PublishKeysDown();
    live_->blocks.fetch_add(1, std::memory_order_relaxed);
    // Wakes RunASIO. The sound-card loop tests StopRequested itself.
    if (StopRequested.load(std::memory_order_relaxed)) live_->stop.Set();
}

const int16_t* TRender::StereoBuffer() const
{
    // Points at the start of the line buffers, or is null while there are none. The pointer holds
    // only until the buffers are allocated again.
    return live_ && !lineBuffers_.empty() ? lineBuffers_.data() : nullptr;
}

uint64_t TRender::LiveEventsDropped() const
{
    return live_ ? live_->dropped.load() : 0;
}

// Five times a second: the play position message and the tracks' activity.
void TRender::LiveDisplay() noexcept
{
    auto& L = *live_;
    if (--L.displayCounter > 0) return;
    // Counted in blocks: 44100 / 512 is 86, and 86 / 5 gives 17 blocks, about 197 ms. Very long
    // blocks would give 0, hence the minimum of 1.
    L.displayCounter = std::max<int>(1, int(opt_.sampleRate / VSTBufferSize) / 5);
    const int n = L.numTracks + 1;
    // Slot 0 collects voices without a track. The spans passed on below start at slot 1, so their
    // first row is track 1.
    std::fill(L.activityCounts.begin(), L.activityCounts.begin() + n, 0);
    for (int s = 0; s <= voices_->LastNote(); ++s)
        if (const WNoteWaveRec* v = voices_->Voice(s); v && v->WFirst && v->WTrack < n) ++L.activityCounts[v->WTrack];
    for (int t = 1; t < n; ++t) {
        L.activityRows[std::size_t(t)].hasChannel = HasChannel(L.tracks[std::size_t(t)].channel);
        L.activityRows[std::size_t(t)].Play = L.trackPlays[std::size_t(t)].load(std::memory_order_relaxed);
    }
    if (UpdateTrackActivity(std::span<const int>(L.activityCounts.data() + 1, std::size_t(n - 1)),
                            std::span<TrackActivityRow>(L.activityRows.data() + 1, std::size_t(n - 1)),
                            L.maxNotesTotal)) {
        for (int t = 1; t < n; ++t)
            Tracks[t].MaxNotesPlaying = uint16_t(L.activityRows[std::size_t(t)].MaxNotesPlaying);
        if (showTracks_) showTracks_->newValues.Set();
    }
    Post(platform::WindowId::SynthForm, WM_PLAYPOSITION, 0, 0);
    L.wake.Set(); // the control thread looks at the input ports
}

void TRender::PublishKeysDown() noexcept
{
    // Counted in a local array first. Storing straight into keysDown would let another thread read
    // 0 for a key that is still held.
    std::array<uint16_t, 128> down{};
    for (int s = 0; s <= voices_->LastNote(); ++s)
        if (const WNoteWaveRec* v = voices_->Voice(s); v && v->WKeyState == KEY_DOWN) ++down[v->WNote & 127];
    for (std::size_t k = 0; k < 128; ++k)
        live_->keysDown[k].store(down[k], std::memory_order_relaxed);
}

// ---- the queue ----

bool TRender::QueueLive(const LiveEvent& e)
{
    // Hands an event to the render thread and returns false if it was lost. It may sleep, so it
    // must not be called from the render thread, the one that empties the queue.
    if (!live_) return false;
    auto& L = *live_;
    // A full queue is never overwritten: wait for the next drain, for two seconds at most.
    for (int waited = 0;; ++waited) {
        if (L.queue.TryPush(e)) return true;
        if (!L.accepting.load() || waited >= 2000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Only the first loss is logged here; FinishLive reports the total.
    if (L.dropped.fetch_add(1) == 0) Log("Live input queue full: events are dropped");
    return false;
}

void TRender::QueueNote(int channel, int key, int velocity, uint8_t flags)
{
    LiveEvent e;
    e.channel = uint8_t(channel & 31);
    e.data1 = uint8_t(key & 127);
    e.kind = velocity > 0 ? LiveEvent::NoteOn : LiveEvent::NoteOff;
    // For a note-off this byte is no velocity but the number of tries left, counted down in
    // HandleLiveEvent. A velocity of 200 becomes 127.
    e.data2 = velocity > 0 ? uint8_t(std::min(velocity, 127)) : 2;
    e.flags = flags;
    e.time = NowMicros();
    QueueLive(e);
}

bool DecodeLiveMessage(int port, const uint8_t* data, std::size_t size, bool keyboard, int keyboardChannel,
                       LiveEvent& e)
{
    // Turns one raw MIDI message into an event, or returns false for what live play does not take.
    // The second port's channels follow the first's: 0x93 from port 1 becomes channel 19. In
    // keyboard mode notes move to the keyboard's channel and program changes are refused. On
    // false, e may already have been written.
    if (!data || size == 0) return false;
    const uint8_t status = data[0];
    // A message must begin with its status byte; one that starts with a data byte is refused.
    if (status < 0x80 || status >= 0xF0) return false; // system messages have no live meaning here
    const int type = status & 0xF0;
    // Program change and channel pressure carry one data byte, the other channel messages two.
    const std::size_t needed = type == 0xC0 || type == 0xD0 ? 2 : 3;
    if (size < needed) return false;
    e = LiveEvent{};
    e.channel = uint8_t((status & 15) + (port == 1 ? 16 : 0));
    e.data1 = data[1] & 0x7F;
    e.data2 = needed > 2 ? data[2] & 0x7F : 0;
    switch (type) {
    case 0xB0:
        e.kind = LiveEvent::Controller;
        return true;
    case 0xC0:
        e.kind = LiveEvent::Program;
        return !keyboard;
    case 0xE0:
        e.kind = LiveEvent::PitchBend;
        return true;
    case 0xA0:
        e.kind = LiveEvent::PolyPressure;
        return true;
    case 0x80:
    case 0x90:
        if (keyboard) e.channel = uint8_t(keyboardChannel & 31);
        // By the MIDI convention a note-on with velocity 0 is a note-off.
        if (type == 0x90 && e.data2 > 0) {
            e.kind = LiveEvent::NoteOn;
        } else {
            e.kind = LiveEvent::NoteOff;
            e.data2 = type == 0x80 ? 2 : 0; // the retry counter
        }
        return true;
    default:
        return false; // channel pressure
    }
}

void TRender::MidiInProc(int port, const uint8_t* data, std::size_t size)
{
    LiveEvent e;
    if (!live_ ||
        !DecodeLiveMessage(port, data, size, PlayMode.load() == PlayModes::PlayKeyboard, CurrMidiChnl.load(), e))
        return;
    // Stamped on arrival, before any wait for room in the queue.
    e.time = NowMicros();
    QueueLive(e);
}

// ---- the drain (render thread) ----

void TRender::AddEvents() noexcept
{
    auto& L = *live_;
    std::size_t n = 0;
    // Events held over from the last drain go first, so they stay ahead of newer input. What no
    // longer fits in the batch stays in the queue for the next block.
    for (std::size_t i = 0; i < L.heldCount; ++i)
        L.batch[n++] = L.held[i];
    L.heldCount = 0;
    for (LiveEvent e; n < L.batch.size() && L.queue.TryPop(e);)
        L.batch[n++] = e;
    if (n == 0) return;

    // A reset of all controllers comes before everything else of the drain.
    for (std::size_t i = 0; i < n; ++i) {
        LiveEvent& e = L.batch[i];
        // While the channel waits for a preset its reset is not brought forward but keeps its
        // place in the line. Consumed makes the second pass skip what was done here.
        if (e.kind == LiveEvent::Controller && e.data1 == 121 && L.waitingPreset[e.channel] == 0) {
            voices_->ResetControllers(e.channel);
            e.kind = LiveEvent::Consumed;
        }
    }
    // Input of a channel that waits for its preset stays queued, and so does all that follows it
    // on that channel, so the channel keeps its order.
    std::array<bool, 32> holding{};
    for (std::size_t i = 0; i < n; ++i) {
        LiveEvent& e = L.batch[i];
        if (e.kind == LiveEvent::Consumed) continue;
        // Kinds below NoteOff are operations and pass even while the channel waits. SetPreset
        // depends on this, because handling it is what ends the wait.
        const bool channelInput = e.kind >= LiveEvent::NoteOff;
        const std::size_t ch = e.channel & 31;
        bool keep;
        if (channelInput && (holding[ch] || L.waitingPreset[ch] > 0)) {
            // waitingPreset alone is not enough. If a note-on is held and SetPreset then clears
            // the wait within this same pass, a note-off behind it would overtake its note-on;
            // holding keeps it back until the next drain.
            holding[ch] = true;
            keep = true;
        } else {
            try {
                // An event kept by its handler does not set holding, so later input of the channel
                // goes ahead of a note-off that waits for another try.
                keep = !HandleLiveEvent(e);
            } catch (...) {
                keep = false;
            }
        }
        if (keep && L.heldCount < L.held.size())
            L.held[L.heldCount++] = e;
        else if (keep)
            L.dropped.fetch_add(1, std::memory_order_relaxed);
    }
    // An empty drain has returned above, so the wait shortens only on drains with events. As long
    // as input is being held, that is every drain.
    for (auto& w : L.waitingPreset)
        if (w > 0) --w; // a preset that never comes: play on with the old one
    const int poly = voices_->VoicePolyphony();
    polyphony.store(poly, std::memory_order_relaxed);
}

// Channel input goes to the VST instruments of the tracks on its channel, and a keyboard note to
// its track's instrument; the run plays only the instruments it set up (in keyboard mode the
// focused track's).
void TRender::SendLiveToVst(LiveEvent& e) noexcept
{
    if (!plugins_.vst || (e.flags & (LiveEvent::kPreview | LiveEvent::kVstSent)) || e.kind < LiveEvent::NoteOff)
        return;
    // The mark travels with an event that is held for a retry, so the instruments get it once
    // however often it is tried.
    e.flags |= LiveEvent::kVstSent;
    if (!plugins_.vst->HasInstruments()) return;
    auto& L = *live_;
    const int ch = e.channel & 31;
    EventRec v;
    // The kind is used directly as the event code, so the channel kinds of LiveEvent have to keep
    // the values that Ctrl uses.
    v.Ctrl = e.kind;
    v.Note = e.data1;
    // data2 of a note-off is the retry counter and must not reach an instrument as a velocity.
    v.Vel = e.kind == LiveEvent::NoteOff ? 0 : e.data2;
    v.aChnl = int8_t(ch);
    // Two 7-bit halves, low one first, moved to a signed range: 0 and 64 give 8192 - 8192 = 0, the
    // centre. The range is -8192 to 8191.
    if (e.kind == LiveEvent::PitchBend) v.Pointr = int32_t(e.data1 | e.data2 << 7) - 8192;
    for (int t = 1; t <= L.numTracks; ++t) {
        const auto& lt = L.tracks[std::size_t(t)];
        if (!lt.vst || (lt.channel != ch && t != e.track)) continue;
        v.Track = uint8_t(t);
        plugins_.vst->QueueEvent(v, lt.transpose, 0);
    }
}

bool TRender::HandleLiveEvent(LiveEvent& e) noexcept
{
    // Carries out one event on the voices. True means it is finished; false, which only a note-off
    // returns, asks AddEvents to keep it for the next drain.
    auto& L = *live_;
    const int ch = e.channel & 31;
    SendLiveToVst(e);
    switch (e.kind) {
    case LiveEvent::NoteOff: {
        const int track = CloseNotes(ch, e.data1);
        if (track < 0) {
            // Not sounding (yet): tried again on the next drains, then dropped.
            if (e.data2 == 0) {
                e.data2 = 2;
                return false;
            }
            return --e.data2 == 0;
        }
        // Ends the layers that the note-on started, each on its own channel.
        if (track > 0 && track <= L.numTracks) {
            const auto& lt = L.tracks[std::size_t(track)];
            for (uint8_t i = 0; i < lt.layerCount; ++i)
                CloseNotes(L.tracks[std::size_t(lt.layers[i])].channel, e.data1);
        }
        return true;
    }
    case LiveEvent::NoteOn: {
        const bool preview = e.flags & LiveEvent::kPreview;
        // The option belongs to the voices as a whole, so it is changed for this note and its
        // layers and set back to true afterwards.
        voices_->Options.UsePresetData = !(e.flags & LiveEvent::kRawData);
        // A preview keeps its track even when that is 0. Input from a port names no track and
        // takes the channel's first one with programs.
        const int track = preview || e.track != 0 ? e.track : L.channels[std::size_t(ch)].progTrack;
        AddNotes(ch, e.data1, e.data2, track, preview);
        if (!preview && track > 0 && track <= L.numTracks) {
            const auto& lt = L.tracks[std::size_t(track)];
            for (uint8_t i = 0; i < lt.layerCount; ++i) {
                const int layer = lt.layers[i];
                AddNotes(L.tracks[std::size_t(layer)].channel, e.data1, e.data2, layer, false);
            }
        }
        voices_->Options.UsePresetData = true;
        return true;
    }
    case LiveEvent::Controller: {
        const int track = L.channels[std::size_t(ch)].track;
        ControllerEvent ce{int8_t(ch), e.data1, e.data2, 0, uint8_t(track), false};
        voices_->ApplyController(ce, false);
        switch (e.data1) {
        case 0:
        case 7:
        case 8:
        case 10:
        case 32:
            // Controller and value share one number: controller 7 with value 100 is sent as 7 +
            // 100 * 65536 = 6553607. Just the bank, volume, balance and pan controllers are
            // reported.
            if (track > 0) Post(platform::WindowId::MainForm, WM_CONTROLLERCHANGE, track, e.data1 + e.data2 * 65536);
            break;
        default:
            break;
        }
        return true;
    }
    case LiveEvent::Program: {
        if (L.channels[std::size_t(ch)].lockPreset) return true;
        LiveState::ProgramRequest r;
        r.channel = uint8_t(ch);
        r.program = e.data1;
        // The bank is copied now, because the control thread resolves the request later, when the
        // channel may already have been given another bank.
        r.bank = voices_->LiveBank[std::size_t(ch)];
        r.changed = !SameProgram(L.presets[std::size_t(ch)], r.program, r.bank);
        // An unchanged program is still requested, since the control thread also updates the
        // display, but the channel does not wait for it. If the request finds no room, no wait
        // begins and the old preset plays on.
        if (L.requests.TryPush(r)) {
            if (r.changed) L.waitingPreset[std::size_t(ch)] = LiveState::kPresetPatience;
            L.wake.Set();
        } else {
            L.dropped.fetch_add(1, std::memory_order_relaxed);
        }
        return true;
    }
    case LiveEvent::PitchBend:
        // The voices take the unsigned 14-bit value, 0 to 16383 with 8192 as the centre, unlike
        // the signed one sent to instruments.
        voices_->PitchBend(ch, e.data1 | e.data2 << 7, false);
        return true;
    case LiveEvent::PolyPressure:
        voices_->PolyAftertouch(ch, e.data1, e.data2);
        return true;
    case LiveEvent::SetPreset:
        // The preset may be null; AddNotes then starts nothing on this channel. Clearing the wait
        // lets the held input through.
        L.presets[std::size_t(ch)] = e.preset;
        voices_->SetChannelPreset(ch, e.preset);
        L.waitingPreset[std::size_t(ch)] = 0;
        return true;
    case LiveEvent::AllKeysOff:
        voices_->CutAll();
        if (plugins_.vst) plugins_.vst->AllNotesOff();
        return true;
    case LiveEvent::SetLiveBank:
        voices_->LiveBank[std::size_t(ch)] = e.data1;
        return true;
    case LiveEvent::ResetVariation:
        voices_->CSoundVariation[std::size_t(ch)] = 0;
        voices_->CGeneralController5[std::size_t(ch)] = 0;
        voices_->CGeneralController6[std::size_t(ch)] = 0;
        return true;
    case LiveEvent::BlockSize:
        if (plugins_.vst) plugins_.vst->BlockSizeChanged(VSTBufferSize);
        return true;
    case LiveEvent::PortGone:
        // Its note-offs will never come: every note of its channels ends, held or not.
        for (int c = 16 * (e.data1 & 1); c < 16 * (e.data1 & 1) + 16; ++c) {
            // The port number picks 16 channels: 0 to 15 for port 0, 16 to 31 for port 1. The
            // pedal is lifted before the release so that it cannot hold the notes on.
            voices_->CHoldPedal[std::size_t(c)] = false;
            voices_->ReleaseChannel(c);
        }
        return true;
    default:
        return true;
    }
}

// A live note-on: the channel's preset (or the previewed one) through the voices. Tracks played by
// a VST instrument take no live notes.
void TRender::AddNotes(int channel, int key, int velocity, int track, bool preview) noexcept
{
    auto& L = *live_;
    if (!HasChannel(channel)) return;
    ChannelHasNoteData[std::size_t(channel)] = true;
    banks::RPresetData* preset = L.presets[std::size_t(channel)];
    // Without a preset that has at least two entries in Layers there is nothing to start.
    if (!preset || preset->Layers.size() < 2) return;
    // A track number outside the snapshot plays as track 0, with no tuning and no transposition. A
    // preview leaves out tuning and transposition as well, and sounds even if its track is
    // switched off.
    const bool known = track > 0 && track <= L.numTracks;
    if (!preview && known && !L.trackPlays[std::size_t(track)].load(std::memory_order_relaxed)) return;
    NoteOnEvent ev;
    ev.Note = uint8_t(key & 127);
    ev.Vel = uint8_t(velocity & 127);
    ev.Track = uint8_t(known ? track : 0);
    ev.aChnl = int8_t(channel);
    const float pitch = preview || !known ? 1.0f : L.tracks[std::size_t(track)].fineTune;
    const int8_t transpose = preview || !known ? 0 : L.tracks[std::size_t(track)].transpose;
    WNoteWaveRec* wtr = nullptr;
    // StartNote hands back a list of voices. If the note does not start, that list has to be given
    // back here; otherwise ActivateNote takes it.
    if (voices_->StartNote(ev, preset, false, false, pitch, transpose, wtr) == 0 || !wtr) {
        voices_->FreeVoiceList(wtr);
        return;
    }
    // A repeated preview of a key replaces the one still sounding. The cut comes before
    // ActivateNote, so it is aimed at the older voices.
    if (preview)
        for (int s = 0; s <= voices_->LastNote(); ++s)
            if (WNoteWaveRec* v = voices_->Voice(s); v && v->WChnl == channel && v->WNote == ev.Note)
                voices_->CutVoice(*v, true);
    voices_->ActivateNote(wtr, ev, preview ? NoteStartMode::Preview : NoteStartMode::Live);
}

// A live note-off; the track of the first voice found, or -1 when none was held.
int TRender::CloseNotes(int channel, int key) noexcept
{
    if (!HasChannel(channel)) return -1;
    // Keeps 0 apart from -1: 0 is a note that ended but had no track, -1 means that nothing was
    // held.
    int track = 0;
    return voices_->KeyOff(channel, key & 127, &track) > 0 ? track : -1;
}

// ---- the control thread: program changes resolved through the GUI thread ----

void TRender::StartLiveControl()
{
    live_->control = std::thread([this] { LiveControlLoop(); });
}

void TRender::StopLiveControl()
{
    // Does nothing when the thread never started or was already joined. The quit flag is set
    // before the wake, so the woken loop finds it.
    if (!live_ || !live_->control.joinable()) return;
    live_->controlQuit = true;
    live_->wake.Set();
    live_->control.join();
}

void TRender::LiveControlLoop()
{
    // Resolves program changes away from the render thread, which must not wait for the GUI. It
    // has no timer: program requests, the display step of the run and StopLiveControl wake it, and
    // each wake handles the waiting requests and then looks at the ports.
    auto& L = *live_;
    for (;;) {
        L.wake.Wait();
        for (LiveState::ProgramRequest r; !L.controlQuit.load() && L.requests.TryPop(r);) {
            banks::RPresetData* preset = nullptr;
            // The lambda writes the local preset by reference, so this relies on Synchronize
            // returning only after the GUI thread has run it.
            host_->Synchronize([&] {
                preset = MidiIn_FindPreset(r.channel, r.program, r.bank);
                DecodePresetSamples(preset);
                for (int t = 1; t <= song::NumTracks; ++t)
                    if (Tracks[t].MidiChnl == r.channel) {
                        Tracks[t].HasProgChange = true;
                        song::Host().Show_Preset(t, Tracks[t].currProg);
                    }
            });
            if (!r.changed) continue;
            LiveEvent e;
            e.kind = LiveEvent::SetPreset;
            e.channel = r.channel;
            // A null result is sent too, because the channel waits for this event.
            e.preset = preset;
            QueueLive(e);
        }
        if (L.controlQuit.load()) return;
        CheckLivePorts();
    }
}

// An input whose source went away (a device unplugged, a program that closed its port) would
// leave its held notes sounding for ever.
void TRender::CheckLivePorts()
{
    auto& L = *live_;
    std::lock_guard lock(L.portsMutex);
    for (int p = 0; p < 2; ++p) {
        auto& port = L.ports[std::size_t(p)];
        // portGone makes the loss of a port reported once. A port that was closed on purpose does
        // not count as gone.
        if (L.portGone[std::size_t(p)] || !port.IsOpen() || port.SourcePresent()) continue;
        L.portGone[std::size_t(p)] = true;
        Log("MIDI input port " + std::to_string(p + 1) + " went away: its notes are released");
        LiveEvent e;
        e.kind = LiveEvent::PortGone;
        e.data1 = uint8_t(p);
        QueueLive(e);
    }
}

// ---- keyboard operations (GUI thread) ----

void TRender::PlayOneNote(int, int, int Chnl, bool Preview, bool UsePresetData, int Velocity, int Note)
{
    // Queues one key press or release from the on-screen keyboards. A press first works out its
    // channel, track and preset, and queues a changed preset ahead of the note; a release reuses
    // the channel of the last press.
    if (!live_ || !Playing.load()) return;
    auto& L = *live_;
    ILiveSources fallback;
    ILiveSources& sources = plugins_.liveSources ? *plugins_.liveSources : fallback;
    const int focused = sources.FocusedTrack();
    const bool focusedKnown = focused >= 1 && focused <= song::NumTracks;
    uint8_t flags = 0;
    int track = 0;
    banks::RPresetData* preset = nullptr;
    bool newPreset = false;
    if (Preview) {
        const int own = focusedKnown ? Tracks[focused].MidiChnl : 0;
        // A channel given by the caller goes first, then the focused track's, then 0. Only the low
        // five bits count, so 35 means channel 3.
        CurrMidiChnl = Chnl >= 0 ? Chnl & 31 : own >= 0 ? own : 0;
        flags = LiveEvent::kPreview;
        track = focusedKnown ? focused : 0;
        if (Velocity > 0) {
            preset = sources.PreviewPreset();
            DecodePresetSamples(preset);
            newPreset = true;
        }
    } else if (Velocity <= 0) {
        // A release goes where the note went, whatever has the focus now.
        track = focusedKnown ? focused : 0;
        if (!UsePresetData) flags |= LiveEvent::kRawData;
    } else {
        if (!focusedKnown) return;
        track = focused;
        // A key played on a layer track goes to its parent, and the note-on there starts the
        // parent's layers.
        if (track > song::NumMidiTracks && Tracks[track].ParentTrack >= 1 &&
            Tracks[track].ParentTrack <= song::NumTracks)
            track = Tracks[track].ParentTrack;
        const int ch = Tracks[track].MidiChnl;
        if (!HasChannel(ch)) return;
        if (!UsePresetData) flags |= LiveEvent::kRawData;
        CurrMidiChnl = ch;
        preset = KeyboardPreset(track);
        newPreset = true;
        // Queued ahead of the preset and the note, since the render thread takes events in order
        // and the note must start with the variation cleared.
        LiveEvent reset;
        reset.kind = LiveEvent::ResetVariation;
        reset.channel = uint8_t(ch);
        QueueLive(reset);
    }
    const int ch = CurrMidiChnl.load() & 31;
    if (newPreset && preset != L.guiPresets[std::size_t(ch)]) {
        LiveEvent set;
        set.kind = LiveEvent::SetPreset;
        set.channel = uint8_t(ch);
        set.preset = preset;
        // Recorded only once the event is in the queue; after a loss the next key press sends the
        // preset again.
        if (QueueLive(set)) L.guiPresets[std::size_t(ch)] = preset;
    }
    LiveEvent note;
    note.channel = uint8_t(ch);
    note.data1 = uint8_t(Note & 127);
    note.kind = Velocity > 0 ? LiveEvent::NoteOn : LiveEvent::NoteOff;
    note.data2 = Velocity > 0 ? uint8_t(std::min(Velocity, 127)) : 2;
    note.flags = flags;
    // The track travels in one byte, so larger numbers are held at 255.
    note.track = uint8_t(std::clamp(track, 0, 255));
    note.time = NowMicros();
    QueueLive(note);
}

void TRender::KeyOff(int key)
{
    // An instrument's held keys are its own: its release always goes out.
    if (IsNotPlaying(key) || liveVst_) QueueNote(CurrMidiChnl.load(), key, 0, 0);
}

bool TRender::IsNotPlaying(int key) const
{
    // True while at least one voice is held down on this key, on whatever channel. It shows the
    // state after the last finished block, so a key pressed since then is not yet counted.
    return live_ && key >= 0 && key < 128 && live_->keysDown[std::size_t(key)].load(std::memory_order_relaxed) > 0;
}

void TRender::AllLiveKeysOff()
{
    if (!live_ || !Playing.load()) return;
    // Goes through the queue, because the voices are worked by the render thread.
    LiveEvent e;
    e.kind = LiveEvent::AllKeysOff;
    QueueLive(e);
}

void TRender::ResetBanks()
{
    if (!live_) return;
    auto& L = *live_;
    std::shared_ptr<banks::TSf2Riff> defaultSf2 = song::Host().DefaultSf2();
    for (int c = 0; c < 32; ++c) {
        LiveEvent bank;
        bank.kind = LiveEvent::SetLiveBank;
        bank.channel = uint8_t(c);
        bank.data1 = DefaultLiveBank(c);
        QueueLive(bank);
        const int t = L.channels[std::size_t(c)].track;
        if (t == 0 || !defaultSf2) continue;
        const banks::RPresetData* now = L.guiPresets[std::size_t(c)];
        banks::RPresetData* preset = nullptr;
        std::shared_ptr<banks::TSf2Riff> sf2 = defaultSf2;
        // Keeps each channel's program number, or 0 if it had no preset, and looks it up in the
        // default SoundFont with the channel's default bank. Channels without a track get only the
        // bank reset.
        song::Host().Find_Preset(t, sf2, now ? now->Preset : 0, DefaultLiveBank(c), false, false, preset, true);
        DecodePresetSamples(preset);
        LiveEvent set;
        set.kind = LiveEvent::SetPreset;
        set.channel = uint8_t(c);
        set.preset = preset;
        if (QueueLive(set)) L.guiPresets[std::size_t(c)] = preset;
    }
}

void TRender::NewPreset(int track)
{
    if (!live_ || track < 1 || track > song::NumTracks) return;
    auto& tr = Tracks[track];
    if (!HasChannel(tr.MidiChnl) || tr.Progs.empty()) return;
    const auto& prog = tr.Progs[std::min<std::size_t>(tr.currProg, tr.Progs.size() - 1)];
    banks::RPresetData* preset = prog.PPreset;
    const std::size_t ch = std::size_t(tr.MidiChnl);
    // The same preset again stops here, so nothing goes to the external port either.
    if (preset == live_->guiPresets[ch]) return;
    DecodePresetSamples(preset);
    LiveEvent set;
    set.kind = LiveEvent::SetPreset;
    set.channel = uint8_t(ch);
    set.preset = preset;
    if (QueueLive(set)) live_->guiPresets[ch] = preset;
    // The port gets the low four bits of the channel: channel 19 is sent as 0xC3.
    if (tr.MidiOutPort > 0 && plugins_.midiOut && plugins_.midiOut->IsOpen(tr.MidiOutPort))
        plugins_.midiOut->Send(tr.MidiOutPort, uint8_t(0xC0 | (ch & 15)), prog.DefPreset, 0);
}

void TRender::CloseMidiInPort(int port)
{
    if (!live_ || !Playing.load() || (port != 0 && port != 1)) return;
    std::lock_guard lock(live_->portsMutex);
    live_->ports[std::size_t(port)].Close();
}

void TRender::DriverReset()
{
    if (!live_) return;
    // Queued so that the instruments hear of the block size from the render thread, between two
    // blocks and not during one.
    LiveEvent e;
    e.kind = LiveEvent::BlockSize;
    QueueLive(e);
}

} // namespace engine
