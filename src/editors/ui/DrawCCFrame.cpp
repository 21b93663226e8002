/*
 * Shows one kind of event of the roll's edit track (notes' velocities, programs, tempo,
 * controllers and so on) as bars in a lane under the piano roll, and lets the mouse draw, erase or
 * band-select them. The event filter turns paint and mouse events into calls: a press and moves
 * collect a stroke in X0, Y0, X1, Y1 and CC, and the release hands it to FinishBand or
 * FinishDrawing. kind_ and the draw type choose the path at each stage. The lane is painted into a
 * cached picture, which must be invalidated after a change to the track, kind or view, while the
 * stroke preview goes straight on the widget.
 */
#include "editors/ui/DrawCCFrame.h"

#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "editors/BeatWalk.h"
#include "editors/EventInsert.h"
#include "editors/NewEvents.h"
#include "editors/TrackEditing.h"
#include "editors/ui/InputBox.h"
#include "editors/ui/MarkerBar.h"
#include "editors/ui/PianoRollForm.h"
#include "mainwindow/SongDocument.h"
#include "mainwindow/TrackEdit.h"
#include "mainwindow/ui/ScreenCursors.h"
#include "song/MidiIO.h"

#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace editors::ui {

using song::MidiIO;
using song::Tracks;

namespace {

// Width in pixels of the value labels. AlignControllerLane subtracts it as well, so the lane stays
// under the grid if it is changed here.
constexpr int kLabelWidth = 30;
const QColor kBarLine(0x80, 0x80, 0x80), kSilver(0xC0, 0xC0, 0xC0);

// Preset names of the bank a track plays.
class BankNames final : public ProgramNames
{
  public:
    // Keeps a reference, not a copy, so the bank has to outlive this object. pmMidiProgsPopup
    // holds a shared pointer to the bank for that time.
    explicit BankNames(const banks::TSf2Riff& bank) : bank_(bank) {}
    std::string PresetName(int bank, int program) const override
    {
        return bank_.GetPresetName(static_cast<uint16_t>(bank), static_cast<uint16_t>(program));
    }

  private:
    const banks::TSf2Riff& bank_;
};

} // namespace

// The order matters at the end: the menus need the button and Panel1, and ControllerMenuClick
// needs the filled kindItems_ table as well as the labels and the combo box it updates.
TDrawCCFrame::TDrawCCFrame(TPianoRollForm& roll, QWidget* parent) : QWidget(parent), roll_(roll)
{
    setObjectName("DrawCCFrame");
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* left = new QVBoxLayout(Panel1);
    left->setContentsMargins(2, 1, 2, 1);
    left->setSpacing(1);
    btnControllers = new QToolButton(Panel1);
    btnControllers->setObjectName("btnControllers");
    btnControllers->setText("Controller");
    btnControllers->setPopupMode(QToolButton::InstantPopup);
    btnControllers->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    btnControllers->setFocusPolicy(Qt::StrongFocus);
    stCurrCC = new QLabel(Panel1);
    stCurrCC->setObjectName("stCurrCC");
    QFont small = stCurrCC->font();
    small.setPointSize(7);
    stCurrCC->setFont(small);
    udEventNr = new QSpinBox(Panel1);
    udEventNr->setObjectName("udEventNr");
    // Stays at 1 and disabled until ShowOtherEvents has counted events of the current kind and
    // raised the maximum.
    udEventNr->setRange(1, 1);
    udEventNr->setEnabled(false);
    cbDrawtype = new QComboBox(Panel1);
    cbDrawtype->setObjectName("cbDrawtype");
    // The order of these entries is binding: DrawTypeNow returns the bare index, which the rest of
    // the code compares with the dt constants.
    cbDrawtype->addItems({"Line", "Curve", "Erase", "Copy", "Selection"});
    auto* locate = new QHBoxLayout;
    locate->addWidget(new QLabel("Locate event", Panel1));
    locate->addWidget(udEventNr);
    auto* draw = new QHBoxLayout;
    draw->addWidget(new QLabel("Draw", Panel1));
    draw->addWidget(cbDrawtype, 1);
    left->addWidget(btnControllers);
    left->addWidget(stCurrCC);
    left->addLayout(locate);
    left->addLayout(draw);
    left->addStretch();
    h->addWidget(Panel1);

    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    auto* right = new QHBoxLayout(Panel2);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    pbYLabels = new QWidget(Panel2);
    pbYLabels->setObjectName("pbYLabels");
    pbYLabels->setFixedWidth(kLabelWidth);
    pbController = new QWidget(Panel2);
    pbController->setObjectName("pbController");
    pbController->setToolTip(
        "You can draw or erase events here\r\nUntoggle the \"Snap to grid\" button or\r\nhold down "
        "SHIFT to prevent snapping to the grid");
    // Without tracking, Qt sends move events only while a button is held. pbControllerMouseMove
    // still tests CCMouseIsDown, because that button need not be the left one.
    pbController->setMouseTracking(false);
    right->addWidget(pbYLabels);
    right->addWidget(pbController, 1);
    h->addWidget(Panel2, 1);
    // The lane and the labels are plain QWidgets with no paint code of their own; eventFilter does
    // their painting and mouse handling.
    for (QWidget* w : {pbYLabels, pbController, static_cast<QWidget*>(btnControllers)})
        w->installEventFilter(this);

    BuildMenus();
    connect(cbDrawtype, &QComboBox::currentIndexChanged, this, [this] { cbDrawtypeChange(); });
    connect(udEventNr, &QSpinBox::valueChanged, this, [this] { udEventNrClick(); });
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { pmWindowSize->popup(Panel1->mapToGlobal(at)); });
    connect(&roll_, &TPianoRollForm::viewChanged, this, [this] { AlignControllerLane(); });
    connect(&roll_, &TPianoRollForm::editTrackChanged, this, [this] { Invalidate(); });
    ControllerMenuClick(lkNoteVelocity);
    cbDrawtypeChange();
    DrawCCFrame = this;
}

