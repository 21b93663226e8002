// The piano roll's batch note tools, copy buffers and paste dialog, and the controller lane.
#include "../track_checks.h"
#include "editors_fixture.h"

#include "editors/EventInsert.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

using editortest::SameEvents;
using editortest::TrackIsConsistent;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;
using song::Tracks;

namespace {

// Reads the track afresh on each call, so the same expression can be checked before and after an
// edit.
int NotesOf(int t)
{
    return editors::CountNotes(Tracks[t].Data);
}

// Writes the flag of every event in the track, not just the notes: note-offs and controllers come
// out unselected, whatever was selected before.
void SelectNotes(int t)
{
    for (auto& e : Tracks[t].Data)
        e.Selected = e.IsNoteOn();
}

// A song with a drum track: tempo track, melody (channel 0), drums (channel 9).
testsupport::SmfBuilder SongWithDrums()
{
    // DemoSong already fills tracks 1 to 3 (tempo, melody, bass), so the drums added below become
    // track 4.
    testsupport::SmfBuilder b = DemoSong();
    b.AddTrack().TrackName(0, "Drums").NoteOn(0, 9, 36, 100).NoteOff(96, 9, 36).EndOfTrack(0);
    return b;
}

} // namespace

// Runs each command through one loop: select the track, keep a copy of its events, run, check the
// result, undo, compare with the copy. A new command needs only another entry in the table.
TEST_F(EditorsTest, EveryBatchCommandLeavesOneUndoStepThatRestoresTheTrack)
{
    Build(SongWithDrums());
    auto& roll = *form_;
    struct Case
    {
        const char* name;
        int track;
        // Both callbacks hold references to the locals of this test. They take no arguments, so
        // whatever a case needs is set on the form inside run.
        std::function<void()> run;
        std::function<bool()> done;
    };
    const std::vector<Case> cases = {
        {"add -127 to every velocity gives 1", 2,
         [&] {
             // The melody has velocity 100, and 100 - 127 = -27 is held at 1. Zero would not do,
             // because MIDI reads a note-on with velocity 0 as a note-off.
             roll.edVelAddSub->setValue(-127);
             roll.btnVelocityClick(true);
         },
         [&] {
             return std::all_of(Tracks[2].Data.begin(), Tracks[2].Data.end(),
                                [](auto& e) { return !e.IsNoteOn() || e.Vel == 1; });
         }},
        {"a dotted quarter at PPQN 96 is 144", 2,
         [&] {
             roll.cbNoteLengths->setCurrentIndex(3);
             roll.cbDot->setChecked(true);
             // Called once both the list and the dot are set, so the length is worked out from the
             // pair: 96 + 48 = 144. The check looks for it in the edit field and in the first
             // note.
             roll.cbNoteLengthsChange();
             roll.btnChangeLengthClick();
         },
         [&] {
             return roll.edLength->value() == 144 &&
                    Tracks[2].Data[FirstOf(2, song::evNoteOn)].NLength == 144;
         }},
        {"shift a bar towards the start removes the notes before it", 2,
         [&] {
             // Two bars of 4/4 are 768 ticks. The last melody note starts at 672, so all four
             // would begin before tick 0 and are dropped.
             roll.spedShiftBars->setValue(2);
             roll.rbShiftBack->setChecked(true);
             roll.btnApplyShiftClick();
         },
         [&] { return NotesOf(2) == 0; }},
        {"delete ALL notes after the question", 3,
         [&] {
             // The answer has to be in place before the command runs, because the question comes
             // up inside btnDeleteNotesClick. It is scoped to this case, so it cannot answer a box
             // of another one.
             ScriptedAnswers yes({Answer::Yes});
             roll.rgWhichEvents->setCurrentIndex(0);
             roll.btnDeleteNotesClick(false);
         },
         [&] { return NotesOf(3) == 0 && LastBoxText() == "Are you sure you want to delete ALL notes?"; }},
    };
    for (const Case& c : cases) {
        roll.SelectTrack(c.track);
        // A copy, not a reference: the command changes the track in place, and the undo is
        // measured against this state.
        const song::TArrData before = Tracks[c.track].Data;
        // The depth is compared relative to the start of the case, since several cases work on
        // track 2.
        const int depth = editors::UndoDepth(c.track);
        c.run();
        EXPECT_TRUE(c.done()) << c.name;
        EXPECT_TRUE(TrackIsConsistent(Tracks[c.track].Data)) << c.name;
        EXPECT_EQ(editors::UndoDepth(c.track), depth + 1) << c.name;
        roll.btnUndoClick();
        EXPECT_TRUE(SameEvents(Tracks[c.track].Data, before)) << c.name;
    }
    // Nothing to delete: a message and no undo step.
    roll.SelectTrack(2);
    roll.rgWhichEvents->setCurrentIndex(1);
    roll.btnDeleteNotesClick(false);
    EXPECT_EQ(LastBoxText(), "No notes were deleted!");
    // The undo in each case took its own step back, so the count is 0 again here and would show a
    // step left by the empty delete.
    EXPECT_EQ(editors::UndoDepth(2), 0);
}

