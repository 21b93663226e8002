// The synth panel's creation, layout, settings, floating and docking, caption, colour schemes and
// the messages of a run.
#include "playback/ui/SynthForm.h"

#include "engine/DisplayThreads.h"
#include "engine/Render.h"
#include "engine/Reverb.h"
#include "engine/ui/EqualizerForm.h"
#include "engine/ui/ReverbForm.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/QtMessageBus.h"
#include "platform/qt/Waits.h"
#include "playback/CpuUsage.h"
#include "playback/ui/LevelBar.h"
#include "playback/ui/RangeHandle.h"
#include "song/Markers.h"
#include "song/MidiIO.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstring>

namespace playback::ui {

namespace {

// Width of the panel's first two columns: the size of the floating window (RightBevel's left).
constexpr int kFloatingWidth = 950;
// The form's opening height, also the height of RightBevel and the length of the gradient in
// SetColorScheme, so the three stay in step when it changes.
constexpr int kPanelHeight = 252;

// The object name is set here because a button has none by default; lookups by name and style
// sheets depend on it. The parent owns the button, so callers keep plain pointers.
QToolButton* Button(QWidget* parent, const char* name, const QString& text, const QString& hint = {})
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    return b;
}

// A null name leaves the object unnamed, which suits fixed captions such as "Old:" that no other
// code has to reach.
QLabel* Label(QWidget* parent, const QString& text, const char* name = nullptr)
{
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(name);
    return l;
}

// The automatic background fill makes the box paint its own Window colour, which SetColorScheme
// sets per group; without it the panel behind would show through and the group colour would have
// no effect.
QGroupBox* Group(QWidget* parent, const char* name, const QString& title)
{
    auto* g = new QGroupBox(title, parent);
    g->setObjectName(name);
    g->setAutoFillBackground(true);
    return g;
}

// A colour that names a system role is taken from the given palette, so it follows the desktop
// theme. Otherwise the value is packed with red in the lowest byte: 0xF0FBFF gives red 255, green
// 251, blue 240. Reading it as the usual RGB order would swap red and blue.
QColor ToQColor(const SchemeColor& c, const QPalette& system)
{
    if (c.system) {
        switch (*c.system) {
        case SystemColor::ButtonFace:
            return system.color(QPalette::Button);
        case SystemColor::Window:
            return system.color(QPalette::Base);
        case SystemColor::WindowText:
            return system.color(QPalette::WindowText);
        }
    }
    return QColor(int(c.bgr & 0xFF), int(c.bgr >> 8 & 0xFF), int(c.bgr >> 16 & 0xFF));
}

} // namespace

// Without a valueChanging hook this is an ordinary spin box that stops at its range. With one, the
// hook decides what each step leads to, and may name a value at the other end.
void TWrapSpinEdit::stepBy(int steps)
{
    if (!valueChanging) {
        QSpinBox::stepBy(steps);
        return;
    }
    // One wrap rule per single step, as the arrows give them.
    const int dir = steps > 0 ? 1 : -1;
    // value() is read again on each pass, so a wrap made by one unit is the starting point of the
    // next. A page key that asks for 10 steps therefore calls the hook up to ten times. An empty
    // answer ends the loop and keeps the steps already taken; zero steps do nothing. setValue
    // still clamps the answer to the range.
    for (int i = 0; i < std::abs(steps); ++i) {
        const std::optional<int> v = valueChanging(value() + dir);
        if (!v) return;
        setValue(*v);
    }
}

// The order matters: widgets first, then the connections, the message registration and the hosts,
// and FormCreate last, because it writes settings into widgets that must already exist.
TSynthForm::TSynthForm(QWidget* parent, std::string settingsFile)
    : QWidget(parent), settingsFile_(std::move(settingsFile))
{
    setObjectName("SynthForm");
    resize(1386, kPanelHeight);
    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Panel1);
    auto* columns = new QHBoxLayout(Panel1);
    columns->setContentsMargins(3, 2, 3, 2);
    columns->setSpacing(4);

    // The three columns are plain containers, and each Build function fills the one it is given.
    // Left holds the volumes, middle the transport above tempo and range, right the effects.
    auto* left = new QWidget(Panel1);
    left->setFixedWidth(420);
    auto* middle = new QWidget(Panel1);
    // The middle width makes the first two columns end exactly where the floating window does: 950
    // - 420 - 3 - 8 = 519, and margin 3 + 420 + gap 4 + 519 + gap 4 = 950. Change a margin, the
    // spacing or the left width and this sum must follow.
    middle->setFixedWidth(kFloatingWidth - 420 - 3 - 2 * 4);
    auto* right = new QWidget(Panel1);
    // The effects column gives way: the floating panel shows the first two columns only.
    right->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    columns->addWidget(left);
    columns->addWidget(middle);
    columns->addWidget(right, 1);
    // The layouts must exist before the Build functions run: those fetch column->layout() and cast
    // it to QBoxLayout without a check, so a column without a layout, or with another kind, would
    // break them.
    for (QWidget* c : {left, middle, right}) {
        auto* l = new QVBoxLayout(c);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
    }
    BuildVolumes(left);
    BuildTransport(middle);
    // Tempo and play range share one row under the transport box. The stretch of 1 gives that row
    // the height the transport leaves over.
    auto* lower = new QWidget(middle);
    auto* lowerRow = new QHBoxLayout(lower);
    lowerRow->setContentsMargins(0, 0, 0, 0);
    lowerRow->setSpacing(4);
    static_cast<QBoxLayout*>(middle->layout())->addWidget(lower, 1);
    BuildTempo(lower);
    BuildPlayRange(lower);
    BuildVstFx(right);

    // This frame is a child of the form itself and sits in no layout, so its fixed geometry holds
    // while the columns are laid out. It starts hidden, at the edge where the effects column
    // begins.
    RightBevel = new QFrame(this);
    RightBevel->setObjectName("RightBevel");
    RightBevel->setGeometry(kFloatingWidth, 0, 2, kPanelHeight);
    RightBevel->hide();

    // Handlers are connected after the builders have finished, so the initial setChecked and
    // setValue calls in the builders do not reach handlers that would touch widgets not yet
    // created.
    ConnectTransportButtons();
    ConnectRange();
    ConnectTempo();
    ConnectVolumes();
    SetPlaying(false);
    SynthForm = this;
    // Messages addressed to the panel's window id arrive in HandleMessage through this
    // registration, so other code can post to the panel without holding a pointer to it.
    platform::qt::ProgramBus().Register(platform::WindowId::SynthForm, this,
                                        [this](const platform::Message& m) { return HandleMessage(m); });
    // Once attached, the feed becomes the source of the play position: HandleMessage then reads it
    // from there and no longer from the message's own parameters.
    engine::ThePanelFeed().Attach(true);
    CreateVstHost();
    CreateAsioHost();
    GetCPUData();
    // The form is the timer's parent and also the connection's context, so the ticks end together
    // with the panel.
    auto* cpuTimer = new QTimer(this);
    cpuTimer->setObjectName("CpuTimer");
    connect(cpuTimer, &QTimer::timeout, this, [this] { UpdateCpuLoad(); });
    cpuTimer->start(int(CpuLoadStats::kIntervalMs));
    FormCreate();
}

