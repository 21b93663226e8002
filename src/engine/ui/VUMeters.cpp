/*
 * Shows a main level meter and a row of channel meters, with buttons that open the equalizer and
 * reverb dialogs. Widgets are kept by slot, in the order CreateMeter was called, while levels are
 * kept by channel number; ChnlMap leads from channel to slot. During play AddChnlVolLevels queues
 * each block's channel levels, and ShowVolLevels draws the oldest row, so that the picture matches
 * the sound still waiting in the output buffers. NullMax restarts that queue for a new play,
 * ShowMaxLevels puts the peaks on the meters, and ResetLevels clears both levels and meters.
 */
#include "engine/ui/VUMeters.h"

#include "engine/Render.h"
#include "engine/ui/EqualizerForm.h"
#include "engine/ui/FBVUMeter.h"
#include "engine/ui/ReverbForm.h"
#include "platform/IniFile.h"
#include "platform/qt/BgrColor.h"
#include "song/Common.h"
#include "song/TrackTable.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace engine::ui {

// A channel's label: "CH n", white, green while its channel is flagged.
class TChannelLabel : public QLabel
{
  public:
    TChannelLabel(int tag, QWidget* parent, std::function<void(int)> click)
        : QLabel(parent), Tag(tag), click_(std::move(click))
    {
        setAlignment(Qt::AlignCenter);
    }
    const int Tag;

  protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && click_) click_(Tag);
    }

  private:
    std::function<void(int)> click_;
};

// The preset name beside a channel's meter, written upwards.
class TPresetLabel : public QWidget
{
  public:
    TPresetLabel(int tag, QWidget* parent, std::function<void(int)> click)
        : QWidget(parent), Tag(tag), click_(std::move(click))
    {
    }
    const int Tag;
    void SetText(const QString& t)
    {
        // An unchanged text returns early, which saves a repaint when the same preset is reported
        // again.
        if (t == text_) return;
        text_ = t;
        setToolTip(t);
        update();
    }
    QString Text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QColor(96, 96, 96));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        p.setPen(palette().color(QPalette::WindowText));
        // Moving the origin to the bottom left and turning by -90 degrees makes x run up the
        // widget and y run to the right. The text rectangle therefore swaps the sides: a label 17
        // wide and 161 high gives a rectangle 157 long and 17 high.
        p.translate(0, height());
        p.rotate(-90);
        const QRect r(2, 0, height() - 4, width());
        p.drawText(r, Qt::AlignCenter, fontMetrics().elidedText(text_, Qt::ElideRight, r.width()));
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && click_) click_(Tag);
    }

  private:
    QString text_;
    std::function<void(int)> click_;
};

namespace {

// Marks a channel without a meter in ChnlMap. It cannot be 0, because 0 is a valid slot.
constexpr uint8_t kNoSlot = 255;
constexpr uint32_t kGreen = 65280;
// The size of paMain at scale 1. CreateMeter divides the panel's current size by these to scale
// the channel meters.
constexpr int kMainWidth = 70, kMainHeight = 214;

int Rnd(double v)
{
    // In the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives
    // 4.
    return int(std::nearbyint(v));
}

QLabel* ScaleLabel(QWidget* parent, const QString& text, int right, int centreY)
{
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The width is measured with the inherited font, so the text ends at right whatever its
    // length.
    const int w = l->fontMetrics().horizontalAdvance(text) + 2;
    l->setGeometry(right - w, centreY - 6, w, 13);
    return l;
}

// The y (in the meter) of a level on a meter of height h with the scale min .. max.
int LevelY(int h, int min, int max, int dB)
{
    // A meter is a stack of segments 3 pixels apart, with the lowest one at min. For h 160 and -50
    // .. 12 there are 53 segments of about 1.19 dB; 0 dB is segment 42, so y is 160 - 126 - 3 =
    // 31. The clamp keeps levels outside the scale on the end segments.
    const int n = Rnd((h - 2) / 3.0);
    const double step = double(max - min) / (n - 1);
    const int i = std::clamp(Rnd((dB - min) / step), 0, n - 1);
    return h - 3 * i - 3;
}

} // namespace

