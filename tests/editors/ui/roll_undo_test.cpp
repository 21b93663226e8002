// Random gestures and note-panel edits on real multi-track songs: after every step every track is
// in order with its note pairs; undoing every step gives back the song as it was read; a saved
// file holds the notes drawn (read back by python3-mido).
#include "../track_checks.h"
#include "roll_fixture.h"
#include "support/RunCommand.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <random>
#include <sstream>

using namespace editors;
using namespace editors::ui;

namespace {

// The shared data sits beside the source directory and may be absent, so the test checks that each
// path exists before opening it.
std::filesystem::path EdgeCase(const char* name)
{
    return testsupport::SourceDir() / "../shared/data/midi-edge-cases" / name;
}

// Everything but the selection flags, which selecting changes without an undo step.
testing::AssertionResult SameSong(const std::vector<song::TArrData>& before)
{
    // Tracks count from 1; slot 0 of the vector from SongNow stays empty and is not compared.
    for (size_t t = 1; t < before.size(); ++t) {
        // Both sides are copied so that clearing Selected below touches neither the snapshot nor
        // the live song.
        song::TArrData a = before[t], b = song::Tracks[static_cast<int>(t)].Data;
        for (auto* d : {&a, &b})
            for (auto& e : *d)
                e.Selected = false;
        if (auto same = editortest::SameEvents(a, b); !same) return same << " in track " << t;
    }
    return testing::AssertionSuccess();
}

// Copies each track's events into the slot of its own number, so later edits to song::Tracks leave
// the snapshot as it was.
std::vector<song::TArrData> SongNow()
{
    std::vector<song::TArrData> tracks(static_cast<size_t>(song::NumMidiTracks) + 1);
    for (int t = 1; t <= song::NumMidiTracks; ++t)
        tracks[static_cast<size_t>(t)] = song::Tracks[t].Data;
    return tracks;
}

} // namespace

class RandomEditTest : public RollTest
{
  protected:
    // One random gesture or panel edit on the edit track.
    void RandomStep(std::mt19937& rng, int t)
    {
        TPianoRollForm& f = *form_;
        const RollGeometry& g = f.Geometry();
        const song::TArrData& data = song::Tracks[t].Data;
        // Collected afresh for each step, because the last edit may have moved, added or removed
        // events and old indices would point elsewhere.
        std::vector<size_t> notes;
        for (size_t i = 0; i < data.size(); ++i)
            if (data[i].IsNoteOn() && data[i].NLength > 0 && data[i].Note < 120) notes.push_back(i);
        // op picks 0 draw, 1 move, 2 length drag, 3 erase, 4 key, 5 length, 6 time and 7
        // duplicate; the last four go through the panel.
        std::uniform_int_distribution<int> op(0, 7), key(20, 110), dx(-300, 300);
        const int64_t width = std::max<int64_t>(f.ScrollBox1->ContentWidth(), 400);
        // A track without usable notes can only be drawn on: the other choices need a note to
        // grab, and box and y are left at zero.
        const int choice = notes.empty() ? 0 : op(rng);
        // Plays a whole mouse gesture with one tool: press, a move to the halfway point, a move to
        // the end and release there. The halfway move makes the form handle a drag in progress,
        // not just its end.
        auto gesture = [&](QToolButton* tool, int64_t x0, int y0, int64_t x1, int y1, Qt::KeyboardModifiers m = {}) {
            tool->setChecked(true);
            f.PianoRollMouseDown(Qt::LeftButton, m, x0, y0);
            f.PianoRollMouseMove(Qt::LeftButton, m, (x0 + x1) / 2, (y0 + y1) / 2);
            f.PianoRollMouseMove(Qt::LeftButton, m, x1, y1);
            f.PianoRollMouseUp(Qt::LeftButton, m, x1, y1);
        };
        // n is an index into the track's events, not into notes. The box and y are worked out
        // before the gesture, while that index still fits.
        const size_t n = notes.empty() ? 0 : notes[std::uniform_int_distribution<size_t>(0, notes.size() - 1)(rng)];
        const auto box = notes.empty() ? NoteBox{} : RoundNoteBox(g, data[n]);
        const int y = notes.empty() ? 0 : g.CentreY(data[n].Note);
        const bool snap = rng() % 2;
        f.btnSnap->setChecked(snap);
        switch (choice) {
        case 0: { // draw a note, maybe with a length drag
            const int64_t x = std::uniform_int_distribution<int64_t>(0, width)(rng);
            const int k = key(rng);
            // Half of the draws add a drag of up to 300 pixels either way; the others press and
            // release on one spot.
            gesture(f.btnInsertNote, x, g.CentreY(k), x + (rng() % 2 ? dx(rng) : 0), g.CentreY(k));
            break;
        }
        case 1: // move
            // Takes the note at its left edge to a random key and time. rng() % 3 is zero one time
            // in three, and then Shift is held.
            gesture(f.btnMoveNote, box.x1, y, box.x1 + dx(rng), g.CentreY(key(rng)), rng() % 3 ? Qt::NoModifier : Qt::ShiftModifier);
            break;
        case 2: // length
            // Grabbing the right edge and keeping y the same changes the length alone; a long drag
            // to the left may go past the note's start.
            gesture(f.btnMoveNote, box.x2, y, box.x2 + dx(rng), y);
            break;
        case 3: // erase
            gesture(f.btnEraseNote, (box.x1 + box.x2) / 2, y, (box.x1 + box.x2) / 2, y);
            break;
        default: { // select it, then a panel edit
            // The click must come first: the panel edits below act on the note it selects.
            gesture(f.btnNoteInfo, (box.x1 + box.x2) / 2, y, (box.x1 + box.x2) / 2, y);
            TEditNoteFrame& panel = *f.EditNoteFrame;
            switch (choice) {
            case 4:
                panel.spedNote->setValue(key(rng));
                break;
            case 5:
                // The range includes 0, so the panel's handling of an empty length is tried too.
                panel.spedLength->setValue(std::uniform_int_distribution<int>(0, 1000)(rng));
                break;
            case 6:
                panel.spedTicks->setValue(panel.spedTicks->value() + 50); // may carry into the next beat
                // A time edit takes effect only with this button, while the key edit above applies
                // as soon as its value changes.
                panel.btnWhen->click();
                break;
            default:
                panel.btnDuplicateClick();
                break;
            }
        }
        }
    }
};

