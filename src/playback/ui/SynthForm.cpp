#include "playback/ui/SynthForm.h"

#include "engine/Render.h"
#include "engine/DisplayThreads.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/QtMessageBus.h"
#include "platform/qt/Waits.h"
#include "playback/CpuUsage.h"
#include "playback/SongTimes.h"
#include "song/Markers.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace playback::ui {

namespace {

QToolButton* TransportButton(QWidget* parent, QLayout* layout, const char* name, QStyle::StandardPixmap icon,
                             const QString& hint)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(hint);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    layout->addWidget(button);
    return button;
}

// The controls of later parts of the panel exist from the start but stay off until they work.
template <typename W> W* Inactive(W* widget, const char* name)
{
    widget->setObjectName(name);
    widget->setEnabled(false);
    return widget;
}

const char* const kPauseHint = "Press to pause";
const char* const kContinueHint = "Press to continue";

} // namespace

TSynthForm::TSynthForm(QWidget* parent) : QWidget(parent)
{
    setObjectName("SynthForm");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    BuildTransportRow();
    BuildPlayRange();
    BuildLevels();
    BuildBuses();
    layout->addStretch(1);
    SetPlaying(false);
    SynthForm = this;
    platform::qt::ProgramBus().Register(platform::WindowId::SynthForm, this,
                                        [this](const platform::Message& m) {
                                            if (m.msg == engine::WM_PLAYPOSITION)
                                                ShowPlayPosition(static_cast<uint32_t>(m.lParam));
                                            else if (m.msg == engine::WM_OUTPUTLEVELS)
                                                LevelFeed.OutputLevels(int32_t(m.lParam), int32_t(m.wParam));
                                            else if (m.msg == engine::WM_SHOWLEVELS)
                                                LevelFeed.ShowLevels();
                                            return intptr_t(0);
                                        });
    CreateVstHost();
    CreateAsioHost();
    GetCPUData();
    auto* cpuTimer = new QTimer(this);
    cpuTimer->setObjectName("CpuTimer");
    connect(cpuTimer, &QTimer::timeout, this, [this] { UpdateCpuLoad(); });
    cpuTimer->start(200);
}

void TSynthForm::CreateAsioHost()
{
    ASIOHost = std::make_unique<TASIOHost>();
    ApplyPanelAsioSettings(*ASIOHost);
    ASIOHost->ErrorBox = [](const std::string& text, const std::string& caption) {
        platform::qt::BoxRequest box;
        box.kind = platform::qt::BoxKind::Error;
        box.caption = QString::fromStdString(caption);
        box.text = QString::fromStdString(text);
        platform::qt::MessageBoxes::Show(box);
    };
    liveAsio_ = std::make_unique<LiveAsioOutput>(*ASIOHost);
    ASIOHost->OnBufferSwitch32 = &TSynthForm::ASIOHostBufferSwitch32;
    // The driver's notices are handled here, on the GUI thread.
    platform::qt::ProgramBus().Register(platform::WindowId::AsioHost, this, [this](const platform::Message& m) {
        return ASIOHost ? ASIOHost->Dispatch(m.msg, m.wParam, m.lParam) : 0;
    });
}

void TSynthForm::ASIOHostBufferSwitch32(TASIOHost& sender, float* const* inBuffer, float* const* outBuffer)
{
    playback::ASIOHostBufferSwitch32(sender, inBuffer, outBuffer);
}

void TSynthForm::UpdateCpuLoad()
{
    if (!engine::RenderThread.load()) {
        cpuRunning_ = false;
        return;
    }
    if (!cpuRunning_) {
        cpuRunning_ = true;
        GetCPUUsage(); // the load counts from the start of this play
        return;
    }
    const int percent = int(std::nearbyint(GetCPUUsage() * 100));
    if (percent >= 0 && showCpuLoad) showCpuLoad(percent);
}

