/*
 * Builds the main window, carries the program through its start and its close, and routes keys,
 * dropped files and messages. The constructor makes the frame and menus, has FormCreate load the
 * settings and then creates the helpers that need them; the rest of the start waits in FormShow
 * for the first show. Requests to open a file meet in MidiFileName and ArrFilename, references
 * into the shared SongFiles, and go on through OpenFile. Work done elsewhere is reached through
 * the optional callbacks in hooks_. The flags startedUp_, terminating_ and closed_ keep the start
 * and the close from running again.
 */
#include "mainwindow/ui/MainForm.h"

#include "mainwindow/ui/GridOpenHost.h"

#include "banks/Sf2Pool.h"
#include "engine/Render.h"
#include "mainwindow/MixerValues.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/RemoteMessages.h"
#include "mainwindow/SoundSources.h"
#include "mainwindow/ui/ArrangementMenus.h"
#include "mainwindow/ui/AssignWindows.h"
#include "mainwindow/ui/ColorSchemes.h"
#include "mainwindow/ui/MixerPanel.h"
#include "mainwindow/ui/ProgramMenusUi.h"
#include "mainwindow/ui/ScaleTuningForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TabDockable.h"
#include "mainwindow/ui/TrackCommands.h"
#include "mainwindow/ui/TrackRowCommands.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/QtMessageBus.h"
#include "platform/qt/Waits.h"
#include "playback/vst/VstHost.h"
#include "shell/SettingsKeys.h"
#include "song/Common.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace mainwindow::ui {

namespace keys = shell::keys;
using platform::qt::Answer;
using platform::qt::MessageBoxes;

namespace {

// A single ampersand marks the shortcut letter, and a doubled one shows as a real ampersand. The
// order has to match MainPage, kPageNames and the Alt+1 to Alt+4 keys in FormKeyDown.
const char* const kPageCaptions[4] = {"&1 Files / Folders", "&2 Pianoroll", "&3 Midi events",
                                      "&4 Plug && Play"};
const char* const kPageNames[4] = {"tabPlayList", "tabPianoRoll", "tabEvents", "tabTracksInfo"};
// Indexed by SynthPage like kSynthNames below, so both lists change together with the enum.
const char* const kSynthCaptions[kSynthPages] = {"Synth Rack", "Track Edit",  "Other options",
                                                 "VU Meters",  "Preset data", "Instruments"};
const char* const kSynthNames[kSynthPages] = {"tabSynthRack", "tabTrackedit",  "tabMoreOptions",
                                              "tabVUMeters",  "tabPresetData", "tabSplits"};
// The windows that can float, with their [Floating tabs] keys, in the order they are restored.
const std::pair<SynthPage, const shell::SettingKey*> kFloatingKeys[] = {
    {SynthPage::SynthRack, &keys::FloatingSynth},
    {SynthPage::TrackEdit, &keys::FloatingTrackEdit},
    {SynthPage::OtherOptions, &keys::FloatingMoreOptions},
    {SynthPage::VuMeters, &keys::FloatingVuMeters},
};

// Reads a clock that does not jump when the system time is changed. The value has no meaning as a
// date; only differences, such as the time since startTick_, are used.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// An empty name counts as a missing file and does not reach the file system.
bool Exists(const std::string& file)
{
    return !file.empty() && platform::FileExists(file);
}

QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// A stand-in shown in a tab until its window is built.
QWidget* Placeholder(const QString& title)
{
    auto* w = new QWidget;
    w->setWindowTitle(title);
    auto* layout = new QVBoxLayout(w);
    auto* label = new QLabel(title, w);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return w;
}

// Tells whether plain keys belong to the control, so that FormKeyDown leaves Space, Home and
// Delete to text boxes. A combo box counts only if its text can be edited, and null gives false.
bool AcceptsText(const QWidget* w)
{
    if (!w) return false;
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(w);
    return combo && combo->isEditable();
}

QToolButton* ToolButton(QToolBar* bar, const char* name, const QString& caption)
{
    auto* b = new QToolButton(bar);
    // The object name is more than a label: EnableButtons1 finds the controls it switches by this
    // name.
    b->setObjectName(name);
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addWidget(b);
    return b;
}

} // namespace

// ---- environment and bank pool ----------------------------------------------------------

MainFormEnvironment MainFormEnvironment::FromSystem(const QStringList& arguments)
{
    MainFormEnvironment env;
    env.exePath = platform::ExePath();
    env.appPath = platform::AppPath();
    env.documentsPath = platform::DocumentsPath();
    env.dataPath = platform::DataPath();
    env.shareDir = platform::ShareDir();
    env.socketPath = platform::qt::DefaultSocketPath();
    env.arguments = arguments;
    env.systemGmBanks = platform::SystemGmBanks();
    return env;
}

std::string MainFormEnvironment::FindProgramFile(const std::string& name) const
{
    // The first folder that has the file wins. Folder and name are joined as they are, so the
    // folders must end in a separator, and an empty result means the file was found in none of
    // them.
    for (const std::string& folder : {appPath, exePath, shareDir})
        if (!folder.empty() && platform::FileExists(folder + name)) return folder + name;
    return {};
}

// ---- creation ---------------------------------------------------------------------------

TMainForm::TMainForm(MainFormEnvironment environment, std::unique_ptr<BankPoolPort> pool, QWidget* parent)
    : QMainWindow(parent), MidiFileName(mainwindow::SongFiles.MidiFileName),
      ArrFilename(mainwindow::SongFiles.ArrFilename), MidiPath(mainwindow::SongFiles.MidiPath),
      document_(mainwindow::Document()), env_(std::move(environment)),
      pool_(pool ? std::move(pool) : MakeProgramBankPool())
{
    setObjectName("MainForm");
    setAcceptDrops(true);
    // Set before the helpers below are created, so code that runs while they are built can already
    // reach the window through it.
    MainForm = this;
    // A new main window starts without a song.
    mainwindow::SongFiles = mainwindow::SongFileState{};
    document_.SetChangeMarks(false, false);
    document_.SetPlaying(false);
    setWindowTitle("Corvalune - No file loaded yet!");
    // Must exist before BuildFrame, which connects the tracks grid to it.
    song_ = new SongSignals(document_, this);
    connect(song_, &SongSignals::captionChanged, this, &QWidget::setWindowTitle);
    connect(song_, &SongSignals::playStateChanged, this, &TMainForm::Stabilize);
    // The files' volumes and pans are taken before the grid shows the new rows.
    connect(song_, &SongSignals::songOpened, this, &TMainForm::SetDefVolAndPan);
    BuildFrame();
    BuildMenus();
    // Messages from inside the program arrive here and carry no text. Those from other programs
    // come through PublishInstance, and both end in HandleMessage.
    platform::qt::ProgramBus().Register(
        platform::WindowId::MainForm, this, [this](const platform::Message& m) {
            return static_cast<intptr_t>(
                HandleMessage(m.msg, static_cast<int32_t>(m.wParam), static_cast<int32_t>(m.lParam)));
        });
    // Installed on the application rather than the window, so key presses are seen before the
    // focused control gets them. The destructor takes the filter out again.
    qApp->installEventFilter(this);
    // Without usable settings this starts the shutdown but still returns here. The steps after it
    // therefore test settings_.ok or cope with objects that were not made.
    FormCreate();
    document_.LoadTrackColors(settings_.ok ? settings_.iniFile : std::string());
    openHost_ = std::make_unique<GridOpenHost>(*this);
    InstallOpenFile(*this, *openHost_);
    // Stays unset without settings, which is why later uses test soundSources_ first.
    if (settings_.ok) soundSources_ = InstallSoundSources(*this, *ui_.TrackInfoGrid);
    new TTrackCommands(*this, soundSources_ ? soundSources_->TrackActions() : std::vector<QAction*>{});
    mixer_ = new TMixerPanel(*this);
    rows_ = new TRowCommands(*this);
    programMenus_ = new TProgramMenus(*this);
    // The row's program chooser is wired after both objects exist, since the call goes from rows_
    // to programMenus_.
    rows_->chooseProgram = [this] { programMenus_->btnMidiProgClick(); };
    CreateScaleTuning();
    // Comes after the mixer, whose pan-spread command is set in there. Likewise BuildTray below
    // needs the menu item made by BuildCommandMenus.
    CreateTrackWindows();
    BuildCommandMenus();
    BuildTray();
    menus_ = InstallArrangementMenus(*this);
}

TMainForm::~TMainForm()
{
    qApp->removeEventFilter(this);
    // The host is cleared only if it is still this window's own; one that has been installed since
    // then stays. It must happen before openHost_ is destroyed with the window.
    if (&mainwindow::Host() == openHost_.get()) mainwindow::SetOpenHost(nullptr);
    // The same care for the global pointer: another main window that has taken it over keeps it.
    if (MainForm == this) MainForm = nullptr;
    if (instance_) instance_->Close();
}

void TMainForm::CreateScaleTuning()
{
    if (!settings_.ok) return;
    scaleTuning_ = new TScaleTuningForm({env_.appPath, env_.exePath, env_.shareDir}, env_.appPath,
                                        settings_.iniFile, this);
    scaleTuning_->arrangementLoaded = [] { return mainwindow::SongFiles.ArrLoaded; };
    scaleTuning_->arrangementChanged = [this] { document_.ArrHasChanged(true); };
    // An arrangement names its scale and key note; other songs get the defaults.
    connect(song_, &SongSignals::songOpened, scaleTuning_, [this] {
        const mainwindow::ArrangementValues& v = document_.Values().values;
        // A file without arrangement values gets the form's default scale. If DefaultScale is
        // negative there is no default, and the scale chosen before stays.
        if (v.fromArrangement)
            scaleTuning_->SelectScale(v.tuningScale, v.tuningRootKey);
        else if (scaleTuning_->DefaultScale >= 0)
            scaleTuning_->SelectScale(
                scaleTuning_->cbTuningScales->itemText(scaleTuning_->DefaultScale).toStdString(),
                scaleTuning_->DefaultRootKey);
    });
}

