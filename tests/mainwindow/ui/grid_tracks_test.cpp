// The tracks grid over an opened song: cell texts, row order, focus and selection, fitting,
// rename, colours and controller updates.
#include "main_form_fixture.h"
#include "playback/vst/VstBuses.h"

#include "banks/Sf2Pool.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "song/MidiIO.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using mainwindow::ui::TracksGridModel;
using mainwindow::ui::TTracksGrid;
namespace fs = std::filesystem;

namespace {

// Opens a small generated song and checks what the tracks grid shows and how it reacts to clicks,
// renaming, colouring and controller changes. SetUp resets the process-wide song state, writes a
// four-track MIDI file and makes an unfilled grid, and OpenWithLayer then adds an arrangement with
// one layer, opens the song and fills the grid. The tests read cells through the model and compare
// them with song::Tracks, the table that the grid shows and edits. Row and track numbers both
// start at 1 but differ once there is a layer: rows 1 to 5 show tracks 1, 2, 5, 3 and 4.
class GridFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget, so this call has to come before
        // the grid is made.
        TestApp();
        // The folder takes the name of the running test, so tests do not find each other's song
        // and arrangement files.
        dir = testsupport::FreshTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "arr");
        song::ArrPath = (dir / "arr").string() + "/";
        // SongFiles, the open host and the track table are shared by the whole process. They are
        // put back here because an earlier test may have left a song open.
        mainwindow::SongFiles = {};
        mainwindow::SetOpenHost(nullptr);
        // A main window made earlier in this process leaves its sound-source reader behind.
        mainwindow::ReadTrackSoundsHook = nullptr;
        song::ResetTracksForOpen();
        banks::DefaultSf2File = "/usr/share/sounds/sf2/TimGM6mb.sf2";
        midi = (dir / "song.mid").string();
        // Four tracks with different gaps: the first has a tempo but no notes or channel, the
        // second sets a program and a volume, the third has two notes but no program change, and
        // the fourth plays on channel 9.
        testsupport::SmfBuilder smf(1, 96);
        smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000);
        smf.AddTrack()
            .TrackName(0, "Piano")
            .Program(0, 0, 0)
            .Controller(0, 0, 7, 100)
            .NoteOn(0, 0, 60, 100)
            .NoteOff(96, 0, 60);
        smf.AddTrack()
            .TrackName(0, "Strings")
            .NoteOn(0, 1, 60, 100)
            .NoteOff(96, 1, 60)
            .NoteOn(0, 1, 62, 100)
            .NoteOff(96, 1, 62);
        smf.AddTrack().TrackName(0, "Drums").Program(0, 9, 25).NoteOn(0, 9, 36, 100).NoteOff(48, 9, 36);
        smf.Write(midi);
        // The grid is made after the globals are reset, so it starts on an empty song. It stays
        // unfilled until CreateTracksInfoGrid is called.
        grid = std::make_unique<TTracksGrid>();
        grid->Connect(songSignals);
        grid->resize(900, 200);
    }
    // Runs before the members are destroyed. The document outlives the fixture, and the colour
    // test points it at a settings file in its own temporary folder, so that link is dropped here.
    void TearDown() override
    {
        song::ArrPath.clear();
        mainwindow::Document().LoadTrackColors({});
    }

    void OpenWithLayer()
    {
        // The four MIDI tracks take numbers 1 to 4, so the single layer is track 5, with track 2
        // as its parent. The play list starts with an empty item for index 0, which puts its 0 on
        // track 3: that row shows "Mute". The pan spread entry for track 3 gives the backslash
        // after its pan value. The stream is a temporary, so the file is flushed and closed before
        // OpenFile reads it.
        std::ofstream(dir / "arr" / "song.c2arr") << "[Arrangement]\nMidi file=" << midi
                                                  << "\nNum Layer Tracks=1\nTrack 5 parent=2\nPlay "
                                                     "Tracks=,1,1,0,1,1\n[Pan spread]\nTrack 3=1,100,100,0\n";
        mainwindow::SongFiles.MidiFileName = midi;
        ASSERT_EQ(mainwindow::OpenFile(true), 0);
        grid->CreateTracksInfoGrid();
    }
    // Takes the grid's row number from 1, while the model counts from 0. Columns count from 0 in
    // both.
    QString Cell(int row, int col) const { return grid->Model()->index(row - 1, col).data().toString(); }
    // The point is in viewport coordinates, so clicks must be sent to the viewport and not to the
    // grid itself.
    QPoint CellCentre(int row, int col) const
    {
        return grid->visualRect(grid->Model()->index(row - 1, col)).center();
    }

    fs::path dir;
    std::string midi;
    mainwindow::ui::SongSignals songSignals{mainwindow::Document()};
    // Declared after songSignals so that it is destroyed first: the grid is connected to that
    // object and must not outlive it.
    std::unique_ptr<TTracksGrid> grid;
};

} // namespace

