// The synth panel's automation menus: a volume lane made by hand, the use/record choice, what a
// play replays and records, points replayed by the engine, erasing and saving.
#include "playback/ui/SynthForm.h"

#include "TestApp.h"
#include "panel_song.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

using playback::ui::PanelGroup;
using playback::ui::PanelValues;

TEST(SynthAutomation, VolumeLaneMadeByHand)
{
    App();
    LoadPanelSong(8);
    playback::ui::TSynthForm panel;
    panel.ShowValues({});
    std::vector<PanelGroup> changed;
    panel.valuesChanged = [&](PanelGroup g) { changed.push_back(g); };
    int erased = 0;
    panel.ports.eraseAutomation = [&](bool volume) { erased += volume ? 1 : 10; };
    EXPECT_FALSE(panel.UseExistingAuto->isEnabled()) << "no lane yet";

    panel.CreateNewAutomation->trigger();
    EXPECT_EQ(panel.CreateNewAutomation->text(), "Done with the new automation");
    EXPECT_TRUE(panel.AddVolumeLevel->isEnabled());
    EXPECT_FALSE(panel.RecordNewAuto->isEnabled());
    // The level at the range start: place the start, set the level, add it.
    song::PlayStartTick = 768;
    panel.sbVolumeL->setValue(600);
    panel.AddVolumeLevel->trigger();
    panel.CreateNewAutomation->trigger();
    EXPECT_EQ(panel.CreateNewAutomation->text(), "Create a new automation (NOT playing)");
    const playback::AutomationLanes& lanes = panel.Lanes();
    ASSERT_EQ(lanes.VolAutoL.size(), 2u);
    EXPECT_EQ(lanes.VolAutoL[0], (playback::TAutoPar{0, 1000, 0}));
    EXPECT_EQ(lanes.VolAutoL[1], (playback::TAutoPar{768, 600, 0}));
    EXPECT_EQ(lanes.volScale, playback::Linear0_400);
    EXPECT_TRUE(panel.SaveNewAuto->isEnabled());
    EXPECT_TRUE(panel.UseExistingAuto->isEnabled());
    EXPECT_EQ(changed.back(), PanelGroup::Automation);

    // A play replays it, converted to the scale in use.
    panel.UseExistingAuto->setChecked(true);
    panel.mnuScales[playback::Logarithmic_96dB]->trigger();
    const auto run = panel.LanesToReplay();
    ASSERT_EQ(run.volL.size(), 2u);
    EXPECT_EQ(run.volScale, playback::Linear0_400);
    const auto points = playback::VolumeReplay(run.volL, run.volScale, panel.VolScaleTag());
    EXPECT_EQ(points[1].position, -44); // 60 % is -4.4 dB
    EXPECT_NEAR(points[1].value, 0.6, 1e-6);
    EXPECT_TRUE(run.bpm.empty());

    // Use and record exclude each other; a recording starts the lanes afresh.
    panel.RecordNewAuto->trigger();
    EXPECT_FALSE(panel.UseExistingAuto->isChecked());
    EXPECT_TRUE(panel.LanesToReplay().volL.empty());
    panel.PlayStarting();
    EXPECT_EQ(panel.btnVolAuto->text(), "REC");
    EXPECT_EQ(panel.Lanes().VolAutoL.size(), 1u);
    panel.SetPlaying(false);
    EXPECT_EQ(panel.btnVolAuto->text(), "Automation");
    panel.AutomationSaved(true);
    EXPECT_FALSE(panel.RecordNewAuto->isChecked());
    EXPECT_FALSE(panel.SaveNewAuto->isEnabled());

    panel.EraseExistingAuto->trigger();
    EXPECT_TRUE(panel.Lanes().VolAutoL.empty());
    EXPECT_FALSE(panel.UseExistingAuto->isEnabled());
    EXPECT_EQ(erased, 1);
}

TEST(SynthAutomation, PointsThePlayReplays)
{
    App();
    LoadPanelSong(8);
    playback::ui::TSynthForm panel;
    PanelValues v;
    v.lanes.BPMAuto = {{0, 0, 1.0f}, {384, 0, 1.5f}};
    v.syncLR = true;
    panel.ShowValues(v);
    EXPECT_TRUE(panel.UseExistingAutoB->isChecked()) << "a tempo lane read replays";
    EXPECT_EQ(panel.LanesToReplay().bpm.size(), 2u);
    std::vector<PanelGroup> changed;
    panel.valuesChanged = [&](PanelGroup g) { changed.push_back(g); };
    // The engine's points show in the panel without marking anything or coupling the sides.
    panel.SetBPMFactor(1.5f);
    EXPECT_DOUBLE_EQ(panel.SpeedFactor(), 1.5);
    EXPECT_EQ(panel.stFBPM->text(), "180.0");
    panel.SetAutoVolumes(1, 500);
    EXPECT_EQ(panel.sbVolumeR->value(), 500);
    EXPECT_DOUBLE_EQ(panel.CurrentVolR, 0.5);
    EXPECT_EQ(panel.laRightVol->text(), "Right: 50.00% = -6.0 dB");
    EXPECT_TRUE(changed.empty());
    panel.EraseExistingAutoB->trigger();
    EXPECT_TRUE(panel.Lanes().BPMAuto.empty());
    EXPECT_FALSE(panel.UseExistingAutoB->isEnabled());
}
