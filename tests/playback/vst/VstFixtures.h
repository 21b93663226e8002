#pragma once
// Paths of the test plug-ins and of Debian's plug-ins, and access to the fixtures' own exports.
#include "playback/vst/VstHost.h"
#include "playback/vst/VstUi.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vsttest {

inline std::string Fixture(const std::string& name)
{
    return std::string(CV_VST_FIXTURE_DIR) + "/cvtest-" + name + ".so";
}

// A function exported by a fixture that is loaded already.
template <typename Fn> Fn FixtureExport(const std::string& name, const char* symbol)
{
    void* handle = dlopen(Fixture(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    auto fn = reinterpret_cast<Fn>(dlsym(handle, symbol));
    dlclose(handle);
    return fn;
}

// Debian's plug-in folders.
inline const char* const kLspFolder = "/usr/lib/vst/lsp-plugins/";
inline const char* const kLxvstFolder = "/usr/lib/lxvst/";
inline const char* const kVstFolder = "/usr/lib/vst/";

// Keeps the message boxes the VST code shows.
class RecordingUi : public playback::vst::BatchVstUiHost
{
  public:
    void ErrorBox(std::string_view text) override { boxes.emplace_back(text); }
    std::vector<std::string> boxes;
};

// Host values back at their start values for every test.
class VstTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        playback::vst::Tempo = 120.0f;
        playback::vst::VstVersion = 2300;
    }
};

} // namespace vsttest

#define SKIP_WITHOUT(path)                                                                                 \
    do {                                                                                                   \
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "not installed: " << (path);                   \
    } while (0)
