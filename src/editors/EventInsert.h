#pragma once
// The shared primitives that add events to a track in time order and put the order right again
// after times change. Every editor (piano roll, note panel, controller lane, paste, event list,
// new-event dialog) uses them on the event array an EventEdit hands out (TrackEditing.h), which
// then commits the track.
//
// What they keep, on an array that holds it before the call:
//   - events in non-decreasing When order;
//   - each note-on's NoteOffEvent is the index of its note-off, and that note-off's Pointr is the
//     note-on's index (both are moved along when other events shift).
// Order rules (other editors and stored files rely on them):
//   - an inserted event goes after every event of the same or an earlier time;
//   - after times change, events keep their previous order among equal times: an event moved
//     later lands before the events already at its new time, one moved earlier after them.
#include "song/TrackTable.h"

namespace song {
class TMidiIO;
}

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace editors {

using song::TArrData;
using song::TrackDataRec;

// Inserts the event in time order and returns its index. A note-on gets its note-off (0x80 at
// When + NLength, velocity 0, length 0, no group), placed by the same rule.
size_t InsertEvent(TArrData& data, TrackDataRec event);

// Inserts many events in one merge, as InsertEvent would one after the other in the given order;
// returns the index each given event has in the result.
std::vector<size_t> InsertEvents(TArrData& data, const std::vector<TrackDataRec>& events);

// Puts the event at ix (and, for a note-on, its note-off, first moved to When + NLength) back in
// order after its time changed; returns the event's new index.
size_t RepositionEvent(TArrData& data, size_t ix);

// Moves every event at or after tick `from` by `amount` ticks, with the note-ons of note-offs so
// moved; times stop at 0 and at `latest`, and the order is put right.
void ShiftEvents(TArrData& data, int32_t from, int32_t amount,
                 int32_t latest = std::numeric_limits<int32_t>::max());

// The latest tick the editors' time edits reach: the start of the last bar they can address.
// Pastes and inserts keep events within it.
int32_t LatestEditTick(const song::TMidiIO& io);

// Rebuilds the note-offs after note lengths changed: each note-on's note-off moves to
// When + NLength, after the note-on and after the entries of the same or an earlier time; a
// note-off no note-on owns is dropped. True when any event changed.
bool MoveNoteOffEvents(TArrData& data);

// True when the events differ in When, Ctrl, Note, NoteOffEvent, Pointr or NLength.
bool NotSame(const TrackDataRec& a, const TrackDataRec& b);

// Removes the note-on at ix and its note-off; false when ix is not a note-on.
bool RemoveNote(TArrData& data, size_t ix);

// Removes the events `drop` marks, keeping the others' order and pairing (a note whose partner
// goes loses its pairing). Returns how many went.
size_t RemoveEvents(TArrData& data, const std::vector<bool>& drop);

// Puts events whose times changed back in time order; events of equal time keep their order.
void RestoreTimeOrder(TArrData& data);

// Pairing helpers: the note-off of a note-on, or npos when it has none.
inline constexpr size_t npos = static_cast<size_t>(-1);
size_t NoteOffOf(const TArrData& data, size_t noteOn);

} // namespace editors