void TDrawCCFrame::BuildMenus()
{
    pmControllers = new QMenu(btnControllers);
    pmControllers->setObjectName("pmControllers");
    auto* group = new QActionGroup(pmControllers);
    // Indexed by lane kind. A kind that gets no menu item stays nullptr here, and
    // ControllerMenuClick refuses it.
    kindItems_.assign(lkLastController + 1, nullptr);
    auto add = [&](QMenu* menu, int kind) {
        QAction* a = menu->addAction(QString::fromStdString(LaneKindCaption(kind)));
        a->setCheckable(true);
        a->setData(kind);
        group->addAction(a);
        kindItems_[static_cast<size_t>(kind)] = a;
        connect(a, &QAction::triggered, this, [this, kind] { ControllerMenuClick(kind); });
    };
    for (int k = lkProgram; k <= lkNoteVelocity; ++k)
        add(pmControllers, k);
    // Splits the 128 controllers into four submenus of 32, from "Controllers 0 - 31" to
    // "Controllers 96 - 127". Controller n has the kind lkController + n, which FinishDrawing
    // reverses to get the number back.
    for (int first = 0; first < 128; first += 32) {
        QMenu* column = pmControllers->addMenu(QString("Controllers %1 - %2").arg(first).arg(first + 31));
        for (int n = first; n < first + 32; ++n)
            add(column, lkController + n);
    }
    btnControllers->setMenu(pmControllers);

    pmWindowSize = new QMenu(this);
    pmWindowSize->setObjectName("pmWindowSize");
    pmWindowSize->addAction("Set window height:")->setEnabled(false);
    for (int height : {256, 128, 64})
        pmWindowSize->addAction(QString("%1 pixels").arg(height), this,
                                [this, height] { SetwindowheightClick(height); });
    Locktothissize = pmWindowSize->addAction("Lock to this size");
    Locktothissize->setObjectName("Locktothissize");
    Locktothissize->setCheckable(true);
    connect(Locktothissize, &QAction::toggled, this, [this](bool on) { LocktothissizeClick(on); });
}

// ---- kinds ------------------------------------------------------------------------------------

