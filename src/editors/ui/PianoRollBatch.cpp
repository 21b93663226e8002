// The piano roll's batch note tools ("Batch edit" and "Edit track" pages, the Delete key and the
// pop-up's delete commands). Each command is one TrackEdit per track it changes; a track nothing
// changed in keeps its undo history as it was.
#include "editors/EventInsert.h"
#include "editors/ui/BbtEdits.h"
#include "editors/ui/EditNoteFrame.h"
#include "editors/ui/FormControls.h"
#include "editors/ui/InputBox.h"
#include "editors/ui/OverviewStrip.h"
#include "editors/ui/PianoRollForm.h"
#include "editors/ui/RollPorts.h"
#include "mainwindow/SongDocument.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Markers.h"
#include "song/MidiIO.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>

namespace editors::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;
using song::MidiIO;
using song::NumMidiTracks;
using song::Tracks;

// Only index 1 of the choice means the selected notes; every other index falls back to all notes,
// so the tools that call this work on the whole track unless told otherwise.
WhichNotes TPianoRollForm::Which() const
{
    return rgWhichEvents->currentIndex() == 1 ? WhichNotes::Selected : WhichNotes::All;
}

// Track numbers count from 1, as in Tracks[]. With allTracks the edit track plays no part; without
// it the list holds the edit track alone, or is empty when that is no MIDI track, and the callers'
// loops then do nothing.
std::vector<int> TPianoRollForm::BatchTracks(bool allTracks) const
{
    std::vector<int> tracks;
    if (allTracks) {
        for (int t = 1; t <= NumMidiTracks; ++t)
            tracks.push_back(t);
    } else if (IsMidiTrack(EditTrack())) {
        tracks.push_back(EditTrack());
    }
    return tracks;
}

// Call this after Commit, because TrackEdited measures the longest note and shows the note count
// and undo depth from what the track holds at that moment.
void TPianoRollForm::AfterBatch(int track)
{
    TrackEdited(track);
    emit viewChanged();
}

// ---- deleting ---------------------------------------------------------------------------------

void TPianoRollForm::DeleteNote()
{
    // A missing engineRuns hook counts as an idle engine, so deleting is refused only when the
    // hook exists and reports that the engine runs.
    if (hooks_.engineRuns && hooks_.engineRuns()) return;
    const int t = EditTrack();
    if (!IsMidiTrack(t)) return;
    song::TrackInfoRec& row = Tracks[t];
    const size_t n = row.Data.size();
    const size_t e = row.SelNote.EventNr;
    // The stored selection is an index that may no longer fit the data, so it is checked before
    // use. The note-off must also lie behind its note-on and inside the list: with 10 events, a
    // note at 4 ending at 7 passes, one ending at 4 or at 10 does not.
    if (row.SelNote.EventNr == song::NoNoteOff || e >= n) return;
    const size_t f = row.Data[e].NoteOffEvent;
    if (n > 1 && e < f && f < n && row.Data[e].IsNoteOn()) {
        // "Yes to all" is kept in the member, so later calls delete without asking.
        bool go = DeleteYestoAll;
        if (!go) {
            const Answer a =
                MessageBoxes::Confirm("--== Delete note? ==--", {Answer::Yes, Answer::No, Answer::YesToAll});
            if (a == Answer::YesToAll) DeleteYestoAll = true;
            go = a == Answer::Yes || a == Answer::YesToAll;
        }
        if (go) {
            mainwindow::TrackEdit edit(doc_, t);
            if (edit && RemoveNote(edit.Data(), e)) {
                // After the removal the old index would point at a different event, so the
                // selection is cleared before the frame and the views read it again.
                row.SelNote.EventNr = song::NoNoteOff;
                edit.Commit();
                EditNoteFrame->ShowSelectedNote(t);
                AfterBatch(t);
            }
        }
    }
    doc_.MidiHasChanged(true);
}

void TPianoRollForm::btnDeleteNotesClick(bool askWhich)
{
    const int t = EditTrack();
    if (!IsMidiTrack(t)) return;
    if (askWhich) {
        const std::optional<int> which =
            AskChoice(this, "Delete notes", "Select which notes to delete",
                      {"The whole track (ALL notes)", "Selected notes only"}, rgWhichEvents->currentIndex());
        if (!which) return;
        // The answer goes into the rgWhichEvents control because Which() reads it from there, both
        // for the confirmation below and for the deletion itself.
        rgWhichEvents->setCurrentIndex(*which);
    }
    if (Which() == WhichNotes::All && MessageBoxes::Confirm("Are you sure you want to delete ALL notes?",
                                                            {Answer::Yes, Answer::No}) != Answer::Yes)
        return;
    mainwindow::TrackEdit edit(doc_, t);
    if (!edit) return;
    // A count of zero cancels the edit before the message appears, so no undo step is left for a
    // command that changed nothing.
    if (DeleteNotes(edit.Data(), Which()) == 0) {
        edit.Cancel();
        MessageBoxes::Info("No notes were deleted!");
        return;
    }
    Tracks[t].SelNote.EventNr = song::NoNoteOff;
    edit.Commit();
    EditNoteFrame->ShowSelectedNote(t);
    AfterBatch(t);
}

