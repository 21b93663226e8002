// Playback volume and level display arithmetic: scales, captions, sync, peak readouts, "Fix!",
// the level history, the scale arrays and the bar mapping, the position text and the CPU figures.
#include "playback/Levels.h"
#include "playback/Volumes.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace playback;

TEST(Volumes, ScalesSlidersAndCaptions)
{
    // Linear, slider at 1000: gain 1.0, spin 100.0, caption 100.0% = 0.0 dB.
    EXPECT_DOUBLE_EQ(GainFromSlider(1000, Linear0_400), 1.0);
    EXPECT_DOUBLE_EQ(SpinFromGain(1.0, Linear0_400), 100.0);
    EXPECT_EQ(VolCaption(true, 1.0), "Left: 100.0% = 0.0 dB");
    EXPECT_EQ(VolCaption(false, 0.5), "Right: 50.00% = -6.0 dB");
    // -96 dB scale with gain 0: slider -960, spin -96, "-INF dB".
    EXPECT_EQ(SliderFromGain(0, Logarithmic_96dB), -960);
    EXPECT_DOUBLE_EQ(SpinFromGain(0, Logarithmic_96dB), -96);
    EXPECT_EQ(VolCaption(true, 0), "Left: 0.000% = -INF dB");
    // Every scale's slider minimum is silence.
    for (int s : {0, 1, 2})
        EXPECT_EQ(GainFromSlider(RangeOf(s).sliderMin, s), 0.0) << s;
    EXPECT_NEAR(GainFromSlider(-60, Logarithmic_120dB), 0.5012, 1e-4);
    EXPECT_EQ(SliderFromGain(0.5012, Logarithmic_96dB), -60);
    // A scale switch cuts 4.0 (12.04 dB) to +12 dB; 3.0 (9.5 dB) stays.
    EXPECT_NEAR(GainOnScale(4.0, Logarithmic_96dB), 3.98, 0.005);
    EXPECT_NEAR(GainOnScale(3.0, Logarithmic_96dB), 3.0, 1e-6);
    EXPECT_DOUBLE_EQ(GainOnScale(5.0, Linear0_400), 4.0);
    EXPECT_EQ(std::string(RangeOf(Logarithmic_96dB).ticks).substr(0, 11), "|-INF |-84 ");
}

TEST(Volumes, SyncPeaksAndFix)
{
    // Constant difference: left 1.0 -> 1.2 moves right 0.8 -> 1.0; proportional: right 0.96.
    EXPECT_NEAR(SyncedGain(SyncMode::ConstantDifference, 1.2, 1.0, 0.8, Linear0_400), 1.0, 1e-12);
    EXPECT_NEAR(SyncedGain(SyncMode::Proportional, 1.2, 1.0, 0.8, Linear0_400), 0.96, 1e-12);
    EXPECT_DOUBLE_EQ(SyncedGain(SyncMode::Proportional, 0.7, 0.0, 0.8, Linear0_400), 0.7);
    // The derived side never goes below 0 nor above the scale's top.
    EXPECT_DOUBLE_EQ(SyncedGain(SyncMode::ConstantDifference, 0.3, 1.0, 0.5, Linear0_400), 0.0);
    EXPECT_DOUBLE_EQ(SyncedGain(SyncMode::ConstantDifference, 3.9, 1.0, 2.0, Linear0_400), 4.0);

    EXPECT_EQ(PeakText(16384), "50%");
    EXPECT_EQ(RescaledPeak(16384, 0.5, 1.0), 8192);
    EXPECT_EQ(RescaledPeak(16384, 0.5, 0.0), 16384);

    // Peaks of 50 % and 25 %: Sync up doubles and quadruples, Sync down doubles both.
    FixedGains g = FixVolumes(1.0, 1.0, 16384, 8192, false);
    EXPECT_NEAR(g.left, 2.0, 1e-3);
    EXPECT_NEAR(g.right, 4.0, 1e-3);
    g = FixVolumes(1.0, 1.0, 16384, 8192, true);
    EXPECT_NEAR(g.left, 2.0, 1e-3);
    EXPECT_NEAR(g.right, 2.0, 1e-3);
    g = FixVolumes(0.8, 0.6, 0, 0, true);
    EXPECT_EQ(std::make_pair(g.left, g.right), std::make_pair(0.8, 0.6));
}

TEST(Levels, ScaleArraysAndBarMapping)
{
    // Linear, W = 188: full scale at 47 (131068 div 188 = 697), yellow from 38, red from 47.
    EXPECT_EQ(LinearPixel(32767, 188), 47);
    EXPECT_EQ(LinearMapping(188).yellowFrom, 38);
    EXPECT_EQ(LinearMapping(188).redFrom, 47);
    const LevelScale s1 = BuildLevelScale(188, 1), s2 = BuildLevelScale(188, 2);
    ASSERT_EQ(s1.entries.size(), 188u);
    EXPECT_EQ(s1.entries[0], 0.0f);
    EXPECT_NEAR(s1.entries[187], 32767 * std::pow(10.0, 12.0 / 20), 0.1);
    EXPECT_EQ(s1.yellowFrom, 163);
    EXPECT_EQ(s1.redFrom, 167);
    EXPECT_EQ(s2.yellowFrom, 168);
    EXPECT_EQ(s2.redFrom, 170);
    EXPECT_EQ(LogPixel(32767, s2), 170);
    EXPECT_EQ(LogPixel(0, s1), 0);
    EXPECT_EQ(LogPixel(200000, s1), 200000) << "above every entry: the bar is full";
    // Other widths give their own arrays.
    EXPECT_EQ(BuildLevelScale(300, 1).entries.size(), 300u);

    LevelHold hold;
    EXPECT_EQ(hold.Show(1000), 1000);
    EXPECT_EQ(hold.Show(100), 900) << "the hold decays by a tenth";
    EXPECT_EQ(hold.Show(2000), 2000);
}

TEST(Levels, PositionTextPolyphonyAndCpu)
{
    const PlayPositionText p = PositionText(12, 3, 95.5, 191);
    EXPECT_EQ(p.text, " Bar 12.3, Time = 1:36 (50.0%)");
    EXPECT_DOUBLE_EQ(PositionText(1, 1, 300, 191).percent, 100.0);
    EXPECT_EQ(PositionText(1, 1, 3, 0).text, "");

    PolyphonySlide poly;
    EXPECT_EQ(poly.Show(50), 50);
    EXPECT_EQ(poly.Show(10), 45);
    EXPECT_EQ(poly.Show(60), 60);

    CpuLoadStats cpu;
    cpu.Add(30, 4);
    cpu.Add(70, 9);
    cpu.Add(-1, 10); // no reading
    cpu.Add(50, 11);
    EXPECT_EQ(cpu.Count(), 3);
    EXPECT_EQ(cpu.Mean(), 50);
    EXPECT_EQ(cpu.Max(), 70);
    EXPECT_EQ(cpu.MaxBar(), 9);
}
