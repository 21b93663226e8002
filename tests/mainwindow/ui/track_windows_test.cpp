// The track edit window, the pan-spread window and the scale-tuning window in the main window.
#include "song_form_fixture.h"

#include "mainwindow/TrackRows.h"
#include "mainwindow/ui/MixerPanel.h"
#include "mainwindow/ui/PanSpreadForm.h"
#include "mainwindow/ui/ScaleTuningForm.h"
#include "mainwindow/ui/TabDockable.h"
#include "mainwindow/ui/TrackEditForm.h"
#include "playback/vst/VstBuses.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

using namespace mainwindow::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using song::Tracks;

namespace {

class TrackWindows : public SongFormFixture
{
};

} // namespace

TEST_F(TrackWindows, TrackEditShowsAndChangesTheTracks)
{
    TTrackEditForm* edit = form->TrackEdit();
    ASSERT_NE(edit, nullptr);
    // A layer row shows its parent's values.
    const int layer = mainwindow::AddLayerTrack(2);
    ASSERT_GT(layer, 0);
    Tracks[2].NewPan = -30;
    grid->SetTracksInfoGridRow(layer);
    EXPECT_EQ(edit->ThisTrack(), 2);
    EXPECT_EQ(edit->sbPanPos->value(), -30);
    EXPECT_EQ(edit->laNewPan->text(), "-30");

    // Whole volume steps: the track keeps hundredths of a step, NewVol follows the factor shown.
    Select({2, 3});
    edit->sbVolume->setValue(6);
    EXPECT_EQ(Tracks[2].NewVolDB, 600);
    EXPECT_EQ(Tracks[3].NewVol, 254);
    EXPECT_EQ(edit->laNewVol->text(), "2.00");
    EXPECT_EQ(form->Mixer()->View(), mainwindow::MixerView::Volume);
    EXPECT_EQ(form->Mixer()->TrackBar(3)->value(), 600);

    // "All tracks" transpose leaves the drums alone.
    edit->cbTraAllTracks->setChecked(true);
    edit->sbTranspose->setValue(-5);
    EXPECT_EQ(Tracks[2].Transpose, -5);
    EXPECT_EQ(Tracks[3].Transpose, -5);
    EXPECT_EQ(Tracks[4].Transpose, 0);
    EXPECT_EQ(form->Mixer()->View(), mainwindow::MixerView::Transpose);

    // The pitch quality of the selected tracks, and their channels' bus.
    Select({3});
    edit->rgPitchQuality->button(1)->click();
    EXPECT_EQ(Tracks[3].PerfectPitch, 1);
    EXPECT_EQ(Tracks[2].PerfectPitch, 0);
    edit->cbBusChainClick(4);
    EXPECT_EQ(playback::vst::BusRouting.MidiChnlToVSTBus[1], 4);
    EXPECT_EQ(playback::vst::BusRouting.MidiChnlToVSTBus[0], 0);

    // A track played through a MIDI-out port: no sound-source buttons, but "Midi Out".
    Tracks[3].MidiOutPort = 1;
    edit->SetData(3);
    EXPECT_FALSE(edit->btnSelSF2File->isEnabled());
    EXPECT_FALSE(edit->btnSelPreset->isEnabled());
    EXPECT_TRUE(edit->btnMidiOut->isEnabled());

    // Releasing "Solo" gives every track its default play state back.
    Select({2});
    edit->btnSolo->click();
    EXPECT_FALSE(Tracks[3].Play);
    edit->btnSolo->click();
    for (int t = 1; t <= 4; ++t)
        EXPECT_EQ(Tracks[t].Play, Tracks[t].DefPlay) << t;
}

TEST_F(TrackWindows, TrackEditFloatsAndDocksBack)
{
    form->SynthPageControl()->setCurrentIndex(static_cast<int>(SynthPage::TrackEdit));
    form->btnShowtabWindowClick();
    TabDockable* dock = form->Dockable(SynthPage::TrackEdit);
    ASSERT_TRUE(dock->IsFloating());
    EXPECT_EQ(form->SynthPageControl()->currentIndex(), static_cast<int>(SynthPage::SynthRack));
    form->TrackEdit()->move(120, 90);
    form->TrackEdit()->close();
    platform::qt::PumpFor(20);
    EXPECT_FALSE(dock->IsFloating());
    EXPECT_EQ(form->SynthPageControl()->currentIndex(), static_cast<int>(SynthPage::TrackEdit));
    EXPECT_GE(dock->Position().x(), 0);
}

