#pragma once
// Small pieces shared by the readers that build the resolved records themselves (WAV banks,
// group files, SFZ and GUS patches): single-instrument presets, unit conversions, file names and
// the conversion of stored sample values to 16-bit.
#include "banks/Sf2Riff.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace banks {

// A preset of two layers: an empty global layer 0 and layer 1 playing instrument instIndex over
// the whole keyboard. The layer's InstData is linked by LinkLayerInstruments once INSTEX is final.
void MakeInstrumentPreset(RPresetData& preset, TSf2Riff& owner, uint8_t bank, uint8_t program,
                          std::string_view name, int instIndex);
// Points every layer's InstData at its instrument in INSTEX (after INSTEX stopped growing).
void LinkLayerInstruments(TSf2Riff& bank);
// Sets the instrument header name (at most 19 characters) and the resolved instrument's index and name.
void NameInstrument(sfInstEX& inst, int index, std::string_view name);

// Sets a split generator and counts it.
void SetGen(RInstGenList& split, int gen, int16_t amount);

// Seconds as timecents; below 1 ms the shortest time, -12000.
int32_t SecondsToTimecents(double seconds);
// A frequency as absolute cents above 8.176 Hz.
int32_t HzToAbsCents(double hz);

std::string LowerAscii(std::string_view s);
// The file name without its folder ('/' or '\' separated).
std::string FileNameOnly(std::string_view path);
// The file name without folder and extension.
std::string FileStem(std::string_view path);
// The extension with its dot, lower case; empty when there is none.
std::string LowerExtension(std::string_view path);
// The first n bytes of s.
std::string CutTo(std::string_view s, std::size_t n);

// Converts count little-endian values of width bytes (1 unsigned 8-bit, 2 and 3 signed PCM,
// 4 32-bit float) to 16-bit values as the sample decoder does.
void ConvertToInt16(const uint8_t* src, std::size_t count, int width, int16_t* dst);

// Raw preset headers that describe presets (the terminal record left out).
std::size_t RawHeaderCount(const TSf2Riff& bank);
// A raw preset header's bank, folded back from its MSB form (16384 is bank 128).
uint16_t HeaderBankNumber(uint16_t wBank);

// Reads a whole file; false when it cannot be read or is larger than maxBytes.
bool ReadWholeFile(const std::string& name, std::string& out, std::size_t maxBytes);

} // namespace banks
