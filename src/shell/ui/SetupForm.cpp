/*
 * Runs the settings dialog: tabs for ports, plug-ins, options and folders, tied to a settings
 * file, to globals in song:: and to callbacks set by the owner. The constructor builds the
 * widgets, connects them and then loads the stored values, and each showing refreshes what may
 * have changed elsewhere. Some controls act and are written at once, while the others are gathered
 * by SaveValues and written when Save is pressed. The loading_ flag, raised by LoadingScope, keeps
 * handlers from taking values set by code for the user's choices. The plug-in tabs hold a
 * placeholder until SetVstCatalogue supplies a catalogue.
 */
#include "shell/ui/SetupForm.h"

#include "banks/Sf2Riff.h"
#include "platform/IniFile.h"
#include "platform/MidiPorts.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/WaveOut.h"
#include "platform/qt/MessageBoxes.h"
#include "playback/asio/AsioHost.h"
#include "playback/ui/VstPluginsPage.h"
#include "playback/vst/VstInstruments.h"
#include "shell/SettingsKeys.h"
#include "shell/SettingsMigrations.h"
#include "shell/ui/FormHelpers.h"
#include "song/Common.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace shell::ui {

using platform::qt::Answer;
using platform::qt::MessageBoxes;

namespace {

QCheckBox* Box(const char* name, const QString& text)
{
    // The box has no parent yet; the layout it is added to gives it one, and with that an owner.
    // The object name lets findChild reach the control.
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    return box;
}

QPushButton* Button(const char* name, const QString& text)
{
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

QLineEdit* PathEdit(const char* name)
{
    auto* e = new QLineEdit;
    e->setObjectName(name);
    // The text comes from ShowPaths and not from typing. A double click on the field is turned
    // into its Select button by eventFilter.
    e->setReadOnly(true);
    return e;
}

std::string WithSlash(std::string folder)
{
    // An empty folder stays empty, because adding a slash would turn it into the root.
    // "/music/arr" becomes "/music/arr/", and a path that already ends in a slash is unchanged, so
    // results can be compared as plain strings.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Indexed by the Page values, which ShowPage also uses as tab indexes. The names, the enumerators
// and the order of the addTab calls in Build must therefore change together.
constexpr const char* kPageNames[] = {"IO Ports",  "VST Effects", "VST Instruments",
                                      "Options 1", "Options 2",   "Files and Folders"};

const QString kBufferHint =
    "When not using ASIO for playing live, it is important to select the smallest buffer\r\n"
    "and number of buffers that result in a sound that does does not snap, crackle and pop.\r\n"
    "Use the button below to play a three second sine wave for testing.\r\n"
    "\r\n"
    "Typical values are 2 buffers with 3072 samples or 3 x 1536 or 4 x 1024.";

const QString kResetQuestion =
    "This function will try to rename the Corvalune2 Configuration Settings file\r\n"
    "to \"Corvalune_ini.bak\" and restart Corvalune2 with default settings.\r\n"
    "Use this function only if you believe that the Corvalune2 Configuration Settings\r\n"
    "are corrupt or invalid. Press OK now to perform this action or Cancel to skip it.";

const QString kRestoreQuestion =
    "This function will try to restore the Corvalune2 Configuration Settings file\n"
    "from the backup file \"Corvalune_ini.bak\" and restart Corvalune2 with stored settings.\n"
    "Press OK now to perform this action or Cancel to skip it.";

} // namespace

TSetupForm1::TSetupForm1(SetupEnvironment environment, QWidget* parent)
    : QDialog(parent), env_(std::move(environment))
{
    setObjectName("SetupForm1");
    setWindowTitle("Setup and Options");
    // hardware_concurrency may return 0 when the number is unknown, so at least 1 is taken. A
    // count supplied in the environment is kept.
    if (env_.processors == 0) env_.processors = std::max(1u, std::thread::hardware_concurrency());
    // Device lists supplied by the caller win; the platform's are used only for the empty
    // functions. All four must be set before FormCreate, since FillDeviceLists calls them without
    // a check.
    if (!env_.midiInputs) env_.midiInputs = [] { return platform::MidiInPortNames(); };
    if (!env_.midiOutputs) env_.midiOutputs = [] { return platform::MidiOutPortNames(); };
    if (!env_.waveOutputs) env_.waveOutputs = [] { return platform::WaveOut::DeviceNames(); };
    if (!env_.waveInputs) env_.waveInputs = [] { return platform::WaveOut::InputDeviceNames(); };
    startAgain = [] { QProcess::startDetached(QCoreApplication::applicationFilePath(), {}); };
    // startAgain is looked up when the restart happens, so a function assigned after construction
    // is the one that runs. An emptied one leaves just the quit.
    restart = [this] {
        if (startAgain) startAgain();
        QCoreApplication::quit();
    };
    // The order matters: Connect needs the widgets, and FormCreate sets values on them with the
    // handlers already attached. Those handlers stay quiet because setChecked does not emit
    // clicked and because loading_ is raised.
    Build();
    Connect();
    FormCreate();
    SetupForm1 = this;
}

TSetupForm1::~TSetupForm1()
{
    // A scan still running would otherwise outlast its page, since the pages are deleted as child
    // widgets right after this body.
    for (playback::ui::TVstPluginsPage* page : {VSTEffs, VSTInstr})
        if (page) page->WaitForScan();
    // The global is cleared only if it still points here, so a form created later keeps its entry.
    if (SetupForm1 == this) SetupForm1 = nullptr;
}

// ---- building ----------------------------------------------------------------------------------

void TSetupForm1::Build()
{
    auto* top = new QVBoxLayout(this);
    laHelpLine = new QLabel;
    laHelpLine->setObjectName("laHelpLine");
    laHelpLine->setAutoFillBackground(true);
    laHelpLine->setStyleSheet("background: white; padding: 6px;");
    top->addWidget(laHelpLine);
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName("PageControl1");
    PageControl1->addTab(BuildIoPorts(), kPageNames[IoPorts]);
    // Index 0 is the effects tab and 1 the instruments tab. Each gets a label as placeholder,
    // which SetVstCatalogue removes from the same layout when the real page arrives.
    for (int i = 0; i < 2; ++i) {
        vstPages_[i] = new QWidget;
        auto* layout = new QVBoxLayout(vstPages_[i]);
        layout->addWidget(new QLabel("The plug-in catalogue is being loaded."));
        PageControl1->addTab(vstPages_[i], kPageNames[VstEffects + i]);
    }
    PageControl1->addTab(BuildOptions1(), kPageNames[Options1]);
    PageControl1->addTab(BuildOptions2(), kPageNames[Options2]);
    PageControl1->addTab(BuildFiles(), kPageNames[FilesAndFolders]);
    top->addWidget(PageControl1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnSave = Button("btnSave", "&Save");
    // As the default button, Save is also triggered by Enter in the dialog.
    btnSave->setDefault(true);
    btnCancel = Button("btnCancel", "Cancel");
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);
    resize(780, 560);
}

QWidget* TSetupForm1::BuildIoPorts()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);

    auto* midiIn = new QGroupBox("MIDI input ports (select up to two)");
    auto* mi = new QVBoxLayout(midiIn);
    ListBox1 = new QListWidget;
    ListBox1->setObjectName("ListBox1");
    // In this mode each click toggles one row without clearing the others. The widget itself sets
    // no limit of two; ListBox1Click hands the selection to SelectMidiInputRows.
    ListBox1->setSelectionMode(QAbstractItemView::MultiSelection);
    mi->addWidget(ListBox1);
    grid->addWidget(midiIn, 0, 0);

    auto* midiOut = new QGroupBox("MIDI output ports");
    auto* mo = new QVBoxLayout(midiOut);
    lbMidiPorts = new QListWidget;
    lbMidiPorts->setObjectName("lbMidiPorts");
    cbUseMidiOutDefault =
        Box("cbUseMidiOutDefault",
            "Use selected output instead of ANY SoundFont or VST instrument when no Arrangement exists");
    cbUseMidiOutDefault->setStyleSheet("QCheckBox { }");
    mo->addWidget(lbMidiPorts);
    mo->addWidget(cbUseMidiOutDefault);
    grid->addWidget(midiOut, 0, 1);

