#pragma once
// TRender: the engine thread of a song run (mode PlayMidiFile). Construction prepares the run on
// the calling (GUI) thread: synthesiser state, output files, audio tracks, the play list and the
// wave-out device. The thread then walks the play list, renders blocks of 2048 frames through
// the mixing chain and writes them to the sound card and/or the output files; the end of play
// completes the files and frees the run.
//
// Use:
//   auto* r = TRender::Create(PlayModes::PlayMidiFile, toFile, toLine, fromList, options, host, plugins);
//   ... r->Stop() to end early; RenderThread becomes nullptr when the thread has ended;
//   TRender::WaitAndFree() (or Join + delete) reclaims it.
// The windows read the public fields below; the ones they write are atomics.
#include "engine/DisplayThreads.h"
#include "engine/Follower.h"
#include "engine/LivePlay.h"
#include "engine/OutputFiles.h"
#include "engine/PlayList.h"
#include "engine/Recording.h"
#include "engine/RenderHost.h"
#include "engine/Voices.h"
#include "platform/MappedFile.h"
#include "platform/RealTimePoster.h"
#include "platform/WaveOut.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace engine {

enum class PlayModes { NotPlaying, PlayMidiFile, PlayKeyboard, LiveMidiInput };

// Beat display data.
struct TEventTime
{
    float AtTime = 0;
    uint32_t BeatEx = 0;
    uint32_t EventStart = 0;
    int16_t Polyp = 0;
};

class TRender;
struct LiveState;

// The running engine, or nullptr when idle.
extern std::atomic<TRender*> RenderThread;
extern std::atomic<bool> StopRequested;
extern std::atomic<bool> PlaybackEnded;
extern std::atomic<bool> PlaybackPaused;
extern std::atomic<bool> AbortRender;
extern std::atomic<int> MaxVoicesUsed;
extern std::atomic<int> MaxLevelL, MaxLevelR;
// The event list is shown and follows the play position (the follower sends it the events heard).
extern std::atomic<bool> EventListFollows;

// Worker count for the multi-core option: max(2, processors), at most 8; 1 when off.
int WorkerCountFor(bool useMultiCores, unsigned processors);

class TRender
{
  public:
    static constexpr uint32_t kSongBlock = 2048;
    // Sub-blocks with less work than this (voices x frames, some tens of microseconds on one core)
    // are rendered without the workers: handing out the lanes and waiting for the last costs more.
    static constexpr uint32_t kMinParallelWork = 16384;

    // Prepares the run and starts the thread (unless preparation failed: the thread then ends
    // at once). The object lives until WaitAndFree.
    static TRender* Create(PlayModes aMode, bool toFile, bool toLine, bool fromList,
                           const RenderOptions& options, RenderHost* host = nullptr,
                           RenderPlugins plugins = {});
    ~TRender();
    TRender(const TRender&) = delete;
    TRender& operator=(const TRender&) = delete;

    // Asks the engine to stop and returns at once.
    void Stop();
    // Waits for the thread to end and frees the engine. A run given up because a plug-in did not
    // answer is left as it is: its thread may still be inside that plug-in.
    static void WaitAndFree(TRender* r);
    // A plug-in call did not return in time and the run was given up (see PlugInHung).
    bool GivenUp() const { return givenUp_.load(std::memory_order_acquire); }

    // ---- fields the windows read or write ----
    std::atomic<bool> GoForward{false};
    std::atomic<uint32_t> GoToPos{0};
    std::atomic<float> MetroVol{0.5f};
    std::atomic<int> NumLoops{0};
    std::atomic<bool> LoopForever{false};
    std::atomic<bool> ExecLoop{false};
    std::atomic<PlayModes> PlayMode{PlayModes::NotPlaying};
    std::atomic<bool> Playing{false};
    bool LiveMode = false;
    std::atomic<bool> waveOutLine{false};
    std::atomic<bool> waveOutFile{false};
    bool testMode = false;
    bool PlayingFromList = false;
    std::atomic<int32_t> LastEvent{-1};
    int DefBankCC = 0;
    uint32_t VSTBufferSize = kSongBlock;
    std::atomic<int> maxLevelL{0}, maxLevelR{0};
    std::atomic<int> polyphony{0};
    // Output buffers queued behind the one being heard (set before the first level message).
    uint32_t QueuedOutputBuffers() const { return OutputBufferCount; }