TEST_F(GridFixture, OpenedSongFillsTheGridTexts)
{
    OpenWithLayer();
    using namespace mainwindow;
    ASSERT_EQ(grid->Model()->rowCount(), 5);
    // Row order: each MIDI track followed by its layers.
    const char* expected[][kGridColumns] = {
        {"01", "", "Tempo", "0", "", "0", "N/A", "", "", "0", "N/A", "N/A", "XMain", "STD"},
        {"02", "", "Piano", "1", "0", "0", "000=Acoustic Grand", "", "", "0", "", "", "XMain", "STD"},
        // A layer shows its parent's number.
        {"02L", "", "Layer for track 2", "1", "16", "0", "000=Acoustic Grand", "", "", "0", "", "", "XMain",
         "STD"},
        {"03", "Mute", "Strings", "2", "1", "0", "000=Acoustic Grand", "", "", "0\\", "", "", "XMain", "STD"},
        {"04", "", "Drums", "1", "9", "128", "025=TR-909", "", "", "0", "", "", "XMain", "STD"},
    };
    for (int row = 1; row <= 5; ++row)
        for (int col = 0; col < kGridColumns; ++col) {
            // The tempo row is still compared, because its text does not depend on a sound source.
            if (col == colPreset && row > 1) continue; // the sound source is assigned by another part
            // The volume is checked against the track's own DefVol instead of the table. The row
            // is turned into a track first, so row 3 reads Tracks[5].
            if (col == colVol) {
                EXPECT_EQ(Cell(row, col).toInt(), song::Tracks[grid->GetTrackForRow(row)].DefVol);
                continue;
            }
            EXPECT_EQ(Cell(row, col).toStdString(), expected[row - 1][col])
                << "row " << row << " col " << col;
        }
    // The parent of a layer is bold; its layer and the others are not.
    EXPECT_TRUE(grid->Model()->index(1, colName).data(Qt::FontRole).value<QFont>().bold());
    // An invalid value means that the model gives no font at all, and the view then uses its
    // normal one.
    EXPECT_FALSE(grid->Model()->index(2, colName).data(Qt::FontRole).isValid());
    EXPECT_EQ(grid->Model()->headerData(colName, Qt::Horizontal, Qt::DisplayRole).toString(), "Name");

    // Channel and program numbers from 1, as the settings' box says.
    banks::BankOptions().ChannelNumbers = true;
    // Nothing is refilled between the option change and this check, so the model has to work out
    // its texts at the time they are asked for. Channel 0 becomes "1" and program 25 becomes
    // "026", while the program names stay the same.
    EXPECT_EQ(Cell(2, colChannel), "1");
    EXPECT_EQ(Cell(2, colMidiProgram), "001=Acoustic Grand");
    EXPECT_EQ(Cell(5, colMidiProgram), "026=TR-909");
    // A program the file does not set is shown in brackets.
    song::Tracks[3].HasProgChange = false;
    // Row 4 is track 3. The number is 001 and not 000 because counting from 1 is still switched
    // on.
    EXPECT_EQ(Cell(4, colMidiProgram), "(001=Acoustic Grand)");
    // The option is global and SetUp does not reset it, so leaving it on would change the texts in
    // later tests.
    banks::BankOptions().ChannelNumbers = false;
    EXPECT_EQ(Cell(2, colChannel), "0");
    // The index is the MIDI channel, not the track: Piano is track 2 on channel 0. Bus 0 reads
    // "XMain" and bus 3 reads "XM+Bus3".
    playback::vst::BusRouting.MidiChnlToVSTBus[0] = 3;
    EXPECT_EQ(Cell(2, colFxBus), "XM+Bus3");
    // The routing is global as well and must go back to 0 for the tests that follow.
    playback::vst::BusRouting.MidiChnlToVSTBus[0] = 0;

    // Only for looking at the grid by eye: when the variable is set, its value is the file name
    // for a picture of the grid. Nothing is checked here.
    if (const char* shot = std::getenv("CV_GRID_SHOT")) {
        grid->show();
        grid->MsgFitGridColumns();
        grid->grab().save(shot);
    }
}

TEST_F(GridFixture, RealSongFromTheSharedData)
{
    fs::path file = testsupport::SharedDataDir() / "midi-edge-cases" / "test-all-gm-percussion.mid";
    // The skip returns from the test at once, so a machine without the shared files reports it as
    // skipped and not as failed.
    if (!fs::exists(file)) GTEST_SKIP() << "no shared test data";
    mainwindow::SongFiles.MidiFileName = file.string();
    ASSERT_EQ(mainwindow::OpenFile(true), 0);
    grid->CreateTracksInfoGrid();
    ASSERT_EQ(grid->Model()->rowCount(), song::NumTracks);
    for (int row = 1; row <= song::NumTracks; ++row) {
        int t = grid->GetTrackForRow(row);
        // The track number is used as an index just below, so a row without a track has to end the
        // test here.
        ASSERT_GT(t, 0);
        EXPECT_EQ(Cell(row, mainwindow::colName).toStdString(), song::Tracks[t].TrName);
        EXPECT_EQ(Cell(row, mainwindow::colNotes).toInt(), song::Tracks[t].NumNotes);
    }
}

