// The note grid's mouse editing and the undo button. A press that edits opens one TrackEdit (the
// undo step is stored first) and the release commits it, so a whole gesture (a drawn note and its
// length, a move, an erase drag) is one undo step; a gesture that changed nothing takes its step
// off again.
#include "editors/EventInsert.h"
#include "editors/ui/BbtEdits.h"
#include "editors/ui/EditNoteFrame.h"
#include "editors/ui/FormControls.h"
#include "editors/ui/NoteGrid.h"
#include "editors/ui/OverviewStrip.h"
#include "editors/ui/PianoRollForm.h"
#include "editors/ui/PastePosForm.h"
#include "editors/ui/RollPainter.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/ScreenCursors.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace editors::ui {

using platform::qt::MessageBoxes;
using song::MidiIO;
using song::NoNoteOff;
using song::Tracks;

namespace {

// A song without a bar size has no bars or beats to place a note in, so a press on the grid stops
// here, and the code after that check may use MidiIO without testing it again.
bool SongHasBeats()
{
    return MidiIO && MidiIO->BarSize != 0;
}

// SelNote.EventNr is a plain index that can be out of date after edits, so it is tested here
// before use. The order matters: the track number first, then the index, then the event itself.
// NoNoteOff stands for no selected note and fails the test.
bool ValidNoteOn(int t, uint32_t ix)
{
    return IsMidiTrack(t) && ix != NoNoteOff && ix < Tracks[t].Data.size() && Tracks[t].Data[ix].IsNoteOn();
}

} // namespace

// Holding Shift suspends the snapping for as long as it is down, without touching the button. The
// state is read anew at each press and move, so Shift can be pressed or let go in mid-drag.
bool TPianoRollForm::SnapOn(Qt::KeyboardModifiers shift) const
{
    return btnSnap->isChecked() && !(shift & Qt::ShiftModifier);
}

// Returns the index in lengthButtons of the first button that is down, or -1 when none is, and
// InsertNoteAt hands that on together with OtherLength.
int TPianoRollForm::LengthButtonDown() const
{
    for (size_t i = 0; i < lengthButtons.size(); ++i)
        if (lengthButtons[i]->isChecked()) return static_cast<int>(i);
    return -1;
}

void TPianoRollForm::ShowKeyHint(const QString& text, int64_t gridX, int gridY)
{
    ScrollBox1->ShowKeyHint(text, gridX + 10, gridY - 20);
}

void TPianoRollForm::ShowFreeNote(int t, int64_t x1, int top, int64_t width, int height)
{
    ScrollBox1->ShowFreeNote(x1, top, width, height, QColor::fromRgb(PixelOf(TrackColor(t))));
}

// ---- press ---------------------------------------------------------------------------------

// The edit of a press starts with its undo step; a refused one ends the press.
bool TPianoRollForm::BeginGesture(int t)
{
    // The constructor of the edit tries to store the undo step, and the edit tests false when that
    // was refused. MouseIsDown is cleared in that case so that the following moves and the release
    // are not taken for a drag.
    gesture_.emplace(doc_, t);
    if (!*gesture_) {
        gesture_.reset();
        MouseIsDown = false;
        return false;
    }
    ShowUndoDepth(t);
    cbEditTrack->update();
    return true;
}

