// The piano roll's tool bar, pop-up menu and page switching, the keyboard strip, and the drag of
// the play-range images on the marker bar.
#include "editors/ui/EditNoteFrame.h"
#include "editors/ui/KeyboardStrip.h"
#include "editors/ui/MarkerBar.h"
#include "editors/ui/NoteGrid.h"
#include "editors/ui/OverviewStrip.h"
#include "editors/ui/PianoRollForm.h"
#include "mainwindow/SongDocument.h"
#include "song/Common.h"
#include "song/MidiIO.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace editors::ui {

using song::MidiIO;
using song::NoNoteOff;
using song::Tracks;

// ---- tools ---------------------------------------------------------------------------------

void TPianoRollForm::btnInsertNoteClick(bool fromMenu)
{
    // A click on the tool button has already changed its state, but a menu command has not. The
    // button must be checked first, because the page is chosen from its state.
    if (fromMenu) btnInsertNote->setChecked(true);
    StopKeyboardPlay();
    PRPageControl->setCurrentIndex(btnInsertNote->isChecked() ? pgDrawNote : pgEditNote);
    // Called directly so that the page's state is refreshed even if it was already the current
    // one, when setCurrentIndex signals no change.
    PRPageControlChange();
    ClearSelNotes();
    RepaintGrid();
    emit viewChanged();
}

void TPianoRollForm::Getnoteinfo1Click()
{
    // Passing false keeps the insert button from being checked again, so the shared handler picks
    // the page from the state the buttons have now.
    btnNoteInfo->setChecked(true);
    btnInsertNoteClick(false);
}

void TPianoRollForm::btnMoveNoteClick(bool fromMenu)
{
    if (fromMenu) btnMoveNote->setChecked(true);
    StopKeyboardPlay();
    // The tab changes only if the edit-note frame's option asks for it; otherwise the user keeps
    // the page that is open.
    if (EditNoteFrame->cbInsertWhenMove->isChecked()) PRPageControl->setCurrentIndex(pgEditNote);
}

void TPianoRollForm::btnEraseNoteClick()
{
    StopKeyboardPlay();
}

void TPianoRollForm::btnSelectClick()
{
    const int t = EditTrack();
    if (!IsMidiTrack(t)) return;
    // Relies on the order of the tabs: pages from pgCopyPaste onwards stay open, and only earlier
    // ones are replaced.
    if (PRPageControl->currentIndex() < pgCopyPaste) {
        PRPageControl->setCurrentIndex(pgCopyPaste);
        PRPageControlChange();
    }
    // BufferNr stays -1 when the clipboard button is the checked one. Checking "# 3" gives 2.
    BufferNr = -1;
    for (int i = 0; i < 3; ++i)
        if (rbBuf[static_cast<size_t>(i)]->isChecked()) BufferNr = i;
    ClearSelNotes();
    Tracks[t].SelNote.EventNr = NoNoteOff;
    RepaintGrid();
}

void TPianoRollForm::btnSnapClick(bool fromMenu)
{
    StopKeyboardPlay();
    // The menu item and the tool button show the same setting. Whichever was clicked holds the new
    // state and is copied to the other, so everything after this can read btnSnap alone.
    if (fromMenu)
        btnSnap->setChecked(Snap2Grid->isChecked());
    else
        Snap2Grid->setChecked(btnSnap->isChecked());
    EditNoteFrame->cbSnapLengthToGrid->setEnabled(btnSnap->isChecked());
    WriteSetting("Pianoroll", "Snap to grid", btnSnap->isChecked());
}

void TPianoRollForm::btnSelAllClick()
{
    const int t = EditTrack();
    if (!IsMidiTrack(t)) return;
    song::TArrData& data = Tracks[t].Data;
    // One unselected event is enough to select everything; only a full selection is cleared. With
    // 2 of 3 events selected, the first click selects all 3 and the next one none. This covers
    // every event in the track, not just notes.
    const bool anyUnselected = std::any_of(data.begin(), data.end(), [](const song::TrackDataRec& e) { return !e.Selected; });
    for (song::TrackDataRec& e : data)
        e.Selected = anyUnselected;
    Tracks[t].SelNote.EventNr = NoNoteOff;
    btnCopyNow->setEnabled(true);
    GetNumSelNotes();
    RepaintGrid();
    emit viewChanged();
}

