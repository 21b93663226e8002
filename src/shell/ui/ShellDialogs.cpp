/*
 * Creates the other-options page, the settings window, the link to the external bank editor and
 * the about windows, and joins them to the main window with callbacks. InstallShellDialogs runs
 * the four steps in turn; each fills entries of the form's hooks, so menus and commands reach a
 * window without knowing its class. In the other direction the settings window's own callbacks
 * change the form, its menu items and the application. Playback is joined by a filler that copies
 * the settings controls into the run options. The page opener and the filler live outside the form
 * and keep a plain pointer to the settings window, so ReleaseShellDialogs has to take them back.
 */
#include "shell/ui/ShellDialogs.h"

#include "banks/Sf2Pool.h"
#include "engine/Render.h"
#include "mainwindow/SoundSources.h"
#include "mainwindow/ui/ArrangementMenus.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "playback/ui/SynthForm.h"
#include "playback/ui/VstPluginsDialog.h"
#include "shell/RunOptions.h"
#include "shell/SettingsKeys.h"
#include "shell/ui/AboutForm.h"
#include "shell/ui/DDEForm.h"
#include "mainwindow/ui/ScaleTuningForm.h"
#include "platform/qt/MessageBoxes.h"
#include "shell/ui/OtherOptionsForm.h"
#include "shell/ui/SetupForm.h"
#include "song/Common.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QSpinBox>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QWindow>

#include <memory>

