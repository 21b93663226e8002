/*
 * Starts, watches, stops and frees the engines of live play and serves as their host for boxes,
 * status texts and callbacks. Start refuses while a song opens or a song run is active; otherwise
 * it creates an engine from freshly read options and polls the global RenderThread pointer until
 * it no longer names that engine, then calls runEnded. Engines stay in a list until Reap frees
 * them, at the next Start, in StopAndWait or after DonePlaying. Calls that touch windows are
 * queued to the GUI thread, or block until it has run them when an answer is needed.
 */
#include "mainwindow/ui/LiveEngine.h"

#include "playback/vst/VstRack.h"

#include "engine/Render.h"
#include "mainwindow/Assign.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/ui/MainForm.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"
#include "playback/vst/VstRack.h"
#include "shell/RunOptions.h"
#include "shell/SettingsKeys.h"
#include "shell/SongRun.h"
#include "song/Common.h"

#include <QCoreApplication>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>

namespace mainwindow::ui {

namespace {

constexpr std::array<uint32_t, 5> kSmallBuffers = {1024, 1536, 2048, 3072, 4096};

QString ToQString(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

TLiveEngine& TLiveEngine::Instance()
{
    // The object belongs to the thread that calls this first, and the queued and blocking calls
    // below run there, so the first call must come from the GUI thread.
    static TLiveEngine* live = new TLiveEngine; // lives as long as the program
    return *live;
}

engine::RenderOptions TLiveEngine::Options(const std::string& iniFile)
{
    using namespace shell;
    engine::RenderOptions o;
    platform::MemIniFile ini(iniFile);
    o.midiInputPort0 = ReadInt(ini, keys::MidiInputPort0);
    // Only -2 falls back to the older key; -1 is a value of its own, which the live input reads as
    // "no port".
    if (o.midiInputPort0 == -2) o.midiInputPort0 = ReadInt(ini, keys::MidiInputPortLegacy); // not migrated yet
    o.midiInputPort1 = ReadInt(ini, keys::MidiInputPort1);
    o.useAsio = ReadBool(ini, keys::UseAsioOutput);
    o.asioDriverIndex = ReadInt(ini, keys::AsioOutputPort) - 1; // stored as list index + 1, 0 = none
    o.asioOutputPair = 0;
    // The setting is an index into the table, so 2 gives 2048 frames. Clamping keeps a damaged
    // value inside it: 7 gives 4096 and -1 gives 1024.
    o.liveBufferFrames = kSmallBuffers[std::size_t(std::clamp(ReadSmallBufferSize(ini), 0, 4))];
    o.liveBufferCount = uint32_t(ReadSmallBufferNumber(ini));
    o.audioOutputPort = ReadInt(ini, keys::AudioOutputPort);
    o.cutShortMs = ReadInt(ini, keys::NoteCutShortTime1);
    o.overlappingNotes = ReadInt(ini, keys::NewNoteTurnsOff);
    o.useMultiCores = ReadBool(ini, keys::UseMultiCores);
    return o;
}

engine::TRender* TLiveEngine::Running() const
{
    // The pointer is loaded once, so the test and the result concern the same engine. A song run
    // is also registered there, and LiveMode sorts it out.
    engine::TRender* r = engine::RenderThread.load();
    return r && r->LiveMode ? r : nullptr;
}

engine::TRender* TLiveEngine::Start(engine::PlayModes mode)
{
    Reap();
    // A live engine that already runs is returned as it is, even if its mode differs from the one
    // asked for; a song run gives nullptr.
    if (engine::RenderThread.load()) return Running();
    if (mainwindow::SongFiles.Loading) return nullptr; // no live play while a song opens
    engine::RenderPlugins plugins;
    plugins.asio = asio;
    plugins.liveSources = this;
    if (playback::vst::VstRack) plugins.vst = &playback::vst::VstRack->render; // live notes reach the instruments
    engine::RenderOptions options = Options(song::INIFILEX);
    // Runs after Options on the same object, so whatever it sets wins over the values read there.
    shell::FillRunOptions(options, plugins); // the other-options page and the settings window
    engine::TRender* r = engine::TRender::Create(mode, false, true, false, options, this, plugins);
    // Listed before the test below, so that an engine that did not become the running one is still
    // freed by a later Reap.
    engines_.push_back(r);
    if (engine::RenderThread.load() != r) return nullptr;
    WatchRun(r);
    return r;
}

void TLiveEngine::WatchRun(engine::TRender* run)
{
    if (!watch_) {
        watch_ = new QTimer(this);
        watch_->setInterval(100);
        connect(watch_, &QTimer::timeout, this, [this] { CheckRunEnded(); });
    }
    watched_ = run;
    watch_->start();
}

void TLiveEngine::CheckRunEnded()
{
    if (!watched_ || engine::RenderThread.load() == watched_) return;
    // Cleared before the callback, so the timer and StopAndWait cannot both report one run, and a
    // callback that starts a new run keeps its watch.
    watched_ = nullptr;
    watch_->stop();
    if (runEnded) runEnded();
}

void TLiveEngine::StopAndWait(int timeoutMs)
{
    if (engine::TRender* r = engine::RenderThread.load()) r->Stop();
    // Messages must be handled while waiting: an engine thread blocked in Synchronize needs the
    // GUI thread to finish, and a plain wait would hang both. After a timeout the engine still
    // runs, so Reap keeps it and CheckRunEnded reports nothing.
    platform::qt::WaitPumping([] { return engine::RenderThread.load() == nullptr; }, 5, timeoutMs);
    Reap();
    CheckRunEnded();
}

// Engines whose thread has ended are freed (on the GUI thread, where every caller holds them).
void TLiveEngine::Reap()
{
    std::erase_if(engines_, [](engine::TRender* r) {
        // The engine still registered is kept, since waiting for it here would block until it
        // ended.
        if (engine::RenderThread.load() == r) return false;
        engine::TRender::WaitAndFree(r);
        return true;
    });
}

void TLiveEngine::ErrorBox(std::string_view text)
{
    const QString t = ToQString(text);
    QMetaObject::invokeMethod(this, [t] { platform::qt::MessageBoxes::Error(t); }, Qt::QueuedConnection);
}

void TLiveEngine::InfoBox(std::string_view text)
{
    const QString t = ToQString(text);
    QMetaObject::invokeMethod(this, [t] { platform::qt::MessageBoxes::Info(t); }, Qt::QueuedConnection);
}

bool TLiveEngine::AskYesNo(std::string_view text, bool defaultYes)
{
    // Captured by reference, which is sound because Synchronize returns only after the box has
    // been answered.
    bool yes = defaultYes;
    Synchronize([&] {
        yes = platform::qt::MessageBoxes::Confirm(
                  ToQString(text), {platform::qt::Answer::Yes, platform::qt::Answer::No},
                  defaultYes ? platform::qt::Answer::Yes : platform::qt::Answer::No) == platform::qt::Answer::Yes;
    });
    return yes;
}

void TLiveEngine::Log(std::string_view text)
{
    song::Info(text);
}

void TLiveEngine::StatusText(int panel, std::string_view text)
{
    const QString t = ToQString(text);
    QMetaObject::invokeMethod(
        this,
        [panel, t] {
            if (MainForm) MainForm->StatusText(panel, t);
        },
        Qt::QueuedConnection);
}

void TLiveEngine::ProcessMessages()
{
    // The queued status text shows when the GUI thread paints next; nothing else may run here.
    if (QThread::currentThread() == thread() && MainForm) MainForm->statusBar()->repaint();
}

void TLiveEngine::BlockLevels(int, int)
{
    // Live runs show no level of finished blocks (the engine does not ask).
}

std::string TLiveEngine::CurrentPresetName(int track)
{
    return mainwindow::TrackPresetName(track);
}

// Live play writes no channel files, but names a track's instrument as a song run does.
std::string TLiveEngine::CurrentVstiName(int track)
{
    return shell::RunVstiName(track);
}

bool TLiveEngine::Terminating()
{
    return false; // the close query ends a live engine itself before anything is released
}

void TLiveEngine::Synchronize(const std::function<void()>& fn)
{
    // A blocking queued call to the caller's own thread would deadlock, so there the function runs
    // directly.
    if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

void TLiveEngine::Post(std::function<void()> fn)
{
    // Unlike Synchronize this returns at once, on the GUI thread too, so the function must own
    // what it uses.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void TLiveEngine::DonePlaying()
{
    // Queued because Reap waits for the engine's thread; run directly on that thread, it would
    // wait for itself.
    QMetaObject::invokeMethod(
        this,
        [this] {
            Reap();
            if (donePlaying) donePlaying();
        },
        Qt::QueuedConnection);
}

int TLiveEngine::FocusedTrack()
{
    return focusedTrack ? focusedTrack() : 0;
}

banks::RPresetData* TLiveEngine::PreviewPreset()
{
    // With no hook or no previewing window the interface's own answer is used; its name is
    // qualified because the bare one would call this override again.
    banks::RPresetData* preset = previewPreset ? previewPreset() : nullptr;
    return preset ? preset : ILiveSources::PreviewPreset();
}

} // namespace mainwindow::ui
