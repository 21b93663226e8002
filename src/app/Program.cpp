/*
 * Builds the program's windows in a fixed order, then joins them by filling their hook tables with
 * lambdas, so that a window can ask something of another through a function it was handed.
 * Construction runs CreateWindows and then ConnectWindows; Show comes afterwards and loads the
 * plug-in catalogue once the main window is visible. Many lambdas hold plain pointers or
 * references to windows, while others read a global window pointer at the moment of the call and
 * test it for null. The destructor therefore detaches shared pointers first and destroys in a set
 * order. VisitProgramHooks walks the finished tables and reports which hooks are filled.
 */
#include "Program.h"

#include "ShellWindows.h"
#include "banks/SfArk.h"
#include "editors/EnginePosition.h"
#include "editors/EventInsert.h"
#include "editors/ui/EditorWindows.h"
#include "editors/ui/EventsForm.h"
#include "editors/ui/KeyboardForm.h"
#include "editors/ui/OverviewStrip.h"
#include "editors/ui/PianoRollForm.h"
#include "editors/ui/PlayControls.h"
#include "editors/ui/SimpleKeyboard.h"
#include "editors/ui/SynthPanelRange.h"
#include "engine/Render.h"
#include "engine/ui/OutputPanes.h"
#include "engine/ui/VUMeters.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackEdit.h"
#include "mainwindow/ui/ArrangementMenus.h"
#include "mainwindow/ui/ChannelMetersLink.h"
#include "mainwindow/ui/LiveInput.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/ProgramMenusUi.h"
#include "mainwindow/ui/ScaleTuningForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/SynthPanelLink.h"
#include "mainwindow/ui/TrackRowCommands.h"
#include "mainwindow/ui/TrackToolCommands.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/Transport.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/QtMessageBus.h"
#include "playback/asio/AsioDriver.h"
#include "playback/ui/SynthForm.h"
#include "playback/ui/VstPluginsDialog.h"
#include "playback/ui/VstQtUi.h"
#include "playback/vst/VstCatalogue.h"
#include "shell/ProgramLog.h"
#include "shell/ui/ExceptionDialog.h"
#include "shell/ui/OtherOptionsForm.h"
#include "shell/ui/SetupForm.h"
#include "shell/ui/ShellDialogs.h"
#include "shell/ui/SmallDialogs.h"
#include "song/Common.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using mainwindow::ui::MainFormEnvironment;
using mainwindow::ui::TMainForm;