// Sets up the whole gesture. Common state is reset first, then the tool decides: the selection
// tool only notes a corner, the eraser opens its edit at once, a note under the pointer goes to
// PressOnNote, and empty space moves the cursor or gets a new note. The move and release handlers
// rely on SelNote, gesture_ and MouseIsDown as they are left here.
void TPianoRollForm::PianoRollMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int64_t x, int y)
{
    ScrollBox1->HideKeyHint();
    if (!SongHasBeats()) return;
    MouseIsDown = MouseIsDownMark = false;
    const int t = EditTrack();
    if (button == Qt::RightButton || Playing() || song::NumMidiTracks <= 0 || !IsMidiTrack(t)) return;
    Status(0, QString());
    MouseIsDown = true;
    StopKeyboardPlay();
    gesture_.reset(); // a release that never came: whatever it held goes back
    gestureChanged_ = false;
    lastMoveX_ = INT64_MIN; // every gesture handles its first move
    ErasedNote = false;

    // SelNote is kept per track and serves the drag too: X0 and Y0 hold the press point, while DX
    // and DY change their meaning with the tool and the grabbed half of the note.
    song::SelNoterec& sel = Tracks[t].SelNote;
    // The previous note keeps its selection when Ctrl adds to it.
    if (!btnMoveNote->isChecked() && (shift & Qt::ControlModifier) && ValidNoteOn(t, sel.EventNr))
        Tracks[t].Data[sel.EventNr].Selected = true;
    sel.X0 = static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    sel.Y0 = y;
    sel.EventNr = NoNoteOff;
    // A track that is switched off for playing is not edited. Its selected note has been dropped
    // by now and no edit is open, so the drag and the release find nothing to change.
    if (!Tracks[t].Play) return;

    // Both corners of the band start at the press point, so a click without a move gives a band of
    // no size. No edit is opened, because selecting needs no undo step.
    if (btnSelect->isChecked()) {
        sel.X0 = sel.DX = static_cast<int32_t>(x);
        sel.Y0 = sel.DY = y;
        return;
    }
    // One undo step for the whole press: an erase drag may follow.
    if (btnEraseNote->isChecked() && !BeginGesture(t)) return;
    if (auto hit = FirstNoteAt(geometry_, Tracks[t].Data, LongestNoteOf(t), static_cast<double>(x), y)) {
        PressOnNote(t, *hit, shift, x, y);
        RepaintGrid();
        return;
    }
    // With the move tool, empty space does nothing unless the note panel allows inserting. If it
    // does, the tool changes to the insert tool and the test below creates the note; the cursor
    // stays where it was on this path.
    if (btnMoveNote->isChecked()) {
        if (!EditNoteFrame->cbInsertWhenMove->isChecked()) return;
        btnInsertNote->setChecked(true);
    } else {
        Set_CursorPos(x);
    }
    if (btnInsertNote->isChecked()) InsertNoteAt(t, shift, x, y);
}

// Handles a press on an existing note in order of precedence: erase, toggle with Ctrl, then select
// it alone and let the tool decide between dragging and showing its values.
void TPianoRollForm::PressOnNote(int t, const NoteHit& hit, Qt::KeyboardModifiers shift, int64_t x, int y)
{
    song::TrackInfoRec& row = Tracks[t];
    song::SelNoterec& sel = row.SelNote;
    if (btnEraseNote->isChecked()) {
        EraseNote(t, hit.index);
        return;
    }
    // Ctrl toggles this one note and leaves the others selected. SelNote.EventNr stays at
    // NoNoteOff from the press, so moving the mouse afterwards drags nothing.
    if (!btnMoveNote->isChecked() && (shift & Qt::ControlModifier)) {
        row.Data[hit.index].Selected = !row.Data[hit.index].Selected;
        btnCopyNow->setEnabled(true);
        GetNumSelNotes();
        return;
    }
    // This must come before the note's own flag is set below, as it clears the flag of every event
    // in the edit track.
    ClearSelNotes();
    const song::TrackDataRec& e = row.Data[hit.index];
    sel.NewNote = false;
    sel.EventNr = static_cast<uint32_t>(hit.index);
    sel.Length0 = e.NLength;
    // For a move, DX is the way from the pointer to the note's left edge. With a note from 100 to
    // 140 pressed at 110, DX is -10; when the pointer reaches 150 the left edge belongs at 140, so
    // the note does not jump to the pointer.
    sel.DX = static_cast<int32_t>(hit.x1 - x);
    sel.DY = hit.centreY - y;
    sel.MoveNote = (hit.x1 + hit.x2) / 2 > x; // the left half moves, the right half changes the length
    // For a length drag DX is the press position itself, and the move handler takes the distance
    // from it. In the example above a press at 125 lies right of the middle, 120, and so changes
    // the length.
    if (!sel.MoveNote) sel.DX = static_cast<int32_t>(x);
    row.Data[hit.index].Selected = true;
    // Starts at the note's present time, so a drag that only changes the key writes the same time
    // back at the release.
    dragWhen_ = e.When;
    if (btnMoveNote->isChecked()) {
        if (!BeginGesture(t)) return;
        const int h = geometry_.HalfHeight();
        ShowFreeNote(t, hit.x1, hit.centreY - h, hit.x2 - hit.x1, 2 * h);
        return;
    }
    if (btnNoteInfo->isChecked()) {
        PRPageControl->setCurrentIndex(pgEditNote);
        GetNumSelNotes();
        return;
    }
    // The new-note tool on an existing note grabs it.
    btnMoveNote->setChecked(true);
    // This second call goes no deeper: the move button is now down, so it ends in the branch that
    // opens the gesture.
    PressOnNote(t, hit, shift, x, y);
}

