/*
 * Puts the track tools into the main window: a menu item for organizing tracks, the merge/split
 * dialog and the audio-track commands, with the track edit window's buttons wired to them. Once
 * built, it reacts to play-state, song-opened and rows-changed signals by recomputing which tools
 * are enabled. The organizer is one lasting window that is reused, while each merge/split gets a
 * new dialog on the stack.
 */
#include "mainwindow/ui/TrackToolCommands.h"

#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/AudioTrackCommands.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/MergeSplitForm.h"
#include "mainwindow/ui/OrgTracksForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TrackEditForm.h"
#include "mainwindow/ui/TracksGrid.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

namespace mainwindow::ui {

TTrackToolCommands::TTrackToolCommands(TMainForm& form, TTransport* transport) : QObject(&form), form_(form)
{
    setObjectName("TrackToolCommands");
    QMenu* menu = form.Ui().pmTracksInfo;
    menu->addSeparator();
    organize_ = menu->addAction("Organize tracks...", this, &TTrackToolCommands::OrgTracksClick);
    organize_->setObjectName("OrgTracks");
    // Must exist before ConnectTrackEdit, which uses it as the receiver of three buttons;
    // organize_ likewise has to be set before Stabilize dereferences it.
    audio_ = new TAudioTrackCommands(form, transport);
    ConnectTrackEdit();
    connect(&form.Song(), &SongSignals::playStateChanged, this, &TTrackToolCommands::Stabilize);
    connect(&form.Song(), &SongSignals::songOpened, this, &TTrackToolCommands::Stabilize);
    connect(&form.Song(), &SongSignals::rowsChanged, this, &TTrackToolCommands::Stabilize);
    Stabilize();
}

TTrackToolCommands::~TTrackToolCommands() = default;

// The track edit window's buttons of these commands (the main window enables the audio ones).
void TTrackToolCommands::ConnectTrackEdit()
{
    TTrackEditForm* edit = form_.TrackEdit();
    if (!edit) return;
    connect(edit->btnNewAudioTrack, &QPushButton::clicked, audio_, &TAudioTrackCommands::NewAudioTrack1Click);
    connect(edit->btnArmForRec, &QPushButton::clicked, audio_, &TAudioTrackCommands::ArmForRecording1Click);
    connect(edit->btnChangeAudioTrack, &QPushButton::clicked, audio_,
            &TAudioTrackCommands::Changeaudiotrack1Click);
    connect(edit->btnMergeSplit, &QPushButton::clicked, this, &TTrackToolCommands::MergeSplitClick);
}

void TTrackToolCommands::Stabilize()
{
    const bool can = !form_.Document().Playing() && song::NumMidiTracks > 0;
    organize_->setEnabled(can);
    if (TTrackEditForm* edit = form_.TrackEdit()) edit->btnMergeSplit->setEnabled(can);
}

TOrgTracksForm* TTrackToolCommands::OrgTracksForm()
{
    // The QPointer turns null when the window is destroyed, so the next request builds a new one.
    if (!org_) org_ = new TOrgTracksForm(form_);
    return org_;
}

void TTrackToolCommands::OrgTracksClick()
{
    TOrgTracksForm* org = OrgTracksForm();
    org->show();
    org->raise();
    org->activateWindow();
}

void TTrackToolCommands::MergeSplitClick()
{
    // Repeats the test of Stabilize, because this method is public and can be called without the
    // button.
    if (form_.Document().Playing()) return;
    TMergeSplitForm dialog(form_);
    if (runMergeSplit) {
        // exec() is not run on this path, so the dialog's set-up is called directly before the
        // callback fills it in.
        dialog.FormShow();
        runMergeSplit(dialog);
        return;
    }
    dialog.exec();
}

TTrackToolCommands* InstallTrackTools(TMainForm& form, TTransport* transport)
{
    // The form is the QObject parent and deletes the tools; the caller must not.
    return new TTrackToolCommands(form, transport);
}

} // namespace mainwindow::ui