namespace {

// The now-playing keyboard, with the shell's fading notice for its colour hint.
void InstallPlayerPiano(TMainForm& form)
{
    editors::ui::TSKeyboardForm* piano = editors::ui::InstallPlayerPiano(form, playback::ui::SynthForm);
    // The hint window is looked up at the moment of the call, so the hook does nothing while there
    // is none.
    piano->hooks.showHint = [&form](QPoint at, int height, int ms, const QString& text, const QString& key) {
        shell::ui::TMessageHint* hint = shell::ui::MessageHint;
        if (!hint) return;
        hint->Text->setText(text);
        hint->WaitTime = ms;
        hint->IniOption = key;
        hint->IniFile = form.Settings().iniFile;
        // The width never shrinks below 300 or below what the hint already has: a hint 180 wide
        // becomes 300, one 420 wide stays 420. The height is the caller's.
        hint->setGeometry(at.x(), at.y(), std::max(hint->width(), 300), height);
        hint->show();
        hint->raise();
    };
}

// The bank windows' previews play the previewed preset on the playable keyboard.
void LendKeyboardToPreviews(TMainForm& form, editors::ui::TKeyboardForm* keyboard)
{
    // Without a keyboard the three preview hooks are left as they were.
    if (!keyboard) return;
    form.Hooks().previewKeyboard = [keyboard]() -> QWidget* {
        keyboard->hide(); // a floating keyboard leaves its place
        keyboard->Sf2Preview = true;
        return keyboard;
    };
    form.Hooks().releasePreviewKeyboard = [keyboard] { keyboard->Float(); };
    form.Hooks().previewKeyboardKey = [keyboard](int key, bool down) {
        // A key is refused when it has no live note and is not one of the digits 1 to 9; the digit
        // 0 is not among the exceptions. False tells the caller that the keyboard did not take the
        // key.
        if (editors::ui::TKeyboardForm::GetLiveNote(key) == 0 && !(key >= Qt::Key_1 && key <= Qt::Key_9))
            return false;
        if (down)
            keyboard->FormKeyDown(key);
        else
            keyboard->FormKeyUp(key);
        return true;
    };
}

// The View menu's "Show Play Controls" and the play-controls window's own close question change the
// option the settings window shows as its box.
void KeepPlayControlsBox(TMainForm& form, editors::ui::TPlayControlsForm* controls)
{
    auto setBox = [](bool on) {
        if (shell::ui::SetupForm1) shell::ui::SetupForm1->cbPlayControls->setChecked(on);
    };
    auto& h = form.Hooks();
    // The captures copy the hooks already installed before the assignment replaces the first of
    // them; reading h.togglePlayControls inside the lambda would make it call itself. The state is
    // asked after the toggle, so the box shows the new state and not the old one.
    h.togglePlayControls = [toggle = h.togglePlayControls, on = h.playControlsOn, setBox] {
        if (toggle) toggle();
        if (on) setBox(on());
    };
    // When the play-controls window turns its option off itself, the new state is known, so the
    // box is cleared without asking.
    if (controls) controls->playControlsOptionOff = [setBox] { setBox(false); };
}

// What the main window and its transport ask of the engine, the other windows and the system.
void ConnectMainWindowHooks(TMainForm& form, mainwindow::ui::TTransport* transport,
                            mainwindow::ui::TLiveInput* live)
{
    auto& h = form.Hooks();
    // An engine that exists but makes no sound yet does not count (WM_QUERYPLAYING).
    h.engineSounding = [] {
        // The atomic pointer is read once into r, so the null test and the use refer to the same
        // engine object.
        const engine::TRender* r = engine::RenderThread.load();
        return r && r->Playing.load();
    };
    h.keyboardEngineRunning = [] {
        const engine::TRender* r = engine::RenderThread.load();
        return r && r->PlayMode.load() == engine::PlayModes::PlayKeyboard;
    };
    // live may be null; the hook is filled all the same and then does nothing.
    h.endKeyboardEngine = [live] {
        if (live) live->EndKeyboardEngine();
    };
    // Without a settings window the number of effects counts as 0.
    h.numVstEffects = [] { return shell::ui::SetupForm1 ? shell::ui::SetupForm1->NumVSTeffs : 0; };
    // The companion editor is told who started it.
    h.quilletLinkId = [] { return static_cast<int64_t>(QCoreApplication::applicationPid()); };
    // An argument list, never a command line.
    h.startProgram = [](const QString& program, const QStringList& arguments, const QString& folder) {
        // A path with spaces thus arrives as one argument. The program runs on its own, and the
        // result tells whether it could be started, not how it ended.
        return QProcess::startDetached(program, arguments, folder);
    };
    h.removeExtractedFiles = [] { banks::RemoveExtractedFiles(); };
    h.focusedTrack = [&form] { return form.Grid()->GetFocusedTrack(); };
    if (playback::ui::SynthForm)
        playback::ui::SynthForm->ports.fadeOutChanged = [] {
            if (shell::ui::OtherOptionsForm) shell::ui::OtherOptionsForm->FadeOutSec2BBT();
        };
    // The hooks above are set with or without a transport; the two below are written into the
    // transport itself.
    if (!transport) return;
    transport->focusedTrack = [&form] { return form.Grid()->GetFocusedTrack(); };
    // Cancelling gives nullopt, which the caller can tell from an accepted empty text. The text is
    // passed back as typed: whether it is a number is not checked here.
    transport->askLoopCount = [&form](const QString& current) -> std::optional<QString> {
        QInputDialog box(&form);
        box.setObjectName("LoopCountInput");
        box.setWindowTitle("Loop count");
        box.setLabelText("Count");
        box.setTextValue(current);
        if (platform::qt::MessageBoxes::Exec(box) != QDialog::Accepted) return std::nullopt;
        return box.textValue();
    };
}

} // namespace

