// Loads the plug-in catalogue from an arbitrary settings file: every row it keeps is complete and
// its fields are cut to their lengths.
#include "fuzz_input.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstHost.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static playback::vst::TVstHost host;
    const std::string file = fuzzinput::WriteInputFile("vst_lists", ".ini", data, size);
    playback::vst::TVstCatalogue catalogue(host, file);
    catalogue.LoadVstLists();
    for (auto kind : {playback::vst::VstKind::Effects, playback::vst::VstKind::Instruments})
        for (const auto& row : catalogue.Rows(kind)) {
            if (!row.Complete() || row.SubItems.size() > 7) __builtin_trap();
            for (size_t i = 0; i < 5; ++i)
                if (row.SubItems[i].size() > 99) __builtin_trap();
        }
    return 0;
}
