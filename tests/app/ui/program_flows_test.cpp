// Whole flows through the running program's windows: a tempo lane recorded while the song plays
// and replayed into a file; default effect chains taken by a plain MIDI file; a user scale added
// in the piano roll and used there after a restart; the GIGA dimension windows of a GIGA bank.
#include "program_fixture.h"

#include "banks/GeneratorView.h"
#include "banks/Sf2Riff.h"
#include "banks/ui/BankPresetForm.h"
#include "banks/ui/GigaDimsForms.h"
#include "banks/ui/PresetPane.h"
#include "banks/ui/PresetViews.h"
#include "editors/ui/InputBox.h"
#include "editors/ui/PianoRollForm.h"
#include "editors/ui/ScalePanel.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/TracksGrid.h"
#include "playback/ui/SynthForm.h"
#include "playback/ui/VstEditWindow.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstPlugIn.h"
#ifdef CV_HAVE_GIG
#include "banks/gig/giga_support.h"
#endif
#include "song/MidiIO.h"
#include "song/TrackTable.h"
#include "support/SmfBuilder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>

using mainwindow::ui::PlaySender;
namespace fs = std::filesystem;

namespace {

// Sixteen beats of one note each on channel 0, program 0, at 120 BPM.
std::string BeatsSong(const fs::path& dir)
{
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    auto& notes = smf.AddTrack().TrackName(0, "Beats").Program(0, 0, 0);
    for (int beat = 0; beat < 16; ++beat)
        notes.NoteOn(beat == 0 ? 0 : 48, 0, 60, 100).NoteOff(48, 0, 60);
    return smf.Write(dir / "beats.mid").string();
}

// The frame after the last one that sounds.
uint64_t SoundEnd(const std::string& wav)
{
    const std::vector<int16_t> s = WavSamples(wav);
    std::size_t last = s.size();
    while (last > 0 && s[last - 1] == 0)
        --last;
    return (last + 1) / 2;
}

int Peak(const std::vector<int16_t>& samples)
{
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

} // namespace

TEST_F(ProgramRuns, TempoLaneRecordedWhilePlayingIsReplayedIntoTheFile)
{
    // A bank without release, so a render ends with the song's last note.
    SetSetting("Files", "Default SoundFont", TonesBank(tree->root));
    const std::string song = BeatsSong(tree->root);
    Start();
    Open(song);
    ASSERT_EQ(song::NumMidiTracks, 2);
    const std::string plainWav = (tree->root / "plain.wav").string();
    RenderToFile(plainWav);
    Form().Ui().btnSaveArr->click(); // the lane goes into this arrangement
    const std::string arr = Form().ArrFilename;
    ASSERT_FALSE(arr.empty());

    // Recorded: twice as fast from the third beat on, while the song plays to the speakers.
    auto* panel = playback::ui::SynthForm;
    panel->RecordNewAutoB->trigger();
    ASSERT_TRUE(panel->RecordNewAutoB->isChecked());
    Transport()->btnPlayClick(PlaySender::PlayToLine);
    ASSERT_TRUE(platform::qt::WaitPumping([&] { return panel->PlayProgressBar->value() >= 15; }, 5, 20000));
    panel->edBPM->setValue(2.0);
    Transport()->PlayStop();
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(panel->Lanes().BPMAuto.size(), 2u);
    const uint32_t point = panel->Lanes().BPMAuto[1].When;
    EXPECT_GE(point, 2u * 96) << "the point lies where the song was when the factor changed";
    ASSERT_TRUE(panel->SaveNewAutoB->isEnabled());
    panel->SaveNewAutoB->trigger();
    EXPECT_EQ(platform::MemIniFile(arr).ReadInteger("BPM Auto", "Count", 0), 2);
    Restart();

    // Read with the arrangement and replayed into the file: the part after the point takes half the time.
    Open(arr);
    panel = playback::ui::SynthForm;
    ASSERT_EQ(panel->Lanes().BPMAuto.size(), 2u);
    EXPECT_TRUE(panel->UseExistingAutoB->isChecked());
    EXPECT_DOUBLE_EQ(panel->SpeedFactor(), 1.0);
    const std::string laneWav = (tree->root / "lane.wav").string();
    RenderToFile(laneWav);
    // The last note ends half a beat before the sixteenth beat; the new factor takes over at the
    // first note event (every half beat) at or after the point.
    const double beat = 44100 * 0.5, end = 15.5 * beat;
    const double at = std::ceil(point / 48.0) * 48 / 96.0 * beat;
    EXPECT_NEAR(double(SoundEnd(plainWav)), end, beat / 8);
    EXPECT_NEAR(double(SoundEnd(laneWav)), at + (end - at) / 2, beat / 8) << "point " << point;
}

TEST_F(ProgramRuns, DefaultEffectChainsPlayAPlainMidiFile)
{
    const std::string gain = std::string(CV_VST_FIXTURE_DIR) + "/cvtest-gain.so";
    if (!fs::exists(gain)) GTEST_SKIP() << "the test plug-ins are not built";
    SetSetting("VST Effects", gain, ";-Gain;-1;-cvtest-gain;-vendor;-product");
    const std::string song = BeatsSong(tree->root);
    Start();
    Open(song);
    const std::string dryWav = (tree->root / "dry.wav").string();
    RenderToFile(dryWav);

    // The gain effect on the main bus, on its program "Half", stored as the default chains.
    auto* panel = playback::ui::SynthForm;
    emit panel->pmVstEffs->aboutToShow();
    QAction* add = nullptr;
    for (QAction* a : panel->pmVstEffs->actions())
        if (a->text() == "cvtest-gain") add = a;
    ASSERT_NE(add, nullptr);
    add->trigger();
    ASSERT_EQ(panel->Rack->buses.Chain(0).size(), 1u);
    playback::vst::TVstPlugIn* effect = panel->Rack->buses.Chain(0)[0].eff;
    ASSERT_TRUE(effect && effect->EditWindow);
    {
        ModalSteps steps;
        steps.Then<banks::ui::TfBankPreset>([](banks::ui::TfBankPreset& list) {
            const auto lines = list.ListBox->findItems("Half", Qt::MatchContains);
            ASSERT_EQ(lines.size(), 1);
            emit list.ListBox->itemClicked(lines.front());
        });
        effect->EditWindow->btnProgram->click();
        EXPECT_TRUE(steps.Done());
    }
    EXPECT_EQ(effect->GetProgram(), 1);
    for (QAction* a : panel->btnVSTSetAsDefault->menu()->actions())
        if (a->text() == "Save All") a->trigger();
    EXPECT_TRUE(Settings().SectionExists("Default VST Effects"));
    Restart();

    // A MIDI file without an arrangement gets them: the render is half as loud.
    Open(song);
    panel = playback::ui::SynthForm;
    ASSERT_EQ(panel->Rack->buses.Chain(0).size(), 1u);
    EXPECT_EQ(panel->Rack->buses.Chain(0)[0].eff->GetProgram(), 1);
    const std::string wetWav = (tree->root / "wet.wav").string();
    RenderToFile(wetWav);
    const int dry = Peak(WavSamples(dryWav)), wet = Peak(WavSamples(wetWav));
    ASSERT_GT(dry, 1000);
    EXPECT_NEAR(wet, dry / 2, dry / 50);
}

TEST_F(ProgramRuns, UserScaleAddedInThePianoRollIsThereAfterARestart)
{
    Start();
    Open(BeatsSong(tree->root));
    Form().SetActivePage(int(mainwindow::ui::MainPage::PianoRoll));
    platform::qt::PumpFor(20);
    editors::ui::TScalePanel* scales = editors::ui::PianoRollForm->ScalePanel;
    ASSERT_TRUE(scales);

    // A pentatonic pattern matches no scale: it can be added under a name.
    for (int i = 0; i < 12; ++i)
        if (scales->KeyTLMDCheckBox[size_t(i)]->isChecked()) scales->KeyTLMDCheckBox[size_t(i)]->click();
    for (int i : {0, 2, 4, 7, 9})
        scales->KeyTLMDCheckBox[size_t(i)]->click();
    ASSERT_TRUE(scales->btnAddScale->isEnabled());
    editors::ui::SetTextAnswerer(
        [](const QString&, const QString&, const QString&) { return QString("Penta"); });
    scales->btnAddScale->click();
    editors::ui::SetTextAnswerer(nullptr);
    EXPECT_EQ(scales->clScaleMode->currentText(), "Penta");
    EXPECT_EQ(Settings().ReadString("User scales", "Penta", ""), "0,2,4,7,9");
    Restart();

    // Listed after the built-in scales; chosen with root D it greys the notes outside D E F# A B.
    Form().SetActivePage(int(mainwindow::ui::MainPage::PianoRoll));
    platform::qt::PumpFor(20);
    auto* roll = editors::ui::PianoRollForm;
    scales = roll->ScalePanel;
    const int penta = scales->clScaleMode->findText("Penta");
    ASSERT_EQ(penta, 6);
    scales->clScaleRoot->setCurrentIndex(2);
    emit scales->clScaleRoot->activated(2);
    scales->clScaleMode->setCurrentIndex(penta);
    emit scales->clScaleMode->activated(penta);
    if (!scales->cbSnapScale->isChecked()) scales->cbSnapScale->click();
    const uint16_t d = 1 << 2, e = 1 << 4, fis = 1 << 6, a = 1 << 9, b = 1 << 11;
    EXPECT_EQ(roll->ScalePitchClasses(), d | e | fis | a | b);
    EXPECT_EQ(scales->KeyTLMDCheckBox[4]->text(), "F#"); // box i is the note i semitones above the root
    EXPECT_TRUE(scales->btnDelScale->isEnabled());
    // Deleted again: gone from the list and the file.
    scales->btnDelScale->click();
    EXPECT_EQ(scales->clScaleMode->findText("Penta"), -1);
    EXPECT_FALSE(Settings().ValueExists("User scales", "Penta"));
}

#ifdef CV_HAVE_GIG

TEST_F(ProgramRuns, GigaDimensionWindowsOfAnAssignedGigaBank)
{
    const std::string giga = gigtest::MakeDimensionsGig(tree->root / "dims.gig", false, 4000).string();
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().TrackName(0, "Strings").Program(0, 0, 3).NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    const std::string song = smf.Write(tree->root / "strings.mid").string();
    Start();
    Open(song);
    ASSERT_EQ(song::NumMidiTracks, 2);

    // "Assign SoundFont file" with the GIGA bank: the choice of its optional dimensions follows.
    Form().Grid()->SetTracksInfoGridRow(2);
    banks::ui::SetSoundFileDialogRunner([&](banks::ui::TSoundFileDialog& dialog) {
        dialog.selectFile(QString::fromStdString(giga));
        dialog.SelectionChange(QString::fromStdString(giga));
        return int(QDialog::Accepted);
    });
    QStringList listed;
    ModalSteps steps;
    steps.Then<banks::ui::TfUseGigaDims>([&listed](banks::ui::TfUseGigaDims& choice) {
        for (int i = 0; i < choice.clbDims->count(); ++i) {
            QListWidgetItem* item = choice.clbDims->item(i);
            listed << item->text();
            if (item->data(Qt::UserRole).toInt() == banks::gdModWheel) item->setCheckState(Qt::Unchecked);
        }
        choice.Button1->click();
    });
    {
        // The choice is a question to the user: asked only where someone answers.
        platform::qt::ScriptedAnswers answers;
        qputenv("CV_NO_MESSAGES", "0");
        Form().findChild<QAction*>("AssignSf2File")->trigger();
        qputenv("CV_NO_MESSAGES", "1");
    }
    banks::ui::SetSoundFileDialogRunner(nullptr);
    EXPECT_TRUE(steps.Done());
    EXPECT_TRUE(listed.contains("Modulation wheel")) << listed.join(", ").toStdString();
    const auto& prog = song::Tracks[2].Progs.at(song::Tracks[2].currProg);
    ASSERT_NE(prog.PPreset, nullptr);
    ASSERT_EQ(prog.Sf2->FileType, banks::ftGiga);
    EXPECT_FALSE(prog.PPreset->UseModWheelDim);
    EXPECT_TRUE(prog.PPreset->UseKeyboardDim);
    EXPECT_TRUE(Form().Document().ArrChanged());

    // The "Instruments" tab: a click on the first split shows the levels and ranges of its eight
    // dimensions (the "Global" column has none).
    Form().SynthPageControl()->setCurrentIndex(int(mainwindow::ui::SynthPage::Instruments));
    platform::qt::PumpFor(20);
    auto* splits =
        qobject_cast<banks::ui::TSplitsForm*>(Form().SynthTabWindow(mainwindow::ui::SynthPage::Instruments));
    ASSERT_TRUE(splits && splits->sgSplits->columnCount() > 2);
    EXPECT_EQ(splits->sgSplits->item(0, 1)->text(), "Global");
    emit splits->sgSplits->cellClicked(1, 2);
    banks::ui::TfGigaDims* dims = banks::ui::ExistingGigaDims();
    ASSERT_TRUE(dims && dims->isVisible());
    EXPECT_EQ(dims->DimensionRows(), 8);
    EXPECT_EQ(dims->sgDims->item(1, 0)->text(), "Keyboard (note)");

    // The switch is kept by the arrangement.
    Form().Ui().btnSaveArr->click();
    const std::string arr = Form().ArrFilename;
    ASSERT_FALSE(arr.empty());
    Restart();
    Open(arr);
    const auto& again = song::Tracks[2].Progs.at(song::Tracks[2].currProg);
    ASSERT_NE(again.PPreset, nullptr);
    ASSERT_EQ(again.Sf2->FileType, banks::ftGiga);
    EXPECT_FALSE(again.PPreset->UseModWheelDim);
    EXPECT_TRUE(again.PPreset->UseKeyboardDim);
}
#endif
