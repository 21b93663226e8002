// Reads arbitrary bytes as a DLS bank, resolves it and decodes every sample.
#include "banks/DlsReader.h"
#include "fuzz_bank.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzinput::WriteInputFile("dls", ".dls", data, size);
    if (path.empty()) return 0;
    banks::TSf2Riff bank;
    fuzzbank::PrepareBank(bank, path);
    if (banks::ReadDlsBank(path, bank) != 0) return 0;
    bank.FileType = banks::ftDls;
    bank.BuildPresets();
    fuzzbank::DecodeEverything(bank);
    return 0;
}
