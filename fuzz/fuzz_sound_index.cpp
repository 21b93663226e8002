// Reads arbitrary text as the settings file holding the sound-file cache and the bad files, and
// every line as a cache line; a line written back must read back the same.
#include "banks/SoundFileIndex.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const banks::TFilePresets entry = banks::ParseCacheLine(text.substr(start, end - start));
        if (auto line = banks::FormatCacheLine(entry); line && !(banks::ParseCacheLine(*line) == entry))
            std::abort();
        start = end + 1;
    }
    const std::string path = fuzzinput::WriteInputFile("sound_index", ".ini", data, size);
    if (path.empty()) return 0;
    banks::TSoundFileIndex index;
    index.SetSettingsFile(path);
    index.LoadCache();
    for (int bank : {0, 128, 255})
        (void)index.FindDefBankPreset(bank, 0, false);
    return 0;
}