    auto* waveOut = new QGroupBox("Audio output");
    auto* wo = new QGridLayout(waveOut);
    ListBox3 = new QListWidget;
    ListBox3->setObjectName("ListBox3");
    wo->addWidget(ListBox3, 0, 0, 1, 2);
    gbPlaybackBuffer = new QGroupBox("Playback buffer when not using ASIO");
    gbPlaybackBuffer->setObjectName("gbPlaybackBuffer");
    auto* pb = new QHBoxLayout(gbPlaybackBuffer);
    cbSmallBuf = new QComboBox;
    cbSmallBuf->setObjectName("cbSmallBuf");
    // What the form keeps and saves is the index into this list, not the number of frames, so the
    // order of kSmallBufferFrames is part of the stored setting.
    for (uint32_t frames : kSmallBufferFrames)
        cbSmallBuf->addItem(QString::number(frames));
    edNumBuffers = new QSpinBox;
    edNumBuffers->setObjectName("edNumBuffers");
    // The same limits are applied again by the clamp in btnTestPlaybackClick, so both places have
    // to change together.
    edNumBuffers->setRange(2, 8);
    btnBufferHint = Button("btnBufferHint", "?");
    btnBufferHint->setMaximumWidth(30);
    pb->addWidget(new QLabel("Samples"));
    pb->addWidget(cbSmallBuf);
    pb->addWidget(new QLabel("Buffers"));
    pb->addWidget(edNumBuffers);
    pb->addWidget(btnBufferHint);
    wo->addWidget(gbPlaybackBuffer, 1, 0, 1, 2);
    btnTestPlayback = Button("btnTestPlayback", "Test playback");
    btnOpenMixer = Button("btnOpenMixer", "Open Windows Mixer");
    wo->addWidget(btnTestPlayback, 2, 0);
    wo->addWidget(btnOpenMixer, 2, 1);
    grid->addWidget(waveOut, 1, 0);

    auto* right = new QVBoxLayout;
    auto* waveIn = new QGroupBox("Audio input (recording)");
    auto* wi = new QVBoxLayout(waveIn);
    ListBox4 = new QListWidget;
    ListBox4->setObjectName("ListBox4");
    wi->addWidget(ListBox4);
    right->addWidget(waveIn);
    auto* asio = new QGroupBox("ASIO (live play)");
    auto* ag = new QGridLayout(asio);
    cbUseASIO = Box("cbUseASIO", "Use ASIO");
    cbAsioDrivers = new QComboBox;
    cbAsioDrivers->setObjectName("cbAsioDrivers");
    ChannelBox = new QComboBox;
    ChannelBox->setObjectName("ChannelBox");
    btnAsioDetails = Button("btnAsioDetails", "Show ASIO details");
    auto* note = new QLabel("NOTE: The standard audio - and not ASIO - is used when playing MIDI files!");
    note->setWordWrap(true);
    ag->addWidget(cbUseASIO, 0, 0);
    ag->addWidget(cbAsioDrivers, 0, 1);
    ag->addWidget(new QLabel("Outputs"), 1, 0);
    ag->addWidget(ChannelBox, 1, 1);
    ag->addWidget(btnAsioDetails, 2, 1);
    ag->addWidget(note, 3, 0, 1, 2);
    right->addWidget(asio);
    grid->addLayout(right, 1, 1);
    return page;
}

QWidget* TSetupForm1::BuildOptions1()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    cbOpenLast = Box("cbOpenLast", "Always open last midi or arrangement when starting up");
    cbChannelNumbers =
        Box("cbChannelNumbers",
            "Display channel numbers 1..16, AND program numbers 1..128, instead of 0..15 and 0..127");
    cbLeaveExtracted = Box("cbLeaveExtracted", "Retain sfArk-extracted Sf2 files for later use");
    cbAssignToAll = Box("cbAssignToAll", "Assign chosen SoundFont to all selected tracks");
    cbAssignVSTItoAll = Box("cbAssignVSTItoAll", "Assign chosen VST instrument to all selected tracks");
    cbCreateTrackMarkers = Box("cbCreateTrackMarkers", "Create markers for the tracks' names");
    cbSaveWhenExit = Box("cbSaveWhenExit",
                         "Always ask to save changed Arrangement files when exiting or opening another file");
    cbMidiHistory = Box("cbMidiHistory", "Save Backup History for midi files");
    cbSaveMidiInArrfile = Box("cbSaveMidiInArrfile", "Save MIDI data in Arrangement file");
    cbConfirmBanks = Box("cbConfirmBanks", "Ask for confirmation before using banks");
    cbReadArrFile = Box("cbReadArrFile", "Always read the Arrangement file when opening a MIDI file");
    cbReadArrFile->setVisible(false);
    cbROMWarning = Box("cbROMWarning", "Warn about ROM samples in SoundFonts");
    cbUseMultiCores = Box("cbUseMultiCores", "Use multiple CPU cores for rendering");
    for (QCheckBox* b : {cbOpenLast, cbChannelNumbers, cbLeaveExtracted, cbAssignToAll, cbAssignVSTItoAll,
                         cbCreateTrackMarkers, cbSaveWhenExit, cbMidiHistory, cbSaveMidiInArrfile,
                         cbConfirmBanks, cbROMWarning, cbUseMultiCores})
        v->addWidget(b);
    v->addWidget(cbReadArrFile);
    auto* empty = new QHBoxLayout;
    cbCheckEmptyBars = Box("cbCheckEmptyBars", "Check for empty bars (no events at all)");
    spedNumEmptyBars = new QSpinBox;
    spedNumEmptyBars->setObjectName("spedNumEmptyBars");
    // The spin box forces a stored value into this range when FormCreate sets it: 5000 would show
    // as 1000.
    spedNumEmptyBars->setRange(0, 1000);
    empty->addWidget(cbCheckEmptyBars);
    empty->addWidget(new QLabel("Largest number of empty bars allowed:"));
    empty->addWidget(spedNumEmptyBars);
    empty->addStretch();
    v->addLayout(empty);
    rgTrackDblClick = new QGroupBox("Double click on a track changes its");
    rgTrackDblClick->setObjectName("rgTrackDblClick");
    auto* dbl = new QHBoxLayout(rgTrackDblClick);
    // Both buttons become children of the same group box, which is enough for Qt to make them
    // exclusive. No button group is needed because no ids are used here.
    rbDblClickMute = new QRadioButton("Mute state");
    rbDblClickSolo = new QRadioButton("Solo state");
    rbDblClickMute->setChecked(true);
    dbl->addWidget(rbDblClickMute);
    dbl->addWidget(rbDblClickSolo);
    v->addWidget(rgTrackDblClick);
    v->addStretch();
    return page;
}

QWidget* TSetupForm1::BuildOptions2()
{
    auto* page = new QWidget;
    auto* v = new QVBoxLayout(page);
    cbPlayControls = Box("cbPlayControls", "Show Play Controls in other panes than Tracks");
    cbShowPianoHints = Box("cbShowPianoHints", "Show popup hints");
    cbMinimizeToTray =
        Box("cbMinimizeToTray", "Always minimize main window to an icon in the Taskbar Notification Area");
    cbShowMenuIcons = Box("cbShowMenuIcons", "Show menu icons (switch of for some screen readers)");
    cbShowBlackKeys = Box("cbShowBlackKeys", "Show black (sharp) keys in darker color in Piano Roll");
    cbUseHOMEKey = Box("cbUseHOMEKey", "Use the HOME key instead of the space bar to start and stop playing");
    for (QCheckBox* b :
         {cbPlayControls, cbShowPianoHints, cbMinimizeToTray, cbShowMenuIcons, cbShowBlackKeys, cbUseHOMEKey})
        v->addWidget(b);
    auto* scroll = new QHBoxLayout;
    rgScrollTo = new QGroupBox("When playing, scroll Piano Roll to:");
    rgScrollTo->setObjectName("rgScrollTo");
    rgScrollMode = new QGroupBox("Scroll mode");
    rgScrollMode->setObjectName("rgScrollMode");
    scrollToGroup = new QButtonGroup(this);
    scrollModeGroup = new QButtonGroup(this);
    auto* st = new QVBoxLayout(rgScrollTo);
    // The index of each caption becomes the button's id, and that number is what is loaded and
    // saved. Reordering the captions would change the meaning of stored settings.
    const char* to[] = {"Nothing", "Beat", "Tick"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(to[i]);
        scrollToGroup->addButton(b, i);
        st->addWidget(b);
    }
    auto* sm = new QVBoxLayout(rgScrollMode);
    const char* modes[] = {"Smooth", "Page-wise", "Bar-wise"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(modes[i]);
        scrollModeGroup->addButton(b, i);
        sm->addWidget(b);
    }
    // Preset choices, so that a button is checked in each group even when FormCreate ends early.
    scrollToGroup->button(2)->setChecked(true);
    scrollModeGroup->button(0)->setChecked(true);
    scroll->addWidget(rgScrollTo);
    scroll->addWidget(rgScrollMode);
    scroll->addStretch();
    v->addLayout(scroll);
    v->addStretch();
    return page;
}

