/*
 * Holds the constant lookup tables behind note, drum kit, program and controller names. Apart from
 * PercussionSets, which carries its own key in each entry, a table is addressed by position, so
 * inserting or reordering an entry shifts the meaning of those after it. The header include is
 * needed for linking too: a const at namespace scope is private to its source file unless an
 * earlier extern declaration, as in the header, makes it visible. The contents are literals, so
 * the tables are ready before any code runs.
 */
#include "song/Common.h"

namespace song {

// Runs downwards, so NoteName reads it at 11 - note % 12: note 61 leaves 1 and picks entry 10,
// "C#". Turning the order round means changing that formula as well.
const std::array<const char*, 12> NoteNames = {"B", "A#", "A", "G#", "G", "F#",
                                               "F", "E",  "D#", "D", "C#", "C"};

// The index is the exponent: entry 3 is 8 and entry 10 is 1024. The range matches the beat lengths
// allowed in TBarsBeats.
const std::array<uint16_t, 11> PowersOfTwo = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024};

// Semitones above C for C, D, E, F, G, A and B. The single step from 4 to 5 is E to F, which have
// no black key between them; B to the next C is the other such step, made by the 12 that
// GetWhiteKey adds per octave.
const std::array<uint8_t, 7> WhiteKeyOffsets = {0, 2, 4, 5, 7, 9, 11};

// Sparse list keyed by program number, not by position: the third entry is program 7. DrumPatch
// searches from the front and returns the first match, so a program number should appear once. The
// order has no other effect on the lookup.
const std::array<TPercussion, 16> PercussionSets = {{
    {0, "Standard 1"},  {1, "Standard 2"}, {7, "Room 1"},   {8, "Room 2"},
    {16, "Power"},      {24, "Electronic"}, {25, "TR-909"}, {26, "Dance"},
    {32, "Jazz"},       {40, "Brush"},     {48, "Orchestra"}, {49, "Ethnic"},
    {50, "Kick + Snare"}, {56, "Sound FX"}, {57, "Rythm FX"}, {127, "CM 64/32"},
}};

// Indexed by the zero-based program number sent in MIDI messages, one less than the number in
// printed General MIDI lists: 0 is "Acoustic Grand" and 40 is "Violin". Too many names fail to
// compile, but too few compile and leave null pointers at the end, so the count has to stay at
// 128.
const std::array<const char*, 128> GMProgramNames = {
    "Acoustic Grand", "Bright Acoustic", "Electric Grand", "Honky-Tonk", "Electric Piano 1",
    "Electric Piano 2", "Harpsichord", "Clavinet", "Celesta", "Glockenspiel", "Music Box",
    "Vibraphone", "Marimba", "Xylophone", "Tubular Bells", "Dulcimer", "Drawbar Organ",
    "Percussive Organ", "Rock Organ", "Church Organ", "Reed Organ", "Accordion", "Harmonica",
    "Tango Accordion", "Nylon String Guitar", "Steel String Guitar", "Electric Jazz Guitar",
    "Electric Clean Guitar", "Electric Muted Guitar", "Overdriven Guitar", "Distortion Guitar",
    "Guitar Harmonics", "Acoustic Bass", "Electric Bass(finger)", "Electric Bass(pick)",
    "Fretless Bass", "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2", "Violin", "Viola",
    "Cello", "Contrabass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani",
    "String Ensemble 1", "String Ensemble 2", "SynthStrings 1", "SynthStrings 2", "Choir Aahs",
    "Voice Oohs", "Synth Voice", "Orchestra Hit", "Trumpet", "Trombone", "Tuba", "Muted Trumpet",
    "French Horn", "Brass Section", "SynthBrass 1", "SynthBrass 2", "Soprano Sax", "Alto Sax",
    "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon", "Clarinet", "Piccolo", "Flute",
    "Recorder", "Pan Flute", "Blown Bottle", "Skakuhachi", "Whistle", "Ocarina", "Lead 1 (square)",
    "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)", "Lead 5 (charang)", "Lead 6 (voice)",
    "Lead 7 (fifths)", "Lead 8 (bass+lead)", "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)",
    "Pad 4 (choir)", "Pad 5 (bowed)", "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)", "FX 5 (brightness)",
    "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)", "Sitar", "Banjo", "Shamisen", "Koto",
    "Kalimba", "Bagpipe", "Fiddle", "Shanai", "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock",
    "Taiko Drum", "Melodic Tom", "Synth Drum", "Reverse Cymbal", "Guitar Fret Noise", "Breath Noise",
    "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter", "Applause", "Gunshot",
};

