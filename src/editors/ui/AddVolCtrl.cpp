/*
 * Asks for a bar, beat, tick and value and inserts a volume controller there. Prepare stores the
 * track and shows the cursor's time; OK turns the shown time back into a tick and inserts the
 * event inside one TrackEdit. Prepare has to run first, because the initial track 0 is refused by
 * IsMidiTrack.
 */
#include "editors/ui/AddVolCtrl.h"

#include "editors/EventInsert.h"
#include "editors/NewEvents.h"
#include "editors/TrackEditing.h"
#include "editors/ui/FormControls.h"
#include "mainwindow/TrackEdit.h"
#include "song/MidiIO.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

namespace editors::ui {

TfAddVolCtrl::TfAddVolCtrl(mainwindow::SongDocument& document, QWidget* parent)
    : QDialog(parent), doc_(document)
{
    setObjectName("fAddVolCtrl");
    setWindowTitle("Insert New Volume Controller");
    auto* g = new QGridLayout(this);
    spedBar = Spin(this, "spedBar", 1, 100000, 1);
    spedBeat = Spin(this, "spedBeat", 0, 5, 1);
    spedTicks = Spin(this, "spedTicks", -1, 96);
    spedVolume = Spin(this, "spedVolume", 0, 127, 100);
    // From here on BbtEdits sets the ranges and values of these three edits, replacing the ones
    // given above.
    time_ = new BbtEdits(spedBar, spedBeat, spedTicks, SongCounter(), this);
    g->addWidget(new QLabel("Bar", this), 0, 0);
    g->addWidget(spedBar, 0, 1);
    g->addWidget(new QLabel("Beat", this), 1, 0);
    g->addWidget(spedBeat, 1, 1);
    g->addWidget(new QLabel("Tick fractions", this), 2, 0);
    g->addWidget(spedTicks, 2, 1);
    g->addWidget(new QLabel("Value (0-127)", this), 3, 0);
    g->addWidget(spedVolume, 3, 1);
    g->addWidget(new QLabel("You can also click in the Pianoroll to define the position", this), 4, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    g->addWidget(buttons, 5, 0, 1, 2);
    // OK does not accept directly: btnOKClick accepts only after the insert, so a refused one
    // leaves the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { btnOKClick(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TfAddVolCtrl::Prepare(int t, uint32_t cursor)
{
    track = t;
    // Without a song object the dialog starts at bar 1, beat 1, tick 0.
    int32_t bar = 1, beat = 1, tick = 0;
    if (song::MidiIO) song::MidiIO->GetBarBeatTick(cursor, bar, beat, tick);
    // The counter is renewed before the time is set, since the song may have changed since the
    // dialog was built.
    time_->SetCounter(SongCounter());
    time_->Set(bar, beat, tick);
}

int TfAddVolCtrl::ShowFor(int t, uint32_t cursor)
{
    Prepare(t, cursor);
    return exec();
}

void TfAddVolCtrl::btnOKClick()
{
    if (!IsMidiTrack(track) || !song::MidiIO || song::Tracks[track].MidiChnl < 0) return;
    const uint32_t at = song::MidiIO->GetWhenFromBarBeat(double(time_->Bar()), double(time_->Beat()));
    // The sum is formed in 64 bits so that it cannot wrap before it is limited to the range of an
    // event time.
    const int32_t when = static_cast<int32_t>(std::clamp<int64_t>(int64_t{at} + time_->Tick(), 0, INT32_MAX));
    // The edit is opened before the event array is touched and committed before accept, so an
    // Accepted result means the event is in the track.
    mainwindow::TrackEdit edit(doc_, track);
    if (!edit) return;
    InsertEvent(edit.Data(), ControllerEvent(when, song::Tracks[track].MidiChnl, 7, spedVolume->value()));
    edit.Commit();
    accept();
}

} // namespace editors::ui
