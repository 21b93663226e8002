// The main window's pages and commands: the page-change rules, the enabling of the track and
// play commands, the View, Edit, SF2-Tools and Help commands, the tray icon, and the start of the
// companion SoundFont editor. The track edit and pan-spread windows are created here.
#include "mainwindow/ui/MainForm.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "engine/Render.h"
#include "mainwindow/Assign.h"
#include "mainwindow/ButtonStates.h"
#include "mainwindow/TrackTexts.h"
#include "mainwindow/ui/MixerPanel.h"
#include "mainwindow/ui/PanSpreadForm.h"
#include "mainwindow/ui/ScreenCursors.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TrackEditForm.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"
#include "playback/vst/VstCatalogue.h"
#include "shell/SettingsKeys.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindowStateChangeEvent>

#include <unordered_map>

namespace mainwindow::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;
namespace keys = shell::keys;

namespace {

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The open bank that holds a preset, found without reading the preset (its bank may be gone).
const banks::TSf2Riff* BankOfPreset(const banks::RPresetData* preset)
{
    // The preset pointer is compared by address with each bank's Presets array and never read
    // through, because the bank that owned it may be gone. A null preset matches no bank.
    auto holds = [preset](const std::shared_ptr<banks::TSf2Riff>& bank) {
        // The range is half open: in a bank of 3 presets, data() to data() + 2 match and data() +
        // 3 does not. An empty bank is passed over before its array is used.
        return bank && !bank->Presets.empty() && preset >= bank->Presets.data() &&
               preset < bank->Presets.data() + bank->Presets.size();
    };
    if (holds(banks::DefaultSf2)) return banks::DefaultSf2.get();
    if (banks::Sf2Pool)
        for (const auto& bank : banks::Sf2Pool->Sf2List())
            if (holds(bank)) return bank.get();
    // A track's program holds its bank by shared pointer, so a bank can be found here even when it
    // is neither the default bank nor in the pool's list. Track numbers start at 1.
    for (int t = 1; t <= song::NumTracks; ++t)
        for (const song::TProgsRec& p : song::Tracks[t].Progs)
            if (holds(p.Sf2)) return p.Sf2.get();
    return nullptr;
}

// Ends a folder in one slash so that a file name can be appended: "a/b" becomes "a/b/", while
// "a/b/" and the empty string come back unchanged.
std::string WithSlash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// A menu item whose command belongs to another window: enabled once that window's hook is set.
struct HookedItem
{
    const char* name;
    const char* caption;
    QKeySequence key;
    // Names which hook to use rather than holding a copy of it, so a hook that is set after the
    // menu was built is still found.
    std::function<void()> MainFormHooks::*hook;
};

} // namespace

// ---- the windows of the tracks page ------------------------------------------------------------

void TMainForm::CreateTrackWindows()
{
    // The constructor goes on when there is no settings file, so this can run without one. No
    // windows and no connections are made then, and PanSpreadCommand and EnableButtons1 test the
    // two window pointers before use.
    if (!settings_.ok) return;
    LoadScreenCursors();
    panSpread_ = new TPanSpreadDefaultsForm(settings_.iniFile, this);
    // Needs the mixer to exist already: the constructor creates mixer_ before it calls
    // CreateTrackWindows.
    if (mixer_) mixer_->panSpreadCommand = [this] { PanSpreadCommand(); };
    trackEdit_ = new TTrackEditForm(*this);
    SetSynthTabWindow(SynthPage::TrackEdit, trackEdit_);

    // The track and play commands follow the focused track and the play state.
    connect(song_, &SongSignals::trackFocused, this, [this] { EnableButtons1(); });
    // Track 0 stands for the focused track, and the stopping flag is the reverse of the new play
    // state: a change to false calls EnableButtons1(0, true).
    connect(song_, &SongSignals::playStateChanged, this,
            [this](bool playing) { EnableButtons1(0, !playing); });
    connect(song_, &SongSignals::songOpened, this, [this] { EnableButtons1(); });
    connect(song_, &SongSignals::rowsChanged, this, [this] { EnableButtons1(); });
    // These kinds of change touch the instrument, channel and audio data that EnableButtons1 reads
    // from the track's row. Other changes to a track cause no refresh from here.
    connect(song_, &SongSignals::trackChanged, this, [this](int, TrackValue what) {
        if (what == TrackValue::SoundSource || what == TrackValue::Channel || what == TrackValue::Audio)
            EnableButtons1();
    });
    // The user sees where the arrangement went.
    connect(song_, &SongSignals::arrangementSaved, this,
            [this](const QString& file) { StatusText(0, "Saved arrangement " + file); });
}

