/*
 * Builds new MIDI tracks out of existing ones through NewMidiTrack. That call can insert its row
 * before the tracks being worked on, so both functions correct the caller's row numbers after it.
 * A return of row 0 means no row was made and ends the work.
 */
#include "mainwindow/MergeSplit.h"

#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackEdit.h"
#include "mainwindow/TrackRows.h"
#include "song/TrackTools.h"

#include <algorithm>

namespace mainwindow {

using song::NumMidiTracks;
using song::Tracks;

int MergeTracks(std::vector<int>& rows)
{
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](int r) { return r < 1 || r > NumMidiTracks; }),
               rows.end());
    if (rows.empty()) return 0;
    NewTrackRequest request;
    request.kind = NewTrackKind::Merge;
    const int row = NewMidiTrack(request);
    if (row == 0) return 0;
    // Rows at or below the insertion point have moved down by one: rows 2 and 5 with a new row 4
    // become 2 and 6. CombineTracks reads the corrected numbers.
    for (int& r : rows)
        if (r >= row) ++r;
    song::TArrData merged = song::CombineTracks(rows);

    // The merged events keep their channel: the track takes the first track's channel and sound.
    song::TrackInfoRec& t = Tracks[row];
    song::TrackInfoRec sound = Tracks[rows.front()];
    sound.TrName = t.TrName;
    sound.OrigTrack = t.OrigTrack;
    sound.GridRow = t.GridRow;
    sound.ParentTrack = 0;
    // The copy of the first track brought its events and undo data along. Both are dropped here,
    // and the merged events go in through TrackEdit below.
    sound.Data = std::move(t.Data);
    sound.UndoData.clear();
    sound.Selected = false;
    sound.SelNote = {};
    t = std::move(sound);

    TrackEdit edit(Document(), row);
    if (!edit) return row;
    edit.Data() = std::move(merged);
    edit.Commit();
    return row;
}

std::vector<int> SplitTrack(int& source, const std::vector<std::string>& lines, bool createTrackMarkers)
{
    std::vector<int> made;
    for (const std::string& line : lines) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (source < 1 || source > NumMidiTracks) break;
        NewTrackRequest request;
        request.kind = NewTrackKind::Split;
        request.source = source;
        request.regions = GetRegions(line);
        request.createTrackMarkers = createTrackMarkers;
        const int row = NewMidiTrack(request);
        if (row == 0) break;
        // A row inserted at or before the source pushes it down, and the next line of ranges must
        // split the same track.
        if (row <= source) ++source;
        made.push_back(row);
    }
    return made;
}

} // namespace mainwindow
