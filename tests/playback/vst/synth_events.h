#pragma once
// The MIDI events the synth fixture received, read through its own exports.
#include "VstFixtures.h"
#include "plugins/FixtureExports.h"

#include <vector>

namespace vsttest {

inline std::vector<fixture::SeenEvent> SynthEvents()
{
    auto fn = FixtureExport<fixture::EventsFn>("synth", "cvtest_events");
    int n = 0;
    const fixture::SeenEvent* e = fn ? fn(&n) : nullptr;
    return e ? std::vector<fixture::SeenEvent>(e, e + n) : std::vector<fixture::SeenEvent>{};
}

inline void ClearSynthEvents()
{
    if (auto fn = FixtureExport<void (*)()>("synth", "cvtest_events_clear")) fn();
}

} // namespace vsttest