void TMainForm::ShowScaleTuning()
{
    // Nothing happens when the form was not created for lack of settings.
    if (scaleTuning_) scaleTuning_->exec();
}

void TMainForm::Trace(const std::string& text) const
{
    song::ods(text);
}

void TMainForm::BuildFrame()
{
    auto* toolbar = addToolBar("Tools");
    toolbar->setObjectName("ToolBar1");
    toolbar->setMovable(false);
    ui_.btnOpenDlg = ToolButton(toolbar, "btnOpenDlg", "&Open Midi or\nArrangement");
    ui_.btnOpenDlg->setToolTip(
        "Open Arrangement or Midi file.\r\nUse right mouse button drop-down menu to pick from the "
        "list of current files.");
    ui_.btnSaveArr = ToolButton(toolbar, "btnSaveArr", "Save\n&Arrangement");
    ui_.btnSaveMidi = ToolButton(toolbar, "btnSaveMidi", "Save\nMIDI");
    toolbar->addSeparator();
    ui_.btnPlayToLine = ToolButton(toolbar, "btnPlayToLine", "Play to &Speakers");
    ui_.btnPlayToFile = ToolButton(toolbar, "btnPlayToFile", "Play to File\n(&Write)");
    ui_.btnPlayToBoth = ToolButton(toolbar, "btnPlayToBoth", "Play to &Both");
    // Both buttons run the same hook, which is looked up at the click so that it may be set long
    // after the frame was built.
    for (QToolButton* play : {ui_.btnPlayToLine, ui_.btnPlayToBoth})
        connect(play, &QToolButton::clicked, this, [this] {
            if (hooks_.playClick) hooks_.playClick();
        });
    ui_.btnRecord = ToolButton(toolbar, "btnRecord", "Turn Midi Input ON");
    toolbar->addSeparator();
    ui_.btnShowKeyBoard = ToolButton(toolbar, "btnShowKeyBoard", "Virtual keyboard");
    ui_.btnPlayerPiano = ToolButton(toolbar, "btnPlayerPiano", "Player Piano");
    ui_.btnSFManager = ToolButton(toolbar, "btnSFManager", "Sound Files");
    ui_.btnSetup = ToolButton(toolbar, "btnSetup", "Setup");
    ui_.btnExit = ToolButton(toolbar, "btnExit", "E&xit");
    // Leaving by this button goes through closeEvent like the window's own close button, so the
    // questions about saving are asked.
    connect(ui_.btnExit, &QToolButton::clicked, this, &QWidget::close);

    ui_.PageControl1 = new QTabWidget(this);
    ui_.PageControl1->setObjectName("PageControl1");
    ui_.PageControl1->tabBar()->setStyleSheet("QTabBar::tab { min-width: 110px; min-height: 25px; }");
    // The tab index doubles as the MainPage value and as the index into pages_, so the tabs are
    // added in the order of the enum.
    for (int i = 0; i < 4; ++i) {
        pages_[i] = new QWidget(ui_.PageControl1);
        pages_[i]->setObjectName(kPageNames[i]);
        ui_.PageControl1->addTab(pages_[i], kPageCaptions[i]);
    }
    setCentralWidget(ui_.PageControl1);

    // Page 3: the synth tabs above the tracks grid and the mixer.
    auto* tracksLayout = new QVBoxLayout(pages_[3]);
    tracksLayout->setContentsMargins(2, 2, 2, 2);
    auto* split = ui_.TracksSplitter = new QSplitter(Qt::Vertical, pages_[3]);
    split->setObjectName("TracksSplitter");
    tracksLayout->addWidget(split);

    ui_.SynthPageControl = new QTabWidget(split);
    ui_.SynthPageControl->setObjectName("SynthPageControl");
    for (int i = 0; i < kSynthPages; ++i) {
        synthTabs_[i] = new QWidget(ui_.SynthPageControl);
        synthTabs_[i]->setObjectName(kSynthNames[i]);
        ui_.SynthPageControl->addTab(synthTabs_[i], kSynthCaptions[i]);
    }
    ui_.btnShowtabWindow = new QToolButton(ui_.SynthPageControl);
    ui_.btnShowtabWindow->setObjectName("btnShowtabWindow");
    ui_.btnShowtabWindow->setText("Show tab in separate window");
    ui_.btnShowtabWindow->setToolTip("Show tab in separate window");
    ui_.SynthPageControl->setCornerWidget(ui_.btnShowtabWindow, Qt::TopRightCorner);
    connect(ui_.btnShowtabWindow, &QToolButton::clicked, this, &TMainForm::btnShowtabWindowClick);
    // Only the shown tab sets how small the tabs may get, so a tall page elsewhere (the other
    // options) does not take the tracks grid's room while the synth panel is shown.
    // Each tab keeps the splitter where it was last, so coming back from a tall page gives the
    // grid its room again.
    auto onlyShownTabSizes = [this, shown = 0,
                              sizes = std::array<QList<int>, kSynthPages>{}](int current) mutable {
        // The sizes are stored under the tab that is being left. Both shown and sizes live inside
        // the lambda, which is why it is mutable.
        if (shown >= 0 && shown < kSynthPages) sizes[size_t(shown)] = ui_.TracksSplitter->sizes();
        // A tab with the Ignored policy no longer counts with its size hint, so the shown tab
        // alone decides.
        for (int i = 0; i < kSynthPages; ++i) {
            const auto policy = i == current ? QSizePolicy::Preferred : QSizePolicy::Ignored;
            synthTabs_[i]->setSizePolicy(policy, policy);
        }
        ui_.SynthPageControl->updateGeometry();
        QList<int> next = ui_.TracksSplitter->sizes();
        if (current >= 0 && current < kSynthPages && !sizes[size_t(current)].isEmpty())
            next = sizes[size_t(current)];
        // The splitter does not grow the tabs by itself when the shown page needs more room.
        if (const int need = ui_.SynthPageControl->minimumSizeHint().height();
            next.size() == 2 && next[0] < need) {
            // The room is taken from the lower part: with sizes 300 and 450 and a need of 380, the
            // parts become 380 and 370, and the total stays 750. The lower part does not go below
            // 0.
            next[1] = std::max(0, next[1] - (need - next[0]));
            next[0] = need;
        }
        ui_.TracksSplitter->setSizes(next);
        shown = current;
    };
    // At this point the splitter holds only the tabs, so its size list has one entry and the
    // correction for two parts is passed over.
    onlyShownTabSizes(0);
    // The connection copies the lambda, so it has to come after the call above for the copy to
    // start with that call's state. From here on the copy keeps its own record of sizes.
    connect(ui_.SynthPageControl, &QTabWidget::currentChanged, this, onlyShownTabSizes);

    auto* trackArea = new QWidget(split);
    auto* areaLayout = new QVBoxLayout(trackArea);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->setSpacing(2);
    ui_.TrackToolsPanel = new QFrame(trackArea);
    ui_.TrackToolsPanel->setObjectName("TrackToolsPanel");
    ui_.TrackToolsPanel->setAutoFillBackground(true);
    auto* tools = new QHBoxLayout(ui_.TrackToolsPanel);
    tools->setContentsMargins(4, 2, 4, 2);
    // Each row gives the member to fill, the object name and the caption, so a new tool button
    // needs a row here and a field in MainFormUi.
    const std::pair<QPushButton * MainFormUi::*, std::pair<const char*, const char*>> toolButtons[] = {
        {&MainFormUi::btnNewTrack, {"btnNewTrack", "New track"}},
        {&MainFormUi::btnAddLayer, {"btnAddLayer", "Add layer"}},
        {&MainFormUi::btnDeleteTrack, {"btnDeleteTrack", "Delete track"}},
        {&MainFormUi::btnPlaySolo, {"btnPlaySolo", "Play solo"}},
        {&MainFormUi::btnPlayAll, {"btnPlayAll", "Play all"}},
        {&MainFormUi::btnFitCols, {"btnFitCols", "Fit cols"}}};
    for (const auto& [member, text] : toolButtons) {
        auto* button = new QPushButton(text.second, ui_.TrackToolsPanel);
        button->setObjectName(text.first);
        tools->addWidget(button);
        ui_.*member = button;
    }
    tools->addStretch();
    areaLayout->addWidget(ui_.TrackToolsPanel);

    ui_.pbAllNotes = new QFrame(trackArea);
    ui_.pbAllNotes->setObjectName("pbAllNotes");
    ui_.pbAllNotes->setFrameShape(QFrame::Panel);
    ui_.pbAllNotes->setFrameShadow(QFrame::Sunken);
    ui_.pbAllNotes->setFixedHeight(36);
    // The play position line is placed by hand, without a layout, because MsgPlayPosition moves
    // it. Its height of 36 matches the fixed height of the panel.
    ui_.imLine = new QFrame(ui_.pbAllNotes);
    ui_.imLine->setObjectName("imLine");
    ui_.imLine->setFrameShape(QFrame::VLine);
    ui_.imLine->setStyleSheet("color: red;");
    ui_.imLine->setGeometry(0, 0, 2, 36);
    ui_.imLine->hide();
    areaLayout->addWidget(ui_.pbAllNotes);

    auto* gridSplit = new QSplitter(Qt::Horizontal, trackArea);
    ui_.TrackInfoGrid = new TTracksGrid(gridSplit);
    // Comes after the constructor's own connection to songOpened, so the default volumes and pans
    // are set before the grid reacts.
    ui_.TrackInfoGrid->Connect(*song_);
    connect(ui_.btnFitCols, &QPushButton::clicked, ui_.TrackInfoGrid, &TTracksGrid::MsgFitGridColumns);
    connect(ui_.TrackInfoGrid, &TTracksGrid::statusText, this,
            [this](const QString& text) { StatusText(0, text); });
    // The grid's own keys: they act only while the grid has the focus.
    const std::pair<QKeySequence, void (TTracksGrid::*)()> gridKeys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_A), &TTracksGrid::Selectall1Click},
        {QKeySequence(Qt::Key_F2), &TTracksGrid::RenameTrackClick}};
    for (auto [key, command] : gridKeys) {
        auto* action = new QAction(ui_.TrackInfoGrid);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, ui_.TrackInfoGrid, command);
        // Being the action's parent is not enough: a shortcut works only once the action has been
        // added to a widget.
        ui_.TrackInfoGrid->addAction(action);
    }
    auto* mixer = new QWidget(gridSplit);
    auto* mixerLayout = new QVBoxLayout(mixer);
    mixerLayout->setContentsMargins(0, 0, 0, 0);
    ui_.paMixerScale = new QFrame(mixer);
    ui_.paMixerScale->setObjectName("paMixerScale");
    ui_.paMixerScale->setAutoFillBackground(true);
    ui_.paMixerScale->setFixedHeight(25);
    mixerLayout->addWidget(ui_.paMixerScale);
    ui_.MixerPageControl = new QTabWidget(mixer);
    ui_.MixerPageControl->setObjectName("MixerPageControl");
    ui_.MixerPageControl->addTab(new QWidget, "&Q Standard");
    ui_.MixerPageControl->addTab(new QWidget, "&R Extended");
    mixerLayout->addWidget(ui_.MixerPageControl);
    // When the window grows, the grid gets three parts of the extra width and the mixer one.
    gridSplit->setStretchFactor(0, 3);
    gridSplit->setStretchFactor(1, 1);
    areaLayout->addWidget(gridSplit, 1);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    split->setSizes({300, 450});

    const char* const statusTexts[3] = {"Status", "CPU", "0"};
    for (int i = 0; i < 3; ++i) {
        ui_.StatusPanels[i] = new QLabel(statusTexts[i], statusBar());
        ui_.StatusPanels[i]->setFrameShape(QFrame::Panel);
        ui_.StatusPanels[i]->setFrameShadow(QFrame::Sunken);
        statusBar()->addWidget(ui_.StatusPanels[i]);
    }
    // The widths 560 and 50 of the outer panels appear again in resizeEvent, which gives the
    // middle panel what is left. They have to be changed in both places.
    ui_.StatusPanels[0]->setFixedWidth(560);
    ui_.StatusPanels[1]->setFixedWidth(300);
    ui_.StatusPanels[2]->setFixedWidth(50);

    // Connected after the pages were added, because adding the first tab already emits
    // currentChanged and PageControl1Change needs the grid.
    connect(ui_.PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        // While live MIDI input is on the tracks page cannot be left.
        if (liveMidiInput_ && index != static_cast<int>(MainPage::PlugAndPlay)) {
            // Without the blocker, switching back would emit currentChanged again and run this
            // handler a second time inside the first.
            QSignalBlocker block(ui_.PageControl1);
            ui_.PageControl1->setCurrentIndex(static_cast<int>(MainPage::PlugAndPlay));
            return;
        }
        PageControl1Change();
    });
    // The handler asks the grid for its focused track, so this connection too has to wait until
    // the grid exists.
    connect(ui_.SynthPageControl, &QTabWidget::currentChanged, this,
            [this] { SynthPageControlChange(true); });

    // A single shot of 200 ms, started at the end of FormShow. It lets the window settle before
    // the floating tabs are put back.
    waitTimer_ = new QTimer(this);
    waitTimer_->setSingleShot(true);
    waitTimer_->setInterval(200);
    connect(waitTimer_, &QTimer::timeout, this, &TMainForm::WaitTimerTimer);
}