    // ---- results of a run (read after it ended) ----
    uint64_t FramesRendered() const { return framesToFile_ + framesToLine_ * (framesToFile_ == 0); }
    uint64_t FramesWritten() const { return framesToFile_; }
    // Frames the sound card had played when the run closed it, and frames handed to it.
    uint64_t LineFramesPlayed() const { return lineFramesPlayed_; }
    // Times the sound card ran dry during the run (read once the run has ended).
    uint64_t LineUnderruns() const { return lineUnderruns_; }
    uint64_t LineFramesQueued() const { return framesToLine_; }
    const std::vector<std::string>& OutputFileNames() const { return outputNames_; }
    bool OutputFailed() const { return outputFailed_; }
    int WorkerCount() const { return workerCount_; }
    const std::vector<std::string>& Messages() const { return messages_; }
    // The audio track this run recorded into (0 none) and how the recording ended.
    int RecordedTrack() const { return recordedTrack_; }
    // Bytes recorded so far (GUI thread, while the run records).
    uint64_t TotBytesRecorded() const
    {
        return recording_ ? recording_->DataBytes() : recordResult_.dataBytes;
    }
    const WaveRecording::Result& RecordingResult() const { return recordResult_; }

    // Public operations of the song run.
    void SetTempo(int32_t tempo);
    // The other-options page while a song plays (taken at the next block): the output gain (not
    // during a fade-out, which owns it), and the metronome switched on or off.
    void SetOutputGain(float gain) { gainRequest_.store(gain, std::memory_order_relaxed); }
    void SetMetronome(bool on) { metronomeRequest_.store(on ? 1 : 2, std::memory_order_relaxed); }
    void GoForwardToPos(uint32_t tick, bool resetWaveOut);
    // From the windows while playing (applied by the engine thread at its next sub-block).
    void VolumeTrack(int track);
    void ChangePan(int channel, int newPan);
    void AllTrackNotesOff(int track);
    // The follower's play position while a song plays to the speakers (never published otherwise).
    const PlayPositionBoard& Position() const { return position_; }
    // From the windows while a song plays; the engine takes them at its next entry and passes
    // them on to its follower. A new speed factor (0.1 .. 10), a new stop tick (0: the song's
    // end; kept while the range loops), the loop switched on or off.
    void SetSpeedFactor(double factor);
    void SetStopTick(uint32_t tick);
    void SetLoop(bool on);
    // Output buffers queued ahead of what is heard (the level display keeps one block more).
    uint32_t OutputBuffers() const { return OutputBufferCount; }
    // The master gains the final output applies, read at every block.
    std::atomic<float> MasterVolL{1}, MasterVolR{1};

    // ---- live play (LivePlay.h) ----
    bool UseASIO = false;
    std::atomic<int> CurrMidiChnl{0};
    // Keyboards, piano-roll keys and the bank preview (GUI thread, only while playing): a note-on
    // (velocity above 0) or note-off of the focused track's sound, or of the previewed preset.
    // Layer and Split are not used here.
    void PlayOneNote(int Layer, int Split, int Chnl, bool Preview, bool UsePresetData, int Velocity,
                     int Note);
    // Releases a keyboard key while it still sounds held.
    void KeyOff(int key);
    // True while a voice of the key is held down (despite the name).
    bool IsNotPlaying(int key) const;
    // Everything silent at the next block.
    void AllLiveKeysOff();
    // Back to the default live banks and the default SoundFont's presets.
    void ResetBanks();
    // The track got a new preset while playing.
    void NewPreset(int track);
    void CloseMidiInPort(int port);
    // The MIDI-input callback of both ports (port 0 or 1); any thread.
    void MidiInProc(int port, const uint8_t* data, std::size_t size);
    // The low-latency driver's thread: one block of `frames` (up to VSTBufferSize) into the
    // stereo buffer.
    void PlayLiveBlock(uint32_t frames) noexcept;
    // The block just rendered: interleaved 16-bit stereo; nullptr outside live play.
    const int16_t* StereoBuffer() const;
    // Live input the full queue turned away.
    uint64_t LiveEventsDropped() const;
    // The low-latency driver was opened again (GUI thread).
    void DriverReset();
    uint32_t SampleRate() const { return opt_.sampleRate; }

