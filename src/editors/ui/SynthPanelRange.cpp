/*
 * Forwards the port's range, marker and tempo calls to one panel, holding nothing but a reference
 * to it, so the panel has to outlive this object. Marker edits run the base port's own version
 * first and refill the panel's marker lists afterwards, so the controls are filled from the edited
 * data. Ticks, the tempo factor and the song length are asked from the panel at each call and not
 * cached.
 */
#include "editors/ui/SynthPanelRange.h"

#include "playback/ui/SynthForm.h"
#include "song/Markers.h"

#include <QRadioButton>

namespace editors::ui {

SynthPanelRange::SynthPanelRange(playback::ui::TSynthForm& panel) : panel_(panel) {}

uint32_t SynthPanelRange::StartTick()
{
    return panel_.PlayRange().first;
}

uint32_t SynthPanelRange::StopTick()
{
    return panel_.PlayRange().second;
}

uint32_t SynthPanelRange::LastBeatTick()
{
    return panel_.GetLastBeatTime();
}

bool SynthPanelRange::ByMarkers()
{
    return panel_.rbMarkers->isChecked();
}

void SynthPanelRange::SetByMarkers(bool on)
{
    panel_.SetRangeByMarkers(on);
}

void SynthPanelRange::SetStart(int bar, int beat, int tick)
{
    panel_.SetRangeStart(bar, beat, tick);
}

void SynthPanelRange::SetStop(int bar, int beat, int tick)
{
    panel_.SetRangeStop(bar, beat, tick);
}

void SynthPanelRange::RangeDragEnded()
{
    panel_.RangeDragEnded();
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
    panel_.ChooseStartMarker(name);
}

// The base call makes the choice in song::StopMarkers. The chosen text is copied before the
// refill, so the name stays valid whatever happens to the list, and is then chosen again on the
// panel.
void SynthPanelRange::SelectStopMarkerAt(uint32_t tick)
{
    PlayRangePort::SelectStopMarkerAt(tick);
    const song::MarkerList& stops = song::StopMarkers;
    // An index outside the list means no stop marker is chosen; the panel is left as it is.
    if (stops.ItemIndex < 0 || stops.ItemIndex >= stops.Count()) return;
    const std::string name = stops.Items[static_cast<size_t>(stops.ItemIndex)].Text;
    panel_.FillMarkers();
    panel_.ChooseStopMarker(name);
}

double SynthPanelRange::TempoFactor()
{
    return panel_.SpeedFactor();
}

double SynthPanelRange::SongLengthSec()
{
    return panel_.GetSongLengthSec();
}

void SynthPanelRange::ShowCursorMark(double fraction)
{
    panel_.ShowCursorMark(fraction);
}

void SynthPanelRange::SongChanged()
{
    panel_.SongChanged();
}

void SynthPanelRange::ScaleMarkers(double factor)
{
    PlayRangePort::ScaleMarkers(factor);
    panel_.FillMarkers();
}

} // namespace editors::ui
