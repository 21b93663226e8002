#pragma once
// The main window started with a small song of four tracks (a tempo track, two melodic tracks on
// channels 0 and 1, drums on 9) and a bank file the pool only checks.
#include "main_form_fixture.h"

#include "mainwindow/ui/TracksGrid.h"
#include "support/SmfBuilder.h"

#include <QTabWidget>

class SongFormFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        bank = tree.Folder("banks") + "bank.sf2";
        std::ofstream(bank) << "RIFF";
        song = tree.Folder("songs") + "four.mid";
        testsupport::SmfBuilder smf(1, 96);
        smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000).TimeSig(0, 4, 2);
        smf.AddTrack().TrackName(0, "Piano").Program(0, 0, 0).NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
        smf.AddTrack().TrackName(0, "Bass").NoteOn(0, 1, 40, 100).NoteOff(96, 1, 40);
        smf.AddTrack().TrackName(0, "Drums").NoteOn(0, 9, 36, 100).NoteOff(48, 9, 36);
        smf.Write(song);
        tree.WriteIni("[Files]\nDefault SoundFont=" + bank + "\nLast 2=" + song + "\n" + extraIni);
        form = tree.Start();
        form->resize(1200, 800);
        form->SetActivePage(static_cast<int>(mainwindow::ui::MainPage::PlugAndPlay));
        platform::qt::PumpFor(30);
        grid = form->Grid();
        ASSERT_EQ(song::NumTracks, 4);
    }
    // Makes the tracks the selection, the first of them focused.
    void Select(std::initializer_list<int> tracks)
    {
        grid->SetTracksInfoGridRow(*tracks.begin());
        for (int t = 1; t <= song::NumTracks; ++t)
            song::Tracks[t].Selected = std::find(tracks.begin(), tracks.end(), t) != tracks.end();
    }

    MainFormTree tree{"song_form"};
    std::string extraIni;
    std::string bank, song;
    platform::qt::ScriptedAnswers answers;
    std::unique_ptr<mainwindow::ui::TMainForm> form;
    mainwindow::ui::TTracksGrid* grid = nullptr;
};
