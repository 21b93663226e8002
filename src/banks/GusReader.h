#pragma once
// Gravis UltraSound patch files (".pat", "GF1PATCH"): one preset and one instrument per patch
// instrument, one split per wave sample. The waves are decoded while reading (FileType 6).
#include "banks/Sf2Riff.h"

#include <cstdint>
#include <string>

namespace banks {

class TGUSFile
{
public:
    // 0 on success; -4 missing file, wrong header or an instrument without layers (the bank is
    // then emptied); -1 the file cannot be opened; -3 the file ends inside a header.
    int ReadFile(const std::string& filename, TSf2Riff& Sf2);

    // The key whose pitch is nearest to frequency / 1000 Hz (the lowest key wins a tie).
    static uint8_t FindKey(uint32_t frequency);
    // An envelope-rate byte as timecents (-12000 for the shortest times and rate 63).
    static int32_t EnvRate(uint8_t rate);

private:
    TSf2Riff* Sf2_ = nullptr;
    int TotNumWavs_ = 0;
};

// The reader as the bank's format table calls it.
int ReadGusBank(const std::string& fileName, TSf2Riff& bank);

} // namespace banks