  private:
    TRender(PlayModes aMode, bool toFile, bool toLine, bool fromList, const RenderOptions& options,
            RenderHost* host, RenderPlugins plugins);
    void Execute();
    void Report(bool isError, const std::string& text);
    void Log(const std::string& text);

    // Set-up.
    bool PrepareMidiFile();
    void InitSynthState();
    void CreateVSTBuffers(bool full);
    void CannotPlay();
    bool OpenOutputFiles();
    bool CreateFile(int channel, const std::string& fileName);
    void OpenAudioTracks();
    bool PrepareRecording();
    bool OpenRecording();
    void FinishRecording();
    bool OpenWaveOut();
    void StartWorkers();
    void StopWorkers();
    // Set-up work spread over the workers: task(thread, threads) runs on the calling thread (0) and
    // on every worker (1 and up) at once; returns when all are done. Without workers it runs here
    // alone (thread 0 of 1).
    void RunOnWorkers(const std::function<void(int, int)>& task);
    // RunOnWorkers for set-up written for any number of threads (the tables, the effects).
    SpreadWork OnWorkers()
    {
        return [this](const std::function<void(int, int)>& task) { RunOnWorkers(task); };
    }
    // The same on the workers alone (task(thread, threads) with the workers numbered from 0), while
    // the engine thread goes on with set-up of its own; FinishSetupOnWorkers waits for it. Asking
    // the workers for anything else (set-up, a job, stopping them) first waits for it too.
    void StartOnWorkers(std::function<void(int, int)> task);
    void FinishSetupOnWorkers();
    void HandSetupToWorkers(const std::function<void(int, int)>& task, bool withoutEngine);
    void WaitForSetupOnWorkers();
    // The samples the play list's walk noted, decoded by all threads before the first block.
    void LoadNotedSamples();

    // Dispatch loop.
    void RenderExec();
    void InitExec(double& acc, uint64_t& startPos);
    bool AdvanceToNext(double& acc);
    bool QuietSincePreviousEntry() const;
    void GoForwardToLoopStart(double& acc);
    void TakeWindowRequests();
    // Where the notes begun before the stop tick end (StopAtEx, LastEventEx).
    void FindRangeEnd();
    // Automation: the points due by a tick take effect; after a seek the values in force there.
    void ApplyAutomation(uint32_t tick);
    void SeekAutomation(uint32_t tick);
    void EndHandling(bool endedBySilence);
    int64_t FramesFor(double ticks) const;
    void Dispatch(EventRec& e);
    void DispatchNoteOn(EventRec& e);
    void DispatchNoteOff(EventRec& e);
    static bool MayWaitForLanes(const EventRec& e);
    // A pitch bend or a mod-wheel move queued for the lanes instead of dispatched with the voices
    // settled (when nothing it touches needs them settled).
    bool WaitsForLanes(const EventRec& e);
    void ReplaySilently(const EventRec& e);
    bool InPlayRange(const EventRec& e) const;

