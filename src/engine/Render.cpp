#include "engine/Render.h"

#include "engine/ChannelEffects.h"
#include "engine/FrameLoops.h"
#include "engine/LiveState.h"
#include "platform/MessageBus.h"
#include "song/Common.h"
#include "song/SongHost.h"
#include "song/TrackTable.h"

#include <algorithm>
#include <thread>

namespace engine {

std::atomic<TRender*> RenderThread{nullptr};
std::atomic<bool> StopRequested{false};
std::atomic<bool> PlaybackEnded{false};
std::atomic<bool> PlaybackPaused{false};
std::atomic<bool> AbortRender{false};
std::atomic<int> MaxVoicesUsed{0};
std::atomic<int> MaxLevelL{0}, MaxLevelR{0};
std::atomic<bool> EventListFollows{false};

void BatchRenderHost::ErrorBox(std::string_view text)
{
    song::Host().Message(song::DlgKind::Error, text);
}

void BatchRenderHost::InfoBox(std::string_view text)
{
    song::Host().Message(song::DlgKind::Information, text);
}

bool BatchRenderHost::AskYesNo(std::string_view text, bool defaultYes)
{
    return song::Host().Ask(song::DlgKind::Warning, "", text, song::mbYes | song::mbNo,
                            defaultYes ? song::mrYes : song::mrNo) == song::mrYes;
}

void BatchRenderHost::Log(std::string_view text)
{
    song::Info(text);
}

void BatchRenderHost::StatusText(int panel, std::string_view text)
{
    if (panel == 0) song::Host().StatusText(text);
}

RenderHost& DefaultRenderHost()
{
    static BatchRenderHost host;
    return host;
}

int WorkerCountFor(bool useMultiCores, unsigned processors)
{
    if (!useMultiCores) return 1;
    return int(std::clamp<unsigned>(std::max(2u, processors), 2u, 8u));
}

TRender::TRender(PlayModes aMode, bool toFile, bool toLine, bool fromList, const RenderOptions& options,
                 RenderHost* host, RenderPlugins plugins)
    : opt_(options), host_(host ? host : &DefaultRenderHost()), plugins_(plugins)
{
    if (!plugins_.effects) {
        // Every run follows the equaliser and reverb settings unless the caller brings its own.
        ownEffects_ = std::make_unique<TEngineEffects>();
        plugins_.effects = ownEffects_.get();
    }
    MasterVolL = opt_.masterVolL;
    MasterVolR = opt_.masterVolR;
    runFactor_ = opt_.speedFactor > 0 ? opt_.speedFactor : 1.0;
    RenderThread.store(this);
    Playing = false;
    StopRequested = false;
    PlaybackEnded = false;
    PlaybackPaused = false;
    PlayMode = aMode;
    startMode_ = aMode;
    PlayingFromList = fromList;
    waveOutLine = toLine;
    waveOutFile = toFile;
    testMode = !(aMode == PlayModes::PlayKeyboard || toLine || toFile);
    WorkersQuit = false;
    workerCount_ = opt_.workersOverride > 0
                       ? std::clamp(opt_.workersOverride, 1, kMaxWorkers)
                       : WorkerCountFor(opt_.useMultiCores, std::thread::hardware_concurrency());
}

TRender* TRender::Create(PlayModes aMode, bool toFile, bool toLine, bool fromList,
                         const RenderOptions& options, RenderHost* host, RenderPlugins plugins)
{
    auto* r = new TRender(aMode, toFile, toLine, fromList, options, host, plugins);
    bool prepared = false;
    const bool live = aMode == PlayModes::PlayKeyboard || aMode == PlayModes::LiveMidiInput;
    try {
        prepared = live ? r->StartLive() : r->PrepareMidiFile();
    } catch (...) {
        if (!live) r->FinishMidiFile();
        r->Report(true, "Could not start the rendering engine!");
        prepared = false;
    }
    if (!prepared && live) r->FinishLive();
    if (!prepared) r->PlayMode = PlayModes::NotPlaying;
    r->thread_ = std::thread([r] { r->Execute(); });
    return r;
}

TRender::~TRender()
{
    if (thread_.joinable()) thread_.join();
    StopWorkers();
}

void TRender::WaitAndFree(TRender* r)
{
    if (!r) return;
    if (r->GivenUp()) {
        // Its thread may come back from the plug-in one day (and then waits for good): the
        // engine stays, so nothing it reaches is freed under it.
        if (r->thread_.joinable()) r->thread_.detach();
        return;
    }
    if (r->thread_.joinable()) r->thread_.join();
    delete r;
}

void TRender::Report(bool isError, const std::string& text)
{
    messages_.push_back(text);
    if (PlayingFromList)
        host_->Log(text);
    else if (isError)
        host_->ErrorBox(text);
    else
        host_->InfoBox(text);
}

void TRender::Log(const std::string& text)
{
    host_->Log(text);
}

void TRender::Stop()
{
    if (RenderThread.load() != this) return;
    tailStop_ = true; // also ends the tail a song renders after its end
    if (PlaybackEnded.load()) return;
    StopRequested = true;
    // A live run through the low-latency driver also ends when the driver calls no more.
    if (live_) live_->stop.Set();
}

void TRender::Execute()
{
    if (PlayMode.load() == PlayModes::NotPlaying) {
        StopWorkers();
        poster_.Stop();
        RenderThread.store(nullptr);
        if (LiveMode) platform::Bus().Post({platform::WindowId::MainForm, WM_PLAYENDED});
        if (startMode_ != PlayModes::PlayKeyboard) host_->Post([this] { host_->DonePlaying(); });
        return;
    }
    if (LiveMode) {
        RunLive();
        return;
    }
    currMidiProg.fill(0);
    // The plug-ins of a file run are made here, never on the GUI thread.
    if (std::string why; Playing && plugins_.vst && !plugins_.vst->PrepareRun(why)) {
        Report(true, why);
        Playing = false;
    }
    try {
        if (Playing) RenderExec();
    } catch (...) {
        song::ods("!! RenderExec exception !!");
    }
    if (plugins_.vst) plugins_.vst->FinishRun();
    poster_.Stop(); // the run's messages reach the windows before the end of play
    // The end of play runs on the GUI thread; the engine does not wait for it.
    host_->Post([this] {
        try {
            FinishMidiFile();
        } catch (...) {
        }
        RenderThread.store(nullptr);
        song::ods("Done Execute");
        host_->DonePlaying();
    });
}

void TRender::PlugInHung(const std::string& plugIn)
{
    if (givenUp_.exchange(true)) return;
    StopRequested = true;
    host_->Post([this, plugIn] { FinishGivenUpRun(plugIn); });
}

void TRender::VolumeTrack(int track)
{
    if (voices_ && track >= 1 && track <= song::NumTracks) {
        voices_->Tracks[std::size_t(track)].NewVol = song::Tracks[track].NewVol;
        voices_->PostVolumeTrack(track);
    }
}

void TRender::ChangePan(int channel, int newPan)
{
    if (voices_) voices_->PostChangePan(channel, newPan);
}

void TRender::AllTrackNotesOff(int track)
{
    if (voices_) voices_->PostTrackNotesOff(track);
    if (plugins_.vst) plugins_.vst->RequestTrackNotesOff(track);
}

// ---- voice workers ----

namespace {

inline void CpuPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// A worker spins this long for the next sub-block before it sleeps: between the sub-blocks of a
// dense passage the engine thread dispatches events and completes blocks, and a wake-up from
// sleep costs more than the lanes of a short sub-block.
constexpr auto kWorkerSpinTime = std::chrono::milliseconds(2);
// Pauses before a waiting thread starts to yield its core instead.
constexpr int kWorkerSpins = 4000;

} // namespace

void TRender::StartWorkers()
{
    StopWorkers();
    if (workerCount_ <= 1) return;
    WorkersQuit = false;
    jobSeq_ = 0;
    laneClaim_ = 0;
    neededWorkers_ = workerCount_;
    // Each thread has lanes of its own, so a voice is mostly rendered by the same core.
    for (int t = 0; t < workerCount_; ++t) {
        ownLanes_[std::size_t(t)] = 0;
        for (int l = t; l < kVoiceLanes; l += workerCount_)
            ownLanes_[std::size_t(t)] |= 1u << l;
    }
    // The engine thread takes lanes too; the workers start once per run.
    for (int w = 1; w < workerCount_; ++w)
        workers_.emplace_back([this, w] { WorkerLoop(w); });
}

void TRender::StopWorkers()
{
    if (workers_.empty()) return;
    FinishSetupOnWorkers();
    WorkersQuit = true;
    jobSeq_.fetch_add(1);
    for (int w = 1; w < workerCount_; ++w)
        WakeWorker(w);
    for (auto& t : workers_)
        t.join();
    workers_.clear();
}

void TRender::WakeWorker(int w)
{
    auto& asleep = workerSleep_[std::size_t(w)].asleep;
    if (asleep.exchange(0) != 0) asleep.notify_one();
}

// Sleeps until the engine wakes this worker for a job after `seen` (or for the end of the run).
void TRender::SleepUntilWoken(int w, uint32_t seen)
{
    auto& asleep = workerSleep_[std::size_t(w)].asleep;
    asleep.store(1); // sequentially consistent with the job number: see RenderLanes
    while (jobSeq_.load() == seen && !WorkersQuit.load() && asleep.load() != 0)
        asleep.wait(1);
    asleep.store(0);
}

void TRender::WorkerLoop(int w)
{
    EnableFlushToZero();
    uint32_t seen = 0;
    for (;;) {
        uint32_t now = jobSeq_.load(std::memory_order_acquire);
        auto sleepAt = std::chrono::steady_clock::now() + kWorkerSpinTime;
        for (int spins = 1; now == seen && !WorkersQuit.load(std::memory_order_relaxed); ++spins) {
            // a worker the recent jobs had no lane for does not spin at all
            if (w >= neededWorkers_.load(std::memory_order_relaxed)) {
                SleepUntilWoken(w, seen);
                sleepAt = std::chrono::steady_clock::now() + kWorkerSpinTime;
            }
            // after the first pauses, yield: on a busy machine the thread holding the last lane may
            // be waiting for this core
            else if (spins < kWorkerSpins)
                CpuPause();
            else
                std::this_thread::yield();
            if (spins % 64 == 0 && std::chrono::steady_clock::now() > sleepAt) {
                SleepUntilWoken(w, seen);
                sleepAt = std::chrono::steady_clock::now() + kWorkerSpinTime;
            }
            now = jobSeq_.load(std::memory_order_acquire);
        }
        if (WorkersQuit.load(std::memory_order_acquire)) return;
        seen = now;
        if (const auto* task = setupTask_.load(std::memory_order_acquire)) {
            if (setupWithoutEngine_.load(std::memory_order_relaxed))
                (*task)(w - 1, workerCount_ - 1);
            else
                (*task)(w, workerCount_);
            setupDone_.fetch_add(1, std::memory_order_release);
            continue;
        }
        RenderClaimedLanes(now, w);
        SumClaimedChannels(now);
    }
}

void TRender::RunOnWorkers(const std::function<void(int, int)>& task)
{
    FinishSetupOnWorkers();
    if (workers_.empty()) {
        task(0, 1);
        return;
    }
    HandSetupToWorkers(task, false);
    task(0, workerCount_);
    WaitForSetupOnWorkers();
}

void TRender::StartOnWorkers(std::function<void(int, int)> task)
{
    FinishSetupOnWorkers();
    if (workers_.empty()) {
        task(0, 1);
        return;
    }
    workersTask_ = std::move(task);
    HandSetupToWorkers(workersTask_, true);
    workersTaskPending_ = true;
}

void TRender::FinishSetupOnWorkers()
{
    if (!workersTaskPending_) return;
    WaitForSetupOnWorkers();
    workersTaskPending_ = false;
    workersTask_ = nullptr;
}

void TRender::HandSetupToWorkers(const std::function<void(int, int)>& task, bool withoutEngine)
{
    setupDone_.store(0, std::memory_order_relaxed);
    setupWithoutEngine_.store(withoutEngine, std::memory_order_relaxed);
    setupTask_.store(&task, std::memory_order_relaxed);
    neededWorkers_.store(workerCount_, std::memory_order_relaxed);
    jobSeq_.fetch_add(1); // sequentially consistent, as a render job's
    for (int w = 1; w < workerCount_; ++w)
        if (workerSleep_[std::size_t(w)].asleep.load() != 0) WakeWorker(w);
}

void TRender::WaitForSetupOnWorkers()
{
    // set-up work may read files for a while: wait as long as it takes, without spinning
    while (setupDone_.load(std::memory_order_acquire) < workerCount_ - 1)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    setupTask_.store(nullptr, std::memory_order_relaxed);
}

void TRender::LoadNotedSamples()
{
    voices_->SortNotedSamples();
    if (voices_->NotedSamples() > 0) RunOnWorkers([this](int, int) { voices_->LoadNotedSamples(); });
    voices_->ClearNotedSamples();
}

// Takes lanes of the job until none is left (or the job is over): the biggest lanes first, then the
// smaller ones; of each size, first the thread's own, whose voice records are still in its core's
// cache from the job before, then, from the other end, those the others have not begun.
void TRender::RenderClaimedLanes(uint64_t job, int thread)
{
    static_assert(kVoiceLanes <= 32, "the lanes of a job are claimed in one 32-bit mask");
    job &= 0xFFFFFFFFu;
    const uint32_t own = ownLanes_[std::size_t(thread)];
    uint64_t c = laneClaim_.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t unclaimed = ~uint32_t(c) & kAllLanes;
        if ((c >> 32) != job || unclaimed == 0) return;
        // every bigger lane before any smaller one: a big lane begun late would end the job late
        uint32_t sized = unclaimed;
        for (int size = 0; size < kLaneSizes; ++size)
            if (const uint32_t these = unclaimed & LanesOfSize(size)) {
                sized = these;
                break;
            }
        const int lane = (sized & own) ? __builtin_ctz(sized & own) : 31 - __builtin_clz(sized);
        if (!laneClaim_.compare_exchange_weak(c, c | (uint64_t(1) << lane), std::memory_order_acq_rel,
                                              std::memory_order_acquire))
            continue;
        laneTouched_[std::size_t(lane)].channels =
            voices_->RenderLane(lane, laneOut_[std::size_t(lane)], spanParts_.data(), spanCount_);
        lanesDone_.fetch_add(1, std::memory_order_release);
        c = laneClaim_.load(std::memory_order_acquire);
    }
}