void TMainForm::BuildMenus()
{
    QMenu* file = ui_.mnuFile = menuBar()->addMenu("&File");
    file->setObjectName("File1");
    ui_.OpenDlg = file->addAction("Open MIDI/Arrangment file");
    ui_.OpenDlg->setObjectName("OpenDlg");
    ui_.OpenDlg->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // The menu item presses the toolbar button, so both ways into the open command share one path.
    connect(ui_.OpenDlg, &QAction::triggered, ui_.btnOpenDlg, &QToolButton::click);
    file->addSeparator();
    ui_.Exit1 = file->addAction("Exit");
    ui_.Exit1->setObjectName("Exit1");
    connect(ui_.Exit1, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = ui_.mnuEdit = menuBar()->addMenu("&Edit");
    edit->setObjectName("Edit0");
    ui_.pmTracksInfo = edit->addMenu("Track functions");
    ui_.pmTracksInfo->setObjectName("pmTracksInfo");
    // Stays off until PageControl1Change switches it on for the tracks page.
    ui_.pmTracksInfo->setEnabled(false);
    ui_.pmTrackExtras = edit->addMenu("Track mixer");
    ui_.pmTrackExtras->setObjectName("pmTrackExtras");

    QMenu* view = ui_.mnuView = menuBar()->addMenu("&View");
    view->setObjectName("View1");
    QAction* tracks = view->addAction("Tracks");
    tracks->setObjectName("nmuGoToTracks");
    tracks->setShortcut(Qt::Key_F6);
    connect(tracks, &QAction::triggered, this, [this] {
        // Goes through SetActivePage, so the page's refresh runs even when the tracks page is
        // already shown.
        SetActivePage(static_cast<int>(MainPage::PlugAndPlay));
        ui_.TrackInfoGrid->setFocus();
    });
    QMenu* schemes = view->addMenu("Select color scheme");
    schemes->setObjectName("Colorscheme1");
    // The group makes the checkable items exclude each other, so ColorScheme only has to check the
    // new one.
    colorSchemeGroup_ = new QActionGroup(this);
    for (int i = 0; i < 5; ++i) {
        QAction* item = schemes->addAction(kColorSchemes[i].caption);
        item->setObjectName(kColorSchemes[i].menuItem);
        item->setCheckable(true);
        colorSchemeGroup_->addAction(item);
        colorSchemeItems_[i] = item;
        // The index is captured by value; a reference to the loop variable would be dead by the
        // time the item is clicked.
        connect(item, &QAction::triggered, this, [this, i] { ColorScheme(i); });
    }
    ui_.mnuPlay = menuBar()->addMenu("&Play");
    ui_.mnuPlay->setObjectName("Play1");
    ui_.mnuTools = menuBar()->addMenu("SF2-&Tools");
    ui_.mnuTools->setObjectName("SF2Tools1");
    QMenu* help = ui_.mnuHelp = menuBar()->addMenu("&Help");
    help->setObjectName("Help1");
    QAction* shortcuts = help->addAction("Show keyboard shortcuts");
    shortcuts->setObjectName("ShowShortcuts");
    shortcuts->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X)); // text boxes keep their Cut
    connect(shortcuts, &QAction::triggered, this, [this] {
        if (hooks_.showShortcuts) hooks_.showShortcuts();
    });
}

void TMainForm::FormCreate()
{
    Trace(">> TMainForm.FormCreate");
    // The zero point for the seconds in the trace lines of FormCreate and FormShow.
    startTick_ = NowMs();
    ReadArrData = true;
    song::InitCommon();
    song::ExePath = env_.exePath;
    Trace("Starting " + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString());
    song::GetVersionInfo();
    Encoders = shell::ProbeEncoders();
    song::ClearTrackTable();

    // The settings file: the registry's choice, else the application-data copy; it must be writable.
    std::unique_ptr<platform::Registry> registry =
        env_.registryFile.empty() ? std::make_unique<platform::Registry>()
                                  : std::make_unique<platform::Registry>(env_.registryFile);
    song::AppPath = env_.appPath;
    std::error_code ec;
    // The overload with an error code does not throw for a folder that cannot be made, so the
    // start goes on to the test of the settings file.
    std::filesystem::create_directories(env_.appPath, ec); // a failure shows in the write test
    Trace("AppPath=" + env_.appPath);
    settings_ =
        shell::ChooseSettingsFile(*registry, {env_.exePath, env_.appPath, {env_.exePath, env_.shareDir}});
    song::INIFILEX = settings_.iniFile;
    // Nothing below may run without settings. settingsIni_ stays empty after this return, and
    // FormShow does not touch it because IniNotFound sets terminating_.
    if (!settings_.ok) {
        IniNotFound();
        return;
    }
    if (!settings_.unreadableCopy.empty())
        MessageBoxes::Show({platform::qt::BoxKind::Warning,
                            {},
                            Q(shell::UnreadableSettingsText(settings_.iniFile, settings_.unreadableCopy)),
                            {Answer::Ok},
                            Answer::Ok});
    song::VSTFolder = playback::vst::DefaultVstFolder(); // the first plug-in folder of this system
    // A path stored in the registry replaces the default plug-in folder set just before.
    if (const auto folder = registry->ReadString("HKLM\\Software\\VST", "VSTPluginsPath"))
        song::VSTFolder = *folder;
    // On a first run the demo song is taken as the start song, if it is found. FormShow drops it
    // again when another start file is chosen.
    if (settings_.firstRun) {
        MidiFileName = env_.FindProgramFile("demo.mid");
        ShowVersionNotes = true;
    }
    auto secs = [this] { return std::to_string((NowMs() - startTick_) / 1000); };
    Trace("1: " + secs() + " sec");
    Trace("IniFile=" + settings_.iniFile);
    // One copy of the settings in memory serves the whole start. FormShow writes it out with
    // UpdateFile and then lets it go.
    settingsIni_ = std::make_unique<platform::MemIniFile>(settings_.iniFile);
    platform::MemIniFile& ini = *settingsIni_;
    Trace("2: " + secs() + " sec");

    // The new version is recorded together with the flag, so the notes come up once per version
    // and not at each start.
    if (song::IsOlderVersion(shell::ReadString(ini, keys::ProgramVersionKey))) {
        ShowVersionNotes = true;
        shell::WriteString(ini, keys::ProgramVersionKey, song::ProgramVersion);
    }
    song::ArrPath = shell::ResolveArrPath(ini, env_.appPath, env_.documentsPath);
    Trace("ArrPath=" + song::ArrPath);
    song::DataPath = shell::ResolveDataPath(ini, env_.appPath, env_.dataPath);
    Trace("DataPath=" + song::DataPath);

    BuiltInGMFile = shell::FindBuiltInGmFile(env_.exePath, env_.systemGmBanks);
    // Shared by the player and the position line until FormClose resets it. MsgPlayPosition copes
    // with its absence.
    song::MidiIO = std::make_shared<song::TMidiIO>();

    AudioFilesPath = shell::ReadString(ini, keys::AudioFilesPath);
    // Position and state are set before the first show, so the window appears where it was left.
    ApplyWindowState(ini);
    ReadRecentFiles(ini);
    useHomeKey_ = shell::ReadBool(ini, keys::UseHomeKey);
    romWarning_ = shell::ReadBool(ini, keys::RomWarning);
    Trace("<< " + secs() + " sec");
}

