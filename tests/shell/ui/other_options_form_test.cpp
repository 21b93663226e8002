// The "Other options" page in the running main window: an arrangement's options shown and saved
// back, what every run takes from the page, the fade-out position of a song worked out by hand,
// and the metronome's click in a rendered file.
#include "mainwindow/ui/main_form_fixture.h"

#include "engine/render_fixture.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/SynthPanelLink.h"
#include "shell/RunOptions.h"
#include "shell/ui/OtherOptionsForm.h"
#include "shell/ui/ShellDialogs.h"
#include "song/Common.h"
#include "song/MidiIO.h"
#include "support/SmfBuilder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

using namespace shell::ui;
namespace fs = std::filesystem;

namespace {

// Eight bars of 4/4 at 120 beats a minute, 96 ticks a quarter: one note a bar on channel 0.
std::string WriteSong(const fs::path& dir)
{
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000).TimeSig(0, 4, 2);
    auto& piano = smf.AddTrack().TrackName(0, "Piano");
    for (int bar = 0; bar < 8; ++bar)
        piano.NoteOn(bar == 0 ? 0 : 288, 0, 60, 100).NoteOff(96, 0, 60);
    const std::string midi = (dir / "song.mid").string();
    smf.Write(midi);
    return midi;
}

class OtherOptionsInProgram : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        tree.WriteIni("[Options]\nCurrent page=3\nOutput sample rates=22050,44100,48000\n");
        form = tree.Create();
        mainwindow::ui::InstallTransport(*form);
        InstallShellDialogs(*form, tree.env);
        page = OtherOptionsForm;
        ASSERT_NE(page, nullptr);
        midi = WriteSong(tree.root);
        form->show();
        platform::qt::PumpFor(350);
    }
    void TearDown() override
    {
        ReleaseShellDialogs();
        form.reset();
    }
    void Open(const std::string& file)
    {
        form->MsgOpenAtomFile(QString::fromStdString(file));
        platform::qt::PumpFor(50);
    }

    MainFormTree tree{"other_options"};
    std::unique_ptr<mainwindow::ui::TMainForm> form;
    TOtherOptionsForm* page = nullptr;
    std::string midi;
};

} // namespace

TEST_F(OtherOptionsInProgram, ArrangementOptionsShownUsedAndSaved)
{
    // Before any song: the settings file's list, with 44100 chosen.
    ASSERT_EQ(page->edSampleRate->count(), 3);
    EXPECT_EQ(page->edSampleRate->currentText(), "44100");

    const std::string arr = tree.Folder("arr") + "song.c2arr";
    std::ofstream(arr) << "[Arrangement]\nMidi file=" << midi
                       << "\nInitial silence=2\nMidi fade out=20\nMidi fade out, use=1\nVel to LP Fc=1\n"
                          "[Options]\nOutput sample rate=48000\nOutput volume adjustment=-12\n"
                          "Note Cut Short Time 1=-100\nNew note turns off=1\n"
                          "[Metronome]\nStatus=1\nVolume=7\n";
    Open(arr);
    ASSERT_EQ(form->ArrFilename, arr);
    EXPECT_EQ(page->edSampleRate->currentText(), "48000");
    EXPECT_EQ(page->tbOutputVolume->value(), -12);
    EXPECT_EQ(page->laVolFactor->text(), "0.25 x");
    EXPECT_TRUE(page->rbOverlapTurnOff->isChecked());
    EXPECT_TRUE(page->cbCutShort->isEnabled());
    EXPECT_FALSE(page->cbCutShort->isChecked());
    EXPECT_EQ(page->udCutShortTime->value(), 100);
    EXPECT_FALSE(page->udCutShortTime->isEnabled());
    EXPECT_TRUE(page->cbMetronome->isChecked());
    EXPECT_EQ(page->cbMetronomeVol->currentIndex(), 7);
    EXPECT_EQ(page->spedInitialSilence->value(), 2);
    EXPECT_TRUE(page->cbMidiFadeOut->isChecked());
    EXPECT_DOUBLE_EQ(page->spedMidiFadeOut->value(), 2.0);
    EXPECT_TRUE(page->rbVelConcave->isChecked());
    EXPECT_EQ(page->windowTitle(), "More options - song.c2arr");

    // Every run takes them.
    const engine::RenderOptions o = shell::CurrentRunOptions();
    EXPECT_EQ(o.sampleRate, 48000u);
    EXPECT_EQ(o.outputVolume, -12);
    EXPECT_EQ(o.overlappingNotes, 1);
    EXPECT_FALSE(o.cutShort);
    EXPECT_TRUE(o.metronome);
    EXPECT_EQ(o.metronomeVolumeIndex, 7);
    EXPECT_DOUBLE_EQ(o.initialSilenceBeats, 2.0);
    EXPECT_TRUE(o.midiFadeOut);
    EXPECT_TRUE(o.velToLpfConcave);

    // A change by the user marks the arrangement, and the save writes the page's keys.
    page->cbMetronomeToFile->click();
    EXPECT_TRUE(form->windowTitle().contains('*'));
    page->tbOutputVolume->setValue(6);
    EXPECT_EQ(page->laVolFactor->text(), "2.00 x");
    form->Ui().btnSaveArr->click();
    platform::qt::PumpFor(20);
    const platform::MemIniFile saved(arr);
    EXPECT_EQ(saved.ReadString("Metronome", "Write to file", ""), "1");
    EXPECT_EQ(saved.ReadString("Options", "Output volume adjustment", ""), "6");
    EXPECT_EQ(saved.ReadString("Options", "Output sample rate", ""), "48000");
    EXPECT_EQ(saved.ReadString("Options", "Note Cut Short Time 1", ""), "-100");
    EXPECT_EQ(saved.ReadString("Arrangement", "Midi fade out", ""), "20");

    // Opened again after other values were shown: the saved ones come back.
    page->tbOutputVolume->setValue(0);
    page->cbMetronomeToFile->setChecked(false);
    Open(midi);
    Open(arr);
    EXPECT_EQ(page->tbOutputVolume->value(), 6);
    EXPECT_TRUE(page->cbMetronomeToFile->isChecked());
}