// The environment is copied because it is needed again after the main window exists, by the
// dialogs, the first page and the file lookup. Ownership of the pool passes on to the main window.
// Construction can finish with the program already ending, so Terminating has to be asked
// afterwards; Show does so itself.
Program::Program(const MainFormEnvironment& env, std::unique_ptr<mainwindow::ui::BankPoolPort> pool)
    : env_(env)
{
    CreateWindows(std::move(pool));
    ConnectWindows();
}

// Creation order of the program's windows. The main window comes first: its creation chooses the
// settings file that every later window reads.
void Program::CreateWindows(std::unique_ptr<mainwindow::ui::BankPoolPort> pool)
{
    using namespace shell::ui;
    // The creation of the main window can already decide that the program ends. That is why
    // Terminating is asked again before the transport and before the meters.
    mainWindow_ = std::make_unique<TMainForm>(env_, std::move(pool));
    TMainForm& form = *mainWindow_;
    // The output options of renders to files: the save-audio pane and the output-folder dialog.
    engine::ui::CreateOutputForms(&form, form.Settings().iniFile, env_.appPath);
    // The synth panel, docked in the main window, with the transport that plays the song.
    if (!form.Terminating()) transport_ = mainwindow::ui::InstallTransport(form);
    // The channel meters in the "VU Meters" tab.
    if (!form.Terminating()) mainwindow::ui::InstallChannelMeters(form);
    // These three globals are plain pointers: the windows are handed the main window as their
    // parent, and the destructor sets the globals to null once that window is gone.
    NotAllowedForm = new TNotAllowedForm(&form);
    MessageHint = new TMessageHint(&form);
    fCustomMsgBox = new TfCustomMsgBox(&form);
    // Unlike the transport and the meters, the windows from here on are also made when the main
    // window is already ending.
    form.SetPageWindow(mainwindow::ui::MainPage::PianoRoll,
                       new editors::ui::TPianoRollForm(form.Settings().iniFile, form.Document()));
    editors::ui::CreateEventList(form);
    // The other-options page, the settings window, the editor link, About and the error report.
    InstallShellDialogs(form, env_);
}

// The shortcuts command and the save question are connected even when the program is about to end;
// the rest is skipped then, which leaves shellWindows_ null. The order follows what each step
// needs: the live input is made before the keyboard that takes it, and the keyboard before it is
// lent to the previews.
void Program::ConnectWindows()
{
    TMainForm& form = *mainWindow_;
    ConnectShellWindows();
    form.Menus().askSaveChangedMidi = [] {
        using platform::qt::Answer;
        // With no message window there is nothing to ask with, and the answer counts as No.
        if (!shell::ui::fCustomMsgBox) return mainwindow::MidiSaveChoice::No;
        // The box answers with general button codes, translated here into save choices: Ok stands
        // for saving under another name and Ignore for saving inside the arrangement. An answer
        // not listed, such as a cancelled box, falls to the default and becomes No.
        switch (shell::ui::fCustomMsgBox->Ask(song::ArrChanged)) {
        case Answer::Yes:
            return mainwindow::MidiSaveChoice::Save;
        case Answer::Ok:
            return mainwindow::MidiSaveChoice::SaveAs;
        case Answer::Ignore:
            return mainwindow::MidiSaveChoice::SaveInArrangement;
        default:
            return mainwindow::MidiSaveChoice::No;
        }
    };
    if (form.Terminating()) return;
    if (transport_) ConnectPianoRoll();
    // InstallPlayControls runs first, as the argument, and KeepPlayControlsBox then wraps the
    // toggle hook it finds in the main window's table.
    if (playback::ui::SynthForm)
        KeepPlayControlsBox(form, editors::ui::InstallPlayControls(form, *playback::ui::SynthForm));
    mainwindow::ui::InstallTrackTools(form, transport_);
    mainwindow::ui::TLiveInput* live = mainwindow::ui::InstallLiveInput(form);
    LendKeyboardToPreviews(form, editors::ui::InstallKeyboard(form, live));
    InstallPlayerPiano(form);
    shellWindows_ = InstallShellWindows(form, env_, &form.Menus());
    ConnectMainWindowHooks(form, transport_, live);
}

// Commands of the main window that open windows of the shell.
void Program::ConnectShellWindows()
{
    TMainForm& form = *mainWindow_;
    // The path is resolved once, when the hook is made. The shortcuts window itself is built anew
    // at a call and is gone when exec returns.
    form.Hooks().showShortcuts = [&form, file = env_.FindProgramFile("ShortKeys.txt")] {
        shell::ui::TfKeyShortcuts shortcuts(file, &form);
        shortcuts.exec();
    };
}