TEST_F(EditorsTest, DeleteKeyAsksUnlessYesToAllAndTransposeLeavesDrumsAlone)
{
    Build(SongWithDrums());
    auto& roll = *form_;
    auto selectFirstNote = [] {
        // The index is looked up again before each deletion, because removing events shifts the
        // positions of those behind them.
        Tracks[2].SelNote.EventNr = static_cast<uint32_t>(FirstOf(2, song::evNoteOn));
    };
    {
        // Answers are used in order: No keeps the four notes, Yes to All removes one. The list
        // ends with this block, so the third deletion below has no answer waiting and must not
        // ask.
        ScriptedAnswers answers({Answer::No, Answer::YesToAll});
        selectFirstNote();
        roll.DeleteNote();
        EXPECT_EQ(NotesOf(2), 4);
        EXPECT_EQ(LastBoxText(), "--== Delete note? ==--");
        selectFirstNote();
        roll.DeleteNote();
        EXPECT_EQ(NotesOf(2), 3);
    }
    // Forgets the two questions above, so that the empty list further down speaks for the third
    // deletion alone.
    MessageBoxes::ClearShown();
    selectFirstNote();
    roll.DeleteNote(); // Yes to All holds for the window's life
    EXPECT_EQ(NotesOf(2), 2);
    EXPECT_TRUE(MessageBoxes::Shown().empty());

    // Transposes across the tracks by an octave: the bass goes from 48 to 60, while the drum note
    // stays at 36 and its track gets no undo step.
    roll.rgWhichEvents->setCurrentIndex(0);
    roll.cbApplyToAll->setChecked(true);
    roll.edNote->setValue(12);
    roll.btnMoveUpDnClick();
    EXPECT_EQ(Tracks[4].Data[FirstOf(4, song::evNoteOn)].Note, 36); // channel 9
    EXPECT_EQ(Tracks[3].Data[FirstOf(3, song::evNoteOn)].Note, 60);
    EXPECT_EQ(editors::UndoDepth(4), 0);
}