// Creates the note at once with the length chosen by the buttons and leaves the gesture open, so
// that dragging on changes the length and the release commits both as one step.
void TPianoRollForm::InsertNoteAt(int t, Qt::KeyboardModifiers shift, int64_t x, int y)
{
    const int ppqn = SafePpqn(MidiIO->PPQN);
    const int32_t length = NewNoteLength(ppqn, cbDotted->isChecked(), LengthButtonDown(), OtherLength);
    int64_t tick = std::max<int64_t>(0, geometry_.TickAtX(static_cast<double>(x)));
    // Snapping takes a new note to the start of the beat it was clicked in, always backwards,
    // since the ticks within the beat are dropped. In 4/4 with 480 ticks to a quarter, tick 1000
    // is 40 ticks into the third beat, and the note starts at 960. The grid division is not used
    // here.
    if (SnapOn(shift)) {
        int32_t bar = 1, beat = 1, inBeat = 0;
        MidiIO->GetBarBeatTick(static_cast<uint32_t>(std::min<int64_t>(tick, UINT32_MAX)), bar, beat, inBeat);
        tick = MidiIO->GetWhenFromBarBeat(static_cast<uint16_t>(std::clamp(bar, 0, 65535)),
                                          static_cast<uint16_t>(std::clamp(beat, 0, 65535)));
    }
    const int key = geometry_.KeyAtY(y);
    // Checked before the edit is opened, so a click outside the 128 MIDI keys, or at a time the
    // signed 32-bit event time cannot hold, stores no undo step.
    if (key < 0 || key > 127 || tick > INT32_MAX) {
        MouseIsDown = false;
        return;
    }
    if (!BeginGesture(t)) return;
    song::TrackInfoRec& row = Tracks[t];
    song::TrackDataRec e;
    e.When = static_cast<int32_t>(tick);
    // A track without a channel of its own has a negative number here; its notes go to channel 0.
    e.Chnl = static_cast<int8_t>(std::max<int>(row.MidiChnl, 0));
    e.Note = static_cast<uint8_t>(key);
    e.Vel = 100;
    e.Ctrl = song::evNoteOn;
    e.Selected = true;
    e.NLength = length;
    song::SelNoterec& sel = row.SelNote;
    sel.Length0 = length;
    // A new note is always in length mode, whichever way the mouse goes. NewNote tells
    // DraggedLength about it and lets the release keep the note even when the mouse was not moved.
    sel.MoveNote = false;
    sel.NewNote = true;
    // InsertEvent returns where the event landed in the list, and that index identifies the note
    // for the rest of the gesture.
    sel.EventNr = static_cast<uint32_t>(InsertEvent(gesture_->Data(), e));
    sel.DX = static_cast<int32_t>(x);
    ClearSelNotes();
    const int h = geometry_.HalfHeight();
    ShowFreeNote(t, geometry_.XRound(tick), geometry_.CentreY(key) - h, geometry_.XRound(length), 2 * h);
    SetStartStopImages();
    RepaintGrid();
}

// ---- move ----------------------------------------------------------------------------------