TEST_F(RandomEditTest, EveryStepKeepsTheTracksAndUndoingAllGivesBackTheSong)
{
    const std::filesystem::path files[] = {EdgeCase("test-karaoke-kar.mid"), EdgeCase("test-multichannel-chords-3.mid"),
                                           testsupport::SourceDir() / "data/demo.mid"};
    int opened = 0;
    for (const auto& file : files) {
        // A missing file is passed over here, and the count decides at the end whether the test is
        // reported as skipped.
        if (!std::filesystem::exists(file)) continue;
        ++opened;
        MakeForm();
        ASSERT_EQ(mainwindow::OpenMidiFile(file.string(), true), 0) << file;
        // The song is opened directly through OpenMidiFile, so the test sets the file name and
        // ends the loading state itself before telling the form.
        mainwindow::SongFiles.MidiFileName = file.string();
        mainwindow::SongFiles.Loading = false;
        form_->SongOpened();
        // Taken after SongOpened, so anything opening does to the events belongs to the state that
        // undo must reach.
        const std::vector<song::TArrData> before = SongNow();
        // A fixed seed per opened file, 7919 for the first and 15838 for the second, repeats the
        // same steps on each run with the same files.
        std::mt19937 rng(static_cast<unsigned>(opened * 7919));
        for (int step = 0; step < 80; ++step) {
            const int t = 1 + static_cast<int>(rng() % static_cast<unsigned>(song::NumMidiTracks));
            form_->SelectTrack(t);
            RandomStep(rng, t);
            // All tracks are checked, not just the edited one, so an edit that spills into another
            // track is caught at the step that did it.
            for (int u = 1; u <= song::NumMidiTracks; ++u)
                ASSERT_TRUE(editortest::TrackIsConsistent(song::Tracks[u].Data))
                    << file.filename() << " step " << step << " track " << u;
        }
        int steps = 0;
        for (int t = 1; t <= song::NumMidiTracks; ++t)
            steps += UndoDepth(t);
        EXPECT_GT(steps, 40) << file.filename(); // most steps changed something
        // Each track has its own undo steps, so they are emptied track by track and not in the
        // order the edits were made.
        for (int t = 1; t <= song::NumMidiTracks; ++t) {
            form_->SelectTrack(t);
            // If SelectTrack left another track in the editor, the combo box is used; its index
            // counts from 0, so track 3 is index 2. btnUndoClick has to act on track t, or the
            // loop below would never end.
            if (form_->EditTrack() != t) form_->cbEditTrack->setCurrentIndex(t - 1), form_->cbEditTrackChange(false);
            while (UndoDepth(t) > 0)
                form_->btnUndoClick();
        }
        EXPECT_TRUE(SameSong(before)) << file.filename();
        // Undoing everything must also take back the mark that the MIDI data changed.
        EXPECT_FALSE(mainwindow::Document().MidiChanged()) << file.filename();
        form_.reset();
    }
    // Checked after the loop, so the files that were found have still been tested.
    if (opened < 2) GTEST_SKIP() << "the shared MIDI test data is missing";
}

TEST_F(RollTest, ASavedSongHoldsTheNotesDrawn)
{
    if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0) GTEST_SKIP() << "python3-mido not installed";
    MakeForm();
    Open(DemoSong());
    form_->SelectTrack(3);
    form_->tbHorizZoom->setValue(96); // a pixel per tick
    form_->btnInsertNote->setChecked(true);
    const RollGeometry& g = form_->Geometry();
    // At this zoom x equals the tick, so the tick is passed straight in as the mouse position.
    // Press and release share one spot, so no length is dragged.
    for (auto [tick, key] : {std::pair{96, 60}, {480, 64}, {1000, 67}}) {
        form_->PianoRollMouseDown(Qt::LeftButton, Qt::ShiftModifier, tick, g.CentreY(key));
        form_->PianoRollMouseUp(Qt::LeftButton, Qt::ShiftModifier, tick, g.CentreY(key));
    }
    std::string saved = (dir_ / "saved.mid").string();
    song::MidiIO->SaveFile(saved, false, false);
    // mido gives each event's time as ticks since the one before, so the script adds them up to
    // get absolute ticks. Note-ons of velocity 0 are left out because they end notes.
    const std::string script = "/usr/bin/python3 -c \"import sys, mido\n"
                               "m = mido.MidiFile(sys.argv[1])\n"
                               "for i, t in enumerate(m.tracks):\n"
                               "    now = 0\n"
                               "    for e in t:\n"
                               "        now += e.time\n"
                               "        if e.type == 'note_on' and e.velocity > 0: print(i, now, e.note, e.channel)\n"
                               "\" ";
    int status = 0;
    const std::string out = testsupport::RunCommand(script + saved, &status);
    ASSERT_EQ(status, 0) << out;
    // The columns are track, tick, key and channel, with track and channel counted from 0: editor
    // track 3 prints as 2. The last line is a note the demo song already had on track 2, which
    // saving must keep.
    for (const char* line : {"2 96 60 1", "2 480 64 1", "2 1000 67 1", "1 384 72 0"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(UndoDepth(3), 0); // saving clears the undo steps
}
