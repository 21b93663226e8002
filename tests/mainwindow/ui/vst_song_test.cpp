// A song with plug-ins set up through the program's own menus and panel: a melody track on amsynth,
// the drums' channel on bus 1 through LSP comp-delay and a Dragonfly reverb, an LSP limiter on the
// main output. Saved as an arrangement and opened again, "Play to File" gives the same bytes as
// cv2-render and as itself a second time; the render ends silent; "Bypass all" gives the render
// without the chains. Debian's plug-ins are needed (skipped without them).
#include "main_form_fixture.h"

#include "banks/ui/BankPresetForm.h"
#include "engine/Render.h"
#include "mainwindow/ui/SynthPanelLink.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/Transport.h"
#include "mainwindow/ui/VstMenus.h"
#include "playback/ui/SynthForm.h"
#include "playback/ui/VstEditWindow.h"
#include "playback/vst/VstPlugIn.h"
#include "playback/vst/VstPrograms.h"
#include "playback/vst/VstCatalogue.h"
#include "support/RunCommand.h"
#include "support/SmfBuilder.h"

#include <QListWidget>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>

using namespace mainwindow::ui;
using platform::qt::ScriptedAnswers;
namespace fs = std::filesystem;

namespace {

constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string kAmsynth = "/usr/lib/vst/amsynth_vst.so";
const std::string kDelay = "/usr/lib/vst/lsp-plugins/comp-delay-stereo.so";
const std::string kReverb = "/usr/lib/lxvst/DragonflyRoomReverb-vst.so";
const std::string kLimiter = "/usr/lib/vst/lsp-plugins/limiter-stereo.so";

std::vector<char> Bytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The 16-bit samples of a WAV file the program wrote (the data chunk follows a 44-byte header).
std::vector<int16_t> Samples(const std::string& file)
{
    const std::vector<char> b = Bytes(file);
    std::vector<int16_t> s(b.size() > 44 ? (b.size() - 44) / 2 : 0);
    if (!s.empty()) std::memcpy(s.data(), b.data() + 44, s.size() * 2);
    return s;
}

class VstSong : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const std::string& f : {std::string(kBank), kAmsynth, kDelay, kReverb, kLimiter})
            if (!fs::exists(f)) GTEST_SKIP() << "not installed: " << f;
        std::string ini =
            std::string("[Files]\nDefault SoundFont=") + kBank + "\n[Options]\nOpen last file=0\n";
        ini += "[VST Effects]\n";
        for (const std::string& f : {kDelay, kReverb, kLimiter})
            ini += f + "=;-Test;-1;-name;-vendor;-product\n";
        ini += "[VST Instruments]\n" + kAmsynth + "=;-amsy;-1;-amsynth;-vendor;-product\n";
        tree.WriteIni(ini);
        // Four bars: a melody on channel 0, drums on channel 9.
        testsupport::SmfBuilder smf(1, 96);
        smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000);
        smf.AddTrack().TrackName(0, "Melody");
        smf.AddTrack().TrackName(0, "Drums");
        testsupport::SmfTrack& melody = smf.Track(1);
        testsupport::SmfTrack& drums = smf.Track(2);
        for (int i = 0; i < 16; ++i) {
            melody.NoteOn(i == 0 ? 0 : 48, 0, 60 + (i * 5) % 12, 100).NoteOff(48, 0, 60 + (i * 5) % 12);
            drums.NoteOn(i == 0 ? 0 : 48, 9, i % 2 ? 38 : 36, 110).NoteOff(48, 9, i % 2 ? 38 : 36);
        }
        midi = tree.Folder("songs") + "vstsong.mid";
        smf.Write(midi);

        form = tree.Create();
        transport = InstallTransport(*form);
        panel = playback::ui::SynthForm;
        catalogue = std::make_unique<playback::vst::TVstCatalogue>(*panel->VstHost, tree.IniFile());
        catalogue->LoadVstLists();
        playback::vst::VstCatalogue = catalogue.get();
        panel->Rack->buses.SetCatalogue(catalogue.get());
        form->show();
        platform::qt::PumpFor(350);
    }
    void TearDown() override
    {
        if (!form) return;
        form->close();
        playback::vst::VstCatalogue = nullptr;
        if (panel && panel->Rack) panel->Rack->buses.SetCatalogue(nullptr);
        form.reset();
        catalogue.reset();
    }

    int Row(playback::vst::VstKind kind, const std::string& file) { return catalogue->FindRow(kind, file); }
    void Focus(int track) { form->Grid()->SetTracksInfoGridRow(track); }

    std::string PlayToFile(const std::string& name)
    {
        const std::string out = tree.Folder("out") + name;
        transport->execSaveAudio = [&out](TSaveAudioDialog& dialog) {
            dialog.selectFile(QString::fromStdString(out));
            dialog.accept();
            return dialog.result();
        };
        ScriptedAnswers answers;
        form->Ui().btnPlayToFile->click();
        EXPECT_TRUE(platform::qt::WaitPumping([&] { return !transport->IsPlaying && !transport->Engine(); },
                                              10, 120000));
        return out;
    }

    MainFormTree tree{"vst_song"};
    std::string midi;
    std::unique_ptr<TMainForm> form;
    TTransport* transport = nullptr;
    playback::ui::TSynthForm* panel = nullptr;
    std::unique_ptr<playback::vst::TVstCatalogue> catalogue;
};