void TPianoRollForm::PianoRollMouseMove(Qt::MouseButtons, Qt::KeyboardModifiers shift, int64_t x, int y)
{
    const int t = EditTrack();
    // A repeated event at the same point is dropped. The press resets lastMoveX_ to a value no
    // pointer has, so the first move of a gesture gets through even at the old place.
    if (!IsMidiTrack(t) || (x == lastMoveX_ && y == lastMoveY_) || Playing() || !MidiIO) return;
    lastMoveX_ = x;
    lastMoveY_ = y;
    const int key = geometry_.KeyAtY(y);
    const QString keyText = QString("Key %1 = %2").arg(key).arg(QString::fromStdString(song::NoteName(key)));
    Status(0, keyText);
    if (btnEraseNote->isChecked()) ScrollBox1->viewport()->setCursor(mainwindow::ui::ScreenCursorOf(mainwindow::ui::crEraser));
    if (ShowKeyInfo && !MouseIsDown &&
        (btnInsertNote->isChecked() || btnEraseNote->isChecked() || btnMoveNote->isChecked()))
        ShowKeyHint(keyText, x, y);
    if (!MouseIsDown) {
        HoverInfo(x, y);
        return;
    }

    // Dragging beyond the view scrolls it.
    const int64_t sx = ScrollX();
    QScrollBar* hbar = ScrollBox1->horizontalScrollBar();
    // Each handled move scrolls by 10 pixels at most. With the view 800 wide and scrolled to 300,
    // x = 1101 is past the right edge at 1100 and the scroll position becomes 310. The margins of
    // 10 stop it just short of either end.
    if (x > ViewWidth() + sx && sx < hbar->maximum() - 10) {
        ScrollBox1->SetScrollX(sx + 10);
    } else if (x < sx && sx > 10) {
        ScrollBox1->SetScrollX(sx - 10);
    }
    // Only the rubber band scrolls up and down as well.
    if (btnSelect->isChecked()) {
        QScrollBar* vbar = ScrollBox1->verticalScrollBar();
        if (y > ScrollBox1->ViewHeight() + ScrollY() && vbar->value() < vbar->maximum() - 10)
            vbar->setValue(vbar->value() + 10);
        else if (y < ScrollY() && vbar->value() > 10)
            vbar->setValue(vbar->value() - 10);
    }

    song::TrackInfoRec& row = Tracks[t];
    song::SelNoterec& sel = row.SelNote;
    if (btnSelect->isChecked()) {
        sel.DX = static_cast<int32_t>(x);
        sel.DY = y;
        ScrollBox1->ShowBand(sel.X0, sel.Y0, sel.DX, sel.DY);
        return;
    }
    // The erase drag removes what it passes over. EraseNote finds the gesture opened by the press
    // and works inside it, so all notes of one sweep come back with a single undo.
    if (btnEraseNote->isChecked()) {
        if (row.Data.size() > 1)
            if (auto hit = FirstNoteAt(geometry_, row.Data, LongestNoteOf(t), static_cast<double>(x), y))
                EraseNote(t, hit->index);
        return;
    }
    // A press that opened no edit, such as a Ctrl toggle or a click that only moved the cursor,
    // ends here and changes no event.
    if (!gesture_ || !ValidNoteOn(t, sel.EventNr) || !(btnMoveNote->isChecked() || btnInsertNote->isChecked()))
        return;
    song::TArrData& data = gesture_->Data();
    song::TrackDataRec& note = data[sel.EventNr];
    if (sel.MoveNote) {
        if (x != sel.X0) {
            const MovedNote moved = MoveNoteTo(geometry_, x + sel.DX, SnapOn(shift), PPQNDivision);
            dragWhen_ = moved.when; // applied at the release: the events stay in order meanwhile
            sel.X0 = static_cast<int32_t>(std::clamp<int64_t>(moved.x, INT32_MIN, INT32_MAX));
            ScrollBox1->MoveFreeNote(moved.x, geometry_.CentreY(note.Note) - geometry_.HalfHeight());
            gestureChanged_ = true;
        }
        const int newKey = std::clamp(geometry_.KeyAtY(y), 0, 127);
        // Unlike the time, the key is written straight away, as it does not affect the time order.
        // The matching note-off gets the same key, because a note-off of another key would not end
        // this note.
        if (newKey != note.Note) {
            note.Note = static_cast<uint8_t>(newKey);
            if (const size_t off = NoteOffOf(data, sel.EventNr); off != npos) data[off].Note = note.Note;
            ScrollBox1->MoveFreeNote(geometry_.XRound(dragWhen_), geometry_.CentreY(newKey) - geometry_.HalfHeight());
            gestureChanged_ = true;
        }
        return;
    }
    // The distance from the press in ticks, negative to the left. At 32 pixels for 480 ticks, a
    // drag of 16 pixels to the right gives 240.
    const int64_t d = geometry_.TickAtX(static_cast<double>(x - sel.DX));
    // The length is worked out from Length0 and the whole distance on each move, so rounding does
    // not add up. The event is left alone; the floating note carries the result until ReleaseDrag
    // reads its width.
    const int32_t length = DraggedLength(geometry_.ppqn, note.When, sel.Length0, d, sel.NewNote, SnapOn(shift),
                                         EditNoteFrame->cbSnapLengthToGrid->isChecked(), PPQNDivision);
    Status(1, QString("Length = %1").arg(length));
    ScrollBox1->ResizeFreeNote(geometry_.XRound(length));
    EditNoteFrame->ShowDraggedLength(length);
    edLength->setValue(std::min(length, edLength->maximum()));
    gestureChanged_ = true;
}

