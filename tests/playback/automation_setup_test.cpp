// Tempo factor steps and texts, the automation lanes (recording, hand-made lanes, scale
// conversion), and the synth panel's settings, colour schemes and caption.
#include "playback/Automation.h"
#include "playback/PanelSetup.h"
#include "playback/Volumes.h"
#include "platform/IniFile.h"
#include "song/Common.h"

#include <gtest/gtest.h>

using namespace playback;

TEST(Automation, FactorStepsAndTexts)
{
    // A coarse step is limited to 0.1 to 10: 9.95 + 0.1 would be 10.05 and stops at 10, and 0.15 -
    // 0.1 stops at 0.1.
    EXPECT_DOUBLE_EQ(StepFactor(9.95, 0.1), 10.0);
    EXPECT_DOUBLE_EQ(StepFactor(0.15, -0.1), 0.1);
    EXPECT_DOUBLE_EQ(StepFactor(1.0, 0), 1.0);
    EXPECT_NEAR(StepFactor(1.0, 0.01), 1.01, 1e-12);
    EXPECT_NEAR(FineStepFactor(1.0, false), 0.99, 1e-12);
    // A fine step that would leave the range is not taken at all: 0.105 - 0.01 is 0.095, so the
    // factor stays at 0.105 and is not moved to 0.1.
    EXPECT_DOUBLE_EQ(FineStepFactor(0.105, false), 0.105);
    EXPECT_DOUBLE_EQ(FineStepFactor(9.995, true), 9.995);
    // The tempo is in microseconds per quarter note: 60000000 / 500000 = 120, times the factor 1.5
    // gives 180. A tempo of 0 yields an empty text, as it has no BPM value.
    EXPECT_EQ(BpmText(500000), "120.0");
    EXPECT_EQ(BpmText(500000, 1.5), "180.0");
    EXPECT_EQ(BpmText(0), "");
    EXPECT_EQ(song::BitsFromFactor(1.0f), 1065353216);
}

TEST(Automation, RecordingKeepsOnlyPointsThatAdvanceAndChange)
{
    AutomationLanes lanes;
    // Starting already stores one point, which is why two accepted points make a size of 3 below.
    StartFactorRecording(lanes, 1.0f);
    EXPECT_TRUE(RecordFactorPoint(lanes.BPMAuto, 96, 1.5f));
    EXPECT_FALSE(RecordFactorPoint(lanes.BPMAuto, 192, 1.5f)) << "the same factor twice: one point";
    EXPECT_FALSE(RecordFactorPoint(lanes.BPMAuto, 96, 1.2f)) << "not after the last point";
    EXPECT_TRUE(RecordFactorPoint(lanes.BPMAuto, 200, 1.2f));
    EXPECT_EQ(lanes.BPMAuto.size(), 3u);

    StartVolumeRecording(lanes, 1000, 900, Linear0_400);
    EXPECT_EQ(lanes.VolAutoL, (TAutoParArr{{0, 1000, 0}}));
    EXPECT_TRUE(RecordVolumePoint(lanes.VolAutoL, 48, 1100));
    EXPECT_FALSE(RecordVolumePoint(lanes.VolAutoL, 96, 1100));
    // The scale is stored with the lanes because a bare position means nothing without it on
    // replay.
    EXPECT_EQ(lanes.volScale, Linear0_400);
}

TEST(Automation, HandMadeVolumeLanes)
{
    AutomationLanes lanes;
    CreateVolumeLanes(lanes, 1000, 1000, Linear0_400);
    // Lanes that still hold only their starting point would change nothing, so finishing removes
    // them.
    FinishVolumeLanes(lanes);
    EXPECT_TRUE(lanes.VolAutoL.empty() && lanes.VolAutoR.empty()) << "Done right after Create leaves no lane";

    CreateVolumeLanes(lanes, 1000, 1000, Linear0_400);
    EXPECT_FALSE(AddVolumeLevel(lanes, 0, 800, 800)) << "the range start is not after the last point";
    // Each side is compared with its own last level. The right one is still 1000 and gets no
    // second point.
    EXPECT_TRUE(AddVolumeLevel(lanes, 384, 800, 1000)) << "the left side changed";
    EXPECT_EQ(lanes.VolAutoL.size(), 2u);
    EXPECT_EQ(lanes.VolAutoR.size(), 1u);
    EXPECT_EQ(lanes.VolAutoL.back(), (TAutoPar{384, 800, 0}));
    FinishVolumeLanes(lanes);
    EXPECT_EQ(lanes.VolAutoL.size(), 2u);
}