void TSynthForm::CreateVstHost()
{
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
    vst::TVstTimeInformation& time = VstHost->VstTimeInfo();
    time.SetSampleRate(44100.0);
    time.SetTempo(120.0);
    time.SetFlags(0xFF00);
    Rack = std::make_unique<vst::TVstRack>(*VstHost, vst::VstCatalogue);
    Rack->buses.hooks.showBus = [this] { ShowBus(); };
    vst::VstRack = Rack.get();
    ShowBus();
}

TSynthForm::~TSynthForm()
{
    liveAsio_.reset();
    ASIOHost.reset();
    if (SynthForm == this) SynthForm = nullptr;
    if (vst::VstRack == Rack.get()) vst::VstRack = nullptr;
    Rack.reset(); // before the host
}

void TSynthForm::BuildTransportRow()
{
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    btnPlay = TransportButton(this, row, "btnPlay", QStyle::SP_MediaPlay, "Play to speakers / Stop playing");
    btnPlayTestmode = TransportButton(this, row, "btnPlayTestmode", QStyle::SP_MediaSeekForward,
                                      "Play without any output to find MAX playback level");
    btnPlayTestmode->setCheckable(true);
    btnPause = TransportButton(this, row, "btnPause", QStyle::SP_MediaPause, kPauseHint);
    btnPause->setCheckable(true);
    btnBackward = TransportButton(this, row, "btnBackward", QStyle::SP_MediaSkipBackward, "Back to start");
    btnBackwardBars = TransportButton(this, row, "btnBackwardBars", QStyle::SP_MediaSeekBackward,
                                      "Backward to previous bar (hold CTRL to skip 10 bars)");
    btnForwardBars = TransportButton(this, row, "btnForwardBars", QStyle::SP_MediaSeekForward,
                                     "Forward to next bar (hold CTRL to skip 10 bars)");
    btnForward =
        TransportButton(this, row, "btnForward", QStyle::SP_MediaSkipForward, "Forward to next marker");
    btnAddMarkerNow = TransportButton(this, row, "btnAddMarkerNow", QStyle::SP_FileDialogNewFolder,
                                      "Create marker at song position");
    btnPlayNextSong = TransportButton(this, row, "btnPlayNextSong", QStyle::SP_ArrowRight, "Play next song");
    btnPlayNextSong->setEnabled(false);
    row->addSpacing(12);
    btnBypassAllEffects = Inactive(new QToolButton(this), "btnBypassAllEffects");
    btnBypassAllEffects->setText("Bypass");
    btnBypassAllEffects->setCheckable(true);
    row->addWidget(btnBypassAllEffects);
    btnPreProc = Inactive(new QToolButton(this), "btnPreProc");
    btnPreProc->setText("Pre");
    row->addWidget(btnPreProc);
    row->addStretch(1);
    static_cast<QBoxLayout*>(layout())->addLayout(row);

    connect(btnPlay, &QToolButton::clicked, this, [this] { btnPlayClick(); });
    connect(btnPlayTestmode, &QToolButton::clicked, this, [this] { btnPlayTestmodeClick(); });
    connect(btnPlayNextSong, &QToolButton::clicked, this, [this] { btnPlayNextSongClick(); });
    connect(btnPause, &QToolButton::clicked, this, [this] {
        // The look follows the pause state, not the click.
        btnPause->setChecked(engine::PlaybackPaused.load());
        btnPauseClick();
    });
    connect(btnBackward, &QToolButton::clicked, this, [this] { btnBackwardClick(); });
    connect(btnForward, &QToolButton::clicked, this, [this] { btnForwardClick(); });
    const auto ctrl = [] { return bool(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier); };
    connect(btnForwardBars, &QToolButton::clicked, this, [this, ctrl] { btnForwardBarsClick(ctrl()); });
    connect(btnBackwardBars, &QToolButton::clicked, this, [this, ctrl] { btnBackwardBarsClick(ctrl()); });
    for (QToolButton* b : {btnForwardBars, btnBackwardBars}) {
        b->setAutoRepeat(true); // repeats while held
        b->setAutoRepeatInterval(250);
    }
    connect(btnAddMarkerNow, &QToolButton::clicked, this, [this] { btnAddMarkerNowClick(); });
}