void TDrawCCFrame::ControllerMenuClick(int kind)
{
    // Callers may pass a kind out of range or one without a menu item; the current kind is then
    // left as it was.
    if (kind < lkProgram || kind > lkLastController || !kindItems_[static_cast<size_t>(kind)]) return;
    kind_ = kind;
    QAction* item = kindItems_[static_cast<size_t>(kind)];
    // Setting the check mark emits toggled but not triggered, so this does not call the method
    // again. The action group unchecks the former kind.
    item->setChecked(true);
    const QString caption = item->text().remove('&');
    btnControllers->setText(caption);
    stCurrCC->setText(caption);
    roll_.SetCurrentController(kind, caption, kind != lkProgram && kind != lkTempo && kind != lkNoteVelocity);
    Invalidate();
    pbYLabels->update();
    // Aftertouch can be shown but not drawn: the release handler skips FinishDrawing for it too.
    cbDrawtype->setEnabled(kind != lkAftertouch);
    if (kind == lkTempo && hooks_.setTracksInfoGridRow) hooks_.setTracksInfoGridRow(1);
}

void TDrawCCFrame::StepKind(bool right)
{
    const int next = StepLaneKind(kind_, right);
    if (next == kind_) return;
    ControllerMenuClick(next);
    // Focus on the button lets the next arrow key pass the test in FormKeyUp even when the mouse
    // is elsewhere.
    btnControllers->setFocus();
}

bool TDrawCCFrame::FormKeyUp(int key)
{
    // The arrow keys step the kind only while the mouse is over the button or the button has
    // focus. A false result leaves the key to the caller.
    if (!kindButtonEntered_ && !btnControllers->hasFocus()) return false;
    if (key != Qt::Key_Left && key != Qt::Key_Right) return false;
    StepKind(key == Qt::Key_Right);
    return true;
}

int TDrawCCFrame::DrawTypeNow() const
{
    return cbDrawtype->currentIndex();
}

void TDrawCCFrame::cbDrawtypeChange()
{
    using namespace mainwindow::ui;
    switch (DrawTypeNow()) {
    case dtErase:
        pbController->setCursor(ScreenCursorOf(crEraser));
        break;
    case dtCopy:
    case dtSelection:
        pbController->setCursor(ScreenCursorOf(crSelect));
        break;
    default:
        pbController->setCursor(ScreenCursorOf(crPenUp));
        break;
    }
}

void TDrawCCFrame::SetwindowheightClick(int height)
{
    // The lock is tested here as well as in the menu, so a direct call cannot change a locked
    // height.
    if (height <= 0 || Locktothissize->isChecked()) return;
    QTabWidget* pages = roll_.PRPageControl;
    // The height asked for is that of the page, but it can only be fixed on the whole tab widget,
    // so the tabs and frame are added. With a tab widget of 290 and a page of 262 pixels, the
    // extra is 28, and a choice of 128 fixes the widget at 156.
    const int chrome = pages->height() - roll_.Page(pgControllers)->height();
    pages->setFixedHeight(height + std::max(chrome, 0));
}

// The height items are recognised by captions ending in "pixels", so a new wording in BuildMenus
// must keep that ending. The heading does not match and therefore stays disabled when the lock is
// released.
void TDrawCCFrame::LocktothissizeClick(bool locked)
{
    // The page keeps its height: the height items are off while the lock is on.
    for (QAction* a : pmWindowSize->actions())
        if (a != Locktothissize && a->text().endsWith("pixels")) a->setEnabled(!locked);
}

void TDrawCCFrame::AlignControllerLane()
{
    // Finds the grid's left edge in this frame's own coordinates, so that x = 0 in the lane lies
    // under x = 0 in the grid. With the edge at 150, Panel1 becomes 120 wide and the labels fill
    // the other 30. Below 40 pixels the panel stops shrinking and the lane starts further right
    // than the grid. Qt's mapTo requires the roll to be an ancestor of this frame.
    const int areaLeft = roll_.GridLeft() - mapTo(&roll_, QPoint(0, 0)).x();
    Panel1->setFixedWidth(std::max(areaLeft - kLabelWidth, 40));
    Invalidate();
}

// ---- painting ---------------------------------------------------------------------------------

int TDrawCCFrame::ValueHeight() const
{
    // The pixel scale for values from 0 to 1. Painting and StrokeOf both use it, so a drawn point
    // is read back on the scale it was shown in. The minimum of 1 keeps the height usable when the
    // lane is squeezed flat.
    return std::max(pbController->height() - 4, 1);
}

