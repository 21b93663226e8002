#pragma once
// The piano roll's batch note tools on one track's events: deleting notes, setting lengths and
// velocities, transposing, moving events in time with a limit, stretching, and the rescaling of
// tempos after a change of the resolution. Each returns what it changed so that the window can
// leave the track (and its undo history) alone when nothing did.
#include "song/TrackTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editors {

// Which note-ons a tool changes ("The whole track (ALL notes)", "Selected notes only").
enum class WhichNotes : int { All = 0, Selected = 1 };
bool IsChosenNote(const song::TrackDataRec& e, WhichNotes which);

// The standard note lengths of a resolution: "1/1  (384)" .. "1/64 (6)" with their ticks.
struct StandardLength
{
    std::string text;
    int32_t ticks = 0;
};
std::vector<StandardLength> StandardLengths(int ppqn);
// The length item `index` (0..9) of the list gives, x 1.5 when dotted.
int32_t LengthOfItem(int ppqn, int index, bool dotted);

// Removes the chosen notes with their note-offs; returns how many notes went.
size_t DeleteNotes(song::TArrData& data, WhichNotes which);
// Gives the chosen notes the length and moves their note-offs; true when anything changed.
bool SetNoteLengths(song::TArrData& data, WhichNotes which, int32_t length);
// Sets the chosen notes' velocity, or adds to it (kept within 1..127); note-offs keep theirs.
size_t SetVelocities(song::TArrData& data, WhichNotes which, int value, bool add);
// Moves the chosen notes (and their note-offs) by semitones, kept within 0..127.
size_t TransposeNotes(song::TArrData& data, WhichNotes which, int semitones);

// Moving events in time.
enum class ShiftWhich : int { All, BelowLimit, AboveLimit };
// Round((barSize x bars + beats) x PPQN + ticks), negative towards the start.
int32_t ShiftAmount(int barSize, int ppqn, int bars, int beats, int ticks, bool towardsStart);
// Moves the events (not note-offs and system events, which follow their notes) by amount: with a
// limit only those after (AboveLimit) or before (BelowLimit) it. Notes moved before the start go
// with their note-offs, other events stop at 0; the order is put right. Returns the events moved
// or removed.
size_t ShiftInTime(song::TArrData& data, int32_t amount, ShiftWhich which, int32_t limit);

// The stretch factor typed ("1.5" or "1,5"); 0 when the text is not a positive number.
float ParseStretchFactor(std::string_view text);
// Multiplies times and note lengths by the factor; with scaleTempos each tempo is divided by it
// (kept within 1..16777215). Returns the first tempo so changed.
std::optional<int32_t> StretchEvents(song::TArrData& data, float factor, bool scaleTempos);
// Tempos after the resolution changed from oldPpqn to newPpqn: Tempo / (oldPpqn / newPpqn).
// Returns the first tempo so changed.
std::optional<int32_t> RescaleTempos(song::TArrData& data, int32_t oldPpqn, int32_t newPpqn);

} // namespace editors
