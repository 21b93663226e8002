/*
 * Lets the user rearrange the MIDI rows live, with each step applied to the track table at once
 * instead of on OK. The move, channel and restore commands each build a permutation and hand it to
 * Reorder, which changes the rows, updates shown_ and tells the document. FormShow must run before
 * the commands, because it resets shown_ to 1, 2, 3 and so on and takes the snapshots that Cancel
 * uses. OK compares shown_ with that starting order, while Cancel inverts it to bring the rows
 * back. Signals from the song keep the buttons and the snapshot current while the window stays
 * open.
 */
#include "mainwindow/ui/OrgTracksForm.h"

#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/IniFile.h"
#include "song/TrackTools.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <numeric>

namespace mainwindow::ui {

namespace {

using song::NumMidiTracks;
using song::NumTracks;
using song::Tracks;

constexpr const char* kAutoOrderSection = "Options";
constexpr const char* kAutoOrderKey = "Tracks auto order";

} // namespace

TOrgTracksForm::TOrgTracksForm(TMainForm& form) : QDialog(&form, Qt::Tool), form_(form)
{
    setObjectName("OrgTracksForm");
    setWindowTitle("Organize tracks");
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* hint =
        new QLabel("You can select a track to move in the tracks list while this dialog is displayed", this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* moves = new QGridLayout;
    auto button = [this](const char* name, const char* caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Push buttons in a QDialog are auto-default otherwise, and Enter could then trigger a
        // move.
        b->setAutoDefault(false);
        return b;
    };
    btnMoveUp = button("btnMoveUp", "Move up");
    btnMoveDown = button("btnMoveDown", "Move down");
    btnChnlOrder = button("btnChnlOrder", "Increasing Midi Channels");
    btnRestoreOrder = button("btnRestoreOrder", "Restore original order");
    moves->addWidget(btnMoveUp, 0, 0);
    moves->addWidget(btnMoveDown, 1, 0);
    moves->addWidget(btnChnlOrder, 0, 1);
    moves->addWidget(btnRestoreOrder, 1, 1);
    layout->addLayout(moves);
    cbAutoOrder = new QCheckBox("Automatically order all Midi files with no Arrangement", this);
    cbAutoOrder->setObjectName("cbAutoOrder");
    layout->addWidget(cbAutoOrder);
    auto* save =
        new QLabel("Press OK to save the order later in the Midi file or the Arrangement file.", this);
    save->setWordWrap(true);
    layout->addWidget(save);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = button("btnOK", "OK");
    btnCancel = button("btnCancel", "Cancel");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    connect(btnMoveUp, &QPushButton::clicked, this, &TOrgTracksForm::btnMoveUpClick);
    connect(btnMoveDown, &QPushButton::clicked, this, &TOrgTracksForm::btnMoveDownClick);
    connect(btnChnlOrder, &QPushButton::clicked, this, &TOrgTracksForm::btnChnlOrderClick);
    connect(btnRestoreOrder, &QPushButton::clicked, this, &TOrgTracksForm::btnRestoreOrderClick);
    connect(btnOK, &QPushButton::clicked, this, &TOrgTracksForm::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &TOrgTracksForm::btnCancelClick);
    // clicked is not emitted by setChecked, so loading the option below does not write it back to
    // the settings file.
    connect(cbAutoOrder, &QCheckBox::clicked, this, &TOrgTracksForm::cbAutoOrderClick);

    // FormCreate: the option lives in the settings file.
    const std::string& ini = form.Settings().iniFile;
    // Without a settings file the option has nowhere to be stored, so the box is disabled.
    cbAutoOrder->setEnabled(!ini.empty());
    if (!ini.empty())
        cbAutoOrder->setChecked(platform::MemIniFile(ini).ReadBool(kAutoOrderSection, kAutoOrderKey, false));

    SongSignals& song = form.Song();
    connect(&song, &SongSignals::playStateChanged, this, &TOrgTracksForm::Stabilize);
    // Rows added or removed by another command: the order shown from now on is the one to keep.
    connect(&song, &SongSignals::rowsChanged, this, [this] {
        // The window's own reorders must not restart the record, or Cancel would lose the order to
        // return to. A hidden window needs no update, as showEvent calls FormShow when it opens.
        if (reordering_ || !isVisible()) return;
        if (int(shown_.size()) != NumMidiTracks) FormShow();
    });
    connect(&song, &SongSignals::songOpened, this, [this] {
        if (isVisible()) FormShow();
    });
}

void TOrgTracksForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TOrgTracksForm::FormShow()
{
    // These two values are what Cancel restores besides the order: the arrangement's change mark
    // and the focused row.
    arrChangedAtShow_ = form_.Document().ArrChanged();
    focusedAtShow_ = form_.Grid()->GetFocusedTrack();
    shown_.resize(size_t(std::max(0, NumMidiTracks)));
    std::iota(shown_.begin(), shown_.end(), 1);
    bool moved = false;
    for (int i = 1; i <= NumMidiTracks; ++i) {
        uint16_t& orig = Tracks[i].OrigTrack;
        // orig is a reference, so this repairs the track table itself: with 4 rows, a row 3
        // holding 0 or 9 gets 3. A row repaired this way does not count as moved.
        if (orig == 0 || orig > NumMidiTracks) orig = uint16_t(i);
        moved = moved || orig != i;
    }
    // The result is kept as a property on the button so that Stabilize can combine it with the
    // play state each time playback starts or stops.
    btnRestoreOrder->setProperty("canRestore", moved);
    Stabilize();
}

void TOrgTracksForm::Stabilize()
{
    // The engine plays from the rows: they stay where they are while a song plays.
    const bool can = NumMidiTracks > 1 && !form_.Document().Playing();
    for (QPushButton* b : {btnMoveUp, btnMoveDown, btnChnlOrder})
        b->setEnabled(can);
    btnRestoreOrder->setEnabled(can && btnRestoreOrder->property("canRestore").toBool());
}

void TOrgTracksForm::Reorder(const std::vector<int>& order)
{
    // A refused order leaves shown_ untouched, so the record keeps matching the rows.
    if (!song::ReorderMidiRows(order)) return;
    std::vector<int> shown(shown_.size());
    // order[i] is the 1-based row that moves to position i, so the new record is looked up through
    // the old one. From {1,2,3}, order {2,1,3} gives {2,1,3}, and a following {1,3,2} gives
    // {2,3,1}: the first row now holds what was row 2 at the start.
    for (size_t i = 0; i < shown.size() && i < order.size(); ++i)
        shown[i] = shown_[size_t(order[i] - 1)];
    shown_ = std::move(shown);
    // The flag must be set before RowsChanged, since the rowsChanged handler tests it while that
    // call runs.
    reordering_ = true;
    form_.Document().RowsChanged();
    reordering_ = false;
}

bool TOrgTracksForm::OrderChanged() const
{
    for (size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i] != int(i) + 1) return true;
    return false;
}

void TOrgTracksForm::MoveTrack(int newTrack)
{
    const int focused = form_.Grid()->GetFocusedTrack();
    if (form_.MidiFileName.empty() || NumTracks == 0 || form_.Document().Playing()) return;
    // The focus can be on a row beyond the MIDI rows, or on none; such rows take no part in a
    // move.
    if (focused < 1 || focused > NumMidiTracks || newTrack < 1 || newTrack > NumMidiTracks) return;
    std::vector<int> order(static_cast<size_t>(NumMidiTracks));
    std::iota(order.begin(), order.end(), 1);
    // This exchanges two rows and does not shift those between: with 5 rows, focus on 4 and
    // newTrack 2, the order is {1,4,3,2,5}.
    std::swap(order[size_t(focused - 1)], order[size_t(newTrack - 1)]);
    Reorder(order);
    // The moved track stays the focused one, so repeated moves carry it on.
    form_.Grid()->SetTracksInfoGridRow(newTrack);
    form_.Document().SetFocusedTrack(newTrack);
}

void TOrgTracksForm::btnMoveUpClick()
{
    const int focused = form_.Grid()->GetFocusedTrack();
    if (focused > 1) MoveTrack(focused - 1);
}

void TOrgTracksForm::btnMoveDownClick()
{
    const int focused = form_.Grid()->GetFocusedTrack();
    // The last MIDI row stays put, even when other rows follow it.
    if (focused >= 1 && focused < NumMidiTracks) MoveTrack(focused + 1);
}

void TOrgTracksForm::btnChnlOrderClick()
{
    if (NumMidiTracks <= 1 || form_.Document().Playing()) return;
    Reorder(song::ChannelOrder());
    form_.Document().ArrHasChanged(true);
}

void TOrgTracksForm::btnRestoreOrderClick()
{
    if (form_.Document().Playing()) return;
    // Going through Reorder keeps the move in shown_, so Cancel can undo a restore as well.
    Reorder(song::OrigTrackOrder());
}

void TOrgTracksForm::btnOKClick()
{
    // Any order other than the one shown at the start is a change to save, a restored one too.
    if (OrderChanged()) form_.Document().ArrHasChanged(true);
    accept();
}

void TOrgTracksForm::btnCancelClick()
{
    if (!form_.Document().Playing() && OrderChanged()) {
        std::vector<int> back(shown_.size());
        // Builds the inverse permutation. With shown_ {2,3,1}, back becomes {3,1,2}, and applying
        // that through Reorder turns shown_ into {1,2,3} again.
        for (size_t i = 0; i < shown_.size(); ++i)
            back[size_t(shown_[i] - 1)] = int(i) + 1;
        Reorder(back);
        // The arrangement mark returns to its state at opening, while the MIDI mark is passed
        // through unchanged. This comes after Reorder so that the row notification cannot override
        // it.
        form_.Document().SetChangeMarks(form_.Document().MidiChanged(), arrChangedAtShow_);
    }
    // The limit is NumTracks, not NumMidiTracks, because the focus at opening may have been on a
    // row that is not a MIDI row. A value of 0 leaves the grid as it is.
    if (focusedAtShow_ >= 1 && focusedAtShow_ <= NumTracks)
        form_.Grid()->SetTracksInfoGridRow(focusedAtShow_);
    // The qualified call is required: plain reject() is overridden to call this method and would
    // recurse without end.
    QDialog::reject();
}

// Escape and the window's close button reach QDialog through reject(), so they put the order back
// just as the Cancel button does.
void TOrgTracksForm::reject()
{
    btnCancelClick();
}

void TOrgTracksForm::cbAutoOrderClick()
{
    const std::string& ini = form_.Settings().iniFile;
    if (ini.empty()) return;
    // The option is written at the click, independent of OK, so Cancel does not take it back.
    platform::IniFile(ini).WriteBool(kAutoOrderSection, kAutoOrderKey, cbAutoOrder->isChecked());
}

} // namespace mainwindow::ui