// The piano roll: what it asks of the main window, the transport and the synth panel, the play
// position it follows, the document's news it shows, and the main window's overview strip.
void Program::ConnectPianoRoll()
{
    TMainForm& form = *mainWindow_;
    mainwindow::ui::TTransport& transport = *transport_;
    using editors::ui::TPianoRollForm;
    using mainwindow::TrackValue;
    using mainwindow::ui::SongSignals;
    TPianoRollForm* roll = editors::ui::PianoRollForm;
    // Without a roll nothing is connected, and enginePosition_ and panelRange_ stay null; the
    // destructor copes with that.
    if (!roll) return;
    mainwindow::SongDocument& doc = form.Document();
    // The roll gets plain pointers to this source and to the panel range below. Program owns both
    // and lets them go after the windows, so the roll cannot outlive them.
    enginePosition_ = std::make_unique<editors::EnginePositionSource>();
    roll->SetPositionSource(enginePosition_.get());
    if (playback::ui::SynthForm) {
        panelRange_ = std::make_unique<editors::ui::SynthPanelRange>(*playback::ui::SynthForm);
        roll->SetPlayRange(panelRange_.get());
        // The panel's range moves the roll's images; the roll's play position is where the
        // panel records automation and adds markers.
        playback::ui::PanelPorts& ports = playback::ui::SynthForm->ports;
        ports.rangeChanged = [roll] { roll->SetStartStopImages(); };
        // A position is given only while an engine exists and its waveOutLine is set. Otherwise
        // the panel gets nullopt instead of whatever ScrollToPos was left at.
        ports.scrollToPos = [roll]() -> std::optional<uint32_t> {
            engine::TRender* r = engine::RenderThread.load();
            if (!r || !r->waveOutLine.load()) return std::nullopt;
            return roll->ScrollToPos;
        };
        ports.scrollToBeat = [roll](int beat) { roll->ScrollToBeat(beat); };
    }
    editors::ui::PianoRollHooks& h = roll->Hooks();
    // The transport is captured by reference: it belongs to the main window, and the roll's hooks
    // are not meant to be called once that window is gone.
    h.isPlaying = [&transport] { return transport.IsPlaying.load(); };
    // This tests only that an engine object exists, while isPlaying above reads the transport's
    // own flag; the two can differ.
    h.engineRuns = [] { return engine::RenderThread.load() != nullptr; };
    h.showsPianoRollPage = [&form] {
        return form.PageControl()->currentIndex() == static_cast<int>(mainwindow::ui::MainPage::PianoRoll);
    };
    h.statusText = [&form](int panel, const QString& text) {
        // A panel number outside 0 to 2 goes to the nearest one: 5 writes to panel 2 and -1 to
        // panel 0.
        form.StatusText(std::clamp(panel, 0, 2), text);
    };
    h.setTracksInfoGridRow = [&form](int track) { form.Grid()->SetTracksInfoGridRow(track); };
    h.focusedTrack = [&form] { return form.Grid()->GetFocusedTrack(); };
    // Null means that no flags are saved. Otherwise the pointer leads into the transport's own
    // vector, so it should be used at once and not kept across a change of that vector.
    h.savedPlayFlags = [&transport]() -> const std::vector<bool>* {
        return transport.TrackInfoPlay.empty() ? nullptr : &transport.TrackInfoPlay;
    };
    h.checkSoloPlayMode = [&transport](int track) { transport.CheckSoloPlayMode(track); };
    h.playToSpeakers = [&transport] { transport.btnPlayClick(mainwindow::ui::PlaySender::PlayToLine); };
    h.mainPlayLineToStart = [&form] { form.MsgPlayPosition(0); };
    h.scaleChosen = [&doc](const std::string& scale, int root, bool byUser) {
        // The same edit serves both routes and touches only the scale and its root. A choice made
        // by the user goes through ChangeValues, which is told that the piano roll view changed; a
        // choice made by the program goes through UpdateValues, which is told no such thing.
        auto keep = [&](mainwindow::ArrWindowValues& v) {
            v.values.melodicScale = scale;
            v.values.keySignature = root;
        };
        if (byUser)
            doc.ChangeValues(mainwindow::SongValue::PianoRollView, keep);
        else
            doc.UpdateValues(keep);
    };
    form.Hooks().showDarkKeys = [roll] { return roll->ShowDarkKeys; };
    form.Hooks().pianoRollPageShown = [roll] { roll->RepaintViews(); };
    // New tracks, the scale tuning's key note and window, the cursor of a program chosen in the
    // grid, and program changes the program chooser inserts.
    h.newMidiTrack = [&form] {
        form.RowCommands()->NewMidiTrack1Click(mainwindow::ui::TRowCommands::Sender::None);
    };
    h.scaleRootChanged = [&form](int root) {
        // The tuning window may not exist, and then the new root is ignored here.
        if (mainwindow::ui::TScaleTuningForm* tuning = form.ScaleTuning()) {
            // A root outside the twelve keys is pulled to the nearest end: 14 becomes 11 and -1
            // becomes 0. The change handler is then called directly, so it also runs when the box
            // already stood at that index.
            tuning->clRootKey->setCurrentIndex(std::clamp(root, 0, 11));
            tuning->clRootKeyChange();
        }
    };
    h.showScaleTuning = [&form] { form.ShowScaleTuning(); };
    form.Hooks().pianoRollCursorTo = [roll](int32_t tick) {
        // The tick is signed but the cursor is not: without the max, -1 would turn into
        // 4294967295.
        roll->SetCursorPos(static_cast<uint32_t>(std::max(tick, 0)));
    };
    // The event is inserted through a TrackEdit on the document. If the edit tests false for this
    // track, nothing is inserted; otherwise Commit comes last, when the event is already in the
    // edit's data.
    form.ProgramMenus()->insertEvent = [&doc](int track, const song::TrackDataRec& event) {
        mainwindow::TrackEdit edit(doc, track);
        if (!edit) return;
        editors::InsertEvent(edit.Data(), event);
        edit.Commit();
    };
    if (shell::ui::TSetupForm1* setup = shell::ui::SetupForm1) {
        setup->darkKeys = [roll] { return roll->ShowDarkKeys; };
        setup->setDarkKeys = [roll](bool on) {
            // The menu handler is called only when the wanted state differs from the present one,
            // so asking for the state already in force changes nothing.
            if (roll->ShowDarkKeys != on) roll->mnuBlackIsDarkClick(false);
        };
        setup->scrollModes = [roll] { return std::pair(roll->ScrollTo, roll->ScrollSmoothMode); };
        // The two values are stored in either case. With lists false the roll's own boxes are left
        // alone; with lists true they are set to match, and the mode box is enabled only if the
        // roll scrolls to the tick.
        setup->scrollModesChosen = [roll](int to, int mode, bool lists) {
            roll->ScrollTo = to;
            roll->ScrollSmoothMode = mode;
            if (!lists) return;
            roll->cbScrollTo->setCurrentIndex(to);
            roll->cbScrollMode->setCurrentIndex(mode);
            roll->cbScrollMode->setEnabled(to == editors::stTick);
        };
        // The event list and the channel meters number channels and programs the way the settings say.
        setup->channelNumbersChanged = [relabel = setup->channelNumbersChanged, setup] {
            if (relabel) relabel();
            if (engine::ui::fVUMeters) engine::ui::fVUMeters->ChangeChnlNumbers();
            if (editors::ui::EventsForm)
                editors::ui::EventsForm->SetChannelBase(setup->cbChannelNumbers->isChecked() ? 1 : 0);
        };
    }
    // The arrangement's name and folder are read when the hook is called, so they are those of the
    // song open at that moment and not of the one open while connecting.
    form.Hooks().saveWindowStates = [roll, &form] { roll->FormDestroy(form.ArrFilename, song::ArrPath); };
    transport.pianoRollSolo = [roll] { return roll->btnPlayTrackSolo->isChecked(); };

    // The overview draws on the main window's pbAllNotes and is handed the roll's track colours.
    // The roll must therefore have its colours before the overview is repainted, an order the
    // handlers below keep.
    auto* overview = new editors::ui::TMainOverview(form.Ui().pbAllNotes, roll->TrackColors());
    h.repaintMainOverview = [overview] { overview->Invalidate(); };
    auto colours = [roll, &doc] {
        // Track numbers start at 1. The loop runs to MaxTracks and not to the number of tracks in
        // the song, so colours left from a longer song are replaced too.
        for (int t = 1; t <= song::MaxTracks; ++t)
            roll->SetTrackColor(t, doc.TrackColor(t));
    };
    // Run once now, because the signals below report only later changes.
    colours();
    SongSignals& song = form.Song();
    // The roll is the context object of these connections, so Qt drops them when the roll is
    // destroyed and the captured pointers are no longer used. On opening, the colours come first,
    // then the roll takes in the song, then the saved scroll position and scale are applied, and
    // the overview is repainted last.
    QObject::connect(&song, &SongSignals::songOpened, roll, [roll, &doc, colours, overview] {
        colours();
        roll->SongOpened();
        const mainwindow::ArrangementValues& v = doc.Values().values;
        roll->ApplyViewValues(v.horzPosition, v.vertPosition, v.melodicScale, v.keySignature);
        overview->Invalidate();
    });
    QObject::connect(&song, &SongSignals::trackEdited, roll, [roll, overview](int track) {
        roll->TrackEdited(track);
        overview->Invalidate();
    });
    // The track number in the signal is not used. A new name rebuilds the track menu, a new colour
    // copies the colours of the whole table again, and whatever the value was, both views are
    // repainted.
    QObject::connect(&song, &SongSignals::trackChanged, roll, [roll, &doc, overview](int, TrackValue what) {
        if (what == TrackValue::Name) roll->UpdateEditTrackMenu();
        if (what == TrackValue::Color)
            for (int t = 1; t <= song::MaxTracks; ++t)
                roll->SetTrackColor(t, doc.TrackColor(t));
        roll->RepaintViews();
        overview->Invalidate();
    });
    QObject::connect(&song, &SongSignals::midiSaved, roll, [roll] { roll->MidiSaved(); });
    QObject::connect(&song, &SongSignals::rowsChanged, roll, [roll, overview] {
        roll->UpdateEditTrackMenu();
        overview->Invalidate();
    });
    QObject::connect(&song, &SongSignals::trackFocused, roll, [roll](int track) {
        // Numbers above NumMidiTracks and up to NumTracks stand for tracks with a parent, and the
        // roll selects that parent. With 16 MIDI tracks and 18 tracks in all, focusing 17 selects
        // Tracks[17].ParentTrack, while 5 is passed on as it is.
        if (track > song::NumMidiTracks && track <= song::NumTracks) track = song::Tracks[track].ParentTrack;
        roll->SelectTrack(track);
    });
    editors::ui::ConnectEventEditors(form, *roll);
}