// Members are released by hand because the order counts: liveAsio_ holds a reference to the ASIO
// host and Rack one to the VST host, so each user goes before what it uses.
TSynthForm::~TSynthForm()
{
    liveAsio_.reset();
    ASIOHost.reset();
    // The global pointer and the feed are let go only if they still belong to this panel; a second
    // panel created meanwhile has taken them over and keeps them.
    if (SynthForm == this) {
        SynthForm = nullptr;
        engine::ThePanelFeed().Attach(false);
    }
    // The same ownership test for the rack: the global is cleared before Rack is destroyed, so it
    // does not point at a dead object.
    if (vst::VstRack == Rack.get()) vst::VstRack = nullptr;
    Rack.reset(); // before the host
}

// The host gets its panel settings before LiveAsioOutput is built on it, and the constructor calls
// this after the panel has registered for its own messages.
void TSynthForm::CreateAsioHost()
{
    ASIOHost = std::make_unique<TASIOHost>();
    ApplyPanelAsioSettings(*ASIOHost);
    // The host reports errors as plain standard strings; this hook turns them into a message box,
    // which keeps Qt types out of the host's interface.
    ASIOHost->ErrorBox = [](const std::string& text, const std::string& caption) {
        platform::qt::BoxRequest box;
        box.kind = platform::qt::BoxKind::Error;
        box.caption = QString::fromStdString(caption);
        box.text = QString::fromStdString(text);
        platform::qt::MessageBoxes::Show(box);
    };
    // The output works on the host by reference, so it must not outlive ASIOHost; the destructor
    // resets it first for that reason.
    liveAsio_ = std::make_unique<LiveAsioOutput>(*ASIOHost);
    // A static member is assigned because the callback carries no object pointer of its own; the
    // host that raises it is passed in as sender.
    ASIOHost->OnBufferSwitch32 = &TSynthForm::ASIOHostBufferSwitch32;
    // The driver's notices are handled here, on the GUI thread.
    platform::qt::ProgramBus().Register(platform::WindowId::AsioHost, this, [this](const platform::Message& m) {
        // The host can already be gone when a late notice arrives, since the destructor resets it
        // early; such a notice is answered with 0.
        return ASIOHost ? ASIOHost->Dispatch(m.msg, m.wParam, m.lParam) : 0;
    });
}

void TSynthForm::ASIOHostBufferSwitch32(TASIOHost& sender, float* const* inBuffer, float* const* outBuffer)
{
    // The qualification is essential: the bare name would find this static member first and call
    // itself without end. The real work is in the function of the same name at namespace level.
    playback::ASIOHostBufferSwitch32(sender, inBuffer, outBuffer);
}

// The processor load, five times a second while an engine runs: the main window's meter and the
// play's statistics (sum, count, maximum and the bar it was reached in).
void TSynthForm::UpdateCpuLoad()
{
    // The pointer is loaded once into a local, so the null check and the later use of testMode
    // refer to the same value even if the global changes in between.
    engine::TRender* r = engine::RenderThread.load();
    if (!r) {
        // Clearing the flag makes the first tick of the next run take a new baseline, so idle time
        // between two plays does not enter its first reading.
        cpuRunning_ = false;
        return;
    }
    if (!cpuRunning_) {
        cpuRunning_ = true;
        GetCPUUsage(); // the load counts from the start of this play
        return;
    }
    // The usage is a fraction, so 0.374 becomes 37 per cent. A negative reading is treated as no
    // measurement and leaves both the meters and the statistics untouched.
    const int percent = int(std::nearbyint(GetCPUUsage() * 100));
    if (percent < 0) return;
    // A test run hides its load from the meters but still counts in the statistics below.
    if (!r->testMode) {
        if (showCpuLoad) showCpuLoad(percent);
        if (ports.cpuMeter) ports.cpuMeter(percent);
    }
    // With no song loaded the statistics record bar 1, as the position cannot be converted.
    int32_t bar = 1, beat = 1, tick = 0;
    if (song::MidiIO) song::MidiIO->GetBarBeatTick(position_, bar, beat, tick);
    cpuStats_.Add(percent, bar);
}

void TSynthForm::CreateVstHost()
{
    // The host is set up completely before the rack is built on it. The rack keeps working with
    // this object, so VstHost must stay alive as long as Rack does.
    VstHost = std::make_unique<vst::TVstHost>();
    VstHost->SetBlockSize(4096);
    VstHost->SetCanDos(vst::kDefaultCanDos);
    VstHost->FAutoIdle = false;
    VstHost->SetTempo(120.0f);
    VstHost->SetVstVersion(2300);
    VstHost->FVendorString = "Corvalune";
    VstHost->FVendorVersion = 1300;
    VstHost->SetPlugInDir(vst::DefaultVstFolder());
    VstHost->FParamQuan = 0;
    // The time information carries its own tempo and sample rate besides the host's settings. Both
    // tempo values start at 120, and a change to one starting value should be made to the other.
    vst::TVstTimeInformation& time = VstHost->VstTimeInfo();
    time.SetSampleRate(44100.0);
    time.SetTempo(120.0);
    time.SetFlags(0xFF00);
    Rack = std::make_unique<vst::TVstRack>(*VstHost, vst::VstCatalogue);
    // The hook is set before the rack is published and before the first ShowBus call, so later bus
    // changes reach the panel the same way as this first display.
    Rack->buses.hooks.showBus = [this] { ShowBus(); };
    vst::VstRack = Rack.get();
    ShowBus();
}

// The initial state: factor 1, the marker sentinels, unity gains unless the settings froze
// others, the default master reverb, the level scales and the reset meters.
void TSynthForm::FormCreate()
{
    // The two inMsg flags mark an update in progress and ChangingStatus a move between floating
    // and docked. Showontop waits for the first two, so they must start out false.
    ChangingStatus = inMsgShowPlayPosition = inMsgShowVolLevel = false;
    noUpdate_ = false;
    // Minus one means that no floating position is known yet. Showontop replaces negative
    // coordinates with these values and hands them on.
    lastX = lastY = -1;
    Reset_edBPM();
    cbStartFromMarker->setCurrentIndex(0);
    cbStopAtMarker->setCurrentIndex(0);
    // Unity is set first because the frozen volumes are optional in the settings: a side that has
    // no stored value keeps 1.0.
    CurrentVolL = CurrentVolR = 1.0;
    LevelFeed.Reset();
    const platform::MemIniFile ini(settingsFile_);
    Settings = ReadPanelSettings(ini);
    {
        // Entry 0 of the shared reverb table is overwritten here, so the stored settings are in
        // force before the reverb dialog is first opened.
        engine::TReverbSettings& main = engine::ReverbSettings[0];
        main.Width = Settings.reverbWidth;
        main.Amount = Settings.reverbAmount;
        main.Room = Settings.reverbRoomSize;
        main.Enabled = Settings.reverbEnabled;
    }
    cbFreezeVolumes->setChecked(Settings.freezeVolumes);
    // Each side is tested by itself, so a file that holds just one of the two volumes changes that
    // side and leaves the other at unity.
    if (Settings.volL) CurrentVolL = *Settings.volL;
    if (Settings.volR) CurrentVolR = *Settings.volR;
    BuildLevelScales();
    // From here on Changed() may report to its listener. Everything before this line sets starting
    // values, which must not look like edits by the user.
    creating_ = false;
    SetDefaultBarBeatRanges();
    // This comes after the gains have their final starting values, whether unity or read from the
    // settings.
    ResetVolumes();
}