    // Mixing chain.
    // Renders the frames up to the next event; with `mayWait`, the last sub-block may stay in the
    // span for the note-off that follows.
    void PlayNotes_Complete(bool mayWait = false);
    float VoiceEndThreshold() const;
    void RenderSubBlock(uint32_t from, uint32_t to);
    // Sub-blocks with only song note-offs between them wait in the span and go to the lanes in one
    // job: a dense song has a note-off every few dozen frames, and a job per sub-block spent much of
    // the workers' time in starting and joining. The lanes release the voices between the parts.
    void QueueSubBlock(uint32_t from, uint32_t to);
    void FlushSpan();
    // The span rendered and every queued note-off applied: for anything that reads or changes voices.
    void SettleVoices();
    void CompleteBlock(uint32_t frames);
    // Silences frames [from, to) of channel c's buffers.
    void ClearFrames(std::size_t c, uint32_t from, uint32_t to);
    void HandleAudioTracks(uint32_t frames);
    void HandleChannelFiles(uint32_t frames);
    void HandleChannelVolumes(uint32_t frames) noexcept;
    void HandleFinalOutput(uint32_t frames);
    void SteadyFrames(uint32_t frames, const float* mainL, const float* mainR, float gL, float gR, int16_t* line,
                      float* fl, float* fr, int& peakL, int& peakR);
    // One output frame further on the tick clock the event positions are counted in.
    void CountTickFrame()
    {
        if (--samplesPerTickWCtr == 0) {
            samplesPerTickWCtr = samplesPerTickW;
            ++NextEventStart;
        }
    }
    // CountTickFrame n times over, worked out at once.
    void CountTickFrames(uint32_t n)
    {
        if (samplesPerTickWCtr == 0 || samplesPerTickW == 0) { // a clock not set: its counter wraps
            while (n-- > 0)
                CountTickFrame();
            return;
        }
        if (n < samplesPerTickWCtr) {
            samplesPerTickWCtr -= n;
            return;
        }
        const uint32_t after = n - samplesPerTickWCtr; // the frames after the first tick
        NextEventStart += 1 + after / samplesPerTickW;
        samplesPerTickWCtr = samplesPerTickW - after % samplesPerTickW;
    }
    void WriteFileBlock(TChnlFile& f, uint32_t frames);
    void WriteLineBlock(uint32_t frames);
    // Window messages from the run go through the poster: the render loop never locks.
    void Post(platform::WindowId to, uint32_t msg, intptr_t w, intptr_t l) { poster_.Post({to, msg, w, l}); }
    void LetLineRunOut();
    void NoteLineUnderruns();
    void ResetLineOutput();
    void WorkerLoop(int w);
    void WakeWorker(int w);
    void SleepUntilWoken(int w, uint32_t seen);
    bool RenderLanes();
    void RenderClaimedLanes(uint64_t job, int thread);
    void AddLane(int lane, uint32_t from, uint32_t to);
    bool SumClaimedChannels(uint64_t job);
    void SumChannel(int channel, uint32_t from, uint32_t to);
    void ApplyChannelGain(int channel, uint32_t from, uint32_t to);
    template <typename Done>
    bool WaitUntil(Done done);

    // VST instruments and effects of the run (VstRun.cpp).
    void BeginVstRun();
    bool liveVst_ = false; // GUI thread: a live run plays VST instruments (their keys are not counted)
    void SendLiveToVst(LiveEvent& e) noexcept;
    void NotesOffVSTInstruments(bool renderTail);

    // End of play.
    void FinishMidiFile();
    // The watchdog's thread: a plug-in call of this run did not return in time.
    void PlugInHung(const std::string& plugIn);
    // GUI thread: the end of a run given up, without what its thread may still reach.
    void FinishGivenUpRun(const std::string& plugIn);
    // The song's tempo, time signature and program cursors as they were before the run.
    void RestoreSongState();
    void CloseOutputFiles();

    // Live play.
    bool StartLive();
    void FinishLive();
    void RunLive();
    void RunASIO();
    bool OpenLiveOutput();
    void OpenPort(int device, int index);
    void TakeLiveSnapshot();
    void StartLiveControl();
    void StopLiveControl();
    void LiveControlLoop();
    void CheckLivePorts();
    bool QueueLive(const LiveEvent& e);
    void QueueNote(int channel, int key, int velocity, uint8_t flags);
    banks::RPresetData* KeyboardPreset(int track);
    void AddEvents() noexcept;
    bool HandleLiveEvent(LiveEvent& e) noexcept;
    void AddNotes(int channel, int key, int velocity, int track, bool preview) noexcept;
    int CloseNotes(int channel, int key) noexcept;
    void LiveDisplay() noexcept;
    void PublishKeysDown() noexcept;

    // ---- state ----
    RenderOptions opt_;
    RenderHost* host_;
    RenderPlugins plugins_;
    std::unique_ptr<IRenderEffects> ownEffects_; // the equaliser and reverb when the caller installs none

