// Reads arbitrary text as a group file. Rows may name the group file itself or the installed
// banks; every source that opens is imported and its samples decoded. The group-file editor
// reads the same text into its rows, writes them back, and follows the groups it names.
#include "banks/GroupEditor.h"
#include "banks/GroupFile.h"
#include "fuzz_bank.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzinput::WriteInputFile("groupfile", ".sfgrp", data, size);
    if (path.empty()) return 0;
    banks::TSf2Riff bank;
    fuzzbank::PrepareBank(bank, path);
    banks::ReadGroupFile(path, bank);
    bank.FileType = banks::ftGroup;
    for (const auto& p : bank.Presets) {
        for (const auto& layer : p.Layers)
            if (layer.InstIndex >= 0 && !layer.InstData)
                __builtin_trap();
        banks::RPresetDataPtr pd = nullptr;
        bank.GetRPresetData(p.Bank, p.Preset, true, true, pd, true);
    }
    banks::TGroupRows rows;
    rows.Read(path);
    banks::GroupLeadsTo(path, "/nonexistent/target.sfgrp");
    banks::TRecordingNoticeSink quiet;
    const std::string written = path + ".out";
    banks::WriteGroupFile(written, rows.RowsToWrite(banks::TGroupPool::Melodic),
                          rows.RowsToWrite(banks::TGroupPool::Percussion), quiet);
    std::remove(written.c_str());
    return 0;
}