// ---- layout --------------------------------------------------------------------------------------

void TSynthForm::BuildTransport(QWidget* column)
{
    // The box is added to the column's existing layout, while the parts of the progress area below
    // are placed by hand, since handles and marks must overlap the bar.
    gbPlayTransport = Group(column, "gbPlayTransport", "Playback progress");
    static_cast<QBoxLayout*>(column->layout())->addWidget(gbPlayTransport);
    auto* box = new QVBoxLayout(gbPlayTransport);
    box->setContentsMargins(4, 2, 4, 2);
    box->setSpacing(1);

    // The progress bar with the range handles above it and the marker marks inside it.
    paProgress = new QWidget(gbPlayTransport);
    // The container has no layout. Its children get their places from eventFilter when it is
    // resized, and from the handle code, so a fixed height is needed to keep the row from
    // collapsing.
    paProgress->setObjectName("paProgress");
    paProgress->setFixedHeight(26);
    PlayProgressBar = new QProgressBar(paProgress);
    PlayProgressBar->setObjectName("PlayProgressBar");
    // A range of 0 to 100 lets the bar be set in per cent. The text is switched off because it
    // would lie under the marks.
    PlayProgressBar->setRange(0, 100);
    PlayProgressBar->setValue(0);
    PlayProgressBar->setTextVisible(false);
    // The flag tells the two handles apart: false for the start, true for the stop.
    imStartAt = new TRangeHandle(false, paProgress);
    imStopAt = new TRangeHandle(true, paProgress);
    imStartAt->setToolTip("Drag to set the start of the play range");
    imStopAt->setToolTip("Drag to set the end of the play range");
    // The marks are children of the bar, so their x positions count from the bar's left edge, and
    // not from the container's as those of the handles do. The bar also clips them.
    stStartAt = new QFrame(PlayProgressBar);
    stStopAt = new QFrame(PlayProgressBar);
    stStartAt->setObjectName("stStartAt");
    stStopAt->setObjectName("stStopAt");
    for (QFrame* m : {stStartAt, stStopAt}) {
        m->setFixedWidth(2);
        m->setAutoFillBackground(true);
    }
    stStartAt->setStyleSheet("background: rgb(0,150,0);");
    stStopAt->setStyleSheet("background: rgb(200,0,0);");
    // The cursor mark stays hidden until some position gives it a place; shown now it would sit in
    // the container's corner.
    imCursorPos = new QFrame(paProgress);
    imCursorPos->setObjectName("imCursorPos");
    imCursorPos->setFixedSize(3, 6);
    imCursorPos->setStyleSheet("background: blue;");
    imCursorPos->hide();
    // Without this filter the form would not learn of size changes, and the bar would keep its
    // initial geometry.
    paProgress->installEventFilter(this);
    box->addWidget(paProgress);

    auto* row = new QHBoxLayout;
    row->setSpacing(1);
    // The lambda takes row by value because it is a local pointer; the layout behind it passes to
    // box further down. Each button is appended, so the order of the calls is the order on screen.
    auto transport = [this, row](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
        QToolButton* b = Button(gbPlayTransport, name, {}, hint);
        b->setIcon(style()->standardIcon(icon));
        b->setAutoRaise(true);
        b->setIconSize(QSize(20, 20));
        row->addWidget(b);
        return b;
    };
    btnPlay = transport("btnPlay", QStyle::SP_MediaPlay, "Press to play/stop");
    btnPlayTestmode = transport("btnPlayTestmode", QStyle::SP_MediaSeekForward,
                                "Play without any output to find MAX playback level");
    // A checkable button shows whether the mode is on, which a plain push would not; the same
    // holds for pause.
    btnPlayTestmode->setCheckable(true);
    btnPause = transport("btnPause", QStyle::SP_MediaPause, "Press to pause");
    btnPause->setCheckable(true);
    btnBackward = transport("btnBackward", QStyle::SP_MediaSkipBackward, "Backward to start");
    btnBackwardBars = transport("btnBackwardBars", QStyle::SP_MediaSeekBackward,
                                "Backward to previous bar (hold CTRL to skip 10 bars)");
    btnForwardBars = transport("btnForwardBars", QStyle::SP_MediaSeekForward,
                               "Forward to next bar (hold CTRL to skip 10 bars)");
    btnForward = transport("btnForward", QStyle::SP_MediaSkipForward, "Forward to next marker");
    btnAddMarkerNow =
        transport("btnAddMarkerNow", QStyle::SP_FileDialogNewFolder, "Create a marker at song position");
    btnPlayNextSong = transport("btnPlayNextSong", QStyle::SP_ArrowRight, "Play next song");
    btnPlayNextSong->setEnabled(false);
    row->addStretch(1);
    btnReveerb = Button(gbPlayTransport, "btnReveerb", "Reveerb", "Handle the internal reverb function");
    btnEqualizer = Button(gbPlayTransport, "btnEqualizer", "Equalizer", "Handle the internal equalizer function");
    row->addWidget(btnReveerb);
    row->addWidget(btnEqualizer);
    box->addLayout(row);
    stRenderInfo = Label(gbPlayTransport, {}, "stRenderInfo");
    box->addWidget(stRenderInfo);
    connect(btnReveerb, &QToolButton::clicked, this, [this] { btnReveerbClick(); });
    connect(btnEqualizer, &QToolButton::clicked, this, [this] { btnEqualizerClick(); });
}