TEST_F(TrackWindows, PanSpreadDefaultsAndTracks)
{
    TPanSpreadDefaultsForm* ps = form->PanSpread();
    ASSERT_NE(ps, nullptr);
    // "Sync" moves the other bar along; saved as default: piano back, both at 3, no-pan off.
    ps->cbSync->setChecked(true);
    ps->rbPianoBack->setChecked(true);
    ps->tbAmountLeft->setValue(3);
    EXPECT_EQ(ps->tbAmountRight->value(), 3);
    ps->btnSetDefaultsClick();
    EXPECT_EQ(platform::MemIniFile(tree.IniFile()).ReadString("Pan spread", "Defaults", ""), "1,75,75,0");

    // "Assign to all tracks" stores the defaults at once.
    ps->tbAmountLeft->setValue(8);
    ps->cbUseOnAll->click();
    const platform::MemIniFile ini(tree.IniFile());
    EXPECT_EQ(ini.ReadString("Pan spread", "Defaults", ""), "1,200,200,0");
    EXPECT_TRUE(ini.ReadBool("Pan spread", "Use on all", false));

    // Without an arrangement the window starts from the defaults and, with "Assign to all
    // tracks", its values go to every track.
    Select({2});
    Tracks[2].PanSpreadType = 2;
    PanSpreadCommand(
        *ps, 2, [this](int t) { return grid->IsTrackSelected(t) > 0; },
        [](TPanSpreadDefaultsForm& f) {
            EXPECT_TRUE(f.rbPianoBack->isChecked());
            f.btnOKClick();
            return int(QDialogButtonBox::Ok);
        });
    for (int t = 1; t <= 4; ++t) {
        EXPECT_EQ(Tracks[t].PanSpreadType, 1) << t;
        EXPECT_EQ(Tracks[t].PanSpreadAmountLeft, 200) << t;
    }
    EXPECT_EQ(grid->Model()->index(1, mainwindow::colPan).data().toString().right(1), "\\");

    // A stored value with "1" as its fourth item checks "Ignore MIDI Pan"; a broken one is missing.
    platform::IniFile(tree.IniFile()).WriteString("Pan spread", "Defaults", "2,50,25,1");
    ps->btnReadDefaultsClick();
    EXPECT_TRUE(ps->rbPianoFront->isChecked());
    EXPECT_TRUE(ps->cbNoMidiPan->isChecked());
    EXPECT_EQ(ps->tbAmountRight->value(), 1);
    platform::IniFile(tree.IniFile()).WriteString("Pan spread", "Defaults", "1,x,75");
    ps->btnReadDefaultsClick();
    EXPECT_TRUE(ps->rbPianoFront->isChecked());
}

TEST_F(TrackWindows, ScaleTuningRotatesSavesAndDeletes)
{
    TScaleTuningForm* tuning = form->ScaleTuning();
    ASSERT_NE(tuning, nullptr);
    // The installed scales; Equal Temperament cannot be edited.
    ASSERT_GE(tuning->cbTuningScales->count(), 3);
    EXPECT_EQ(tuning->cbTuningScales->currentText(), "Equal Temperament");
    EXPECT_FALSE(tuning->btnSaveTuning->isEnabled());
    EXPECT_FALSE(tuning->ed[0]->isEnabled());

    // A new scale 0, 5, ... 55 stored on C and applied on D: D shows 0, C# 55.
    tuning->cbTuningScales->setEditText("Steps");
    tuning->cbTuningScalesClick();
    for (int k = 0; k < 12; ++k)
        tuning->ed[static_cast<size_t>(k)]->setValue(5 * k);
    EXPECT_EQ(tuning->st[11]->text(), "1.032");
    ASSERT_TRUE(tuning->btnSaveTuningClick());
    tuning->clRootKey->setCurrentIndex(2);
    tuning->clRootKeyChange();
    EXPECT_EQ(tuning->ed[2]->value(), 0);
    EXPECT_EQ(tuning->ed[3]->value(), 5);
    EXPECT_EQ(tuning->ed[1]->value(), 55);
    // Saved on D, it comes back as it was.
    ASSERT_TRUE(tuning->btnSaveTuningClick());
    tuning->cbTuningScalesClick();
    EXPECT_EQ(tuning->ed[2]->value(), 0);
    EXPECT_EQ(tuning->ed[1]->value(), 55);
    EXPECT_TRUE(std::filesystem::exists(tree.env.appPath + "Tuning scales.txt"));
    EXPECT_EQ(platform::MemIniFile(tree.IniFile()).ReadInteger("Options", "Tuning root key", -1), 2);

    // "Make Default" lasts beyond the run; a root key of 12 reads as C.
    tuning->btnDefaultScaleClick();
    platform::IniFile ini(tree.IniFile());
    EXPECT_EQ(ini.ReadString("Options", "Default Tuning Scale", ""), "Steps");
    ini.WriteInteger("Options", "Default Tuning root key", 12);
    tuning->GetDefaults(platform::MemIniFile(tree.IniFile()));
    EXPECT_EQ(tuning->clRootKey->currentIndex(), 0);

    // Deleting the last scale of the list selects the one before it.
    const int last = tuning->cbTuningScales->count() - 1;
    const QString before = tuning->cbTuningScales->itemText(last - 1);
    tuning->cbTuningScales->setCurrentIndex(last);
    answers.Add(Answer::Yes);
    tuning->btnDelTuningClick();
    EXPECT_EQ(tuning->cbTuningScales->count(), last);
    EXPECT_EQ(tuning->cbTuningScales->currentText(), before);
}