QWidget* TSetupForm1::BuildFiles()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    int row = 0;
    // Adds one grid row and moves the shared row counter on. A null relative box leaves the fourth
    // column empty, as for the audio folder.
    auto line = [&](const QString& caption, QLineEdit* edit, QPushButton* select, QCheckBox* relative) {
        grid->addWidget(new QLabel(caption), row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(select, row, 2);
        if (relative) grid->addWidget(relative, row, 3);
        ++row;
    };
    edDefSf2File = PathEdit("edDefSf2File");
    btnSelectDefSf2 = Button("btnSelectDefSf2", "Select");
    cbRelativeDefSf2 = Box("cbRelativeDefSf2", "Relative to disk drive");
    line("Default SoundFont", edDefSf2File, btnSelectDefSf2, cbRelativeDefSf2);
    // The doubled ampersand shows as a single one; alone it would mark a shortcut letter.
    btnOverrides = Button("btnOverrides", "Define Banks && Overrides");
    grid->addWidget(btnOverrides, row++, 1, Qt::AlignLeft);
    edMidiEditor = PathEdit("edMidiEditor");
    btnSelectEditor = Button("btnSelectEditor", "Select");
    cbRelativeEditor = Box("cbRelativeEditor", "Relative to disk drive");
    line("External MIDI editor", edMidiEditor, btnSelectEditor, cbRelativeEditor);
    edArrPath = PathEdit("edArrPath");
    btnSelectArr = Button("btnSelectArr", "Select");
    cbRelativeArrpath = Box("cbRelativeArrpath", "Relative to disk drive");
    line("Folder for arrangement files", edArrPath, btnSelectArr, cbRelativeArrpath);
    edTempPath = PathEdit("edTempPath");
    btnSelectTemp = Button("btnSelectTemp", "Select");
    cbRelativeTempPath = Box("cbRelativeTempPath", "Relative to disk drive");
    line("Folder for application data", edTempPath, btnSelectTemp, cbRelativeTempPath);
    edAudioFilesPath = PathEdit("edAudioFilesPath");
    btnSelectAudioFiles = Button("btnSelectAudioFiles", "Select");
    line("Folder for converted audio files", edAudioFilesPath, btnSelectAudioFiles, nullptr);

    auto* ini = new QGroupBox("Corvalune's configuration settings file");
    auto* ig = new QGridLayout(ini);
    rbIniAppData = new QRadioButton("1:");
    rbIniAppData->setObjectName("rbIniAppData");
    rbIniLocal = new QRadioButton("2:");
    rbIniLocal->setObjectName("rbIniLocal");
    btnCopy12 = Button("btnCopy12", "Copy 1: to 2:");
    btnCopy21 = Button("btnCopy21", "Copy 2: to 1:");
    btnReset = Button("btnReset", "Reset");
    btnRestore = Button("btnRestore", "Restore");
    ig->addWidget(rbIniAppData, 0, 0, 1, 4);
    ig->addWidget(rbIniLocal, 1, 0, 1, 4);
    ig->addWidget(btnCopy12, 2, 0);
    ig->addWidget(btnCopy21, 2, 1);
    ig->addWidget(btnReset, 2, 2);
    ig->addWidget(btnRestore, 2, 3);
    // The settings box spans all four columns in row 6, after five path rows and the row with the
    // overrides button.
    grid->addWidget(ini, row++, 0, 1, 4);
    // The counter now stands at 7, the empty row below the last control. Giving it the stretch
    // keeps the rows above packed at the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    return page;
}

