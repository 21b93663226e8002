#include "editors/ui/SynthPanelRange.h"

#include "mainwindow/SongDocument.h"
#include "playback/ui/SynthForm.h"
#include "song/Markers.h"
#include "song/MidiIO.h"

#include <QDoubleSpinBox>

#include <algorithm>

namespace editors::ui {

using playback::ui::PanelValues;

namespace {
uint32_t MarkerTick(const song::MarkerList& list, const std::string& name)
{
    for (const song::MarkerItem& m : list.Items)
        if (m.Text == name) return static_cast<uint32_t>(std::max(m.When, 0));
    return 0;
}

uint32_t BarBeatTick(int bar, int beat)
{
    if (!song::MidiIO || bar <= 0) return 0;
    return song::MidiIO->GetWhenFromBarBeat(static_cast<uint16_t>(std::clamp(bar, 0, 65535)),
                                            static_cast<uint16_t>(std::clamp(beat, 0, 65535)));
}
} // namespace

SynthPanelRange::SynthPanelRange(playback::ui::TSynthForm& panel, mainwindow::SongDocument& document)
    : panel_(panel), doc_(document)
{
}

void SynthPanelRange::Change(const std::function<void(PanelValues&)>& change)
{
    PanelValues v = panel_.Values();
    change(v);
    panel_.ShowValues(v);
    doc_.ChangeValues(mainwindow::SongValue::PlayRange, [&v](mainwindow::ArrWindowValues& a) {
        a.values.useMarkers = v.useMarkers;
        a.values.startMarker = v.startMarker;
        a.values.stopMarker = v.stopMarker;
        a.values.startBarBeat = std::make_pair(v.startBar, v.startBeat);
        if (v.stopBar > 0)
            a.values.stopBarBeat = std::make_pair(v.stopBar, v.stopBeat);
        else
            a.values.stopBarBeat.reset();
    });
}

uint32_t SynthPanelRange::StartTick()
{
    const PanelValues v = panel_.Values();
    return v.useMarkers ? MarkerTick(song::StartMarkers, v.startMarker) : BarBeatTick(v.startBar, v.startBeat);
}

uint32_t SynthPanelRange::StopTick()
{
    const PanelValues v = panel_.Values();
    return v.useMarkers ? MarkerTick(song::StopMarkers, v.stopMarker) : BarBeatTick(v.stopBar, v.stopBeat);
}

bool SynthPanelRange::ByMarkers()
{
    return panel_.Values().useMarkers;
}

void SynthPanelRange::SetByMarkers(bool on)
{
    if (ByMarkers() != on) Change([on](PanelValues& v) { v.useMarkers = on; });
}

void SynthPanelRange::SetStart(int bar, int beat, int)
{
    Change([=](PanelValues& v) {
        v.useMarkers = false;
        v.startBar = bar;
        v.startBeat = beat;
    });
}

void SynthPanelRange::SetStop(int bar, int beat, int)
{
    Change([=](PanelValues& v) {
        v.useMarkers = false;
        v.stopBar = bar;
        v.stopBeat = beat;
    });
}

void SynthPanelRange::AddMarker(const std::string& name, int32_t tick)
{
    PlayRangePort::AddMarker(name, tick);
    panel_.FillMarkers();
}

void SynthPanelRange::AddStartMarker(const std::string& name, int32_t tick)
{
    PlayRangePort::AddStartMarker(name, tick);
    panel_.FillMarkers();
}

void SynthPanelRange::RemoveMarker(const std::string& name)
{
    PlayRangePort::RemoveMarker(name);
    panel_.FillMarkers();
}

void SynthPanelRange::SelectStartMarker(const std::string& name)
{
    Change([&name](PanelValues& v) { v.startMarker = name; });
}

void SynthPanelRange::SelectStopMarkerAt(uint32_t tick)
{
    PlayRangePort::SelectStopMarkerAt(tick);
    const song::MarkerList& stops = song::StopMarkers;
    if (stops.ItemIndex < 0 || stops.ItemIndex >= stops.Count()) return;
    const std::string name = stops.Items[static_cast<size_t>(stops.ItemIndex)].Text;
    panel_.FillMarkers();
    Change([&name](PanelValues& v) { v.stopMarker = name; });
}

double SynthPanelRange::TempoFactor()
{
    return panel_.edBPM ? panel_.edBPM->value() : 1.0;
}

double SynthPanelRange::SongLengthSec()
{
    return panel_.GetSongLengthSec();
}

void SynthPanelRange::SongChanged()
{
    panel_.GetSongLengthSec();
}

void SynthPanelRange::ScaleMarkers(double factor)
{
    PlayRangePort::ScaleMarkers(factor);
    panel_.FillMarkers();
}

} // namespace editors::ui