void TMainForm::PanSpreadCommand()
{
    if (!panSpread_) return;
    TTracksGrid* grid = ui_.TrackInfoGrid;
    // The qualified name is needed: a plain PanSpreadCommand would find this member first, not the
    // free function that does the work. That function gets the focused track and a test for the
    // selected ones.
    mainwindow::ui::PanSpreadCommand(*panSpread_, grid->GetFocusedTrack(),
                                     [grid](int t) { return grid->IsTrackSelected(t) > 0; });
}

// ---- enabling ----------------------------------------------------------------------------------

void TMainForm::EnableButtons1(int track, bool stopping)
{
    // Works in three steps: it copies the track's and the player's state into two plain records,
    // lets ComputeButtonStates turn them into name and state pairs, then applies those to the
    // controls with matching object names. Renaming a control therefore takes it out of this
    // scheme.
    try {
        mainwindow::SetProgramCaption();
        if (track == 0) track = ui_.TrackInfoGrid->GetFocusedTrack();
        ButtonTrack t;
        // Track rows run from 1 to NumTracks. For a number outside that range the table is not
        // read, and t keeps its initial values with exists false.
        t.exists = track >= 1 && track <= song::NumTracks;
        if (t.exists) {
            const song::TrackInfoRec& row = song::Tracks[track];
            t.audio = static_cast<bool>(row.AudioData);
            t.midiChnl = row.MidiChnl;
            t.midiOutPort = row.MidiOutPort;
            t.simpleTrack = mainwindow::SimpleTrack(track);
            t.hasVsti = static_cast<bool>(row.VSTInstrument);
            t.multiChnl = row.MultiChnl;
            // An armed track of 0 means that none is armed, and then an audio track can be armed.
            // With track 3 armed, track 3 stays armable but track 5 does not.
            const int armed = hooks_.armedTrack ? hooks_.armedTrack() : 0;
            t.armable = t.audio && (armed == 0 || armed == track);
        }
        ButtonPlayState p;
        // The pointer is loaded once, so that engineExists and engineLive describe the same
        // engine.
        engine::TRender* engine = engine::RenderThread.load();
        p.isPlaying = document_.Playing();
        p.liveInput = liveMidiInput_;
        p.engineExists = engine != nullptr;
        // Live means an engine in some mode other than playing a MIDI file, so an engine that
        // plays a song gives false here.
        p.engineLive = engine && engine->PlayMode.load() != engine::PlayModes::PlayMidiFile;
        p.stopping = stopping;
        p.fileOpen = !MidiFileName.empty();
        p.previewPlaying = hooks_.previewPlaying && hooks_.previewPlaying();
        p.arrHasMidiData = mainwindow::SongFiles.ArrHasMidiData;
        p.tracksPage = ui_.PageControl1->currentIndex() == static_cast<int>(MainPage::PlugAndPlay);
        p.audioOutputPort = audioOutputPort_;
        // The hook has the first say, then the catalogue if one has been made, and otherwise the
        // count is 0.
        p.numVstEffects = hooks_.numVstEffects                ? hooks_.numVstEffects()
                          : playback::vst::VstCatalogue ? playback::vst::VstCatalogue->NumVSTeffs
                                                        : 0;

        // Plain names go to every control of that name; "Window.control" only inside that window.
        std::unordered_map<std::string_view, bool> states;
        // Keyed by the part after the dot, so a control name is tied to one window at a time. The
        // keys of both maps are views: the names that ComputeButtonStates hands out must outlive
        // the loop below.
        std::unordered_map<std::string_view, std::pair<std::string_view, bool>> scoped;
        for (const auto& [name, on] : ComputeButtonStates(t, p)) {
            // The name is cut at its first dot: "W.btnX" becomes the key "btnX" with window "W",
            // while "btnX" alone goes into the plain map.
            const size_t dot = name.find('.');
            if (dot == std::string_view::npos)
                states[name] = on;
            else
                scoped[name.substr(dot + 1)] = {name.substr(0, dot), on};
        }
        // Climbs from the object's parent to the root, so an object does not count as being inside
        // itself. Names are compared as UTF-8 bytes.
        auto inWindow = [](QObject* o, std::string_view window) {
            for (QObject* a = o->parent(); a; a = a->parent())
                if (a->objectName().toUtf8() ==
                    QByteArray(window.data(), static_cast<qsizetype>(window.size())))
                    return true;
            return false;
        };
        auto setEnabled = [](QObject* o, bool on) {
            // A QMenu is also a QWidget, so it has to be tested first. For a menu the state goes
            // to the actions in it, and the menu's own enabled state is left alone.
            if (auto* menu = qobject_cast<QMenu*>(o)) {
                for (QAction* a : menu->actions())
                    a->setEnabled(on);
            } else if (auto* a = qobject_cast<QAction*>(o)) {
                a->setEnabled(on);
            } else if (auto* w = qobject_cast<QWidget*>(o)) {
                w->setEnabled(on);
            }
        };
        // Every window's controls of those names (the track edit window may float on its own).
        QList<QWidget*> roots{this};
        // A window that is both a child of this one and top level gets visited twice. That does no
        // harm, since the second visit sets the same states again.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != this && !roots.contains(w)) roots << w;
        for (QWidget* root : roots) {
            auto apply = [&](QObject* o) {
                const QByteArray bytes = o->objectName().toUtf8();
                // Objects without a name cannot be meant by an entry, so they are passed over
                // early.
                if (bytes.isEmpty()) return;
                const std::string_view name(bytes.constData(), static_cast<size_t>(bytes.size()));
                if (const auto it = states.find(name); it != states.end()) setEnabled(o, it->second);
                // This comes after the plain lookup, so where both maps know a name, the state
                // scoped to the window wins.
                if (const auto it = scoped.find(name); it != scoped.end() && inWindow(o, it->second.first))
                    setEnabled(o, it->second.second);
            };
            apply(root);
            // Searching for QObject rather than QWidget also brings up the actions, which are not
            // widgets.
            for (QObject* o : root->findChildren<QObject*>())
                apply(o);
        }
        // A track played by a VST instrument chooses its instrument's programs.
        const QString presetCaption = t.exists && t.hasVsti ? "VSTI Prog" : "SF2 Preset";
        if (QToolButton* b = ui_.TrackInfoGrid->HeaderButton("btnSelPreset")) b->setText(presetCaption);
        if (trackEdit_) trackEdit_->btnSelPreset->setText(t.exists && t.hasVsti ? "VSTI Prog" : "Preset");
    } catch (const std::exception&) {
        // An exception ends the refresh where it stands: controls already handled keep their new
        // state, the others keep the old one.
        Trace("?");
    }
}