namespace {
// Fills the unassigned controller slots, so that the names after them keep their index and a
// lookup there still yields printable text instead of a null pointer.
constexpr const char* U = "Undefined";
}

// Indexed by MIDI controller number. Controllers 0 to 31 hold the coarse half of a value and the
// fine half sits 32 higher: volume is 7 and 39. The number comments between the rows mark the
// index of the next entry and help to keep the count when editing. In the parameter-number pairs
// at 98 to 101 the fine half comes first.
const std::array<const char*, 128> ControllerNames = {
    "Bank Select (coarse)", "Mod Wheel (coarse)", "Breath control (coarse)", U,
    "Foot Pedal (coarse)", "Portamento Time (coarse)", "Data Entry (coarse)", "Volume (coarse)",
    "Balance (coarse)", U, "Pan position (coarse)", "Expression (coarse)", "Effect #1 (coarse)",
    "Effect #2 (coarse)", U, U,
    // 16
    "General Slider 1", "General Slider 2", "General Slider 3", "General Slider 4",
    // 20..31
    U, U, U, U, U, U, U, U, U, U, U, U,
    // 32
    "Bank Select (fine)", "Mod Wheel (fine)", "Breath control (fine)", "Control #3 (fine)",
    "Foot Pedal (fine)", "Portamento Time (fine)", "Data Entry (fine)", "Volume (fine)",
    "Balance (fine)", "Control #9 (fine)", "Pan position (fine)", "Expression (fine)",
    "Effect #1 (fine)", "Effect #2 (fine)", "Control #14 (fine)", "Control #15 (fine)",
    // 48
    "General Slider 1 (fine)", "General Slider 2 (fine)", "General Slider 3 (fine)",
    "General Slider 4 (fine)",
    // 52..63
    "Control #20 (fine)", "Control #21 (fine)", "Control #22 (fine)", "Control #23 (fine)",
    "Control #24 (fine)", "Control #25 (fine)", "Control #26 (fine)", "Control #27 (fine)",
    "Control #28 (fine)", "Control #29 (fine)", "Control #30 (fine)", "Control #31 (fine)",
    // 64
    "Hold Pedal", "Portamento", "Sustenuto Pedal", "Soft Pedal", "Legato Pedal", "Hold 2 Pedal",
    "Sound Variation", "Sound Timbre", "Sound Release Time", "Sound Attack Time", "Sound Brightness",
    // 75..79
    "Sound Control 6", "Sound Control 7", "Sound Control 8", "Sound Control 9", "Sound Control 10",
    // 80..83
    "General Button 1", "General Button 2", "General Button 3", "General Button 4",
    // 84
    "Portamento (fine)", U, U, U, "High Res Vel Prefix", U, U,
    // 91
    "Effects Level", "Tremolo Level", "Chorus Level", "Celeste Level", "Phaser Level",
    "Data Button incr", "Data Button decr", "NRP (fine)", "NRP (coarse)", "RP (fine)", "RP (coarse)",
    // 102..119
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U,
    // 120
    "All Sound Off", "Controllers Off", "Local Keyboard", "All Notes Off", "Omni Mode Off",
    "Omni Mode On", "Mono Operation", "Poly Operation",
};

} // namespace song
