#pragma once
// Shared steps of the bank reader targets.
#include "banks/Sf2Riff.h"

#include <string>

namespace fuzzbank {

// An empty bank that will be read from `path`, with its notices silenced.
inline void PrepareBank(banks::TSf2Riff& bank, const std::string& path)
{
    bank.SetNotices(&banks::SilentNotices());
    bank.FileName = path;
}

// Resolves every preset and decodes every sample of a bank that was read.
inline void DecodeEverything(banks::TSf2Riff& bank)
{
    for (const auto& p : bank.Presets) {
        banks::RPresetDataPtr pd = nullptr;
        bank.GetRPresetData(p.Bank, p.Preset, true, true, pd, true);
    }
    for (int i = 0; i < bank.NumWavSamples(); ++i)
        bank.GetRSampleDataPtr(i, true);
}

} // namespace fuzzbank