void TSetupForm1::Connect()
{
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Unlike clicked, this signal is also emitted when code selects a row, so the guard is needed
    // while FillDeviceLists restores the saved ports.
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, [this] {
        if (!loading_) ListBox1Click();
    });
    connect(cbUseMidiOutDefault, &QCheckBox::clicked, this, [this] { cbUseMidiOutDefaultClick(); });
    connect(cbAsioDrivers, &QComboBox::activated, this, [this] { cbAsioDriversClick(); });
    connect(cbUseASIO, &QCheckBox::clicked, this, [this] { cbUseASIOClick(); });
    connect(btnAsioDetails, &QPushButton::clicked, this, [this] { btnAsioDetailsClick(); });
    connect(btnTestPlayback, &QPushButton::clicked, this, [this] { btnTestPlaybackClick(); });
    connect(btnBufferHint, &QPushButton::clicked, this, [] { MessageBoxes::Info(kBufferHint); });
    // The index is remembered apart from the box, so that showEvent can put it back if the box has
    // no current entry.
    connect(cbSmallBuf, &QComboBox::activated, this, [this](int i) { smallBufTag_ = i; });
    connect(btnOpenMixer, &QPushButton::clicked, this, [this] { btnOpenMixerClick(); });

    connect(cbAssignToAll, &QCheckBox::clicked, this, [this](bool on) {
        if (assignToAllChanged) assignToAllChanged(on);
    });
    // The shared option is set before the callback, so a listener that redraws already finds the
    // new numbering. The settings file gets the value later, with Save.
    connect(cbChannelNumbers, &QCheckBox::clicked, this, [this](bool on) {
        banks::BankOptions().ChannelNumbers = on;
        if (channelNumbersChanged) channelNumbersChanged();
    });
    connect(cbROMWarning, &QCheckBox::clicked, this, [](bool on) { banks::BankOptions().RomWarning = on; });
    connect(cbPlayControls, &QCheckBox::clicked, this, [this](bool on) {
        WriteKey(keys::PlayControlShow.section, keys::PlayControlShow.key, on);
        if (playControlsChanged) playControlsChanged(on);
    });
    // One box writes two keys, the general one and the one of the piano roll. Only the general key
    // is read back in FormCreate.
    connect(cbShowPianoHints, &QCheckBox::clicked, this, [this](bool on) {
        WriteKey(keys::ShowHints.section, keys::ShowHints.key, on);
        WriteKey(keys::PianoRollShowHints.section, keys::PianoRollShowHints.key, on);
        if (hintsChanged) hintsChanged(on);
    });
    connect(cbMinimizeToTray, &QCheckBox::clicked, this, [this] { cbMinimizeToTrayClick(false); });
    connect(cbShowMenuIcons, &QCheckBox::clicked, this, [this](bool on) {
        WriteKey(keys::ShowMenuIcons.section, keys::ShowMenuIcons.key, on);
        if (menuIconsChanged) menuIconsChanged(on);
    });
    // Nothing is written here: the state belongs to the owner, which receives it through
    // setDarkKeys and gives it back through darkKeys at the next showing.
    connect(cbShowBlackKeys, &QCheckBox::clicked, this, [this](bool on) {
        if (setDarkKeys) setDarkKeys(on);
    });
    connect(cbConfirmBanks, &QCheckBox::clicked, this,
            [this](bool on) { WriteKey(keys::BankConfirm.section, keys::BankConfirm.key, on); });
    connect(cbReadArrFile, &QCheckBox::clicked, this,
            [this](bool on) { WriteKey(keys::ReadArrFileAlso.section, keys::ReadArrFileAlso.key, on); });
    connect(cbOpenLast, &QCheckBox::clicked, this,
            [this](bool on) { WriteKey(keys::OpenLastFile.section, keys::OpenLastFile.key, on); });
    // The scroll mode can be chosen only while scrolling follows ticks, which is id 2. FormCreate
    // and showEvent apply the same rule when they set the buttons from code, since idClicked is
    // not emitted then.
    connect(scrollToGroup, &QButtonGroup::idClicked, this,
            [this](int id) { rgScrollMode->setEnabled(id == 2); });

    // ShowPaths runs after the callback because the default SoundFont shown is asked for anew each
    // time.
    connect(btnSelectDefSf2, &QPushButton::clicked, this, [this] {
        if (selectDefaultSf2) selectDefaultSf2();
        ShowPaths();
    });
    connect(btnOverrides, &QPushButton::clicked, this, [this] {
        if (defineOverrides) defineOverrides();
    });
    connect(btnSelectEditor, &QPushButton::clicked, this, [this] { btnSelectEditorClick(); });
    connect(btnSelectArr, &QPushButton::clicked, this, [this] { SelArrFolderClick(); });
    connect(btnSelectTemp, &QPushButton::clicked, this, [this] { btnSelectTempClick(); });
    connect(btnSelectAudioFiles, &QPushButton::clicked, this, [this] { btnSelectAudioFilesClick(); });
    // These boxes change at once only how a path is displayed. Their state is stored with Save.
    for (QCheckBox* b : {cbRelativeDefSf2, cbRelativeEditor, cbRelativeArrpath, cbRelativeTempPath})
        connect(b, &QCheckBox::clicked, this, [this] { RelativeClick(); });
    // eventFilter must know each field listed here, or a double click on it falls through to the
    // normal handling.
    for (QLineEdit* path : {edDefSf2File, edMidiEditor, edArrPath, edTempPath, edAudioFilesPath})
        path->installEventFilter(this);
    connect(btnCopy12, &QPushButton::clicked, this, [this] { btnCopy12Click(); });
    connect(btnCopy21, &QPushButton::clicked, this, [this] { btnCopy21Click(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
    connect(btnRestore, &QPushButton::clicked, this, [this] { btnRestoreClick(); });
}

// ---- creation ------------------------------------------------------------------------------------

void TSetupForm1::FormCreate()
{
    const std::string file = SettingsFile();
    // A missing file is accepted and the reads then work on an empty one. Only an empty name or an
    // existing file without read permission stops here, which leaves the device lists unfilled and
    // created_ unset.
    if (file.empty() || (platform::FileExists(file) && access(file.c_str(), R_OK) != 0)) {
        MessageBoxes::Error("Cannot access the configuartion file!");
        return;
    }
    // Holds until the end of the method, so everything set below counts as loading.
    LoadingScope loading(loading_);
    platform::IniFile disk(file); // the migrations write straight through
    // Has to run before the reads below, which go through the same settings and so see the
    // migrated values.
    const MigratedSettings migrated = MigrateSettings(disk);
    const platform::MemIniFile& ini = disk;

    // With a single core the box is disabled and unchecked whatever the file says: processors 1
    // and a stored true still give unchecked.
    const bool manyCores = env_.processors >= 2;
    cbUseMultiCores->setEnabled(manyCores);
    cbUseMultiCores->setToolTip(manyCores ? QString("%1 CPU cores found").arg(env_.processors)
                                          : "1 CPU core found");
    cbUseMultiCores->setChecked(manyCores && ReadBool(ini, keys::UseMultiCores));

    cbOpenLast->setChecked(ReadBool(ini, keys::OpenLastFile));
    cbChannelNumbers->setChecked(ReadChannelNumbersFromOne(ini));
    cbLeaveExtracted->setChecked(ReadBool(ini, keys::RetainExtractedFiles));
    cbAssignToAll->setChecked(ReadBool(ini, keys::AssignToAll));
    cbAssignVSTItoAll->setChecked(ReadBool(ini, keys::AssignVstiToAll));
    cbCreateTrackMarkers->setChecked(ReadBool(ini, keys::CreateTrackMarkers));
    cbSaveWhenExit->setChecked(ReadBool(ini, keys::AskToSave));
    cbMidiHistory->setChecked(ReadBool(ini, keys::SaveMidiHistory));
    cbSaveMidiInArrfile->setChecked(ReadBool(ini, keys::SaveMidiInArrangement));
    cbShowPianoHints->setChecked(ReadBool(ini, keys::ShowHints));
    cbCheckEmptyBars->setChecked(ReadBool(ini, keys::CheckEmptyBars));
    spedNumEmptyBars->setValue(ReadInt(ini, keys::MaxNumEmptyBars));
    cbROMWarning->setChecked(ReadBool(ini, keys::RomWarning));
    cbMinimizeToTray->setChecked(ReadBool(ini, keys::MinimizeToTray));
    cbShowMenuIcons->setChecked(ReadBool(ini, keys::ShowMenuIcons));
    cbUseHOMEKey->setChecked(ReadBool(ini, keys::UseHomeKey));
    (ReadInt(ini, keys::TrackDoubleClick) == 1 ? rbDblClickSolo : rbDblClickMute)->setChecked(true);
    cbRelativeArrpath->setChecked(ReadBool(ini, keys::UseRelativeCvArrFolder));
    cbRelativeTempPath->setChecked(ReadBool(ini, keys::UseRelativeTempFolder));
    cbRelativeEditor->setChecked(ReadBool(ini, keys::UseRelativeMidiEditor));
    cbRelativeDefSf2->setChecked(ReadBool(ini, keys::UseRelativeDefaultSoundFont));
    cbConfirmBanks->setChecked(ReadBool(ini, keys::BankConfirm));
    cbPlayControls->setChecked(migrated.showPlayControls);
    // button returns null for an id that was never added, so the migrated values must lie within 0
    // to 2, the ids given in BuildOptions2.
    scrollToGroup->button(int(migrated.scrollTo))->setChecked(true);
    scrollModeGroup->button(int(migrated.scrollSmooth))->setChecked(true);
    rgScrollMode->setEnabled(migrated.scrollTo == ScrollTo::Tick);
    // This is an index into the list of buffer sizes and not a number of samples.
    smallBufTag_ = ReadSmallBufferSize(ini);
    cbSmallBuf->setCurrentIndex(smallBufTag_);
    edNumBuffers->setValue(ReadSmallBufferNumber(ini));
    MidiInputPort0 = migrated.midiInputPort0;
    MidiInputPort1 = ReadInt(ini, keys::MidiInputPort1);
    cbUseASIO->setChecked(ReadBool(ini, keys::UseAsioOutput));
    // The file counts drivers from 1, the combo box from 0. A stored 1 becomes index 0, the first
    // driver, and a stored 0 becomes -1, meaning none.
    ASIOOutputPort = ReadInt(ini, keys::AsioOutputPort) - 1;

    // Needs both MIDI input ports read above, because it uses them to build the rows and may
    // replace them.
    FillDeviceLists(ini);
    // Setting the boxes from code emits no clicked signal, so the shared options have to be copied
    // by hand here.
    banks::BankOptions().ChannelNumbers = cbChannelNumbers->isChecked();
    banks::BankOptions().RomWarning = cbROMWarning->isChecked();
    PageControl1Change();
    // Restore is offered only if a backup exists for this settings file at the time the form is
    // created.
    btnRestore->setEnabled(platform::FileExists(BackupFileFor(file)));
    ShowPaths();
    created_ = true;
}

void TSetupForm1::FillDeviceLists(const platform::MemIniFile& ini)
{
    // MIDI inputs.
    midiInputs_ = BuildMidiInputRows(env_.midiInputs(), MidiInputPort0, MidiInputPort1);
    // With no rows at all both ports become -1. Otherwise they take the values found while
    // building the rows, which may differ from the stored ones.
    MidiInputPort0 = midiInputs_.rows.empty() ? -1 : midiInputs_.port0;
    MidiInputPort1 = midiInputs_.rows.empty() ? -1 : midiInputs_.port1;
    ListBox1->clear();
    for (const std::string& row : midiInputs_.rows)
        ListBox1->addItem(Q(row));
    const int rows = ListBox1->count();
    // Rows stand one above port numbers: port 0 is row 1. Port -1 would give row 0 and is left
    // unselected, and a port beyond the last row is ignored.
    if (MidiInputPort0 + 1 > 0 && MidiInputPort0 + 1 < rows) {
        // NoUpdate moves the current row without touching the selection, which the next line then
        // sets on its own.
        ListBox1->setCurrentRow(MidiInputPort0 + 1, QItemSelectionModel::NoUpdate);
        ListBox1->item(MidiInputPort0 + 1)->setSelected(true);
    }
    if (MidiInputPort1 + 1 > 0 && MidiInputPort1 + 1 < rows)
        ListBox1->item(MidiInputPort1 + 1)->setSelected(true);
    if (midiInputAvailable) midiInputAvailable(!midiInputs_.rows.empty());

    // MIDI outputs and the default output instead of any bank.
    midiOutputNames_ = env_.midiOutputs();
    // The saved default is matched against the ports present now, and the outcome goes straight to
    // the globals, even before the user opens the form.
    const DefaultMidiOut def = ReadDefaultMidiOut(ini, midiOutputNames_);
    song::DefMidiOutPort = def.port;
    song::DefMidiOutAlways = def.always;
    lbMidiPorts->clear();
    for (const std::string& name : midiOutputNames_)
        lbMidiPorts->addItem(Q(name));
    // A port outside the list leaves no current row, and cbUseMidiOutDefaultClick then refuses to
    // switch the option on.
    if (def.port >= 0 && def.port < lbMidiPorts->count()) lbMidiPorts->setCurrentRow(def.port);
    lbMidiPorts->setEnabled(!midiOutputNames_.empty());
    cbUseMidiOutDefault->setEnabled(!midiOutputNames_.empty());
    cbUseMidiOutDefault->setChecked(def.always);

    // Sound card output and input: the first row is the system's default device.
    auto fill = [](QListWidget* list, const QString& first, const std::vector<std::string>& names,
                   const WaveRowChoice& choice) {
        list->clear();
        // Without devices not even the default row is added. The current row then stays below 0,
        // and SaveValues reports that no row was chosen.
        if (names.empty()) return;
        list->addItem(first);
        for (const std::string& name : names)
            list->addItem(Q(name));
        // A negative choice falls back to row 0, the system's default device.
        list->setCurrentRow(std::max(0, choice.row));
    };
    waveOutputNames_ = env_.waveOutputs();
    // The port and its name are both passed on, so the choice can take account of a device list
    // that has changed since the last save.
    const WaveRowChoice out = ChooseWaveRow(waveOutputNames_, ReadInt(ini, keys::AudioOutputPort),
                                            ReadString(ini, keys::AudioOutputPortName), -2);
    AudioOutputPort = out.port;
    fill(ListBox3, "Default output port", waveOutputNames_, out);
    waveInputNames_ = env_.waveInputs();
    const WaveRowChoice in = ChooseWaveRow(waveInputNames_, ReadInt(ini, keys::AudioInputPort),
                                           ReadString(ini, keys::AudioInputPortName), -1);
    AudioInputPort = in.port;
    fill(ListBox4, "Default input port", waveInputNames_, in);
}

// ---- showing and hiding ---------------------------------------------------------------------

void TSetupForm1::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    ShowIniChoice();
    {
        // The inner block ends the loading state early: the refresh calls after it run as normal.
        LoadingScope loading(loading_);
        if (darkKeys) cbShowBlackKeys->setChecked(darkKeys());
        // The owner holds the current scroll settings, so they replace those loaded at creation.
        // Ids without a button are skipped here, unlike in FormCreate.
        if (scrollModes) {
            const auto [to, mode] = scrollModes();
            if (QAbstractButton* b = scrollToGroup->button(to)) b->setChecked(true);
            if (QAbstractButton* b = scrollModeGroup->button(mode)) b->setChecked(true);
            rgScrollMode->setEnabled(to == 2);
        }
        // An empty choice is replaced by the last index known from the file or from the user.
        if (cbSmallBuf->currentIndex() < 0) cbSmallBuf->setCurrentIndex(smallBufTag_);
    }
    ShowPaths();
    // An unset callback counts as not playing, so the port lists stay usable.
    EnableSome(!(enginePlaying && enginePlaying()));
    // The button appears only while the catalogue is opened for adding to a chain. A page exists
    // only together with catalogue_, so the pointer needs no test of its own.
    if (VSTEffs && VSTEffs->btnAddToChain) VSTEffs->btnAddToChain->setVisible(catalogue_->AddToChain);
    PageControl1Change();
}

void TSetupForm1::hideEvent(QHideEvent* event)
{
    // Choosing a driver opened it; live play keeps the one it uses.
    if (env_.asioHost && !(engineUsesAsio && engineUsesAsio())) env_.asioHost->SetDriverIndex(-1);
    QDialog::hideEvent(event);
}

bool TSetupForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        // Pairs each path field with the button that chooses it. The list mirrors the fields given
        // the filter in Connect.
        const std::pair<QLineEdit*, QPushButton*> paths[] = {{edDefSf2File, btnSelectDefSf2},
                                                             {edMidiEditor, btnSelectEditor},
                                                             {edArrPath, btnSelectArr},
                                                             {edTempPath, btnSelectTemp},
                                                             {edAudioFilesPath, btnSelectAudioFiles}};
        for (const auto& [edit, select] : paths)
            if (watched == edit) {
                // click does nothing on a disabled button, so the double click obeys the same
                // limits as the button. Returning true keeps the field from selecting a word as
                // well.
                select->click();
                return true;
            }
    }
    return QDialog::eventFilter(watched, event);
}

