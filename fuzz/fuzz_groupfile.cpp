// Reads arbitrary text as a group file. Rows may name the group file itself or the installed
// banks; every source that opens is imported and its samples decoded.
#include "banks/GroupFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_groupfile_" + std::to_string(::getpid()) + ".sfgrp";
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    banks::TSf2Riff bank;
    bank.SetNotices(&banks::SilentNotices());
    bank.FileName = path;
    banks::ReadGroupFile(path, bank);
    bank.FileType = banks::ftGroup;
    for (const auto& p : bank.Presets) {
        for (const auto& layer : p.Layers)
            if (layer.InstIndex >= 0 && !layer.InstData)
                __builtin_trap();
        banks::RPresetDataPtr pd = nullptr;
        bank.GetRPresetData(p.Bank, p.Preset, true, true, pd, true);
    }
    return 0;
}