TEST(Automation, VolumePointsReplayOnTheScaleInUse)
{
    // Recorded at 100 % on the linear scale, replayed on the -96 dB scale: 0 dB.
    EXPECT_EQ(ConvertVolumePosition(1000, Linear0_400, Logarithmic_96dB), 0);
    // Logarithmic positions count tenths of a decibel: -60 is -6 dB, 10^(-6/20) is 0.501, and with
    // 1000 as 100 % that makes 501.
    EXPECT_EQ(ConvertVolumePosition(-60, Logarithmic_120dB, Linear0_400), 501);
    EXPECT_EQ(ConvertVolumePosition(-60, std::nullopt, Linear0_400), -60) << "no stored scale: as written";
    EXPECT_EQ(ConvertVolumePosition(700, Linear0_400, Linear0_400), 700);
}

TEST(PanelSetup, SettingsSchemesAndCaption)
{
    platform::MemIniFile ini("");
    ini.WriteBool("Options", "Freeze Volumes", true);
    ini.WriteString("Options", "Left Volume 2", "0,75");
    ini.WriteString("Options", "Right Volume 2", "lots");
    ini.WriteInteger("Reveerb", "Room size", 999);
    PanelSettings s = ReadPanelSettings(ini);
    EXPECT_TRUE(s.freezeVolumes);
    EXPECT_EQ(s.volL, 0.75) << "the comma is read as the decimal separator";
    // An unreadable number leaves the value unset, so the caller can tell it from a stored volume
    // of 0.
    EXPECT_FALSE(s.volR) << "not a number: left out";
    EXPECT_EQ(s.reverbRoomSize, 255);
    // Width and amount were never written, so these are the defaults, while the room size of 999
    // above is cut to 255.
    EXPECT_EQ(s.reverbWidth, 80);
    EXPECT_EQ(s.reverbAmount, 60);
    ini.WriteString("Options", "Right Volume 2", "99");
    EXPECT_EQ(ReadPanelSettings(ini).volR, 4.0) << "clamped to the slider's top";
    ini.WriteBool("Options", "Freeze Volumes", false);
    // The stored volumes are still in the file, but they are ignored while the option is off.
    EXPECT_FALSE(ReadPanelSettings(ini).volL) << "only with Freeze Volumes";

    EXPECT_EQ(SchemeColors(0).background.bgr, 12639424u);
    EXPECT_EQ(SchemeColors(1).fillShown, false);
    EXPECT_EQ(SchemeColors(3).groups.bgr, 15790320u);
    // A number without a scheme of its own falls back to system colours, except for the font,
    // which is plain black.
    const PanelColors other = SchemeColors(7);
    EXPECT_FALSE(other.fillShown) << "the fill stays as it is";
    EXPECT_EQ(other.background.system, SystemColor::ButtonFace);
    EXPECT_EQ(other.tempo.system, SystemColor::Window);
    EXPECT_FALSE(other.font.system);
    EXPECT_EQ(other.font.bgr, 0u);

    // The flag picks which of the two paths is named, and only the file name without its folders
    // is shown.
    EXPECT_EQ(PanelCaption(true, "/a/b/song.c2arr", "/a/song.mid"), "Playback details - song.c2arr");
    EXPECT_EQ(PanelCaption(false, "/a/b/song.c2arr", "/a/song.mid"), "Playback details - song.mid");
}
