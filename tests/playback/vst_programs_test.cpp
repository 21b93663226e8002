// A real plug-in's programs through the bank windows' program list: listed by index, and the
// current program kept. Skipped when amsynth is not installed.
#include "playback/VstProgramSource.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstPlugIn.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

const char* const kAmsynth = "/usr/lib/vst/amsynth_vst.so";

} // namespace

TEST(VstProgramSource, AmsynthListsItsProgramsAndKeepsTheCurrentOne)
{
    if (!std::filesystem::exists(kAmsynth)) GTEST_SKIP() << "not installed: " << kAmsynth;
    // Kept mapped after unloading, so what the plug-in leaves behind is reported under its name.
    dlopen(kAmsynth, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    playback::vst::TVstHost host;
    playback::vst::TVstPlugIn& plugin = host.VstPlugIns().Add();
    ASSERT_TRUE(plugin.Load(kAmsynth));
    ASSERT_TRUE(plugin.Open());
    ASSERT_GT(plugin.numPrograms(), 3);
    plugin.SetProgram(3);
    playback::TVstProgramSource source(plugin);
    const banks::TProgramList list = banks::ListPrograms(source);
    ASSERT_EQ(static_cast<int>(list.Entries.size()), plugin.numPrograms());
    const int count = plugin.numPrograms();
    const char* format = count <= 100 ? "%.2d: " : count > 1000 ? "%.4d: " : "%.3d: ";
    char head[16];
    std::snprintf(head, sizeof head, format, 3);
    EXPECT_EQ(list.Entries[3].Text.rfind(head, 0), 0u) << list.Entries[3].Text;
    EXPECT_GT(list.Entries[3].Text.size(), std::strlen(head)) << "the program has a name";
    EXPECT_EQ(list.Current, 3);
    EXPECT_EQ(plugin.GetProgram(), 3);
    plugin.Close();
}
