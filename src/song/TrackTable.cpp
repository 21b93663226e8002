/*
 * Resets the global track table and the marker lists, and rebuilds a track's event list with
 * inserts and omissions. Clearing leaves rows zeroed, while the reset for opening a file goes on
 * to fill in defaults; both set the row counters to 0.
 */
#include "song/TrackTable.h"

#include "song/Markers.h"

#include <algorithm>

namespace song {

void TrackInfoRec::ResetForOpen(int row)
{
    // Assigning a fresh record also releases the row's events and undo copies, so it has to
    // precede the defaults below.
    Zero();
    MidiChnl = -1;
    DefMidiChnl = -1;
    TrName = "Track " + std::to_string(row);
    OrigTrack = static_cast<uint16_t>(row);
    NewVol = 127;
    DefVol = 127;
    LPFIlterAmount = 255;
    PanSpreadAmountLeft = 100;
    PanSpreadAmountRight = 100;
    FineTune = 1.0f;
}

void ClearTrackTable()
{
    for (int r = Tracks.Low(); r <= Tracks.High(); ++r)
        Tracks[r].Zero();
    NumTracks = 0;
    NumMidiTracks = 0;
}

void ResetTracksForOpen()
{
    for (int r = Tracks.Low(); r <= Tracks.High(); ++r)
        Tracks[r].ResetForOpen(r);
    NumTracks = 0;
    NumMidiTracks = 0;
}

void ClearMarkerLists()
{
    lbMarkers.Clear();
    StartMarkers.Clear();
    StopMarkers.Clear();
}

void StartMarkerLists()
{
    ClearMarkerLists();
    lbMarkers.Add("Start", 0);
    lbMarkers.Add("Bar/beat start", 0);
    lbMarkers.Add("Bar/beat stop", 0);
    lbMarkers.ItemIndex = 0;
    StartMarkers.Add("Start", 0);
    StartMarkers.ItemIndex = 0;
    StopMarkers.Add("End", 0);
    StopMarkers.ItemIndex = 0;
}

void ApplyInserts(TArrData& data, std::vector<TrackInsert>& inserts, const std::vector<bool>* drop)
{
    std::stable_sort(inserts.begin(), inserts.end(),
                     [](const TrackInsert& a, const TrackInsert& b) { return a.before < b.before; });
    const size_t n = data.size();
    TArrData out;
    out.reserve(n + inserts.size());
    size_t k = 0;
    // Runs one past the last event to reach inserts at the end: two events with inserts before 0
    // and 2 give insert, event 0, event 1, insert.
    for (size_t i = 0; i <= n; ++i) {
        while (k < inserts.size() && inserts[k].before == i)
            out.push_back(inserts[k++].rec);
        if (i < n && !(drop && (*drop)[i])) out.push_back(data[i]);
    }
    data = std::move(out);
}

} // namespace song
