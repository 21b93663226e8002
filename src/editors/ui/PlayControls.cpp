/*
 * Runs a small tool window that hands clicks and the space bar on to the synth panel and mirrors
 * the panel's button states back. ConnectPanel sets up both directions; until then the transport
 * buttons do nothing. Transparency has two parts: the checked menu item says it is allowed, while
 * alphaBlend_ says it is in effect now. Activation, deactivation, the menu and the opacity button
 * change alphaBlend_, and ApplyOpacity turns it and the slider's value into the window's opacity.
 * Options are read at construction; the menu handlers write theirs back, and hiding the window
 * writes the opacity.
 */
#include "editors/ui/PlayControls.h"

#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/WindowPlace.h"
#include "playback/ui/SynthForm.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace editors::ui {

namespace {

// The step does not depend on the distance moved: going from 255 down to 100 takes 78 moves, the
// last one cut short by the slider's range.
constexpr int kStep = 2; // opacity change per mouse move while the button is held
const char* const kSection = "Play Control";
const char* const kHideQuestion = "Do you want the Play Control window to be hidden in the future?\r\n"
                                  "To change this setting later, go to Setup or menu item View.";

// Asks for the keyboard's state at the moment of the call, not as of the last event handled. The
// clicked handlers run when the mouse button is released, so CTRL has to be down then.
bool CtrlHeld()
{
    return bool(QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier);
}

} // namespace

TPlayControlsForm::TPlayControlsForm(std::string settingsFile, QWidget* owner)
    : QWidget(owner, Qt::Tool), settingsFile_(std::move(settingsFile)), owner_(owner)
{
    setObjectName("PlayControlsForm");
    setWindowTitle("Play Controls");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(192, 220, 192)); // money green
    setPalette(p);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(1);
    // Each call appends to the row, so the order of the calls below is the order of the buttons
    // from left to right.
    auto button = [this, row](const char* name, QStyle::StandardPixmap icon, const QString& hint) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(style()->standardIcon(icon));
        b->setIconSize(QSize(16, 16));
        b->setAutoRaise(true);
        b->setToolTip(hint);
        row->addWidget(b);
        return b;
    };
    LMDSpeedButton1 = new QToolButton(this);
    LMDSpeedButton1->setObjectName("LMDSpeedButton1");
    LMDSpeedButton1->setArrowType(Qt::DownArrow);
    LMDSpeedButton1->setToolTip("Menu with options");
    LMDSpeedButton1->setPopupMode(QToolButton::InstantPopup);
    PopupMenu1 = new QMenu(LMDSpeedButton1);
    PopupMenu1->setObjectName("PopupMenu1");
    Alwaysontop1 = PopupMenu1->addAction("Always on top");
    Alwaysontop1->setObjectName("Alwaysontop1");
    Allowsemitransparency1 = PopupMenu1->addAction("Allow semi-transparency");
    Allowsemitransparency1->setObjectName("Allowsemitransparency1");
    Alwaysopaquewhenactiveted1 = PopupMenu1->addAction("Always opaque when activated");
    Alwaysopaquewhenactiveted1->setObjectName("Alwaysopaquewhenactiveted1");
    for (QAction* a : {Alwaysontop1, Allowsemitransparency1, Alwaysopaquewhenactiveted1})
        a->setCheckable(true);
    LMDSpeedButton1->setMenu(PopupMenu1);
    row->addWidget(LMDSpeedButton1);
    stRenderInfo = new QLabel(this);
    stRenderInfo->setObjectName("stRenderInfo");
    // Room for a long position text in the desktop's font.
    stRenderInfo->setMinimumWidth(
        std::max(150, stRenderInfo->fontMetrics().horizontalAdvance(" Bar 888.8, Time = 88:88 (100.0%)")));
    // The stretch factor gives the label the spare width, so the buttons stay together at the
    // right when the window is widened.
    row->addWidget(stRenderInfo, 1);
    TrackBar1 = new QSlider(Qt::Horizontal, this);
    TrackBar1->setObjectName("TrackBar1");
    // The range also limits the drag: setValue clamps, so stepping past either end stays at 100 or
    // 255.
    TrackBar1->setRange(kMinAlpha, kMaxAlpha);
    TrackBar1->setValue(kMaxAlpha);
    TrackBar1->setFixedWidth(70);
    // The slider shows only during a drag, but it holds the opacity value the whole time, hidden
    // or not.
    TrackBar1->hide();
    row->addWidget(TrackBar1);
    btnAlphaBlend = button("btnAlphaBlend", QStyle::SP_TitleBarShadeButton,
                           "Press and hold down to change transparancy\r\nSee pop-down menu (left) for more options");
    // The button's clicked signal is not enough here: the drag needs press, move and release,
    // which eventFilter picks out.
    btnAlphaBlend->installEventFilter(this);
    btnBackwardBars = button("btnBackwardBars", QStyle::SP_MediaSeekBackward,
                             "Backward to previous bar (hold CTRL to skip 10 bars)");
    btnBackward = button("btnBackward", QStyle::SP_MediaSkipBackward, "Backward to start");
    btnPlay = button("btnPlay", QStyle::SP_MediaPlay, "Press to play/stop");
    btnPause = button("btnPause", QStyle::SP_MediaPause, "Press to pause");
    btnForward = button("btnForward", QStyle::SP_MediaSkipForward, "Forward to next marker");
    btnForwardBars = button("btnForwardBars", QStyle::SP_MediaSeekForward,
                            "Forward to next bar (hold CTRL to skip 10 bars)");
    btnAddMarkerNow = button("btnAddMarkerNow", QStyle::SP_FileDialogNewFolder, "Create a marker at song position");
    btnPlayNextSong = button("btnPlayNextSong", QStyle::SP_ArrowRight, "Play next song");
    // These wait for ConnectPanel to copy the panel's states. btnPlay is left out and starts
    // enabled.
    for (QToolButton* b :
         {btnBackwardBars, btnBackward, btnPause, btnForward, btnForwardBars, btnAddMarkerNow, btnPlayNextSong})
        b->setEnabled(false);
    resize(std::max(390, sizeHint().width()), 26);
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(3000);
    // The timer repeats by itself, so Timer1Timer has to stop it to get a single tick per
    // activation.
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(Allowsemitransparency1, &QAction::triggered, this, [this] { Allowsemitransparency1Click(); });
    connect(Alwaysopaquewhenactiveted1, &QAction::triggered, this, [this] { Alwaysopaquewhenactiveted1Click(); });
    connect(Alwaysontop1, &QAction::triggered, this, [this] { Alwaysontop1Click(); });
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { ApplyOpacity(); });
    // Has to come after the widgets, actions and timer exist, because it sets their states and may
    // apply window flags and opacity.
    FormCreate();
    PlayControlsForm = this;
}