void TPianoRollForm::DelSelectedClick()
{
    if (GetNumSelNotes() > 0) btnDeleteNotesClick(false);
}

// ---- lengths, velocities, keys ----------------------------------------------------------------

void TPianoRollForm::SetStandardLengths()
{
    if (!MidiIO || MidiIO->PPQN == 0) return;
    // Clearing and refilling would otherwise emit index changes, and cbNoteLengthsChange could
    // overwrite the length the user has set. Index -1 afterwards leaves no item chosen.
    const QSignalBlocker block(cbNoteLengths);
    cbNoteLengths->clear();
    for (const StandardLength& l : StandardLengths(MidiIO->PPQN))
        cbNoteLengths->addItem(QString::fromStdString(l.text), l.ticks);
    cbNoteLengths->setCurrentIndex(-1);
    EditNoteFrame->SetStandardLengths();
}

void TPianoRollForm::cbNoteLengthsChange()
{
    if (NumMidiTracks <= 0 || !MidiIO || MidiIO->PPQN == 0) return;
    const int i = cbNoteLengths->currentIndex();
    if (i < 0) return; // a typed text keeps the length as it is
    // The item's index, not its stored ticks, goes to LengthOfItem together with the dot, so the
    // list must keep the order in which StandardLengths delivered it. The result is capped at what
    // edLength accepts.
    edLength->setValue(std::min(LengthOfItem(MidiIO->PPQN, i, cbDot->isChecked()), edLength->maximum()));
}

void TPianoRollForm::btnChangeLengthClick()
{
    const int t = EditTrack();
    if (!IsMidiTrack(t)) return;
    mainwindow::TrackEdit edit(doc_, t);
    if (!edit || !SetNoteLengths(edit.Data(), Which(), edLength->value())) return;
    edit.Commit();
    AfterBatch(t);
}

void TPianoRollForm::btnVelocityClick(bool addSub)
{
    const int t = EditTrack();
    // The value is read before the box goes back to 0. With 5 entered, this click adds 5 and the
    // box then shows 0, so a second click does not add 5 again.
    const int value = addSub ? edVelAddSub->value() : edVelocity->value();
    if (addSub) edVelAddSub->setValue(0);
    if (!IsMidiTrack(t)) return;
    mainwindow::TrackEdit edit(doc_, t);
    if (!edit || SetVelocities(edit.Data(), Which(), value, addSub) == 0) return;
    edit.Commit();
    AfterBatch(t);
}

void TPianoRollForm::btnMoveUpDnClick()
{
    // The other tracks are included only when all notes are meant; with "selected" chosen, a
    // ticked cbApplyToAll has no effect and just the edit track is transposed.
    const bool all = Which() == WhichNotes::All && cbApplyToAll->isChecked();
    for (int t : BatchTracks(all)) {
        if (Tracks[t].MidiChnl == 9) continue; // drum keys are instruments, not pitches
        mainwindow::TrackEdit edit(doc_, t);
        // Each track has its own edit, so a track where no note was moved is passed over without
        // an undo step while the others are still committed.
        if (!edit || TransposeNotes(edit.Data(), Which(), edNote->value()) == 0) continue;
        edit.Commit();
        AfterBatch(t);
    }
}

// ---- moving in time ---------------------------------------------------------------------------

void TPianoRollForm::spedShiftBarsChange()
{
    // One amount above zero is enough. The direction is not a sign in these boxes:
    // btnApplyShiftClick takes it from rbShiftBack.
    btnApplyShift->setEnabled(spedShiftTicks->value() > 0 || spedShiftBars->value() > 0 ||
                              spedShiftBeats->value() > 0);
}

void TPianoRollForm::spedLimitBarChange()
{
    if (!MidiIO) return;
    limitTime_->SetCounter(SongCounter());
    const uint32_t at = MidiIO->GetWhenFromBarBeat(double(limitTime_->Bar()), double(limitTime_->Beat()));
    // The sum is made in 64 bits and then held in the range of a signed 32-bit time. A bar at
    // 2147483600 plus 100 ticks becomes 2147483647 instead of wrapping round.
    SetCursorPos(static_cast<uint32_t>(std::clamp<int64_t>(int64_t{at} + limitTime_->Tick(), 0, INT32_MAX)));
    RepaintGrid();
}

