// Reads arbitrary bytes as a SoundFont 2 bank, then resolves, queries and decodes everything.
#include "banks/Sf2Riff.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Opens the input twice from one scratch file, first in full and then with justOpen set, and
// queries only the full open. There it requests each preset, looks up key ranges and modulators in
// its layers and splits, then fetches the samples and asks for preset names and a drum kit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzinput::WriteInputFile("sf2", ".sf2", data, size);
    if (path.empty()) return 0;
    for (bool justOpen : {false, true}) {
        banks::TSf2Riff bank(path, true, justOpen, &banks::SilentNotices());
        // A justOpen bank is dropped here, so that pass exercises construction and destruction
        // alone.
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
                    // Entry 0 exists here, since this loop body runs only when SplitIGENs is not
                    // empty.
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