void TSetupForm1::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) reject();
    QDialog::keyReleaseEvent(event);
}

void TSetupForm1::ShowIniChoice()
{
    const SettingsLocation& loc = env_.location;
    rbIniAppData->setText("1: " + Q(loc.appDataIniFile));
    // The local file can be chosen only if its folder is writable and the file is known. Copying
    // to it needs just the writable folder, because btnCopy12Click can work out the name.
    rbIniLocal->setEnabled(loc.exeFolderWritable && !loc.localIniFile.empty());
    btnCopy12->setEnabled(loc.exeFolderWritable);
    btnCopy21->setEnabled(!loc.localIniFile.empty());
    if (loc.exeFolderWritable) {
        rbIniLocal->setText("2: " + Q(loc.localIniFile));
        // Whatever is in use counts as the local file unless it equals the application data file,
        // with upper and lower case treated alike.
        const bool local = QString::compare(Q(loc.iniFile), Q(loc.appDataIniFile), Qt::CaseInsensitive) != 0;
        (local ? rbIniLocal : rbIniAppData)->setChecked(true);
    } else {
        rbIniLocal->setText("2:");
        rbIniAppData->setChecked(true);
    }
}

void TSetupForm1::ShowPaths()
{
    // Only the shown text is shortened for a relative path; the stored path stays complete.
    auto show = [](QLineEdit* edit, const std::string& path, bool relative) {
        edit->setText(Q(relative ? RelativeDisplay(path) : path));
    };
    show(edDefSf2File, defaultSf2File ? defaultSf2File() : std::string(), cbRelativeDefSf2->isChecked());
    // The settings are read afresh on each call, so an editor path that was just written shows up.
    // The folders come from the globals instead.
    const platform::MemIniFile ini(SettingsFile());
    show(edMidiEditor, ReadString(ini, keys::ExternalMidiEditor), cbRelativeEditor->isChecked());
    show(edArrPath, song::ArrPath, cbRelativeArrpath->isChecked());
    show(edTempPath, song::DataPath, cbRelativeTempPath->isChecked());
    show(edAudioFilesPath, song::AudioFilesPath, false);
}

void TSetupForm1::RelativeClick()
{
    ShowPaths();
}

void TSetupForm1::EnableSome(bool enabled)
{
    // The input list also needs at least one row, and the buffer box also needs ASIO to be off.
    // Passing true therefore does not enable everything.
    ListBox1->setEnabled(enabled && ListBox1->count() > 0);
    ListBox3->setEnabled(enabled);
    gbPlaybackBuffer->setEnabled(enabled && !cbUseASIO->isChecked());
}

void TSetupForm1::PageControl1Change()
{
    switch (PageControl1->currentIndex()) {
    case IoPorts:
        laHelpLine->setText("Define input and output ports");
        break;
    case VstEffects:
        laHelpLine->setText("Manage VST Effects and folders");
        break;
    case VstInstruments:
        laHelpLine->setText("Manage VST Intruments and folders");
        break;
    // The three remaining pages share one text, which names the settings file they end up in.
    default:
        laHelpLine->setText(QString("Set various options in \"%1\"").arg(Q(song::IniFileName)));
        break;
    }
}

void TSetupForm1::ShowPage(Page page)
{
    PageControl1->setCurrentIndex(page);
    // Qt reports a tab change only when the index differs, so this call keeps the help line right
    // when the page is already in front.
    PageControl1Change();
}

// ---- plug-in pages ----------------------------------------------------------------------------

void TSetupForm1::SetVstCatalogue(playback::vst::TVstCatalogue* catalogue)
{
    // The owner has to pass null before its catalogue goes away, because the form keeps the
    // pointer. Any running scan is waited for before its page is deleted, and going through the
    // member's address lets it be nulled too.
    if (!catalogue) {
        // The catalogue goes: so do the pages that show it.
        for (playback::ui::TVstPluginsPage** page : {&VSTEffs, &VSTInstr})
            if (*page) {
                (*page)->WaitForScan();
                delete *page;
                *page = nullptr;
            }
        catalogue_ = nullptr;
        return;
    }
    // A second catalogue is ignored while one is set. To exchange it, null must be passed first.
    if (catalogue_) return;
    catalogue_ = catalogue;
    const playback::vst::VstKind kinds[] = {playback::vst::VstKind::Effects,
                                            playback::vst::VstKind::Instruments};
    for (int i = 0; i < 2; ++i) {
        QLayout* layout = vstPages_[i]->layout();
        // Empties the layout, at first of the placeholder label. Taking an item out frees neither
        // the item nor its widget, so both are deleted.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto* page = new playback::ui::TVstPluginsPage(*catalogue, kinds[i], vstPages_[i]);
        layout->addWidget(page);
        (i == 0 ? VSTEffs : VSTInstr) = page;
    }
    Populate();
}

