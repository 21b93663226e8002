#pragma once
// Single new events as the new-event dialog, the event list and the volume dialog build them, the
// meta values they carry, and the values the dialog takes over from track 1.
//
// Written values are always ones a MIDI file can hold: tempos 1..16777215 microseconds per
// quarter note; time signatures with a numerator 1..255, a power-of-two denominator, 24 MIDI
// clocks per click and 8 32nd notes per quarter; key signatures as the signed count of sharps
// (positive) or flats (negative) and the mode (0 major, 1 minor).
#include "song/TrackTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace editors {

song::TrackDataRec NoteEvent(int32_t when, int8_t channel, int note, int velocity, int32_t length);
song::TrackDataRec ControllerEvent(int32_t when, int8_t channel, int controller, int value);
song::TrackDataRec ProgramEvent(int32_t when, int8_t channel, int program);
// A text meta (type 1..7, 0x7F) pointing at text `textIndex` of the song's text store.
song::TrackDataRec TextMetaEvent(int32_t when, int8_t channel, int type, int32_t textIndex);
song::TrackDataRec TempoEvent(int32_t when, int8_t channel, double bpm);
// nullopt for a numerator outside 1..255 or a denominator that is not a power of two (1..128).
std::optional<song::TrackDataRec> TimeSignatureEvent(int32_t when, int8_t channel, int numerator,
                                                     int denominator);
// keyIndex: 0 = C .. 11 = B.
song::TrackDataRec KeySignatureEvent(int32_t when, int8_t channel, int keyIndex, bool minor);

// The 32-bit value of a time signature: nn, dd, cc, bb from the most significant byte down.
uint32_t TimeSignatureValue(int numerator, int exponent, int clocks = 24, int thirtySeconds = 8);
// Exponent of a power-of-two denominator (1..2^31), or -1.
int DenominatorExponent(int64_t denominator);
// Parses "x/y" as a time signature: x 1..255, y a power of two; nullopt otherwise.
struct TimeSignatureText
{
    int numerator = 4, exponent = 2;
};
std::optional<TimeSignatureText> ParseTimeSignature(std::string_view text);

// The signed count of sharps or flats of a key (0 = C .. 11 = B; minor keys as their relative major).
int KeySignatureCount(int keyIndex, bool minor);
// The key (0 = C .. 11 = B) a signed count stands for in the mode.
int KeyIndexOfSignature(int sharps, bool minor);

// Parses a decimal number; a "," or "." where parsing stops is read as the other one. nullopt
// when the text does not start with a number.
std::optional<double> ParseDecimal(std::string_view text);

// What the new-event dialog takes over from track 1's meta events up to a tick (the last before
// it wins).
struct Track1Presets
{
    std::optional<double> bpm;
    std::optional<int> numerator, denominator;
    std::optional<int> keyIndex;
    std::optional<bool> minor;
};
Track1Presets PresetsFromTrack1(const song::TArrData& track1, uint32_t upTo);

} // namespace editors