void TSynthForm::BuildPlayRange()
{
    auto* box = new QGroupBox("Play range", this);
    box->setObjectName("gbPlayRange");
    auto* grid = new QGridLayout(box);
    rbMarkers = new QRadioButton("Markers", box);
    rbMarkers->setObjectName("rbMarkers");
    rbMarkers->setChecked(true);
    rbBarBeat = new QRadioButton("Bar/Beat", box);
    rbBarBeat->setObjectName("rbBarBeat");
    grid->addWidget(rbMarkers, 0, 0);
    grid->addWidget(rbBarBeat, 1, 0);
    cbStartFromMarker = new QComboBox(box);
    cbStartFromMarker->setObjectName("cbStartFromMarker");
    cbStartFromMarker->addItem("Start");
    cbStopAtMarker = new QComboBox(box);
    cbStopAtMarker->setObjectName("cbStopAtMarker");
    cbStopAtMarker->addItem("End");
    grid->addWidget(new QLabel("Start at", box), 0, 1);
    grid->addWidget(cbStartFromMarker, 0, 2);
    grid->addWidget(new QLabel("Stop at", box), 0, 3);
    grid->addWidget(cbStopAtMarker, 0, 4);
    auto spin = [box](const char* name, int min, int max) {
        auto* s = new QSpinBox(box);
        s->setObjectName(name);
        s->setRange(min, max);
        return s;
    };
    spedBarStart = spin("spedBarStart", 1, 32767);
    spedBeatStart = spin("spedBeatStart", 1, 255);
    spedBarStop = spin("spedBarStop", 1, 32767);
    spedBeatStop = spin("spedBeatStop", 1, 255);
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(spedBarStart);
    startRow->addWidget(spedBeatStart);
    auto* stopRow = new QHBoxLayout;
    stopRow->addWidget(spedBarStop);
    stopRow->addWidget(spedBeatStop);
    grid->addWidget(new QLabel("Bar, beat", box), 1, 1);
    grid->addLayout(startRow, 1, 2);
    grid->addWidget(new QLabel("to", box), 1, 3);
    grid->addLayout(stopRow, 1, 4);
    cbLoop = new QCheckBox("&Loop", box);
    cbLoop->setObjectName("cbLoop");
    spedNumLoops = new QSpinBox(box);
    spedNumLoops->setObjectName("spedNumLoops");
    spedNumLoops->setRange(0, 100);
    spedNumLoops->setSpecialValueText("oo"); // 0 loops for ever
    cbStartLoopFrom = new QCheckBox("Before loop - start from beginning", box);
    cbStartLoopFrom->setObjectName("cbStartLoopFrom");
    cbContAfterLoop = new QCheckBox("After loop - continue to end", box);
    cbContAfterLoop->setObjectName("cbContAfterLoop");
    grid->addWidget(cbLoop, 2, 0);
    grid->addWidget(spedNumLoops, 2, 1);
    grid->addWidget(cbStartLoopFrom, 2, 2);
    grid->addWidget(cbContAfterLoop, 2, 3, 1, 2);
    edBPM = new QDoubleSpinBox(box);
    edBPM->setObjectName("edBPM");
    edBPM->setRange(0.1, 10.0);
    edBPM->setSingleStep(0.1);
    edBPM->setDecimals(2);
    edBPM->setValue(1.0);
    stSongLength = new QLabel("0:00 m:s", box);
    stSongLength->setObjectName("stSongLength");
    grid->addWidget(new QLabel("Tempo factor", box), 3, 0);
    grid->addWidget(edBPM, 3, 1);
    grid->addWidget(new QLabel("Song length", box), 3, 2);
    grid->addWidget(stSongLength, 3, 3);
    static_cast<QBoxLayout*>(layout())->addWidget(box);

    connect(rbMarkers, &QRadioButton::toggled, this, [this] { Changed(PanelGroup::Range); });
    for (QComboBox* c : {cbStartFromMarker, cbStopAtMarker})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { Changed(PanelGroup::Range); });
    for (QSpinBox* s : {spedBarStart, spedBeatStart, spedBarStop, spedBeatStop})
        connect(s, &QSpinBox::valueChanged, this, [this, s] {
            if (noUpdate_) return;
            if (s == spedBarStop || s == spedBeatStop) stopAtEnd_ = false;
            Changed(PanelGroup::Range);
        });
    for (QCheckBox* c : {cbLoop, cbStartLoopFrom, cbContAfterLoop})
        connect(c, &QCheckBox::toggled, this, [this] {
            EnableLoopOptions();
            Changed(PanelGroup::Loop);
        });
    connect(spedNumLoops, &QSpinBox::valueChanged, this, [this] {
        EnableLoopOptions();
        Changed(PanelGroup::Loop);
    });
    connect(edBPM, &QDoubleSpinBox::valueChanged, this, [this] {
        if (noUpdate_) return;
        GetSongLengthSec();
        Changed(PanelGroup::Tempo);
    });
    EnableLoopOptions();
}