void TSynthForm::BuildPlayRange(QWidget* column)
{
    gbPlayRange = Group(column, "gbPlayRange", "Playback range");
    column->layout()->addWidget(gbPlayRange);
    auto* grid = new QGridLayout(gbPlayRange);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(1);
    grid->setHorizontalSpacing(3);
    // Radio buttons with the same parent exclude each other, so checking one clears the other and
    // no button group is needed.
    rbMarkers = new QRadioButton("Markers", gbPlayRange);
    rbMarkers->setObjectName("rbMarkers");
    rbMarkers->setChecked(true);
    rbBarBeat = new QRadioButton("Bar/Beat", gbPlayRange);
    rbBarBeat->setObjectName("rbBarBeat");
    grid->addWidget(rbMarkers, 0, 0);
    grid->addWidget(rbBarBeat, 0, 1);

    // Both ways to give the range share the same space. Page 0 holds the markers and page 1 the
    // bars, in the order of the addWidget calls at the end; code that switches pages relies on it.
    jpcMarkersBarsBeats = new QStackedWidget(gbPlayRange);
    jpcMarkersBarsBeats->setObjectName("jpcMarkersBarsBeats");
    auto* markers = new QWidget(jpcMarkersBarsBeats);
    auto* mg = new QGridLayout(markers);
    mg->setContentsMargins(0, 0, 0, 0);
    mg->setVerticalSpacing(1);
    cbStartFromMarker = new QComboBox(markers);
    cbStartFromMarker->setObjectName("cbStartFromMarker");
    cbStopAtMarker = new QComboBox(markers);
    cbStopAtMarker->setObjectName("cbStopAtMarker");
    for (QComboBox* c : {cbStartFromMarker, cbStopAtMarker})
        c->setMaxVisibleItems(32);
    // The first entry of each list stands for the song's own start or end, with 0 as its data.
    // Index 0 is therefore a valid fallback when a marker is not found, as in ShowValues.
    cbStartFromMarker->addItem("Start", 0u);
    cbStopAtMarker->addItem("End", 0u);
    mg->addWidget(Label(markers, "Start at"), 0, 0);
    mg->addWidget(cbStartFromMarker, 0, 1);
    mg->addWidget(Label(markers, "Stop at"), 1, 0);
    mg->addWidget(cbStopAtMarker, 1, 1);
    mg->setColumnStretch(1, 1);
    auto* bars = new QWidget(jpcMarkersBarsBeats);
    auto* bg = new QGridLayout(bars);
    bg->setContentsMargins(0, 0, 0, 0);
    bg->setVerticalSpacing(1);
    // These are TWrapSpinEdit fields, so a handler can carry a step past the last beat or tick
    // into the neighbouring field.
    auto spin = [bars](const char* name, int min, int max, const QString& hint) {
        auto* s = new TWrapSpinEdit(bars);
        s->setObjectName(name);
        s->setRange(min, max);
        s->setToolTip(hint);
        return s;
    };
    // Bars and beats count from 1 and ticks from 0, hence kTickMax - 1 as the last tick. The stop
    // bar starts at 2, so the smallest range offered is bar 1 to bar 2. The beat limit of 4 is a
    // start value that UpdateBeatLimits can change.
    spedBarStart = spin("spedBarStart", 1, 32767, "Bar");
    spedBeatStart = spin("spedBeatStart", 1, 4, "Beat");
    spedTicksStart = spin("spedTicksStart", 0, kTickMax - 1, "Tick");
    spedBarStop = spin("spedBarStop", 2, 32767, "Bar");
    spedBeatStop = spin("spedBeatStop", 1, 4, "Beat");
    spedTicksStop = spin("spedTicksStop", 0, kTickMax - 1, "Tick");
    bg->addWidget(Label(bars, "From"), 0, 0);
    bg->addWidget(spedBarStart, 0, 1);
    bg->addWidget(spedBeatStart, 0, 2);
    bg->addWidget(spedTicksStart, 0, 3);
    bg->addWidget(Label(bars, "To"), 1, 0);
    bg->addWidget(spedBarStop, 1, 1);
    bg->addWidget(spedBeatStop, 1, 2);
    bg->addWidget(spedTicksStop, 1, 3);
    jpcMarkersBarsBeats->addWidget(markers);
    jpcMarkersBarsBeats->addWidget(bars);
    grid->addWidget(jpcMarkersBarsBeats, 1, 0, 1, 4);

    cbLoop = new QCheckBox("&Loop", gbPlayRange);
    cbLoop->setObjectName("cbLoop");
    // The arrows are separate buttons because the loop count is shown in a label, not in a spin
    // box. ShowValues later replaces both tips with one that suits the current count.
    udNumLoopsUp = Button(gbPlayRange, "udNumLoopsUp", {}, "Infinite");
    udNumLoopsUp->setArrowType(Qt::UpArrow);
    udNumLoopsDown = Button(gbPlayRange, "udNumLoopsDown", {}, "Infinite");
    udNumLoopsDown->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {udNumLoopsUp, udNumLoopsDown})
        b->setFixedSize(16, 12);
    auto* updown = new QVBoxLayout;
    updown->setSpacing(0);
    updown->addWidget(udNumLoopsUp);
    updown->addWidget(udNumLoopsDown);
    laNumLoops = Label(gbPlayRange, "(oo)", "laNumLoops");
    laNumLoops->setMinimumWidth(28);
    grid->addWidget(cbLoop, 2, 0);
    grid->addLayout(updown, 2, 1, Qt::AlignLeft);
    grid->addWidget(laNumLoops, 2, 2);
    cbStartLoopFrom = new QCheckBox("Before loop - start from beginning", gbPlayRange);
    cbStartLoopFrom->setObjectName("cbStartLoopFrom");
    cbStartLoopFrom->setChecked(true);
    cbContAfterLoop = new QCheckBox("After loop - continue to end", gbPlayRange);
    cbContAfterLoop->setObjectName("cbContAfterLoop");
    cbContAfterLoop->setChecked(true);
    grid->addWidget(cbStartLoopFrom, 3, 0, 1, 4);
    grid->addWidget(cbContAfterLoop, 4, 0, 1, 4);
    grid->setRowStretch(5, 1);
}

