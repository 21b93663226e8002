#pragma once
// What the event list does to the event it shows: "Apply" of the edit group (time, key or type,
// velocity or value, length, tempo, time signature, program, pitch value), "Delete", the removal
// of surplus events and the change of a track's MIDI channel. Each works on a track row whose
// events a TrackEdit hands out; the window commits.
#include "song/TrackTable.h"

#include <cstdint>
#include <string>

namespace editors {

// The edit group's values.
struct EventEditInput
{
    int note = 0;          // key, controller type or program (as shown: channel base included)
    int velocity = 0;      // velocity or controller value
    int32_t length = 0;    // note length
    uint32_t when = 0;     // the bar, beat and tick edits as a tick
    std::string valueText; // tempo in BPM, time signature "x/y" or pitch value
    int channelBase = 0;   // 1 when numbers show from 1
};

enum class EditError { None, BadTempo, BadTimeSignature };
inline constexpr const char* kBadTempoText = "Invalid floating point number for the BPM tempo";
inline constexpr const char* kBadTimeSignatureText = "Invalid values for time signature (should be \"x/y\")";

struct EditResult
{
    EditError error = EditError::None;
    size_t index = 0; // the event's index afterwards
    bool programChanged = false;
    int barSize = 0; // a time signature's new numerator (0: none changed)
};
// Applies the edit group to event ix of the row's events. Nothing changes on an error.
EditResult ApplyEventEdit(song::TrackInfoRec& row, size_t ix, const EventEditInput& in);

// Removes the event (a note-on with its note-off); false for an index outside the events.
bool DeleteEvent(song::TArrData& data, size_t ix);

// Removes the controller, program, pitch and tempo events marked as surplus; returns how many.
size_t RemoveSurplus(song::TArrData& data);

// Puts the track and every event on the channel (0..31); a change between a drum channel (9, 25)
// and another sets the track's bank (128 or 0) and clears the banks of its program entries.
// Returns true when the drum state changed.
bool SetTrackChannel(song::TrackInfoRec& row, int channel);

// The name of a marker added at an event: "Mark <n> [Bar <bar>.<beat>]".
std::string MarkerNameAt(int markerCount, int bar, int beat);

} // namespace editors
