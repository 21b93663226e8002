// Gestures in the note grid: drawing, moving, lengths with and without snapping, selecting,
// erasing, and the one undo step each gesture leaves.
#include "../track_checks.h"
#include "roll_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

#include <new>

using namespace editors;
using namespace editors::ui;

namespace {

// A song for gestures at zoom 96 (one pixel per tick at PPQN 96): track 2 holds a note at tick
// 10 (30 long), one at 384 (96 long); track 3 controllers at 0 and 192 and a note at 200.
testsupport::SmfBuilder GestureSong()
{
    testsupport::SmfBuilder b(1, 96);
    b.AddTrack().Tempo(0, 500000).TimeSig(0, 4, 2).EndOfTrack(96 * 16);
    b.AddTrack().NoteOn(10, 0, 60, 80).NoteOff(30, 0, 60).NoteOn(344, 0, 64, 80).NoteOff(96, 0, 64).EndOfTrack(0);
    b.AddTrack().Controller(0, 1, 7, 100).Controller(192, 1, 10, 20).NoteOn(8, 1, 50, 70).NoteOff(40, 1, 50).EndOfTrack(0);
    return b;
}

} // namespace

class GestureTest : public RollTest
{
  protected:
    void SetUp() override
    {
        RollTest::SetUp();
        MakeForm();
        Open(GestureSong());
        form_->tbHorizZoom->setValue(96);
        form_->SelectTrack(2);
    }
    int Y(int key) const { return form_->Geometry().CentreY(key); }
    void Drag(QToolButton* tool, int64_t x0, int y0, int64_t x1, int y1, Qt::KeyboardModifiers mods = {})
    {
        tool->setChecked(true);
        form_->PianoRollMouseDown(Qt::LeftButton, mods, x0, y0);
        form_->PianoRollMouseMove(Qt::LeftButton, mods, x1, y1);
        form_->PianoRollMouseUp(Qt::LeftButton, mods, x1, y1);
    }
    const song::TrackDataRec* NoteOf(int track, int key) const
    {
        for (const auto& e : song::Tracks[track].Data)
            if (e.IsNoteOn() && e.Note == key) return &e;
        return nullptr;
    }
};

TEST_F(GestureTest, AMovedNoteSnapsToTheNextGridStepAndKeepsItsLength)
{
    form_->tbGridSize->setValue(4); // grid step 24
    // The left half of the note at 384 grabs it; its left edge goes to tick 100.
    Drag(form_->btnMoveNote, 390, Y(64), 106, Y(62));
    const auto* moved = NoteOf(2, 62);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->When, 120);
    EXPECT_EQ(moved->NLength, 96);
    EXPECT_TRUE(editortest::TrackIsConsistent(song::Tracks[2].Data));
    EXPECT_EQ(UndoDepth(2), 1);
    // With Shift the grid does not apply.
    Drag(form_->btnMoveNote, 122, Y(62), 210, Y(62), Qt::ShiftModifier);
    EXPECT_EQ(NoteOf(2, 62)->When, 208);
    EXPECT_EQ(UndoDepth(2), 2);
}

TEST_F(GestureTest, LengthDragsSnapTheEndOrTheLengthAndStopAt8Ticks)
{
    form_->tbGridSize->setValue(4);
    struct Case
    {
        bool snapEnd;
        int32_t length;
    };
    for (Case c : {Case{true, 62}, Case{false, 48}}) {
        form_->EditNoteFrame->cbSnapLengthToGrid->setChecked(c.snapEnd);
        // The right half of the note at 10 (length 30): a drag of 10 ticks gives a raw length of 40.
        Drag(form_->btnMoveNote, 38, Y(60), 48, Y(60));
        EXPECT_EQ(NoteOf(2, 60)->NLength, c.length) << c.snapEnd;
        form_->btnUndoClick();
        EXPECT_EQ(NoteOf(2, 60)->NLength, 30);
    }
    Drag(form_->btnMoveNote, 38, Y(60), 0, Y(60));
    EXPECT_EQ(NoteOf(2, 60)->NLength, 8);
    EXPECT_TRUE(editortest::TrackIsConsistent(song::Tracks[2].Data));
}

TEST_F(GestureTest, DrawnNotesTakeTheLengthButtonsAndTheBeatStart)
{
    form_->lengthButtons[3]->setChecked(true); // 1/4
    form_->cbDotted->setChecked(true);
    form_->btnInsertNote->setChecked(true);
    form_->PianoRollMouseDown(Qt::LeftButton, {}, 700, Y(70));
    form_->PianoRollMouseUp(Qt::LeftButton, {}, 700, Y(70));
    const auto* drawn = NoteOf(2, 70);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->NLength, 144);
    EXPECT_EQ(drawn->When, 672); // the start of the clicked beat
    EXPECT_EQ(drawn->Vel, 100);
    EXPECT_EQ(drawn->Chnl, 0);
    EXPECT_TRUE(mainwindow::Document().MidiChanged());

    form_->cbDotted->setChecked(false);
    form_->btnOther->setChecked(true); // "other" at 100 % is a whole note
    form_->PianoRollMouseDown(Qt::LeftButton, Qt::ShiftModifier, 700, Y(72));
    form_->PianoRollMouseUp(Qt::LeftButton, Qt::ShiftModifier, 700, Y(72));
    EXPECT_EQ(NoteOf(2, 72)->When, 700); // Shift: exactly where clicked
    EXPECT_EQ(NoteOf(2, 72)->NLength, 384);
    EXPECT_EQ(UndoDepth(2), 2);
    EXPECT_TRUE(editortest::TrackIsConsistent(song::Tracks[2].Data));
}