void TDrawCCFrame::Invalidate()
{
    // Nothing is painted here. The next paint event finds the flag down and has Render build the
    // picture again, so several calls in a row cost one repaint.
    pictureValid_ = false;
    pbController->update();
}

QImage TDrawCCFrame::Render()
{
    // A size change rebuilds the picture even without Invalidate. The size is at least 1 by 1
    // because QPainter cannot paint on a null image. Rebuilding also refreshes the event count and
    // the range of udEventNr, through ShowOtherEvents.
    if (!pictureValid_ || picture_.size() != pbController->size()) {
        picture_ = QImage(pbController->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        QPainter p(&picture_);
        PaintLane(p, picture_.rect());
        pictureValid_ = true;
    }
    return picture_;
}

void TDrawCCFrame::PaintLane(QPainter& p, const QRect& clip)
{
    const int w = pbController->width(), h = pbController->height();
    p.fillRect(QRect(0, 0, w, h), Qt::white);
    p.setPen(Qt::black);
    p.drawRect(0, 0, w - 1, h - 1);
    p.setBackgroundMode(Qt::TransparentMode);
    const song::TMidiIO* io = MidiIO.get();
    // Beats cannot be laid out without a song, a bar size and ticks per quarter, so only the empty
    // white box remains.
    if (!io || io->BarSize == 0 || io->PPQN == 0) return;
    QFont font = p.font();
    font.setPointSize(7);
    p.setFont(font);
    // The callback returns false at the first beat right of the clip, to end the walk, and true
    // for beats left of it, which are merely skipped.
    WalkBeats(*io, roll_.Geometry().quartWidth, roll_.ScrollX(), [&](const BeatStep& b) {
        if (b.x >= clip.right() + 1) return false;
        if (b.x < clip.left()) return true;
        const int x = static_cast<int>(b.x);
        p.setPen(b.barLine ? kBarLine : kSilver);
        p.drawLine(x, 1, x, h - 2);
        if (b.barLine && x < w - 8) p.drawText(x + 2, 9, QString("%1.1").arg(b.bar));
        return true;
    });
    // PaintLabels repeats this formula, so both must change together. For a lane 104 high the step
    // is 25 and the lines lie at 74, 49 and 24, counted up from the base line at 99; the remaining
    // ones fall above the lane and are cut off. Tempo has more labels and so gets a step of 16.
    const int step = kind_ == lkTempo ? h / 6 - 1 : h / 4 - 1;
    p.setPen(kSilver);
    for (int k = 1; k <= 5; ++k)
        p.drawLine(1, (h - 5) - k * step, w - 2, (h - 5) - k * step);
    p.setPen(Qt::black);
    p.drawLine(1, h - 5, w - 2, h - 5);
    ShowOtherEvents(p, roll_.EditTrack());
}

void TDrawCCFrame::ShowOtherEvents(QPainter& p, int track)
{
    // The button text is the bare caption. Starting from it each time keeps the event count from
    // being appended to an earlier count.
    const QString caption = btnControllers->text();
    stCurrCC->setText(caption);
    if (!IsMidiTrack(track) || Tracks[track].Data.empty()) {
        udEventNr->setEnabled(false);
        return;
    }
    const int w = pbController->width();
    const int base = ValueHeight();
    const RollGeometry& g = roll_.Geometry();
    const int64_t scroll = roll_.ScrollX();
    const bool continuous = IsContinuousKind(kind_);
    const QColor blue(0, 0, 0xFF), green(0, 0xFF, 0);
    int count = 0;
    bool havePrevious = false;
    int64_t prevX = 0;
    int prevTop = 0;
    for (const song::TrackDataRec& e : Tracks[track].Data) {
        if (!LaneShows(kind_, e)) continue;
        // Ticks become pixels through the roll's own zoom and scroll, which puts an event directly
        // below its place in the grid.
        const int64_t x = g.XRound(e.When) - scroll;
        if (x > w) break; // events are in time order: the rest lie right of the lane
        ++count;
        const double value = LaneValue(kind_, e);
        // Turns a value from 0 to 1 into a y counted from the top: with a base of 100, 0.25 gives
        // 75 and 1 gives 0. Values outside the range are clamped to the edge.
        const int top = base - static_cast<int>(std::nearbyint(base * std::clamp(value, 0.0, 1.0)));
        // A continuous kind holds its value until the next event, so a level line runs from the
        // previous event to this one at the previous height, cut at the left edge.
        if (continuous && havePrevious && x >= 0) {
            p.setPen(green);
            p.drawLine(static_cast<int>(std::max<int64_t>(prevX, 0)), prevTop, static_cast<int>(x), prevTop);
        }
        if (e.When >= 0 && x >= -1 && x < w) {
            if (value > 0) {
                p.fillRect(QRect(static_cast<int>(x), top, kind_ == lkNoteVelocity ? 2 : 1, base - top + 1),
                           blue);
            } else {
                // A zero value would give a bar with no visible height, so it gets a small box on
                // the base line instead.
                p.setPen(blue);
                p.drawRect(static_cast<int>(x) - 1, base - 1, 2, 2);
            }
        }
        // Remembered for events left of the view too, so the value in force at the left edge is
        // drawn from there.
        havePrevious = true;
        prevX = x;
        prevTop = top;
    }
    // The last value holds on to the right edge, as no later event in view ends it.
    if (continuous && havePrevious && prevX < w) {
        p.setPen(green);
        p.drawLine(static_cast<int>(std::max<int64_t>(prevX, 0)), prevTop, w - 1, prevTop);
    }
    // The count takes in events left of the view but stops at the right edge, where the loop
    // ended. The same number limits udEventNr.
    stCurrCC->setText(caption + (count == 1 ? QString(" [1 event]") : QString(" [%1 events]").arg(count)));
    udEventNr->setEnabled(count > 0);
    if (count > 0) udEventNr->setMaximum(count);
}

void TDrawCCFrame::PaintLabels(QPainter& p)
{
    p.fillRect(pbYLabels->rect(), palette().button());
    p.setPen(Qt::black);
    QFont font = p.font();
    font.setPointSize(7);
    p.setFont(font);
    const int h = pbController->height();
    const int step = kind_ == lkTempo ? h / 6 - 1 : h / 4 - 1;
    std::vector<int> labels;
    if (kind_ == lkTempo)
        labels = {0, 50, 100, 150, 200, 250};
    else if (kind_ == lkPitchWheel)
        labels = {-8192, -4096, 0, 4096};
    else
        labels = {0, 32, 64, 96};
    // The first label belongs to the base line and each further one sits one step higher, in pace
    // with the lines of PaintLane.
    int y = h - 13;
    for (int v : labels) {
        p.drawText(QRect(0, y - 2, kLabelWidth - 2, 12), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v));
        y -= step;
    }
}