TEST_F(EditorsTest, StretchWithChangedTemposAndThePpqnEdits)
{
    Build(DemoSong());
    auto& roll = *form_;
    song::lbMarkers.Add("Mark", 960);
    // A comma is accepted as the decimal sign, so this is a factor of 1.5.
    roll.edStretchAmount->setText("1,5");
    roll.cbStretchAll->setChecked(true);
    roll.cbStretchAllClick();
    ASSERT_TRUE(roll.cbChangedBPM->isEnabled());
    roll.cbChangedBPM->setChecked(true);
    roll.btnApplyStretchClick();
    // 500000 / 1.5 = 333333 microseconds a quarter. Ticks grow by the factor that the tempo value
    // shrinks by, so the first note still sounds after 2 seconds: 384 ticks before, 576 now.
    EXPECT_EQ(Tracks[1].Data[FirstOf(1, song::evMeta, song::metaTempo)].Tempo, 333333);
    EXPECT_EQ(song::FirstTempo.load(), 333333);
    EXPECT_EQ(Tracks[2].Data[FirstOf(2, song::evNoteOn)].When, 576); // 384 x 1.5
    // Markers are stretched with the events: 960 x 1.5 = 1440.
    EXPECT_EQ(song::lbMarkers.Items.back().When, 1440);
    for (int t = 1; t <= 3; ++t)
        EXPECT_EQ(editors::UndoDepth(t), 1) << t;

    roll.spedPPQN->setValue(192);
    // The change handler sets the song's resolution at once; the tempo follows only with the
    // button below.
    roll.spedPPQNChange();
    EXPECT_EQ(song::MidiIO->PPQN, 192);
    roll.btnChangeBPM_PPQNClick();
    // Twice the ticks a quarter needs twice the tempo value: 333333 x 192 / 96 = 666666. One tick
    // then lasts as long as before, about 3472 microseconds.
    EXPECT_EQ(Tracks[1].Data[FirstOf(1, song::evMeta, song::metaTempo)].Tempo, 666666);
    EXPECT_EQ(song::MidiIO->PPQNorig, 192);
}

TEST_F(EditorsTest, CopyToBuffersAndTheClipboard)
{
    Build(DemoSong());
    auto& roll = *form_;
    roll.btnCopyNowClick();
    EXPECT_EQ(LastBoxText(), "Nothing to copy!");
    EXPECT_EQ(roll.stClipboard->text(), "0 events");

    // Only note-offs selected: nothing copied, and they are unselected.
    for (auto& e : Tracks[2].Data)
        e.Selected = e.IsNoteOff();
    // A note-off is copied as part of its note, through the note's length, so on its own it gives
    // nothing to copy.
    roll.btnCopyNowClick();
    EXPECT_TRUE(
        std::none_of(Tracks[2].Data.begin(), Tracks[2].Data.end(), [](auto& e) { return e.Selected; }));

    SelectNotes(2);
    // The index counts from 0: this is the second buffer, called buffer 2 in the paste dialog.
    roll.rbBuf[1]->click();
    roll.btnCopyNowClick();
    // One entry a note: the note-offs are not stored beside them.
    EXPECT_EQ(roll.Buffers.events[1].size(), 4u);
    EXPECT_EQ(roll.stBuf[1]->text(), "4");
    EXPECT_TRUE(roll.btnPasteNow->isEnabled());

    roll.rbClipboard->click();
    SelectNotes(2);
    roll.btnCopyNowClick();
    // After the count and the resolution, each entry is tick, status byte, key, velocity and
    // length. 144 is a note-on on channel 0, and the ticks are those of the song, not relative to
    // the first note.
    EXPECT_EQ(
        QGuiApplication::clipboard()->text().toStdString(),
        "Corvalune:Evnts=4|PPQN=96|384,144,72,100,96|480,144,74,100,96|576,144,76,100,96|672,144,77,100,96|");
    EXPECT_EQ(roll.stClipboard->text(), "4 events");
}

