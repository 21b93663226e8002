#pragma once
// Steps of the MIDI file reader that bring every file into one shape (format conversions, the
// split of multi-channel tracks, the moves of tempo and program changes, the lyrics track and
// late events). They work on the track table and are used by the reader and its tests.
#include "song/MidiIO.h"

#include <array>
#include <vector>

namespace song {

// Channels used per track number: bit c set when channel c appeared in that track.
using ChannelUse = std::array<uint16_t, MaxTracks + 1>;

void SplitTracks(TMidiIO& io, int tracksRead, const ChannelUse& used);
void MoveTempoChanges();
void MoveProgChanges();
void FindLyricsTrack(TMidiIO& io);
void MoveLateEvents(const TMidiIO& io);
// Format 2: pairs note-offs within each sequence and adds the missing ones.
void AddMissingNoteOffs(TArrData& buffer);
// Distributes one event buffer over one row per channel (format 0: rows for the used channels in
// channel order; format 2: the same, after the 16-row layout). Names of format 0 go with their
// channel (names[c] is the name given after an event on channel c).
void ConvertFormat0(TArrData& buffer, const std::array<std::string, 16>& names);
void ConvertFormat2(TArrData& buffer);

} // namespace song