// Looks for a note under the pointer in each shown track. A hit in the edit track takes precedence
// for the text and is the only one that changes the cursor shape, since only its notes can be
// dragged.
void TPianoRollForm::HoverInfo(int64_t x, int y)
{
    const int edit = EditTrack();
    QString text, editText;
    int hits = 0;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    for (int t = 1; t <= std::min(song::NumMidiTracks, song::MaxTracks); ++t) {
        const song::TrackInfoRec& row = Tracks[t];
        if (!row.Active || !row.Play || (ShowOnly() && t != edit)) continue;
        auto hit = FirstNoteAt(geometry_, row.Data, LongestNoteOf(t), static_cast<double>(x), y);
        if (!hit) continue;
        ++hits;
        // Remembered for PianoRollDblClick, which makes this track the edit track.
        NoteInfoTrack = t;
        const song::TrackDataRec& e = row.Data[hit->index];
        const QString s = QString("Track = %1, Chnl = %2, Note = %3(%4), Vel = %5, When = %6, Length = %7, Event Nr=%8")
                              .arg(t)
                              .arg(row.MidiChnl)
                              .arg(e.Note)
                              .arg(QString::fromStdString(song::NoteName(e.Note)))
                              .arg(e.Vel)
                              .arg(e.When)
                              .arg(e.NLength)
                              .arg(hit->index + 1);
        if (t == edit) {
            editText = s;
            // The same middle as in PressOnNote, so the cursor shows beforehand whether a press
            // would move the note or change its length.
            if (btnMoveNote->isChecked()) cursor = x < (hit->x1 + hit->x2) / 2 ? Qt::SizeAllCursor : Qt::SizeHorCursor;
        } else if (text.isEmpty()) {
            text = s;
        }
    }
    if (!editText.isEmpty()) text = editText;
    const QString info = "Move over any note for information.\r\nOnly notes in the active track can be selected "
                         "for editing.\r\nDOUBLE click on a note to make it's track active.";
    QString hint;
    QWidget* view = ScrollBox1->viewport();
    if (hits > 0) {
        if (!btnEraseNote->isChecked() && !btnSelect->isChecked()) view->setCursor(cursor);
        hint = btnEraseNote->isChecked() ? "Click on note to select it" : info;
        if (hits > 1) text = QString("[%1 notes] - ").arg(hits) + text;
        Status(0, text);
    } else if (btnInsertNote->isChecked()) {
        hint = "Click somewhere to insert a new note.\r\nThen drag to adjust length.";
        view->setCursor(Qt::DragMoveCursor);
    } else {
        hint = info;
        using namespace mainwindow::ui;
        view->setCursor(ScreenCursorOf(btnEraseNote->isChecked() ? crEraser : btnSelect->isChecked() ? crSelect : 0));
    }
    if (btnSelect->isChecked()) hint = "Click and drag to define region";
    // This runs on every mouse move without a button held, so the tool tip is set only when its
    // text differs.
    if (view->toolTip() != hint) view->setToolTip(hint);
}

// ---- release -------------------------------------------------------------------------------

void TPianoRollForm::PianoRollMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers, int64_t x, int y)
{
    // MouseIsDown is also false after a refused or abandoned press, so the release of such a press
    // does nothing.
    if (song::NumMidiTracks <= 0 || !MidiIO || button == Qt::RightButton || !MouseIsDown) return;
    MouseIsDown = false;
    const int t = EditTrack();
    if (!IsMidiTrack(t)) {
        gesture_.reset();
        return;
    }
    // The rubber band has no gesture to close, so it finishes here and skips the rest.
    if (btnSelect->isChecked()) {
        ReleaseRubberBand(t);
        EditNoteFrame->ShowSelectedNote(t);
        return;
    }
    song::SelNoterec& sel = Tracks[t].SelNote;
    // Kept before the flag is cleared, because a click without a drag means different things for a
    // new note and an old one.
    const bool wasNew = sel.NewNote;
    sel.NewNote = false;
    bool changed = false;
    if (btnEraseNote->isChecked()) {
        if (ErasedNote) {
            DeleteYestoAll = true;
            sel.EventNr = NoNoteOff;
            changed = true;
        }
    } else if (PastePosForm && PastePosForm->isVisible()) {
        Paste1Click(); // the click chose the paste position
    } else if (gesture_ && ValidNoteOn(t, sel.EventNr) && (btnMoveNote->isChecked() || btnInsertNote->isChecked())) {
        // Clicking to insert a note counts as a change, and the note keeps the length it was
        // created with. Clicking an existing note changes nothing, so its undo step is taken off
        // again. Any drag counts as a change and is written by ReleaseDrag.
        const bool clickOnly = x == sel.X0 && y == sel.Y0;
        changed = clickOnly ? wasNew : true;
        if (!clickOnly) ReleaseDrag(t, x, y);
    }
    // Hidden only now, as ReleaseDrag still takes the new length from the floating note's width.
    ScrollBox1->HideFreeNote();
    EndGesture(changed);
    EditNoteFrame->ShowSelectedNote(t);
    GetNumSelNotes();
    emit selectedNoteChanged(t);
    SetHorzScrollRange(std::max<int64_t>(OverviewEndTick(), MidiIO->lastNoteEnd));
    if (changed) SetStartStopImages();
    RepaintViews();
}