void TPianoRollForm::btnApplyShiftClick()
{
    if (NumMidiTracks <= 0 || !MidiIO || MidiIO->PPQN == 0 || MidiIO->BarSize == 0) return;
    const uint32_t at = MidiIO->GetWhenFromBarBeat(double(limitTime_->Bar()), double(limitTime_->Beat()));
    const int32_t limit =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{at} + limitTime_->Tick(), 0, INT32_MAX));
    // Bars and beats become ticks through the song's BarSize and PPQN, which is why a zero in
    // either ends the command above.
    const int32_t amount = ShiftAmount(MidiIO->BarSize, MidiIO->PPQN, shiftAmount_->Bar(),
                                       shiftAmount_->Beat(), shiftAmount_->Tick(), rbShiftBack->isChecked());
    // When neither limit button is checked, the choice is All.
    const ShiftWhich which = rbMoveAboveLimit->isChecked()   ? ShiftWhich::AboveLimit
                             : rbMoveBelowLimit->isChecked() ? ShiftWhich::BelowLimit
                                                             : ShiftWhich::All;
    for (int t : BatchTracks(cbMoveAll->isChecked())) {
        mainwindow::TrackEdit edit(doc_, t);
        if (!edit || ShiftInTime(edit.Data(), amount, which, limit) == 0) continue;
        edit.Commit();
        AfterBatch(t);
    }
}

// ---- stretching and the resolution ------------------------------------------------------------

void TPianoRollForm::cbStretchAllClick()
{
    cbChangedBPM->setEnabled(cbStretchAll->isChecked());
}

void TPianoRollForm::btnApplyStretchClick()
{
    if (doc_.Files().MidiFileName.empty() || !MidiIO || song::FirstTempo.load() == 0) return;
    // A stop time of 0 is filled in from the end of the last note before any event is stretched.
    if (MidiIO->FullStopWhen.load() == 0) MidiIO->FullStopWhen.store(MidiIO->lastNoteEnd);
    const float factor = ParseStretchFactor(edStretchAmount->text().toStdString());
    // A factor of 1 would change nothing, and zero or less is refused, so neither reaches the
    // tracks.
    if (factor <= 0.0f || factor == 1.0f) return;
    const bool all = cbStretchAll->isChecked();
    const bool tempos = all && cbChangedBPM->isChecked();
    std::optional<int32_t> firstTempo;
    for (int t : BatchTracks(all)) {
        if (Tracks[t].Data.empty()) continue;
        mainwindow::TrackEdit edit(doc_, t);
        if (!edit) continue;
        const std::optional<int32_t> first = StretchEvents(edit.Data(), factor, tempos);
        // The tracks run in ascending order, so the value kept is that of the lowest-numbered
        // track that returned a tempo.
        if (!firstTempo) firstTempo = first;
        edit.Commit();
        AfterBatch(t);
    }
    if (tempos) song::FirstTempo.store(firstTempo.value_or(500000));
    if (all) {
        // Marker times follow the events: with factor 1.5, a marker at 1000 moves to 1500.
        // Rounding is to the nearest tick, and the clamp keeps the result within int32_t.
        for (song::MarkerItem& m : song::lbMarkers.Items)
            m.When = static_cast<int32_t>(
                std::clamp(std::nearbyint(double(factor) * m.When), 0.0, double(INT32_MAX)));
        // range_ keeps marker times of its own, which must be scaled by the same factor or they
        // would no longer agree with the list.
        range_->ScaleMarkers(factor);
        FillMarkerList();
    }
    AfterSongChange();
}

void TPianoRollForm::AfterSongChange()
{
    range_->SongChanged();
    // The later of the stop time and the last note's end sets the scroll range, so neither falls
    // outside the view.
    if (MidiIO) SetHorzScrollRange(std::max<int64_t>(MidiIO->FullStopWhen.load(), MidiIO->lastNoteEnd));
    pbAllNotes->Invalidate();
    RepaintViews();
    SetStartStopImages();
    emit viewChanged();
}

void TPianoRollForm::spedPPQNChange()
{
    if (!MidiIO) return;
    // Events keep their tick values here; only the resolution changes, and at least 1 is stored
    // because it is used as a divisor. PPQNorig stays as it was, so btnChangeBPM_PPQNClick can
    // still see the difference.
    MidiIO->PPQN = std::max(spedPPQN->value(), 1);
    geometry_.ppqn = MidiIO->PPQN;
    SetStandardLengths();
    limitTime_->SetCounter(SongCounter());
    pbAllNotes->Invalidate();
    RepaintViews();
    emit viewChanged();
    doc_.MidiHasChanged(true);
}

void TPianoRollForm::btnChangeBPM_PPQNClick()
{
    if (!MidiIO || MidiIO->PPQNorig == MidiIO->PPQN) return;
    std::optional<int32_t> firstTempo;
    for (int t = 1; t <= NumMidiTracks; ++t) {
        mainwindow::TrackEdit edit(doc_, t);
        if (!edit) continue;
        const std::optional<int32_t> first = RescaleTempos(edit.Data(), MidiIO->PPQNorig, MidiIO->PPQN);
        // No value means the track gave no tempo to rescale, so its edit is dropped.
        if (!first) {
            edit.Cancel();
            continue;
        }
        if (!firstTempo) firstTempo = first;
        edit.Commit();
        AfterBatch(t);
    }
    // Making both values equal ends the command's work: a second click returns at once instead of
    // scaling the tempos twice.
    MidiIO->PPQNorig = MidiIO->PPQN;
    song::FirstTempo.store(firstTempo.value_or(500000));
    range_->SongChanged();
}

} // namespace editors::ui