void TMainForm::ApplyWindowState(platform::MemIniFile& ini)
{
    const int state = shell::ReadInt(ini, keys::WindowState);
    const auto coords = shell::ParseWindowCoords(shell::ReadString(ini, keys::WindowCoords));
    if (!coords) FitToScreen(); // a first start, or when a window manager does not maximise
    // 0 is a normal window, 1 a minimised one, and other values mean maximised. WriteCloseSettings
    // stores only 0 and 2.
    if (state == 0) {
        if (coords) {
            // The stored order is top, left, width, height, as WriteCloseSettings passes them,
            // while move wants left before top.
            const auto [top, left, width, height] = *coords;
            move(left, top);
            resize(width, height);
        }
        setWindowState(Qt::WindowNoState);
    } else if (state == 1) {
        setWindowState(Qt::WindowMinimized);
    } else {
        setWindowState(Qt::WindowMaximized);
    }
}

void TMainForm::FitToScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // Takes nine tenths of the usable screen: an area of 1920 by 1080 gives a window of 1728 by
    // 972.
    const QSize size(area.width() * 9 / 10, area.height() * 9 / 10);
    resize(size);
    // Half the window's size is taken off the centre point: centre (959, 539) less (864, 486) puts
    // the corner at (95, 53).
    move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    // The synth tabs take the upper part; the grid keeps at least half of the page.
    ui_.TracksSplitter->setSizes({size.height() * 2 / 5, size.height() * 3 / 5});
}

void TMainForm::ReadRecentFiles(platform::MemIniFile& ini)
{
    const int count = shell::ReadInt(ini, keys::RecentFilesCount);
    // The limit of 1000 keeps a damaged count in the file from making this loop run on and on.
    for (int i = 0; i < count && i < 1000; ++i) {
        const std::string key = std::to_string(i);
        const std::string file = ini.ReadString(shell::kRecentFilesSection, key, "");
        // Missing files are dropped from the list, and their keys from the copy in memory. If
        // entry 1 of 0 to 2 is gone, two names remain, and WriteCloseSettings numbers them 0 and 1
        // again.
        if (Exists(file))
            recentFiles_ << Q(file);
        else
            ini.DeleteKey(shell::kRecentFilesSection, key);
    }
}

void TMainForm::IniNotFound()
{
    MessageBoxes::Error(
        QString("Corvalune2 cannot access the Configuration file: %1!").arg(Q(settings_.iniFile)));
    MessageBoxes::Error("Corvalune2 must terminate!");
    // Set before quitting, so a show or close event that still comes in neither starts the program
    // up nor asks questions.
    terminating_ = true;
    QCoreApplication::quit();
    platform::qt::PumpFor(0);
}

// ---- first show -------------------------------------------------------------------------

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // The window is shown again each time it returns from the notification area, and the flag
    // keeps the start from being repeated then.
    if (!startedUp_ && !terminating_) FormShow();
}

bool TMainForm::PublishInstance()
{
    // With no socket path the program runs on its own, and there is neither a search for another
    // copy nor a link to one.
    if (env_.socketPath.isEmpty()) return true;
    // This is the way in for other programs. Unlike messages from the bus, these can carry a text,
    // which HandleMessage passes on for WM_OPENATOMFILE.
    instance_ = new platform::qt::InstanceServer(
        [this](const platform::qt::LinkMessage& m) -> int32_t {
            return HandleMessage(m.msg, m.wParam, m.lParam, m.text);
        },
        this);
    // Other programs may only open a file, start playing or ask whether we play.
    instance_->SetFrameCheck([](const platform::qt::LinkMessage& m) -> std::optional<QString> {
        const auto reason = mainwindow::RefuseRemoteMessage(m.msg, m.wParam, m.lParam, m.text.toStdString());
        // No value means the message may pass; a text is the reason why it is refused.
        if (!reason) return std::nullopt;
        return QString::fromStdString(*reason);
    });
    using Result = platform::qt::InstanceServer::ListenResult;
    const Result result = instance_->Listen(env_.socketPath);
    // Remembered for ExitApp, which must not send the start file to this very instance.
    ownsInstance_ = result == Result::Listening;
    // A failure to listen does not stop the program; only another running copy leads into the code
    // below.
    if (result != Result::OtherInstanceRunning) return true;
    // Another copy of the program runs: it opens the file we were started with.
    const QString file = env_.arguments.isEmpty() ? QString() : env_.arguments.first();
    // With nothing that can be handed over, this copy starts as a second program without owning
    // the socket.
    if (file.isEmpty() || !shell::IsGoodFileExt(file.toStdString())) {
        Trace("another instance is running");
        return true;
    }
    // The running copy may have a different working folder, so a relative name would lead it to
    // another file.
    const QString absolute = QFileInfo(file).absoluteFilePath();
    const auto answer = platform::qt::SendToInstance(env_.socketPath, {WM_OPENATOMFILE, 1, 0, absolute});
    Trace(answer ? "handed " + absolute.toStdString() + " to the running instance"
                 : std::string("the running instance did not answer"));
    // Records whether the other copy answered. This copy ends its start in both cases.
    handedOver_ = answer.has_value();
    terminating_ = true;
    // Dropped without an UpdateFile here, since the running copy works with the same settings.
    settingsIni_.reset();
    QCoreApplication::quit();
    return false;
}