// Writes the result of a drag into the event and puts the event back in time order. The gesture
// must still be open, and the caller commits it.
void TPianoRollForm::ReleaseDrag(int t, int64_t, int)
{
    song::TArrData& data = gesture_->Data();
    song::SelNoterec& sel = Tracks[t].SelNote;
    ClearSelNotes();
    // A note that had no length when it was grabbed is removed instead of being moved or
    // stretched.
    if (sel.Length0 == 0) {
        RemoveNote(data, sel.EventNr);
        sel.EventNr = NoNoteOff;
        return;
    }
    song::TrackDataRec& note = data[sel.EventNr];
    if (sel.MoveNote) note.When = dragWhen_;
    // A move keeps the note's length; a length drag takes the floating note's width.
    note.NLength = sel.MoveNote ? sel.Length0
                                : static_cast<int32_t>(std::max<int64_t>(
                                      kMinDraggedLength, geometry_.TickAtX(static_cast<double>(ScrollBox1->FreeNoteWidth()))));
    sel.Length0 = note.NLength;
    if (const size_t off = NoteOffOf(data, sel.EventNr); off != npos) data[off].Note = note.Note;
    // This comes last: the new time or length can shift the event within the list, so the old
    // index must not be used after it, and SelNote follows the note to its new place.
    sel.EventNr = static_cast<uint32_t>(RepositionEvent(data, sel.EventNr));
}

// Marks the events whose start lies inside the band. Earlier selections are kept, so several bands
// add up.
void TPianoRollForm::ReleaseRubberBand(int t)
{
    ScrollBox1->HideBand();
    song::TrackInfoRec& row = Tracks[t];
    const song::SelNoterec& sel = row.SelNote;
    // The drag may have gone in any direction, so the corners are sorted first.
    const int64_t xmin = std::min(sel.X0, sel.DX), xmax = std::max(sel.X0, sel.DX);
    const int ymin = std::min(sel.Y0, sel.DY), ymax = std::max(sel.Y0, sel.DY);
    int found = 0;
    // One tick earlier than the edge, so that rounding between pixels and ticks does not lose an
    // event on the border; the exact test in pixels follows in the loop.
    const int64_t firstTick = geometry_.TickAtX(static_cast<double>(xmin)) - 1;
    for (size_t i = FirstEventReaching(row.Data, firstTick, 0); i < row.Data.size(); ++i) {
        song::TrackDataRec& e = row.Data[i];
        const int64_t ex = geometry_.XRound(e.When);
        // The events are in time order, so the first one past the right edge ends the search.
        if (ex > xmax) break;
        if (ex < 0 || ex < xmin) continue;
        if (e.IsNoteOff()) continue; // notes are caught by their note-on
        // Notes must also have the middle of their row inside the band. Other events have no row,
        // so their time alone decides and they are selected at any height.
        if (e.IsNoteOn()) {
            const int c = geometry_.CentreY(e.Note);
            if (e.NLength < 1 || c < ymin || c > ymax) continue;
        }
        e.Selected = true;
        ++found;
    }
    if (found == 0) MessageBoxes::Info("No events were found to be selected.");
    GetNumSelNotes();
    // Leaves the selection tool, so the next press picks a note instead of starting another band.
    btnNoteInfo->setChecked(true);
    RepaintViews();
}