TEST_F(GridFixture, FocusAndSelection)
{
    EXPECT_EQ(grid->GetFocusedTrack(), -1); // empty song
    OpenWithLayer();
    // The grid has to be shown before the clicks, because the cell positions come from its layout.
    grid->show();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(2, mainwindow::colName));
    EXPECT_EQ(grid->GetFocusedTrack(), 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      CellCentre(4, mainwindow::colName));
    // Row 4 holds track 3. The Ctrl click moves the focus there and keeps track 2 selected.
    EXPECT_EQ(grid->GetFocusedTrack(), 3);
    EXPECT_TRUE(song::Tracks[2].Selected);
    EXPECT_TRUE(song::Tracks[3].Selected);
    // The answer is not a plain bool: a selected track gives a positive number and an unselected
    // one gives -1, which would count as true in a condition.
    EXPECT_GT(grid->IsTrackSelected(2), 0);
    EXPECT_EQ(grid->IsTrackSelected(4), -1);

    // A plain click leaves exactly one selected track.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, CellCentre(5, mainwindow::colName));
    // Selected is a bool, so adding it up counts the selected tracks.
    int selected = 0;
    for (int t = 1; t <= song::NumTracks; ++t)
        selected += song::Tracks[t].Selected;
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(song::Tracks[4].Selected);
    // The click was on the name column and this reads the bank column, so the selection colour is
    // not limited to the clicked cell. Model row 4 is grid row 5, which is track 4.
    EXPECT_EQ(grid->Model()->index(4, mainwindow::colBank).data(Qt::BackgroundRole).value<QColor>(),
              TracksGridModel::SelectionColor());

    grid->Selectall1Click();
    for (int t = 1; t <= song::NumTracks; ++t)
        EXPECT_TRUE(song::Tracks[t].Selected);

    // Despite its name the call takes a track number: track 5 is in grid row 3, which is model row
    // 2.
    grid->SetTracksInfoGridRow(5); // the layer sits in row 3
    EXPECT_EQ(grid->currentIndex().row(), 2);
}

TEST_F(GridFixture, FittingKeepsFixedColumnsAndFillsTheWidth)
{
    for (int width : {700, 1000, 1600}) {
        std::array<int, mainwindow::kGridColumns> w = mainwindow::FitColumnWidths(width);
        int total = 0;
        for (int c = 0; c < mainwindow::kGridColumns; ++c) {
            // One more pixel per column is counted for the grid line, so the widths plus their
            // lines must give exactly the width asked for. With 14 columns and a width of 700, the
            // widths themselves add up to 686.
            total += w[c] + 1;
            if (mainwindow::GridColFixed[c]) {
                // Columns marked as fixed keep the width from the table at every grid width, so
                // the others have to take up the whole difference.
                EXPECT_EQ(w[c], mainwindow::GridColWidths[c]) << c;
            }
        }
        EXPECT_EQ(total, width);
    }
    grid->show();
    grid->MsgFitGridColumns();
    // The three buttons of the sound column share it.
    QToolButton* sf2 = grid->HeaderButton("btnSelSF2File");
    QToolButton* out = grid->HeaderButton("btnMidiOutPort");
    ASSERT_TRUE(sf2 && out);
    EXPECT_EQ(out->width(), sf2->width() + 1);
    EXPECT_EQ(sf2->text(), "SF2 File");

    // "VOL" asks for the insert-volume dialog of a focused track with a channel.
    OpenWithLayer();
    // Both clicks are recorded by the same spy, so a count of 1 shows that the click on the tempo
    // track sent nothing. The signal carries the track number.
    QSignalSpy vol(grid.get(), &TTracksGrid::insertVolumeRequested);
    grid->SetTracksInfoGridRow(1); // the tempo track has no channel
    grid->HeaderButton("btnVol")->click();
    grid->SetTracksInfoGridRow(2);
    grid->HeaderButton("btnVol")->click();
    ASSERT_EQ(vol.count(), 1);
    EXPECT_EQ(vol.at(0).at(0).toInt(), 2);
}