void TSetupForm1::Populate()
{
    if (!catalogue_) return;
    // The counts are a snapshot; btnSaveClick takes them again before it relies on them. A first
    // row is selected only in a page that has one.
    NumVSTeffs = VSTEffs ? VSTEffs->model->rowCount() : 0;
    NumVSTInst = VSTInstr ? VSTInstr->model->rowCount() : 0;
    if (VSTEffs && NumVSTeffs > 0) VSTEffs->SelectRow(0);
    if (VSTInstr && NumVSTInst > 0) VSTInstr->SelectRow(0);
}

// ---- MIDI ports ------------------------------------------------------------------------------

void TSetupForm1::ListBox1Click()
{
    // The selected rows are collected from top to bottom and SelectMidiInputRows turns them into
    // at most the two ports kept here. The row texts are then written again, as they may depend on
    // which port is which.
    std::vector<int> selected;
    for (int i = 0; i < ListBox1->count(); ++i)
        if (ListBox1->item(i)->isSelected()) selected.push_back(i);
    SelectMidiInputRows(midiInputs_, selected);
    LoadingScope loading(loading_);
    // Bounded by both counts, since the widget and the row data are separate lists.
    for (int i = 0; i < ListBox1->count() && i < int(midiInputs_.rows.size()); ++i)
        ListBox1->item(i)->setText(Q(midiInputs_.rows[size_t(i)]));
    MidiInputPort0 = midiInputs_.port0;
    MidiInputPort1 = midiInputs_.port1;
}

void TSetupForm1::cbUseMidiOutDefaultClick()
{
    // The option needs a port to apply to. Unchecking the box from code emits no clicked signal,
    // so this handler does not run again.
    if (lbMidiPorts->currentRow() < 0) {
        MessageBoxes::Info("You need to select a port at first!");
        cbUseMidiOutDefault->setChecked(false);
        return;
    }
    song::DefMidiOutAlways = cbUseMidiOutDefault->isChecked();
    // Switching the option off also drops the port, with -1 standing for none.
    song::DefMidiOutPort = song::DefMidiOutAlways ? lbMidiPorts->currentRow() : -1;
}

// ---- low-latency driver ---------------------------------------------------------------------

void TSetupForm1::InitAsio()
{
    LoadingScope loading(loading_);
    cbAsioDrivers->clear();
    // True only with a host that lists at least one driver. Past the early return below, the host
    // can therefore be used without another check.
    const bool drivers = env_.asioHost && env_.asioHost->GetNumDrivers() > 0;
    if (drivers)
        for (const std::string& name : env_.asioHost->DriverList())
            cbAsioDrivers->addItem(Q(name));
    cbUseASIO->setEnabled(drivers);
    cbAsioDrivers->setEnabled(drivers && cbUseASIO->isChecked());
    ChannelBox->setEnabled(drivers && cbUseASIO->isChecked());
    if (!drivers) {
        btnAsioDetails->setEnabled(false);
        return;
    }
    // A stored index past the end falls back to the first driver: index 3 with two drivers becomes
    // 0. An index of -1 stays and leaves the box without a choice.
    if (ASIOOutputPort >= cbAsioDrivers->count()) ASIOOutputPort = 0;
    cbAsioDrivers->setCurrentIndex(ASIOOutputPort);
    if (ASIOOutputPort >= 0) {
        btnAsioDetails->setEnabled(cbUseASIO->isChecked());
        // Setting the index from code does not emit activated, so the handler is called directly
        // to read the output channels.
        cbAsioDriversClick();
        // The driver may have been opened just to learn its channels. It is let go again unless
        // live play uses it.
        if (!(engineUsesAsio && engineUsesAsio())) env_.asioHost->SetDriverIndex(-1);
    }
    gbPlaybackBuffer->setEnabled(!cbUseASIO->isChecked());
}

void TSetupForm1::cbAsioDriversClick()
{
    if (!env_.asioHost) return;
    ASIOOutputPort = cbAsioDrivers->currentIndex();
    // The current driver is released first in every case, so switching ASIO off ends here with no
    // driver held and two are never requested together.
    env_.asioHost->SetDriverIndex(-1);
    const bool chosen = ASIOOutputPort >= 0;
    btnAsioDetails->setEnabled(chosen && cbUseASIO->isChecked());
    // The channel list is left as it is when no driver is opened.
    if (!chosen || !cbUseASIO->isChecked()) return;
    env_.asioHost->SetDriverIndex(ASIOOutputPort);
    std::vector<std::string> outputs;
    for (int c = 0; c < env_.asioHost->OutputChannelCount(); ++c) {
        playback::TASIOChannelInfo info;
        env_.asioHost->GetOutputChannelInfo(c, info);
        // The name sits in an array of fixed size that may be filled to the last byte, so the
        // length search stops at the array's end and does not count on a closing zero.
        outputs.emplace_back(info.name, strnlen(info.name, sizeof info.name));
    }
    ChannelBox->clear();
    for (const std::string& pair : ChannelPairs(outputs))
        ChannelBox->addItem(Q(pair));
    // The first pair becomes the choice after each change of driver, so an earlier choice of
    // outputs is not kept.
    if (ChannelBox->count() > 0) ChannelBox->setCurrentIndex(0);
}

void TSetupForm1::cbUseASIOClick()
{
    if (loading_ || cbAsioDrivers->count() == 0) return;
    const bool on = cbUseASIO->isChecked();
    // Switching on without a chosen driver takes the first one; with -1 cbAsioDriversClick would
    // stop before opening anything.
    if (on && cbAsioDrivers->currentIndex() < 0) cbAsioDrivers->setCurrentIndex(0);
    cbAsioDrivers->setEnabled(on);
    ChannelBox->setEnabled(on);
    gbPlaybackBuffer->setEnabled(!on);
    // Reads the check box itself: when on it opens the driver and lists its outputs, when off it
    // only releases the driver.
    cbAsioDriversClick();
    btnAsioDetails->setEnabled(on && cbAsioDrivers->currentIndex() >= 0);
}

void TSetupForm1::btnAsioDetailsClick()
{
    playback::TASIOHost* host = env_.asioHost;
    if (!host || cbAsioDrivers->currentIndex() < 0) return;
    // A driver that is already open is left alone, since choosing it again would reopen it.
    if (host->DriverIndex() != cbAsioDrivers->currentIndex())
        host->SetDriverIndex(cbAsioDrivers->currentIndex());
    host->ControlPanel();
    // Opening the driver may have failed, and without one there are no figures to show.
    if (!host->HasDriver()) return;
    MessageBoxes::Info(QString("Driver: %1\r\nOutputs: %2\r\nInputs: %3\r\nBuffer size: %4 samples\r\n"
                               "Sample rate: %5 Hz\r\nLatency: %6 / %7 samples (in / out)")
                           .arg(Q(host->DriverName()))
                           .arg(host->OutputChannelCount())
                           .arg(host->InputChannelCount())
                           .arg(host->BufferSize())
                           .arg(host->SampleRate())
                           .arg(host->InputLatency())
                           .arg(host->OutputLatency()));
}

int TSetupForm1::AsioOutputPair() const
{
    // An empty box has index -1, which is reported as pair 0.
    return std::max(0, ChannelBox->currentIndex());
}

// ---- test tone ---------------------------------------------------------------------------------