void TPianoRollForm::btnPlayTrackSoloClick()
{
    WriteSetting("Pianoroll", "Play track solo", btnPlayTrackSolo->isChecked());
    const int t = EditTrack();
    // The setting is saved in any case, but playback is told only while it runs on a valid MIDI
    // track. The hook is optional, so it is tested before the call.
    if (Playing() && IsMidiTrack(t) && hooks_.checkSoloPlayMode) hooks_.checkSoloPlayMode(t);
}

void TPianoRollForm::btnShowOnlyClick()
{
    pbAllNotes->Invalidate();
    RepaintGrid();
    emit viewChanged();
    // The stored value is the opposite of the button: "Show only" pressed saves false. Code that
    // reads the setting has to invert it again.
    WriteSetting("Pianoroll", "Show all tracks", !btnShowOnly->isChecked());
}

void TPianoRollForm::ShowKeyInfo1Click()
{
    // Hidden before the flag changes, so that a hint already on screen does not remain after the
    // option is turned off.
    ScrollBox1->HideKeyHint();
    ShowKeyInfo = ShowKeyInfo1->isChecked();
    WriteSetting("Pianoroll", "Show key info", ShowKeyInfo);
}

void TPianoRollForm::mnuBlackIsDarkClick(bool fromMenu)
{
    // The menu item has already toggled itself, so its state is taken over. Any other caller flips
    // the flag, and the next line brings the menu item into step.
    ShowDarkKeys = fromMenu ? mnuBlackIsDark->isChecked() : !ShowDarkKeys;
    mnuBlackIsDark->setChecked(ShowDarkKeys);
    RepaintGrid();
}

void TPianoRollForm::PRPageControlChange()
{
    const int t = EditTrack();
    if (!IsMidiTrack(t)) return;
    const song::TArrData& data = Tracks[t].Data;
    // Counts selected events of all kinds, so controllers and program changes are included in the
    // number shown on the copy page.
    const int count = static_cast<int>(std::count_if(data.begin(), data.end(), [](const song::TrackDataRec& e) { return e.Selected; }));
    switch (PRPageControl->currentIndex()) {
    case pgDrawNote:
        // Keeps the tool in step when the user opens the tab directly instead of pressing the
        // insert button.
        btnInsertNote->setChecked(true);
        break;
    case pgCopyPaste:
        if (count == 0)
            stSelectedHint->setText("No events selected. Select events by using any of the three methods:\n"
                                    "1) drawing a rectangular area,\n2) CTRL-click individual notes,\n"
                                    "3) right clicking on a key in the keyboard window,\n"
                                    "4) select ALL events using the Select All button.");
        else
            stSelectedHint->setText(count == 1 ? QString("1 event selected") : QString("%1 events selected").arg(count));
        break;
    case pgBatchEdit:
        if (count > 0) {
            int64_t sum = 0, notes = 0;
            for (const song::TrackDataRec& e : data)
                if (e.Selected && e.IsNoteOn()) {
                    sum += e.Vel;
                    ++notes;
                }
            rgWhichEvents->setCurrentIndex(1);
            rgWhichEvents->setEnabled(true);
            edVelocity->setValue(static_cast<int>(sum / count));
        } else {
            rgWhichEvents->setCurrentIndex(0);
            rgWhichEvents->setEnabled(false);
        }
        break;
    default:
        break;
    }
}

void TPianoRollForm::btnAddTrackClick()
{
    if (hooks_.newMidiTrack) hooks_.newMidiTrack();
}

// ---- keyboard strip ------------------------------------------------------------------------