TEST_F(EditorsTest, PasteDialogPastesInsertsAndReadsOutsideText)
{
    Build(DemoSong());
    auto& roll = *form_;
    auto& paste = *roll.PastePosForm;
    SelectNotes(2);
    roll.rbBuf[1]->click();
    roll.btnCopyNowClick();

    // From buffer 2 into track 3, inserted at bar 5 with every track moved on.
    roll.SelectTrack(3);
    // Tick 1536 is four full 4/4 bars of 384 ticks, so the cursor stands at the start of bar 5.
    roll.SetCursorPos(96 * 16);
    roll.BufferNr = 1;
    roll.Paste1Click();
    ASSERT_TRUE(paste.isVisible());
    EXPECT_TRUE(paste.rbBuf2->isChecked());
    EXPECT_EQ(paste.spedBar->value(), 5);
    EXPECT_EQ(paste.udShiftAmount->value(), 384); // the four notes' span
    paste.cbInsert->setChecked(true);
    paste.cbInsertClick();
    const int32_t endBefore = Tracks[2].Data.back().When;
    paste.btnOKClick();
    // The bass note plus the four pasted ones. The first copied note, at 384 in the melody, lands
    // exactly on the cursor and the others keep their distance from it.
    EXPECT_EQ(NotesOf(3), 5);
    EXPECT_EQ(Tracks[3].Data[FirstOf(3, song::evNoteOn, 72)].When, 96 * 16);
    EXPECT_EQ(Tracks[2].Data.back().When, endBefore); // track 2 ends before the insert point
    for (int t = 1; t <= 3; ++t)
        EXPECT_TRUE(TrackIsConsistent(Tracks[t].Data)) << t;
    EXPECT_TRUE(paste.isVisible()); // the dialog stays open

    // "Empty": the dialog inserts one bar of space.
    paste.rbNone->setChecked(true);
    paste.SourceClick(paste.rbNone);
    EXPECT_EQ(paste.windowTitle(), "Insert empty space (shift events up)");
    EXPECT_EQ(paste.btnOK->text(), "&Insert");
    EXPECT_EQ(paste.udShiftAmount->value(), 384);
    EXPECT_EQ(paste.edShiftAmount->text(), "001 : 000 : 000");

    // Text from another program: checked, then pasted with its note shift.
    QGuiApplication::clipboard()->setText("Corvalune:Evnts=2|PPQN=48|0,144,100,90,24|-5,144,60,90,24|");
    // The dialog is closed and opened again so that it takes up the new source and cursor. A
    // BufferNr of -1 selects the clipboard.
    paste.btnCancelClick();
    roll.BufferNr = -1;
    roll.SetCursorPos(0);
    roll.Paste1Click();
    ASSERT_TRUE(paste.rbClipboard->isChecked());
    paste.cbInsert->setChecked(false);
    // 100 + 70 = 170 is above the highest MIDI key and is held at 127. The note-off must get the
    // same key, or it would not end the note.
    paste.spedNoteShift->setValue(70);
    paste.btnOKClick();
    const size_t pasted = FirstOf(3, song::evNoteOn, 127);
    ASSERT_NE(pasted, editors::npos);
    EXPECT_EQ(Tracks[3].Data[pasted].NLength, 48); // rescaled from 48 to 96 ticks a quarter
    EXPECT_EQ(Tracks[3].Data[Tracks[3].Data[pasted].NoteOffEvent].Note, 127);

    // Text without its resolution gives no events to paste.
    QGuiApplication::clipboard()->setText("Corvalune:Evnts=3|0,144,60,90,24|");
    paste.btnCancelClick();
    roll.Paste1Click();
    // Without a PPQN there is nothing to rescale the ticks by, so the whole text is turned down
    // and OK leaves the track as it was.
    paste.ReadClipboardEvents();
    EXPECT_TRUE(paste.ClipNotes.empty());
    const size_t events = Tracks[3].Data.size();
    paste.btnOKClick();
    EXPECT_EQ(Tracks[3].Data.size(), events);
    paste.btnCancelClick();
}

