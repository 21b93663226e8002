// Reads arbitrary bytes as a .404 patch file and decodes every sample.
#include "banks/Patch404Reader.h"
#include "fuzz_bank.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzinput::WriteInputFile("404", ".404", data, size);
    if (path.empty()) return 0;
    banks::TSf2Riff bank;
    fuzzbank::PrepareBank(bank, path);
    if (banks::Read404Bank(path, bank) != 0) return 0;
    bank.FileType = banks::ft404;
    fuzzbank::DecodeEverything(bank);
    return 0;
}