void TPianoRollForm::pbKeysMouseMove(int x, int y)
{
    // Mouse moves that report the same position again are dropped, so the hint and the sound are
    // not renewed for nothing.
    if ((x == lastKeyX_ && y == lastKeyY_) || Playing() || song::NumMidiTracks <= 0) return;
    lastKeyX_ = x;
    lastKeyY_ = y;
    const int h = geometry_.Height();
    // Key 0 is at the bottom, so y is measured upwards from the centre of the lowest row. With a
    // height of 1280 and rows of 10, y = 1275 gives key 0 and y = 1265 gives key 1. The lower
    // bound of 0 catches positions under that centre.
    int k = std::max(0, static_cast<int>(std::nearbyint(static_cast<double>(h - RowHeight / 2 - y) / RowHeight)));
    // From x = 40 on, the height is divided evenly among 70 white keys instead of the equal
    // semitone rows. With a height of 1400 each is 20 high, so y = 1370 gives white key 1, which
    // GetWhiteKey turns into a key number.
    if (x >= 40) {
        const float w = static_cast<float>(h) / 70.0f;
        k = song::GetWhiteKey(static_cast<int>(std::nearbyint((h - w / 2 - y) / w)));
    }
    const QString text = QString("Key %1 = %2").arg(k).arg(QString::fromStdString(song::NoteName(k)));
    Status(0, text);
    if (ShowKeyInfo) ScrollBox1->ShowKeyHint(text, ScrollX() + 10, y);
    // A held key at or above kKeyRows means that none is pressed. The key is then only remembered
    // in LiveNote, which is where pbKeysMouseDown takes it from.
    if (imKeyboard->HeldKey() >= kKeyRows) {
        LiveNote = k;
        return;
    }
    if (k == LiveNote || !keyboard_->Running()) return;
    // A held key glides to the key under the pointer.
    LiveNote = k;
    imKeyboard->SetHeldKey(k);
    // The old note must end before the new one starts. In the reverse order the new note would be
    // silenced as well.
    keyboard_->AllKeysOff();
    keyboard_->NoteOn(k, 100);
}

void TPianoRollForm::pbKeysMouseDown(Qt::MouseButton button)
{
    if (song::NumMidiTracks <= 0 || !MidiIO || MidiIO->PPQN == 0 || LiveNote >= kKeyRows) return;
    if (button == Qt::LeftButton || button == Qt::MiddleButton) {
        if (!keyboard_->Running()) {
            keyboard_->Start();
            // Gives the player up to two waits of 100 ms to start, ending early once it runs. This
            // blocks the calling thread for at most about 200 ms on the first key press.
            for (int wait = 0; wait < 2 && !keyboard_->Running(); ++wait)
                QThread::msleep(100);
        }
        keyboard_->NoteOn(LiveNote, 100);
        imKeyboard->SetHeldKey(LiveNote);
        return;
    }
    const int t = EditTrack();
    // The track test comes before the access to Tracks[t], so an invalid index is never used.
    if (button != Qt::RightButton || !IsMidiTrack(t) || Tracks[t].Data.empty()) return;
    Tracks[t].SelNote.EventNr = NoNoteOff;
    song::TArrData& data = Tracks[t].Data;
    const int key = LiveNote;
    // The same toggle as in btnSelAllClick, limited to note-ons of this key. If one of three such
    // notes is selected, all three become selected; if all are, they are cleared.
    const bool anyUnselected = std::any_of(data.begin(), data.end(), [key](const song::TrackDataRec& e) {
        return e.IsNoteOn() && e.Note == key && !e.Selected;
    });
    for (song::TrackDataRec& e : data)
        if (e.IsNoteOn() && e.Note == key) e.Selected = anyUnselected;
    RepaintGrid();
    GetNumSelNotes();
}

void TPianoRollForm::pbKeysMouseUp()
{
    if (keyboard_->Running()) {
        keyboard_->AllKeysOff();
        LiveNote = 255;
    }
    // Done even if the player is not running, so the key does not stay drawn as pressed. 255 is
    // the value for no key.
    if (imKeyboard->HeldKey() < kKeyRows) imKeyboard->SetHeldKey(255);
}