void TMainForm::FormShow()
{
    if (startedUp_ || terminating_) return;
    // False means that another copy has been asked to open the file and that this one is already
    // quitting.
    if (!PublishInstance()) return;
    auto secs = [this] { return std::to_string((NowMs() - startTick_) / 1000); };
    Trace("3: " + secs() + " sec");
    // The reference is good only while settingsIni_ lives: it is reset further down, and also by
    // ExitApp.
    platform::MemIniFile& ini = *settingsIni_;

    MidiPath = shell::ReadString(ini, keys::MidiPath);
    AssignToAll = shell::ReadBool(ini, keys::AssignToAll);

    // Asks for the keys held at this moment rather than those of the last event, since no key
    // event need have reached the program yet.
    const bool shiftHeld = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    const std::string firstArg =
        env_.arguments.isEmpty() ? std::string() : env_.arguments.first().toStdString();
    const shell::StartFile start =
        shell::ChooseStartFile(firstArg, shell::ReadBool(ini, keys::OpenLastFile), shiftHeld,
                               shell::ReadString(ini, keys::LastFile), song::ArrPath);
    // The last used file has gone. The entry is removed so that the same message does not come at
    // the next start.
    if (!start.missingLast.empty()) {
        MessageBoxes::Error(QString("Last used file \"%1\" does not exist!").arg(Q(start.missingLast)));
        shell::DeleteSetting(ini, keys::LastFile);
    }
    if (!start.file.empty()) {
        // The start file replaces the demo song of a first start.
        MidiFileName.clear();
        // Both names are cleared first, so that exactly one is set: an arrangement goes to
        // ArrFilename and another file to MidiFileName.
        ArrFilename.clear();
        if (shell::IsArrangementFile(start.file))
            ArrFilename = start.file;
        else
            MidiFileName = start.file;
    }
    const bool hasStartFile = !MidiFileName.empty() || !ArrFilename.empty();

    // Docking: every tab gets its window (a stand-in until the window exists).
    for (int i = 0; i < 3; ++i)
        if (!pageWindows_[i]) {
            // Pages that were given a window before the first show keep it. The caption loses its
            // shortcut mark, so "&2 Pianoroll" is shown as "2 Pianoroll".
            pageWindows_[i] = Placeholder(QString(kPageCaptions[i]).remove('&'));
            auto* layout = new QVBoxLayout(pages_[i]);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(pageWindows_[i]);
        }
    for (int i = 0; i < kSynthPages; ++i)
        if (!synthWindows_[i]) SetSynthTabWindow(static_cast<SynthPage>(i), Placeholder(kSynthCaptions[i]));

    // Stays -1 when the block below throws before the stored page is read, and StartPage then
    // decides from that.
    int page = -1;
    try {
        const std::string lastVisit = shell::ReadString(ini, keys::LastVisit2);
        if (shell::UpdateCheckDue(lastVisit, shell::Today())) {
            // A date that cannot be read is replaced before the check runs, so even a check that
            // throws leaves a valid date behind.
            if (!shell::ParseDate(lastVisit))
                shell::WriteString(ini, keys::LastVisit2, shell::FormatDate(shell::Today()));
            if (hooks_.runUpdateCheck) hooks_.runUpdateCheck();
            shell::WriteString(ini, keys::LastVisit2, shell::FormatDate(shell::Today()));
        }

        // While the tag is 1, ColorScheme does not save. It would open the settings file a second
        // time while changes still wait in this copy, and it would only write back the value just
        // read.
        colorSchemeTag_ = 1;
        const int scheme = shell::ReadInt(ini, keys::ColorScheme);
        if (scheme >= 0 && scheme < 5) ColorScheme(scheme);
        colorSchemeTag_ = 0;

        // The message further down shows that -2 stands for no audio device. Then the commands
        // that need speakers are switched off, while playing to a file remains.
        const bool audioDevice = shell::ReadInt(ini, keys::AudioOutputPort) >= -1;
        ui_.btnPlayToLine->setEnabled(audioDevice);
        ui_.btnPlayToBoth->setEnabled(audioDevice);

        // On false ExitApp has already destroyed settingsIni_, so ini must not be touched any more
        // and the function has to leave at once.
        if (!DefaultSoundFontAtStart(ini)) return;

        ui_.PageControl1->setCurrentIndex(static_cast<int>(MainPage::PlugAndPlay));
        int synthPage = shell::ReadInt(ini, keys::CurrentSynthPage);
        // Only the first three tabs are restored. A stored 4, the preset data, opens tab 0, since
        // no preset has been chosen yet.
        ui_.SynthPageControl->setCurrentIndex(synthPage >= 0 && synthPage <= 2 ? synthPage : 0);
        page = shell::ReadInt(ini, keys::CurrentPage);

        // Puts the changes gathered so far into the file, before the copy in memory is released
        // and others read the file by its name.
        ini.UpdateFile();
        Trace("4: " + secs() + " sec");
    } catch (...) {
    }
    // From here on each reader and writer opens the file itself, as the next test of the audio
    // port does.
    settingsIni_.reset();

    SetActivePage(shell::StartPage(page, hasStartFile, start.fromCommandLine));
    if (hooks_.initAsio) hooks_.initAsio();
    if (shell::ReadInt(platform::MemIniFile(settings_.iniFile), keys::AudioOutputPort) == -2)
        MessageBoxes::Info("There is no audio device on this computer. You can only render to files.");

    startedUp_ = true;
    Trace("5: " + secs() + " sec");
    if (soundSources_) soundSources_->ReadOverrides();
    // The start file is opened by way of the message bus, in MsgStartupOpen. The default options
    // are fetched only when there is no file to open.
    if (hasStartFile)
        platform::qt::ProgramBus().Post({platform::WindowId::MainForm, WM_OPENSTARTFILE, 0, 0});
    else if (hooks_.getDefaultOptions)
        hooks_.getDefaultOptions();
    // Tells WaitTimerTimer that this run of the timer is the one that restores the floating tabs.
    waitTimerTag_ = 1;
    waitTimer_->start();
    Trace("<< Corvalune started up normally");
    Trace("<< " + secs() + " sec");
}

bool TMainForm::DefaultSoundFontAtStart(platform::MemIniFile& ini)
{
    // Looks for a usable SoundFont in stages: the stored one, the built-in one after a question,
    // then one the user picks. False means the user gave up and the program is ending.
    DefaultSf2File = Exists(BuiltInGMFile) ? BuiltInGMFile : std::string();
    // The built-in file, if there is one, is the value to use when the settings hold no entry.
    DefaultSf2File =
        ini.ReadString(keys::DefaultSoundFont.section, keys::DefaultSoundFont.key, DefaultSf2File);
    if (shell::ReadBool(ini, keys::UseRelativeDefaultSoundFont)) {
        // Used when the stored path is meant to move along with the program. An empty result means
        // no file was found that way, and the stored path stays.
        const std::string moved = shell::RelocateRelativePath(platform::NormalizeSeparators(DefaultSf2File));
        if (!moved.empty()) DefaultSf2File = moved;
    }
    if (Exists(DefaultSf2File)) {
        pool_->OpenDefaultSoundFont(DefaultSf2File, romWarning_);
        return true;
    }
    // Reached when the stored file is missing but the built-in one exists, so the user agrees to
    // the replacement instead of getting it unasked.
    if (Exists(BuiltInGMFile)) {
        const QString text =
            QString("The very small and basic GM SoundFont \"%1\" will be used as the default "
                    "SoundFont. \r\nLater you can go to Files menu to switch to a SoundFont of "
                    "your choice.\r\nPress OK now to accept or Cancel to exit.")
                .arg(Q(BuiltInGMFile));
        if (MessageBoxes::Info(text, {Answer::Ok, Answer::Cancel}) != Answer::Ok) {
            // ExitApp destroys the object behind ini, so nothing may be read from or written to it
            // after this call.
            ExitApp();
            return false;
        }
        DefaultSf2File = BuiltInGMFile;
        pool_->OpenDefaultSoundFont(DefaultSf2File, romWarning_);
        // The accepted replacement is stored, so the question does not come again at the next
        // start.
        shell::WriteString(ini, keys::DefaultSoundFont, DefaultSf2File);
    } else if (MessageBoxes::Info("Press OK to select a Default SoundFont now or press Cancel to exit.",
                                  {Answer::Ok, Answer::Cancel}) == Answer::Cancel) {
        ExitApp();
        return false;
    }
    // True only after OK was pressed with no built-in file. The user gets one chance to choose,
    // and cancelling that ends the program.
    if (!Exists(DefaultSf2File)) {
        SetDefSf2FileClick();
        if (!Exists(DefaultSf2File)) {
            ExitApp();
            return false;
        }
    }
    return true;
}

void TMainForm::SetDefSf2FileClick()
{
    const QString file = MessageBoxes::AskFileName({"Set default SoundFont file",
                                                    Q(env_.exePath),
                                                    {},
                                                    "SoundFont files (*.sf2)|*.sf2|All files |*.*",
                                                    false});
    // Cancelling leaves DefaultSf2File as it was. Callers therefore test that file afterwards
    // instead of relying on a result.
    if (file.isEmpty() || !platform::FileExists(file.toStdString())) return;
    DefaultSf2File = file.toStdString();
    pool_->OpenDefaultSoundFont(DefaultSf2File, romWarning_);
    // During the start the choice goes into the copy in memory, which FormShow or ExitApp writes
    // out.
    if (settingsIni_) shell::WriteString(*settingsIni_, keys::DefaultSoundFont, DefaultSf2File);
}

void TMainForm::ExitApp()
{
    terminating_ = true;
    if (settingsIni_) {
        // Settings changed before the user gave up, such as the version or the visit date, are
        // still written to the file.
        settingsIni_->UpdateFile();
        settingsIni_.reset();
    }
    // If another copy owns the socket, the start file is passed on to it, so the user's request is
    // not lost with this instance.
    QCoreApplication::quit();
    // A running copy of the program that published its socket gets our start file.
    if (!ownsInstance_ && !env_.socketPath.isEmpty() && !env_.arguments.isEmpty())
        platform::qt::SendToInstance(
            env_.socketPath, {WM_OPENATOMFILE, 1, 0, QFileInfo(env_.arguments.first()).absoluteFilePath()});
    terminating_ = true;
    platform::qt::PumpFor(0);
}

void TMainForm::WaitTimerTimer()
{
    waitTimer_->stop();
    // The tag is cleared first, so the tabs are restored once even if the timer were started
    // again.
    if (waitTimerTag_ == 1) {
        waitTimerTag_ = 0;
        RestoreFloatingTabs();
    }
}

void TMainForm::RestoreFloatingTabs()
{
    const platform::MemIniFile ini(settings_.iniFile);
    for (const auto& [page, key] : kFloatingKeys) {
        const std::string value = shell::ReadString(ini, *key);
        TabDockable* dock = dockables_[static_cast<int>(page)];
        // No entry means the tab has not been stored yet, and no dockable means that nothing in
        // this tab can float.
        if (value.empty() || !dock) continue;
        const shell::FloatingTab tab = shell::ParseFloatingTab(value);
        // A tab that was floating is put back at its place. For a docked one a position of 0 or
        // more is only remembered for the next time it floats.
        if (tab.floating)
            dock->Showontop(tab.left, tab.top);
        else if (tab.left >= 0 && tab.top >= 0)
            dock->SetLastPosition({tab.left, tab.top});
    }
}

// ---- docking and pages ------------------------------------------------------------------

void TMainForm::SetSynthTabWindow(SynthPage page, QWidget* window)
{
    const int i = static_cast<int>(page);
    if (synthWindows_[i] || !window) return;
    synthWindows_[i] = window;
    // The first four windows can float and get a dockable. Preset data and instruments are laid
    // out in their tabs for good.
    if (i <= static_cast<int>(SynthPage::VuMeters)) {
        dockables_[i] = new TabDockable(ui_.SynthPageControl, synthTabs_[i], window, this);
    } else {
        auto* layout = new QVBoxLayout(synthTabs_[i]);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(window);
    }
}

