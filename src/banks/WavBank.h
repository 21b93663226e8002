#pragma once
// WAV banks: one ".wav" file as a bank of three presets that play it (FileType 0).
#include "banks/Sf2Riff.h"

#include <string>

namespace banks {

// Preset numbers of a WAV bank; the engine tells them apart by number.
enum TWavBankPreset : uint8_t { wpTriggerNoteOn = 0, wpTriggerNoteOnOff = 1, wpNoTriggers = 2 };

// Reads fileName into bank. 0 on success; -4 missing file, -1 the file cannot be opened, -2 a
// structure or sample format the bank cannot play (8/16/24-bit PCM and 32-bit float, mono or
// stereo, are played). 16-bit data are decoded on demand; other widths are decoded here.
int ReadWavBank(const std::string& fileName, TSf2Riff& bank);

} // namespace banks
