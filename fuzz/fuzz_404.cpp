// Reads arbitrary bytes as a .404 patch file and decodes every sample.
#include "banks/Patch404Reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_404_" + std::to_string(::getpid()) + ".404";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    banks::TSf2Riff bank;
    bank.SetNotices(&banks::SilentNotices());
    bank.FileName = path;
    if (banks::Read404Bank(path, bank) != 0) return 0;
    bank.FileType = banks::ft404;
    for (const auto& p : bank.Presets) {
        banks::RPresetDataPtr pd = nullptr;
        bank.GetRPresetData(p.Bank, p.Preset, true, true, pd, true);
    }
    for (int i = 0; i < bank.NumWavSamples(); ++i)
        bank.GetRSampleDataPtr(i, true);
    return 0;
}