void TSetupForm1::btnTestPlaybackClick()
{
    platform::WaveOut out;
    bool ok = false;
    // The conversion fails on an empty text, which is the case when no size is chosen. The tone
    // then uses 4096 frames, even if the box has no entry of that size to show.
    uint32_t frames = cbSmallBuf->currentText().toUInt(&ok);
    if (!ok || frames == 0) {
        if (cbSmallBuf->count() == 0) cbSmallBuf->addItem("4096");
        cbSmallBuf->setCurrentText("4096");
        frames = 4096;
    }
    const uint32_t count = uint32_t(std::clamp(edNumBuffers->value(), 2, 8));
    // Two channels of 16 bits, so each frame takes two int16_t values. The buffers below are sized
    // to match: 1024 frames need 2048 values.
    const platform::WaveOut::Format format{uint32_t(TestToneSweep::kSampleRate), 2, 16};
    if (const int err = out.Open(env_.waveOutDevice, format, frames, count); err != 0) {
        MessageBoxes::Error(QString("waveOutOpen error %1").arg(err));
        return;
    }
    // The loop below processes events, so the user could otherwise start a second tone or change
    // the sizes while this one plays.
    for (QWidget* w : std::initializer_list<QWidget*>{btnTestPlayback, edNumBuffers, cbSmallBuf})
        w->setEnabled(false);
    // Allocated once and not resized later, so the data pointers handed to Write stay valid
    // throughout.
    std::vector<std::vector<int16_t>> buffers(count, std::vector<int16_t>(size_t(frames) * 2));
    TestToneSweep sweep;
    uint64_t queued = 0;
    // The sweep object carries its position from one block to the next, so the blocks join up.
    // Only frames the device accepted are counted as queued.
    auto queue = [&](uint32_t slot) {
        sweep.Fill(buffers[slot].data(), frames);
        if (out.Write(slot, buffers[slot].data(), frames)) queued += frames;
    };
    // All slots are filled before the clock starts, so playback begins with a full queue.
    for (uint32_t slot = 0; slot < count; ++slot)
        queue(slot);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < TestToneSweep::kDurationMs) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
        // Never more than the queue ahead of the clock: a device that takes blocks faster than
        // it plays them (a file) still gets three seconds.
        const uint64_t due =
            uint64_t(timer.elapsed()) * TestToneSweep::kSampleRate / 1000 + uint64_t(count) * frames;
        // With 2 buffers of 3072 frames, 6144 are queued at the start and due is also 6144 at time
        // 0, so nothing is added yet. As time passes due grows by the sample rate per second, and
        // each finished slot is refilled until queued catches up.
        for (uint32_t slot = 0; slot < count && queued < due; ++slot)
            if (out.IsDone(slot)) queue(slot);
    }
    // Playback is stopped before the device is closed, and both happen before the buffers go out
    // of scope.
    out.Reset();
    out.Close();
    for (QWidget* w : std::initializer_list<QWidget*>{btnTestPlayback, edNumBuffers, cbSmallBuf})
        w->setEnabled(true);
}

// ---- options ----------------------------------------------------------------------------------

void TSetupForm1::WriteKey(std::string_view section, std::string_view key, bool value) const
{
    // Values set while loading come from the file itself and are not written back. Without a
    // settings file the call does nothing.
    if (loading_ || SettingsFile().empty()) return;
    platform::IniFile(SettingsFile()).WriteBool(section, key, value);
}

bool TSetupForm1::cbMinimizeToTrayClick(bool fromMenu, bool menuChecked)
{
    // A call from the menu brings the state with it, and the box is set to match. The loading
    // state covers only that step.
    if (fromMenu) {
        LoadingScope loading(loading_);
        cbMinimizeToTray->setChecked(menuChecked);
    }
    const bool on = cbMinimizeToTray->isChecked();
    // A menu click is stored even while the form is loading; a click on the box is not.
    if (!loading_ || fromMenu) {
        if (!SettingsFile().empty())
            platform::IniFile(SettingsFile())
                .WriteBool(keys::MinimizeToTray.section, keys::MinimizeToTray.key, on);
    }
    // The callback gets the state in either case, including when there is no settings file to
    // write to.
    if (trayChanged) trayChanged(on);
    return on;
}

void TSetupForm1::Store_SaveWhenExit()
{
    // Stores this one option without the rest of the form, so it can be kept when Save is not
    // pressed.
    if (!SettingsFile().empty())
        platform::IniFile(SettingsFile())
            .WriteBool(keys::AskToSave.section, keys::AskToSave.key, cbSaveWhenExit->isChecked());
}

void TSetupForm1::btnOpenMixerClick()
{
    // The result is empty when the program is not on the search path. That case and a failed start
    // give the same message.
    const QString program = QStandardPaths::findExecutable(mixerProgram);
    if (program.isEmpty() || !QProcess::startDetached(program, mixerArguments))
        MessageBoxes::Error("ERROR_FILE_NOT_FOUND");
}

// ---- files and folders ------------------------------------------------------------------------

QString TSetupForm1::ChooseFolder(const QString& title, const std::string& start) const
{
    platform::qt::FileRequest request;
    request.title = title;
    request.folder = Q(start);
    request.directory = true;
    // The callers treat an empty result as cancelled and change nothing.
    return MessageBoxes::AskFileName(request);
}

void TSetupForm1::btnSelectEditorClick()
{
    platform::qt::FileRequest request;
    request.title = "External MIDI Editor";
    const platform::MemIniFile ini(SettingsFile());
    const std::string current = ReadString(ini, keys::ExternalMidiEditor);
    // Without a stored editor the dialog starts in /usr/bin, otherwise in the folder of the
    // current one.
    request.folder = current.empty() ? "/usr/bin" : QFileInfo(Q(current)).absolutePath();
    request.fileName = Q(current);
    request.filter = "Programs (*)|*";
    const QString chosen = MessageBoxes::AskFileName(request);
    if (chosen.isEmpty()) return;
    if (!QFileInfo(chosen).isExecutable()) {
        MessageBoxes::Error("\"" + chosen + "\" is not a program.");
        return;
    }
    // Written at once and not with Save. It has to come before ShowPaths, which reads the editor's
    // path back from the file.
    platform::IniFile(SettingsFile())
        .WriteString("Options", keys::ExternalMidiEditor.key, chosen.toStdString());
    ShowPaths();
}

void TSetupForm1::SelArrFolderClick()
{
    const QString chosen = ChooseFolder("Folder for arrangement files", song::ArrPath);
    if (chosen.isEmpty()) return;
    // The slash is added before the comparison: "/music/arr" from the dialog then equals a current
    // "/music/arr/", and choosing the same folder again does nothing.
    const std::string folder = WithSlash(chosen.toStdString());
    if (folder == song::ArrPath) return;
    // The old folder is kept because the global is replaced before the move, which needs both
    // names.
    const std::string previous = song::ArrPath;
    song::ArrPath = folder;
    // The question is put only if the previous folder still exists. Any answer but Yes leaves the
    // files where they are, and the new folder applies all the same.
    if (platform::DirectoryExists(previous) &&
        MessageBoxes::Confirm("Move all arrangements from the previous folder?") == Answer::Yes) {
        const ArrangementMoves moves = MoveArrangements(previous, folder);
        for (const auto& [from, to] : moves.moved)
            song::Info(song::Fmt("%s -> %s", from.c_str(), to.c_str()));
        // Each file left behind is logged by name, while the user gets one message with their
        // number.
        for (const std::string& file : moves.skipped)
            song::Info("Not moved, a file of that name exists in the new folder: " + file);
        if (!moves.skipped.empty())
            MessageBoxes::Info(
                QString("%1 arrangement(s) were left in the previous folder because files of the "
                        "same name exist in the new one.")
                    .arg(moves.skipped.size()));
    }
    ShowPaths();
    platform::IniFile ini(SettingsFile());
    // Both the call and the write to disk must succeed. After a failure the new folder still
    // applies to this run, since the global is not set back.
    if (!ini.WriteString("Files", keys::CvArrFolder.key, folder) || !ini.LastWriteOk())
        MessageBoxes::Error("Could not save the settings. Sorry.");
    // Comes last, so a listener that reads the folder finds the new path and the files already
    // moved.
    if (arrFolderChanged) arrFolderChanged();
}

void TSetupForm1::btnSelectTempClick()
{
    const QString chosen = ChooseFolder("Folder for application data", song::DataPath);
    if (chosen.isEmpty()) return;
    const std::string folder = WithSlash(chosen.toStdString());
    if (folder == song::DataPath) return;
    // Only the path changes; nothing is moved from the old folder. The new path is stored at once,
    // without waiting for Save.
    song::DataPath = folder;
    ShowPaths();
    platform::IniFile(SettingsFile()).WriteString("Files", keys::TempFolder.key, folder);
}

void TSetupForm1::btnSelectAudioFilesClick()
{
    const QString chosen = ChooseFolder("Folder for application data", song::AudioFilesPath);
    if (chosen.isEmpty()) return;
    const std::string folder = WithSlash(chosen.toStdString());
    // Choosing the present folder again ends here, without a write.
    if (folder == song::AudioFilesPath) return;
    song::AudioFilesPath = folder;
    ShowPaths();
    platform::IniFile(SettingsFile()).WriteString("Files", keys::AudioFilesPath.key, folder);
}