// Loads the options into the menu items and the slider. setChecked does not emit triggered, so
// loading does not run the menu handlers and writes nothing back to the file.
void TPlayControlsForm::FormCreate()
{
    const platform::MemIniFile ini(settingsFile_);
    const bool allow = ini.ReadInteger(kSection, "Use Alphablend", 0) > 0;
    Allowsemitransparency1->setChecked(allow);
    Alwaysopaquewhenactiveted1->setChecked(ini.ReadInteger(kSection, "Opaque when Activated", 1) > 0);
    // A missing key gives 255. A stored 200 is taken; a stored 90 or 300 is ignored and the slider
    // keeps the 255 set in the constructor.
    const int alpha = ini.ReadInteger(kSection, "Alphablend Value", kMaxAlpha);
    // Values that would make the window all but invisible are not taken.
    if (alpha > 126 && alpha < 256) TrackBar1->setValue(alpha);
    Alwaysontop1->setChecked(ini.ReadInteger(kSection, "Always on top", 0) > 0);
    ApplyWindowFlags();
    // Comes after the slider has its value. Until here alphaBlend_ is false, so the slider's
    // valueChanged has left the window opaque.
    SetAlphaBlend(allow);
}

// Meant to be called once: a second call would connect the buttons again and each click would be
// forwarded twice. The panel is kept as a plain pointer and has to outlive its use here.
void TPlayControlsForm::ConnectPanel(playback::ui::TSynthForm& panel)
{
    panel_ = &panel;
    connect(btnPlay, &QToolButton::clicked, this, [this] {
        if (panel_) panel_->btnPlayClick();
    });
    connect(btnPause, &QToolButton::clicked, this, [this] {
        if (panel_) panel_->btnPauseClick();
    });
    connect(btnBackward, &QToolButton::clicked, this, [this] {
        if (panel_) panel_->btnBackwardClick();
    });
    connect(btnForward, &QToolButton::clicked, this, [this] {
        if (panel_) panel_->btnForwardClick();
    });
    connect(btnBackwardBars, &QToolButton::clicked, this, [this] {
        if (panel_) panel_->btnBackwardBarsClick(CtrlHeld());
    });
    connect(btnForwardBars, &QToolButton::clicked, this, [this] {
        if (panel_) panel_->btnForwardBarsClick(CtrlHeld());
    });
    connect(btnAddMarkerNow, &QToolButton::clicked, this, [this] {
        if (panel_) panel_->btnAddMarkerNowClick();
    });
    connect(btnPlayNextSong, &QToolButton::clicked, this, [this] {
        if (panel_) panel_->btnPlayNextSongClick();
    });
    panel.AddPauseMirror(btnPause);
    // The buttons follow the panel's: enabled with them, the play button's glyph with its play state.
    const std::pair<QToolButton*, QToolButton*> twins[] = {
        {panel.btnBackwardBars, btnBackwardBars}, {panel.btnBackward, btnBackward},     {panel.btnPlay, btnPlay},
        {panel.btnPause, btnPause},               {panel.btnForward, btnForward},       {panel.btnForwardBars, btnForwardBars},
        {panel.btnAddMarkerNow, btnAddMarkerNow}, {panel.btnPlayNextSong, btnPlayNextSong}};
    // Copies the present state once, then links each pair. The filter sits on the panel's button
    // and finds our button through the "twin" property, so enabling travels from the panel to this
    // window and not back.
    for (const auto& [theirs, ours] : twins) {
        ours->setEnabled(theirs->isEnabled());
        ours->setProperty("twin", QVariant::fromValue(static_cast<QObject*>(theirs)));
        theirs->setProperty("twin", QVariant::fromValue(static_cast<QObject*>(ours)));
        theirs->installEventFilter(this);
    }
    // Copies the icon as it is when the signal arrives, so the panel must have changed its own
    // icon before emitting playingChanged.
    connect(&panel, &playback::ui::TSynthForm::playingChanged, this,
            [this, &panel] { btnPlay->setIcon(panel.btnPlay->icon()); });
}