void TSynthForm::BuildLevels()
{
    auto* box = new QGroupBox("Volume", this);
    box->setObjectName("gbVolume");
    auto* grid = new QGridLayout(box);
    // Positions are tenths of a percent: 1000 is unity gain, 4000 is 400 %.
    auto bar = [box](const char* name) {
        auto* s = new QScrollBar(Qt::Horizontal, box);
        s->setObjectName(name);
        s->setRange(0, 4000);
        s->setPageStep(100);
        s->setValue(1000);
        return s;
    };
    auto meter = [box](const char* name) {
        auto* p = Inactive(new QProgressBar(box), name);
        p->setRange(0, 32767);
        p->setValue(0);
        p->setTextVisible(false);
        return p;
    };
    sbVolumeL = bar("sbVolumeL");
    sbVolumeR = bar("sbVolumeR");
    btnSync = new QToolButton(box);
    btnSync->setObjectName("btnSync");
    btnSync->setText("Sync");
    btnSync->setCheckable(true);
    btnSync->setChecked(true);
    pbLevelL = meter("pbLevelL");
    pbLevelR = meter("pbLevelR");
    pbPosition = new QProgressBar(box);
    pbPosition->setObjectName("pbPosition");
    pbPosition->setRange(0, 1000);
    pbPosition->setValue(0);
    pbPosition->setTextVisible(false);
    grid->addWidget(new QLabel("L", box), 0, 0);
    grid->addWidget(sbVolumeL, 0, 1);
    grid->addWidget(pbLevelL, 0, 2);
    grid->addWidget(btnSync, 0, 3, 2, 1);
    grid->addWidget(new QLabel("R", box), 1, 0);
    grid->addWidget(sbVolumeR, 1, 1);
    grid->addWidget(pbLevelR, 1, 2);
    grid->addWidget(new QLabel("Position", box), 2, 0);
    grid->addWidget(pbPosition, 2, 1, 1, 2);
    for (QScrollBar* s : {sbVolumeL, sbVolumeR})
        s->setMinimumWidth(188);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);
    static_cast<QBoxLayout*>(layout())->addWidget(box);

    // With Sync down the other side keeps its distance.
    auto follow = [this](QScrollBar* moved, QScrollBar* other, int& last) {
        const int delta = moved->value() - last;
        last = moved->value();
        if (noUpdate_) return;
        if (btnSync->isChecked() && delta != 0) {
            QSignalBlocker block(other);
            other->setValue(other->value() + delta);
            (other == sbVolumeL ? lastVolL_ : lastVolR_) = other->value();
        }
        Changed(PanelGroup::Volume);
    };
    connect(sbVolumeL, &QScrollBar::valueChanged, this,
            [this, follow] { follow(sbVolumeL, sbVolumeR, lastVolL_); });
    connect(sbVolumeR, &QScrollBar::valueChanged, this,
            [this, follow] { follow(sbVolumeR, sbVolumeL, lastVolR_); });
    connect(btnSync, &QToolButton::toggled, this, [this] { Changed(PanelGroup::Volume); });
}

