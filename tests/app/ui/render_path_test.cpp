// "Play to File" in the running program and cv2-render set a run up through the same code: for a
// table of arrangements made in the program (scale tuning, a range with loops, a tempo factor, an
// equaliser, a reverb, a bus effect, a VST instrument, other options), saved and opened again,
// both write the same bytes. Separate channel files get their long names with the preset names.
#include "render_fixture.h"

#include "engine/Equalizer.h"
#include "engine/Reverb.h"
#include "engine/ui/OutputPanes.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/VstMenus.h"
#include "platform/IniFile.h"
#include "playback/ui/SynthForm.h"
#include "playback/vst/VstBuses.h"
#include "playback/vst/VstCatalogue.h"
#include "shell/SettingsKeys.h"
#include "song/TrackTable.h"

#include <QCheckBox>
#include <QListWidget>

#include <chrono>
#include <functional>

using namespace programtest;
using mainwindow::ArrWindowValues;
using mainwindow::SongValue;

namespace {

// The tests skip when one of these files is not installed. UserProgram takes the effects as its
// second argument and the instruments as its third, so a plug-in must be passed in the list of its
// kind for CatalogueRow to look it up under that kind.
const std::string kAmsynth = "/usr/lib/vst/amsynth_vst.so";
const std::string kDelay = "/usr/lib/vst/lsp-plugins/comp-delay-stereo.so";
const std::string kReverb = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";

// Either step may be empty, and a case with neither is the baseline. The file edits come after the
// save, so they can set values for which the case has no program action.
struct Case
{
    const char* what;
    // Done in the program before the arrangement is saved.
    std::function<void(UserProgram&)> inProgram;
    // Written into the saved arrangement before it is opened again (name, section, key, value).
    std::vector<std::array<std::string, 3>> inFile;
};

void ChangeValues(UserProgram& p, SongValue what, const std::function<void(ArrWindowValues&)>& change)
{
    p.Form().Document().ChangeValues(what, change);
}

// The panel and menu handlers take a catalogue row, not a path. Without a catalogue the result is
// -1.
int CatalogueRow(playback::vst::VstKind kind, const std::string& file)
{
    return playback::vst::VstCatalogue ? playback::vst::VstCatalogue->FindRow(kind, file) : -1;
}

TEST(RenderPath, ArrangementsRenderTheSameThroughPlayToFileAndTheToolSlow)
{
    for (const std::string& f : {std::string(kBank), kAmsynth, kDelay, kReverb})
        if (!fs::exists(f)) GTEST_SKIP() << "not installed: " << f;
    UserProgram p("render_path", {kDelay, kReverb}, {kAmsynth});
    ASSERT_TRUE(p.shown);
    using playback::vst::VstKind;
    // The lambdas capture nothing and get the program as a parameter, so the table holds no state
    // of a run. The first entry must stay first: the loop keeps its bytes as the baseline for all
    // the others.
    const std::vector<Case> cases = {
        {"the song as read", {}, {}},
        {"scale tuning",
         {},
         {{"Arrangement", "Tuning scale", "Werckmeister III"}, {"Arrangement", "Tuning root key", "2"}}},
        {"range of bars 2 to 4, looped twice",
         [](UserProgram& p) {
             // The pairs are bar and beat, so the range runs from 2:1 to 4:1.
             ChangeValues(p, SongValue::PlayRange, [](ArrWindowValues& v) {
                 v.values.useMarkers = false;
                 v.values.startBarBeat = std::make_pair(2, 1);
                 v.values.stopBarBeat = std::make_pair(4, 1);
                 v.values.loop = true;
                 v.values.loopCount = 2;
             });
         },
         {}},
        {"tempo factor 1.25",
         [](UserProgram& p) {
             ChangeValues(p, SongValue::TempoFactor, [](ArrWindowValues& v) { v.values.bpmFactor = 1.25f; });
         },
         {}},
        {"equaliser of the main output and of the drums",
         [](UserProgram& p) {
             // Index 0 is the main output and a channel sits at its number plus one: the drums on
             // channel 9 are at 10.
             for (int index : {0, 10}) {
                 // This must be a reference, since a copy would leave the engine's own settings as
                 // they were.
                 engine::TEqualizer& eq = engine::Equalizers[size_t(index)];
                 eq.Enabled = true;
                 engine::SetEqualizerGain(eq, 1, 9);
                 engine::SetEqualizerGain(eq, 7, -6);
             }
             // The gains went straight into the engine's globals, past the document, so it is told
             // here that the arrangement changed.
             p.Form().Document().ArrHasChanged(true);
         },
         {}},
        {"reverb of the melody",
         [](UserProgram& p) {
             // Index 1 is channel 0, the melody, counted as for the equalisers.
             engine::TReverbSettings& r = engine::ReverbSettings[1];
             r.Enabled = true;
             r.Defined = true;
             r.Amount = 70;
             r.Room = 5;
             p.Form().Document().ArrHasChanged(true);
         },
         {}},
        {"other options: a main volume, an initial silence, new notes turn old ones off",
         {},
         {{"Options", std::string(shell::keys::OutputVolumeAdjustment.key), "3"},
          {"Arrangement", std::string(shell::keys::InitialSilence.key), "2"},
          {"Options", std::string(shell::keys::NewNoteTurnsOff.key), "1"}}},
        {"the drums through a delay and a reverb on bus 1",
         [](UserProgram& p) {
             auto* menus = p.Form().findChild<mainwindow::ui::TVstMenus*>("VstMenus");
             // A failed ASSERT leaves only this lambda. The test is marked as failed, but the loop
             // still saves and renders the case.
             ASSERT_TRUE(menus);
             // The bus click gets only a bus number, so the track has to be chosen first through
             // the grid row. Row 3 is the drums, row 2 the melody.
             p.Form().Grid()->SetTracksInfoGridRow(3);
             menus->pmVSTBusClick(1);
             playback::ui::TSynthForm* panel = playback::ui::SynthForm;
             // Adding an effect names no bus either, so bus 1 is selected before the two calls.
             panel->SelectVSTBus(1);
             panel->mnuAddVstEffectClick(CatalogueRow(VstKind::Effects, kDelay));
             panel->mnuAddVstEffectClick(CatalogueRow(VstKind::Effects, kReverb));
             ASSERT_EQ(panel->cklVSTEffects->count(), 2);
         },
         {}},
        {"the melody on amsynth",
         [](UserProgram& p) {
             auto* menus = p.Form().findChild<mainwindow::ui::TVstMenus*>("VstMenus");
             ASSERT_TRUE(menus);
             p.Form().Grid()->SetTracksInfoGridRow(2);
             menus->pmAssignVSTInstrument(CatalogueRow(VstKind::Instruments, kAmsynth), -1);
             ASSERT_TRUE(song::Tracks[2].VSTInstrument);
             // The program number is set on the loaded instrument, so it has to survive the save
             // and the reopening to be heard in both renders.
             song::Tracks[2].VSTInstrument->SetProgram(5);
         },
         {}},
    };
    std::vector<char> plain;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        p.Open(p.midi);
        ASSERT_EQ(p.Form().MidiFileName, p.midi);
        // Calling an empty std::function throws, and cases that only edit the file have one.
        if (c.inProgram) c.inProgram(p);
        const std::string arr = p.SaveArrangement();
        ASSERT_FALSE(arr.empty());
        if (!c.inFile.empty()) {
            platform::MemIniFile ini(arr);
            for (const auto& [section, key, value] : c.inFile)
                ini.WriteString(section, key, value);
            // The edits have to be in the file before p.Open(arr) reads it.
            ini.UpdateFile();
        }
        // Both renders start from the saved file. A setting lost in saving would be missing from
        // both and they would still match; the comparison with the plain song below catches that.
        p.Open(arr);
        ASSERT_EQ(p.Form().ArrFilename, arr);
        const std::string name = "case" + std::to_string(i);
        const std::string program = p.PlayToFile(name + ".wav");
        ASSERT_TRUE(p.rendered);
        const std::string tool = p.Tool(arr, name + "-tool.wav");
        ASSERT_FALSE(tool.empty());
        const std::vector<char> bytes = Bytes(program);
        // The bound is 176400 bytes, so two nearly empty files cannot pass as equal.
        ASSERT_GT(bytes.size(), 44100u * 4);
        // Comparing inside EXPECT_TRUE keeps a failure to the two paths instead of printing the
        // contents of the vectors.
        EXPECT_TRUE(Bytes(tool) == bytes) << program << " and " << tool << " differ";
        // Every case sounds other than the song as read.
        if (i == 0)
            plain = bytes;
        else
            EXPECT_FALSE(bytes == plain);
        // The next case starts from the song as read (the MIDI file would open with this
        // arrangement).
        fs::remove(arr);
    }
}