void TSynthForm::BuildTempo(QWidget* column)
{
    gbBPM = Group(column, "gbBPM", "Beats Per Minute");
    gbBPM->setToolTip("Use Ctrl+Shift+U/J or Ctrl+U/J to change speed");
    gbBPM->setFixedWidth(200);
    column->layout()->addWidget(gbBPM);
    auto* grid = new QGridLayout(gbBPM);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(1);
    stBPMfactor = Label(gbBPM, "Speed factor (1.0 = normal):", "stBPMfactor");
    grid->addWidget(stBPMfactor, 0, 0, 1, 4);
    edBPM = new QDoubleSpinBox(gbBPM);
    edBPM->setObjectName("edBPM");
    // The limits are the same constants that ShowValues clamps to, so a stored factor within them
    // is not altered by the field's range.
    edBPM->setRange(kMinFactor, kMaxFactor);
    edBPM->setSingleStep(0.1);
    // Two decimals also round values set by code: a factor of 1.256 is held, and read back by
    // Values(), as 1.26.
    edBPM->setDecimals(2);
    edBPM->setValue(1.0);
    udBPMFineUp = Button(gbBPM, "udBPMFineUp", {}, "Change in smaller steps\r\nShortcut: CTRL+U / J");
    udBPMFineUp->setArrowType(Qt::UpArrow);
    udBPMFineDown = Button(gbBPM, "udBPMFineDown", {}, "Change in smaller steps\r\nShortcut: CTRL+U / J");
    udBPMFineDown->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {udBPMFineUp, udBPMFineDown})
        b->setFixedSize(16, 12);
    auto* fine = new QVBoxLayout;
    fine->setSpacing(0);
    fine->addWidget(udBPMFineUp);
    fine->addWidget(udBPMFineDown);
    grid->addWidget(edBPM, 1, 0, 1, 3);
    grid->addLayout(fine, 1, 3);
    stBPM = Label(gbBPM, "120.0", "stBPM");
    stFBPM = Label(gbBPM, "120.0", "stFBPM");
    // Both labels fill their own background because SetColorScheme gives them a tempo colour that
    // differs from the group's.
    for (QLabel* l : {stBPM, stFBPM}) {
        l->setAutoFillBackground(true);
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    grid->addWidget(Label(gbBPM, "Old:"), 2, 0);
    grid->addWidget(stBPM, 2, 1);
    grid->addWidget(Label(gbBPM, "New:"), 2, 2);
    grid->addWidget(stFBPM, 2, 3);
    cbFreeze = new QCheckBox("Free&ze", gbBPM);
    cbFreeze->setObjectName("cbFreeze");
    cbFreeze->setToolTip("Freeze this value as a default for ALL files");
    btnMetronome = Button(gbBPM, "btnMetronome", "&Metronome");
    grid->addWidget(cbFreeze, 3, 0, 1, 2);
    grid->addWidget(btnMetronome, 3, 2, 1, 2);
    btnBPMAuto = Button(gbBPM, "btnBPMAuto", "Automation");
    // With InstantPopup a press opens the menu at once, so the button has no click action of its
    // own.
    btnBPMAuto->setPopupMode(QToolButton::InstantPopup);
    pmBPMAuto = new QMenu(btnBPMAuto);
    pmBPMAuto->setObjectName("pmBPMAuto");
    btnBPMAuto->setMenu(pmBPMAuto);
    UseExistingAutoB = pmBPMAuto->addAction("Use existing automation while playing");
    UseExistingAutoB->setObjectName("UseExistingAutoB");
    RecordNewAutoB = pmBPMAuto->addAction("Record a new automation (while playing)");
    RecordNewAutoB->setObjectName("RecordNewAutoB");
    EraseExistingAutoB = pmBPMAuto->addAction("Erase existing from the arrangement file");
    EraseExistingAutoB->setObjectName("EraseExistingAutoB");
    SaveNewAutoB = pmBPMAuto->addAction("Save new automation in arrangement file");
    SaveNewAutoB->setObjectName("SaveNewAutoB");
    // This entry has no handler and no stored pointer; picking it just closes the menu.
    pmBPMAuto->addAction("Do nothing right now!");
    // The two items are checkable but belong to no action group, so the menu itself does not stop
    // both from being checked.
    for (QAction* a : {UseExistingAutoB, RecordNewAutoB})
        a->setCheckable(true);
    UseExistingAutoB->setChecked(true);
    // Saving starts disabled, as there is no new recording yet when the panel is built.
    SaveNewAutoB->setEnabled(false);
    stSongLength = Label(gbBPM, "0:00 m:s", "stSongLength");
    grid->addWidget(btnBPMAuto, 4, 0, 1, 2);
    grid->addWidget(stSongLength, 4, 2, 1, 2);
    grid->setRowStretch(5, 1);
}

