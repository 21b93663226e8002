/*
 * Runs the merge/split dialog on the track focused in the grid. Each time it is shown, FormShow
 * reads that row into focused_ and lists the MIDI tracks on the same channel, each item carrying
 * its row number. Merge works from the checked items, Split from focused_ and the lines of Memo1.
 * Both buttons run a track command, focus the result, offer to delete the originals and then close
 * the dialog. Row numbers go stale once tracks are deleted, so focus is worked out again after
 * each deletion.
 */
#include "mainwindow/ui/MergeSplitForm.h"

#include "mainwindow/MergeSplit.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackRows.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "shell/SettingsKeys.h"
#include "song/TrackTable.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mainwindow::ui {

namespace {

using platform::qt::Answer;
using platform::qt::MessageBoxes;
using song::NumMidiTracks;
using song::Tracks;

// An answer other than Yes counts as a refusal, so the original tracks stay unless the user agrees
// outright.
bool Confirmed(const QString& text)
{
    return MessageBoxes::Confirm(text, {Answer::Yes, Answer::No}, Answer::No) == Answer::Yes;
}

} // namespace

TMergeSplitForm::TMergeSplitForm(TMainForm& form, QWidget* parent)
    : QDialog(parent ? parent : &form), form_(form)
{
    setObjectName("MergeSplitForm");
    setWindowTitle("Merge/Split tracks");
    auto* layout = new QHBoxLayout(this);

    auto* merge = new QGroupBox("Merge", this);
    auto* m = new QVBoxLayout(merge);
    laChannel = new QLabel("Current channel:", merge);
    m->addWidget(laChannel);
    m->addWidget(new QLabel("Tracks to be merged:", merge));
    cblbMergeTracks = new QListWidget(merge);
    cblbMergeTracks->setObjectName("cblbMergeTracks");
    m->addWidget(cblbMergeTracks);
    cbDeleteMerged = new QCheckBox("Delete original tracks", merge);
    cbDeleteMerged->setObjectName("cbDeleteMerged");
    m->addWidget(cbDeleteMerged);
    btnMerge = new QPushButton("Merge", merge);
    btnMerge->setObjectName("btnMerge");
    m->addWidget(btnMerge);
    layout->addWidget(merge);

    auto* split = new QGroupBox("Split", this);
    auto* sp = new QVBoxLayout(split);
    sp->addWidget(
        new QLabel("Split one track into several tracks based on key values.\r\nKey ranges:", split));
    Memo1 = new QPlainTextEdit("0-0", split);
    Memo1->setObjectName("Memo1");
    sp->addWidget(Memo1);
    auto* explain =
        new QLabel("For each new track, specify on a separate line which notes to transfer. You can "
                   "write here a string like \"45,46, 90-100, 102-120\"",
                   split);
    explain->setWordWrap(true);
    sp->addWidget(explain);
    cbDeleteSplit = new QCheckBox("Delete original track", split);
    cbDeleteSplit->setObjectName("cbDeleteSplit");
    sp->addWidget(cbDeleteSplit);
    btnSplit = new QPushButton("Split", split);
    btnSplit->setObjectName("btnSplit");
    sp->addWidget(btnSplit);
    layout->addWidget(split);

    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    auto* right = new QVBoxLayout;
    right->addStretch();
    right->addWidget(btnCancel);
    layout->addLayout(right);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them and could start a merge or split by accident.
    for (QPushButton* b : {btnMerge, btnSplit, btnCancel})
        b->setAutoDefault(false);

    // itemChanged stands in for a check-box click; it covers other item changes too, which is
    // harmless because the handler just recounts the checked rows.
    connect(cblbMergeTracks, &QListWidget::itemChanged, this, &TMergeSplitForm::cblbMergeTracksClickCheck);
    connect(btnMerge, &QPushButton::clicked, this, &TMergeSplitForm::btnMergeClick);
    connect(btnSplit, &QPushButton::clicked, this, &TMergeSplitForm::btnSplitClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TMergeSplitForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Rebuilds the list from the track table as it is now, so earlier check marks are dropped and the
// dialog can be shown again after tracks have changed.
void TMergeSplitForm::FormShow()
{
    focused_ = form_.Grid()->GetFocusedTrack();
    // The list sends no signals during the refill; the button states are set once at the end
    // instead.
    const QSignalBlocker block(cblbMergeTracks);
    cblbMergeTracks->clear();
    const bool midiRow = focused_ >= 1 && focused_ <= NumMidiTracks;
    // The -2 is a filler that is not compared with any track, since the loop below does not run
    // without a MIDI row.
    const int channel = midiRow ? Tracks[focused_].MidiChnl : -2;
    laChannel->setText(midiRow ? QString("Current channel: %1").arg(channel) : QString("Current channel:"));
    for (int t = 1; midiRow && t <= NumMidiTracks; ++t) {
        if (Tracks[t].MidiChnl != channel) continue;
        auto* item =
            new QListWidgetItem(QString("%1: %2").arg(t).arg(QString::fromStdString(Tracks[t].TrName)));
        // The handlers read the row number from here, so the caption can change without affecting
        // them.
        item->setData(Qt::UserRole, t);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        cblbMergeTracks->addItem(item);
    }
    // The new items all start checked, so the item count equals the checked count here. A channel
    // with a single track leaves nothing to merge.
    btnMerge->setEnabled(cblbMergeTracks->count() > 1);
    btnSplit->setEnabled(midiRow);
}

std::vector<int> TMergeSplitForm::ListedRows() const
{
    std::vector<int> rows;
    for (int i = 0; i < cblbMergeTracks->count(); ++i)
        rows.push_back(cblbMergeTracks->item(i)->data(Qt::UserRole).toInt());
    return rows;
}

// Rows come out in ascending order because FormShow adds them that way; btnMergeClick relies on
// front() being the topmost original.
std::vector<int> TMergeSplitForm::CheckedRows() const
{
    std::vector<int> rows;
    for (int i = 0; i < cblbMergeTracks->count(); ++i)
        if (cblbMergeTracks->item(i)->checkState() == Qt::Checked)
            rows.push_back(cblbMergeTracks->item(i)->data(Qt::UserRole).toInt());
    return rows;
}

void TMergeSplitForm::cblbMergeTracksClickCheck()
{
    btnMerge->setEnabled(CheckedRows().size() > 1);
}

void TMergeSplitForm::Focus(int track)
{
    // The limit is the whole track table, not just the MIDI rows. A row outside it leaves the
    // focus where it was.
    if (track < 1 || track > song::NumTracks) return;
    form_.Grid()->SetTracksInfoGridRow(track);
    form_.Document().SetFocusedTrack(track);
}

void TMergeSplitForm::btnMergeClick()
{
    std::vector<int> rows = CheckedRows();
    // The button is disabled below two checked rows, but this slot is public and can be called
    // directly.
    if (rows.size() < 2) {
        MessageBoxes::Error("Nothing to do!");
        return;
    }
    // A result of 0 means there is no merged track: the dialog stays open and the originals are
    // not offered for deletion.
    const int merged = MergeTracks(rows);
    if (merged == 0) return;
    Focus(merged);
    if (cbDeleteMerged->isChecked() && Confirmed("Delete the original tracks now?")) {
        // For example, with rows 2, 4 and 7 and a merged track at 5, two deleted rows lie above
        // it, so the focus goes to 5 - 2 = 3.
        DeleteTracks(rows, rows.front());
        // The merged track moves up with the rows deleted above it.
        Focus(merged - int(std::count_if(rows.begin(), rows.end(), [merged](int r) { return r < merged; })));
    }
    accept();
}

void TMergeSplitForm::btnSplitClick()
{
    int source = focused_;
    if (source < 1 || source > NumMidiTracks) return;
    // Empty lines are passed on as empty strings, and an empty memo still gives one entry, because
    // split keeps empty parts.
    std::vector<std::string> lines;
    for (const QString& line : Memo1->toPlainText().split('\n'))
        lines.push_back(line.toStdString());
    const platform::MemIniFile ini(form_.Settings().iniFile);
    SplitTrack(source, lines, shell::ReadBool(ini, shell::keys::CreateTrackMarkers));
    Focus(source);
    if (cbDeleteSplit->isChecked() && Confirmed("Delete the original track now?")) {
        // DeleteTracks reports the row to focus next; zero or less means there is none and the
        // focus is left alone.
        const int next = DeleteTracks({source}, source);
        if (next > 0) Focus(next);
    }
    accept();
}

} // namespace mainwindow::ui