void TMainForm::SetPageWindow(MainPage page, QWidget* window)
{
    const int i = static_cast<int>(page);
    // Takes the first three pages only, because the tracks page is built in BuildFrame. As with
    // the synth tabs, a window that is already there is not replaced.
    if (i > 2 || pageWindows_[i] || !window) return;
    pageWindows_[i] = window;
    auto* layout = new QVBoxLayout(pages_[i]);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(window);
}

QWidget* TMainForm::SynthTabWindow(SynthPage page) const
{
    return synthWindows_[static_cast<int>(page)];
}

TabDockable* TMainForm::Dockable(SynthPage page) const
{
    // Null for the two pages that cannot float, so callers have to test the result.
    return dockables_[static_cast<int>(page)];
}

void TMainForm::SetActivePage(int index)
{
    {
        // With the signal blocked, PageControl1Change runs exactly once, from the call below,
        // whether or not the index changes.
        QSignalBlocker block(ui_.PageControl1);
        ui_.PageControl1->setCurrentIndex(index);
    }
    PageControl1Change();
}

void TMainForm::btnShowtabWindowClick()
{
    const int shown = ui_.SynthPageControl->currentIndex();
    // Another dockable tab is brought forward first, because the shown one is about to leave the
    // tab control. If none is visible, the current tab stays.
    for (int i = 0; i <= static_cast<int>(SynthPage::VuMeters); ++i)
        if (i != shown && ui_.SynthPageControl->isTabVisible(i)) {
            ui_.SynthPageControl->setCurrentIndex(i);
            break;
        }
    if (shown >= 0 && shown <= static_cast<int>(SynthPage::VuMeters) && dockables_[shown])
        dockables_[shown]->Showontop(-1, -1);
    // Needed even though a tab change calls the same handler: when no other tab could be shown, no
    // change was signalled.
    SynthPageControlChange(true);
}

void TMainForm::ColorScheme(int scheme)
{
    // A number outside 0 to 4 falls back to scheme 3, which keeps the table and the menu items
    // within bounds.
    if (scheme < 0 || scheme >= 5) scheme = 3;
    const ColorSchemeInfo& info = kColorSchemes[scheme];
    // The style's own palette is used rather than the window's, which an earlier scheme may
    // already have changed.
    const QPalette system = QApplication::style()->standardPalette();
    const QColor font = info.systemColors ? system.color(QPalette::WindowText) : QColor(Qt::black);
    const QColor panel = info.systemColors ? system.color(QPalette::Button) : FromBgr(info.panelBgr);
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(ui_.TrackInfoGrid)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::WindowText, font);
        p.setColor(QPalette::Text, font);
        w->setPalette(p);
    }
    // These two frames were set to fill their background in BuildFrame, and that fill takes the
    // Window colour.
    for (QFrame* f : {ui_.TrackToolsPanel, ui_.paMixerScale}) {
        QPalette p = f->palette();
        p.setColor(QPalette::Window, panel);
        f->setPalette(p);
    }
    colorScheme_ = scheme;
    // setChecked does not emit triggered, so this does not lead back into ColorScheme.
    colorSchemeItems_[scheme]->setChecked(true);
    if (hooks_.colorSchemeChanged) hooks_.colorSchemeChanged(scheme);
    // Skipped while FormShow applies the stored scheme, which sets the tag for that time.
    if (colorSchemeTag_ == 0 && !settings_.iniFile.empty()) {
        platform::IniFile ini(settings_.iniFile);
        shell::WriteInt(ini, keys::ColorScheme, scheme);
    }
}

// ---- keys -------------------------------------------------------------------------------

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyRelease) {
        // The pointer is used only to recognise an event. It is forgotten here because a later key
        // press could be created at the same address and would then be ignored.
        lastKeyEvent_ = nullptr;
        return false;
    }
    if (event->type() != QEvent::KeyPress || event == lastKeyEvent_) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys typed in dialogs and floating windows are left to them, since their window is not this
    // one.
    if (!widget || widget->window() != this) return false;
    lastKeyEvent_ = event; // the same event goes on to the parents when the control ignores it
    auto* key = static_cast<QKeyEvent*>(event);
    // Kept for FormKeyDown, which has to know whether the key was typed into a text control.
    focusForKey_ = widget;
    // True swallows the key, so the control it was meant for does not see it.
    return FormKeyDown(key->key(), key->modifiers());
}

bool TMainForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Drops modifiers such as the one for the numeric keypad, so Home on the keypad counts as a
    // plain key.
    const Qt::KeyboardModifiers mods =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Shift) return false;
    const bool inText = AcceptsText(focusForKey_ ? focusForKey_.data() : QApplication::focusWidget());
    // Used for one key only. A call without the event filter falls back to the widget that has the
    // focus.
    focusForKey_ = nullptr;
    // There is no return here: after deleting the note the key still passes through the tests
    // below.
    if (key == Qt::Key_Delete && ui_.PageControl1->currentIndex() == static_cast<int>(MainPage::PianoRoll) &&
        !inText && hooks_.deleteNote)
        hooks_.deleteNote();
    // The preset keys come before the page and play keys, and even before the test for text
    // controls. A result of true ends the handling.
    if (hooks_.presetsKeyPressed && hooks_.presetsKeyPressed(key)) return true;
    if (mods == Qt::AltModifier && key >= Qt::Key_1 && key <= Qt::Key_4) {
        // Alt+1 gives page 0 and Alt+4 gives page 3, the order of the captions.
        SetActivePage(key - Qt::Key_1);
        return true;
    }
    if (mods != Qt::NoModifier || inText) return false;
    if (key == Qt::Key_Space || key == Qt::Key_Home) {
        // Exactly one of the two keys plays: with useHomeKey_ on it is Home, and otherwise Space.
        if (useHomeKey_ == (key == Qt::Key_Home)) {
            if (hooks_.playKey)
                hooks_.playKey();
            else if (hooks_.playClick)
                hooks_.playClick();
        }
        // The other key is swallowed as well, so Space does not press a focused button by
        // accident.
        return true;
    }
    return false;
}

void TMainForm::StatusText(int panel, const QString& text)
{
    if (panel >= 0 && panel < 3) ui_.StatusPanels[static_cast<size_t>(panel)]->setText(text);
}

void TMainForm::Stabilize()
{
    // The song and the arrangement cannot be replaced or saved while a song plays.
    const bool idle = !document_.Playing();
    // Runs on each change of the play state. EnableButtons1 is connected to the same signal later
    // and runs after this, so for a control named in both its state is the final one.
    for (QWidget* w :
         std::initializer_list<QWidget*>{ui_.btnOpenDlg, ui_.btnRecord, ui_.btnShowKeyBoard, ui_.btnSFManager,
                                         ui_.btnNewTrack, ui_.btnAddLayer, ui_.btnDeleteTrack})
        w->setEnabled(idle);
    ui_.OpenDlg->setEnabled(idle);
    // The position line is visible only during play and goes back to the left edge when the song
    // ends.
    ui_.imLine->setVisible(!idle);
    if (idle) ui_.imLine->move(0, 0);
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The middle panel gets what the outer two leave: a status bar of 1000 gives 388. In a very
    // narrow window it shrinks to 0 instead of going negative.
    ui_.StatusPanels[1]->setFixedWidth(std::max(0, statusBar()->width() - 560 - 50 - 2));
}

// ---- messages ---------------------------------------------------------------------------

int32_t TMainForm::HandleMessage(uint32_t msg, int32_t wParam, int32_t lParam, const QString& text)
{
    // Serves both the program's own bus and the link from other programs. Except for
    // WM_QUERYPLAYING the result is 0, and unknown messages are ignored.
    switch (msg) {
    case WM_OPENPENDING:
        MsgOpenPending(wParam, lParam);
        return 0;
    case WM_OPENSTARTFILE:
        MsgStartupOpen();
        return 0;
    case WM_STARTPLAY:
        // Values outside 0 to 2 are dropped before the hook sees them. The shift by one turns 0
        // into 1, the speakers.
        if (wParam >= 0 && wParam <= 2 && hooks_.startPlay)
            hooks_.startPlay(static_cast<int>(wParam) + 1); // PlayTo: 1 speakers, 2 file, 3 both
        return 0;
    case WM_QUERYPLAYING:
        return MsgIsPlaying();
    case WM_PLAYPOSITION:
        // A wParam of 1 puts the line at the start whatever lParam says. A negative position is
        // raised to 0 before the unsigned cast, where it would become huge.
        MsgPlayPosition(wParam == 1 ? 0u : static_cast<uint32_t>(std::max(lParam, 0)));
        return 0;
    case WM_PLAYENDED:
        if (hooks_.playEnded) hooks_.playEnded();
        return 0;
    case WM_OPENATOMFILE:
        MsgOpenAtomFile(text);
        return 0;
    case WM_WAVEIN_DATA:
        if (hooks_.waveInData) hooks_.waveInData(wParam, lParam);
        return 0;
    default:
        return 0;
    }
}

