// Every VST instrument Debian gives us and one effect of each family, in the running program on an
// X display of its own: assigned through the program's menus, saved, opened again, then "Play to
// File" with the plug-in's editor window open (its own editor where it has one). The file has the bytes
// cv2-render writes for the arrangement, a second render the same again, and the program and the editor go on
// answering.
#include "render_fixture.h"

#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/VstMenus.h"
#include "playback/ui/SynthForm.h"
#include "playback/ui/VstEditWindow.h"
#include "playback/vst/VstBuses.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstPlugIn.h"
#include "song/TrackTable.h"
#include "support/XvfbChild.h"

#include <QListWidget>

#include <algorithm>
#include <cstdlib>

using namespace programtest;

namespace {

struct PlugIn
{
    const char* file;
    bool instrument;
    // ZynAddSubFX's synth draws on random numbers its own threads share, so where they stand when
    // a note starts depends on those threads' timing: no two of its renders are the same, even
    // two runs of cv2-render. Its files are compared by length and sound only.
    bool sameBytes = true;
};

const PlugIn kPlugIns[] = {
    {"/usr/lib/vst/amsynth_vst.so", true},
    {"/usr/lib/vst/ZynAddSubFX.so", true, false},
    {"/usr/lib/vst/Kars-vst.so", true},
    {"/usr/lib/vst/Nekobi-vst.so", true},
    {"/usr/lib/vst/lsp-plugins/compressor-stereo.so", false},
    {"/usr/lib/lxvst/DragonflyHallReverb-vst.so", false},
    {"/usr/lib/vst/MVerb-vst.so", false},
    {"/usr/lib/vst/ZynReverb.so", false},
};

// The loudest 16-bit sample of a WAV file the program wrote.
int Peak(const std::vector<char>& wav)
{
    int peak = 0;
    for (size_t i = 44; i + 1 < wav.size(); i += 2)
        peak = std::max(peak, std::abs(int(int16_t(uint8_t(wav[i]) | uint8_t(wav[i + 1]) << 8))));
    return peak;
}

bool OnXDisplay()
{
    return qgetenv("CV_X11_CHILD") == "1";
}

TEST(PlugInRenders, X11ChildEachPlugInWithItsEditorOpen)
{
    if (!OnXDisplay()) GTEST_SKIP() << "runs on the X display its parent starts";
    if (!fs::exists(kBank)) GTEST_SKIP() << "no GM bank";
    for (const PlugIn& plugIn : kPlugIns) {
        const std::string file = plugIn.file;
        SCOPED_TRACE(file);
        if (!fs::exists(file)) {
            ADD_FAILURE() << "not installed: " << file;
            continue;
        }
        const std::vector<std::string> none;
        UserProgram p("plugin_" + fs::path(file).stem().string(),
                      plugIn.instrument ? none : std::vector{file},
                      plugIn.instrument ? std::vector{file} : none);
        ASSERT_TRUE(p.shown);
        p.Open(p.midi);
        using playback::vst::VstKind;
        const VstKind kind = plugIn.instrument ? VstKind::Instruments : VstKind::Effects;
        const int row = playback::vst::VstCatalogue->FindRow(kind, file);
        ASSERT_GE(row, 0);
        if (plugIn.instrument) {
            auto* menus = p.Form().findChild<mainwindow::ui::TVstMenus*>("VstMenus");
            ASSERT_TRUE(menus);
            p.Form().Grid()->SetTracksInfoGridRow(2);
            menus->pmAssignVSTInstrument(row, -1);
            ASSERT_TRUE(song::Tracks[2].VSTInstrument);
        } else {
            playback::ui::SynthForm->SelectVSTBus(playback::vst::kMainBus);
            playback::ui::SynthForm->mnuAddVstEffectClick(row);
            ASSERT_EQ(playback::ui::SynthForm->cklVSTEffects->count(), 1);
        }
        const std::string arr = p.SaveArrangement();
        p.Open(arr);
        ASSERT_EQ(p.Form().ArrFilename, arr);
        playback::vst::TVstPlugIn* instance =
            plugIn.instrument ? song::Tracks[2].VSTInstrument
                              : playback::ui::SynthForm->Rack->buses.Chain(playback::vst::kMainBus)[0].eff;
        ASSERT_TRUE(instance && instance->EditWindow);
        playback::ui::TVSTEWindow& editor = *instance->EditWindow;
        editor.show();
        platform::qt::PumpFor(1500);
        // The plug-in's own editor where it has one, else the window's sliders.
        const bool ownEditor = (instance->EffectOptions() & playback::vst::effFlagsHasEditor) != 0;
        EXPECT_EQ(editor.UsesOwnEditor() && editor.EditorOpen, ownEditor);

        const std::string first = p.PlayToFile("first.wav");
        ASSERT_TRUE(p.rendered);
        const std::string second = p.PlayToFile("second.wav");
        ASSERT_TRUE(p.rendered);
        const std::string tool = p.Tool(arr, "tool.wav");
        ASSERT_FALSE(tool.empty());
        const std::vector<char> bytes = Bytes(first);
        EXPECT_GT(bytes.size(), 44100u * 4 * 4);
        EXPECT_GT(Peak(bytes), 500) << "it sounds";
        if (plugIn.sameBytes) {
            EXPECT_TRUE(bytes == Bytes(second)) << "two renders differ";
            EXPECT_TRUE(bytes == Bytes(tool)) << "the program and cv2-render differ";
        } else {
            // The song ends after three quiet beats past its last note-off, and what this synth
            // plays decides when they come: the lengths agree within two seconds.
            const auto near = [&](size_t size) {
                return std::max(size, bytes.size()) - std::min(size, bytes.size()) <= 44100u * 4 * 2;
            };
            EXPECT_TRUE(near(Bytes(second).size())) << Bytes(second).size() << " against " << bytes.size();
            EXPECT_TRUE(near(Bytes(tool).size())) << Bytes(tool).size() << " against " << bytes.size();
            EXPECT_GT(Peak(Bytes(tool)), 500);
        }
        EXPECT_TRUE(p.Answers());
        EXPECT_TRUE(editor.isVisible());
        EXPECT_EQ(editor.EditorOpen, ownEditor);
        platform::qt::PumpFor(300); // the editor keeps drawing
        editor.hide();
    }
}

TEST(PlugInRendersX11Slow, OnAVirtualDisplay)
{
    if (OnXDisplay()) GTEST_SKIP() << "the child part";
    if (!fs::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is missing";
    TestApp();
    const testsupport::ChildRun run =
        testsupport::RunOnPrivateXvfb("PlugInRenders.X11Child*", 900000, {"+extension", "GLX"});
    ASSERT_TRUE(run.started) << run.log;
    ASSERT_TRUE(run.finished) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("[  PASSED  ] 1 test"), std::string::npos) << run.log;
}

} // namespace
