#pragma once
// Small VST 2.x plug-ins the tests load. Built from the host's own declarations, so they check
// behaviour, not layout (the layout is proven by the static_asserts and by real plug-ins).
#include "FixtureExports.h"
#include "playback/vst/VstAbi.h"

#include <cstring>

#define CV_EXPORT extern "C" __attribute__((visibility("default")))

namespace fixture {

using namespace playback::vst;

// Copies text into a plug-in answer buffer (hosts give at least 64 bytes).
inline void Put(void* ptr, const char* text)
{
    std::strncpy(static_cast<char*>(ptr), text, 63);
    static_cast<char*>(ptr)[63] = 0;
}

} // namespace fixture

// The entry point(s) a fixture exports, chosen by ENTRY_KIND: 0 "VSTPluginMain", 1 "main",
// 2 both, 3 none.
#ifndef ENTRY_KIND
#define ENTRY_KIND 0
#endif
#if ENTRY_KIND == 0 || ENTRY_KIND == 2
#define CV_DEFINE_ENTRY(fn)                                                                                \
    CV_EXPORT playback::vst::TVSTEffect* VSTPluginMain(playback::vst::TAudioMasterCallbackFunc cb)          \
    {                                                                                                      \
        return fn(cb);                                                                                     \
    }                                                                                                      \
    CV_DEFINE_MAIN(fn)
#else
#define CV_DEFINE_ENTRY(fn) CV_DEFINE_MAIN(fn)
#endif
#if ENTRY_KIND == 1 || ENTRY_KIND == 2
#define CV_DEFINE_MAIN(fn)                                                                                 \
    CV_EXPORT playback::vst::TVSTEffect* main_entry(playback::vst::TAudioMasterCallbackFunc cb) __asm__("main"); \
    CV_EXPORT playback::vst::TVSTEffect* main_entry(playback::vst::TAudioMasterCallbackFunc cb)             \
    {                                                                                                      \
        return fn(cb);                                                                                     \
    }
#else
#define CV_DEFINE_MAIN(fn)
#endif