// The catalogue of installed VST plug-ins: loaded when the main window is first shown; its pages
// are the settings window's ("Setup", and "Options", "VST plug-ins...").
void Program::LoadVstCatalogue()
{
    TMainForm& form = *mainWindow_;
    playback::ui::TSynthForm* synth = playback::ui::SynthForm;
    // The catalogue needs the synth panel's host. Without one nothing is loaded and the menu gets
    // no plug-in item.
    if (!synth || !synth->VstHost) return;
    playback::ui::InstallQtVstUi();
    catalogue_ = std::make_unique<playback::vst::TVstCatalogue>(*synth->VstHost, song::INIFILEX);
    // The plain pointer goes to three places: this global, the settings window and the rack's
    // buses. The destructor clears the same three before catalogue_ is released, so a fourth place
    // added here needs its counterpart there.
    playback::vst::VstCatalogue = catalogue_.get();
    // The lists are read before the settings window and the buses receive the catalogue.
    catalogue_->LoadVstLists();
    if (shell::ui::SetupForm1) shell::ui::SetupForm1->SetVstCatalogue(catalogue_.get());
    if (synth->Rack) synth->Rack->buses.SetCatalogue(catalogue_.get());
    // An existing menu with this object name is used again; a new one is made only if there is
    // none.
    auto* options = form.findChild<QMenu*>("Options1");
    if (!options) {
        // Alt+O is the open button's ("&Open Midi or Arrangement").
        options = new QMenu("Opt&ions", form.menuBar());
        options->setObjectName("Options1");
        const QList<QAction*> menus = form.menuBar()->actions();
        // With an empty menu bar the null position makes Qt append the menu.
        form.menuBar()->insertMenu(menus.isEmpty() ? nullptr : menus.last(), options); // before Help
    }
    QAction* plugins = options->addAction("VST plug-ins...");
    plugins->setObjectName("mnuVstPlugins");
    QObject::connect(plugins, &QAction::triggered, &form,
                     [&form] { playback::ui::ShowVstPluginsDialog(&form, playback::vst::VstKind::Effects); });
}

