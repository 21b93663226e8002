// The program block: creates the program's windows in their fixed order, the main window first,
// then runs the message loop. Windows are added to ProgramWindows() as they are built.
#include "ShellWindows.h"
#include "banks/SfArk.h"
#include "editors/EnginePosition.h"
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
#include "mainwindow/SongDocument.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/ui/ArrangementMenus.h"
#include "mainwindow/ui/ChannelMetersLink.h"
#include "mainwindow/ui/LiveInput.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/ProgramMenusUi.h"
#include "mainwindow/ui/ScaleTuningForm.h"
#include "mainwindow/ui/TrackRowCommands.h"
#include "mainwindow/TrackEdit.h"
#include "editors/EventInsert.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/SynthPanelLink.h"
#include "mainwindow/ui/TrackToolCommands.h"
#include "mainwindow/ui/TracksGrid.h"
#include "mainwindow/ui/Transport.h"
#include "platform/qt/KeyOwners.h"
#include "platform/qt/QtMessageBus.h"
#include "platform/qt/Waits.h"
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
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using mainwindow::ui::MainFormEnvironment;
using mainwindow::ui::TMainForm;

// The main window; the other windows of the list are owned by it.
std::unique_ptr<TMainForm> MainWindow;
// The transport that plays the song, owned by the main window.
mainwindow::ui::TTransport* Transport = nullptr;

struct WindowCreation
{
    const char* name;
    std::function<void(const MainFormEnvironment&)> create;
};

// Creation order of the program's windows. The main window comes first: its creation chooses the
// settings file that every later window reads.
std::vector<WindowCreation> ProgramWindows()
{
    using namespace shell::ui;
    return {
        {"MainForm", [](const MainFormEnvironment& env) { MainWindow = std::make_unique<TMainForm>(env); }},
        // The output options of renders to files: the save-audio pane and the output-folder dialog.
        {"OutputFolderForm",
         [](const MainFormEnvironment& env) {
             engine::ui::CreateOutputForms(MainWindow.get(), MainWindow->Settings().iniFile, env.appPath);
         }},
        // The synth panel, docked in the main window, with the transport that plays the song.
        {"SynthForm",
         [](const MainFormEnvironment&) {
             if (!MainWindow->Terminating()) Transport = mainwindow::ui::InstallTransport(*MainWindow);
         }},
        // The channel meters in the "VU Meters" tab.
        {"fVUMeters",
         [](const MainFormEnvironment&) {
             if (!MainWindow->Terminating()) mainwindow::ui::InstallChannelMeters(*MainWindow);
         }},
        {"NotAllowedForm",
         [](const MainFormEnvironment&) { NotAllowedForm = new TNotAllowedForm(MainWindow.get()); }},
        {"MessageHint", [](const MainFormEnvironment&) { MessageHint = new TMessageHint(MainWindow.get()); }},
        {"fCustomMsgBox",
         [](const MainFormEnvironment&) { fCustomMsgBox = new TfCustomMsgBox(MainWindow.get()); }},
        {"PianoRollForm",
         [](const MainFormEnvironment&) {
             MainWindow->SetPageWindow(mainwindow::ui::MainPage::PianoRoll,
                                       new editors::ui::TPianoRollForm(MainWindow->Settings().iniFile,
                                                                       MainWindow->Document()));
         }},
        {"EventsForm", [](const MainFormEnvironment&) { editors::ui::CreateEventList(*MainWindow); }},
        // The other-options page, the settings window, the editor link, About and the error report.
        {"ShellDialogs", [](const MainFormEnvironment& env) { InstallShellDialogs(*MainWindow, env); }},
    };
}

// Commands of the main window that open windows of the shell.
void ConnectShellWindows(TMainForm& form, const MainFormEnvironment& env)
{
    form.Hooks().showShortcuts = [&form, file = env.FindProgramFile("ShortKeys.txt")] {
        shell::ui::TfKeyShortcuts shortcuts(file, &form);
        shortcuts.exec();
    };
}

