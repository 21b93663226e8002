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
#include "platform/qt/QtMessageBus.h"
#include "playback/asio/AsioDriver.h"
#include "playback/ui/SynthForm.h"
#include "playback/ui/VstPluginsDialog.h"
#include "playback/ui/VstQtUi.h"
#include "playback/vst/VstCatalogue.h"
#include "shell/ProgramLog.h"
#include "shell/ui/ExceptionDialog.h"
#include "shell/ui/SetupForm.h"
#include "shell/ui/ShellDialogs.h"
#include "shell/ui/SmallDialogs.h"
#include "song/Common.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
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
    piano->hooks.showHint = [&form](QPoint at, int height, int ms, const QString& text, const QString& key) {
        shell::ui::TMessageHint* hint = shell::ui::MessageHint;
        if (!hint) return;
        hint->Text->setText(text);
        hint->WaitTime = ms;
        hint->IniOption = key;
        hint->IniFile = form.Settings().iniFile;
        hint->setGeometry(at.x(), at.y(), std::max(hint->width(), 300), height);
        hint->show();
        hint->raise();
    };
}

// The bank windows' previews play the previewed preset on the playable keyboard.
void LendKeyboardToPreviews(TMainForm& form, editors::ui::TKeyboardForm* keyboard)
{
    if (!keyboard) return;
    form.Hooks().previewKeyboard = [keyboard]() -> QWidget* {
        keyboard->hide(); // a floating keyboard leaves its place
        keyboard->Sf2Preview = true;
        return keyboard;
    };
    form.Hooks().releasePreviewKeyboard = [keyboard] { keyboard->Float(); };
    form.Hooks().previewKeyboardKey = [keyboard](int key, bool down) {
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
    h.togglePlayControls = [toggle = h.togglePlayControls, on = h.playControlsOn, setBox] {
        if (toggle) toggle();
        if (on) setBox(on());
    };
    if (controls) controls->playControlsOptionOff = [setBox] { setBox(false); };
}

} // namespace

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
    mainWindow_ = std::make_unique<TMainForm>(env_, std::move(pool));
    TMainForm& form = *mainWindow_;
    // The output options of renders to files: the save-audio pane and the output-folder dialog.
    engine::ui::CreateOutputForms(&form, form.Settings().iniFile, env_.appPath);
    // The synth panel, docked in the main window, with the transport that plays the song.
    if (!form.Terminating()) transport_ = mainwindow::ui::InstallTransport(form);
    // The channel meters in the "VU Meters" tab.
    if (!form.Terminating()) mainwindow::ui::InstallChannelMeters(form);
    NotAllowedForm = new TNotAllowedForm(&form);
    MessageHint = new TMessageHint(&form);
    fCustomMsgBox = new TfCustomMsgBox(&form);
    form.SetPageWindow(mainwindow::ui::MainPage::PianoRoll,
                       new editors::ui::TPianoRollForm(form.Settings().iniFile, form.Document()));
    editors::ui::CreateEventList(form);
    // The other-options page, the settings window, the editor link, About and the error report.
    InstallShellDialogs(form, env_);
}

