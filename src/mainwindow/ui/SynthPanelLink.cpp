/*
 * Wires the synth panel to the main window and copies values both ways between it and the
 * arrangement. LinkSynthPanel does the wiring through callbacks, hooks and signal connections.
 * After that, an opened song is pushed through ToPanel into the panel, and a user's change comes
 * back with a PanelGroup that tells FromPanel which fields to take. The lambdas hold references to
 * the form, the panel and the document, so these have to outlive the hooks that store them.
 * InstallTransport creates the panel, places it in its tab, links it and then builds the transport
 * on top.
 */
#include "mainwindow/ui/SynthPanelLink.h"

#include "mainwindow/ArrWriter.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/PlayMeters.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TabDockable.h"
#include "mainwindow/ui/Transport.h"
#include "mainwindow/ui/VstMenus.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "playback/ui/RangeHandle.h"
#include "playback/ui/SynthForm.h"
#include "song/Common.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QTabWidget>

namespace mainwindow::ui {

namespace {

using playback::ui::PanelGroup;
using playback::ui::PanelValues;

// A negative When is raised to 0 before the cast: -5 turned straight into uint32_t would be
// 4294967291 and would throw the point far past the end of the song.
playback::TAutoParArr ToLane(const std::vector<AutoPoint>& points)
{
    playback::TAutoParArr lane;
    lane.reserve(points.size());
    for (const AutoPoint& p : points)
        lane.push_back({uint32_t(std::max(p.When, 0)), p.IValue, p.SValue});
    return lane;
}

// The reverse of ToLane. A When above INT32_MAX is held at 2147483647, because a plain conversion
// would make it negative and ToLane would then move the point to 0.
std::vector<AutoPoint> FromLane(const playback::TAutoParArr& lane)
{
    std::vector<AutoPoint> points;
    points.reserve(lane.size());
    for (const playback::TAutoPar& p : lane)
        points.push_back({int32_t(std::min<uint32_t>(p.When, INT32_MAX)), p.IValue, p.SValue});
    return points;
}

PanelValues ToPanel(const ArrangementValues& a)
{
    PanelValues p;
    p.useMarkers = a.useMarkers;
    p.startMarker = a.startMarker;
    p.stopMarker = a.stopMarker;
    // The bar and beat pairs are optional. An absent one leaves the defaults of PanelValues
    // standing, a present one fills bar and beat together.
    if (a.startBarBeat) std::tie(p.startBar, p.startBeat) = *a.startBarBeat;
    if (a.stopBarBeat) std::tie(p.stopBar, p.stopBeat) = *a.stopBarBeat;
    p.loop = a.loop;
    p.loopCount = a.loopCount;
    p.loopContinue = a.loopContinue;
    p.loopStartPos = a.loopStartPos;
    p.bpmFactor = a.bpmFactor;
    p.volL = a.volL;
    p.volR = a.volR;
    p.keepVolumes = a.keepVolumes;
    p.syncLR = a.syncLR;
    p.syncAtSameLevel = a.syncAtSameLevel;
    // Two different scales share a name here: the panel's own volScale goes with logVolMode, while
    // the volScale inside lanes goes with volAutoScale. FromPanel has to keep the same pairing.
    p.volScale = a.logVolMode;
    p.lanes.VolAutoL = ToLane(a.volAutoL);
    p.lanes.VolAutoR = ToLane(a.volAutoR);
    p.lanes.BPMAuto = ToLane(a.bpmAuto);
    p.lanes.volScale = a.volAutoScale;
    return p;
}

// Only the group the user changed is taken over: the others keep the values as read.
void FromPanel(const PanelValues& p, PanelGroup group, ArrangementValues& a)
{
    switch (group) {
    case PanelGroup::Range:
        a.useMarkers = p.useMarkers;
        a.startMarker = p.startMarker;
        a.stopMarker = p.stopMarker;
        a.startBarBeat = std::make_pair(p.startBar, p.startBeat);
        // A stop bar of 0 or less means that no stop is set, so the pair is cleared and its beat
        // is dropped with it. Bar 0 with beat 3 stores nothing, while bar 8 with beat 3 stores (8,
        // 3). The start pair has no such case and is stored as it comes.
        if (p.stopBar > 0)
            a.stopBarBeat = std::make_pair(p.stopBar, p.stopBeat);
        else
            a.stopBarBeat.reset();
        break;
    case PanelGroup::Loop:
        a.loop = p.loop;
        a.loopCount = p.loopCount;
        a.loopContinue = p.loopContinue;
        a.loopStartPos = p.loopStartPos;
        break;
    case PanelGroup::Tempo:
        // The factor is narrowed to float precision here, so 1.1 is kept as roughly 1.10000002.
        // Compare it with a tolerance, not for equality.
        a.bpmFactor = static_cast<float>(p.bpmFactor);
        break;
    case PanelGroup::Volume:
        a.volL = p.volL;
        a.volR = p.volR;
        a.syncLR = p.syncLR;
        a.syncAtSameLevel = p.syncAtSameLevel;
        a.logVolMode = p.volScale;
        break;
    case PanelGroup::Automation:
        a.volAutoL = FromLane(p.lanes.VolAutoL);
        a.volAutoR = FromLane(p.lanes.VolAutoR);
        a.bpmAuto = FromLane(p.lanes.BPMAuto);
        a.volAutoScale = p.lanes.volScale;
        break;
    // No field is copied for markers. The caller still runs ChangeValues with SongValue::Markers,
    // so the change is passed on even though the values stay the same.
    case PanelGroup::Markers:
        break;
    }
}

// Names the document value under which a panel group is passed on. Range and Loop both fall to the
// default and become PlayRange, so listeners can't tell these two apart; a new group without its
// own case would end there too.
SongValue DocumentValue(PanelGroup group)
{
    switch (group) {
    case PanelGroup::Tempo:
        return SongValue::TempoFactor;
    case PanelGroup::Volume:
        return SongValue::Volumes;
    case PanelGroup::Markers:
        return SongValue::Markers;
    case PanelGroup::Automation:
        return SongValue::Automation;
    default:
        return SongValue::PlayRange;
    }
}

// The start and stop handles over the main window's overview strip, dragged through the panel.
void InstallOverviewHandles(TMainForm& form, playback::ui::TSynthForm& panel)
{
    using playback::ui::TRangeHandle;
    QFrame* strip = form.Ui().pbAllNotes;
    auto* start = new TRangeHandle(false, strip);
    auto* stop = new TRangeHandle(true, strip);
    start->setObjectName("imStart");
    stop->setObjectName("ImStop");
    for (TRangeHandle* h : {start, stop}) {
        // The handles do no dragging of their own: each mouse step is handed to the panel along
        // with the handle it came from, so one set of panel methods serves both.
        h->mouseDown = [&panel](TRangeHandle& handle, int x) { panel.imStartStopMouseDown(handle, x); };
        h->mouseMove = [&panel](TRangeHandle& handle, int x) { panel.imStartStopMouseMove(handle, x); };
        h->mouseUp = [&panel](TRangeHandle& handle) { panel.imStartStopMouseUp(handle); };
        h->move(0, 0);
        // Both stay hidden until a song with at least one track is opened; the songOpened handler
        // in LinkSynthPanel shows them.
        h->hide();
    }
    // The stop handle starts near the right edge: a strip 800 wide puts it at 793. Below a width
    // of 7 the result would be negative, so it is held at 0.
    stop->move(std::max(0, strip->width() - 2 - 5), 0);
    // The songOpened and playStateChanged handlers read the handles from these ports, so they have
    // to be filled in before either signal can arrive.
    panel.ports.overviewStart = start;
    panel.ports.overviewStop = stop;
}

// The main window's play displays beside the track tools.
TPlayMeters* InstallPlayMeters(TMainForm& form)
{
    // TrackToolsPanel must already have its layout, since the meters are appended to it. The
    // returned pointer is captured by the port callbacks and is also the context object of the
    // play-state connection.
    auto* meters = new TPlayMeters(form.Ui().TrackToolsPanel);
    form.Ui().TrackToolsPanel->layout()->addWidget(meters);
    return meters;
}

// Removes saved automation from the arrangement file on disk, not from the document. The volume
// lanes take up two sections, left and right, the tempo lane one.
void EraseAutomation(bool volumeLanes)
{
    const std::string& file = SongFiles.ArrFilename;
    // A song without an arrangement file has nothing to erase, so this ends without a message.
    if (file.empty() || !platform::FileExists(file)) return;
    platform::MemIniFile arr(file);
    if (volumeLanes) {
        arr.EraseSection("MainVolL Auto");
        arr.EraseSection("MainVolR Auto");
    } else {
        arr.EraseSection("BPM Auto");
    }
    // A failed write is reported to the user here, as the caller gets no result back.
    if (!arr.UpdateFile()) song::Info("Could not erase the automation from " + file);
}

void ConnectPorts(TMainForm& form, playback::ui::TSynthForm& panel, TPlayMeters* meters)
{
    playback::ui::PanelPorts& p = panel.ports;
    p.statusText = [&form](int i, const QString& text) { form.StatusText(i, text); };
    // When the first panel's transient text was first seen (0: none, or "Playing..." itself).
    p.statusTextShownAt = [&form, seen = std::make_shared<std::pair<QString, int64_t>>()]() -> int64_t {
        // The time runs from the first call that sees a new text, not from the moment the text was
        // set, so it is as exact as the caller's polling. The remembered pair sits behind a
        // shared_ptr so that copies of the callback share one memory, and so that a lambda that
        // isn't mutable can still update it.
        const QString now = form.Ui().StatusPanels[0]->text();
        if (now.isEmpty() || now == "Playing...") return 0;
        if (now != seen->first) *seen = {now, QDateTime::currentMSecsSinceEpoch()};
        return seen->second;
    };
    p.tracksPageShown = [&form] {
        return form.PageControl()->currentIndex() == static_cast<int>(MainPage::PlugAndPlay);
    };
    p.mainProgress = [meters](int percent, const QString& text) { meters->SetProgress(percent, text); };
    p.polyphonyMeter = [meters](int value, int maximum, int used) {
        meters->SetPolyphony(value, maximum, used);
    };
    p.cpuMeter = [meters](int load) { meters->SetCpu(load); };
    p.playInfo = [&form](const QString& text) { form.StatusText(1, text); };
    // True stands for the volume lanes and false for the tempo lane, as in EraseAutomation and the
    // automationSaved hook.
    p.saveAutomation = [](bool volumeLanes) {
        SaveArr(volumeLanes ? SaveSender::VolAuto : SaveSender::BPMAuto);
    };
    p.eraseAutomation = EraseAutomation;
    // The metronome options are on the other-options tab.
    p.metronomeOptions = [&form] {
        form.SynthPageControl()->setCurrentIndex(static_cast<int>(SynthPage::OtherOptions));
    };
    // Unlike the port of the same name above, which takes a panel index, this one writes to the
    // first status panel.
    panel.statusText = [&form](const QString& text) { form.StatusText(0, text); };
    panel.effectsHooks.ArrLoaded = [] { return SongFiles.ArrLoaded; };
    panel.effectsHooks.ArrHasChanged = [&form] { form.Document().ArrHasChanged(true); };
}

// Floating: the panel's first two columns as a stay-on-top window captioned with the song.
void ConnectFloating(TMainForm& form, playback::ui::TSynthForm& panel)
{
    // The dockable is asked for anew at each call and tested for null, so floating and docking do
    // nothing while the tab has none.
    auto dock = [&form] { return form.Dockable(SynthPage::SynthRack); };
    auto caption = [&panel] {
        panel.UpdateCaption(SongFiles.ArrLoaded, SongFiles.ArrFilename, SongFiles.MidiFileName);
    };
    panel.floatPanel = [dock](int x, int y) {
        if (TabDockable* d = dock()) d->Showontop(x, y);
    };
    panel.dockPanel = [dock] {
        if (TabDockable* d = dock()) d->Dock();
    };
    if (TabDockable* d = dock())
        QObject::connect(d, &TabDockable::floatingChanged, &panel, [&panel, d, caption](bool floating) {
            // ChangingStatus stays set through the whole switch, caption and resize included. New
            // steps belong between the two assignments.
            panel.ChangingStatus = true;
            if (floating) {
                caption();
                // The window is cut where RightBevel begins, which hides the columns to its right:
                // a bevel at x 420 and 300 high gives a window of 420 x 300.
                panel.resize(panel.RightBevel->x(), panel.RightBevel->height());
            } else {
                // Dock stores the position and clears its floating flag before it signals, so
                // Position returns the spot the window has just left.
                panel.lastX = d->Position().x();
                panel.lastY = d->Position().y();
            }
            panel.ChangingStatus = false;
        });
    // Opening a song and saving its arrangement can both change the names in the caption.
    QObject::connect(&form.Song(), &SongSignals::songOpened, &panel, caption);
    QObject::connect(&form.Song(), &SongSignals::arrangementSaved, &panel, caption);
}

void ConnectMainHooks(TMainForm& form, playback::ui::TSynthForm& panel)
{
    MainFormHooks& h = form.Hooks();
    h.freezeVolumes = [&panel] { return panel.cbFreezeVolumes->isChecked(); };
    h.currentVolL = [&panel] { return panel.CurrentVolL; };
    h.currentVolR = [&panel] { return panel.CurrentVolR; };
    h.automationSaved = [&panel](bool volumeLanes) { panel.AutomationSaved(volumeLanes); };
    // The earlier handler is kept and called first. Overwriting the hook without it would cut off
    // whoever had installed it.
    auto previous = h.colorSchemeChanged;
    h.colorSchemeChanged = [&panel, previous](int scheme) {
        if (previous) previous(scheme);
        panel.SetColorScheme(scheme);
    };
    // The hook reports later changes, so the scheme already in force has to be applied once by
    // hand.
    panel.SetColorScheme(form.CurrentColorScheme());
}

} // namespace

// Meant to run once for a panel: a second call would add another pair of handles, another set of
// meters and a second set of connections. The meters are created before ConnectPorts because its
// callbacks capture the pointer.
void LinkSynthPanel(TMainForm& form, playback::ui::TSynthForm& panel)
{
    SongDocument& doc = form.Document();
    InstallOverviewHandles(form, panel);
    TPlayMeters* meters = InstallPlayMeters(form);
    ConnectPorts(form, panel, meters);
    ConnectFloating(form, panel);
    ConnectMainHooks(form, panel);
    QObject::connect(&form.Song(), &SongSignals::songOpened, &panel, [&panel, &doc, &form] {
        // Nothing of the last song's play is shown for the new one: its position and play texts go.
        if (!doc.Playing()) {
            panel.PlayProgressBar->setValue(0);
            panel.stRenderInfo->clear();
            // Ports are plain callbacks that may be empty, and calling an empty std::function
            // throws, hence the test.
            if (panel.ports.positionText) panel.ports.positionText({});
            if (panel.ports.mainProgress) panel.ports.mainProgress(0, {});
            form.StatusText(1, "CPU");
        }
        // The new values go in first, so that SongChanged runs with this song's range and tempo in
        // the panel and not those of the last one.
        panel.ShowValues(ToPanel(doc.Values().values));
        panel.SongChanged();
        for (QWidget* h : {static_cast<QWidget*>(panel.ports.overviewStart),
                           static_cast<QWidget*>(panel.ports.overviewStop)})
            h->setVisible(song::NumTracks > 0);
    });
    // The song's times follow the tracks that take part and their events.
    QObject::connect(&form.Song(), &SongSignals::trackChanged, &panel, [&panel](int, TrackValue what) {
        // Other track changes, such as a mixer value, are passed over here.
        if (what == TrackValue::PlayState) panel.SongChanged();
    });
    QObject::connect(&form.Song(), &SongSignals::trackEdited, &panel, [&panel] { panel.SongChanged(); });
    // Markers added elsewhere (piano roll, track markers, a new song) reach the choices.
    QObject::connect(&form.Song(), &SongSignals::songValueChanged, &panel, [&panel](SongValue what) {
        if (what == SongValue::Markers) panel.FillMarkers();
    });
    // While a song plays to a file only (or with the range looping) the range stays as it is.
    QObject::connect(&form.Song(), &SongSignals::playStateChanged, meters,
                     [meters, &panel, &doc](bool playing) {
                         if (playing) meters->Reset();
                         const int playTo = doc.PlayTo();
                         const bool toSpeakers = !playing || playTo == 1 || playTo == 3;
                         panel.gbPlayRange->setEnabled(toSpeakers);
                         // The range box and the handles follow different rules. While playing
                         // with playTo 3 the box stays enabled but the handles are locked; with 2
                         // both are locked; with 1 the box is enabled and the handles are free
                         // unless the loop is on. When play stops, both are released.
                         const bool handles = !playing || (playTo != 2 && playTo != 3 && !panel.LoopOn());
                         for (QWidget* h : {static_cast<QWidget*>(panel.ports.overviewStart),
                                            static_cast<QWidget*>(panel.ports.overviewStop)})
                             h->setEnabled(handles);
                     });
    // The play-position line over the all-notes strip.
    panel.ports.positionShown = [&form](uint32_t tick) { form.MsgPlayPosition(tick); };
    panel.valuesChanged = [&panel, &doc](PanelGroup group) {
        // The panel is read once, and both branches below work on this one snapshot.
        const PanelValues shown = panel.Values();
        if (group == PanelGroup::Automation) {
            // Lanes and what is left to save go with the arrangement without marking it changed.
            doc.UpdateValues([&](ArrWindowValues& v) {
                FromPanel(shown, group, v.values);
                v.recVolAuto = panel.SaveNewAuto->isEnabled();
                v.recBPMAuto = panel.SaveNewAutoB->isEnabled();
            });
            // UpdateValues stores without telling the listeners, so the announcement is made
            // separately.
            doc.AnnounceValue(SongValue::Automation);
            return;
        }
        // Just the fields of the changed group are written, so moving the tempo can't put an
        // outdated range back into the document.
        doc.ChangeValues(DocumentValue(group),
                         [&](ArrWindowValues& v) { FromPanel(shown, group, v.values); });
    };
}

TTransport* InstallTransport(TMainForm& form)
{
    // Created without a parent, then handed to the tab. This has to come before LinkSynthPanel,
    // because ConnectFloating asks the form for the dockable of that tab and skips the
    // floatingChanged connection if there is none.
    auto* panel = new playback::ui::TSynthForm(nullptr, form.Settings().iniFile);
    form.SetSynthTabWindow(SynthPage::SynthRack, panel);
    LinkSynthPanel(form, *panel);
    auto* transport = new TTransport(form, panel);
    LinkVstRack(form, *panel, *transport);
    return transport;
}

} // namespace mainwindow::ui