void TSynthForm::Changed(PanelGroup group)
{
    if (noUpdate_) return;
    if (valuesChanged) valuesChanged(group);
}

void TSynthForm::EnableLoopOptions()
{
    const bool loop = cbLoop->isChecked();
    cbStartLoopFrom->setEnabled(loop);
    cbContAfterLoop->setEnabled(loop && spedNumLoops->value() != 0);
    spedNumLoops->setEnabled(loop && !engine::RenderThread.load());
}

// ---- values ------------------------------------------------------------------------------------

void TSynthForm::FillMarkers()
{
    const bool old = noUpdate_;
    noUpdate_ = true;
    auto fill = [](QComboBox* combo, const song::MarkerList& list, const char* sentinel) {
        const QString current = combo->currentText();
        combo->clear();
        combo->addItem(sentinel, 0u);
        // Item 0 of the song's lists is the sentinel itself.
        for (const song::MarkerItem& m : list.Items)
            if (m.Text != sentinel)
                combo->addItem(QString::fromStdString(m.Text), uint32_t(std::max(m.When, 0)));
        const int again = combo->findText(current);
        combo->setCurrentIndex(again >= 0 ? again : 0);
    };
    fill(cbStartFromMarker, song::StartMarkers, "Start");
    fill(cbStopAtMarker, song::StopMarkers, "End");
    noUpdate_ = old;
}

void TSynthForm::ShowValues(const PanelValues& v)
{
    noUpdate_ = true;
    FillMarkers();
    (v.useMarkers ? rbMarkers : rbBarBeat)->setChecked(true);
    const int start = cbStartFromMarker->findText(QString::fromStdString(v.startMarker));
    if (start >= 0) cbStartFromMarker->setCurrentIndex(start);
    const int stop = cbStopAtMarker->findText(QString::fromStdString(v.stopMarker));
    if (stop >= 0) cbStopAtMarker->setCurrentIndex(stop);
    spedBarStart->setValue(v.startBar);
    spedBeatStart->setValue(v.startBeat);
    if (v.stopBar > 0) {
        spedBarStop->setValue(v.stopBar);
        spedBeatStop->setValue(std::max(v.stopBeat, 1));
    }
    stopAtEnd_ = v.stopBar <= 0;
    cbLoop->setChecked(v.loop);
    spedNumLoops->setValue(v.loopCount);
    cbContAfterLoop->setChecked(v.loopContinue);
    cbStartLoopFrom->setChecked(v.loopStartPos);
    edBPM->setValue(v.bpmFactor);
    sbVolumeL->setValue(int(std::nearbyint(v.volL * 1000)));
    sbVolumeR->setValue(int(std::nearbyint(v.volR * 1000)));
    lastVolL_ = sbVolumeL->value();
    lastVolR_ = sbVolumeR->value();
    btnSync->setChecked(v.syncLR);
    EnableLoopOptions();
    GetSongLengthSec();
    noUpdate_ = false;
}

PanelValues TSynthForm::Values() const
{
    PanelValues v;
    v.useMarkers = rbMarkers->isChecked();
    v.startMarker = cbStartFromMarker->currentText().toStdString();
    v.stopMarker = cbStopAtMarker->currentText().toStdString();
    v.startBar = spedBarStart->value();
    v.startBeat = spedBeatStart->value();
    if (!stopAtEnd_) {
        v.stopBar = spedBarStop->value();
        v.stopBeat = spedBeatStop->value();
    }
    v.loop = cbLoop->isChecked();
    v.loopCount = spedNumLoops->value();
    v.loopContinue = cbContAfterLoop->isChecked();
    v.loopStartPos = cbStartLoopFrom->isChecked();
    v.bpmFactor = edBPM->value();
    v.volL = sbVolumeL->value() / 1000.0;
    v.volR = sbVolumeR->value() / 1000.0;
    v.syncLR = btnSync->isChecked();
    return v;
}