void TPianoRollForm::EndGesture(bool changed)
{
    if (!gesture_) return;
    // Read before the reset below, since the views are told about the track after the edit is
    // gone.
    const int t = gesture_->Track();
    if (changed)
        gesture_->Commit();
    else
        gesture_->Cancel();
    gesture_.reset();
    TrackEdited(t);
}

void TPianoRollForm::PianoRollDblClick()
{
    if (IsMidiTrack(NoteInfoTrack) && NoteInfoTrack != EditTrack()) SelectTrack(NoteInfoTrack, true);
}

// ---- edits of the note panel and the undo button --------------------------------------------

void TPianoRollForm::EraseNote(int track, size_t eventIx)
{
    if (!IsMidiTrack(track)) return;
    ErasedNote = true;
    // Within a press on this track the removal joins the open gesture, and the release commits it.
    // Called from elsewhere, it opens an edit of its own and commits it here.
    const bool inGesture = gesture_ && gesture_->Track() == track;
    std::optional<mainwindow::TrackEdit> own;
    if (!inGesture) {
        own.emplace(doc_, track);
        if (!*own) return;
    }
    mainwindow::TrackEdit& edit = inGesture ? *gesture_ : *own;
    if (!RemoveNote(edit.Data(), eventIx)) return;
    Tracks[track].NumNotes = std::max(0, Tracks[track].NumNotes - 1);
    // Removing events shifts the later indices, so the remembered note could now be a different
    // one.
    Tracks[track].SelNote.EventNr = NoNoteOff;
    if (own) {
        own->Commit();
        TrackEdited(track);
    } else {
        ShowUndoDepth(track);
        RepaintViews();
    }
}

// Works on the selected note of the edit track and compares the values first, so applying
// unchanged values stores no undo step.
void TPianoRollForm::EditNoteApply(int key, int velocity, int32_t length, uint32_t when)
{
    const int t = EditTrack();
    if (!IsMidiTrack(t)) return;
    song::SelNoterec& sel = Tracks[t].SelNote;
    if (!ValidNoteOn(t, sel.EventNr)) return;
    const song::TrackDataRec& now = Tracks[t].Data[sel.EventNr];
    // The time is compared in 64 bits, because one side is unsigned and the other signed.
    const bool keyDiffers = key != now.Note, velDiffers = velocity != now.Vel, lengthDiffers = length != now.NLength,
               whenDiffers = static_cast<int64_t>(when) != now.When;
    if (!keyDiffers && !velDiffers && !lengthDiffers && !whenDiffers) return;
    mainwindow::TrackEdit edit(doc_, t);
    if (!edit) return;
    song::TArrData& data = edit.Data();
    size_t ix = sel.EventNr;
    // Found before anything moves; the index is not valid after RepositionEvent and is not used
    // beyond the key change.
    const size_t off = NoteOffOf(data, ix);
    if (keyDiffers) {
        data[ix].Note = static_cast<uint8_t>(std::clamp(key, 0, 127));
        if (off != npos) data[off].Note = data[ix].Note;
    }
    // The lowest velocity is 1, because MIDI reads a note-on with velocity 0 as a note-off.
    if (velDiffers) data[ix].Vel = static_cast<uint8_t>(std::clamp(velocity, 1, 127));
    if (lengthDiffers) data[ix].NLength = std::max(length, 0);
    if (whenDiffers) data[ix].When = static_cast<int32_t>(std::min<uint32_t>(when, INT32_MAX));
    // Key and velocity leave the order of the events alone; only a new time or length calls for
    // sorting the note in again.
    if (lengthDiffers || whenDiffers) ix = RepositionEvent(data, ix);
    sel.EventNr = static_cast<uint32_t>(ix);
    sel.Length0 = data[ix].NLength;
    edit.Commit();
    SetStartStopImages();
    TrackEdited(t);
}