    // A run to the speakers: the follower keeps displays and MIDI-out ports in step with what is
    // heard, and two small threads post the level and track displays.
    class RunFollowerHost final : public FollowerHost
    {
      public:
        bool Stopping() override { return StopRequested.load(); }
        bool ScrollEventList() override { return EventListFollows.load(std::memory_order_relaxed); }
        void TrackActivity() override
        {
            if (auto* t = tracks.load()) t->newValues.Set();
        }
        std::atomic<TShowTracks*> tracks{nullptr};
    };
    void StartDisplayThreads();
    void StopDisplayThreads();
    RunFollowerHost followerHost_;
    SteadyFollowerClock followerClock_, volClock_;
    std::unique_ptr<TPlayRealtime> follower_;
    PlayPositionBoard position_;
    std::unique_ptr<TShowVolThread> showVol_;
    std::unique_ptr<TShowTracks> showTracks_;
    std::thread thread_;
    std::atomic<bool> givenUp_{false};
    std::vector<std::string> messages_;

    std::unique_ptr<VoiceEngine> voices_;
    PlayListResult list_;
    std::array<banks::RPresetData*, 32> Presets{};
    std::array<int16_t, 32> currMidiProg{};
    std::array<bool, 32> ChannelHasNoteData{};
    std::vector<uint16_t> savedCurrProg_;

    // Requests of the windows (see SetSpeedFactor) and what the run plays with now.
    std::atomic<double> newFactor_{0};
    std::atomic<int64_t> newStopTick_{-1};
    std::atomic<int> newLoop_{-1};
    double runFactor_ = 1;
    int32_t loopStart_ = 0;
    std::vector<int32_t> noteOffIndex_; // per list entry: the index of a note-on's note-off, or -1
    std::array<std::size_t, 3> autoCursor_{};

    // Timing.
    float samplesPerTickFactor = 0;
    float samplesPerTick = 0;
    uint32_t samplesPerTickW = 0, samplesPerTickWCtr = 0;
    int32_t Tempo0 = 500000;
    int32_t BeatsPerBar0 = 4;
    int64_t EventDelay = 0;
    int32_t NextEvent = 0;
    uint32_t NextEventStart = 0;
    uint64_t NextEventPos = 0;
    uint64_t VSTi_FrameStart = 0;
    uint32_t PlayStartTick = 0, PlayStopTick = 0, RunStartTick = 0;
    uint32_t StopAtEx = 0;
    int32_t LastEventEx = 0;
    int32_t LastBarWhen = 0;
    bool StoppedAtMark = false;
    int64_t stretchFrames_ = 0; // frames from the previous entry to the current one
    uint64_t quietFrames_ = 0;  // output frames since the last audible one
    bool rangeFlag_ = true;
    uint32_t initialSilence = 0;
    bool shiftUndone_ = true;
    float OutputGain = 1;
    bool NoVolumeCtrl = true;
    bool MetronomeToFile = false;
    int32_t MetronomePos = -2;
    std::atomic<float> gainRequest_{-1.0f}; // -1: none
    std::atomic<int> metronomeRequest_{0};  // 0 none, 1 on, 2 off
    uint32_t MetroSoundBufIx = 0;
    TFadeOutNow MidiFadeOutNow;
    int LevelSkipCounter = 0;

    // Blocks.
    uint32_t VSTIx = 0, bMax = 0;
    // 32 x 2 x block per voice lane; lane 0's are the channel buffers themselves. Zeroed by the
    // system page by page: the lanes a light song never uses take no memory.
    struct FreeFloats
    {
        void operator()(float* p) const { std::free(p); }
    };
    std::unique_ptr<float[], FreeFloats> chnlMem_;
    std::array<float*, 32> chnlBufL{}, chnlBufR{};
    std::array<ChannelOut, kVoiceLanes> laneOut_{};
    std::vector<int16_t> lineBuffers_;
    std::vector<float> fileScratch_;
    uint32_t nextBuf = 0;
    uint32_t OutputBufferCount = 10;
    platform::WaveOut waveOut_;
    bool toChannelFiles = false;
    std::array<TChnlFile, 32> ChannelFile;
    uint32_t wo = 0;
    uint32_t SizeOfFileBuffer = 0;
    int WavBitDepth = 0;
    int AudioFileType = 0;
    uint64_t framesToFile_ = 0, framesToLine_ = 0;
    uint64_t lineFramesPlayed_ = 0;
    uint64_t lineUnderruns_ = 0;
    platform::RealTimePoster poster_;
    bool lineRunsOut_ = false; // the song ended by itself: what is queued for the card is heard
    std::vector<std::string> outputNames_;
    bool outputFailed_ = false;
    bool limitReported_ = false;
    std::atomic<bool> tailStop_{false}; // the user stopped: instrument tails are not rendered