TEST_F(EditorsTest, PastedTextOutOfRangeIsLeftOutAndCounted)
{
    Build(DemoSong());
    auto& roll = *form_;
    auto& paste = *roll.PastePosForm;
    roll.SelectTrack(3);
    const int32_t latest = editors::LatestEditTick(*song::MidiIO);
    // A note far beyond the last bar, a kind no copy writes, a velocity of 300: three left out.
    QGuiApplication::clipboard()->setText(
        "Corvalune:Evnts=5|PPQN=96|0,144,60,100,96|2147483000,144,62,100,96|"
        "0,200,5,0,0|10,176,7,90,0|20,176,7,300,0|");
    roll.BufferNr = -1;
    roll.SetCursorPos(96);
    roll.Paste1Click();
    ASSERT_TRUE(paste.rbClipboard->isChecked());
    paste.cbInsert->setChecked(false);
    MessageBoxes::ClearShown();
    const size_t before = Tracks[3].Data.size();
    paste.btnOKClick();
    // Key 60 gives two events, its note-on and note-off, and the controller with value 90 gives
    // one.
    EXPECT_EQ(Tracks[3].Data.size(), before + 3); // the note with its note-off and one controller
    ASSERT_NE(FirstOf(3, song::evNoteOn, 60), editors::npos);
    EXPECT_EQ(FirstOf(3, song::evNoteOn, 62), editors::npos);
    for (const auto& e : Tracks[3].Data)
        EXPECT_LE(e.When, latest);
    // One box with the total, not one for each entry left out.
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(MessageBoxes::Shown()[0].text.toStdString(),
              "3 of the events to paste were left out: their values or times are out of range.");

    // Inserting space near the last bar stops there, in order.
    editors::InsertEvent(Tracks[3].Data, editortest::Cc(latest - 10, 7, 80));
    paste.btnCancelClick();
    roll.SetCursorPos(0);
    roll.Paste1Click();
    paste.rbNone->setChecked(true);
    paste.SourceClick(paste.rbNone);
    paste.btnOKClick();
    for (int t = 1; t <= song::NumMidiTracks; ++t) {
        EXPECT_TRUE(TrackIsConsistent(Tracks[t].Data)) << t;
        for (const auto& e : Tracks[t].Data)
            EXPECT_LE(e.When, latest) << t;
    }
    paste.btnCancelClick();
}

TEST_F(EditorsTest, LaneStrokesMakeEraseAndSelectEvents)
{
    Build(DemoSong(), 3);
    auto& roll = *form_;
    auto& lane = Lane();
    roll.tbHorizZoom->setValue(96); // a pixel per tick
    roll.PRPageControl->setCurrentIndex(editors::ui::pgControllers);
    lane.pbController->setFixedHeight(104); // values measured against 100 pixels
    QApplication::processEvents();
    ASSERT_EQ(lane.ValueHeight(), 100);
    QString status;
    // Keeps just the latest text, so each check on it has to follow its own stroke.
    lane.Hooks().statusText = [&status](int, const QString& text) { status = text; };
    // A whole gesture with a single move. The lane has to fill in the ticks between the two points
    // itself.
    auto stroke = [&](int x0, int y0, int x1, int y1) {
        lane.pbControllerMouseDown(x0, y0);
        lane.pbControllerMouseMove(x1, y1);
        lane.pbControllerMouseUp();
    };
    auto count = [](int kind) {
        return std::count_if(Tracks[3].Data.begin(), Tracks[3].Data.end(),
                             [kind](auto& e) { return editors::LaneShows(kind, e); });
    };

    lane.ControllerMenuClick(editors::lkController + 7);
    const song::TArrData before = Tracks[3].Data;
    stroke(300, 0, 200, 0); // right to left at the top
    EXPECT_EQ(editors::UndoDepth(3), 1);
    EXPECT_TRUE(TrackIsConsistent(Tracks[3].Data));
    std::vector<int32_t> made;
    for (const auto& e : Tracks[3].Data) {
        // Leaves out the controller 7 that the song has at tick 0 with value 100, which the stroke
        // does not touch.
        if (!editors::LaneShows(editors::lkController + 7, e) || e.When < 200) continue;
        made.push_back(e.When);
        EXPECT_EQ(e.Vel, 127);
    }
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.front(), 200);
    EXPECT_EQ(made.back(), 300); // the right end of a right-to-left line is kept
    roll.btnUndoClick();
    EXPECT_TRUE(SameEvents(Tracks[3].Data, before));

    // Erasing controller 7 removes the one at tick 0 and creates none.
    lane.cbDrawtype->setCurrentIndex(editors::ui::dtErase);
    stroke(0, 50, 50, 10);
    EXPECT_EQ(count(editors::lkController + 7), 0);

    // Pitch at the top writes 8191; a tempo stroke on track 1 at half height 400000.
    lane.cbDrawtype->setCurrentIndex(editors::ui::dtLine);
    lane.ControllerMenuClick(editors::lkPitchWheel);
    // A press without sideways movement still writes one event. 8191 is the top of the signed
    // 14-bit pitch range.
    stroke(10, 0, 10, 0);
    EXPECT_EQ(Tracks[3].Data[FirstOf(3, song::evPitchBend)].Pointr, 8191);
    roll.SelectTrack(1);
    lane.ControllerMenuClick(editors::lkTempo);
    stroke(96, 50, 96, 50);
    bool tempo = false;
    // Searched by tick, because the first tempo event of the track is the song's own at tick 0.
    for (const auto& e : Tracks[1].Data)
        tempo = tempo || (e.IsMeta(song::metaTempo) && e.When == 96 && e.Tempo == 400000);
    EXPECT_TRUE(tempo);

    // A selection band drawn from right to left selects nothing.
    roll.SelectTrack(3);
    lane.ControllerMenuClick(editors::lkController + 10);
    lane.cbDrawtype->setCurrentIndex(editors::ui::dtSelection);
    stroke(400, 5, 0, 5);
    EXPECT_EQ(status, "Selected 0 events to copy");
    // "Copy" from left to right marks the controller for copying.
    lane.cbDrawtype->setCurrentIndex(editors::ui::dtCopy);
    stroke(0, 5, 400, 5);
    EXPECT_EQ(status, "Selected 1 events to copy");
    EXPECT_TRUE(roll.cbCopyCurrCtrl->isChecked());
    EXPECT_EQ(roll.PRPageControl->currentIndex(), editors::ui::pgCopyPaste);
    EXPECT_EQ(roll.BufferNr, 0); // the checked buffer
    roll.btnCopyNowClick();
    // The range also covers the bass note at 0 and the pitch event drawn at 10, but only the
    // controller shown in the lane is copied. Note holds the controller's number.
    ASSERT_EQ(roll.Buffers.events[0].size(), 1u);
    EXPECT_EQ(roll.Buffers.events[0][0].Note, 10);
}