TfVUMeters::TfVUMeters(QWidget* parent) : QWidget(parent)
{
    setObjectName("fVUMeters");
    setWindowTitle("Channel output level");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    QFont f = font();
    f.setPointSize(8);
    f.setBold(true);
    // The font must be in place before the scale labels are built, because ScaleLabel measures
    // their text.
    setFont(f);

    scroll = new QScrollArea(this);
    scroll->setObjectName("VUMetersScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // The content keeps its own size, so when CreateMeter widens it past the view the area scrolls
    // sideways.
    scroll->setWidgetResizable(false);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content = new QWidget;
    content->setPalette(pal);
    content->setAutoFillBackground(true);
    content->resize(940, 250);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    resize(940, 250);

    BuildMain();
    paChnls = new QFrame(content);
    paChnls->setObjectName("paChnls");
    paChnls->setGeometry(102, 8, 803, 214);
    BuildChannelScale();
    auto* note = new QLabel(
        "After finished playing, the meters will show the maximum levels attained during the playback.",
        content);
    note->setObjectName("laNote");
    note->setGeometry(26, 226, 880, 16);
    FormCreate();
    fVUMeters = this;
}

TfVUMeters::~TfVUMeters()
{
    // A window created later may have taken over the global pointer, so it is cleared only when it
    // still points here.
    if (fVUMeters == this) fVUMeters = nullptr;
}

void TfVUMeters::BuildMain()
{
    paMain = new QFrame(content);
    paMain->setObjectName("paMain");
    paMain->setGeometry(26, 8, kMainWidth, kMainHeight);
    laMain = new QLabel("Main", paMain);
    laMain->setObjectName("laMain");
    laMain->setGeometry(26, 1, 40, 13);
    paVUMain = new QFrame(paMain);
    paVUMain->setObjectName("paVUMain");
    paVUMain->setGeometry(28, 16, 34, 163);
    VUMeterMain = new TFBVUMeter(paVUMain);
    VUMeterMain->setObjectName("VUMeterMain");
    VUMeterMain->setGeometry(2, 2, 30, 160);
    VUMeterMain->SetBackGroundColor(0);
    VUMeterMain->SetlevelMax(12);
    VUMeterMain->SetlevelMin(-50);
    VUMeterMain->SetlevelHigh(0);
    VUMeterMain->SetlevelMed(-12);
    connect(VUMeterMain, &TDrawBox::clicked, this, [this] { paVUMainMouseDown(); });
    // 28 is the left edge of paVUMain, where the numbers end. 16 + 2 is the meter's top inside
    // paMain, so the text for 0 dB is centred at 18 + 31 = 49.
    for (int dB : {12, 0, -6, -50})
        ScaleLabel(paMain, QString::number(dB), 28, 16 + 2 + LevelY(160, -50, 12, dB));
    btnEQMain = new QPushButton("EQ", paMain);
    btnEQMain->setObjectName("btnEQMain");
    btnEQMain->setGeometry(8, 183, 27, 20);
    btnReveerb = new QPushButton("RE", paMain);
    btnReveerb->setObjectName("btnReveerb");
    btnReveerb->setGeometry(38, 183, 27, 20);
    // The tag -1 stands for the main output; the channel buttons pass their channel number
    // instead.
    connect(btnEQMain, &QPushButton::clicked, this, [this] { btnEQMainClick(-1); });
    connect(btnReveerb, &QPushButton::clicked, this, [this] { btnReveerbClick(-1); });
}

void TfVUMeters::BuildChannelScale()
{
    // Slot meters are 159 high at the panel's top + 2, from -50 to +3 dB; laZero is the reference
    // every slot is placed from.
    const int meterTop = 16 + 2;
    for (int dB : {3, 0, -12, -50}) {
        // "3" and "0" are three segments apart: their texts sit just above and below their levels.
        const int nudge = dB == 3 ? -3 : dB == 0 ? 3 : 0;
        // At height 159 the levels 3 and 0 lie at y 3 and 12, too close for texts 13 pixels high.
        // The nudge moves the centres to 18 and 33, which is 15 apart.
        QLabel* l = ScaleLabel(paChnls, QString::number(dB), 20, meterTop + LevelY(159, -50, 3, dB) + nudge);
        if (dB == 0) {
            laZero = l;
            laZero->setObjectName("laZero");
        }
    }
}

void TfVUMeters::FormCreate()
{
    addChnls = 0;
    // This has to happen before the first CreateMeter: a map filled with zeros would claim that
    // every channel already sits in slot 0.
    ChnlMap.fill(kNoSlot);
    ChnlVolumes = {};
    MaxChnlVolumes = {};
    horzRange_ = content->width();
}

QString TfVUMeters::ChannelText(int Chnl) const
{
    // Only the displayed number shifts: channel 9 reads "CH 10" when the hook says so and "CH 9"
    // otherwise, also when no hook is set. Tags and object names keep counting from 0.
    const bool fromOne = hooks.channelNumbersFromOne && hooks.channelNumbersFromOne();
    return "CH " + QString::number(fromOne ? Chnl + 1 : Chnl);
}

void TfVUMeters::CreateMeter(int Chnl)
{
    // A channel outside 0 .. 31, one that already has a meter, or a full set of slots is ignored,
    // so callers may ask for the same channel repeatedly.
    if (Chnl < 0 || Chnl > 31 || ChnlMap[std::size_t(Chnl)] != kNoSlot || addChnls >= kMaxSlots) return;
    const int s = addChnls;
    ChnlMap[std::size_t(Chnl)] = uint8_t(s);
    const double a = paMain->height() / double(kMainHeight), b = paMain->width() / double(kMainWidth);
    // Slots are d pixels apart, counted from the left edge of laZero. At scale 1 the panel of slot
    // 2 starts at L0 + 8 + 108.
    const int d = Rnd(b * 54), L0 = laZero->x();
    const auto select = [this](int c) { SelectChannel(c); };

    auto* label = new TChannelLabel(Chnl, paChnls, select);
    label->setObjectName(QString("laChnl%1").arg(Chnl));
    label->setGeometry(Rnd(b * 26) + L0 + d * s, laMain->y(), Rnd(b * 26) - 1, Rnd(a * 13));
    label->setText(ChannelText(Chnl));
    AllLabels[std::size_t(s)] = label;

    auto* panel = new QFrame(paChnls);
    panel->setGeometry(Rnd(b * 8) + L0 + d * s, paVUMain->y(), Rnd(b * 50), Rnd(a * 163));
    AllPanels[std::size_t(s)] = panel;

    // The preset label and the meter are children of the panel, so their positions are relative to
    // it: at scale 1 the label covers x 1 to 18 and the meter 18 to 48 of the panel's 50.
    auto* prog = new TPresetLabel(Chnl, panel, select);
    prog->setObjectName(QString("laProg%1").arg(Chnl));
    prog->setGeometry(1, 1, Rnd(b * 17), Rnd(a * 161));
    prog->SetText("N/A");
    AllMidiProgs[std::size_t(s)] = prog;

    auto* meter = new TFBVUMeter(panel);
    meter->setObjectName(QString("VUMeter%1").arg(Chnl));
    meter->setGeometry(Rnd(b * 18), 2, Rnd(b * 30), Rnd(a * 159));
    meter->SetBackGroundColor(0);
    meter->SetlevelMax(3);
    // The high and medium thresholds are copied from the main meter, so they agree although this
    // scale ends at 3 dB instead of 12.
    meter->SetlevelHigh(VUMeterMain->levelHigh());
    meter->SetlevelMed(VUMeterMain->levelMed());
    meter->SetlevelMin(-50);
    connect(meter, &TDrawBox::clicked, this, [this, Chnl] { SelectChannel(Chnl); });
    AllVUMeters[std::size_t(s)] = meter;

    const int buttonTop = Rnd(a * 183), buttonW = Rnd(b * 23), buttonH = Rnd(a * 20);
    auto* eq = new QPushButton("EQ", paChnls);
    eq->setObjectName(QString("btnEQ%1").arg(Chnl));
    eq->setGeometry(Rnd(b * 15) + L0 + d * s, buttonTop, buttonW, buttonH);
    connect(eq, &QPushButton::clicked, this, [this, Chnl] { btnEQMainClick(Chnl); });
    btnEQs[std::size_t(s)] = eq;
    auto* rv = new QPushButton("RV", paChnls);
    rv->setObjectName(QString("btnRV%1").arg(Chnl));
    rv->setGeometry(Rnd(b * 36) + L0 + d * s, buttonTop, buttonW, buttonH);
    connect(rv, &QPushButton::clicked, this, [this, Chnl] { btnReveerbClick(Chnl); });
    btnREs[std::size_t(s)] = rv;

    // Widgets added to a parent that is already visible stay hidden until they are shown.
    for (QWidget* w : std::initializer_list<QWidget*>{label, panel, prog, meter, eq, rv})
        w->show();
    // The panel is 50 wide at scale 1, so 60 leaves a margin of 10 after the last one. horzRange_
    // is measured in content, hence the added x of paChnls; the content itself does not get
    // narrower than 940.
    horzRange_ = Rnd(b * 60) + panel->x() + paChnls->x();
    paChnls->resize(Rnd(b * 60) + panel->x(), paChnls->height());
    content->resize(std::max(940, horzRange_), content->height());
    addChnls = s + 1;
}

// Removes the channel meters and frees their slots, so the next CreateMeter starts at slot 0
// again. The pointers are cleared along with the map because FlagChnl and ChangeChnlNumbers walk
// AllLabels without looking at ChnlMap.
void TfVUMeters::DeleteMeters()
{
    addChnls = 0;
    for (std::size_t c = 0; c < 32; ++c) {
        const uint8_t s = ChnlMap[c];
        if (s == kNoSlot) continue;
        // The panel owns the preset label and the meter.
        for (QWidget* w : std::initializer_list<QWidget*>{btnEQs[s], btnREs[s], AllLabels[s], AllPanels[s]})
            delete w;
        btnEQs[s] = btnREs[s] = nullptr;
        AllLabels[s] = nullptr;
        AllPanels[s] = nullptr;
        AllMidiProgs[s] = nullptr;
        AllVUMeters[s] = nullptr;
        ChnlMap[c] = kNoSlot;
    }
}

// Calls f for every channel that has a meter, in channel order rather than slot order. f receives
// the channel number because the level arrays are indexed by it.
template <class F> void TfVUMeters::ForEachSlot(F f)
{
    for (std::size_t c = 0; c < 32; ++c)
        if (const uint8_t s = ChnlMap[c]; s != kNoSlot && AllVUMeters[s]) f(c, *AllVUMeters[s]);
}

QSize TfVUMeters::FloatingSize() const
{
    // Before any meter exists horzRange_ is the content's 940, which gives 980; the screen's
    // usable width is the upper limit.
    int w = horzRange_ + 40;
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        w = std::min(w, screen->availableGeometry().width());
    return {w, 250};
}

void TfVUMeters::ResizeWindow()
{
    // While docked the window is a child whose size is its parent's business, so nothing is done.
    if (isWindow()) resize(FloatingSize());
}

void TfVUMeters::Showontop(int x, int y)
{
    // Undocking comes first, since ResizeWindow acts only on a top-level window.
    if (hooks.undock) hooks.undock(x, y);
    ResizeWindow();
}

void TfVUMeters::ShowPreset(int Track)
{
    // Tracks count from 1. A track whose channel is out of range or has no meter is skipped, so
    // CreateMeter must have run for the channel before its preset can appear.
    if (Track < 1 || Track > song::NumTracks) return;
    const int c = song::Tracks[Track].MidiChnl;
    if (c < 0 || c > 31 || ChnlMap[std::size_t(c)] == kNoSlot) return;
    if (TPresetLabel* l = AllMidiProgs[ChnlMap[std::size_t(c)]])
        l->SetText(QString::fromStdString(hooks.presetName ? hooks.presetName(Track) : std::string("N/A")));
}

QString TfVUMeters::PresetText(int Chnl) const
{
    if (Chnl < 0 || Chnl > 31 || ChnlMap[std::size_t(Chnl)] == kNoSlot) return {};
    const TPresetLabel* l = AllMidiProgs[ChnlMap[std::size_t(Chnl)]];
    return l ? l->Text() : QString();
}

void TfVUMeters::AddChnlVolLevels(int outputBufferCount)
{
    // Rows 0 .. outputBufferCount: the newest block goes last, row 0 is the block heard now.
    const int capacity = std::clamp(outputBufferCount, 0, kRows - 1) + 1;
    const bool full = rows_ >= capacity;
    // rows_ becomes the index of the last row, which is both the end of the shift and the place
    // for the new block.
    if (full) rows_ = capacity - 1;
    ChannelLevels.Take(latest_); // nothing new: the last block's levels again
    for (std::size_t c = 0; c < 32; ++c) {
        if (ChnlMap[c] == kNoSlot) continue;
        if (full)
            for (int r = 1; r <= rows_; ++r)
                ChnlVolumes[std::size_t(r - 1)][c] = ChnlVolumes[std::size_t(r)][c];
        const Pair v = latest_[c];
        ChnlVolumes[std::size_t(rows_)][c] = v;
        // Peaks are updated when a block arrives, not when it reaches row 0, so the peak can run
        // ahead of the drawn level by the length of the queue.
        MaxChnlVolumes[c].left = std::max(MaxChnlVolumes[c].left, v.left);
        MaxChnlVolumes[c].right = std::max(MaxChnlVolumes[c].right, v.right);
    }
    ++rows_;
}

// The main level comes from the caller, while the channel levels come from row 0, so
// AddChnlVolLevels should have queued the block first.
void TfVUMeters::ShowVolLevels(uint32_t left, uint32_t right)
{
    VUMeterMain->SetValue(float(left), float(right));
    VUMeterMain->SetMaxValue(float(MaxLevelL.load()), float(MaxLevelR.load()));
    ForEachSlot([this](std::size_t c, TFBVUMeter& m) {
        m.SetValue(ChnlVolumes[0][c].left, ChnlVolumes[0][c].right);
        m.SetMaxValue(MaxChnlVolumes[c].left, MaxChnlVolumes[c].right);
    });
}

// Draws the peaks as if they were the current levels, so it must run before ResetLevels clears the
// channel peaks.
void TfVUMeters::ShowMaxLevels()
{
    VUMeterMain->SetValue(float(MaxLevelL.load()), float(MaxLevelR.load()));
    ForEachSlot([this](std::size_t c, TFBVUMeter& m) {
        m.SetValue(MaxChnlVolumes[c].left, MaxChnlVolumes[c].right);
    });
}

void TfVUMeters::ResetLevels()
{
    VUMeterMain->NullMax(false);
    ForEachSlot([](std::size_t, TFBVUMeter& m) { m.NullMax(false); });
    ChnlVolumes = {};
    MaxChnlVolumes = {};
    // AddChnlVolLevels reuses latest_ when no new block has come, so old levels left here would
    // return to the meters.
    latest_ = {};
    rows_ = 0;
    // Clearing the arrays does not touch the meters, so they are given zeros as well.
    VUMeterMain->SetValue(0, 0);
    ForEachSlot([](std::size_t, TFBVUMeter& m) { m.SetValue(0, 0); });
}

void TfVUMeters::NullMax()
{
    rows_ = 0; // a new play: its first block starts the history
    VUMeterMain->NullMax(true);
    ForEachSlot([](std::size_t, TFBVUMeter& m) { m.NullMax(true); });
}

// Colours the label of one channel green and turns the others white, so at most one is flagged.
// The main output's -1 matches no label and clears the flag.
void TfVUMeters::FlagChnl(int Chnl)
{
    for (TChannelLabel* l : AllLabels) {
        if (!l) continue;
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText,
                   Chnl >= 0 && l->Tag == Chnl ? platform::qt::FromBgr(kGreen) : QColor(Qt::white));
        l->setPalette(p);
    }
}

