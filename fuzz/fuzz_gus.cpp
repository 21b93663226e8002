// Reads arbitrary bytes as a GUS patch, then walks the presets and samples it built.
#include "banks/GusReader.h"
#include "fuzz_bank.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the input to a scratch file, reads it into a fresh bank and, when the reader returns
// zero, requests each preset before following its layers and splits to their samples. Traps when a
// loop point lies beyond the end of the wave.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzinput::WriteInputFile("gus", ".pat", data, size);
    if (path.empty()) return 0;
    banks::TSf2Riff bank;
    fuzzbank::PrepareBank(bank, path);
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
                        // A loop point equal to the length passes: with a Length of 100, 100 is
                        // accepted and 101 traps.
                        if (s->Endloop > s->Wave.Length() || s->Startloop > s->Wave.Length())
                            __builtin_trap();
                    }
                }
    }
    return 0;
}