TEST_F(GridFixture, RenameColourAndControllerUpdates)
{
    OpenWithLayer();
    grid->SetTracksInfoGridRow(3);
    // Made after the song is open, so that only the changes of this test are counted.
    QSignalSpy changed(&songSignals, &mainwindow::ui::SongSignals::trackChanged);

    // A MIDI track without a name event gets one at time 0.
    std::erase_if(song::Tracks[3].Data,
                  [](const song::TrackDataRec& e) { return e.IsMeta(song::metaTrackName); });
    // The question to the user is a replaceable function, so no dialog opens and the answer is
    // fixed.
    grid->askTrackName = [](const std::string&) { return std::optional<std::string>("Violins"); };
    grid->RenameTrackClick();
    EXPECT_EQ(song::Tracks[3].TrName, "Violins");
    ASSERT_FALSE(song::Tracks[3].Data.empty());
    const song::TrackDataRec& e = song::Tracks[3].Data.front();
    EXPECT_TRUE(e.IsMeta(song::metaTrackName));
    // The event holds no text itself. Pointr refers to the text kept by MidiIO, so the name has to
    // be fetched from there.
    EXPECT_EQ(song::MidiIO->GetMessage(e.Pointr), "Violins");
    EXPECT_TRUE(mainwindow::Document().MidiChanged());
    EXPECT_TRUE(mainwindow::Document().ArrChanged()); // names are kept in the arrangement too
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 3);

    // A layer only changes the arrangement.
    grid->SetTracksInfoGridRow(5);
    grid->askTrackName = [](const std::string&) { return std::optional<std::string>("Pad"); };
    grid->RenameTrackClick();
    EXPECT_EQ(song::Tracks[5].TrName, "Pad");
    // The rename of the layer sends the change signal too, so the count goes from 1 to 2.
    EXPECT_EQ(changed.count(), 2);

    std::string settings = (dir / "Corvalune.ini").string();
    // The file does not exist yet. Loading names the place where a colour chosen later is stored,
    // so it must come before the button click.
    mainwindow::Document().LoadTrackColors(settings);
    grid->askTrackColor = [](const QColor&) { return std::optional<QColor>(QColor(0x12, 0x34, 0xAB)); };
    grid->SetTracksInfoGridRow(2);
    grid->btnTrackColorClick();
    // The colour is stored as blue, green, red: red 12, green 34 and blue AB become "AB3412".
    // Reading the file right after the click shows that the colour is written without a separate
    // save.
    EXPECT_EQ(platform::MemIniFile(settings).ReadString("Track Colors", "Track2", ""), "AB3412");
    // The layer shows its parent's colour.
    EXPECT_EQ(
        grid->Model()->index(2, mainwindow::colColor).data(TracksGridModel::TrackColorRole).value<QColor>(),
        QColor(0x12, 0x34, 0xAB));

    // Controllers during playback update the file values shown.
    grid->MsgControllerChange(2, 7, 90, 1); // no engine: ignored
    // The refused message asked for volume 90, so a DefVol that is still 127 shows that it had no
    // effect.
    EXPECT_EQ(song::Tracks[2].DefVol, 127);
    // From here on controller messages are accepted, and the name column changes its heading.
    grid->SetEngineExists(true);
    EXPECT_EQ(grid->Model()->headerData(mainwindow::colName, Qt::Horizontal, Qt::DisplayRole).toString(),
              "Activity");
    grid->MsgControllerChange(2, 7, 90, 1);
    grid->MsgControllerChange(2, 10, 74, 1);
    EXPECT_EQ(Cell(2, mainwindow::colVol), "90");
    // Pan is shown as the distance from the centre value 64, so 74 becomes 10.
    EXPECT_EQ(Cell(2, mainwindow::colPan), "10");
}

TEST_F(GridFixture, OpenThroughTheWindowsHostFillsTheGrid)
{
    // This window brings its own grid and its own open hooks. The fixture's grid is not used, only
    // its MIDI file.
    MainFormTree tree("grid_open_host");
    auto form = tree.Start();
    mainwindow::ReadTrackSoundsHook = nullptr; // the song plays no bank here
    TTracksGrid* shown = form->Grid();
    platform::qt::ScriptedAnswers answers;
    answers.AddFile(QString::fromStdString(midi)); // the lost file is found in the open dialog
    // No file has this name, so opening must ask the user for it and take the scripted answer.
    mainwindow::SongFiles.MidiFileName = (dir / "moved-away.mid").string();
    EXPECT_EQ(form->Hooks().openFile(false), 0);
    // Four rows and not five: this song is opened without the arrangement file that adds the
    // layer.
    EXPECT_EQ(shown->Model()->rowCount(), 4);
    EXPECT_EQ(shown->GetFocusedTrack(), 2);
    // The fitting waits in the event queue, so the column widths are final only after the event
    // loop has run.
    QTest::qWait(10); // the posted column fitting
    int total = 0;
    for (int c = 0; c < mainwindow::kGridColumns; ++c)
        total += shown->columnWidth(c);
    EXPECT_EQ(total, shown->viewport()->width());
}