// ---- play-range images ---------------------------------------------------------------------

void TPianoRollForm::imStartStopMouseDown(bool stopImage, int grabX)
{
    // Remembers where inside the image it was grabbed. The move handler subtracts this, so the
    // image does not jump to put its left edge under the pointer.
    markGrabX_ = grabX;
    MouseIsDownMark = true;
    ScrollBox1->SetPlayLine((stopImage ? imStopAt_pr : imStartAt_pr)->x() + 5, true);
    range_->SetByMarkers(false);
}

void TPianoRollForm::imStartStopMouseMove(bool stopImage, int x)
{
    if (!MouseIsDownMark || song::NumMidiTracks <= 0 || !MidiIO || MidiIO->PPQN == 0 || MidiIO->BarSize == 0 || moveBusy_)
        return;
    // Guards against re-entry, since scrolling and moving widgets can lead back here. There must
    // be no return between this line and the reset at the end, or dragging would stay blocked.
    moveBusy_ = true;
    QLabel* image = stopImage ? imStopAt_pr : imStartAt_pr;
    int a = x;
    const int w = pbMarkers->width();
    // Past the left edge the view scrolls by the overshoot and the image stops at 0. With x = -30
    // and a scroll position of 200, the view goes to 170; it never goes below 0.
    if (a < 0) {
        ScrollBox1->SetScrollX(std::max<int64_t>(ScrollX() + a, 0));
        a = 0;
        pbMarkers->update();
    } else if (a > w) {
        // The content is widened before scrolling, so that the new position lies inside it. With a
        // width of 800, a scroll position of 1000 and x = 850, the content becomes at least 2650
        // wide, the view scrolls to 1050 and the image stops at 800.
        ScrollBox1->SetContentSize(std::max<int64_t>(ScrollBox1->ContentWidth(), ScrollX() + a + w), geometry_.Height());
        ScrollBox1->SetScrollX(ScrollX() + a - w);
        a = w;
        pbMarkers->update();
    }
    image->move(a - markGrabX_, image->y());
    // Must follow the scrolling, as it combines the limited x with the new scroll position. At 40
    // pixels per quarter and 120 ticks, content pixel 100 becomes tick 300.
    int64_t d = static_cast<int64_t>(std::nearbyint(static_cast<double>(a + ScrollX()) * SafePpqn(MidiIO->PPQN) / QuartWidth));
    int32_t bar = 1, beat = 1, tick = 0;
    MidiIO->GetBarBeatTick(static_cast<uint32_t>(std::clamp<int64_t>(d, 0, UINT32_MAX)), bar, beat, tick);
    // Snapping goes back to the start of the beat: bar 3, beat 2, tick 47 becomes tick 0 of that
    // beat. The time d is recomputed too, so that the play line agrees with the range and the
    // status text.
    if (btnSnap->isChecked()) {
        d = MidiIO->GetWhenFromBarBeat(static_cast<uint16_t>(std::clamp(bar, 0, 65535)),
                                       static_cast<uint16_t>(std::clamp(beat, 0, 65535)));
        tick = 0;
    }
    if (stopImage)
        range_->SetStop(bar, beat, tick);
    else
        range_->SetStart(bar, beat, tick);
    ScrollBox1->SetPlayLine(geometry_.XRound(d) - ScrollX(), true);
    Status(0, QString("Bar: %1, Beat: %2, Tick: %3").arg(bar).arg(beat).arg(tick));
    moveBusy_ = false;
}

void TPianoRollForm::imStartStopMouseUp(bool)
{
    // Cleared first, so that further mouse moves no longer change the range.
    MouseIsDownMark = false;
    ScrollBox1->SetPlayLine(-1, false);
    range_->RangeDragEnded();
    SetStartStopImages();
    doc_.ArrHasChanged(true);
}

} // namespace editors::ui