void TSynthForm::Change_edBPM(double step)
{
    if (step == 0) return;
    double value = edBPM->value() + step;
    if (step > 0 && value >= 10.0) value = 10.0;
    if (step < 0 && value <= 0.1) value = 0.1;
    edBPM->setValue(value);
}

void TSynthForm::StepVolumes(int step)
{
    auto move = [step](QScrollBar* bar) {
        if (step > 0 ? bar->value() < bar->maximum() - step : bar->value() > 0)
            bar->setValue(std::clamp(bar->value() + step, 0, bar->maximum()));
    };
    const bool sync = btnSync->isChecked();
    QSignalBlocker block(btnSync);
    btnSync->setChecked(false); // each bar moves by the step itself
    move(sbVolumeL);
    if (!sync) move(sbVolumeR);
    btnSync->setChecked(sync);
}

float TSynthForm::GetSongLengthSec()
{
    const double factor = edBPM->value();
    if (!song::MidiIO || song::NumTracks == 0 || factor <= 0) {
        stSongLength->setText("0:00 m:s");
        return 0;
    }
    const SongLength length = GetSongLength(nullptr, 0, {factor, 44100});
    const int s = int(std::nearbyint(length.seconds));
    stSongLength->setText(QString::asprintf("%d:%.2d m:s", s / 60, s % 60));
    if (length.samples > 0) {
        const bool old = noUpdate_;
        noUpdate_ = true;
        spedBarStart->setMaximum(std::max(1, length.bar));
        spedBarStop->setMaximum(std::max(1, length.bar));
        if (stopAtEnd_) {
            spedBarStop->setValue(length.bar);
            spedBeatStop->setValue(std::max(1, length.beat));
        }
        noUpdate_ = old;
    }
    return length.seconds;
}

// ---- transport seeks ---------------------------------------------------------------------------

void TSynthForm::SeekTo(uint32_t tick)
{
    engine::TRender* render = engine::RenderThread.load();
    if (!render) return;
    render->GoToPos = tick;
    render->GoForward = true;
}

void TSynthForm::btnForwardClick()
{
    if (!engine::RenderThread.load()) return;
    int best = -1;
    uint32_t bestTick = 0;
    for (int i = 1; i < cbStartFromMarker->count(); ++i) {
        const uint32_t tick = cbStartFromMarker->itemData(i).toUInt();
        if (tick > position_ && (best < 0 || tick < bestTick)) {
            best = i;
            bestTick = tick;
        }
    }
    if (best < 0) return;
    cbStartFromMarker->setCurrentIndex(best);
    SeekTo(bestTick);
}

void TSynthForm::btnForwardBarsClick(bool tenBars)
{
    if (!engine::RenderThread.load() || !song::MidiIO) return;
    int32_t bar = 1, beat = 1, tick = 0;
    song::MidiIO->GetBarBeatTick(position_, bar, beat, tick);
    const int target = bar + (tenBars ? 10 : 1);
    if (statusText) statusText(QString("Forward to bar %1").arg(target));
    SeekTo(song::MidiIO->GetWhenFromBarBeat(uint16_t(target), uint16_t(1)));
}

void TSynthForm::btnBackwardBarsClick(bool tenBars)
{
    if (!engine::RenderThread.load() || !song::MidiIO) return;
    int32_t bar = 1, beat = 1, tick = 0;
    song::MidiIO->GetBarBeatTick(position_, bar, beat, tick);
    if (bar <= 1) return;
    const int target = std::max(1, bar - (tenBars ? 10 : 1));
    if (statusText) statusText(QString("Backward to bar %1").arg(target));
    SeekTo(song::MidiIO->GetWhenFromBarBeat(uint16_t(target), uint16_t(1)));
}