// Drawn over the finished picture and not into it, so a drag repaints the stroke without rendering
// the track again.
void TDrawCCFrame::PaintPreview(QPainter& p)
{
    if (!CCMouseIsDown) return;
    const int h = pbController->height();
    p.setPen(Qt::black);
    const int type = DrawTypeNow();
    // A program change has one position and no height, so a vertical line at the pressed x is
    // enough.
    if (kind_ == lkProgram && type <= dtErase) {
        p.drawLine(X0, 0, X0, h);
        return;
    }
    if (type == dtCurve) {
        for (size_t i = 1; i < CC.size(); ++i)
            p.drawLine(CC[i - 1].x, CC[i - 1].y, CC[i].x, CC[i].y);
        return;
    }
    if (type == dtCopy || type == dtSelection) {
        // XOR with white inverts the band, which leaves the events under it readable.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.fillRect(QRect(QPoint(std::min(X0, X1), 1), QPoint(std::max(X0, X1), h - 1)), Qt::white);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return;
    }
    // Erasing depends on the ticks covered, so the line stays level at Y0. StrokeOf makes the same
    // choice for the real stroke.
    p.drawLine(X0, Y0, X1, type == dtErase ? Y0 : Y1);
}

bool TDrawCCFrame::eventFilter(QObject* watched, QEvent* event)
{
    // The button keeps its normal handling; only an arrow key that has stepped the kind is
    // swallowed.
    if (watched == btnControllers) {
        if (event->type() == QEvent::Enter) kindButtonEntered_ = true;
        if (event->type() == QEvent::Leave) kindButtonEntered_ = false;
        if (event->type() == QEvent::KeyRelease && FormKeyUp(static_cast<QKeyEvent*>(event)->key()))
            return true;
        return false;
    }
    if (watched == pbYLabels && event->type() == QEvent::Paint) {
        QPainter p(pbYLabels);
        PaintLabels(p);
        return true;
    }
    if (watched != pbController) return false;
    switch (event->type()) {
    case QEvent::Paint: {
        QPainter p(pbController);
        p.drawImage(0, 0, Render());
        PaintPreview(p);
        return true;
    }
    // The labels panel has to be aligned again and the picture is out of date; false lets the
    // widget process the resize itself.
    case QEvent::Resize:
        AlignControllerLane();
        return false;
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton)
            pbControllerMouseDown(m->position().toPoint().x(), m->position().toPoint().y());
        return true;
    }
    case QEvent::MouseMove: {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        pbControllerMouseMove(at.x(), at.y());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) pbControllerMouseUp();
        return true;
    default:
        return false;
    }
}

