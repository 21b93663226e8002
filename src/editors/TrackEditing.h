#pragma once
// Small questions about the tracks the editors edit. Every change of a track's events goes
// through mainwindow::TrackEdit (the undo copy first, then the change, then the commit); the undo
// itself is mainwindow::SongDocument::UndoTrackEdit.
#include "song/TrackTable.h"

namespace editors {

// True for the rows 1..NumMidiTracks (the tracks the editors edit).
bool IsMidiTrack(int t);
// Number of undo steps of track t (0 for a row that is not a MIDI track).
int UndoDepth(int t);
// Counts the note-ons of an event array.
int CountNotes(const song::TArrData& data);

} // namespace editors
