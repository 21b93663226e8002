#include "mainwindow/ui/SynthPanelLink.h"

#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/Transport.h"
#include "mainwindow/ui/VstMenus.h"
#include "playback/ui/SynthForm.h"

namespace mainwindow::ui {

namespace {

using playback::ui::PanelGroup;
using playback::ui::PanelValues;

PanelValues ToPanel(const ArrangementValues& a)
{
    PanelValues p;
    p.useMarkers = a.useMarkers;
    p.startMarker = a.startMarker;
    p.stopMarker = a.stopMarker;
    if (a.startBarBeat) std::tie(p.startBar, p.startBeat) = *a.startBarBeat;
    if (a.stopBarBeat) std::tie(p.stopBar, p.stopBeat) = *a.stopBarBeat;
    p.loop = a.loop;
    p.loopCount = a.loopCount;
    p.loopContinue = a.loopContinue;
    p.loopStartPos = a.loopStartPos;
    p.bpmFactor = a.bpmFactor;
    p.volL = a.volL;
    p.volR = a.volR;
    p.syncLR = a.syncLR;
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
        a.bpmFactor = static_cast<float>(p.bpmFactor);
        break;
    case PanelGroup::Volume:
        a.volL = p.volL;
        a.volR = p.volR;
        a.syncLR = p.syncLR;
        break;
    case PanelGroup::Markers:
        break;
    }
}

SongValue DocumentValue(PanelGroup group)
{
    switch (group) {
    case PanelGroup::Tempo:
        return SongValue::TempoFactor;
    case PanelGroup::Volume:
        return SongValue::Volumes;
    case PanelGroup::Markers:
        return SongValue::Markers;
    default:
        return SongValue::PlayRange;
    }
}

} // namespace

void LinkSynthPanel(TMainForm& form, playback::ui::TSynthForm& panel)
{
    SongDocument& doc = form.Document();
    QObject::connect(&form.Song(), &SongSignals::songOpened, &panel,
                     [&panel, &doc] { panel.ShowValues(ToPanel(doc.Values().values)); });
    // The song's length follows the tracks that take part.
    QObject::connect(&form.Song(), &SongSignals::trackChanged, &panel, [&panel](int, TrackValue what) {
        if (what == TrackValue::PlayState) panel.GetSongLengthSec();
    });
    QObject::connect(&form.Song(), &SongSignals::trackEdited, &panel, [&panel] { panel.GetSongLengthSec(); });
    // Markers added elsewhere (piano roll, track markers, a new song) reach the choices.
    QObject::connect(&form.Song(), &SongSignals::songValueChanged, &panel, [&panel](SongValue what) {
        if (what == SongValue::Markers) panel.FillMarkers();
    });
    // The play-position line over the all-notes strip.
    panel.positionShown = [&form](uint32_t tick) { form.MsgPlayPosition(tick); };
    panel.valuesChanged = [&panel, &doc](PanelGroup group) {
        const PanelValues shown = panel.Values();
        doc.ChangeValues(DocumentValue(group),
                         [&](ArrWindowValues& v) { FromPanel(shown, group, v.values); });
    };
}

TTransport* InstallTransport(TMainForm& form)
{
    auto* panel = new playback::ui::TSynthForm;
    form.SetSynthTabWindow(SynthPage::SynthRack, panel);
    LinkSynthPanel(form, *panel);
    auto* transport = new TTransport(form, panel);
    LinkVstRack(form, *panel, *transport);
    return transport;
}

} // namespace mainwindow::ui