    // Audio tracks.
    struct AudioTrackPlay
    {
        int track = 0;
        int channel = 0;
        const uint8_t* pos = nullptr;
        const uint8_t* end = nullptr;
        uint8_t typ = 0;
        bool active = false;
        // Bytes of one frame: 8/16/24-bit integer or 32-bit float, mono or stereo.
        uint32_t FrameBytes() const
        {
            static constexpr uint8_t kFrameBytes[8] = {1, 2, 2, 4, 3, 6, 4, 8};
            return kFrameBytes[typ & 7];
        }
    };
    std::vector<AudioTrackPlay> audioTracks_;
    std::vector<std::shared_ptr<platform::MappedFile>> mappings_;
    bool HasAudioTracks = false;
    // Recording into an armed audio track.
    int WaveInDevice = 0; // the track recorded (0 none)
    std::unique_ptr<WaveRecording> recording_;
    int recordedTrack_ = 0;
    WaveRecording::Result recordResult_;

    // Workers: the engine thread and workerCount_ - 1 workers take the lanes of a sub-block one by
    // one. laneClaim_ holds the job number (high half) and the lanes taken (low half, one bit
    // each), so a worker that comes late to a job never takes a lane of the next one.
    int workerCount_ = 1;
    std::vector<std::thread> workers_;
    alignas(64) std::atomic<uint64_t> laneClaim_{0};
    alignas(64) std::atomic<uint32_t> jobSeq_{0};
    alignas(64) std::atomic<uint32_t> lanesDone_{0};
    alignas(64) std::atomic<uint64_t> channelClaim_{0}; // job number and next channel to add up
    alignas(64) std::atomic<uint32_t> channelsDone_{0};
    static constexpr uint32_t kAllLanes = kVoiceLanes == 32 ? ~0u : (1u << kVoiceLanes) - 1;
    // The lanes of each size, biggest first.
    static constexpr uint32_t LanesOfSize(int size)
    {
        const int begin = size == 0 ? 0 : kLaneSizeEnd[size - 1];
        const uint32_t below = kLaneSizeEnd[size] == 32 ? ~0u : (1u << kLaneSizeEnd[size]) - 1;
        return below & ~((1u << begin) - 1);
    }
    std::array<uint32_t, kMaxWorkers> ownLanes_{}; // per thread (0 the engine's): the lanes it takes first
    alignas(64) std::atomic<int> neededWorkers_{0}; // workers the last job had lanes for
    struct alignas(64) WorkerSleep
    {
        std::atomic<uint32_t> asleep{0};
    };
    std::array<WorkerSleep, kMaxWorkers> workerSleep_{};
    alignas(64) std::atomic<bool> WorkersQuit{false};
    std::atomic<const std::function<void(int, int)>*> setupTask_{nullptr}; // the job is this, not lanes
    std::atomic<bool> setupWithoutEngine_{false}; // the engine thread takes no share of setupTask_
    std::function<void(int, int)> workersTask_;   // what StartOnWorkers gave them, alive until done
    bool workersTaskPending_ = false;             // engine thread only
    alignas(64) std::atomic<int> setupDone_{0};
    // The span: its parts in frame order, one after the other within the block.
    static constexpr int kMaxSpanParts = 256;
    std::array<RenderPart, kMaxSpanParts> spanParts_{};
    int spanCount_ = 0;
    uint32_t SpanFrom() const { return uint32_t(spanParts_[0].from); }
    uint32_t SpanTo() const { return uint32_t(spanParts_[std::size_t(spanCount_ - 1)].to); }
    struct alignas(64) LaneTouched
    {
        uint32_t channels = 0;
    };
    std::array<LaneTouched, kVoiceLanes> laneTouched_{};
    bool workersFailed_ = false;

    PlayModes startMode_ = PlayModes::NotPlaying;
    std::unique_ptr<LiveState> live_;
};

} // namespace engine