TEST_F(OtherOptionsInProgram, FadeOutPositionAndInitialSilence)
{
    Open(midi);
    ASSERT_EQ(song::NumMidiTracks, 2);
    // "Play both": the cut-short time does not apply.
    EXPECT_TRUE(page->rbOverlapNothing->isChecked());
    EXPECT_FALSE(page->cbCutShort->isEnabled());
    // The last note ends at bar 8 beat 2 (tick 7 * 384 + 96 = 2784). Two seconds at 120 beats a
    // minute are four beats: the fade starts at the entry four beats before the end, tick 2400
    // (bar 7 starts at tick 2304: beat 2).
    page->spedMidiFadeOut->setValue(2.0);
    EXPECT_EQ(page->edFadeBar->text(), "7");
    EXPECT_EQ(page->edFadeBeat->text(), "2");
    EXPECT_EQ(page->edfadeTick->text(), "0");
    EXPECT_EQ(page->Fade().startTick, 2400u);
    EXPECT_EQ(page->Fade().fadeSamples, 88200u);
    // Longer than the song: from its start; no fade: the song's end.
    page->spedMidiFadeOut->setValue(100);
    EXPECT_EQ(page->edFadeBar->text(), "1");
    EXPECT_EQ(page->edFadeBeat->text(), "1");
    page->spedMidiFadeOut->setValue(0);
    EXPECT_EQ(page->edFadeBar->text(), "8");
    EXPECT_EQ(page->edFadeBeat->text(), "2");

    // Two beats of initial silence move every event of the MIDI rows once, with undo copies.
    const int32_t firstNote = song::Tracks[2].Data.front().When;
    page->spedInitialSilence->setValue(2);
    page->btnApplySilence->click();
    EXPECT_EQ(song::Tracks[2].Data.front().When, firstNote + 192);
    EXPECT_FALSE(song::Tracks[2].UndoData.empty());
    EXPECT_EQ(page->spedInitialSilence->value(), 0);
    EXPECT_TRUE(form->windowTitle().contains('*'));
    platform::qt::MessageBoxes::ClearShown();
    page->btnApplySilence->click();
    ASSERT_FALSE(platform::qt::MessageBoxes::Shown().empty());
    EXPECT_EQ(platform::qt::MessageBoxes::Shown().back().text, "Nothing to do: Initial Silence is zero");
}