int TPlayControlsForm::AlphaBlendValue() const
{
    return TrackBar1->value();
}

// Switches the effect without touching the menu's check mark, which lets an active window be
// opaque while transparency stays allowed.
void TPlayControlsForm::SetAlphaBlend(bool on)
{
    alphaBlend_ = on;
    ApplyOpacity();
}

void TPlayControlsForm::ApplyOpacity()
{
    // The slider's 255 gives 1.0 and its lowest value, 100, gives about 0.39.
    setWindowOpacity(alphaBlend_ ? TrackBar1->value() / 255.0 : 1.0);
}

// Opens the settings file anew for each key. An empty path means the window runs without saving.
void TPlayControlsForm::WriteKey(const char* key, int value)
{
    if (settingsFile_.empty()) return;
    platform::IniFile ini(settingsFile_);
    ini.WriteInteger(kSection, key, value);
}

void TPlayControlsForm::ApplyWindowFlags()
{
    // "Always on top": a window of the desktop on top of everything, which stays when the main
    // window is minimised. Otherwise a tool window of the main window: above it, not above the
    // dialogs the program opens.
    const bool visible = isVisible();
    // Visibility and position are read first because setParent with new flags hides the window and
    // resets its position. A window that has not been placed yet is not moved, which leaves its
    // position to showEvent.
    const QPoint at = pos();
    if (Alwaysontop1->isChecked())
        setParent(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    else
        setParent(owner_, Qt::Tool);
    if (platform::qt::WasPlaced(*this)) move(at);
    if (visible) show();
}

// ---- opacity button --------------------------------------------------------------------------

void TPlayControlsForm::btnAlphaBlendMouseDown(int x)
{
    // An active window may have been made opaque by FormActivate; pressing the button turns
    // transparency on again so that the drag shows its effect.
    if (!alphaBlend_) {
        Allowsemitransparency1->setChecked(true);
        SetAlphaBlend(true);
    }
    TrackBar1->show();
    mouseX_ = x;
}

void TPlayControlsForm::btnAlphaBlendMouseMove(int x)
{
    // The slider's visibility doubles as the sign that a drag is going on: press shows it and
    // release hides it. Asking relative to this window leaves the window's own visibility out of
    // it.
    if (!TrackBar1->isVisibleTo(this)) return;
    if (x > mouseX_) TrackBar1->setValue(TrackBar1->value() + kStep);
    if (x < mouseX_) TrackBar1->setValue(TrackBar1->value() - kStep);
    ApplyOpacity();
    // Each move is compared with the one before, not with the press, so reversing direction takes
    // effect at once. With the mouse at 10, 12, 11 the value goes up 2, then down 2.
    mouseX_ = x;
}

void TPlayControlsForm::btnAlphaBlendMouseUp()
{
    TrackBar1->hide();
}

// ---- activation --------------------------------------------------------------------------------

void TPlayControlsForm::FormActivate()
{
    // The timer starts only when this call really turns transparency off. A window that was opaque
    // already keeps the focus.
    if (Alwaysopaquewhenactiveted1->isChecked() && alphaBlend_) {
        SetAlphaBlend(false);
        Timer1->start();
    }
}

void TPlayControlsForm::FormDeactivate()
{
    // Without this a pending tick would pull the main window forward after the user had gone to
    // another window.
    Timer1->stop();
    // Only a window that may be transparent turns transparent again.
    if (Allowsemitransparency1->isChecked()) SetAlphaBlend(true);
}

void TPlayControlsForm::Timer1Timer()
{
    // Stopped before the callback, whose change of focus leads to FormDeactivate and with it back
    // to transparency.
    Timer1->stop();
    if (focusMainWindow) focusMainWindow();
}

// ---- menu --------------------------------------------------------------------------------------

void TPlayControlsForm::Allowsemitransparency1Click()
{
    WriteKey("Use Alphablend", Allowsemitransparency1->isChecked() ? 1 : 0);
}

void TPlayControlsForm::Alwaysopaquewhenactiveted1Click()
{
    const bool opaque = Alwaysopaquewhenactiveted1->isChecked();
    WriteKey("Opaque when Activated", opaque ? 1 : 0);
    // Takes effect at once, although the window may be active: switching the option on makes it
    // opaque, switching it off makes it transparent if that is allowed.
    SetAlphaBlend(!opaque && Allowsemitransparency1->isChecked());
}

void TPlayControlsForm::Alwaysontop1Click()
{
    WriteKey("Always on top", Alwaysontop1->isChecked() ? 1 : 0);
    ApplyWindowFlags();
}

// ---- keys and closing ----------------------------------------------------------------------------

void TPlayControlsForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        if (panel_) panel_->btnPlayClick();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // close() delivers closeEvent before it returns, so the flag is set just for that one call
        // and tells CloseByUser that the key caused it.
        closingByEscape_ = true;
        close();
        closingByEscape_ = false;
        return;
    }
    QWidget::keyPressEvent(event);
}