TEST_F(VstSong, PlayToFileMatchesTheToolAndBypassGivesTheDryRenderSlow)
{
    using playback::vst::VstKind;
    form->MsgOpenAtomFile(QString::fromStdString(midi));
    ASSERT_EQ(form->MidiFileName, midi);
    form->SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
    auto* menus = form->findChild<TVstMenus*>("VstMenus");
    ASSERT_TRUE(menus);

    // The melody plays through a new amsynth instance, the drums' channel through bus 1.
    Focus(2);
    menus->pmAssignVSTInstrument(Row(VstKind::Instruments, kAmsynth), -1);
    ASSERT_TRUE(song::Tracks[2].VSTInstrument);
    song::Tracks[2].VSTInstrument->SetProgram(3);
    Focus(3);
    menus->pmVSTBusClick(1);
    EXPECT_EQ(playback::vst::BusRouting.MidiChnlToVSTBus[9], 1);
    panel->SelectVSTBus(1);
    panel->mnuAddVstEffectClick(Row(VstKind::Effects, kDelay));
    panel->mnuAddVstEffectClick(Row(VstKind::Effects, kReverb));
    ASSERT_EQ(panel->cklVSTEffects->count(), 2);
    panel->SelectVSTBus(0);
    panel->mnuAddVstEffectClick(Row(VstKind::Effects, kLimiter));
    ASSERT_EQ(panel->cklVSTEffects->count(), 1);
    panel->SelectVSTBus(1);
    if (const QByteArray shot = qgetenv("CV_VST_SONG_SHOT"); !shot.isEmpty()) {
        form->resize(1280, 800);
        platform::qt::PumpFor(200);
        form->grab().save(QString::fromLocal8Bit(shot), "PNG");
        panel->grab().save(QString::fromLocal8Bit(shot).replace(".png", "-panel.png"), "PNG");
    }

    // Saved as an arrangement by the program, then opened again.
    {
        ScriptedAnswers answers({platform::qt::Answer::Yes});
        form->Ui().btnSaveArr->click();
    }
    const std::string arr = form->ArrFilename;
    ASSERT_TRUE(fs::exists(arr));
    const std::vector<char> saved = Bytes(arr);
    form->MsgOpenAtomFile(QString::fromStdString(arr));
    ASSERT_EQ(form->ArrFilename, arr);
    ASSERT_TRUE(song::Tracks[2].VSTInstrument);
    EXPECT_EQ(song::Tracks[2].VSTInstrument->GetProgram(), 3);
    ASSERT_EQ(panel->Rack->buses.Chain(1).size(), 2u);
    // Saved again as read: the same file.
    {
        ScriptedAnswers answers({platform::qt::Answer::Yes});
        form->Ui().btnSaveArr->click();
    }
    EXPECT_EQ(Bytes(arr), saved);

    const std::string first = PlayToFile("first.wav");
    const std::string second = PlayToFile("second.wav");
    const std::string tool = tree.Folder("out") + "tool.wav";
    int status = 0;
    testsupport::RunCommand(std::string(CV_BINARY_DIR) + "/bin/cv2-render --bank " + kBank + " --settings " +
                                tree.IniFile() + " -o " + tool + " " + arr + " 2>/dev/null",
                            &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Bytes(first), Bytes(second)) << "two renders";
    EXPECT_EQ(Bytes(first), Bytes(tool)) << "cv2-render";
    const std::vector<int16_t> s = Samples(first);
    ASSERT_GT(s.size(), 44100u);
    EXPECT_GT(*std::max_element(s.begin(), s.end()), 1000);
    EXPECT_TRUE(std::all_of(s.end() - 200, s.end(), [](int16_t v) { return std::abs(v) <= 1; }))
        << "ends silent";

    // "Bypass all" is the render without the chains.
    panel->btnBypassAllEffects->click();
    const std::string bypassed = PlayToFile("bypassed.wav");
    panel->btnBypassAllEffects->click();
    for (int bus : {0, 1}) {
        panel->SelectVSTBus(bus);
        panel->btnDropAllEffectsClick();
    }
    const std::string dry = PlayToFile("dry.wav");
    EXPECT_EQ(Bytes(bypassed), Bytes(dry));
    EXPECT_NE(Bytes(bypassed), Bytes(first));
}

