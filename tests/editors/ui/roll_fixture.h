#pragma once
// A piano roll over a song built in code, offscreen, with a recording edit host and the
// settings file of a private folder.
#include "support/qt_test_app.h"
#include "editors/EventInsert.h"
#include "editors/TrackEditing.h"
#include "mainwindow/SongDocument.h"
#include "editors/ui/EditNoteFrame.h"
#include "editors/ui/NoteGrid.h"
#include "editors/ui/PianoRollForm.h"
#include "mainwindow/OpenFile.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Markers.h"
#include "song/MidiIO.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

inline QApplication& TestApp()
{
    // A box no test answers must never wait for a click.
    static QApplication& app = (qputenv("CV_NO_MESSAGES", "1"), testsupport::QtTestApp());
    return app;
}

// Records what the song document announces.
struct RecordingListener : mainwindow::SongListener
{
    int edits = 0;
    std::vector<bool> midiMarks;
    void TrackEdited(int) override { ++edits; }
    void ChangeMarksChanged(bool midi, bool) override { midiMarks.push_back(midi); }
};

// Track 1: tempo and 4/4; track 2: four quarter notes C5 D5 E5 F5 from bar 2; track 3: a long
// note and two controllers.
inline testsupport::SmfBuilder DemoSong(uint16_t ppqn = 96)
{
    testsupport::SmfBuilder b(1, ppqn);
    b.AddTrack().Tempo(0, 500000).TimeSig(0, 4, 2).EndOfTrack(ppqn * 16);
    auto& melody = b.AddTrack().TrackName(0, "Melody").Program(0, 0, 0);
    uint32_t delta = ppqn * 4;
    for (int key : {72, 74, 76, 77}) {
        melody.NoteOn(delta, 0, key, 100).NoteOff(ppqn, 0, key);
        delta = 0;
    }
    melody.EndOfTrack(0);
    b.AddTrack()
        .TrackName(0, "Bass")
        .Controller(0, 1, 7, 100)
        .NoteOn(0, 1, 48, 90)
        .Controller(ppqn * 2, 1, 10, 64)
        .NoteOff(ppqn * 6, 1, 48)
        .EndOfTrack(0);
    return b;
}

class RollTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        TestApp();
        dir_ = testsupport::FreshTempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
        ini_ = (dir_ / "Corvalune.ini").string();
        platform::qt::MessageBoxes::ClearShown();
        song::ResetTracksForOpen();
        song::MidiIO = std::make_shared<song::TMidiIO>();
        mainwindow::Document().SetChangeMarks(false, false);
        mainwindow::Document().AddListener(&listener_);
    }
    void TearDown() override
    {
        mainwindow::Document().RemoveListener(&listener_);
        form_.reset();
        song::ResetTracksForOpen();
        mainwindow::SongFiles = mainwindow::SongFileState{};
    }

    void WriteIni(const std::string& text) { std::ofstream(ini_) << text; }

    editors::ui::TPianoRollForm& MakeForm(QSize size = {1400, 900})
    {
        form_ = std::make_unique<editors::ui::TPianoRollForm>(ini_, mainwindow::Document());
        form_->resize(size);
        form_->show();
        QApplication::processEvents();
        return *form_;
    }

    void Open(const testsupport::SmfBuilder& song)
    {
        const std::string file = (dir_ / "song.mid").string();
        song.Write(file);
        ASSERT_EQ(mainwindow::OpenMidiFile(file, true), 0);
        mainwindow::SongFiles.MidiFileName = file;
        mainwindow::SongFiles.Loading = false; // the open of the program ends here
        if (form_) form_->SongOpened();
        QApplication::processEvents();
    }

    // The grid's picture and one of its pixels, by grid coordinates (scrolled into view first).
    QRgb GridPixel(int64_t x, int y)
    {
        auto& grid = *form_->ScrollBox1;
        if (x < grid.ScrollX() || x >= grid.ScrollX() + grid.ViewWidth()) grid.SetScrollX(std::max<int64_t>(0, x - 100));
        if (y < grid.ScrollY() || y >= grid.ScrollY() + grid.ViewHeight()) grid.SetScrollY(std::max(0, y - 100));
        const QImage image = grid.Render();
        return image.pixel(static_cast<int>(x - grid.ScrollX()), y - grid.ScrollY()) & 0xFFFFFF;
    }

    std::filesystem::path dir_;
    std::string ini_;
    RecordingListener listener_;
    std::unique_ptr<editors::ui::TPianoRollForm> form_;
};
