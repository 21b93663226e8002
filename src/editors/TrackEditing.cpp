/*
 * Answers questions about a track row or its events; UndoDepth relies on IsMidiTrack to keep its
 * index inside the track table.
 */
#include "editors/TrackEditing.h"

#include <algorithm>

namespace editors {

bool IsMidiTrack(int t)
{
    // Row 0 is excluded, and the smaller count is the limit.
    return t >= 1 && t <= std::min(song::NumMidiTracks, song::MaxTracks);
}

int UndoDepth(int t)
{
    return IsMidiTrack(t) ? static_cast<int>(song::Tracks[t].UndoData.size()) : 0;
}

int CountNotes(const song::TArrData& data)
{
    return static_cast<int>(std::count_if(data.begin(), data.end(), [](const song::TrackDataRec& e) {
        return e.Ctrl == song::evNoteOn;
    }));
}

} // namespace editors
