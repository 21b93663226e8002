#pragma once
// What the DLS and GIGA readers read alike: generator amounts, the bank name taken from the file
// name, the bank's INFO texts and the sample-parameter chunk ("wsmp").
#include "banks/Sf2Riff.h"

#include <cstdint>
#include <string>

namespace banks {

class TRiffSource;

namespace dls {

// A value clamped to a 16-bit generator amount.
int16_t ToAmount(int64_t v);

// The file name without its folder and extension.
std::string FileStemOf(const std::string& path);

// Empties the bank's INFO texts ICRD, IPRD, IENG, ICOP, ISFT and ICMT.
void ClearInfoTexts(TSf2Riff& bank);
// Reads the chunk id of an INFO list into the bank's text of that name (one of those above);
// other chunks are left alone.
int ReadInfoText(TRiffSource& src, TSf2Riff& bank, uint32_t id, uint64_t pos, uint64_t size);

// A sample-parameter chunk: unity note, fine tune, gain and its first loop.
struct TWsmpData
{
    bool present = false;
    uint8_t unity = 60;
    int16_t fineTune = 0;
    int32_t gain = 0;
    bool hasloop = false;
    uint32_t loopStart = 0, loopLen = 0;
};
// Reads a "wsmp" chunk into w. The loop fields change only when the chunk holds a loop record; a
// loop count without its record inside the chunk means no loop.
int ReadWsmp(TRiffSource& src, uint64_t pos, uint64_t size, TWsmpData& w);

} // namespace dls
} // namespace banks