// ---- pages -------------------------------------------------------------------------------------

void TMainForm::EndKeyboardEngine()
{
    // Once keyboardEngineRunning is set, the hooks own the matter and the direct way below is not
    // tried, not even when endKeyboardEngine is empty.
    if (hooks_.keyboardEngineRunning) {
        if (hooks_.keyboardEngineRunning() && hooks_.endKeyboardEngine) hooks_.endKeyboardEngine();
        return;
    }
    engine::TRender* r = engine::RenderThread.load();
    // Only an engine in keyboard mode is ended here. One that plays a song or runs in another mode
    // is left running.
    if (!r || r->PlayMode.load() != engine::PlayModes::PlayKeyboard) return;
    platform::qt::PumpFor(250);
    r->Stop();
    // The engine counts as gone when RenderThread reads null, not when Stop returns, so the wait
    // is for the pointer. Events keep being handled meanwhile.
    platform::qt::WaitPumping([] { return engine::RenderThread.load() == nullptr; }, 5, 5000);
}

// Runs after a tab change by the user, through SetActivePage even when the page stays the same,
// and from MsgStartupOpen. The order matters: the preset views are put right first, then the
// keyboard engine ends, and the button states and the signal come last.
void TMainForm::PageControl1Change()
{
    const int page = ui_.PageControl1->currentIndex();
    const int track = ui_.TrackInfoGrid->GetFocusedTrack();
    // The preset views show the focused track's current preset.
    if (track >= 1 && track <= song::NumMidiTracks && !song::Tracks[track].Progs.empty()) {
        song::TrackInfoRec& t = song::Tracks[track];
        // Puts a stale program number back into range, in the song's own table: with 2 programs, a
        // currProg of 2 becomes 0.
        if (t.currProg >= t.Progs.size()) t.currProg = 0;
        banks::RPresetData* preset = t.Progs[t.currProg].PPreset;
        if (preset != Assigning.CurrPresetData) {
            Assigning.CurrPresetData = preset;
            // The instruments shown belonged to the previous preset, so an open Instruments tab
            // gives way to the new preset's data. Other tabs stay.
            if (ui_.SynthPageControl->currentIndex() == static_cast<int>(SynthPage::Instruments))
                ui_.SynthPageControl->setCurrentIndex(static_cast<int>(SynthPage::PresetData));
        }
        // Cleared even when the preset has not changed, so the instrument choice does not survive
        // a page change on a track with programs.
        Assigning.CurrInstData = nullptr;
    }
    // CurrPresetData may point into a bank that has been closed, so its bank is looked up by
    // address. The preset is dropped when no open bank holds it or when the bank's file is no
    // longer on disk.
    const banks::TSf2Riff* shownBank = BankOfPreset(Assigning.CurrPresetData);
    if (Assigning.CurrPresetData && (!shownBank || !platform::FileExists(shownBank->FileName))) {
        Assigning.CurrPresetData = nullptr;
        // The tabs after VuMeters, PresetData and Instruments, have nothing left to show, so the
        // view falls back to the synth rack.
        if (ui_.SynthPageControl->currentIndex() > static_cast<int>(SynthPage::VuMeters))
            ui_.SynthPageControl->setCurrentIndex(static_cast<int>(SynthPage::SynthRack));
    }
    EndKeyboardEngine();

    const bool tracksPage = page == static_cast<int>(MainPage::PlugAndPlay);
    if (page <= static_cast<int>(MainPage::MidiEvents) && hooks_.hideGigaDimensions)
        hooks_.hideGigaDimensions();
    ui_.pmTrackExtras->setEnabled(tracksPage);
    ui_.pmTracksInfo->setEnabled(tracksPage);
    // Their keys act on the tracks page only.
    for (QMenu* menu : {ui_.pmTracksInfo, ui_.pmTrackExtras})
        for (QAction* a : menu->actions())
            a->setEnabled(tracksPage);
    try {
        if (tracksPage) {
            SetDefVolAndPan();
            // The grid takes the focus only in a visible window, which matters because pages are
            // also set while the program starts.
            if (isVisible()) ui_.TrackInfoGrid->setFocus();
        } else if (page == static_cast<int>(MainPage::PianoRoll)) {
            if (hooks_.pianoRollPageShown) hooks_.pianoRollPageShown();
        } else if (page == static_cast<int>(MainPage::Files)) {
            if (hooks_.filesPageShown) hooks_.filesPageShown();
        }
    } catch (...) {
        // a focus that cannot be given is no error
    }
    // Called with false as well as true: the window is shown only if the option is on and a song
    // plays, and hidden in the other cases.
    if (hooks_.showPlayControlsWindow)
        hooks_.showPlayControlsWindow(hooks_.playControlsOn && hooks_.playControlsOn() &&
                                      document_.Playing());
    // Runs after the menu actions were switched above, so its states have the last word for the
    // controls it names.
    EnableButtons1();
    emit pageChanged(page);
}

