// Reads arbitrary bytes as a WAV bank and decodes its sample.
#include "banks/WavBank.h"
#include "fuzz_bank.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the fuzzer's bytes to a .wav file, reads that file into a prepared bank and, if the
// reader returns 0, decodes a preset and runs the stereo test; a failed write or read ends
// quietly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzinput::WriteInputFile("wavbank", ".wav", data, size);
    if (path.empty()) return 0;
    banks::TSf2Riff bank;
    fuzzbank::PrepareBank(bank, path);
    if (banks::ReadWavBank(path, bank) != 0)
        return 0;
    bank.FileType = banks::ftWav;
    banks::RPresetDataPtr pd = nullptr;
    bank.GetRPresetData(0, 1, true, true, pd, false);
    bank.IsStereoWave();
    return 0;
}