TEST_F(GestureTest, CtrlTogglesAndTheRubberBandCatchesControllersByTime)
{
    form_->btnNoteInfo->setChecked(true);
    form_->PianoRollMouseDown(Qt::LeftButton, Qt::ControlModifier, 20, Y(60));
    form_->PianoRollMouseUp(Qt::LeftButton, Qt::ControlModifier, 20, Y(60));
    EXPECT_TRUE(NoteOf(2, 60)->Selected);
    form_->PianoRollMouseDown(Qt::LeftButton, Qt::ControlModifier, 20, Y(60));
    form_->PianoRollMouseUp(Qt::LeftButton, Qt::ControlModifier, 20, Y(60));
    EXPECT_FALSE(NoteOf(2, 60)->Selected);

    form_->SelectTrack(3);
    // A band over ticks 150..250, far above the note's row: the controller at 192 is caught,
    // the note at 200 is not (its row is outside), the controller at 0 is not (its time is).
    Drag(form_->btnSelect, 150, Y(100), 250, Y(90));
    const song::TArrData& d = song::Tracks[3].Data;
    for (const auto& e : d)
        EXPECT_EQ(e.Selected, e.Ctrl == song::evController && e.When == 192) << int(e.Ctrl) << " at " << e.When;
    EXPECT_TRUE(form_->btnNoteInfo->isChecked()); // the tool goes back to "Select"
    EXPECT_EQ(form_->GetNumSelNotes(), 1);
    EXPECT_EQ(UndoDepth(3), 0); // selecting is not an edit
    // A band that catches nothing says so.
    platform::qt::MessageBoxes::ClearShown();
    Drag(form_->btnSelect, 1000, Y(100), 1100, Y(90));
    ASSERT_EQ(platform::qt::MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(platform::qt::MessageBoxes::Shown()[0].text, "No events were found to be selected.");
}

TEST_F(GestureTest, AnEraseDragIsOneStepAndAnEmptyEraseNone)
{
    Drag(form_->btnEraseNote, 600, Y(70), 650, Y(70)); // nothing there
    EXPECT_EQ(UndoDepth(2), 0);
    EXPECT_FALSE(mainwindow::Document().MidiChanged());
    EXPECT_EQ(listener_.edits, 0);
    // One press on the first note, a drag over the second.
    form_->btnEraseNote->setChecked(true);
    form_->PianoRollMouseDown(Qt::LeftButton, {}, 20, Y(60));
    form_->PianoRollMouseMove(Qt::LeftButton, {}, 200, Y(64));
    form_->PianoRollMouseMove(Qt::LeftButton, {}, 400, Y(64));
    form_->PianoRollMouseUp(Qt::LeftButton, {}, 400, Y(64));
    EXPECT_EQ(editors::CountNotes(song::Tracks[2].Data), 0);
    EXPECT_EQ(UndoDepth(2), 1);
    form_->btnUndoClick();
    EXPECT_EQ(editors::CountNotes(song::Tracks[2].Data), 2);
    EXPECT_FALSE(mainwindow::Document().MidiChanged()); // every step undone: the song is as saved
}

TEST_F(GestureTest, AnEditWhoseUndoStepCannotBeStoredIsRefused)
{
    const song::TArrData before = song::Tracks[2].Data;
    song::SetUndoAllocProbe([](size_t) { throw std::bad_alloc(); });
    form_->btnInsertNote->setChecked(true);
    form_->PianoRollMouseDown(Qt::LeftButton, {}, 700, Y(70));
    form_->PianoRollMouseUp(Qt::LeftButton, {}, 700, Y(70));
    song::SetUndoAllocProbe(nullptr);
    EXPECT_EQ(UndoDepth(2), 0);
    EXPECT_TRUE(editortest::SameEvents(song::Tracks[2].Data, before));
    EXPECT_FALSE(mainwindow::Document().MidiChanged());
    EXPECT_EQ(listener_.edits, 0);
}

TEST_F(GestureTest, TheMouseReachesTheGrid)
{
    form_->btnInsertNote->setChecked(true);
    QWidget* view = form_->ScrollBox1->viewport();
    const int64_t sx = form_->ScrollBox1->ScrollX();
    form_->ScrollBox1->SetScrollY(Y(70) - 100);
    const QPoint at(static_cast<int>(700 - sx), Y(70) - form_->ScrollBox1->ScrollY());
    QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, at);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, at);
    ASSERT_TRUE(NoteOf(2, 70));
    EXPECT_EQ(NoteOf(2, 70)->When, 700);
}

TEST_F(GestureTest, TheKeyHintShowsTheWholeNoteName)
{
    form_->ShowKeyInfo = true;
    form_->btnInsertNote->setChecked(true);
    const int key = 68; // a G#
    form_->PianoRollMouseMove(Qt::NoButton, {}, 500, Y(key));
    auto* hint = form_->ScrollBox1->findChild<QLabel*>("KeyHintForm");
    ASSERT_TRUE(hint);
    const QString text = QString("Key %1 = %2").arg(key).arg(QString::fromStdString(song::NoteName(key)));
    ASSERT_TRUE(text.contains("G#")) << text.toStdString();
    EXPECT_EQ(hint->text(), text);
    EXPECT_GE(hint->contentsRect().width(), hint->fontMetrics().horizontalAdvance(text))
        << "the name is not cut";
}