void TMainForm::SynthPageControlChange(bool fromUser)
{
    if (hooks_.hideGigaDimensions) hooks_.hideGigaDimensions();
    const int page = ui_.SynthPageControl->currentIndex();
    // Only the pages up to VuMeters get a dockable in SetSynthTabWindow, so the last two cannot be
    // moved to a window of their own.
    ui_.btnShowtabWindow->setEnabled(page != static_cast<int>(SynthPage::PresetData) &&
                                     page != static_cast<int>(SynthPage::Instruments));
    const int track = fromUser ? ui_.TrackInfoGrid->GetFocusedTrack() : ui_.TrackInfoGrid->GetFocusedTrack();
    if (hooks_.synthPageShown) hooks_.synthPageShown(page, track);
}

// ---- menus -------------------------------------------------------------------------------------

void TMainForm::BuildCommandMenus()
{
    const HookedItem viewItems[] = {
        {"ViewKeyboard", "Show Virtual Midi Keyboard", QKeySequence(Qt::CTRL | Qt::Key_K),
         &MainFormHooks::showKeyboard},
        {"mnuShowPlayerPiano", "Show Player Piano", {}, &MainFormHooks::showPlayerPiano},
        {"Playcontrols1", "Show Play Controls", {}, &MainFormHooks::togglePlayControls},
    };
    const HookedItem helpItems[] = {
        {"About1", "About", {}, &MainFormHooks::showAbout},
        {"AboutThisVersion", "About this version...", {}, &MainFormHooks::showVersionNotes},
    };
    // Pairs each action with its hook so that refresh can set the enabled states later.
    std::vector<std::pair<QAction*, std::function<void()> MainFormHooks::*>> hooked;
    // With no action given in before, insertAction appends to the end of the menu. The new item
    // starts disabled until refresh finds its hook set.
    auto add = [&](QMenu* menu, const HookedItem& item, QAction* before = nullptr) {
        auto* a = new QAction(item.caption, menu);
        a->setObjectName(item.name);
        a->setShortcut(item.key);
        a->setEnabled(false);
        menu->insertAction(before, a);
        // The hook is read at the time of the click, so a hook replaced later is the one that
        // runs, and an empty one does nothing.
        connect(a, &QAction::triggered, this, [this, hook = item.hook] {
            if (hooks_.*hook) (hooks_.*hook)();
        });
        hooked.emplace_back(a, item.hook);
        return a;
    };
    QMenu* view = ui_.mnuView;
    // This is the Tracks item from BuildMenus. The new items are inserted before it one by one, so
    // they stand above it in the order of the code.
    QAction* first = view->actions().value(0);
    for (const HookedItem& item : viewItems)
        add(view, item, first);
    QAction* hints = new QAction("Show popup hints", view);
    hints->setObjectName("ShowPopupHints");
    hints->setCheckable(true);
    hints->setChecked(true);
    view->insertAction(first, hints);
    connect(hints, &QAction::triggered, this, [this](bool on) {
        if (hooks_.showPopupHints) hooks_.showPopupHints(on);
    });
    QAction* tray = new QAction("Minimize to the Notification Area", view);
    tray->setObjectName("MinimizetoTray1");
    tray->setCheckable(true);
    view->insertAction(first, tray);
    connect(tray, &QAction::triggered, this, &TMainForm::MinimizetoTray1Click);
    // Divides the items added here from the Tracks item that follows them.
    view->insertSeparator(first);

    QAction* setup = new QAction("Setup and Options", ui_.mnuEdit);
    setup->setObjectName("SetupandOptions1");
    setup->setShortcut(Qt::Key_F5);
    ui_.mnuEdit->addSeparator();
    ui_.mnuEdit->addAction(setup);
    connect(setup, &QAction::triggered, this, &TMainForm::btnSetupClick);
    connect(ui_.btnSetup, &QToolButton::clicked, this, &TMainForm::btnSetupClick);

    QAction* quillet = ui_.mnuTools->addAction("Quillet");
    quillet->setObjectName("mnuQuillet");
    connect(quillet, &QAction::triggered, this, &TMainForm::mnuQuilletClick);

    QMenu* help = ui_.mnuHelp;
    // The help file item goes above the existing first item, while the About items are appended
    // below it.
    QAction* firstHelp = help->actions().value(0);
    QAction* helpFile = new QAction("Corvalune Help", help);
    helpFile->setObjectName("Help2");
    help->insertAction(firstHelp, helpFile);
    connect(helpFile, &QAction::triggered, this, &TMainForm::Help2Click);
    for (const HookedItem& item : helpItems)
        add(help, item);

    connect(ui_.btnShowKeyBoard, &QToolButton::clicked, this, [this] {
        if (hooks_.showKeyboard) hooks_.showKeyboard();
    });
    connect(ui_.btnPlayerPiano, &QToolButton::clicked, this, [this] {
        if (hooks_.showPlayerPiano) hooks_.showPlayerPiano();
    });

    // Items of windows that are not there yet stay off; captions follow their windows' state.
    auto refresh = [this, hooked, setup] {
        for (auto [action, hook] : hooked)
            action->setEnabled(static_cast<bool>(hooks_.*hook));
        setup->setEnabled(static_cast<bool>(hooks_.showSettings));
        ui_.btnSetup->setEnabled(static_cast<bool>(hooks_.showSettings));
        if (QAction* controls = findChild<QAction*>("Playcontrols1"))
            controls->setText(hooks_.playControlsOn && hooks_.playControlsOn() ? "Do not show Play Controls"
                                                                               : "Show Play Controls");
    };
    // Opening a menu brings its items up to date. A shortcut opens no menu, so it depends on the
    // state left by the last refresh, which page changes also trigger.
    for (QMenu* menu : {ui_.mnuView, ui_.mnuEdit, ui_.mnuHelp})
        connect(menu, &QMenu::aboutToShow, this, refresh);
    connect(this, &TMainForm::pageChanged, this, refresh);
    refresh();
}