// One file per channel with long names: the bank and the preset of each channel, "VSTI»" and the
// instrument's catalogue name; the same names and bytes from cv2-render.
TEST(RenderPath, SeparateChannelFilesGetLongNamesWithPresetsSlow)
{
    for (const std::string& f : {std::string(kBank), kAmsynth})
        if (!fs::exists(f)) GTEST_SKIP() << "not installed: " << f;
    UserProgram p("long_names", {}, {kAmsynth});
    ASSERT_TRUE(p.shown);
    p.Open(p.midi);
    // The melody on amsynth, the drums on the bank.
    auto* menus = p.Form().findChild<mainwindow::ui::TVstMenus*>("VstMenus");
    ASSERT_TRUE(menus);
    p.Form().Grid()->SetTracksInfoGridRow(2);
    menus->pmAssignVSTInstrument(CatalogueRow(playback::vst::VstKind::Instruments, kAmsynth), -1);
    ASSERT_TRUE(song::Tracks[2].VSTInstrument);
    const std::string arr = p.SaveArrangement();
    p.Open(arr);
    mainwindow::ui::TTransport& t = p.Transport();
    // This callback stands in for running the dialog: it fills in the choices, accepts and returns
    // the result. The name song.wav is only the base, and the bracketed part goes before the
    // extension.
    t.execSaveAudio = [&](mainwindow::ui::TSaveAudioDialog& dialog) {
        dialog.selectFile(QString::fromStdString(p.tree.Folder("out") + "song.wav"));
        dialog.Pane()->cbSeparateChannels->setChecked(true);
        dialog.Pane()->cbLongFileName->setChecked(true);
        dialog.accept();
        return dialog.result();
    };
    {
        platform::qt::ScriptedAnswers answers;
        p.Form().Ui().btnPlayToFile->click();
        // The files are looked at only once playing has stopped and the engine is gone; pumping
        // events meanwhile lets the program carry on.
        ASSERT_TRUE(platform::qt::WaitPumping([&] { return !t.IsPlaying && !t.Engine(); }, 10, 120000));
    }
    const std::string out = p.tree.Folder("out");
    const std::string melody = out + "song[CHL00,VSTI\u00BBamsynth_vst].wav";
    const std::string drums = out + "song[CHL09,TimGM6mb,Standard].wav";
    std::string listing;
    for (const auto& e : fs::directory_iterator(out))
        listing += e.path().filename().string() + "\n";
    EXPECT_TRUE(fs::exists(melody)) << listing;
    EXPECT_TRUE(fs::exists(drums)) << listing;
    // The tool writes to a folder of its own because its files should have the same names as the
    // program's.
    const std::string toolDir = p.tree.Folder("tool");
    int status = 0;
    // The two switches match the two boxes ticked above, and the tool reads the program's own
    // settings file. The quotes keep a path with spaces in one piece.
    testsupport::RunCommand(std::string(CV_BINARY_DIR) + "/bin/cv2-render --bank " + kBank + " --settings '" +
                                p.tree.IniFile() + "' --separate --long-names -o '" + toolDir +
                                "song.wav' '" + arr + "' 2>&1",
                            &status);
    ASSERT_EQ(status, 0);
    // The path is built from the program's file name, so a tool file under another name fails here
    // too.
    EXPECT_EQ(Bytes(toolDir + fs::path(melody).filename().string()), Bytes(melody));
    EXPECT_EQ(Bytes(toolDir + fs::path(drums).filename().string()), Bytes(drums));
}

} // namespace