TEST_F(OtherOptionsInProgram, SampleRatesTypedAndChosen)
{
    // A typed rate joins the list and both keys are written at once; 0 is refused.
    page->edSampleRate->setEditText("32000");
    page->edSampleRateEditFinished();
    EXPECT_EQ(page->edSampleRate->itemText(1), "32000");
    EXPECT_EQ(page->samplesPerSec(), 32000);
    platform::MemIniFile ini(tree.IniFile());
    EXPECT_EQ(ini.ReadString("Options", "Output sample rates", ""), "22050,32000,44100,48000");
    EXPECT_EQ(ini.ReadString("Options", "Output sample rate", ""), "32000");
    page->edSampleRate->setEditText("0");
    page->edSampleRateEditFinished();
    EXPECT_EQ(page->samplesPerSec(), 32000);
    EXPECT_EQ(page->edSampleRate->count(), 4);
    page->edSampleRate->setEditText("4000");
    page->edSampleRateEditFinished();
    EXPECT_EQ(page->samplesPerSec(), 4000);
    EXPECT_EQ(platform::qt::MessageBoxes::Shown().back().text,
              "Are you sure you want such a low sampling rate?");

    // Closing stores the page in the settings file.
    page->tbOutputVolume->setValue(-3);
    form->close();
    platform::qt::PumpFor(20);
    const platform::MemIniFile closed(tree.IniFile());
    EXPECT_EQ(closed.ReadString("Options", "Output volume adjustment", ""), "-3");
    EXPECT_EQ(closed.ReadString("Options", "Output sample rate", ""), "4000");
}

// A song rendered with the page's options: with the metronome on (written to the file too) each
// beat starts with the click, added to what the song plays.
TEST(OtherOptionsRender, TheMetronomeClicksInTheFile)
{
    TestApp();
    if (!song::MidiIO)
        song::MidiIO = std::make_shared<song::TMidiIO>(); // a main window closed before frees it
    const fs::path dir = testsupport::FreshTempDir("metronome_render");
    std::ofstream(dir / "Corvalune.ini") << "[Metronome]\nVolume=10\n";
    mainwindow::ui::SongSignals announcer(mainwindow::Document());
    TOtherOptionsForm page((dir / "Corvalune.ini").string(), announcer);
    ASSERT_FALSE(page.MetronomeWave().empty());
    const std::vector<float> click = page.MetronomeWave();

    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000).TimeSig(0, 4, 2);
    smf.AddTrack().NoteOn(0, 0, 60, 127).NoteOff(384 * 2, 0, 60);
    const std::string midi = (dir / "song.mid").string();
    smf.Write(midi);

    auto render = [&](bool metronome, const std::string& name) {
        page.cbMetronome->setChecked(metronome);
        page.cbMetronomeToFile->setChecked(metronome);
        engine::RenderOptions o;
        engine::RenderPlugins plugins;
        shell::FillRunOptions(o, plugins);
        o.outAudioFileName = (dir / name).string();
        auto bank = rendertest::DcBank(dir);
        rendertest::RunHost host(bank);
        rendertest::LoadSong(midi, bank);
        engine::TRender* r =
            engine::TRender::Create(engine::PlayModes::PlayMidiFile, true, false, false, o, &host, plugins);
        rendertest::WaitRun(r);
        engine::TRender::WaitAndFree(r);
        return rendertest::ReadWav(dir / name);
    };
    const rendertest::RunResult quiet = render(false, "plain.wav");
    const rendertest::RunResult clicks = render(true, "clicks.wav");
    ASSERT_EQ(quiet.frames, clicks.frames);
    ASSERT_GT(quiet.frames, 4u * 22050u);

    // At 120 beats a minute a beat is 22050 frames: the difference is the click at each beat.
    int beatsHeard = 0;
    for (size_t beat = 0; beat < 4; ++beat) {
        const size_t start = beat * 22050;
        double worst = 0;
        for (size_t i = 0; i < click.size(); ++i)
            worst = std::max(worst, std::abs(double(clicks.L[start + i] - quiet.L[start + i]) - click[i]));
        EXPECT_LE(worst, 1.0) << "beat " << beat;
        beatsHeard += worst <= 1.0;
        // Between the clicks nothing differs.
        for (size_t i = start + click.size() + 10; i < start + 22000; i += 97)
            ASSERT_EQ(clicks.L[i], quiet.L[i]) << "frame " << i;
    }
    EXPECT_EQ(beatsHeard, 4);
}
