// Loads the plug-in catalogue from an arbitrary settings file: every row it keeps is complete and
// its fields are cut to their lengths.
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstHost.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string file = "/tmp/cv-fuzz-vst-lists-" + std::to_string(getpid()) + ".ini";
    static playback::vst::TVstHost host;
    if (FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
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