// ---- strokes ----------------------------------------------------------------------------------

void TDrawCCFrame::pbControllerMouseDown(int x, int y)
{
    CCMouseIsDown = true;
    X0 = X1 = x;
    Y0 = Y1 = y;
    CC.clear();
    if (DrawTypeNow() == dtCurve) {
        CC.reserve(100);
        // The y is held at the base line, 5 pixels above the bottom, so a curve that leaves the
        // lane below stays at the lowest value.
        CC.push_back({x, std::min(y, pbController->height() - 5)});
    }
    pbController->update();
}

void TDrawCCFrame::pbControllerMouseMove(int x, int y)
{
    // Purely vertical moves are ignored, so successive points of a curve differ in x. Y1 is also
    // updated only when x changes.
    if (!CCMouseIsDown || x == X1) return;
    const int type = DrawTypeNow();
    if (kind_ == lkProgram && type <= dtErase) return;
    if (type == dtCurve) {
        if (CC.size() == CC.capacity()) CC.reserve(CC.size() + 100);
        CC.push_back({x, std::min(y, pbController->height() - 5)});
    }
    X1 = x;
    Y1 = y;
    pbController->update();
}

// Turns the mouse state into the points to apply: one point for a program, the collected points
// for a curve, and otherwise a straight line from press to release. Geometry and scroll are copied
// in, so the stroke can convert between x and ticks by itself.
LaneStroke TDrawCCFrame::StrokeOf() const
{
    LaneStroke s;
    s.kind = kind_;
    s.geometry = roll_.Geometry();
    s.scrollPos = roll_.ScrollX();
    s.height = ValueHeight();
    const int type = DrawTypeNow();
    const int maxY = pbController->height() - 5;
    if (kind_ == lkProgram)
        s.points = {{std::max(X0, 0), std::clamp(Y0, 0, std::max(maxY, 0))}};
    else if (type == dtCurve)
        s.points = CC;
    else
        s.points = DDAMakeLine(X0, Y0, X1, type == dtErase ? Y0 : Y1, maxY);
    return s;
}

void TDrawCCFrame::pbControllerMouseUp()
{
    if (!CCMouseIsDown) return;
    // Cleared before anything else, so that a repaint during the work below, for instance while a
    // menu is open, no longer shows the preview.
    CCMouseIsDown = false;
    // With no song file loaded there is nothing to edit; the repaint only removes the preview.
    if (!MidiIO || roll_.Document().Files().MidiFileName.empty()) {
        pbController->update();
        return;
    }
    roll_.ClearSelNotes();
    const int t = roll_.EditTrack();
    if (IsMidiTrack(t)) {
        const int type = DrawTypeNow();
        if (type == dtCopy || type == dtSelection)
            FinishBand(t, type == dtCopy);
        else if (kind_ != lkAftertouch)
            FinishDrawing(t);
    }
    // Must come after the Finish methods, as StrokeOf reads the curve points from CC.
    CC.clear();
    Invalidate();
    pbYLabels->update();
    roll_.pbMarkers->update();
}

