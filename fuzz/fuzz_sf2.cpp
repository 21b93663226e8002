// Reads arbitrary bytes as a SoundFont 2 bank, then resolves, queries and decodes everything.
#include "banks/Sf2Riff.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_sf2_" + std::to_string(::getpid()) + ".sf2";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    for (bool justOpen : {false, true}) {
        banks::TSf2Riff bank(path, true, justOpen, &banks::SilentNotices());
        if (bank.FileType == banks::ftUnreadable || justOpen) continue;
        for (const auto& p : bank.Presets) {
            banks::RPresetDataPtr pd = nullptr;
            bank.GetRPresetData(p.Bank, p.Preset, true, true, pd, true);
            for (const auto& layer : p.Layers) {
                int16_t amount;
                banks::GetLayerGen(layer, banks::gens::keyRange, amount);
                if (!layer.InstData) continue;
                for (const auto& split : layer.InstData->SplitIGENs) {
                    banks::KeyInSplitRange(split, 60);
                    banks::TDecodedModulator m;
                    banks::FindModulator(split, m, &layer.InstData->SplitIGENs[0]);
                }
            }
        }
        for (int i = 0; i < bank.NumWavSamples(); ++i)
            bank.GetRSampleDataPtr(i, true);
        std::vector<banks::TPresetNameItem> names;
        bank.GetPresetNames(names, true);
        uint8_t kit = 0;
        bank.FindClosestDrumPatch(kit);
    }
    return 0;
}