// Terminating is asked twice, because form.show() runs a handler that can itself end the program.
// After a false return neither the catalogue has been loaded nor the first page's windows told
// that they are shown.
bool Program::Show()
{
    TMainForm& form = *mainWindow_;
    if (form.Terminating()) return false;
    form.show(); // runs the show handler
    if (form.Terminating()) return false;
    LoadVstCatalogue();
    // There are no shell windows when the program had no transport.
    if (shellWindows_) ShellWindowsShown(*shellWindows_);
    return true;
}

// The pointers to the catalogue are cleared first, then the catalogue goes, then the main window
// with its children. The shell windows, the panel range and the position source come after it,
// because hooks inside the windows point to them. The globals that named children of the main
// window are cleared last.
Program::~Program()
{
    shell::ui::ReleaseShellDialogs();
    // The settings window is tested again because the release just above may have taken it away.
    if (shell::ui::SetupForm1) shell::ui::SetupForm1->SetVstCatalogue(nullptr);
    playback::vst::VstCatalogue = nullptr;
    if (playback::ui::SynthForm && playback::ui::SynthForm->Rack)
        playback::ui::SynthForm->Rack->buses.SetCatalogue(nullptr);
    catalogue_.reset();  // before the synth panel's host
    mainWindow_.reset(); // the windows, before what they use
    shellWindows_.reset();
    panelRange_.reset();
    enginePosition_.reset();
    shell::ui::NotAllowedForm = nullptr;
    shell::ui::MessageHint = nullptr;
    shell::ui::fCustomMsgBox = nullptr;
}