void TSetupForm1::btnCopy12Click()
{
    SettingsLocation& loc = env_.location;
    // The path is joined without a separator, so exePath must end in a slash. The reference edits
    // env_ itself, so the new name is still there for Save.
    if (loc.localIniFile.empty()) loc.localIniFile = env_.exePath + song::IniFileName;
    if (CopySettingsFile(loc.appDataIniFile, loc.localIniFile)) {
        MessageBoxes::Info("Successfully copied Corvalune.ini to the folder " + Q(env_.exePath));
        rbIniLocal->setText("2: " + Q(loc.localIniFile));
        rbIniLocal->setEnabled(true);
        // A successful copy shows that the folder can be written, so the flag is raised in the
        // form's data and in the globals together. The local file becomes available but is not
        // selected.
        loc.exeFolderWritable = true;
        song::ExeFolderWritable = true;
        song::LocalIniFile = loc.localIniFile;
        btnCopy21->setEnabled(true);
    } else {
        MessageBoxes::Error("Failed to copy Corvalune.ini to the folder " + Q(env_.exePath));
        btnCopy12->setEnabled(false);
        rbIniLocal->setEnabled(false);
        // With the name cleared, btnSaveClick finds no local path to store as the choice, even if
        // that radio button is still checked.
        loc.localIniFile.clear();
        song::LocalIniFile.clear();
    }
}

void TSetupForm1::btnCopy21Click()
{
    SettingsLocation& loc = env_.location;
    if (loc.localIniFile.empty()) return;
    // As in the other direction, a missing name is built from the folder, which must end in a
    // slash.
    if (loc.appDataIniFile.empty()) loc.appDataIniFile = env_.appPath + song::IniFileName;
    if (CopySettingsFile(loc.localIniFile, loc.appDataIniFile)) {
        MessageBoxes::Info("Successfully copied Corvalune.ini to the folder " + Q(env_.appPath));
    } else {
        MessageBoxes::Error("Failed to copy Corvalune.ini to the folder " + Q(env_.appPath));
        // An empty name keeps Save from recording a file that could not be written. Copying back
        // is switched off as well.
        loc.appDataIniFile.clear();
        song::AppDataIniFile.clear();
        btnCopy21->setEnabled(false);
        rbIniAppData->setEnabled(false);
    }
}

void TSetupForm1::Restart()
{
    // Goes through the replaceable function, so the reset and restore steps can be run without
    // ending the process.
    if (restart) restart();
}

void TSetupForm1::btnResetClick()
{
    if (MessageBoxes::Confirm(kResetQuestion, {Answer::Ok, Answer::Cancel}, Answer::Cancel) != Answer::Ok)
        return;
    // The program restarts only after the file was renamed. Unsaved changes in the form are
    // dropped, since the restart does not pass through Save.
    if (!ResetSettingsFile(SettingsFile())) {
        MessageBoxes::Error("Could not rename the Configuration Settings file.");
        return;
    }
    Restart();
}

void TSetupForm1::btnRestoreClick()
{
    if (MessageBoxes::Confirm(kRestoreQuestion, {Answer::Ok, Answer::Cancel}, Answer::Cancel) != Answer::Ok)
        return;
    // No backup ends without a message, and a failed copy is reported. Only a completed restore
    // leads to the restart, which is needed to load the restored values.
    switch (RestoreSettingsFile(SettingsFile(), env_.appPath)) {
    case RestoreResult::NoBackup:
        return;
    case RestoreResult::Failed:
        MessageBoxes::Error("Could not create the Configuration Settings file.");
        return;
    case RestoreResult::Restored:
        Restart();
        return;
    }
}

// ---- "&Save" ------------------------------------------------------------------------------------

SetupSaveValues TSetupForm1::SaveValues() const
{
    // Collects the form's state without changing it. The two audio ports come from members, so
    // btnSaveClick has to update them from the lists first.
    SetupSaveValues v;
    v.channelNumbersFromOne = cbChannelNumbers->isChecked();
    v.retainExtracted = cbLeaveExtracted->isChecked();
    v.assignVstiToAll = cbAssignVSTItoAll->isChecked();
    v.createTrackMarkers = cbCreateTrackMarkers->isChecked();
    v.askToSave = cbSaveWhenExit->isChecked();
    v.saveMidiHistory = cbMidiHistory->isChecked();
    v.saveMidiInArrangement = cbSaveMidiInArrfile->isChecked();
    v.audioOutputPort = AudioOutputPort;
    v.hasAudioOutputRow = ListBox3->currentRow() >= 0;
    // The current item is null when no row is current, so the name is read only after the row was
    // checked.
    if (v.hasAudioOutputRow) v.audioOutputPortName = ListBox3->currentItem()->text().toStdString();
    v.asioDriverIndex = ASIOOutputPort;
    v.useAsio = cbUseASIO->isChecked();
    v.audioInputPort = AudioInputPort;
    v.hasAudioInputRow = ListBox4->currentRow() >= 0;
    if (v.hasAudioInputRow) v.audioInputPortName = ListBox4->currentItem()->text().toStdString();
    v.midiInputPort0 = MidiInputPort0;
    v.midiInputPort1 = MidiInputPort1;
    // An index again, with an empty choice stored as the first size.
    v.smallBufferSize = std::max(0, cbSmallBuf->currentIndex());
    v.smallBufferNumber = edNumBuffers->value();
    v.checkEmptyBars = cbCheckEmptyBars->isChecked();
    v.maxNumEmptyBars = spedNumEmptyBars->value();
    v.romWarning = cbROMWarning->isChecked();
    v.useHomeKey = cbUseHOMEKey->isChecked();
    v.trackDoubleClick = rbDblClickSolo->isChecked() ? 1 : 0;
    // A box disabled for lack of a second core counts as off.
    v.useMultiCores = cbUseMultiCores->isEnabled() && cbUseMultiCores->isChecked();
    v.relativeArrFolder = cbRelativeArrpath->isChecked();
    v.relativeTempFolder = cbRelativeTempPath->isChecked();
    v.relativeMidiEditor = cbRelativeEditor->isChecked();
    v.relativeDefaultSf2 = cbRelativeDefSf2->isChecked();
    // checkedId is -1 when no button is checked, and 0 is then stored.
    v.scrollTo = std::max(0, scrollToGroup->checkedId());
    v.scrollSmooth = std::max(0, scrollModeGroup->checkedId());
    // The switch is taken from the global that cbUseMidiOutDefaultClick maintains, while the
    // port's name comes from the row that is current now. Without a current row the name is left
    // unset.
    v.defaultMidiOutAlways = song::DefMidiOutAlways;
    if (lbMidiPorts->currentRow() >= 0)
        v.defaultMidiOutName = lbMidiPorts->currentItem()->text().toStdString();
    return v;
}

void TSetupForm1::btnSaveClick()
{
    // What the plug-in pages were opened for comes first: effects for a bus, an instrument for a track.
    if (catalogue_) {
        // Counted again because the plug-in lists may have changed since Populate.
        NumVSTeffs = VSTEffs ? VSTEffs->model->rowCount() : 0;
        NumVSTInst = VSTInstr ? VSTInstr->model->rowCount() : 0;
        // The action needs the request in the catalogue, at least one plug-in and its own page in
        // front. Saving from another tab therefore adds or assigns nothing.
        if (catalogue_->AddToChain && NumVSTeffs > 0 && PageControl1->currentIndex() == VstEffects)
            VSTEffs->btnAddToChainClick();
        if (catalogue_->AssignVSTI && NumVSTInst > 0 && PageControl1->currentIndex() == VstInstruments)
            VSTInstr->AssignVSTInstr(playback::vst::AssignSender::Control);
    }
    // Row 0 is the default device and becomes port -1; row 1 becomes port 0. Without a current row
    // the port keeps the value it was loaded with.
    if (ListBox4->currentRow() >= 0) AudioInputPort = ListBox4->currentRow() - 1;
    if (ListBox3->currentRow() >= 0) AudioOutputPort = ListBox3->currentRow() - 1;

    // Taken once after the ports are settled, so the file and the scroll callback below receive
    // the same values.
    const SetupSaveValues values = SaveValues();
    platform::IniFile ini(SettingsFile());
    // A failed write is reported, but the steps below still run and the form still closes.
    if (!WriteSetupKeys(ini, values) || !ini.LastWriteOk())
        MessageBoxes::Error("Cannot save settings to Corvalune.ini!");
    if (scrollModesChosen) scrollModesChosen(values.scrollTo, values.scrollSmooth, true);
    if (env_.registry) {
        const std::string choice =
            rbIniLocal->isChecked() ? env_.location.localIniFile : env_.location.appDataIniFile;
        if (!choice.empty()) WriteConfigFileChoice(*env_.registry, choice); // failures are ignored
    }
    accept();
}

} // namespace shell::ui