void Program::ConnectWindows()
{
    TMainForm& form = *mainWindow_;
    ConnectShellWindows();
    form.Menus().askSaveChangedMidi = [] {
        using platform::qt::Answer;
        if (!shell::ui::fCustomMsgBox) return mainwindow::MidiSaveChoice::No;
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
    if (playback::ui::SynthForm)
        KeepPlayControlsBox(form, editors::ui::InstallPlayControls(form, *playback::ui::SynthForm));
    mainwindow::ui::InstallTrackTools(form, transport_);
    LendKeyboardToPreviews(form, editors::ui::InstallKeyboard(form, mainwindow::ui::InstallLiveInput(form)));
    InstallPlayerPiano(form);
    shellWindows_ = InstallShellWindows(form, env_, &form.Menus());
}

// Commands of the main window that open windows of the shell.
void Program::ConnectShellWindows()
{
    TMainForm& form = *mainWindow_;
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
    if (!roll) return;
    mainwindow::SongDocument& doc = form.Document();
    enginePosition_ = std::make_unique<editors::EnginePositionSource>();
    roll->SetPositionSource(enginePosition_.get());
    if (playback::ui::SynthForm) {
        panelRange_ = std::make_unique<editors::ui::SynthPanelRange>(*playback::ui::SynthForm);
        roll->SetPlayRange(panelRange_.get());
        // The panel's range moves the roll's images; the roll's play position is where the
        // panel records automation and adds markers.
        playback::ui::PanelPorts& ports = playback::ui::SynthForm->ports;
        ports.rangeChanged = [roll] { roll->SetStartStopImages(); };
        ports.scrollToPos = [roll]() -> std::optional<uint32_t> {
            engine::TRender* r = engine::RenderThread.load();
            if (!r || !r->waveOutLine.load()) return std::nullopt;
            return roll->ScrollToPos;
        };
        ports.scrollToBeat = [roll](int beat) { roll->ScrollToBeat(beat); };
    }
    editors::ui::PianoRollHooks& h = roll->Hooks();
    h.isPlaying = [&transport] { return transport.IsPlaying.load(); };
    h.engineRuns = [] { return engine::RenderThread.load() != nullptr; };
    h.showsPianoRollPage = [&form] {
        return form.PageControl()->currentIndex() == static_cast<int>(mainwindow::ui::MainPage::PianoRoll);
    };
    h.statusText = [&form](int panel, const QString& text) {
        form.StatusText(std::clamp(panel, 0, 2), text);
    };
    h.setTracksInfoGridRow = [&form](int track) { form.Grid()->SetTracksInfoGridRow(track); };
    h.focusedTrack = [&form] { return form.Grid()->GetFocusedTrack(); };
    h.savedPlayFlags = [&transport]() -> const std::vector<bool>* {
        return transport.TrackInfoPlay.empty() ? nullptr : &transport.TrackInfoPlay;
    };
    h.checkSoloPlayMode = [&transport](int track) { transport.CheckSoloPlayMode(track); };
    h.playToSpeakers = [&transport] { transport.btnPlayClick(mainwindow::ui::PlaySender::PlayToLine); };
    h.mainPlayLineToStart = [&form] { form.MsgPlayPosition(0); };
    h.scaleChosen = [&doc](const std::string& scale, int root, bool byUser) {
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
    // New tracks, the scale tuning's key note and window, the cursor of a program chosen in the
    // grid, and program changes the program chooser inserts.
    h.newMidiTrack = [&form] {
        form.RowCommands()->NewMidiTrack1Click(mainwindow::ui::TRowCommands::Sender::None);
    };
    h.scaleRootChanged = [&form](int root) {
        if (mainwindow::ui::TScaleTuningForm* tuning = form.ScaleTuning()) {
            tuning->clRootKey->setCurrentIndex(std::clamp(root, 0, 11));
            tuning->clRootKeyChange();
        }
    };
    h.showScaleTuning = [&form] { form.ShowScaleTuning(); };
    form.Hooks().pianoRollCursorTo = [roll](int32_t tick) {
        roll->SetCursorPos(static_cast<uint32_t>(std::max(tick, 0)));
    };
    form.ProgramMenus()->insertEvent = [&doc](int track, const song::TrackDataRec& event) {
        mainwindow::TrackEdit edit(doc, track);
        if (!edit) return;
        editors::InsertEvent(edit.Data(), event);
        edit.Commit();
    };
    if (shell::ui::TSetupForm1* setup = shell::ui::SetupForm1) {
        setup->darkKeys = [roll] { return roll->ShowDarkKeys; };
        setup->setDarkKeys = [roll](bool on) {
            if (roll->ShowDarkKeys != on) roll->mnuBlackIsDarkClick(false);
        };
        setup->scrollModes = [roll] { return std::pair(roll->ScrollTo, roll->ScrollSmoothMode); };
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
    form.Hooks().saveWindowStates = [roll, &form] { roll->FormDestroy(form.ArrFilename, song::ArrPath); };
    transport.pianoRollSolo = [roll] { return roll->btnPlayTrackSolo->isChecked(); };

    auto* overview = new editors::ui::TMainOverview(form.Ui().pbAllNotes, roll->TrackColors());
    h.repaintMainOverview = [overview] { overview->Invalidate(); };
    auto colours = [roll, &doc] {
        for (int t = 1; t <= song::MaxTracks; ++t)
            roll->SetTrackColor(t, doc.TrackColor(t));
    };
    colours();
    SongSignals& song = form.Song();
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
    QObject::connect(&song, &SongSignals::trackChanged, roll, [roll, &doc, overview](int, TrackValue what) {
        if (what == TrackValue::Name) roll->UpdateEditTrackMenu();
        if (what == TrackValue::Color)
            for (int t = 1; t <= song::MaxTracks; ++t)
                roll->SetTrackColor(t, doc.TrackColor(t));
        roll->RepaintViews();
        overview->Invalidate();
    });
    QObject::connect(&song, &SongSignals::rowsChanged, roll, [roll, overview] {
        roll->UpdateEditTrackMenu();
        overview->Invalidate();
    });
    QObject::connect(&song, &SongSignals::trackFocused, roll, [roll](int track) {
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
    if (!synth || !synth->VstHost) return;
    playback::ui::InstallQtVstUi();
    catalogue_ = std::make_unique<playback::vst::TVstCatalogue>(*synth->VstHost, song::INIFILEX);
    playback::vst::VstCatalogue = catalogue_.get();
    catalogue_->LoadVstLists();
    if (shell::ui::SetupForm1) shell::ui::SetupForm1->SetVstCatalogue(catalogue_.get());
    if (synth->Rack) synth->Rack->buses.SetCatalogue(catalogue_.get());
    auto* options = form.findChild<QMenu*>("Options1");
    if (!options) {
        // Alt+O is the open button's ("&Open Midi or Arrangement").
        options = new QMenu("Opt&ions", form.menuBar());
        options->setObjectName("Options1");
        const QList<QAction*> menus = form.menuBar()->actions();
        form.menuBar()->insertMenu(menus.isEmpty() ? nullptr : menus.last(), options); // before Help
    }
    QAction* plugins = options->addAction("VST plug-ins...");
    plugins->setObjectName("mnuVstPlugins");
    QObject::connect(plugins, &QAction::triggered, &form,
                     [&form] { playback::ui::ShowVstPluginsDialog(&form, playback::vst::VstKind::Effects); });
}

bool Program::Show()
{
    TMainForm& form = *mainWindow_;
    if (form.Terminating()) return false;
    form.show(); // runs the show handler
    if (form.Terminating()) return false;
    LoadVstCatalogue();
    if (shellWindows_) ShellWindowsShown(*shellWindows_);
    return true;
}

Program::~Program()
{
    shell::ui::ReleaseShellDialogs();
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