void TSynthForm::btnAddMarkerNowClick()
{
    if (!engine::RenderThread.load() || !song::MidiIO || song::MidiIO->BarSize == 0) return;
    int32_t bar = 1, beat = 1, tick = 0;
    song::MidiIO->GetBarBeatTick(position_, bar, beat, tick);
    const std::string name =
        "Mark " + std::to_string(song::lbMarkers.Count()) + " [Bar " + std::to_string(bar) + "]";
    const int index = song::lbMarkers.Add(name, int32_t(position_));
    if (song::FirstNewMarker < 0) song::FirstNewMarker = index;
    song::StartMarkers.Add(name, int32_t(position_));
    song::StopMarkers.Add(name, int32_t(position_));
    if (statusText)
        statusText(QString::asprintf("Added marker \"%s\" at %u", name.c_str(), unsigned(position_)));
    FillMarkers();
    if (valuesChanged) valuesChanged(PanelGroup::Markers);
}

void TSynthForm::ShowPlayPosition(uint32_t tick)
{
    if (!engine::RenderThread.load() || engine::StopRequested.load()) return;
    position_ = tick;
    if (positionShown) positionShown(tick);
    const uint32_t total = SongLengthSamples.load();
    if (total == 0) return;
    const uint32_t at = GetEventAbsTimeSamples(tick, {edBPM->value(), 44100});
    pbPosition->setValue(int(std::min<uint64_t>(1000, uint64_t(at) * 1000 / total)));
}

bool TSynthForm::LoopOn() const
{
    return cbLoop->isChecked();
}

int TSynthForm::LoopCount() const
{
    return spedNumLoops->value();
}

void TSynthForm::btnPlayClick()
{
    if (onPlay) onPlay();
}

void TSynthForm::btnPlayTestmodeClick()
{
    if (onPlayTestmode) onPlayTestmode();
}

void TSynthForm::btnPlayNextSongClick()
{
    if (onPlayNextSong) onPlayNextSong();
}

void TSynthForm::SetPlaying(bool playing)
{
    for (QToolButton* b :
         {btnPause, btnBackward, btnForward, btnBackwardBars, btnForwardBars, btnAddMarkerNow})
        b->setEnabled(playing);
    btnPlay->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    if (!playing) {
        ShowPauseLook(false);
        pbPosition->setValue(0);
        position_ = runStartTick_;
    }
    EnableLoopOptions();
}

void TSynthForm::AddPauseMirror(QAbstractButton* button)
{
    pauseMirrors_.push_back(button);
    connect(button, &QObject::destroyed, this, [this, button] { std::erase(pauseMirrors_, button); });
}

void TSynthForm::ShowPauseLook(bool paused)
{
    const QIcon icon = style()->standardIcon(paused ? QStyle::SP_MediaPlay : QStyle::SP_MediaPause);
    const QString hint = paused ? kContinueHint : kPauseHint;
    std::vector<QAbstractButton*> buttons = pauseMirrors_;
    buttons.push_back(btnPause);
    for (QAbstractButton* b : buttons) {
        b->setIcon(icon);
        b->setToolTip(hint);
        b->setCheckable(true);
        b->setChecked(paused);
    }
}

// The engine holds at its next block while PlaybackPaused is set (see the main window's render
// host); its wave-out queue then runs dry.
void TSynthForm::btnPauseClick()
{
    if (!engine::RenderThread.load() || engine::StopRequested.load() || pauseBusy_) return;
    pauseBusy_ = true;
    const bool pause = !engine::PlaybackPaused.load();
    ShowPauseLook(pause);
    engine::PlaybackPaused = pause;
    pauseBusy_ = false;
}

void TSynthForm::Stop()
{
    engine::TRender* render = engine::RenderThread.load();
    if (!render) return;
    if (engine::PlaybackPaused.load()) btnPauseClick();
    render->Stop();
    platform::qt::WaitPumping([] { return engine::RenderThread.load() == nullptr; }, 5, -1);
}

void TSynthForm::btnBackwardClick()
{
    engine::TRender* render = engine::RenderThread.load();
    if (!render) return;
    render->GoToPos = runStartTick_;
    render->GoForward = true;
}

} // namespace playback::ui
