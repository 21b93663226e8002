/*
 * This is the default play range: positions in bars, beats and ticks become absolute ticks stored
 * in song globals, and the start and stop marker lists are edited by entry text. The two setters
 * and the last-beat query share one conversion. Removing a marker and replacing the bar/beat stop
 * entry share one removal helper, which also resets the list's selection.
 */
#include "editors/ui/RollPorts.h"

#include "song/Common.h"
#include "song/Markers.h"
#include "song/MidiIO.h"

#include <algorithm>
#include <cmath>

namespace editors::ui {

namespace {
// Bar and beat are clamped before the 16-bit cast, because -1 would otherwise wrap to 65535. A
// negative tick counts as 0. Without a loaded MidiIO the result is 0, which as a stop means the
// song's end.
uint32_t TickOf(int bar, int beat, int tick)
{
    if (!song::MidiIO) return 0;
    const uint32_t at = song::MidiIO->GetWhenFromBarBeat(static_cast<uint16_t>(std::clamp(bar, 0, 65535)),
                                                         static_cast<uint16_t>(std::clamp(beat, 0, 65535)));
    return at + static_cast<uint32_t>(std::max(tick, 0));
}

// Erases only the first entry with exactly this text. Afterwards the first entry is selected,
// whichever one was selected before, or -1 when the list is empty; without a match the selection
// stays.
void RemoveText(song::MarkerList& list, const std::string& text)
{
    auto it = std::find_if(list.Items.begin(), list.Items.end(), [&](const song::MarkerItem& m) { return m.Text == text; });
    if (it == list.Items.end()) return;
    list.Items.erase(it);
    list.ItemIndex = list.Items.empty() ? -1 : 0;
}
} // namespace

uint32_t PlayRangePort::StartTick()
{
    return song::PlayStartTick.load();
}

uint32_t PlayRangePort::StopTick()
{
    return song::PlayStopTick.load();
}

uint32_t PlayRangePort::LastBeatTick()
{
    if (!song::MidiIO) return 0;
    int32_t bar = 1, beat = 1, tick = 0;
    song::MidiIO->GetBarBeatTick(static_cast<uint32_t>(std::max(song::MidiIO->lastEventWhen, 0)), bar, beat, tick);
    // Dropping the tick part moves back to the start of the beat that holds the last event.
    return TickOf(bar, beat, 0);
}

void PlayRangePort::SetStart(int bar, int beat, int tick)
{
    song::PlayStartTick = TickOf(bar, beat, tick);
}

void PlayRangePort::SetStop(int bar, int beat, int tick)
{
    song::PlayStopTick = TickOf(bar, beat, tick);
}

void PlayRangePort::AddMarker(const std::string& name, int32_t tick)
{
    song::StartMarkers.Add(name, tick);
    song::StopMarkers.Add(name, tick);
}

void PlayRangePort::RemoveMarker(const std::string& name)
{
    RemoveText(song::StartMarkers, name);
    RemoveText(song::StopMarkers, name);
}

void PlayRangePort::SelectStartMarker(const std::string& name)
{
    auto& items = song::StartMarkers.Items;
    auto it = std::find_if(items.begin(), items.end(), [&](const song::MarkerItem& m) { return m.Text == name; });
    if (it != items.end()) song::StartMarkers.ItemIndex = static_cast<int>(it - items.begin());
}

void PlayRangePort::SelectStopMarkerAt(uint32_t tick)
{
    auto& list = song::StopMarkers;
    for (int i = 0; i < list.Count(); ++i)
        if (list.Items[static_cast<size_t>(i)].When == static_cast<int32_t>(tick)) {
            list.ItemIndex = i;
            return;
        }
    // The previous bar/beat entry goes first, so repeated calls move one entry instead of piling
    // them up.
    RemoveText(list, "Stop at Bar/Beat");
    list.ItemIndex = list.Add("Stop at Bar/Beat", static_cast<int32_t>(tick));
}

void PlayRangePort::AddStartMarker(const std::string& name, int32_t tick)
{
    song::StartMarkers.Add(name, tick);
}

void PlayRangePort::ScaleMarkers(double factor)
{
    const size_t n = std::min(song::StartMarkers.Items.size(), song::StopMarkers.Items.size());
    // Rounding and clamping come before the cast, since converting a double outside the int32_t
    // range is undefined. With factor 1.5, tick 481 gives 721.5 and is stored as 722.
    for (size_t i = 0; i < n; ++i)
        for (song::MarkerList* list : {&song::StartMarkers, &song::StopMarkers})
            list->Items[i].When =
                static_cast<int32_t>(std::clamp(std::nearbyint(factor * list->Items[i].When), 0.0, double(INT32_MAX)));
}

} // namespace editors::ui