TEST_F(EditorsTest, LaneKindsStepAndTheDrumProgramPopUp)
{
    Build(SongWithDrums(), 4);
    auto& lane = Lane();
    lane.btnControllers->setFocus();
    lane.ControllerMenuClick(editors::lkNoteVelocity);
    lane.btnControllers->setFocus();
    QApplication::processEvents();
    // The window system may refuse the focus, and the arrow keys are checked only when the button
    // really has it.
    if (lane.btnControllers->hasFocus()) {
        ASSERT_TRUE(lane.FormKeyUp(Qt::Key_Right));
        EXPECT_EQ(lane.Kind(), editors::lkController);
        lane.FormKeyUp(Qt::Key_Left);
        EXPECT_EQ(lane.Kind(), editors::lkNoteVelocity);
    }
    EXPECT_FALSE(form_->cbCopyCurrCtrl->isEnabled()); // note velocity is not copied on its own

    lane.ControllerMenuClick(editors::lkProgram);
    int items = 0;
    // Stands in for the menu, which would otherwise wait for a click: it counts the entries and
    // returns 7 as the choice.
    lane.Hooks().popUp = [&items](QMenu& menu, QPoint) -> std::optional<int> {
        items = static_cast<int>(menu.actions().size());
        return 7;
    };
    form_->tbHorizZoom->setValue(96);
    lane.pbControllerMouseDown(50, 20);
    lane.pbControllerMouseUp();
    EXPECT_EQ(items, 16);
    const size_t program = FirstOf(4, song::evProgram, 7);
    ASSERT_NE(program, editors::npos);
    // At zoom 96 a pixel is a tick, so x 50 gives the time, while the program number comes from
    // the menu.
    EXPECT_EQ(Tracks[4].Data[program].When, 50);
    EXPECT_EQ(lane.NewProgNum, 7);
}