void TMainForm::MsgOpenPending(int32_t track, int32_t page)
{
    // A song cannot be opened without a default SoundFont, so the user is asked first, and without
    // an answer the request ends here.
    if (!Exists(DefaultSf2File)) {
        if (soundSources_) {
            // With sound sources in place their own chooser runs. It keeps the file name in banks,
            // so the name is copied back into this window's field.
            mainwindow::SetDefSf2FileClick();
            DefaultSf2File = banks::DefaultSf2File;
        } else {
            SetDefSf2FileClick();
        }
        if (!Exists(DefaultSf2File)) return;
    }
    const bool pending = !MidiFileName.empty() || !ArrFilename.empty();
    if (pending) {
        // When both names are set, the MIDI file wins, the same rule as in MsgStartupOpen.
        if (!MidiFileName.empty()) ArrFilename.clear();
        // After a failed open, neither the track row nor the page is changed.
        if (OpenRequestedFile() > 0) return;
        // Capped only now, because the track count belongs to the song that has just been opened:
        // a request for track 20 in a song with 12 goes to track 12.
        track = std::min(track, static_cast<int32_t>(song::NumTracks));
        if (track > 0) ui_.TrackInfoGrid->SetTracksInfoGridRow(track);
    }
    SetActivePage(mainwindow::PendingPage(page, pending));
}

void TMainForm::JamDropFiles1Drop(const QStringList& files)
{
    if (files.isEmpty()) return;
    if (ui_.PageControl1->currentIndex() == static_cast<int>(MainPage::PlugAndPlay)) {
        // On the tracks page only the first of the dropped files is opened, in place of the
        // current names. On other pages the whole list goes to the playlist.
        MidiFileName = files.first().toStdString();
        ArrFilename.clear();
        OpenFile(false);
    } else if (hooks_.addFilesToPlaylist) {
        hooks_.addFilesToPlaylist(files);
    }
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // One local file among the dragged items is enough to accept the drag; dropEvent then sorts
    // out the rest.
    if (std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); }))
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event)
{
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    event->acceptProposedAction();
    // The open may ask questions: the drag source gets its answer first.
    QTimer::singleShot(0, this, [this, files] { JamDropFiles1Drop(files); });
}

void TMainForm::MsgStartupOpen()
{
    // Runs the page's refresh before the file is opened, and also when there is nothing to open.
    PageControl1Change();
    platform::qt::PumpFor(0);
    if (MidiFileName.empty() && ArrFilename.empty()) return;
    if (!MidiFileName.empty()) ArrFilename.clear();
    OpenFile(false);
}

// A file another program asked for opens without the open's own questions and boxes; when it
// cannot be opened the user is told which (the song that was open stays).
int TMainForm::OpenRequestedFile()
{
    // Noted before the open, which may change both names, so that the message can tell which file
    // failed.
    const std::string requested = !MidiFileName.empty() ? MidiFileName : ArrFilename;
    const int result = OpenFile(true);
    if (result > 0)
        platform::qt::MessageBoxes::Error(QString::fromStdString(mainwindow::OpenFailedText(
            requested, platform::FileExists(requested) ? std::string() : "The file cannot be found!")));
    return result;
}