namespace shell::ui {

using mainwindow::ui::MainFormEnvironment;
using mainwindow::ui::TMainForm;

namespace {

// Owned here; the settings window gets only the plain pointer through its environment, so this
// must last as long as that window may save.
std::unique_ptr<platform::Registry> Registry;
// The handle AddRunOptionsFiller returned, kept so that ReleaseShellDialogs can remove the same
// filler; 0 while none is registered.
int SetupFillerId = 0;

// Popup hints off: tool tips are swallowed program-wide.
class HintFilter : public QObject
{
  public:
    bool enabled = true;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning true ends the event's delivery, so the widget under the mouse never gets its
        // tool tip request; other events pass on.
        if (!enabled && event->type() == QEvent::ToolTip) return true;
        return QObject::eventFilter(watched, event);
    }
};

// Looks the action up by its Qt object name, not its visible text, so renaming an action breaks
// the link silently: the result is then nullptr, which the callers test for.
QAction* MenuItem(TMainForm& form, const char* name)
{
    return form.findChild<QAction*>(name);
}

void InstallOtherOptions(TMainForm& form)
{
    auto* page = new TOtherOptionsForm(form.Settings().iniFile, form.Song());
    form.SetSynthTabWindow(mainwindow::ui::SynthPage::OtherOptions, page);
    mainwindow::ui::MainFormHooks& h = form.Hooks();
    // A null argument stands for the default options; saveOtherOptions below sends its caller's
    // ini through the same SaveDefaultOptions.
    h.getDefaultOptions = [page] { page->GetDefaultOptions(nullptr); };
    h.saveDefaultOptions = [page] { page->SaveDefaultOptions(nullptr); };
    h.saveOtherOptions = [page](platform::MemIniFile* arr) { page->SaveDefaultOptions(arr); };
    page->showScaleTuning = [&form]() -> std::pair<std::string, int> {
        form.ShowScaleTuning();
        const mainwindow::ui::TScaleTuningForm* tuning = form.ScaleTuning();
        // With no tuning form the caller gets an empty scale name and root key index 0.
        if (!tuning) return {};
        return {tuning->cbTuningScales->currentText().toStdString(), tuning->clRootKey->currentIndex()};
    };
    page->Stabilize();
    // The Play menu's metronome switches the page's.
    if (QAction* metronome = MenuItem(form, "PlayMetronome")) {
        metronome->setChecked(page->cbMetronome->isChecked());
        // triggered comes from the user's choice and not from setChecked, so the toggled link
        // below can set the menu item without coming back here. Setting the box by code emits no
        // click either, hence the explicit call of its click handler.
        QObject::connect(metronome, &QAction::triggered, page, [page](bool on) {
            page->cbMetronome->setChecked(on);
            page->cbMetronomeClick();
        });
        QObject::connect(page->cbMetronome, &QCheckBox::toggled, metronome, &QAction::setChecked);
    }
}

void InstallSetup(TMainForm& form, const MainFormEnvironment& env)
{
    SetupEnvironment setupEnv;
    setupEnv.location = form.Settings();
    setupEnv.exePath = env.exePath;
    setupEnv.appPath = env.appPath;
    Registry = env.registryFile.empty() ? std::make_unique<platform::Registry>()
                                        : std::make_unique<platform::Registry>(env.registryFile);
    setupEnv.registry = Registry.get();
    // Borrowed from the synth panel, so that panel has to exist before this step; otherwise the
    // host stays null and there is no driver list.
    if (playback::ui::SynthForm) setupEnv.asioHost = playback::ui::SynthForm->ASIOHost.get();
    auto* setup = new TSetupForm1(setupEnv, &form);

    setup->assignToAllChanged = [&form](bool on) { form.AssignToAll = on; };
    setup->channelNumbersChanged = [&form] {
        if (form.Grid()) form.Grid()->viewport()->update();
    };
    setup->playControlsChanged = [&form](bool on) {
        if (QAction* item = MenuItem(form, "Playcontrols1"))
            item->setText(on ? "Do not show Play Controls" : "Show Play Controls");
    };
    // Installed on the application, the filter sees the events of every widget, not just the
    // form's. The form owns it, and Qt drops a filter when it is destroyed.
    auto* hints = new HintFilter;
    hints->setParent(&form);
    qApp->installEventFilter(hints);
    setup->hintsChanged = [hints, &form](bool on) {
        hints->enabled = on;
        if (QAction* item = MenuItem(form, "ShowPopupHints"))
            item->setText(on ? "Hide popup hints" : "Show popup hints");
    };
    // The Qt attribute is a negative one, hence the inversion: icons on means the attribute off.
    setup->menuIconsChanged = [](bool on) { QApplication::setAttribute(Qt::AA_DontShowIconsInMenus, !on); };
    // The tray icon is the main window's; the menu item and the settings box switch it together.
    setup->trayChanged = [&form](bool on) {
        form.MinimizetoTray1Click(on);
        if (QAction* item = MenuItem(form, "MinimizetoTray1")) {
            item->setChecked(on);
            item->setText(on ? "Minimize to Notification area" : "Do not Minimize to Notification area");
        }
    };
    // Reset and Restore: this run ends without writing anything into the settings the next run
    // starts from (the file was just renamed or restored).
    setup->restart = [&form, setup] {
        // Saving is switched off before anything else, so the new copy starts while this one can
        // no longer write. quit only asks the event loop to end, so control still returns to the
        // caller.
        form.EndWithoutSaving();
        if (setup->startAgain) setup->startAgain();
        QCoreApplication::quit();
    };
    setup->defaultSf2File = [] { return banks::DefaultSf2File; };
    setup->selectDefaultSf2 = [] { mainwindow::SetDefSf2FileClick(); };
    setup->defineOverrides = [&form] {
        if (QAction* item = MenuItem(form, "DefineSf2Overrides")) item->trigger();
    };
    setup->arrFolderChanged = [&form] { form.Menus().CreateOpenMenu(); };
    setup->midiInputAvailable = [&form](bool any) {
        if (form.Ui().btnRecord) form.Ui().btnRecord->setEnabled(any);
    };
    setup->enginePlaying = [] {
        // The pointer is loaded once, so the null test and the read of Playing concern the same
        // run.
        engine::TRender* r = engine::RenderThread.load();
        return r && r->Playing.load();
    };
    setup->engineUsesAsio = [] {
        engine::TRender* r = engine::RenderThread.load();
        return r && r->UseASIO;
    };
    // The states the options stand for take effect now, without writing anything.
    setup->hintsChanged(setup->cbShowPianoHints->isChecked());
    setup->menuIconsChanged(setup->cbShowMenuIcons->isChecked());
    setup->trayChanged(setup->cbMinimizeToTray->isChecked());
    form.AssignToAll = setup->cbAssignToAll->isChecked();
    if (form.Ui().btnRecord) form.Ui().btnRecord->setEnabled(setup->ListBox1->count() > 0);

    // A song that plays keeps its ports and buffers: their lists wait until it ends.
    QObject::connect(&form.Song(), &mainwindow::ui::SongSignals::playStateChanged, setup,
                     [setup](bool playing) { setup->EnableSome(!playing); });

    mainwindow::ui::MainFormHooks& h = form.Hooks();
    h.initAsio = [setup] { setup->InitAsio(); };
    form.Menus().selectFolder = [setup] { setup->SelArrFolderClick(); };
    h.showSettings = [setup] { setup->exec(); };
    h.showPopupHints = [setup](bool on) {
        // click() toggles the box and runs its handler as a user's click would, so it is used only
        // when the state differs; with hints already on, a request for on would otherwise turn
        // them off.
        if (setup->cbShowPianoHints->isChecked() != on) setup->cbShowPianoHints->click();
    };
    if (QAction* tray = MenuItem(form, "MinimizetoTray1"))
        QObject::connect(tray, &QAction::triggered, setup, [setup](bool on) { setup->cbMinimizeToTrayClick(true, on); });
    // The plug-in pages the VST commands ask for are the settings window's.
    playback::ui::SetVstPagesWindow([setup](QWidget*, playback::vst::VstKind page) {
        // The page is chosen first because exec does not return until the window closes. Any kind
        // other than Instruments opens the effects page.
        setup->ShowPage(page == playback::vst::VstKind::Instruments ? TSetupForm1::VstInstruments
                                                                    : TSetupForm1::VstEffects);
        setup->exec();
    });

    // Every run takes the ports, the live buffers and the low-latency driver from here.
    SetupFillerId = AddRunOptionsFiller([setup](engine::RenderOptions& o, engine::RenderPlugins&) {
        o.midiInputPort0 = setup->MidiInputPort0;
        o.midiInputPort1 = setup->MidiInputPort1;
        o.audioOutputPort = setup->AudioOutputPort;
        o.useAsio = setup->cbUseASIO->isChecked();
        o.asioDriverIndex = setup->ASIOOutputPort;
        o.asioOutputPair = setup->AsioOutputPair();
        // A combo box with nothing selected gives index -1, which becomes 0; an index of 6 would
        // become 4. The table therefore needs at least five entries.
        o.liveBufferFrames = kSmallBufferFrames[std::clamp(setup->cbSmallBuf->currentIndex(), 0, 4)];
        o.liveBufferCount = uint32_t(setup->edNumBuffers->value());
        o.channelNumbersFromOne = setup->cbChannelNumbers->isChecked();
        o.useMultiCores = setup->cbUseMultiCores->isChecked();
    });
}

void InstallEditorLink(TMainForm& form)
{
    auto* link = new TDDEForm(TDDEForm::DefaultPaths(), &form);
    link->repaintGrid = [&form](bool) {
        if (form.Grid()) form.Grid()->viewport()->update();
    };
    mainwindow::ui::MainFormHooks& h = form.Hooks();
    h.quilletRunning = [link] { return link->EditorRunning(); };
    h.openInQuillet = [link](std::shared_ptr<banks::TSf2Riff> bank, int bankNr, int preset) {
        QString error;
        // A failure that comes without a text is passed over silently; only one with a message
        // opens a box.
        if (!link->OpenFileInQuillet(std::move(bank), uint16_t(bankNr), uint16_t(preset), &error) &&
            !error.isEmpty())
            platform::qt::MessageBoxes::Info(error);
    };
}

// Shows the version notes once, when the main window is first activated after a new version's
// first start.
class VersionNotesOnce : public QObject
{
  public:
    VersionNotesOnce(TMainForm& form, TAboutVersionForm& notes) : QObject(&form), form_(form), notes_(notes)
    {
        form.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &form_ && event->type() == QEvent::WindowActivate && form_.ShowVersionNotes) {
            // Cleared before the notes open, since closing them activates the main window again
            // and would otherwise show them a second time.
            form_.ShowVersionNotes = false;
            // Queued, so the activation event is finished before exec starts its own event loop.
            QMetaObject::invokeMethod(
                &notes_, [this] { notes_.exec(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    TMainForm& form_;
    TAboutVersionForm& notes_;
};

void InstallAbout(TMainForm& form, const MainFormEnvironment& env)
{
    auto* about = new TAboutForm(form.Settings().iniFile, &form);
    about->statusText = [&form](const QString& text) { form.StatusText(0, text); };
    form.Hooks().runUpdateCheck = [about] { about->RunDailyCheck(); };
    auto* notes = new TAboutVersionForm(env.FindProgramFile("New2.html"), &form);
    form.Hooks().showVersionNotes = [notes] { notes->exec(); };
    form.Hooks().showAbout = [about] { about->exec(); };
    // Not lost although no pointer is kept: the constructor makes the form its parent and installs
    // it as the form's event filter.
    new VersionNotesOnce(form, *notes);
}

} // namespace

void InstallShellDialogs(TMainForm& form, const MainFormEnvironment& env)
{
    // A form that is already ending gets no dialogs, so its hooks stay as they were.
    if (form.Terminating()) return;
    InstallOtherOptions(form);
    InstallSetup(form, env);
    InstallEditorLink(form);
    InstallAbout(form, env);
}

// Undoes what InstallSetup registered outside the form. Call it while no run is being started and
// before the settings window is gone, as both callbacks use that window; after it the window's
// registry pointer must not be used.
void ReleaseShellDialogs()
{
    playback::ui::SetVstPagesWindow(nullptr);
    RemoveRunOptionsFiller(SetupFillerId);
    SetupFillerId = 0;
    Registry.reset();
}

} // namespace shell::ui