// Renders the span's lanes and adds them up into the channel buffers (lane 0's). With the
// workers, every thread takes lanes, then channels to add up once all lanes are done.
bool TRender::RenderLanes()
{
    FinishSetupOnWorkers(); // no lane may write buffers the workers are still mapping
    const uint32_t from = SpanFrom(), to = SpanTo();
    const uint64_t work = uint64_t(voices_->LastNote() + 1) * (to - from);
    int lanesInUse = 0;
    for (int l = 0; l < kVoiceLanes; ++l)
        lanesInUse += voices_->LaneCost(l) > 0;
    if (workers_.empty() || work < kMinParallelWork || lanesInUse < 2) {
        // Not worth waking the workers: the lanes are the same wherever they are rendered. Each
        // lane is added up as soon as it is rendered, so lanes 1 and up share lane 1's buffers,
        // which stay in the cache.
        for (int l = 0; l < kVoiceLanes; ++l) {
            laneTouched_[std::size_t(l)].channels =
                voices_->RenderLane(l, laneOut_[std::size_t(l == 0 ? 0 : 1)], spanParts_.data(), spanCount_);
            if (l > 0) AddLane(l, from, to);
        }
        for (int c = 0; c < kChannels; ++c)
            ApplyChannelGain(c, from, to);
        return true;
    }
    const uint32_t job = jobSeq_.load(std::memory_order_relaxed) + 1;
    lanesDone_.store(0, std::memory_order_relaxed);
    channelsDone_.store(0, std::memory_order_relaxed);
    channelClaim_.store(uint64_t(job) << 32, std::memory_order_release);
    laneClaim_.store(uint64_t(job) << 32, std::memory_order_release);
    // Workers beyond the lanes in use would only spin: they sleep until a job needs them.
    const int needed = std::min(workerCount_, lanesInUse);
    neededWorkers_.store(needed, std::memory_order_relaxed);
    jobSeq_.store(job); // sequentially consistent: a worker going to sleep sees the job or is woken
    for (int w = 1; w < needed; ++w)
        if (workerSleep_[std::size_t(w)].asleep.load() != 0) WakeWorker(w);
    RenderClaimedLanes(job, 0);
    if (!SumClaimedChannels(job)) return false;
    return WaitUntil([this] { return channelsDone_.load(std::memory_order_acquire) == kChannels; });
}