// The piano roll: what it asks of the main window, the transport and the synth panel, the play
// position it follows, the document's news it shows, and the main window's overview strip.
void ConnectPianoRoll(TMainForm& form, mainwindow::ui::TTransport& transport)
{
    using editors::ui::TPianoRollForm;
    using mainwindow::TrackValue;
    using mainwindow::ui::SongSignals;
    TPianoRollForm* roll = editors::ui::PianoRollForm;
    if (!roll) return;
    mainwindow::SongDocument& doc = form.Document();
    static editors::EnginePositionSource enginePosition;
    roll->SetPositionSource(&enginePosition);
    if (playback::ui::SynthForm) {
        static std::unique_ptr<editors::ui::SynthPanelRange> range;
        range = std::make_unique<editors::ui::SynthPanelRange>(*playback::ui::SynthForm);
        roll->SetPlayRange(range.get());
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
    h.statusText = [&form](int panel, const QString& text) { form.StatusText(std::clamp(panel, 0, 2), text); };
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
    form.Hooks().pianoRollCursorTo = [roll](int32_t tick) { roll->SetCursorPos(static_cast<uint32_t>(std::max(tick, 0))); };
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
            if (editors::ui::EventsForm) editors::ui::EventsForm->SetChannelBase(setup->cbChannelNumbers->isChecked() ? 1 : 0);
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

// The catalogue of installed VST plug-ins: loaded when the main window is first shown; its pages
// are the settings window's ("Setup", and "Options", "VST plug-ins...").
std::unique_ptr<playback::vst::TVstCatalogue> Catalogue;

void LoadVstCatalogue(TMainForm& form)
{
    playback::ui::TSynthForm* synth = playback::ui::SynthForm;
    if (!synth || !synth->VstHost) return;
    playback::ui::InstallQtVstUi();
    Catalogue = std::make_unique<playback::vst::TVstCatalogue>(*synth->VstHost, song::INIFILEX);
    playback::vst::VstCatalogue = Catalogue.get();
    Catalogue->LoadVstLists();
    if (shell::ui::SetupForm1) shell::ui::SetupForm1->SetVstCatalogue(Catalogue.get());
    if (synth->Rack) synth->Rack->buses.SetCatalogue(Catalogue.get());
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

// CV_SCREENSHOT=file.png: saves a picture of the running program, then quits (used by
// scripts/screenshot.sh and the start-up tests); CV_SCREENSHOT_PAGE=n shows page n first.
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

void ScheduleScreenshot(QWidget& window)
{
    const QByteArray path = qgetenv("CV_SCREENSHOT");
    if (path.isEmpty()) return;
    bool ok = false;
    int delay = qEnvironmentVariableIntValue("CV_SCREENSHOT_DELAY", &ok);
    QTimer::singleShot(ok ? delay : 1000, &window, [&window, path] {
        bool pageGiven = false;
        const int page = qEnvironmentVariableIntValue("CV_SCREENSHOT_PAGE", &pageGiven); // 0..3: that page
        if (pageGiven) {
            static_cast<TMainForm&>(window).SetActivePage(page);
            QCoreApplication::processEvents();
        }
        // CV_SCREENSHOT_SHOW=piano and/or controls: those floating windows shown first.
        const QByteArray show = qgetenv("CV_SCREENSHOT_SHOW");
        if (show.contains("piano")) {
            if (auto& h = static_cast<TMainForm&>(window).Hooks(); h.showPlayerPiano) h.showPlayerPiano();
        }
        if (show.contains("controls") && editors::ui::PlayControlsForm) editors::ui::PlayControlsForm->show();
        if (!show.isEmpty()) platform::qt::PumpFor(300);
        QPixmap picture;
        if (QScreen* screen = QGuiApplication::primaryScreen();
            screen && qgetenv("QT_QPA_PLATFORM") != "offscreen")
            picture = screen->grabWindow(0); // the whole display: floating windows too
        if (picture.isNull() || picture.toImage().allGray()) picture = window.grab();
        picture.save(QString::fromLocal8Bit(path), "PNG");
        window.close();
        QCoreApplication::quit();
    });
}

// CV_KEY_OWNERS=file: writes every key each window of the running program reaches, page by page
// ("window<TAB>state<TAB>key<TAB>owner" lines), then quits (used by the tests that keep each key
// to one command).
void ScheduleKeyReport(TMainForm& form)
{
    const QString path = qEnvironmentVariable("CV_KEY_OWNERS");
    if (path.isEmpty()) return;
    QTimer::singleShot(500, &form, [&form, path] {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        auto report = [&out](const QWidget& window, const QString& state) {
            const QString name = window.objectName().isEmpty() ? window.windowTitle() : window.objectName();
            // Buttons count also while disabled: they are enabled at other times.
            for (const platform::qt::KeyOwner& o : platform::qt::LiveKeyOwners(window, true))
                out.write((name + '\t' + state + '\t' + o.key.toString(QKeySequence::PortableText) + '\t' +
                           o.owner + '\n')
                              .toUtf8());
        };
        const int synthPages = form.SynthPageControl() ? form.SynthPageControl()->count() : 1;
        for (int page = 0; page < form.PageControl()->count(); ++page)
            for (int synth = 0; synth < synthPages; ++synth) {
                form.SetActivePage(page);
                if (form.SynthPageControl()) form.SynthPageControl()->setCurrentIndex(synth);
                QCoreApplication::processEvents();
                report(form, QString("page %1, synth page %2").arg(page).arg(synth));
            }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != &form && w->isWindow()) report(*w, "as created");
        out.close();
        form.close();
        QCoreApplication::quit();
    });
}

} // namespace

int main(int argc, char** argv)
{
    shell::ProgramLog log;
    banks::SfArkLoad(); // the bank unit's initialisation: sfArk banks open only with the library
    playback::RegisterBuiltInAsioDrivers(); // the driver list the synth panel's host reads
    log.ods("Application.Initialize...");
    shell::ui::TReportingApplication app(argc, argv); // exceptions of event handlers reach the report
    QApplication::setApplicationName("Corvalune2");
    QApplication::setApplicationDisplayName("Corvalune2");
    platform::qt::ProgramBus();

    const MainFormEnvironment env = MainFormEnvironment::FromSystem(QApplication::arguments().mid(1));
    for (const WindowCreation& window : ProgramWindows())
        window.create(env);
    if (!MainWindow->Terminating())
        shell::ui::InstallExceptionReport(MainWindow->Settings().iniFile, env.appPath + "Crash reports/");
    ConnectShellWindows(*MainWindow, env);
    MainWindow->Menus().askSaveChangedMidi = [] {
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
    if (!MainWindow->Terminating() && Transport) ConnectPianoRoll(*MainWindow, *Transport);
    if (!MainWindow->Terminating() && playback::ui::SynthForm)
        KeepPlayControlsBox(*MainWindow, editors::ui::InstallPlayControls(*MainWindow, *playback::ui::SynthForm));
    if (!MainWindow->Terminating()) mainwindow::ui::InstallTrackTools(*MainWindow, Transport);
    if (!MainWindow->Terminating())
        LendKeyboardToPreviews(*MainWindow,
                               editors::ui::InstallKeyboard(*MainWindow, mainwindow::ui::InstallLiveInput(*MainWindow)));
    if (!MainWindow->Terminating()) InstallPlayerPiano(*MainWindow);
    std::shared_ptr<ShellWindows> shellWindows;
    if (!MainWindow->Terminating()) shellWindows = InstallShellWindows(*MainWindow, env, &MainWindow->Menus());
    log.ods("Application.Run");

    int result = 1;
    if (!MainWindow->Terminating()) {
        MainWindow->show(); // runs the show handler
        if (MainWindow->Terminating()) {
            result = MainWindow->HandedOver() ? 0 : 1;
        } else {
            LoadVstCatalogue(*MainWindow);
            if (shellWindows) ShellWindowsShown(*shellWindows);
            ScheduleScreenshot(*MainWindow);
            ScheduleKeyReport(*MainWindow);
            result = app.exec();
        }
    }
    shell::ui::EndExceptionReport();
    shell::ui::ReleaseShellDialogs();
    if (shell::ui::SetupForm1) shell::ui::SetupForm1->SetVstCatalogue(nullptr);
    playback::vst::VstCatalogue = nullptr;
    if (playback::ui::SynthForm && playback::ui::SynthForm->Rack) playback::ui::SynthForm->Rack->buses.SetCatalogue(nullptr);
    Catalogue.reset();  // before the synth panel's host
    MainWindow.reset(); // windows go before the application object
    shellWindows.reset();
    banks::RemoveExtractedFiles();
    shell::ui::NotAllowedForm = nullptr;
    shell::ui::MessageHint = nullptr;
    shell::ui::fCustomMsgBox = nullptr;
    return result;
}