// ---- tray --------------------------------------------------------------------------------------

void TMainForm::BuildTray()
{
    if (!settings_.ok) return;
    const platform::MemIniFile ini(settings_.iniFile);
    // These two settings are read before the tray is looked for, because EnableButtons1 needs the
    // audio port on systems without a tray too.
    minimizeToTray_ = shell::ReadBool(ini, keys::MinimizeToTray);
    audioOutputPort_ = shell::ReadInt(ini, keys::AudioOutputPort);
    // BuildCommandMenus must have run, or there is no item to find. setChecked does not emit
    // triggered, so the setting is not written back here.
    if (QAction* item = findChild<QAction*>("MinimizetoTray1")) item->setChecked(minimizeToTray_);
    // Without a system tray tray_ is not created. The handlers below test it, and the window then
    // minimises as usual.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    // The icon is created but not shown. MinimizetoTray1Click shows it when the option is switched
    // on, and changeEvent when the window is minimised.
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setObjectName("LMDTrayIcon");
    tray_->setToolTip("Corvalune2");
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick) LMDTrayIconDblClick();
    });
}

void TMainForm::LMDTrayIconDblClick()
{
    // A hidden or minimised window is restored and brought to the front. A visible one is hidden,
    // provided there is an icon to bring it back.
    if (!isVisible() || isMinimized()) {
        showNormal();
        raise();
        activateWindow();
    } else if (tray_) {
        hide();
    }
}