void TMainForm::MsgOpenAtomFile(const QString& file)
{
    platform::qt::PumpFor(0);
    // Without a text, whatever name MidiFileName already holds is opened.
    if (!file.isEmpty()) MidiFileName = file.toStdString();
    if (!MidiFileName.empty()) {
        ArrFilename.clear();
        OpenRequestedFile();
    }
    // The window comes to the front whether or not the open succeeded, so the user sees the
    // outcome.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void TMainForm::MsgPlayPosition(uint32_t tick)
{
    // An end of 0 means that the length is not known, and the line then stays at the left instead
    // of a division by zero.
    const uint32_t end = song::MidiIO ? song::MidiIO->FullStopWhen.load() : 0;
    const int width = ui_.pbAllNotes->width();
    // The product is formed in 64 bits, since tick times width can exceed 32. With tick 480 of
    // 1920 and a width of 600, x is 150.
    const int x = end == 0 ? 0 : static_cast<int>(int64_t(tick) * width / end);
    // The line is 2 pixels wide, so in a panel of 600 it stops at 598 even when the position runs
    // past the end.
    if (x != ui_.imLine->x()) ui_.imLine->move(std::clamp(x, 0, std::max(0, width - 2)), 0);
}

int32_t TMainForm::MsgIsPlaying() const
{
    // An engine that exists but makes no sound yet does not count.
    if (hooks_.engineSounding) return hooks_.engineSounding() ? 1 : 0;
    const engine::TRender* r = engine::RenderThread.load();
    return r && r->Playing.load() ? 1 : 0;
}

void TMainForm::SetDefVolAndPan()
{
    // The qualified name picks the free function; without it the member would call itself.
    mainwindow::SetDefVolAndPan();
    // A table view draws its cells in the viewport, so that is the widget to repaint.
    if (ui_.TrackInfoGrid) ui_.TrackInfoGrid->viewport()->update();
}

int TMainForm::OpenFile(bool noMessages)
{
    const std::string file = !MidiFileName.empty() ? MidiFileName : ArrFilename;
    Trace("OpenFile " + file);
    // 0 means opened, and callers treat results above 0 as failure. Without the hook the result
    // only tells whether the file exists.
    const int result = hooks_.openFile ? hooks_.openFile(noMessages) : (Exists(file) ? 0 : 1);
    // Uses the name taken before the open, so listeners learn which file was asked for.
    if (result == 0) emit startFileOpened(Q(file));
    return result;
}

// ---- closing ----------------------------------------------------------------------------

bool TMainForm::EngineExists() const
{
    return hooks_.enginePlaying && hooks_.enginePlaying();
}

bool TMainForm::SaveArr()
{
    if (hooks_.saveArrangement) return hooks_.saveArrangement();
    // Until the arrangement writer is in place only the question is asked.
    const platform::MemIniFile ini(settings_.iniFile);
    // With the question switched off, the close goes on without it.
    if (!shell::ReadBool(ini, keys::AskToSave)) return true;
    std::string target = ArrFilename;
    // An arrangement without a name takes the song's. completeBaseName cuts only the last
    // extension, so "tune.v2.mid" leads to "tune.v2.c2arr" in ArrPath.
    if (target.empty())
        target = song::ArrPath + QFileInfo(Q(MidiFileName)).completeBaseName().toStdString() + ".c2arr";
    const Answer answer = MessageBoxes::Confirm(QString("Save arrangement %1?").arg(Q(target)),
                                                {Answer::Yes, Answer::No, Answer::Cancel}, Answer::Yes);
    // Only Cancel holds back the caller; after No the close goes on too.
    return answer != Answer::Cancel;
}

bool TMainForm::FormCloseQuery()
{
    // Refuses a single close: the flag is taken back at once, so the next attempt goes through the
    // questions.
    if (CannotClose) {
        CannotClose = false;
        return false;
    }
    const bool changed = document_.ArrChanged() || (hooks_.vstHasChanged && hooks_.vstHasChanged());
    // The arrangement question needs an open MIDI file with tracks and a change in the arrangement
    // or a plug-in. A false from SaveArr keeps the program open.
    if (!MidiFileName.empty() && song::NumTracks > 0 && changed && !SaveArr()) return false;
    // Every other question is asked now too, before anything is released; a cancelled or failed
    // save of the MIDI data keeps the program open.
    if (hooks_.saveMidiFileIfChanged && !hooks_.saveMidiFileIfChanged()) return false;
    if (hooks_.playlistChanged && hooks_.playlistChanged() &&
        MessageBoxes::Confirm("Save the playlist?", {Answer::Yes, Answer::No}) == Answer::Yes &&
        hooks_.savePlaylist)
        hooks_.savePlaylist();
    // The engine is stopped only after the questions have been answered, so a cancelled close
    // leaves the music playing.
    if (EngineExists()) {
        try {
            if (hooks_.stopEngine) hooks_.stopEngine();
        } catch (...) {
            Trace("CloseQuery exception");
        }
        platform::qt::PumpFor(500);
    }
    return true;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // A second close event, or one during a forced end, is accepted without asking or releasing
    // anything again.
    if (closed_ || terminating_) {
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    closed_ = true;
    event->accept();
}

void TMainForm::FormClose()
{
    Trace(">> FormClose");
    if (terminating_) return;
    if (hooks_.saveKnownBanks) hooks_.saveKnownBanks();
    if (hooks_.saveDefaultOptions) hooks_.saveDefaultOptions();
    if (ui_.PageControl1->currentIndex() == static_cast<int>(MainPage::PlugAndPlay))
        ui_.TrackInfoGrid->setFocus();
    try {
        Trace("FormClose 1");
        // The link is closed first, so no other program can ask for a file while the song and the
        // banks are being released.
        if (instance_) instance_->Close();
        Trace("FormClose 2");
        if (hooks_.removeExtractedFiles) hooks_.removeExtractedFiles();
    } catch (...) {
        Trace("FormClose 1 X");
    }
    try {
        // Written while the song, its file names and the docked windows still exist. An error here
        // does not hold up the release below.
        WriteCloseSettings();
        if (hooks_.saveWindowStates) hooks_.saveWindowStates();
    } catch (...) {
    }
    Trace("FormClose 2");
    // The tracks go before the pool is cleared, because their programs still hold banks.
    ReleaseSong();
    Trace("FormClose 3");
    try {
        pool_->Clear();
        Trace("FormClose 4");
    } catch (...) {
    }
    song::MidiIO.reset();
    // Plug-ins go last: saving above may still have asked them for their programs.
    if (hooks_.releasePlugIns) hooks_.releasePlugIns();
    Trace("<< FormClose");
}

void TMainForm::EndWithoutSaving()
{
    // Makes the close event that follows pass without questions, and keeps FormClose from saving
    // anything.
    terminating_ = true;
    if (EngineExists() && hooks_.stopEngine) {
        hooks_.stopEngine();
        platform::qt::PumpFor(500);
    }
}

void TMainForm::WriteCloseSettings()
{
    platform::IniFile ini(settings_.iniFile);
    const MainFormHooks& h = hooks_;
    shell::WriteString(ini, keys::MidiPath, MidiPath);
    // A value is written only if its hook is set. Without one the entry in the file keeps what it
    // had.
    if (h.freezeVolumes) shell::WriteBool(ini, keys::FreezeVolumes, h.freezeVolumes());
    if (h.currentVolL && h.currentVolR) {
        const double left = h.currentVolL(), right = h.currentVolR();
        shell::WriteFloat(ini, keys::LeftVolume2, left);
        shell::WriteFloat(ini, keys::RightVolume2, right);
        // The whole-number entries hold hundredths, and rounding matters: 0.57 * 100 comes out
        // just below 57 in floating point, and a plain cast would store 56.
        shell::WriteInt(ini, keys::LeftVolume, static_cast<int32_t>(std::nearbyint(left * 100)));
        shell::WriteInt(ini, keys::RightVolume, static_cast<int32_t>(std::nearbyint(right * 100)));
    }
    for (const auto& [page, key] : kFloatingKeys) {
        const TabDockable* dock = dockables_[static_cast<int>(page)];
        if (!dock) continue;
        const QPoint pos = dock->Position();
        // Docked windows are stored as well, so RestoreFloatingTabs knows where they last floated.
        shell::WriteString(ini, *key, shell::FormatFloatingTab(dock->IsFloating(), pos.x(), pos.y()));
    }
    if (h.showDarkKeys) shell::WriteBool(ini, keys::ShowDarkKeys, h.showDarkKeys());
    // The arrangement is preferred, as it leads to its song. With neither an arrangement nor an
    // existing MIDI file the previous entry stays.
    if (!ArrFilename.empty())
        shell::WriteString(ini, keys::LastFile, ArrFilename);
    else if (Exists(MidiFileName))
        shell::WriteString(ini, keys::LastFile, MidiFileName);
    if (h.focusedTrack) shell::WriteInt(ini, keys::FocusedTrack, h.focusedTrack());
    shell::WriteBool(ini, keys::AssignToAll, AssignToAll);
    if (h.lyricsVisible) shell::WriteBool(ini, keys::ShowLyrics, h.lyricsVisible());
    const bool maximized = windowState() & Qt::WindowMaximized;
    const bool minimized = windowState() & Qt::WindowMinimized;
    // A minimised window is stored as 0, so the program does not come up minimised next time.
    shell::WriteInt(ini, keys::WindowState, maximized ? 2 : 0);
    // Maximised or minimised windows do not give a useful size, so the coordinates stored earlier
    // are kept.
    if (!maximized && !minimized)
        shell::WriteString(ini, keys::WindowCoords, shell::FormatWindowCoords(y(), x(), width(), height()));
    shell::WriteInt(ini, keys::CurrentPage, ui_.PageControl1->currentIndex());
    shell::WriteInt(ini, keys::CurrentSynthPage, ui_.SynthPageControl->currentIndex());
    if (h.rememberFileSource) shell::WriteBool(ini, keys::RememberFileSource, h.rememberFileSource());
    if (h.favouritesSelected) shell::WriteInt(ini, keys::FileSource, h.favouritesSelected() ? 1 : 2);
    if (h.favoritesHeight) shell::WriteInt(ini, keys::FavoritesHeight, h.favoritesHeight());
    if (h.eventsListWidth) shell::WriteInt(ini, keys::EventsListWidth, h.eventsListWidth());
    ini.EraseSection(shell::kRecentFilesSection); // no stale entries beyond the count
    shell::WriteInt(ini, keys::RecentFilesCount, static_cast<int>(recentFiles_.size()));
    for (int i = 0; i < recentFiles_.size(); ++i)
        ini.WriteString(shell::kRecentFilesSection, std::to_string(i), recentFiles_[i].toStdString());
}

void TMainForm::ReleaseSong()
{
    // Without a MIDI file or tracks the table is left alone, since there is no song to release.
    if (MidiFileName.empty() || song::NumTracks <= 0) return;
    try {
        song::ResetTracksForOpen();
    } catch (...) {
    }
}

void MainFormHooks::Visit(const std::function<void(const char* name, bool filled)>& visit) const
{
    // Each hook is reported by its name, set or not, so a caller can list those that are still
    // empty. A new hook needs a line here and a higher count in the check below, which compares
    // the size of the whole struct with that of 68 functions.
    visit("openFile", static_cast<bool>(openFile));
    visit("saveArrangement", static_cast<bool>(saveArrangement));
    visit("vstHasChanged", static_cast<bool>(vstHasChanged));
    visit("saveMidiFileIfChanged", static_cast<bool>(saveMidiFileIfChanged));
    visit("playlistChanged", static_cast<bool>(playlistChanged));
    visit("savePlaylist", static_cast<bool>(savePlaylist));
    visit("runUpdateCheck", static_cast<bool>(runUpdateCheck));
    visit("playClick", static_cast<bool>(playClick));
    visit("playKey", static_cast<bool>(playKey));
    visit("startPlay", static_cast<bool>(startPlay));
    visit("enginePlaying", static_cast<bool>(enginePlaying));
    visit("engineSounding", static_cast<bool>(engineSounding));
    visit("stopEngine", static_cast<bool>(stopEngine));
    visit("playEnded", static_cast<bool>(playEnded));
    visit("addFilesToPlaylist", static_cast<bool>(addFilesToPlaylist));
    visit("pianoRollCursorTo", static_cast<bool>(pianoRollCursorTo));
    visit("showKeyboard", static_cast<bool>(showKeyboard));
    visit("showPlayerPiano", static_cast<bool>(showPlayerPiano));
    visit("showPopupHints", static_cast<bool>(showPopupHints));
    visit("playControlsOn", static_cast<bool>(playControlsOn));
    visit("togglePlayControls", static_cast<bool>(togglePlayControls));
    visit("showPlayControlsWindow", static_cast<bool>(showPlayControlsWindow));
    visit("showSettings", static_cast<bool>(showSettings));
    visit("showAbout", static_cast<bool>(showAbout));
    visit("showVersionNotes", static_cast<bool>(showVersionNotes));
    visit("filesPageShown", static_cast<bool>(filesPageShown));
    visit("pianoRollPageShown", static_cast<bool>(pianoRollPageShown));
    visit("synthPageShown", static_cast<bool>(synthPageShown));
    visit("hideGigaDimensions", static_cast<bool>(hideGigaDimensions));
    visit("keyboardEngineRunning", static_cast<bool>(keyboardEngineRunning));
    visit("endKeyboardEngine", static_cast<bool>(endKeyboardEngine));
    visit("previewPlaying", static_cast<bool>(previewPlaying));
    visit("armedTrack", static_cast<bool>(armedTrack));
    visit("numVstEffects", static_cast<bool>(numVstEffects));
    visit("quilletRunning", static_cast<bool>(quilletRunning));
    visit("openInQuillet", static_cast<bool>(openInQuillet));
    visit("quilletLinkId", static_cast<bool>(quilletLinkId));
    visit("startProgram", static_cast<bool>(startProgram));
    visit("colorSchemeChanged", static_cast<bool>(colorSchemeChanged));
    visit("waveInData", static_cast<bool>(waveInData));
    visit("presetsKeyPressed", static_cast<bool>(presetsKeyPressed));
    visit("previewKeyboard", static_cast<bool>(previewKeyboard));
    visit("releasePreviewKeyboard", static_cast<bool>(releasePreviewKeyboard));
    visit("previewKeyboardKey", static_cast<bool>(previewKeyboardKey));
    visit("deleteNote", static_cast<bool>(deleteNote));
    visit("releasePlugIns", static_cast<bool>(releasePlugIns));
    visit("showShortcuts", static_cast<bool>(showShortcuts));
    visit("getDefaultOptions", static_cast<bool>(getDefaultOptions));
    visit("saveDefaultOptions", static_cast<bool>(saveDefaultOptions));
    visit("saveOtherOptions", static_cast<bool>(saveOtherOptions));
    visit("saveKnownBanks", static_cast<bool>(saveKnownBanks));
    visit("removeExtractedFiles", static_cast<bool>(removeExtractedFiles));
    visit("initAsio", static_cast<bool>(initAsio));
    visit("saveWindowStates", static_cast<bool>(saveWindowStates));
    visit("automationSaved", static_cast<bool>(automationSaved));
    visit("practiceVisible", static_cast<bool>(practiceVisible));
    visit("previewAsPercussion", static_cast<bool>(previewAsPercussion));
    visit("findArrFile", static_cast<bool>(findArrFile));
    visit("freezeVolumes", static_cast<bool>(freezeVolumes));
    visit("currentVolL", static_cast<bool>(currentVolL));
    visit("currentVolR", static_cast<bool>(currentVolR));
    visit("showDarkKeys", static_cast<bool>(showDarkKeys));
    visit("focusedTrack", static_cast<bool>(focusedTrack));
    visit("lyricsVisible", static_cast<bool>(lyricsVisible));
    visit("rememberFileSource", static_cast<bool>(rememberFileSource));
    visit("favouritesSelected", static_cast<bool>(favouritesSelected));
    visit("favoritesHeight", static_cast<bool>(favoritesHeight));
    visit("eventsListWidth", static_cast<bool>(eventsListWidth));
}
// A hook added above without being named in Visit makes this fail.
static_assert(sizeof(MainFormHooks) == 68 * sizeof(std::function<void()>));

} // namespace mainwindow::ui
