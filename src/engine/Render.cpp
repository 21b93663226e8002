#include "engine/Render.h"

#include "engine/ChannelEffects.h"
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

void RenderHost::ErrorBox(std::string_view text)
{
    song::Host().Message(song::DlgKind::Error, text);
}

void RenderHost::InfoBox(std::string_view text)
{
    song::Host().Message(song::DlgKind::Information, text);
}

bool RenderHost::AskYesNo(std::string_view text, bool defaultYes)
{
    return song::Host().Ask(song::DlgKind::Warning, "", text, song::mbYes | song::mbNo,
                            defaultYes ? song::mrYes : song::mrNo) == song::mrYes;
}

void RenderHost::Log(std::string_view text)
{
    song::Info(text);
}

void RenderHost::StatusText(int panel, std::string_view text)
{
    if (panel == 0) song::Host().StatusText(text);
}

RenderHost& DefaultRenderHost()
{
    static RenderHost host;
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
        if (startMode_ != PlayModes::PlayKeyboard) host_->Synchronize([this] { host_->DonePlaying(); });
        return;
    }
    if (LiveMode) {
        RunLive();
        return;
    }
    currMidiProg.fill(0);
    try {
        if (Playing) RenderExec();
    } catch (...) {
        song::ods("!! RenderExec exception !!");
    }
    poster_.Stop(); // the run's messages reach the windows before the end of play
    try {
        host_->Synchronize([this] { FinishMidiFile(); });
    } catch (...) {
    }
    RenderThread.store(nullptr);
    song::ods("Done Execute");
    host_->Synchronize([this] { host_->DonePlaying(); });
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

void TRender::StartWorkers()
{
    StopWorkers();
    if (workerCount_ <= 1) return;
    WorkersQuit = false;
    workStart_ = 0;
    workDone_ = 0;
    // Worker 0's share is rendered on the engine thread itself; workers 1.. run beside it.
    for (int w = 1; w < workerCount_; ++w)
        workers_.emplace_back([this, w] { WorkerLoop(w); });
}

void TRender::StopWorkers()
{
    if (workers_.empty()) return;
    WorkersQuit = true;
    workStart_.fetch_add(1, std::memory_order_release);
    workStart_.notify_all();
    for (auto& t : workers_)
        t.join();
    workers_.clear();
}

void TRender::WorkerLoop(int worker)
{
    uint32_t seen = 0;
    for (;;) {
        uint32_t now;
        int spins = 0;
        while ((now = workStart_.load(std::memory_order_acquire)) == seen) {
            if (++spins < 200)
                std::this_thread::yield();
            else
                workStart_.wait(seen, std::memory_order_acquire);
        }
        seen = now;
        if (WorkersQuit.load(std::memory_order_acquire)) {
            workDone_.fetch_add(1, std::memory_order_release);
            return;
        }
        voices_->RenderVoices(worker, workerCount_, workerOut_[std::size_t(worker)], int(workFrom_),
                              int(workTo_));
        workDone_.fetch_add(1, std::memory_order_release);
        workDone_.notify_one();
    }
}

bool TRender::RunWorkers(uint32_t from, uint32_t to)
{
    const uint32_t others = uint32_t(workerCount_ - 1);
    workFrom_ = from;
    workTo_ = to;
    workDone_.store(0, std::memory_order_relaxed);
    workStart_.fetch_add(1, std::memory_order_release);
    workStart_.notify_all();
    voices_->RenderVoices(0, workerCount_, workerOut_[0], int(from), int(to));
    // Spin briefly (sub-blocks are short), then poll; give up after 10 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int spins = 0;
    while (workDone_.load(std::memory_order_acquire) < others) {
        if (++spins < 400) {
            std::this_thread::yield();
            continue;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            song::ods("WaitForMultiple returned %d", 258);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

} // namespace engine
