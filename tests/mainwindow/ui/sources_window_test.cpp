// The main window's sound sources: the demo song opens with the default SoundFont's presets, and
// the sound-source commands reach the assignment.
#include "main_form_fixture.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "mainwindow/Assign.h"
#include "mainwindow/TrackTexts.h"
#include "mainwindow/ui/TracksGrid.h"
#include "song/TrackTable.h"

#include <QAction>

using namespace mainwindow::ui;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

namespace {

constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr const char* kOtherBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

class SourcesWindowFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (tree.env.systemGmBanks.empty() || !std::filesystem::exists(kBank))
            GTEST_SKIP() << "no system GM SoundFont installed";
        banks::DefaultSf2.reset();
        banks::DefaultSf2File = kBank;
        form = tree.Start(); // the first run opens the demo song with the built-in GM bank
        grid = form->findChild<TTracksGrid*>("TrackInfoGrid");
        ASSERT_NE(grid, nullptr);
    }
    void TearDown() override
    {
        MessageBoxes::SetFileAnswerer(nullptr);
        form.reset();
        banks::DefaultSf2.reset();
    }

    std::string Cell(int track, int column)
    {
        return grid->Model()->index(grid->GetRowForTrack(track) - 1, column).data().toString().toStdString();
    }

    MainFormTree tree{"sources_window"};
    ScriptedAnswers answers;
    std::unique_ptr<TMainForm> form;
    TTracksGrid* grid = nullptr;
};

} // namespace

TEST_F(SourcesWindowFixture, DemoSongPlaysFromTheDefaultSoundFont)
{
    ASSERT_EQ(song::NumTracks, 4);
    const std::string defaultName = std::filesystem::path(form->DefaultSf2File).filename().string();
    ASSERT_FALSE(defaultName.empty());
    int drums = 0;
    for (int t = 1; t <= song::NumTracks; ++t) {
        if (song::Tracks[t].MidiChnl < 0) continue;
        SCOPED_TRACE(t);
        EXPECT_EQ(Cell(t, mainwindow::colSoundFile), defaultName);
        const auto& prog = song::Tracks[t].Progs.at(song::Tracks[t].currProg);
        ASSERT_NE(prog.PPreset, nullptr);
        EXPECT_NE(prog.Sf2, nullptr);
        if (song::Tracks[t].MidiChnl == 9) drums = t;
    }
    ASSERT_NE(drums, 0) << "the demo song has a drum track";
    EXPECT_NE(Cell(drums, mainwindow::colPreset).find("Standard"), std::string::npos)
        << Cell(drums, mainwindow::colPreset);
    EXPECT_EQ(song::Tracks[drums].Progs.at(song::Tracks[drums].currProg).PPreset->Bank, 128);
    EXPECT_NE(Cell(2, mainwindow::colPreset).find("Piano"), std::string::npos) << Cell(2, mainwindow::colPreset);
    EXPECT_TRUE(MessageBoxes::Shown().empty());
}
