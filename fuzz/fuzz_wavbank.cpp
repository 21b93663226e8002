// Reads arbitrary bytes as a WAV bank and decodes its sample.
#include "banks/WavBank.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_wavbank_" + std::to_string(::getpid()) + ".wav";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    banks::TSf2Riff bank;
    bank.SetNotices(&banks::SilentNotices());
    bank.FileName = path;
    if (banks::ReadWavBank(path, bank) != 0)
        return 0;
    bank.FileType = banks::ftWav;
    banks::RPresetDataPtr pd = nullptr;
    bank.GetRPresetData(0, 1, true, true, pd, false);
    bank.IsStereoWave();
    return 0;
}