TEST_F(VstSong, TheInstrumentEditorDocksAndAChangedProgramReachesTheToolSlow)
{
    using playback::vst::VstKind;
    form->MsgOpenAtomFile(QString::fromStdString(midi));
    form->SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
    auto* menus = form->findChild<TVstMenus*>("VstMenus");
    ASSERT_TRUE(menus);
    Focus(2);
    menus->pmAssignVSTInstrument(Row(VstKind::Instruments, kAmsynth), -1);
    playback::vst::TVstPlugIn* synth = song::Tracks[2].VSTInstrument;
    ASSERT_TRUE(synth);
    ASSERT_TRUE(synth->EditWindow);
    playback::ui::TVSTEWindow& w = *synth->EditWindow;
    // The track's drop-down lists the instrument's programs.
    banks::ui::TfBankPreset* chooser = banks::ui::fBankPreset(form.get());
    chooser->Fillup(2, 0, 0);
    EXPECT_EQ(chooser->windowTitle(), "Select VST Program");
    EXPECT_EQ(chooser->Count(), synth->numPrograms());

    // The preset-data tab shows the focused track's editor in place of the layers view.
    QTabWidget* tabs = form->SynthPageControl();
    QWidget* layers = form->SynthTabWindow(SynthPage::PresetData);
    tabs->setCurrentIndex(static_cast<int>(SynthPage::PresetData));
    EXPECT_TRUE(w.Docked());
    EXPECT_EQ(w.parentWidget(), layers->parentWidget());
    EXPECT_TRUE(layers->isHidden());
    Focus(3); // no instrument: the editor floats, the layers come back
    EXPECT_FALSE(w.Docked());
    EXPECT_FALSE(layers->isHidden());
    Focus(2);
    EXPECT_TRUE(w.Docked());
    tabs->setCurrentIndex(static_cast<int>(SynthPage::SynthRack));
    EXPECT_FALSE(w.Docked());

    // The drums' channel through an LSP delay compensator on bus 1 (a plug-in of parameters).
    Focus(3);
    menus->pmVSTBusClick(1);
    panel->SelectVSTBus(1);
    panel->mnuAddVstEffectClick(Row(VstKind::Effects, kDelay));
    ASSERT_EQ(panel->Rack->buses.Chain(1).size(), 1u);
    playback::vst::TVstPlugIn* delay = panel->Rack->buses.Chain(1)[0].eff;
    ASSERT_TRUE(delay && delay->EditWindow);
    playback::ui::TVSTEWindow& e = *delay->EditWindow;
    const std::string defaults = PlayToFile("defaults.wav");

    // A parameter changed in the window: the program is marked and so is the arrangement.
    QScrollBar* dry = nullptr;
    std::string names;
    for (QScrollBar* bar : e.ScrollBars) {
        names += bar->toolTip().toStdString() + " ";
        if (bar->toolTip().compare("Dry", Qt::CaseInsensitive) == 0) dry = bar;
    }
    ASSERT_TRUE(dry) << names;
    e.show();
    e.Timer1Timer();
    form->Document().ArrHasChanged(false);
    dry->setValue(dry->value() > 500 ? 0 : 1000);
    {
        // LSP takes a new value with its next block (the engine's, in the program).
        std::vector<float> l(256, 0.0f), r(256, 0.0f), ol(256), orr(256);
        float* in[2] = {l.data(), r.data()};
        float* out[2] = {ol.data(), orr.data()};
        delay->ProcessReplacing(in, out, 256);
    }
    e.Timer1Timer();
    EXPECT_TRUE(e.windowTitle().endsWith(" - Program has changed"));
    EXPECT_TRUE(form->Document().ArrChanged());
    {
        ScriptedAnswers answers({platform::qt::Answer::Yes});
        form->Ui().btnSaveArr->click();
    }
    const std::string arr = form->ArrFilename;
    const std::string section = playback::vst::ProgramSection(playback::vst::EffectNameOf(*delay, false),
                                                              delay->Instance, delay->GetProgram());
    EXPECT_FALSE(platform::MemIniFile(arr).ReadString(section, "Blocks", "").empty()) << section;

    const std::string changed = PlayToFile("changed.wav");
    EXPECT_NE(Bytes(changed), Bytes(defaults));
    // A new process without windows restores the stored program.
    const std::string tool = tree.Folder("out") + "tool.wav";
    int status = 0;
    testsupport::RunCommand(std::string(CV_BINARY_DIR) + "/bin/cv2-render --bank " + kBank + " --settings " +
                                tree.IniFile() + " -o " + tool + " " + arr + " 2>/dev/null",
                            &status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Bytes(tool), Bytes(changed));
}

} // namespace