// Pictures of the tracks page with both mixer pages and of the pan-spread and scale-tuning
// windows, for a look at their layout: CV_TRACK_SCREENSHOTS=folder.
TEST_F(TrackWindows, Screenshots)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("CV_TRACK_SCREENSHOTS"));
    if (folder.isEmpty()) GTEST_SKIP() << "set CV_TRACK_SCREENSHOTS to take the pictures";
    mainwindow::AddLayerTrack(2);
    Select({2, 3});
    form->Mixer()->TrackBar(2)->setValue(-300);
    auto settle = [] {
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents();
    };
    form->SynthPageControl()->setCurrentIndex(static_cast<int>(SynthPage::TrackEdit));
    settle();
    form->grab().save(folder + "/tracks_standard.png", "PNG");
    form->findChild<QAction*>("MixerCombo")->trigger();
    form->Mixer()->MixerEditEnter(3, 2, Qt::NoModifier);
    settle();
    form->grab().save(folder + "/tracks_extended.png", "PNG");
    form->PanSpread()->show();
    settle();
    form->PanSpread()->grab().save(folder + "/pan_spread.png", "PNG");
    form->PanSpread()->hide();
    form->ScaleTuning()->SelectScale("Werckmeister III", 2);
    form->ScaleTuning()->show();
    settle();
    form->ScaleTuning()->grab().save(folder + "/scale_tuning.png", "PNG");
    form->ScaleTuning()->hide();
}

// "Re-load MIDI file" reads the MIDI tracks again (not the arrangement): a layer row added before
// is gone from the grid and the mixer, and no row is left without a track.
TEST_F(TrackWindows, ReloadAfterALayerLeavesNoBlankRow)
{
    grid->SetTracksInfoGridRow(2);
    form->findChild<QAction*>("Newmiditracklayer1")->trigger();
    ASSERT_EQ(song::NumTracks, 5);
    ASSERT_EQ(grid->Model()->rowCount(), 5);
    ASSERT_NE(form->Mixer()->TrackBar(5), nullptr);
    grid->SetTracksInfoGridRow(5);
    form->findChild<QAction*>("ReOpenMIDIfile")->trigger();
    EXPECT_EQ(song::NumTracks, 4);
    EXPECT_EQ(grid->Model()->rowCount(), song::NumTracks);
    for (int row = 1; row <= grid->Model()->rowCount(); ++row)
        EXPECT_GE(grid->GetTrackForRow(row), 1) << row;
    EXPECT_EQ(form->Mixer()->TrackBar(5), nullptr);
    const int focused = grid->GetFocusedTrack();
    EXPECT_TRUE(focused >= 1 && focused <= song::NumTracks) << focused;
    ASSERT_FALSE(MessageBoxes::Shown().empty());
    EXPECT_EQ(MessageBoxes::Shown().back().text, "Done!");
}

// After "Save MIDI file" the status bar names the file written.
TEST_F(TrackWindows, SavingTheMidiFileNamesItInTheStatusBar)
{
    form->Document().MidiHasChanged(true);
    form->findChild<QAction*>("SaveMIDIfile1")->trigger();
    EXPECT_EQ(form->Ui().StatusPanels[0]->text().toStdString(), "Created file " + song);
}