namespace {

// A plug-in call of "Play to File" that never returns: the render ends with a message naming the
// plug-in, no file is left, the program goes on answering and the next render plays.
TEST(RenderPath, AStuckPlugInEndsTheRenderWithItsNameNoSan)
{
    if (!fs::exists(kBank)) GTEST_SKIP() << "no GM bank";
    const std::string stall = std::string(CV_VST_FIXTURE_DIR) + "/cvtest-stall.so";
    UserProgram p("stuck_plugin", {stall}, {});
    ASSERT_TRUE(p.shown);
    p.Open(p.midi);
    playback::ui::TSynthForm* panel = playback::ui::SynthForm;
    // The limit is set before the render and is far below the wait given to PlayToFile, so the
    // stuck call should end the render, not the test's own timeout.
    panel->Rack->render.SetCallLimit(std::chrono::milliseconds(500));
    panel->SelectVSTBus(playback::vst::kMainBus);
    panel->mnuAddVstEffectClick(CatalogueRow(playback::vst::VstKind::Effects, stall));
    ASSERT_EQ(panel->cklVSTEffects->count(), 1);
    // Boxes shown while the song was opened must not count in the search below.
    platform::qt::MessageBoxes::ClearShown();
    const std::string out = p.PlayToFile("stuck.wav", 60000);
    ASSERT_TRUE(p.rendered) << "the render ended";
    EXPECT_FALSE(fs::exists(out));
    // Other boxes may appear before or after the message, so one exact match anywhere is enough.
    bool named = false;
    for (const platform::qt::BoxRequest& box : platform::qt::MessageBoxes::Shown())
        named =
            named ||
            box.text == "The VST plug-in \"cvtest-stall\" did not answer in time. The render was stopped.";
    EXPECT_TRUE(named);
    EXPECT_TRUE(p.Answers());
    // The stalling effect has to go first, or the next render would run into it again.
    panel->btnDropAllEffectsClick();
    const std::string next = p.PlayToFile("next.wav");
    ASSERT_TRUE(p.rendered);
    // More than 705600 bytes shows that the song was rendered at length, not just a header
    // written.
    EXPECT_GT(Bytes(next).size(), 44100u * 4 * 4);
}

} // namespace