void TSynthForm::BuildVolumes(QWidget* column)
{
    gbVolumes = Group(column, "gbVolumes", "Playback volume");
    static_cast<QBoxLayout*>(column->layout())->addWidget(gbVolumes, 1);
    auto* grid = new QGridLayout(gbVolumes);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setVerticalSpacing(1);
    grid->setHorizontalSpacing(4);
    auto slider = [this](const char* name) {
        auto* s = new QScrollBar(Qt::Horizontal, gbVolumes);
        s->setObjectName(name);
        // The scroll bar counts tenths of a per cent on the linear scale: 1000 is 100 % and 4000
        // is 400 %. The range must come before the value, because the default maximum of 99 would
        // cut 1000 down.
        s->setRange(0, 4000);
        s->setPageStep(100);
        s->setSingleStep(10);
        s->setValue(1000);
        // The filter replaces the scroll bar's own wheel handling, see eventFilter.
        s->installEventFilter(this);
        return s;
    };
    auto spin = [this](const char* name) {
        auto* s = new QDoubleSpinBox(gbVolumes);
        s->setObjectName(name);
        s->setDecimals(1);
        // The range comes before the value: the default maximum is 99.99, so 100 set earlier would
        // be clipped to it.
        s->setRange(0, 400);
        s->setValue(100);
        s->setFixedWidth(64);
        // A typed value applies once it is complete (Enter or leaving the edit): with "Sync" down
        // each keystroke would otherwise move the other side in turn. The arrows apply at once.
        s->setKeyboardTracking(false);
        return s;
    };
    auto bar = [this](const char* name) {
        auto* b = new TLevelBar(gbVolumes);
        b->setObjectName(name);
        b->setFixedHeight(9);
        return b;
    };
    auto peak = [this](const char* name) {
        QLabel* l = Label(gbVolumes, "0%", name);
        l->setToolTip("Displays the maximum signal level during playback\r\nand the mean level after playback");
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setMinimumWidth(40);
        return l;
    };
    laLeftVol = Label(gbVolumes, "Left:", "laLeftVol");
    laRightVol = Label(gbVolumes, "Right:", "laRightVol");
    sbVolumeL = slider("sbVolumeL");
    sbVolumeR = slider("sbVolumeR");
    spedVolL = spin("spedVolL");
    spedVolR = spin("spedVolR");
    pbLeftVol = bar("pbLeftVol");
    pbRightVol = bar("pbRightVol");
    LmaxLevel = peak("LmaxLevel");
    RmaxLevel = peak("RmaxLevel");
    stVolumeTicks = Label(gbVolumes, {}, "stVolumeTicks");
    // The tick text is set at 80 % of the normal size, 8 points for a 10 point font, so the scale
    // fits between the two level bars.
    QFont small = stVolumeTicks->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    stVolumeTicks->setFont(small);
    // The rows mirror each other around row 3: the left channel lies above and the right one
    // below, so both level bars touch the same scale.
    grid->addWidget(laLeftVol, 0, 0);
    grid->addWidget(LmaxLevel, 0, 1);
    grid->addWidget(sbVolumeL, 1, 0);
    grid->addWidget(spedVolL, 1, 1);
    grid->addWidget(pbLeftVol, 2, 0);
    grid->addWidget(stVolumeTicks, 3, 0);
    grid->addWidget(pbRightVol, 4, 0);
    grid->addWidget(sbVolumeR, 5, 0);
    grid->addWidget(spedVolR, 5, 1);
    grid->addWidget(laRightVol, 6, 0);
    grid->addWidget(RmaxLevel, 6, 1);
    grid->setColumnStretch(0, 1);

    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    btnSyncVolLR = Button(gbVolumes, "btnSyncVolLR", "Sync", "Left and right move together");
    btnSyncVolLR->setCheckable(true);
    btnSyncVolLR->setChecked(true);
    // MenuButtonPopup splits the button: the face toggles the synchronisation and the small arrow
    // opens the menu with its modes.
    btnSyncVolLR->setPopupMode(QToolButton::MenuButtonPopup);
    pmSync = new QMenu(btnSyncVolLR);
    pmSync->setObjectName("pmSync");
    // The group makes the two modes exclusive. ShowValues depends on that: it checks one and
    // expects the other to clear.
    auto* syncModes = new QActionGroup(pmSync);
    mnuSyncAtSameLevel = pmSync->addAction("Keep at constant difference");
    mnuSyncAtSameLevel->setObjectName("mnuSyncAtSameLevel");
    mnuSyncKeepProportional = pmSync->addAction("Keep at proportional levels");
    mnuSyncKeepProportional->setObjectName("mnuSyncKeepProportional");
    for (QAction* a : {mnuSyncAtSameLevel, mnuSyncKeepProportional}) {
        a->setCheckable(true);
        syncModes->addAction(a);
    }
    mnuSyncAtSameLevel->setChecked(true);
    pmSync->addSeparator();
    mnuSetToSameNow = pmSync->addAction("Set both to same value (mean) now");
    mnuSetToSameNow->setObjectName("mnuSetToSameNow");
    btnSyncVolLR->setMenu(pmSync);
    btnLogVols = Button(gbVolumes, "btnLogVols", "Scale");
    btnLogVols->setPopupMode(QToolButton::InstantPopup);
    auto* scales = new QMenu(btnLogVols);
    auto* scaleGroup = new QActionGroup(scales);
    const char* scaleNames[3] = {"Linear0_400", "Logarithmic_96dB", "Logarithmic_120dB"};
    // The loop index is the scale number. It goes to RangeOf for the caption and is stored as the
    // action's data, so one handler can serve all three; the names above must keep the same order.
    for (int s = 0; s < 3; ++s) {
        mnuScales[size_t(s)] = scales->addAction(RangeOf(s).caption);
        mnuScales[size_t(s)]->setObjectName(scaleNames[s]);
        mnuScales[size_t(s)]->setCheckable(true);
        mnuScales[size_t(s)]->setData(s);
        scaleGroup->addAction(mnuScales[size_t(s)]);
    }
    mnuScales[0]->setChecked(true);
    btnLogVols->setMenu(scales);
    btnFixVolumes = Button(gbVolumes, "btnFixVolumes", "Fix!",
                           "Set the volumes so that the last play's peaks reach full scale");
    // There are no peaks to work from before a play, so the button starts disabled.
    btnFixVolumes->setEnabled(false);
    cbFreezeVolumes = new QCheckBox("Freeze", gbVolumes); // Alt+Z is the tempo's "Free&ze"
    cbFreezeVolumes->setObjectName("cbFreezeVolumes");
    cbFreezeVolumes->setToolTip("Keep these volumes as the default for MIDI files without an arrangement");
    btnVolAuto = Button(gbVolumes, "btnVolAuto", "Automation");
    btnVolAuto->setPopupMode(QToolButton::InstantPopup);
    pmVolAuto = new QMenu(btnVolAuto);
    pmVolAuto->setObjectName("pmVolAuto");
    btnVolAuto->setMenu(pmVolAuto);
    UseExistingAuto = pmVolAuto->addAction("Use existing automation while playing");
    UseExistingAuto->setObjectName("UseExistingAuto");
    CreateNewAutomation = pmVolAuto->addAction("Create a new automation (NOT playing)");
    CreateNewAutomation->setObjectName("CreateNewAutomation");
    AddVolumeLevel = pmVolAuto->addAction("Add this volume level");
    AddVolumeLevel->setObjectName("AddVolumeLevel");
    RecordNewAuto = pmVolAuto->addAction("Record a new automation (while playing)");
    RecordNewAuto->setObjectName("RecordNewAuto");
    EraseExistingAuto = pmVolAuto->addAction("Erase existing from the arrangement file");
    EraseExistingAuto->setObjectName("EraseExistingAuto");
    SaveNewAuto = pmVolAuto->addAction("Save new automation in arrangement file");
    SaveNewAuto->setObjectName("SaveNewAuto");
    pmVolAuto->addAction("Do nothing right now!");
    for (QAction* a : {UseExistingAuto, RecordNewAuto})
        a->setCheckable(true);
    UseExistingAuto->setChecked(true);
    AddVolumeLevel->setEnabled(false);
    SaveNewAuto->setEnabled(false);
    // The casts give the list a single element type; the buttons and the check box are different
    // classes, and the loop could not deduce one otherwise.
    for (QWidget* w : {static_cast<QWidget*>(btnSyncVolLR), static_cast<QWidget*>(btnLogVols),
                       static_cast<QWidget*>(btnFixVolumes), static_cast<QWidget*>(cbFreezeVolumes),
                       static_cast<QWidget*>(btnVolAuto)})
        row->addWidget(w);
    row->addStretch(1);
    grid->addLayout(row, 7, 0, 1, 2);
    grid->setRowStretch(8, 1);
}

void TSynthForm::BuildVstFx(QWidget* column)
{
    gbVSTFx = Group(column, "gbVSTFx", "VST effects");
    static_cast<QBoxLayout*>(column->layout())->addWidget(gbVSTFx, 1);
    auto* box = new QVBoxLayout(gbVSTFx);
    box->setContentsMargins(4, 2, 4, 2);
    box->setSpacing(1);
    auto* row = new QHBoxLayout;
    btnBypassAllEffects = Button(gbVSTFx, "btnBypassAllEffects", "Bypass all");
    btnBypassAllEffects->setCheckable(true);
    btnPreProc = Button(gbVSTFx, "btnPreProc", "Both");
    row->addWidget(btnBypassAllEffects);
    row->addWidget(btnPreProc);
    row->addStretch(1);
    box->addLayout(row);
    // The buses are built last, when the group and its layout are in place.
    BuildBuses();
}

// ---- values of the arrangement ------------------------------------------------------------------