// Spins, then yields, until done() or 10 s have passed (false).
template <typename Done>
bool TRender::WaitUntil(Done done)
{
    if (done()) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int spins = 0; !done(); ++spins) {
        if (spins < kWorkerSpins) {
            CpuPause();
            continue;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            song::ods("WaitForMultiple returned %d", 258);
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Once every lane of the job is rendered, takes channels one by one and adds lanes 1 and up into
// each, in lane order: a channel's sum is the same whoever adds it. False when the wait gave up.
bool TRender::SumClaimedChannels(uint64_t job)
{
    job &= 0xFFFFFFFFu;
    const bool waited = WaitUntil([this, job] {
        return lanesDone_.load(std::memory_order_acquire) == uint32_t(kVoiceLanes) ||
               jobSeq_.load(std::memory_order_relaxed) != job;
    });
    if (!waited) return false;
    // the lanes are read only under a claim: a thread that came too late to the job may already
    // see the next job's lanes being rendered
    uint64_t c = channelClaim_.load(std::memory_order_acquire);
    for (;;) {
        if ((c >> 32) != job || (c & 0xFFFFFFFFu) >= uint64_t(kChannels)) return true;
        if (!channelClaim_.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        const int channel = int(c & 0xFFFFFFFFu);
        SumChannel(channel, SpanFrom(), SpanTo());
        ApplyChannelGain(channel, SpanFrom(), SpanTo());
        channelsDone_.fetch_add(1, std::memory_order_release);
        c = channelClaim_.load(std::memory_order_acquire);
    }
}

void TRender::SumChannel(int c, uint32_t from, uint32_t to)
{
    float* __restrict ml = chnlBufL[std::size_t(c)];
    float* __restrict mr = chnlBufR[std::size_t(c)];
    for (int l = 1; l < kVoiceLanes; ++l) {
        if (!(laneTouched_[std::size_t(l)].channels >> c & 1u)) continue;
        AddAndClear(ml, mr, laneOut_[std::size_t(l)].L[c], laneOut_[std::size_t(l)].R[c], from, to);
    }
}

// Lane `lane`, rendered into lane 1's buffers, into the channel buffers; lanes are added in lane
// order, so the sums come out the same whoever rendered which lane.
void TRender::AddLane(int lane, uint32_t from, uint32_t to)
{
    const ChannelOut& out = laneOut_[1];
    uint32_t channels = laneTouched_[std::size_t(lane)].channels;
    for (int c = 0; channels; ++c, channels >>= 1) {
        if (!(channels & 1)) continue;
        AddAndClear(chnlBufL[std::size_t(c)], chnlBufR[std::size_t(c)], out.L[c], out.R[c], from, to);
    }
}

} // namespace engine
