#pragma once
// Rows of the track table that the main window adds: empty MIDI tracks, layer rows that play
// their parent's events on a channel of their own, and the search for a free channel.
#include <string_view>

namespace mainwindow {

inline constexpr std::string_view kNoFreeChannelText =
    "The maximum number of available midi channels has been reached. Sorry.";

// The lowest channel no row 1..NumTracks uses: mode 0 searches 0..31, mode 2 only 16..31.
// -1 when none is free.
int FindFreeMidiChannel(int mode);

// Copies the parent's row into newTrack as a layer: no events of its own, its own copy of the
// parent's program entries, the given channel, playing and active.
void CreateLayerTrack(int newTrack, int parent, int chnl);

// Adds an empty MIDI track after the last MIDI track that has notes (rows above move up) on
// the lowest free channel; returns its row, or 0 when the table is full.
int AddEmptyMidiTrack();

} // namespace mainwindow
