#pragma once
// Pieces of the track analysis used on their own: note pairing and the bad-notes question, the
// numbering of the time-signature list, and the song's events merged into one time-ordered list.
#include "song/MidiIO.h"

#include <cstdint>
#include <vector>

namespace song {

// Repairs a row's notes: each note-on takes the first later free note-off of its channel and key;
// one left without gets a note-off just before the next event of its key (Vel 1), or at the
// song's last event (Vel 2); note-offs without a note-on are removed.
void RepairNotes(TArrData& data, int32_t endWhen);
// Links each note-on with its note-off (NoteOffEvent, Pointr, NLength). Returns the unpaired
// note-ons and note-offs.
struct UnpairedNotes
{
    int noteOns = 0;
    int noteOffs = 0;
};
UnpairedNotes LinkNotes(TArrData& data);
// Reports unpaired notes of row t and asks whether to remove them; removes them when told to and
// links again until none is left or the user keeps them.
void ResolveBadNotes(TMidiIO& io, int t);
// "Yes to all" to the bad-notes question lasts for the process.
inline bool BadNotesYesToAll = false;

// Numbers the bars and beats of the time-signature list and snaps each change to a beat.
void CheckTimeSignatures(TMidiIO& io);

// One entry of the merged event list.
struct MergedEvent
{
    uint32_t Start = 0;
    uint8_t Ctrl = 0;
    uint8_t Note = 0;
    uint8_t Track = 1;
    int8_t aChnl = -1; // the track's channel
    int32_t Pointr = 0;
    uint32_t ENr = 0;
};
constexpr uint8_t MergedBeat = 0xF5;

// The events of all active MIDI tracks in time order, with an entry at every beat. Returns the
// index of the last entry, or 0 (and an empty list) when fewer than two entries were written.
int GetMergedEvents(std::vector<MergedEvent>& list);

// Seconds from the start to the last event of the active tracks at a tempo factor (0 when the
// song has no events), in time proportional to the events whatever their distances.
double SongLengthSeconds(double speedFactor);
// Songs longer than this are refused by a run: a delta of years would otherwise render for ever.
inline constexpr double MaxSongSeconds = 24.0 * 3600;

} // namespace song
