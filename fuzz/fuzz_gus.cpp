// Reads arbitrary bytes as a GUS patch, then walks the presets and samples it built.
#include "banks/GusReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_gus_" + std::to_string(::getpid()) + ".pat";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    banks::TSf2Riff bank;
    bank.SetNotices(&banks::SilentNotices());
    bank.FileName = path;
    if (banks::ReadGusBank(path, bank) != 0)
        return 0;
    bank.FileType = banks::ftGus;
    for (const auto& p : bank.Presets) {
        banks::RPresetDataPtr pd = nullptr;
        bank.GetRPresetData(p.Bank, p.Preset, true, true, pd, true);
        for (const auto& layer : p.Layers)
            if (layer.InstData)
                for (const auto& split : layer.InstData->SplitIGENs) {
                    int16_t id = 0;
                    if (banks::GetSplitGen(split, banks::gens::sampleID, id) && bank.GetRSampleDataPtr(id, true)) {
                        const auto* s = bank.GetRSampleDataPtr(id, false);
                        if (s->Endloop > s->Wave.Length() || s->Startloop > s->Wave.Length())
                            __builtin_trap();
                    }
                }
    }
    return 0;
}
