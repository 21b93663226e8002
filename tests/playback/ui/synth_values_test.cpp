// The synth panel's arrangement values: shown without reporting a change, read back as shown, and
// the user's edits reported by group; the tempo and volume steps of the Play menu.
#include "playback/ui/SynthForm.h"
#include "song/Markers.h"

#include "TestApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolButton>
#include <gtest/gtest.h>

using playback::ui::PanelGroup;
using playback::ui::PanelValues;

TEST(SynthValues, ShownValuesReadBackAndUserEditsAreReported)
{
    App();
    song::StartMarkerLists();
    song::StartMarkers.Add("Verse", 384);
    song::StopMarkers.Add("Verse", 384);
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

    panel.cbStopAtMarker->setCurrentIndex(1);
    panel.cbLoop->click();
    panel.edBPM->setValue(2.0);
    panel.sbVolumeR->setValue(500);
    EXPECT_EQ(changed, (std::vector<PanelGroup>{PanelGroup::Range, PanelGroup::Loop, PanelGroup::Tempo,
                                                PanelGroup::Volume}));
    EXPECT_EQ(panel.Values().stopMarker, "Verse");
    EXPECT_EQ(panel.sbVolumeL->value(), 850); // Sync is up: the other bar stays
}

TEST(SynthValues, TempoAndVolumeSteps)
{
    App();
    playback::ui::TSynthForm panel;
    panel.edBPM->setValue(9.95);
    panel.Change_edBPM(0.1);
    EXPECT_DOUBLE_EQ(panel.edBPM->value(), 10.0);
    panel.edBPM->setValue(0.15);
    panel.Change_edBPM(-0.1);
    EXPECT_DOUBLE_EQ(panel.edBPM->value(), 0.1);

    // With Sync down only the left bar steps; with Sync up both.
    panel.btnSync->setChecked(true);
    panel.StepVolumes(10);
    EXPECT_EQ(panel.sbVolumeL->value(), 1010);
    EXPECT_EQ(panel.sbVolumeR->value(), 1000);
    panel.btnSync->setChecked(false);
    panel.StepVolumes(-10);
    EXPECT_EQ(panel.sbVolumeL->value(), 1000);
    EXPECT_EQ(panel.sbVolumeR->value(), 990);
    // With Sync down a moved bar takes the other one along, keeping the distance.
    panel.btnSync->setChecked(true);
    panel.sbVolumeL->setValue(1100);
    EXPECT_EQ(panel.sbVolumeR->value(), 1090);
}
