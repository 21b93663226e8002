#pragma once
// Merging MIDI tracks into a new one and splitting a track by key ranges, as the merge/split
// window does them, with the main window's new-track command (TrackRows.h). GUI thread only.
#include <string>
#include <vector>

namespace mainwindow {

// A new MIDI track with the events of `rows` (MIDI rows, usually of one channel) merged by time
// (song::CombineTracks). It plays on the channel and with the sound and mixer values of the first
// of them. `rows` is updated to where those rows are after the new row went in. The new row, or 0
// when the table is full.
int MergeTracks(std::vector<int>& rows);

// One new MIDI track per non-empty line of key ranges ("45,46, 90-100") with the notes of `source`
// in them; `source` is updated to where that track is afterwards. The new rows (fewer than the
// lines when the table fills up).
std::vector<int> SplitTrack(int& source, const std::vector<std::string>& lines, bool createTrackMarkers);

} // namespace mainwindow