// Esc neither asks nor uses up the question, so a later close by other means still asks. asked_ is
// kept in memory only.
void TPlayControlsForm::CloseByUser(bool byEscape)
{
    if (byEscape || asked_) return;
    // Set before the question appears, so a further close while it is open does not ask twice, and
    // a No is not asked again.
    asked_ = true;
    using platform::qt::Answer;
    const Answer a = platform::qt::MessageBoxes::Confirm(kHideQuestion, {Answer::Yes, Answer::No}, Answer::No);
    if (a != Answer::Yes) return;
    if (!settingsFile_.empty()) {
        platform::IniFile ini(settingsFile_);
        ini.WriteBool(kSection, "Show", false);
    }
    if (playControlsOptionOff) playControlsOptionOff();
}

void TPlayControlsForm::closeEvent(QCloseEvent* event)
{
    CloseByUser(closingByEscape_);
    // Accepted whatever the answer was; the answer concerns later showings, not this close.
    event->accept();
}

void TPlayControlsForm::showEvent(QShowEvent* event)
{
    platform::qt::PlaceOnFirstShow(*this, owner_, platform::qt::Anchor::TopRight);
    QWidget::showEvent(event);
}

void TPlayControlsForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Saving here instead of in ApplyOpacity spares a file write for every step of a drag.
    WriteKey("Alphablend Value", TrackBar1->value());
    Timer1->stop();
}

void TPlayControlsForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Activation changes are the sole kind of change handled here; isActiveWindow tells which way
    // it went.
    if (event->type() != QEvent::ActivationChange) return;
    if (isActiveWindow())
        FormActivate();
    else
        FormDeactivate();
}

bool TPlayControlsForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == btnAlphaBlend) {
        // The pointer is valid as a mouse event just in the three mouse cases, the only places
        // that use it.
        auto* mouse = static_cast<QMouseEvent*>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            btnAlphaBlendMouseDown(mouse->position().toPoint().x());
            break;
        case QEvent::MouseMove:
            btnAlphaBlendMouseMove(mouse->position().toPoint().x());
            break;
        case QEvent::MouseButtonRelease:
            btnAlphaBlendMouseUp();
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::EnabledChange) {
        if (auto* ours = qobject_cast<QWidget*>(watched->property("twin").value<QObject*>()))
            ours->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
    }
    // The base class returns false, so the buttons still receive these events and look pressed as
    // usual.
    return QWidget::eventFilter(watched, event);
}

} // namespace editors::ui