void TDrawCCFrame::FinishBand(int t, bool copy)
{
    if (copy) {
        // Stays -1 if none of the three buffer buttons is checked.
        roll_.BufferNr = -1;
        for (size_t b = 0; b < 3; ++b)
            if (roll_.rbBuf[b]->isChecked()) roll_.BufferNr = static_cast<int>(b);
        // The copy page is set to the current controller alone, so that notes, other controllers
        // and programs do not come along with the band.
        for (QCheckBox* c : {roll_.cbCopyNotes, roll_.cbCopyCtrls, roll_.cbCopyProgs})
            c->setChecked(false);
        roll_.cbCopyCurrCtrl->setChecked(true);
        roll_.btnCopyNow->setEnabled(true);
        roll_.PRPageControl->setCurrentIndex(pgCopyPaste);
    }
    const LaneStroke s = StrokeOf();
    int count = 0;
    size_t last = 0;
    song::TArrData& data = Tracks[t].Data;
    for (size_t i = 0; i < data.size(); ++i) {
        song::TrackDataRec& e = data[i];
        const int64_t x = s.XOf(e.When);
        // Each event's flag is overwritten, so an earlier selection in this track is lost. The
        // right edge is exclusive: with a band from 40 to 60, an event at 40 is taken and one at
        // 60 is not, and a click without a drag selects nothing.
        e.Selected = LaneShows(kind_, e) && x >= X0 && x < X1;
        if (e.Selected) {
            ++count;
            last = i;
        }
    }
    QString text = QString("Selected %1 events").arg(count);
    if (count == 0 || copy) text += " to copy";
    if (hooks_.statusText) hooks_.statusText(0, text);
    roll_.GetNumSelNotes();
    if (copy) roll_.PRPageControlChange();
    roll_.RepaintGrid();
    // A plain selection leads the user to the event list, at the last selected event. After a copy
    // the copy page stays in front instead.
    if (!copy && count > 0) {
        if (hooks_.showEventsPage) hooks_.showEventsPage();
        if (hooks_.showEventInList) hooks_.showEventInList(t, last);
    }
}

void TDrawCCFrame::FinishDrawing(int t)
{
    const LaneStroke stroke = StrokeOf();
    if (stroke.points.empty()) return;
    const int type = DrawTypeNow();
    const bool draws = type == dtLine || type == dtCurve;
    const QPoint first(stroke.points.front().x, stroke.points.front().y);
    std::optional<int> program, bank;
    // Both questions are put before the TrackEdit is created, so no edit is open while a menu or
    // dialog waits for the user.
    if (draws && kind_ == lkProgram) program = AskProgram(first);
    if (draws && IsBankSelectKind(kind_)) bank = AskBank(first);

    mainwindow::TrackEdit edit(roll_.Document(), t);
    if (!edit) return;
    song::TArrData& data = edit.Data();
    const int8_t channel = Tracks[t].MidiChnl;
    const int32_t firstTick = stroke.TickAt(stroke.points.front().x);
    // Velocities belong to existing notes and are changed in place. For other kinds the events
    // under the stroke are removed first, so that new ones replace them instead of lying beside
    // them; for the erase type this is the whole job.
    bool changed = kind_ == lkNoteVelocity ? SetVelocitiesFromStroke(data, stroke) > 0
                                           : EraseUnderStroke(data, stroke) > 0;
    if (draws && kind_ != lkNoteVelocity) {
        std::vector<song::TrackDataRec> made;
        // Kinds whose value can be read from the height get events along the stroke. A program or
        // bank number comes from the user instead and makes a single event at the tick of the
        // first point.
        if (StrokeMakesValues(kind_))
            made = StrokeEvents(stroke, LaneEventTemplate(kind_, channel));
        else if (program)
            made.push_back(ProgramEvent(firstTick, channel, *program));
        else if (bank)
            made.push_back(ControllerEvent(firstTick, channel, kind_ - lkController, *bank));
        if (!made.empty()) InsertEvents(data, made);
        changed = changed || !made.empty();
    }
    if (!changed) return; // nothing under the stroke: no undo step
    // The edit is committed before the roll is told, so TrackEdited finds the new data in place.
    edit.Commit();
    roll_.TrackEdited(t);
}

