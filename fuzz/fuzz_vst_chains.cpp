// Effect chains from an arbitrary arrangement and settings file: the arrangement's chain sections
// and the settings' default chains are read (with an empty plug-in list nothing may load), and every
// entry goes through the entry parsers.
#include "fuzz_input.h"
#include "mainwindow/ArrVstChains.h"
#include "platform/IniFile.h"
#include "playback/vst/VstBuses.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstDefaults.h"
#include "playback/vst/VstHost.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static playback::vst::TVstHost host;
    static playback::vst::TVstCatalogue catalogue(host, "/nonexistent/Corvalune.ini");
    static playback::vst::TVstBuses buses(host, &catalogue);
    const std::string file = fuzzinput::WriteInputFile("vst_chains", ".ini", data, size);
    const platform::MemIniFile arr(file);
    buses.ClearVSTUsage();
    mainwindow::ReadVSTEffects(buses, arr);
    playback::vst::ReadVSTDefaults(buses, file, true);
    playback::vst::TakeMissingPlugIns();
    if (host.VstPlugIns().Count() != 0) __builtin_trap();
    for (const std::string& section : arr.ReadSections())
        for (const auto& [key, value] : arr.ReadSectionPairs(section)) {
            std::string v = value;
            mainwindow::GetEffectsDetails(v);
            playback::vst::ParseDefaultEffect(value);
            if (mainwindow::GetInstance(key) < 0) __builtin_trap();
        }
    playback::vst::BusRouting = {};
    return 0;
}
