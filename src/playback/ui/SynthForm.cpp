#include "playback/ui/SynthForm.h"

#include "engine/Render.h"
#include "platform/qt/Waits.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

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
    layout->addStretch(1);
    SetPlaying(false);
    SynthForm = this;
    CreateVstHost();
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
}

TSynthForm::~TSynthForm()
{
    if (SynthForm == this) SynthForm = nullptr;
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
}

void TSynthForm::BuildPlayRange()
{
    auto* box = new QGroupBox("Play range", this);
    box->setObjectName("gbPlayRange");
    auto* grid = new QGridLayout(box);
    cbStartFromMarker = Inactive(new QComboBox(box), "cbStartFromMarker");
    cbStartFromMarker->addItem("Start");
    cbStopAtMarker = Inactive(new QComboBox(box), "cbStopAtMarker");
    cbStopAtMarker->addItem("End");
    grid->addWidget(new QLabel("Start at", box), 0, 0);
    grid->addWidget(cbStartFromMarker, 0, 1);
    grid->addWidget(new QLabel("Stop at", box), 0, 2);
    grid->addWidget(cbStopAtMarker, 0, 3);
    cbLoop = Inactive(new QCheckBox("Loop", box), "cbLoop");
    spedNumLoops = Inactive(new QSpinBox(box), "spedNumLoops");
    spedNumLoops->setRange(0, 9999);
    spedNumLoops->setSpecialValueText("oo"); // 0 loops for ever
    cbStartLoopFrom = Inactive(new QCheckBox("Before Loop - play from start", box), "cbStartLoopFrom");
    cbContAfterLoop = Inactive(new QCheckBox("After loop - play to end", box), "cbContAfterLoop");
    grid->addWidget(cbLoop, 1, 0);
    grid->addWidget(spedNumLoops, 1, 1);
    grid->addWidget(cbStartLoopFrom, 1, 2);
    grid->addWidget(cbContAfterLoop, 1, 3);
    edBPM = Inactive(new QLineEdit("1.00", box), "edBPM");
    grid->addWidget(new QLabel("Tempo factor", box), 2, 0);
    grid->addWidget(edBPM, 2, 1);
    static_cast<QBoxLayout*>(layout())->addWidget(box);
}

void TSynthForm::BuildLevels()
{
    auto* box = new QGroupBox("Volume", this);
    box->setObjectName("gbVolume");
    auto* grid = new QGridLayout(box);
    auto bar = [box](const char* name) {
        auto* s = Inactive(new QScrollBar(Qt::Horizontal, box), name);
        s->setRange(0, 200);
        s->setValue(100);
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
    btnSync = Inactive(new QToolButton(box), "btnSync");
    btnSync->setText("Sync");
    btnSync->setCheckable(true);
    pbLevelL = meter("pbLevelL");
    pbLevelR = meter("pbLevelR");
    pbPosition = meter("pbPosition");
    grid->addWidget(new QLabel("L", box), 0, 0);
    grid->addWidget(sbVolumeL, 0, 1);
    grid->addWidget(pbLevelL, 0, 2);
    grid->addWidget(btnSync, 0, 3, 2, 1);
    grid->addWidget(new QLabel("R", box), 1, 0);
    grid->addWidget(sbVolumeR, 1, 1);
    grid->addWidget(pbLevelR, 1, 2);
    grid->addWidget(new QLabel("Position", box), 2, 0);
    grid->addWidget(pbPosition, 2, 1, 1, 2);
    static_cast<QBoxLayout*>(layout())->addWidget(box);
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
    }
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