std::optional<int> TDrawCCFrame::AskProgram(QPoint at)
{
    // 255 stands for no choice, as MIDI programs end at 127. The menu actions overwrite it when
    // triggered; with the popUp hook, the returned number is stored here by hand.
    NewProgNum = 255;
    QMenu menu(this);
    pmMidiProgsPopup(menu, true);
    std::optional<int> chosen;
    if (hooks_.popUp) {
        chosen = hooks_.popUp(menu, at);
        if (chosen) NewProgNum = static_cast<uint8_t>(*chosen);
    } else if (QAction* a = menu.exec(pbController->mapToGlobal(at)); a && a->data().isValid()) {
        chosen = a->data().toInt();
    }
    if (NewProgNum == 255) return std::nullopt;
    return NewProgNum;
}

// A cancelled dialog or text that is not a whole number gives no bank. Numbers are forced into the
// range of a MIDI data byte: "200" becomes 127 and "-3" becomes 0.
std::optional<int> TDrawCCFrame::AskBank(QPoint)
{
    const std::optional<QString> text =
        AskText(this, kind_ == lkController ? "Bank Coarse" : "Bank Fine", "Value", "0");
    if (!text) return std::nullopt;
    bool ok = false;
    const int v = text->trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
    return std::clamp(v, 0, 127);
}

void TDrawCCFrame::pmMidiProgsPopup(QMenu& menu, bool forLane)
{
    // The focused track goes first and the roll's edit track stands in when that is not a MIDI
    // track. If neither is one, the menu is left untouched.
    int t = hooks_.focusedTrack ? hooks_.focusedTrack() : roll_.EditTrack();
    if (!IsMidiTrack(t)) t = roll_.EditTrack();
    if (!IsMidiTrack(t)) return;
    menu.clear();
    const song::TrackInfoRec& row = Tracks[t];
    // Takes the bank of the track's current program entry, or the default bank if the index is out
    // of range or the entry has none. The shared pointer keeps the bank alive while names refers
    // to it.
    std::shared_ptr<banks::TSf2Riff> bank = row.currProg < row.Progs.size() && row.Progs[row.currProg].Sf2
                                                ? row.Progs[row.currProg].Sf2
                                                : banks::DefaultSf2;
    std::optional<BankNames> names;
    if (bank) names.emplace(*bank);
    const bool oneBased = hooks_.channelNumbersFromOne && hooks_.channelNumbersFromOne();
    // Channels count from 0, so 9 is the tenth one, the drum channel of General MIDI.
    const std::vector<ProgramMenuItem> items =
        ProgramMenuItems(row.MidiChnl == 9, names ? &*names : nullptr, oneBased);
    QMenu* target = &menu;
    for (size_t i = 0; i < items.size(); ++i) {
        // More than 32 items are spread over submenus, a new one starting at every 32nd item. With
        // numbering from one, the item at index 32 opens "33 - 64". A shorter list stays flat in
        // the menu itself.
        if (items.size() > 32 && i % 32 == 0)
            target =
                menu.addMenu(QString("%1 - %2").arg(i + (oneBased ? 1 : 0)).arg(i + 31 + (oneBased ? 1 : 0)));
        QAction* a = target->addAction(QString::fromStdString(items[i].caption));
        const int program = items[i].program;
        a->setData(program);
        // For the lane the choice goes into NewProgNum, where AskProgram picks it up; otherwise it
        // goes to the main window's hook, which is looked up at the time of the click.
        if (forLane)
            connect(a, &QAction::triggered, this, [this, program] { NewProgNum = program; });
        else
            connect(a, &QAction::triggered, this, [this, program] {
                if (hooks_.mainProgramChosen) hooks_.mainProgramChosen(program);
            });
    }
}

void TDrawCCFrame::udEventNrClick()
{
    const int t = roll_.EditTrack();
    if (!IsMidiTrack(t)) return;
    // The spin box counts events of the current kind, while ix is the position in the whole track,
    // so the number in the status text can be higher than the one entered.
    const size_t ix = NthLaneEvent(Tracks[t].Data, kind_, udEventNr->value());
    if (ix == npos) return;
    // A negative time is raised to 0 before the cast, as it would otherwise wrap to a huge
    // unsigned position.
    roll_.ScrollToEventPos(static_cast<uint32_t>(std::max(Tracks[t].Data[ix].When, 0)), false);
    if (hooks_.statusText) hooks_.statusText(0, QString("Located event # %1").arg(ix + 1));
}

} // namespace editors::ui
