#pragma once
// Edits of a bank in memory (the companion-editor link adds, renumbers and deletes presets,
// instruments and samples so the song plays the edited sounds) and listings that need no
// resolved presets. Every edit sets FChanged. GUI thread only.
//
// Edits are refused while an engine plays from the bank: they reallocate the arrays the engine
// reads. Deletes fill the hole with the last element and renumber every reference to it; what
// referred to the deleted element is detached first, so it never silently names another one.
#include "banks/Sf2Riff.h"

#include <cstdint>
#include <string>

namespace banks {

// Asks whether an engine is playing from a bank (installed by the engine layer; none = never).
using TBankPlayingQuery = bool (*)(const TSf2Riff& bank);
void SetBankPlayingQuery(TBankPlayingQuery query);
bool BankIsPlaying(const TSf2Riff& bank);

// Appends preset Bank:Preset with an empty name and one empty global layer. The address is valid
// until the preset array grows again; nil when the edit is refused.
RPresetDataPtr AddPreset(TSf2Riff& sf2, uint16_t Bank, uint16_t Preset);
// Deletes the first preset Bank:Preset (the last preset moves into its place). 0; -1 when refused.
int DeletePreset(TSf2Riff& sf2, uint16_t Bank, uint16_t Preset);
// Deletes an instrument (the last one moves into its place); false when InstIx is out of range or
// the edit is refused. Layers that played it lose their instrument.
bool DeleteInstrument(TSf2Riff& sf2, uint16_t InstIx);
// Appends one empty mono sample (its index is the old sample count) and returns it; the raw
// header list, when it is kept, gets a header before its terminal "EOS" one. Nil when the edit is
// refused or the bank holds 65535 samples. The address is valid until the next append.
RSampleDataPtr AppendSample(TSf2Riff& sf2);
// Deletes a sample, and its stereo partner when no split uses that; returns the number removed
// (0 when refused or out of range). link = the removed partner's index; moved1, moved2 = the old
// indexes of the samples moved into the freed slots (65535 = none). Splits that played a removed
// sample lose their sample.
uint16_t DeleteSample(TSf2Riff& sf2, uint16_t Index, uint16_t& link, uint16_t& moved1, uint16_t& moved2);
void DeleteSample1(TSf2Riff& sf2, uint16_t Index);
// Some split (from 1 on) of some instrument plays sample Index.
bool SampleInUse(const TSf2Riff& sf2, int Index);

// "Global" for 65535, the sample's name for a valid index, else empty.
std::string GetSampleName(const TSf2Riff& sf2, int Index);
// A copy of an instrument entry (an empty one beyond numInsts).
sfInstEX GetINSTEX(const TSf2Riff& sf2, uint16_t InstIndex);
// The name of raw preset header B:P (banks read in just-open mode); a one-preset bank gives its
// only name. Bank fields of 256 and above are normalised in place.
std::string GetPresetNamePHDR(TSf2Riff& sf2, uint16_t B, uint16_t P);

// Every split naming sample oldIx names newIx; every layer naming instrument oldIx names newIx.
void RenumberSampleRefs(TSf2Riff& sf2, uint16_t oldIx, uint16_t newIx);
void RenumberInstrumentRefs(TSf2Riff& sf2, uint16_t oldIx, uint16_t newIx);

} // namespace banks
