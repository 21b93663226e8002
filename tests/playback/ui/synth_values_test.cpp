// The synth panel's arrangement values and set-up: shown without reporting a change, read back
// as shown, the user's edits reported by group; the tempo and volume steps of the Play menu;
// the settings read at creation; the colour schemes.
#include "engine/Render.h"
#include "playback/ui/SynthForm.h"
#include "support/test_paths.h"

#include "TestApp.h"
#include "panel_song.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <fstream>

using playback::ui::PanelGroup;
using playback::ui::PanelValues;

TEST(SynthValues, ShownValuesReadBackAndUserEditsAreReported)
{
    App();
    LoadPanelSong(8, {{"Verse", 384}, {"Chorus", 1152}});
    playback::ui::TSynthForm panel;
    std::vector<PanelGroup> changed;
    panel.valuesChanged = [&](PanelGroup g) { changed.push_back(g); };

    PanelValues v;
    v.useMarkers = false;
    v.startMarker = "Verse";
    v.startBar = 2;
    v.startBeat = 3;
    v.loop = true;
    v.loopCount = 4;
    v.loopContinue = true;
    v.loopStartPos = false;
    v.bpmFactor = 1.5;
    v.volL = 0.85;
    v.volR = 1.2;
    v.syncLR = false;
    v.syncAtSameLevel = false;
    v.volScale = playback::Logarithmic_96dB;
    v.lanes.BPMAuto = {{0, 0, 1.0f}, {384, 0, 1.5f}};
    panel.ShowValues(v);
    EXPECT_TRUE(changed.empty());
    const PanelValues back = panel.Values();
    EXPECT_FALSE(back.useMarkers);
    EXPECT_EQ(back.startMarker, "Verse");
    EXPECT_EQ(back.stopMarker, "End");
    EXPECT_EQ(std::make_pair(back.startBar, back.startBeat), std::make_pair(2, 3));
    EXPECT_EQ(back.stopBar, 0); // the song's end
    EXPECT_TRUE(back.loop && back.loopContinue && !back.loopStartPos);
    EXPECT_EQ(back.loopCount, 4);
    EXPECT_DOUBLE_EQ(back.bpmFactor, 1.5);
    EXPECT_DOUBLE_EQ(back.volL, 0.85);
    EXPECT_DOUBLE_EQ(back.volR, 1.2);
    EXPECT_FALSE(back.syncLR);
    EXPECT_FALSE(back.syncAtSameLevel);
    EXPECT_EQ(back.volScale, playback::Logarithmic_96dB);
    EXPECT_EQ(back.lanes, v.lanes);
    EXPECT_EQ(panel.stBPM->text(), "120.0");
    EXPECT_EQ(panel.stFBPM->text(), "180.0");
    EXPECT_EQ(panel.laNumLoops->text(), "4");
    EXPECT_EQ(panel.laLeftVol->text(), "Left: 85.00% = -1.4 dB");

    panel.rbMarkers->setChecked(true);
    panel.cbStopAtMarker->setCurrentIndex(1); // at the start marker: back to "End"
    EXPECT_EQ(panel.cbStopAtMarker->currentIndex(), 0);
    panel.cbStopAtMarker->setCurrentIndex(2);
    panel.cbLoop->click();
    panel.edBPM->setValue(2.0);
    panel.sbVolumeR->setValue(-60);
    EXPECT_EQ(changed, (std::vector<PanelGroup>{PanelGroup::Range, PanelGroup::Range, PanelGroup::Range,
                                                PanelGroup::Loop, PanelGroup::Tempo, PanelGroup::Volume}));
    EXPECT_EQ(panel.Values().stopMarker, "Chorus");
    EXPECT_EQ(song::PlayStopTick.load(), 1152u);
    EXPECT_DOUBLE_EQ(panel.CurrentVolL, 0.85) << "Sync is up: the other side stays";
    EXPECT_NEAR(panel.CurrentVolR, 0.5012, 1e-4);

    // Another song (or an edited first tempo) shows its own tempo beside the factor.
    song::FirstTempo = 400000;
    panel.SongChanged();
    EXPECT_EQ(panel.stBPM->text(), "150.0");
    EXPECT_EQ(panel.stFBPM->text(), "300.0");
    song::FirstTempo = 500000;
}

TEST(SynthValues, TempoAndVolumeSteps)
{
    App();
    LoadPanelSong(4);
    playback::ui::TSynthForm panel;
    panel.ShowValues({});
    panel.edBPM->setValue(9.95);
    panel.Change_edBPM(0.1);
    EXPECT_DOUBLE_EQ(panel.edBPM->value(), 10.0);
    panel.edBPM->setValue(0.15);
    panel.Change_edBPM(-0.1);
    EXPECT_DOUBLE_EQ(panel.edBPM->value(), 0.1);
    panel.edBPM->setValue(1.0);
    panel.udBPMFineDown->click();
    EXPECT_NEAR(panel.edBPM->value(), 0.99, 1e-9);

    // Sync down: the left bar steps and the right one follows at the same distance.
    panel.btnSyncVolLR->setChecked(true);
    panel.StepVolumes(10);
    EXPECT_EQ(panel.sbVolumeL->value(), 1010);
    EXPECT_EQ(panel.sbVolumeR->value(), 1010);
    EXPECT_NEAR(panel.CurrentVolR, 1.01, 1e-9);
    // Sync up: each bar steps by itself.
    panel.btnSyncVolLR->setChecked(false);
    panel.sbVolumeR->setValue(500);
    panel.StepVolumes(-10);
    EXPECT_EQ(panel.sbVolumeL->value(), 1000);
    EXPECT_EQ(panel.sbVolumeR->value(), 490);
    // Proportional coupling; the derived side never goes below silence.
    panel.btnSyncVolLR->setChecked(true);
    panel.mnuSyncKeepProportional->trigger();
    panel.sbVolumeL->setValue(500);
    EXPECT_NEAR(panel.CurrentVolR, 0.245, 1e-9);
    panel.mnuSyncAtSameLevel->trigger();
    panel.sbVolumeL->setValue(100);
    EXPECT_EQ(panel.CurrentVolR, 0.0);
    EXPECT_EQ(panel.laRightVol->text(), "Right: 0.000% = -INF dB");
}