namespace {

using HookVisit = std::function<void(const std::string& table, const char* hook, bool filled)>;

// Each table names its hooks; a struct made of hooks only has its size checked, so a hook added
// there without being named here breaks the build.
#define CV_HOOK(hook) visit(table, #hook, static_cast<bool>(h.hook))

// CV_HOOK uses the names h, visit and table, so a function that uses it must have exactly these in
// scope. With a filled hook, CV_HOOK(isPlaying) calls visit("PianoRollForm", "isPlaying", true);
// with an empty one the last argument is false.
void VisitPianoRoll(const editors::ui::PianoRollHooks& h, const HookVisit& visit)
{
    const std::string table = "PianoRollForm";
    CV_HOOK(isPlaying);
    CV_HOOK(engineRuns);
    CV_HOOK(showsPianoRollPage);
    CV_HOOK(statusText);
    CV_HOOK(setTracksInfoGridRow);
    CV_HOOK(focusedTrack);
    CV_HOOK(savedPlayFlags);
    CV_HOOK(newMidiTrack);
    CV_HOOK(checkSoloPlayMode);
    CV_HOOK(playToSpeakers);
    CV_HOOK(repaintMainOverview);
    CV_HOOK(mainPlayLineToStart);
    CV_HOOK(scaleRootChanged);
    CV_HOOK(scaleChosen);
    CV_HOOK(showScaleTuning);
}
// The check compares the struct with the 15 hooks named above, relying on std::function having one
// size whatever its signature. When a hook is added, name it above and raise the number together.
static_assert(sizeof(editors::ui::PianoRollHooks) == 15 * sizeof(std::function<void()>));

void VisitEvents(const editors::ui::EventsFormHooks& h, const HookVisit& visit)
{
    const std::string table = "EventsForm";
    CV_HOOK(statusText);
    CV_HOOK(engineRuns);
    CV_HOOK(showsEventsPage);
    CV_HOOK(setTracksInfoGridRow);
    CV_HOOK(clearRollSelection);
    CV_HOOK(undo);
    CV_HOOK(showSelectedNote);
    CV_HOOK(playRangeChanged);
    CV_HOOK(markerCount);
    CV_HOOK(addArrangementMarker);
    CV_HOOK(addStartMarker);
    CV_HOOK(followsPlayback);
}
// Replacing one hook by another keeps the size at 12, but the line with the old name then no
// longer compiles.
static_assert(sizeof(editors::ui::EventsFormHooks) == 12 * sizeof(std::function<void()>));

// No size check follows this table, so a hook added to PanelPorts is visited only once it is named
// here.
void VisitSynthPanel(const playback::ui::PanelPorts& h, const HookVisit& visit)
{
    const std::string table = "SynthForm";
    CV_HOOK(statusText);
    CV_HOOK(statusTextShownAt);
    CV_HOOK(positionShown);
    CV_HOOK(scrollToPos);
    CV_HOOK(rangeChanged);
    CV_HOOK(tracksPageShown);
    CV_HOOK(mainProgress);
    CV_HOOK(polyphonyMeter);
    CV_HOOK(cpuMeter);
    CV_HOOK(playInfo);
    CV_HOOK(positionText);
    CV_HOOK(scrollToBeat);
    CV_HOOK(saveAutomation);
    CV_HOOK(eraseAutomation);
    CV_HOOK(metronomeOptions);
    CV_HOOK(fadeOutChanged);
}

// The transport is a whole object and not a plain table of hooks, so its size says nothing about
// their number; a new hook has to be added to this list by hand.
void VisitTransport(const mainwindow::ui::TTransport& h, const HookVisit& visit)
{
    const std::string table = "Transport";
    CV_HOOK(execSaveAudio);
    CV_HOOK(wmaCodecPresent);
    CV_HOOK(focusedTrack);
    CV_HOOK(pianoRollSolo);
    CV_HOOK(favouritesChosen);
    CV_HOOK(askBatchFolder);
    CV_HOOK(buildBatchList);
    CV_HOOK(batchExists);
    CV_HOOK(enablePlaylistButtons);
    CV_HOOK(previewPlaying);
    CV_HOOK(askLoopCount);
    CV_HOOK(recordingOptions);
    CV_HOOK(runStarting);
    CV_HOOK(runEnded);
}

// The settings window is likewise listed by hand. Four of these hooks, the dark keys and scroll
// modes, are filled by ConnectPianoRoll.
void VisitSetup(const shell::ui::TSetupForm1& h, const HookVisit& visit)
{
    const std::string table = "SetupForm1";
    CV_HOOK(assignToAllChanged);
    CV_HOOK(channelNumbersChanged);
    CV_HOOK(playControlsChanged);
    CV_HOOK(hintsChanged);
    CV_HOOK(menuIconsChanged);
    CV_HOOK(trayChanged);
    CV_HOOK(darkKeys);
    CV_HOOK(setDarkKeys);
    CV_HOOK(scrollModes);
    CV_HOOK(scrollModesChosen);
    CV_HOOK(defaultSf2File);
    CV_HOOK(selectDefaultSf2);
    CV_HOOK(defineOverrides);
    CV_HOOK(arrFolderChanged);
    CV_HOOK(midiInputAvailable);
    CV_HOOK(enginePlaying);
    CV_HOOK(engineUsesAsio);
    CV_HOOK(restart);
}

#undef CV_HOOK

} // namespace

// The main window and its menus list their own hooks; the other tables go through the functions
// above. A window that does not exist is passed over, so its hooks are reported neither as filled
// nor as empty, and a complete check needs a program whose windows were all created.
void VisitProgramHooks(Program& program, const HookVisit& visit)
{
    TMainForm& form = program.MainWindow();
    form.Hooks().Visit([&](const char* hook, bool filled) { visit("MainForm", hook, filled); });
    form.Menus().VisitHooks([&](const char* hook, bool filled) { visit("ArrangementMenus", hook, filled); });
    if (editors::ui::PianoRollForm) VisitPianoRoll(editors::ui::PianoRollForm->Hooks(), visit);
    if (editors::ui::EventsForm) VisitEvents(editors::ui::EventsForm->Hooks(), visit);
    if (playback::ui::SynthForm) VisitSynthPanel(playback::ui::SynthForm->ports, visit);
    if (program.Transport()) VisitTransport(*program.Transport(), visit);
    if (shell::ui::SetupForm1) VisitSetup(*shell::ui::SetupForm1, visit);
}
