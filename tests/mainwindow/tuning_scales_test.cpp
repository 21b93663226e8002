// Tuning scales: factor texts, the rotation by key note, and the scales file's folders.
#include "mainwindow/TuningScales.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace mainwindow;
namespace fs = std::filesystem;

TEST(TuningScales, FactorTexts)
{
    EXPECT_EQ(TuningFactorText(64), "1.038");
    EXPECT_EQ(TuningFactorText(-64), "0.964");
    EXPECT_EQ(TuningFactorText(0), "1.000");
}

TEST(TuningScales, ValuesRotateToTheKeyNoteAndSaveRoundTrips)
{
    // Stored 0, 5, 10, ... 55 and applied on D: D shows 0, D# 5, ... C# 55.
    TuningCents cents{};
    ASSERT_TRUE(ApplyScaleValue("0,5, 10,15\t20  25,30,35,40,45,50,55", 2, cents));
    EXPECT_EQ(cents[2], 0);
    EXPECT_EQ(cents[3], 5);
    EXPECT_EQ(cents[0], 50);
    EXPECT_EQ(cents[1], 55);
    // Saved on D, the values are stored relative to D again.
    EXPECT_EQ(FormatScaleValue(cents, 2), "0,5,10,15,20,25,30,35,40,45,50,55");
    TuningCents back{};
    ApplyScaleValue(FormatScaleValue(cents, 2), 2, back);
    EXPECT_EQ(back, cents);

    // Other than twelve parts: nothing changes; a part that is not a number stops the walk.
    TuningCents keep{};
    keep.fill(7);
    EXPECT_TRUE(ApplyScaleValue("1,2,3", 0, keep));
    EXPECT_EQ(keep[0], 7);
    EXPECT_FALSE(ApplyScaleValue("1,2,x,4,5,6,7,8,9,10,11,12", 0, keep));
    EXPECT_EQ(keep[1], 2);
    EXPECT_EQ(keep[2], 7);
    // Values beyond the spin edits' range are held at its ends.
    ApplyScaleValue("100,-100,0,0,0,0,0,0,0,0,0,0", 0, keep);
    EXPECT_EQ(keep[0], 64);
    EXPECT_EQ(keep[1], -64);
}

TEST(TuningScales, ReadFromTheFirstFolderWrittenToTheUsersFolder)
{
    const fs::path dir = testsupport::FreshTempDir("tuning_scales");
    fs::create_directories(dir / "share");
    fs::create_directories(dir / "user");
    std::ofstream(dir / "share" / kTuningScalesFileName)
        << "[Scales]\nEqual "
           "Temperament=0,0,0,0,0,0,0,0,0,0,0,0\nPythagorean=0,-10,4,-6,8,-2,12,2,-8,6,-4,10\n";
    const std::string user = (dir / "user").string() + "/", share = (dir / "share").string() + "/";
    TuningScalesFile file({user, share}, user);
    EXPECT_EQ(file.ReadPath(), share + kTuningScalesFileName);
    EXPECT_EQ(file.SortedNames(), (std::vector<std::string>{"Equal Temperament", "Pythagorean"}));
    ASSERT_TRUE(file.Store("Mine", "1,2,3,4,5,6,7,8,9,10,11,12"));
    ASSERT_TRUE(file.Remove("Pythagorean"));
    // The user's copy holds every scale; the installed file is untouched.
    TuningScalesFile again({user, share}, user);
    EXPECT_EQ(again.ReadPath(), user + kTuningScalesFileName);
    EXPECT_EQ(again.SortedNames(), (std::vector<std::string>{"Equal Temperament", "Mine"}));
    EXPECT_EQ(again.Value("mine"), "1,2,3,4,5,6,7,8,9,10,11,12");
    EXPECT_EQ(TuningScalesFile({share}, user).Names().size(), 2u);
}