// A volume typed into the spin edit applies once, when it is complete: with Sync down the other
// side moves by the final difference, not by every keystroke. The arrows apply at once.
TEST(SynthValues, TypedVolumeAppliesWhenComplete)
{
    App();
    LoadPanelSong(4);
    playback::ui::TSynthForm panel;
    PanelValues v;
    v.volL = 1.0;
    v.volR = 0.8;
    v.syncLR = true;
    v.syncAtSameLevel = true;
    panel.ShowValues(v);
    QLineEdit* typing = panel.spedVolL->findChild<QLineEdit*>();
    ASSERT_TRUE(typing);
    typing->selectAll();
    QTest::keyClicks(typing, "120");
    EXPECT_NEAR(panel.CurrentVolR, 0.8, 1e-9) << "nothing applies while typing";
    QTest::keyClick(typing, Qt::Key_Return);
    EXPECT_NEAR(panel.CurrentVolL, 1.2, 1e-9);
    EXPECT_NEAR(panel.CurrentVolR, 1.0, 1e-9);
    panel.spedVolL->stepUp();
    EXPECT_NEAR(panel.CurrentVolL, 1.21, 1e-9);
    EXPECT_NEAR(panel.CurrentVolR, 1.01, 1e-9);
}

TEST(SynthValues, ScalesAndFix)
{
    App();
    LoadPanelSong(4);
    playback::ui::TSynthForm panel;
    PanelValues v;
    v.volL = 4.0;
    v.volR = 3.0;
    v.syncLR = false;
    panel.ShowValues(v);
    EXPECT_EQ(panel.sbVolumeL->value(), 4000);
    // A switch to a logarithmic scale cuts 400 % to +12 dB; 300 % stays.
    panel.mnuScales[playback::Logarithmic_96dB]->trigger();
    EXPECT_NEAR(panel.CurrentVolL, 3.98, 0.005);
    EXPECT_DOUBLE_EQ(panel.CurrentVolR, 3.0);
    EXPECT_EQ(panel.sbVolumeL->minimum(), -960);
    EXPECT_EQ(panel.stVolumeTicks->text().left(6), "|-INF ");
    panel.mnuScales[playback::Linear0_400]->trigger();

    // "Fix!" after a play that peaked at 50 % and 25 %.
    panel.sbVolumeL->setValue(1000);
    panel.sbVolumeR->setValue(1000);
    engine::MaxLevelL = 16384;
    engine::MaxLevelR = 8192;
    panel.EnableFixVolumes(true);
    panel.btnFixVolumes->click();
    EXPECT_NEAR(panel.CurrentVolL, 2.0, 1e-3);
    EXPECT_NEAR(panel.CurrentVolR, 4.0, 1e-3);
    EXPECT_EQ(panel.LmaxLevel->text(), "100%");
    EXPECT_FALSE(panel.btnFixVolumes->isEnabled());
    engine::MaxLevelL = engine::MaxLevelR = 0;
}

TEST(SynthValues, SettingsAtCreationAndColourSchemes)
{
    App();
    const auto dir = testsupport::FreshTempDir("synth_settings");
    const std::string ini = (dir / "Corvalune.ini").string();
    std::ofstream(ini) << "[Options]\nFreeze Volumes=1\nLeft Volume 2=0,75\nRight Volume 2=junk\n"
                          "[Reveerb]\nRoom width=70\n";
    playback::ui::TSynthForm panel(nullptr, ini);
    EXPECT_TRUE(panel.cbFreezeVolumes->isChecked());
    EXPECT_DOUBLE_EQ(panel.CurrentVolL, 0.75);
    EXPECT_DOUBLE_EQ(panel.CurrentVolR, 1.0) << "a volume that is no number is left out";
    EXPECT_EQ(panel.sbVolumeL->value(), 750);
    EXPECT_EQ(panel.Settings.reverbWidth, 70);
    EXPECT_EQ(panel.Settings.reverbAmount, 60);

    // Scheme 2 colours the groups; a scheme above 4 leaves the fill and uses system colours.
    panel.SetColorScheme(2);
    EXPECT_EQ(panel.gbBPM->palette().color(QPalette::Window), QColor(194, 207, 192));
    EXPECT_TRUE(panel.Panel1->property("fillShown").toBool());
    panel.SetColorScheme(1);
    EXPECT_FALSE(panel.Panel1->property("fillShown").toBool());
    panel.SetColorScheme(9);
    EXPECT_FALSE(panel.Panel1->property("fillShown").toBool()) << "the fill stays as it was";
    EXPECT_EQ(panel.gbBPM->palette().color(QPalette::Window), QPalette().color(QPalette::Button));
    EXPECT_EQ(panel.stBPM->palette().color(QPalette::Window), QPalette().color(QPalette::Base));
    EXPECT_EQ(panel.gbBPM->palette().color(QPalette::WindowText), QColor(Qt::black));

    // Freezing the factor writes its bit pattern.
    panel.cbFreeze->setChecked(true);
    std::ifstream in(ini);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Frozen BMP Factor=1065353216"), std::string::npos) << text;
}