void TMainForm::MinimizetoTray1Click(bool on)
{
    minimizeToTray_ = on;
    if (tray_) tray_->setVisible(on);
    // The choice is stored at once rather than with the other settings at the close.
    if (settings_.ok) {
        platform::IniFile ini(settings_.iniFile);
        shell::WriteBool(ini, keys::MinimizeToTray, on);
    }
}

void TMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Acts when the window has just been minimised, with the option on and a tray icon made. Other
    // state changes, such as maximising, pass through.
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !minimizeToTray_ || !tray_) return;
    // The icon must be visible before the window is hidden, or the user would have nothing to
    // bring the window back with.
    tray_->show();
    QTimer::singleShot(0, this, &QWidget::hide); // the minimised window goes to the notification area
}

// ---- commands ----------------------------------------------------------------------------------

void TMainForm::btnSetupClick()
{
    // If a stop has already been requested, the keyboard engine is not ended a second time here.
    if (!engine::StopRequested.load()) EndKeyboardEngine();
    if (hooks_.showSettings) hooks_.showSettings();
}

void TMainForm::Help2Click()
{
    const std::string file = env_.FindProgramFile("Corvalune.chm");
    if (!file.empty()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(Q(file)));
        return;
    }
    const platform::MemIniFile ini(settings_.iniFile);
    const std::string page = shell::ReadString(ini, keys::HelpPage);
    QString text = "Help file Corvalune.chm could not be located.";
    // rfind with position 0 tests for a prefix. An empty setting, or one that begins with another
    // scheme, leaves the message at its first sentence.
    if (page.rfind("https://", 0) == 0) text += "\nGo and download it from " + Q(page) + "!";
    MessageBoxes::Error(text);
}