void TSynthForm::ShowValues(const PanelValues& v)
{
    // Two guards work together here: this flag silences Changed(), and the blockers below keep the
    // widgets' own signals from running handlers on half-loaded values.
    noUpdate_ = true;
    {
        const QSignalBlocker a(rbMarkers), b(rbBarBeat), c(cbStartFromMarker), d(cbStopAtMarker), e(cbLoop),
            f(cbContAfterLoop), g(cbStartLoopFrom), h(edBPM), i(btnSyncVolLR);
        // The marker lists are refilled before the lookups, as findText can find a name only among
        // the current song's markers.
        FillMarkers();
        (v.useMarkers ? rbMarkers : rbBarBeat)->setChecked(true);
        const int start = cbStartFromMarker->findText(QString::fromStdString(v.startMarker));
        // findText gives -1 for an unknown name, and max turns that into entry 0, so a marker that
        // was deleted or renamed falls back to the start or end of the song.
        cbStartFromMarker->setCurrentIndex(std::max(start, 0));
        const int stop = cbStopAtMarker->findText(QString::fromStdString(v.stopMarker));
        cbStopAtMarker->setCurrentIndex(std::max(stop, 0));
        cbLoop->setChecked(v.loop);
        LoopCount_ = std::clamp(v.loopCount, 0, kMaxLoops);
        cbContAfterLoop->setChecked(v.loopContinue);
        cbStartLoopFrom->setChecked(v.loopStartPos);
        edBPM->setValue(std::clamp(v.bpmFactor, kMinFactor, kMaxFactor));
        // The cached timeline belongs to the previous factor, so it must be rebuilt before range
        // positions are worked out from it.
        timelineValid_ = false;
        btnSyncVolLR->setChecked(v.syncLR);
        (v.syncAtSameLevel ? mnuSyncAtSameLevel : mnuSyncKeepProportional)->setChecked(true);
        btnLogVols->setProperty("Tag", ValidScale(v.volScale));
        // With keepVolumes set the current gains stay as they are, so volumes frozen by the user
        // survive the loading of an arrangement.
        if (!v.keepVolumes) {
            // The clamp uses the linear scale's largest gain whatever scale is selected, so both
            // channels have one upper limit.
            CurrentVolL = std::clamp(v.volL, 0.0, MaxGain(Linear0_400));
            CurrentVolR = std::clamp(v.volR, 0.0, MaxGain(Linear0_400));
        }
        lanes_ = v.lanes;
    }
    SetDefaultBarBeatRanges();
    // The flag is raised again, so it holds for this block whatever state the call above left it
    // in.
    noUpdate_ = true;
    {
        const QSignalBlocker a(spedBarStart), b(spedBeatStart), c(spedBarStop), d(spedBeatStop);
        spedBarStart->setValue(std::max(1, v.startBar));
        // The beat limit depends on the bar, so it is refreshed after the bar is set and before
        // the beat. With the old limit at 4, a stored beat 6 would otherwise be cut to 4 even in a
        // bar that allows it.
        UpdateBeatLimits();
        spedBeatStart->setValue(std::max(1, v.startBeat));
        // A stop bar of 0 or less means the end of the song; the fields then keep the defaults set
        // by SetDefaultBarBeatRanges.
        if (v.stopBar > 0) {
            spedBarStop->setValue(v.stopBar);
            UpdateBeatLimits();
            spedBeatStop->setValue(std::max(1, v.stopBeat));
        }
    }
    // This remembers that no stop was stored. Values() then leaves the stop fields unset and does
    // not write the displayed default back as if the user had chosen it.
    stopAtEnd_ = v.stopBar <= 0;
    noUpdate_ = false;
    // The blocked signals ran no handlers, so everything that depends on the new values is
    // refreshed by hand from here on. The range comes last, since it needs markers, bars, loop and
    // tempo in place.
    ResetVolumes();
    rbMarkersClick(false);
    ShowNumLoops(LoopCount_, false);
    const QString hint = QString::fromStdString(LoopHint(LoopCount_, cbContAfterLoop->isChecked()));
    udNumLoopsUp->setToolTip(hint);
    udNumLoopsDown->setToolTip(hint);
    EnableLoopOptions();
    ShowTempoTexts();
    edBarRangeChange(nullptr);
}

PanelValues TSynthForm::Values() const
{
    // This is the counterpart of ShowValues and reads the widgets as they stand. Markers are
    // stored by name, not by index, so they can still be found after the list has changed.
    PanelValues v;
    v.useMarkers = rbMarkers->isChecked();
    v.startMarker = cbStartFromMarker->currentText().toStdString();
    v.stopMarker = cbStopAtMarker->currentText().toStdString();
    v.startBar = spedBarStart->value();
    v.startBeat = spedBeatStart->value();
    // When the song's end was meant, the stop bar and beat stay at the defaults of PanelValues.
    if (!stopAtEnd_) {
        v.stopBar = spedBarStop->value();
        v.stopBeat = spedBeatStop->value();
    }
    v.loop = cbLoop->isChecked();
    v.loopCount = LoopCount_;
    v.loopContinue = cbContAfterLoop->isChecked();
    v.loopStartPos = cbStartLoopFrom->isChecked();
    v.bpmFactor = edBPM->value();
    // The gains come from the members, not from the sliders, whose positions depend on the
    // selected scale.
    v.volL = CurrentVolL;
    v.volR = CurrentVolR;
    v.syncLR = btnSyncVolLR->isChecked();
    // The mode is derived from the proportional item, so constant difference is the result
    // whenever that item is unchecked.
    v.syncAtSameLevel = !mnuSyncKeepProportional->isChecked();
    v.volScale = VolScaleTag();
    v.lanes = lanes_;
    return v;
}

// ---- messages of a run ---------------------------------------------------------------------------

intptr_t TSynthForm::HandleMessage(const platform::Message& m)
{
    switch (m.msg) {
    case engine::WM_PLAYPOSITION: {
        // An attached feed supplies the position itself, and the message is just the signal to
        // fetch it. Without one, wParam carries the beat and lParam the tick.
        engine::PanelFeed& feed = engine::ThePanelFeed();
        feed.PositionTaken();
        const auto [beat, tick] = feed.Attached() ? feed.Position()
                                                  : std::make_pair(uint32_t(m.wParam), uint32_t(m.lParam));
        MsgPlayPosition(beat, tick);
        break;
    }
    case engine::WM_TEMPOCHANGE:
        MsgTempoChange(int32_t(m.wParam));
        break;
    case engine::WM_OUTPUTLEVELS:
        MsgOutputLevels(int32_t(m.wParam), int32_t(m.lParam));
        break;
    case engine::WM_SHOWLEVELS:
        MsgShowLevels();
        break;
    case engine::WM_AUTOMATIONPOINT:
        // Code 2 marks a tempo point; other codes go on to SetAutoVolumes together with the value.
        if (m.wParam == 2) {
            const auto bits = uint32_t(m.lParam);
            float factor;
            // The tempo factor travels as the raw bits of a float in the low 32 bits: 0x3F800000
            // arrives as 1.0. Copying the bytes keeps them, whereas a plain conversion would turn
            // the bit pattern into a huge number.
            std::memcpy(&factor, &bits, sizeof factor);
            SetBPMFactor(factor);
        } else {
            SetAutoVolumes(int(m.wParam), int32_t(m.lParam));
        }
        break;
    default:
        break;
    }
    return 0;
}