void TfVUMeters::ChangeChnlNumbers()
{
    for (TChannelLabel* l : AllLabels)
        if (l) l->setText(ChannelText(l->Tag));
}

void TfVUMeters::UpdateCaption(bool arrLoaded, const std::string& arrFilename,
                               const std::string& midiFileName)
{
    const QString file = QString::fromStdString(arrLoaded ? arrFilename : midiFileName);
    // Only the name is shown, without its folder: "songs/a.mid" gives "Channel output levels -
    // a.mid".
    setWindowTitle("Channel output levels - " + QFileInfo(file).fileName());
}

int TfVUMeters::ExecDialog(QDialog& dialog)
{
    // The dialogs are local variables of the callers, so the hook must not return before it has
    // finished with the dialog.
    return hooks.execDialog ? hooks.execDialog(dialog) : dialog.exec();
}

void TfVUMeters::btnEQMainClick(int tag)
{
    FlagChnl(tag);
    platform::IniFile settings(hooks.settingsFile); // presets reach the file as they are stored
    // The dialog holds a pointer to settings, so settings is declared first and is destroyed after
    // it. Without a settings file the dialog gets a null pointer.
    TEqualizerForm dialog(hooks.settingsFile.empty() ? nullptr : &settings, this, hooks.effects);
    dialog.SetMyEqualizer(tag);
    ExecDialog(dialog);
}

void TfVUMeters::btnReveerbClick(int tag)
{
    FlagChnl(tag);
    TFmReverb dialog(this, hooks.effects);
    // The record has to be chosen before the dialog runs; otherwise its controls would show the
    // start positions and edit the main output.
    dialog.SetReveerbdata(tag);
    ExecDialog(dialog);
}

void TfVUMeters::paVUMainMouseDown()
{
    song::ods("down");
}

void TfVUMeters::SelectChannel(int Chnl)
{
    // The first track on the channel wins when several share it, and a channel without tracks
    // selects nothing.
    for (int t = 1; t <= song::NumTracks; ++t)
        if (song::Tracks[t].MidiChnl == Chnl) {
            if (hooks.selectTrack) hooks.selectTrack(t);
            return;
        }
}

} // namespace engine::ui