void TMainForm::mnuQuilletClick()
{
    const int track = ui_.TrackInfoGrid->GetFocusedTrack();
    if (track < 1 || track > song::NumMidiTracks) return;
    const song::TrackInfoRec& t = song::Tracks[track];
    // A program number out of range gives null here instead of being reset, so a track without
    // programs ends in the message below.
    const song::TProgsRec* p = t.currProg < t.Progs.size() ? &t.Progs[t.currProg] : nullptr;
    if (!p || !p->Sf2 || (p->Sf2->FileType != banks::ftSf2 && p->Sf2->FileType != banks::ftSfArk)) {
        MessageBoxes::Info("Invalid file type for Quillet");
        return;
    }
    const std::string bankFile = p->Sf2->FileName;
    // An editor that is already running gets the bank object itself with the bank and preset
    // numbers, and no second process is started.
    if (hooks_.quilletRunning && hooks_.quilletRunning() && hooks_.openInQuillet) {
        hooks_.openInQuillet(p->Sf2, p->ArrBank, p->ArrPreset);
        return;
    }
    // The editor's folder is remembered in the registry; the user finds it once.
    std::unique_ptr<platform::Registry> registry =
        env_.registryFile.empty() ? std::make_unique<platform::Registry>()
                                  : std::make_unique<platform::Registry>(env_.registryFile);
    // Without a stored path the search starts in the program's own folder.
    const std::string folder = registry->ReadString("HKCU\\Software\\Quillet", "Path").value_or(env_.exePath);
    std::string editor;
    // The first name that exists in the folder wins. The different spellings matter on file
    // systems that distinguish upper and lower case.
    for (const char* name : {"Quillet", "quillet", "Quillet.exe"})
        if (platform::FileExists(WithSlash(folder) + name)) {
            editor = WithSlash(folder) + name;
            break;
        }
    if (editor.empty()) {
        const QString chosen = MessageBoxes::AskFileName(
            {"Find Quillet.exe", Q(env_.exePath), "Quillet.exe", "Programs (*)|*", false});
        // Cancelling or naming a missing file starts nothing and leaves the registry as it was.
        if (chosen.isEmpty() || !platform::FileExists(chosen.toStdString())) return;
        editor = chosen.toStdString();
        // Only the folder is stored, so next time the editor is found there under one of the three
        // names above, and otherwise the user is asked again.
        registry->WriteString("HKCU\\Software\\Quillet", "Path",
                              WithSlash(QFileInfo(chosen).absolutePath().toStdString()));
    }
    // The number goes into the last argument: 12 gives "/FM12", and without the hook it is "/FM0".
    // The one before it carries bank and preset, so bank 0 and preset 5 give "/0:5".
    const int64_t link = hooks_.quilletLinkId ? hooks_.quilletLinkId() : 0;
    // An argument list: nothing in the bank's name can change the command.
    const QStringList arguments{Q(bankFile), QString("/%1:%2").arg(p->ArrBank).arg(p->ArrPreset),
                                QString("/FM%1").arg(link)};
    // The hook replaces the start of the process entirely. Without it the editor runs detached and
    // does not end with this program.
    if (hooks_.startProgram)
        hooks_.startProgram(Q(editor), arguments, Q(env_.exePath));
    else
        QProcess::startDetached(Q(editor), arguments, Q(env_.exePath));
}

} // namespace mainwindow::ui
