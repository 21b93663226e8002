/*
 * Switches the main window into and out of live MIDI input. The record button, the menu item and
 * the end-of-play hook all go through btnRecordClick, which first ends a keyboard engine and then
 * chooses SwitchOn or SwitchOff. SwitchOn saves the song's track counts, adds temporary tracks and
 * starts the engine; SwitchOff removes the tracks again by those counts, so it relies on the
 * earlier SwitchOn. InstallLiveInput ties the shared live engine's callbacks to this window.
 */
#include "mainwindow/ui/LiveInput.h"

#include "banks/Sf2Pool.h"
#include "engine/Render.h"
#include "engine/ui/VUMeters.h"
#include "mainwindow/LiveTracks.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/ui/LiveEngine.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/qt/QtMessageBus.h"
#include "platform/qt/Waits.h"
#include "playback/ui/SynthForm.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

namespace mainwindow::ui {

namespace {

const char* const kInputOff = "Turn MIDI Input OFF";

QMenu* MenuTitled(TMainForm& form, const QString& title)
{
    // Titles are compared with their ampersand, so "Play" would not match "&Play" and a second
    // menu would be added.
    for (QAction* a : form.menuBar()->actions())
        if (a->menu() && a->text() == title) return a->menu();
    return form.menuBar()->addMenu(title);
}

} // namespace

// The window is the parent and deletes this object. The grid and the record button are looked up
// once, so they must exist before it is built; either may be null and is tested at each use.
TLiveInput::TLiveInput(TMainForm& form) : QObject(&form), form_(form)
{
    setObjectName("LiveInput");
    grid_ = form.Grid();
    btnRecord = form.findChild<QToolButton*>("btnRecord");
    if (btnRecord) connect(btnRecord, &QToolButton::clicked, this, [this] { btnRecordClick(true); });
    ActivateMidiInput = MenuTitled(form, "&Play")->addAction("Activate &Midi Input");
    ActivateMidiInput->setObjectName("ActivateMidiInput");
    ActivateMidiInput->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    connect(ActivateMidiInput, &QAction::triggered, this, [this] { btnRecordClick(true); });
    connect(&form, &TMainForm::pageChanged, this, [this] { GiveCtrlI(); });
}

// Ctrl+I is also the tracks page's "Inactivate all events in track(s)": on that page the key
// inactivates tracks, except while MIDI input is on, when it switches the input off again (the
// page cannot be left then). Elsewhere it switches MIDI input on.
void TLiveInput::GiveCtrlI()
{
    const QKeySequence key(Qt::CTRL | Qt::Key_I);
    QAction* inactivate = form_.findChild<QAction*>("InactivateTrack");
    const bool tracksPage =
        form_.PageControl() && form_.PageControl()->currentIndex() == static_cast<int>(MainPage::PlugAndPlay);
    const bool toInput = !inactivate || !tracksPage || On();
    // The key may sit on one action only: with two enabled actions on the same shortcut Qt finds
    // it ambiguous and triggers neither.
    ActivateMidiInput->setShortcut(toInput ? key : QKeySequence());
    if (inactivate) inactivate->setShortcut(toInput ? QKeySequence() : key);
}

void TLiveInput::btnRecordClick(bool fromUser)
{
    form_.SetActivePage(int(MainPage::PlugAndPlay));
    // Must come before the RenderThread test below: a keyboard engine still running there would
    // turn the user's switch-on into a switch-off.
    EndKeyboardEngine();
    if (!fromUser || engine::RenderThread.load())
        SwitchOff(fromUser);
    else
        SwitchOn();
}

// A playable keyboard's engine ends first: through its window when it shows, else directly.
void TLiveInput::EndKeyboardEngine()
{
    engine::TRender* r = engine::RenderThread.load();
    if (!r || r->PlayMode.load() != engine::PlayModes::PlayKeyboard) return;
    if (keyboardVisible && keyboardVisible() && hideKeyboard) {
        hideKeyboard();
    } else {
        r->AllLiveKeysOff();
        // The condition is never true, so this is a 250 ms pause that keeps handling messages. It
        // gives the released keys time to fade before Stop cuts the sound.
        platform::qt::WaitPumping([] { return false; }, 10, 250);
        r->Stop();
    }
    // Waits without limit in both cases, because the caller goes on to test whether an engine
    // runs.
    TLiveEngine::Instance().StopAndWait(-1);
}

void TLiveInput::SwitchOn()
{
    const engine::RenderOptions o = TLiveEngine::Options(song::INIFILEX);
    // With both ports at -1 there is nothing to listen to; this leaves before anything has been
    // changed, so the mode stays off.
    if (o.midiInputPort0 == -1 && o.midiInputPort1 == -1) return;
    if (QTabWidget* synth = form_.SynthPageControl()) synth->setCurrentIndex(int(SynthPage::SynthRack));
    if (!SongFiles.LiveInputArrangement) {
        // The counts are taken before the first temporary track is added. If the song has 5
        // tracks, each AddTempMidiTrack call gets 5 and SwitchOff later passes the same 5 to
        // RemoveTempTracks.
        savedMidiTracks_ = song::NumMidiTracks;
        savedNumTracks_ = song::NumTracks;
        SetEditorsEnabled(false);
        const int channels = LiveInputChannelCount(o.midiInputPort0, o.midiInputPort1);
        for (int c = 0; c < channels; ++c)
            AddTempMidiTrack(c, savedNumTracks_);
    }
    Done();
    TLiveEngine::Instance().Start(engine::PlayModes::LiveMidiInput);
    form_.SetLiveMidiInput(true);
    form_.MidiFileName.clear();
    SongFiles.MidiFileName.clear();
    if (btnRecord) {
        // The caption is stored only the first time, so the "OFF" text set below can never be
        // taken for the original.
        if (!captionStored_) {
            storedCaption_ = btnRecord->text();
            captionStored_ = true;
        }
        btnRecord->setText(kInputOff);
    }
    recordTag_ = 1;
    GiveCtrlI();
    QApplication::processEvents();
}

void TLiveInput::SwitchOff(bool fromUser)
{
    auto* exit = form_.findChild<QToolButton*>("btnExit");
    // StopAndWait below handles window messages, so without this the exit button could be clicked
    // in the middle of the switch.
    if (exit) exit->setEnabled(false);
    // Cleared before the engine is stopped: the play-ended hook may run during that wait, and it
    // calls btnRecordClick again if On() is still true.
    recordTag_ = 0;
    form_.SetLiveMidiInput(false);
    GiveCtrlI();
    SetEditorsEnabled(true);
    if (btnRecord && captionStored_) btnRecord->setText(storedCaption_);
    if (QWidget* udMixer3 = form_.findChild<QWidget*>("udMixer3")) udMixer3->hide();
    // A user's switch-off locks the button while the wait handles messages; when the engine ended
    // by itself there is no wait and the button stays usable.
    if (btnRecord) btnRecord->setEnabled(!fromUser);
    if (fromUser) {
        TLiveEngine::Instance().StopAndWait(-1);
        if (btnRecord) btnRecord->setEnabled(true);
    }
    if (!SongFiles.LiveInputArrangement) {
        form_.MidiFileName = song::MidiIO ? song::MidiIO->Filename : std::string();
        SongFiles.MidiFileName = form_.MidiFileName;
        // Comes after the engine has stopped, so that no running engine loses tracks it is
        // playing.
        RemoveTempTracks(savedMidiTracks_, savedNumTracks_);
        // TLiveEngine::Start refuses while this flag is set, so it must be down before input can
        // be switched on again.
        SongFiles.Loading = false;
        if (banks::Sf2Pool) banks::Sf2Pool->Update(true);
        Done();
    }
    if (exit) exit->setEnabled(true);
}

void TLiveInput::Done()
{
    form_.Document().RowsChanged();
    // The document hears of the change even without a grid or tracks; only the rebuilding of the
    // grid is skipped.
    if (!grid_ || song::NumTracks <= 0) return;
    grid_->CreateTracksInfoGrid();
    grid_->SetTracksInfoGridRow(1);
}

// The piano roll, the event list and the companion editor's item stay off while input plays.
void TLiveInput::SetEditorsEnabled(bool enabled)
{
    for (int page : {int(MainPage::PianoRoll), int(MainPage::MidiEvents)})
        if (QTabWidget* pages = form_.PageControl()) pages->setTabEnabled(page, enabled);
    for (const char* name : {"mnuQuillet"})
        if (QAction* a = form_.findChild<QAction*>(name)) a->setEnabled(enabled);
}

TLiveInput* InstallLiveInput(TMainForm& form)
{
    auto* live = new TLiveInput(form);
    TLiveEngine& engines = TLiveEngine::Instance();
    // The synth panel must already exist here, or live runs get no driver host.
    if (playback::ui::SynthForm) engines.asio = playback::ui::SynthForm->LiveAsio();
    if (TTracksGrid* grid = form.Grid()) engines.focusedTrack = [grid] { return grid->GetFocusedTrack(); };
    // The end of a MIDI-input run rests the channel meters and reaches the window as a play-ended message.
    engines.donePlaying = [] {
        if (engine::ui::TfVUMeters* meters = engine::ui::fVUMeters) meters->ResetLevels();
        platform::qt::ProgramBus().Post({platform::WindowId::MainForm, engine::WM_PLAYENDED});
    };
    // After any live run (MIDI input, the keyboard, a bank window's preview) the panel's level bars
    // come down and the run's "Playing..." goes.
    engines.runEnded = [window = QPointer<TMainForm>(&form)] {
        // The live engine outlives the window, so the callback has to test whether the window is
        // still there.
        if (!window) return;
        if (playback::ui::TSynthForm* synth = playback::ui::SynthForm) synth->ResetVolumes();
        // Only the run's own text is replaced; another message that appeared meanwhile stays.
        if (QLabel* status = window->Ui().StatusPanels[0]; status && status->text() == "Playing...")
            window->StatusText(0, "Done");
    };
    // The earlier hook is copied and called first, so installing this one does not cut off its
    // work.
    auto previous = form.Hooks().playEnded;
    form.Hooks().playEnded = [previous, live] {
        if (previous) previous();
        // On() keeps the end of an ordinary song from switching pages. The false argument leads to
        // SwitchOff without a wait, as the engine has already ended.
        if (live->On()) live->btnRecordClick(false);
    };
    if (playback::ui::TSynthForm* synth = playback::ui::SynthForm)
        synth->showCpuLoad = [&form](int percent) {
            // The status bar's middle panel ("CPU").
            const QList<QLabel*> panels = form.statusBar()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
            // Only labels directly on the status bar count, and index 1 is the second of them;
            // with fewer than two the load is not shown.
            if (panels.size() > 1) panels[1]->setText(QString("CPU %1%").arg(percent));
        };
    return live;
}

} // namespace mainwindow::ui