void TPianoRollForm::DuplicateNote(uint32_t when, int key, int velocity, int32_t length)
{
    const int t = EditTrack();
    // A copy above key 127 would not be a MIDI key: nothing is inserted.
    if (!IsMidiTrack(t) || key > 127 || key < 0) return;
    mainwindow::TrackEdit edit(doc_, t);
    if (!edit) return;
    // Done only once the edit is accepted, so a refusal leaves the selection as it was.
    ClearSelNotes();
    song::TrackDataRec e;
    e.When = static_cast<int32_t>(std::min<uint32_t>(when, INT32_MAX));
    e.Chnl = static_cast<int8_t>(std::max<int>(Tracks[t].MidiChnl, 0));
    e.NLength = std::max(length, 0);
    e.Note = static_cast<uint8_t>(key);
    e.Vel = static_cast<uint8_t>(std::clamp(velocity, 1, 127));
    e.Ctrl = song::evNoteOn;
    song::SelNoterec& sel = Tracks[t].SelNote;
    // The copy becomes the selected note, so the panel shows it and its next change applies to the
    // copy.
    sel.EventNr = static_cast<uint32_t>(InsertEvent(edit.Data(), e));
    sel.Length0 = e.NLength;
    edit.Commit();
    EditNoteFrame->ShowSelectedNote(t);
    TrackEdited(t);
}

void TPianoRollForm::btnUndoClick()
{
    const int t = EditTrack();
    if (gesture_) return; // not in the middle of a gesture
    if (!doc_.UndoTrackEdit(t)) {
        // UndoTrackEdit also fails when there is nothing to undo, which needs no message. Steps
        // still being counted mean that reading one back failed.
        if (UndoDepth(t) > 0)
            MessageBoxes::Error("The last undo step of this track could not be read back. Nothing was changed.");
        return;
    }
    EditNoteFrame->ShowSelectedNote(t);
    TrackEdited(t);
    emit editTrackChanged(t);
}

// Clears the flags of the edit track's events and sets the copy and batch controls to match.
// SelNote.EventNr is not touched, so callers that drop the selected note must reset it themselves.
void TPianoRollForm::ClearSelNotes()
{
    const int t = EditTrack();
    if (IsMidiTrack(t))
        for (song::TrackDataRec& e : Tracks[t].Data)
            e.Selected = false;
    btnCopyNow->setEnabled(false);
    rgWhichEvents->setCurrentIndex(0);
    rgWhichEvents->setEnabled(false);
    emit selectionChanged(0);
}

// Counts every selected event, not just notes, and is more than a query: it also brings the copy
// button and the batch choice into line and announces the count. Call it after changing any
// Selected flag.
int TPianoRollForm::GetNumSelNotes()
{
    const int t = EditTrack();
    int count = 0;
    if (IsMidiTrack(t))
        count = static_cast<int>(std::count_if(Tracks[t].Data.begin(), Tracks[t].Data.end(),
                                               [](const song::TrackDataRec& e) { return e.Selected; }));
    btnCopyNow->setEnabled(count > 0);
    rgWhichEvents->setCurrentIndex(count > 0 ? 1 : 0);
    rgWhichEvents->setEnabled(count > 0);
    emit selectionChanged(count);
    return count;
}

void TPianoRollForm::SetCursorPos(uint32_t when)
{
    CursorPos = when;
    emit cursorMoved(when);
    if (!MidiIO) return;
    // An end of 0 means the length is not known yet, so the play range is asked for it and the end
    // is read again.
    if (MidiIO->FullStopWhen.load() == 0) range_->SongLengthSec();
    const uint32_t end = MidiIO->FullStopWhen.load();
    // Without a known end there is no share to show, and the division below would be by zero.
    if (end == 0) return;
    // The mark is placed by the cursor's share of the song: tick 960 of 3840 gives 0.25.
    range_->ShowCursorMark(static_cast<double>(CursorPos) / end);
}

// The cursor from a click in the grid. It needs a loaded song, which the press has checked, as
// MidiIO is used here without a test.
void TPianoRollForm::Set_CursorPos(int64_t x)
{
    const int64_t tick = std::max<int64_t>(0, geometry_.TickAtX(static_cast<double>(x)));
    // A click at the same tick skips the repaint and the signals. A tick too large for the
    // unsigned 32-bit cursor is ignored, not cut down to fit.
    if (tick == CursorPos || tick > UINT32_MAX) return;
    SetCursorPos(static_cast<uint32_t>(tick));
    int32_t bar = 1, beat = 1, inBeat = 0;
    MidiIO->GetBarBeatTick(CursorPos, bar, beat, inBeat);
    Status(1, QString("cursor position: %1 : Bar=%2 Beat=%3 Ticks=%4").arg(tick).arg(bar).arg(beat).arg(inBeat));
    limitTime_->SetCounter(SongCounter());
    limitTime_->Set(bar, beat, inBeat);
    RepaintGrid();
    emit viewChanged();
}

} // namespace editors::ui
