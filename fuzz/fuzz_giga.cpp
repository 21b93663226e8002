// Reads arbitrary bytes as a GIGA bank and decodes every sample.
#include "banks/GigaReader.h"
#include "fuzz_bank.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzinput::WriteInputFile("giga", ".gig", data, size);
    if (path.empty()) return 0;
    banks::TSf2Riff bank;
    fuzzbank::PrepareBank(bank, path);
    if (banks::ReadGigaBank(path, bank) != 0) return 0;
    bank.FileType = banks::ftGiga;
    fuzzbank::DecodeEverything(bank);
    return 0;
}