// ---- window handling -------------------------------------------------------------------------------

void TSynthForm::Showontop(int x, int y)
{
    // A position or level update must not see the panel half re-parented.
    platform::qt::WaitPumping([this] { return !inMsgShowPlayPosition && !inMsgShowVolLevel; }, 100, 5000);
    // The flag covers the whole move, including the callback, so other code can tell that the
    // panel is between two parents.
    ChangingStatus = true;
    // One negative coordinate is enough to discard both, so a new x is not combined with an old y.
    if (x < 0 || y < 0) {
        x = lastX;
        y = lastY;
    }
    if (floatPanel) floatPanel(x, y);
    // The position is read back from the window, not copied from the arguments, since the callback
    // or the window system may have put it elsewhere.
    lastX = window()->x();
    lastY = window()->y();
    ChangingStatus = false;
}

// Closing the floating panel docks it again. The position is saved before the callback, because
// window() afterwards is the window the panel has been docked into.
void TSynthForm::FormCloseQuery()
{
    ChangingStatus = true;
    lastX = window()->x();
    lastY = window()->y();
    if (dockPanel) dockPanel();
    ChangingStatus = false;
}

void TSynthForm::UpdateCaption(bool arrLoaded, const std::string& arrFile, const std::string& midiFile)
{
    setWindowTitle(QString::fromStdString(PanelCaption(arrLoaded, arrFile, midiFile)));
}

void TSynthForm::SetColorScheme(int scheme)
{
    const PanelColors c = SchemeColors(scheme);
    // A default-constructed palette is the application's own. Using the panel's palette here would
    // mix colours of the previous scheme into those meant to come from the system.
    const QPalette system = QPalette();
    const QColor background = ToQColor(c.background, system);
    const QColor groups = ToQColor(c.groups, system);
    const QColor tempo = ToQColor(c.tempo, system);
    const QColor font = ToQColor(c.font, system);
    QPalette p = Panel1->palette();
    // A scheme that does not say whether it wants the fill keeps the present state, which is held
    // in the property. Before the first call the property is unset and reads as false.
    if (c.fillShown.value_or(Panel1->property("fillShown").toBool())) {
        // The gradient fill: the scheme's colour at the top, cream at the bottom.
        QLinearGradient g(0, 0, 0, kPanelHeight);
        // The gradient runs over kPanelHeight pixels from the top; any area below that keeps the
        // end colour.
        g.setColorAt(0, background);
        g.setColorAt(1, QColor(255, 251, 240));
        p.setBrush(QPalette::Window, QBrush(g));
        Panel1->setProperty("fillShown", true);
    } else {
        p.setColor(QPalette::Window, background);
        Panel1->setProperty("fillShown", false);
    }
    p.setColor(QPalette::WindowText, font);
    Panel1->setPalette(p);
    // The groups are coloured one by one because each has its own filled background, and the group
    // colour can differ from the panel's.
    for (QGroupBox* g : {gbVolumes, gbPlayTransport, gbBPM, gbVSTFx, gbPlayRange}) {
        QPalette gp = g->palette();
        gp.setColor(QPalette::Window, groups);
        gp.setColor(QPalette::WindowText, font);
        g->setPalette(gp);
    }
    for (QLabel* l : {stBPM, stFBPM}) {
        QPalette lp = l->palette();
        lp.setColor(QPalette::Window, tempo);
        l->setPalette(lp);
    }
    QPalette tp = stVolumeTicks->palette();
    tp.setColor(QPalette::WindowText, font);
    stVolumeTicks->setPalette(tp);
    // The number is kept as a property, so the scheme in use can be read from the form.
    setProperty("colorScheme", scheme);
    // Redraw the sliders in the new colours: each takes the focus in turn.
    if (isVisible() && window()->isVisible()) {
        sbVolumeL->setFocus();
        sbVolumeR->setFocus();
    }
}

void TSynthForm::btnReveerbClick()
{
    engine::ui::TFmReverb dialog(this, effectsHooks);
    // The data is loaded before exec(), which does not return until the dialog is closed, so the
    // dialog opens with its values filled in.
    dialog.SetReveerbdata(-1);
    dialog.exec();
}

void TSynthForm::btnEqualizerClick()
{
    platform::IniFile settings(settingsFile_); // presets reach the file as they are stored
    // The settings object is declared before the dialog and so is destroyed after it, which keeps
    // the pointer valid for the dialog's whole life. Without a settings file the dialog gets a
    // null pointer.
    engine::ui::TEqualizerForm dialog(settingsFile_.empty() ? nullptr : &settings, this, effectsHooks);
    dialog.SetMyEqualizer(-1);
    dialog.exec();
}

bool TSynthForm::eventFilter(QObject* watched, QEvent* event)
{
    // The bar is inset by 6 pixels on both sides: a container 500 wide gives a bar 488 wide. With
    // the height of 26 it is 14 high and starts at y 11, which leaves the strip above to the
    // handles. The width does not go below 20.
    if (watched == paProgress && event->type() == QEvent::Resize) {
        // The bar fills the container but for room for the handles' halves at both ends.
        PlayProgressBar->setGeometry(6, 11, std::max(20, paProgress->width() - 12), paProgress->height() - 12);
        // The marks are inside no layout, so their height has to follow the bar's here.
        for (QFrame* m : {stStartAt, stStopAt})
            m->setFixedHeight(PlayProgressBar->height());
        // Pixel positions depend on the bar's width, so the cached timeline is dropped first, then
        // the range is worked out again and the marks are placed from it.
        timelineValid_ = false;
        edBarRangeChange(nullptr);
        PlaceMarks();
    }
    if ((watched == sbVolumeL || watched == sbVolumeR) && event->type() == QEvent::Wheel) {
        // The wheel moves by the large step, a tenth of it with Ctrl.
        auto* wheel = static_cast<QWheelEvent*>(event);
        auto* bar = static_cast<QScrollBar*>(watched);
        // The horizontal delta is used when there is no vertical one, so a tilted wheel, or one
        // that a modifier key turns sideways, still moves the slider.
        const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
        if (delta != 0) {
            // Just the sign of the delta counts, so each event moves one full step however far the
            // wheel turned: 100 units, or 10 with Ctrl. setValue stops the slider at 0 and 4000.
            int step = bar->pageStep();
            if (wheel->modifiers() & Qt::ControlModifier) step /= 10;
            bar->setValue(bar->value() + (delta > 0 ? step : -step));
        }
        // The event ends here. If it were passed on, the scroll bar would add its own wheel
        // movement to this one.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Edits are reported to the owner through this one gate. It stays shut while the panel is being
// created or is showing loaded values, so loading an arrangement does not mark it as changed.
// Without a listener the call has no effect.
void TSynthForm::Changed(PanelGroup group)
{
    if (noUpdate_ || creating_) return;
    if (valuesChanged) valuesChanged(group);
}

} // namespace playback::ui
