/*
 * Draws a piano keyboard of 128 notes and plays it with the mouse or the computer keys. The
 * picture control scales the form's image to its own size and passes mouse events to the form,
 * which turns a point into a note and a velocity and sends them to the engine interface. bm1 stays
 * the clean keyboard; picture_ is a copy of it with a range frame and the pressed keys drawn on
 * top. Hiding the form stops an engine that runs in keyboard mode and stores the velocity choice.
 * InstallKeyboard ties the form to the main window, the plug-in windows and the live input.
 */
#include "editors/ui/KeyboardForm.h"

#include "engine/Render.h"
#include "mainwindow/ui/LiveEngine.h"
#include "mainwindow/ui/LiveInput.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/TracksGrid.h"
#include "playback/ui/VstEditWindow.h"
#include "song/TrackTable.h"
#include "platform/IniFile.h"
#include "platform/qt/Waits.h"
#include "song/Common.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolButton>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace editors::ui {

namespace {

// In the default rounding mode a half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and
// -0.5 gives 0. NoteAt relies on the last case at the left edge.
int Round(double v)
{
    return int(std::nearbyint(v));
}

// Black keys within an octave: semitone and left edge in units.
struct BlackKey
{
    int semitone, left;
};
// An octave is 90 units wide, so note 61 (octave 5, semitone 1) starts at 90 * 5 + 6 = 456 and
// ends at 464.
constexpr BlackKey kBlackKeys[] = {{1, 6}, {3, 22}, {6, 45}, {8, 60}, {10, 75}};
// NoteAt repeats this height as 31 of 50 when it tests for black keys, so the two have to change
// together.
constexpr int kBlackWidth = 8, kBlackHeight = 31;
// Added to the values of kPcKeys: with the third entry, 0, the A key plays note 36, with the
// fourth it plays 48. Over all entries the notes run from 12 (36 - 24) to 123 (51 + 72).
constexpr int kOctaveTags[9] = {-24, -12, 0, 12, 24, 36, 48, 60, 72};

// Computer keys and their notes before the octave.
struct PcKey
{
    int key, value;
    const char* name;
};
constexpr PcKey kPcKeys[] = {{Qt::Key_A, 36, "C"},   {Qt::Key_W, 37, "C#"},  {Qt::Key_S, 38, "D"},
                             {Qt::Key_E, 39, "D#"},  {Qt::Key_D, 40, "E"},   {Qt::Key_F, 41, "F"},
                             {Qt::Key_T, 42, "F#"},  {Qt::Key_G, 43, "G"},   {Qt::Key_Y, 44, "G#"},
                             {Qt::Key_H, 45, "A"},   {Qt::Key_U, 46, "A#"},  {Qt::Key_J, 47, "B"},
                             {Qt::Key_K, 48, "C'"},  {Qt::Key_O, 49, "C#'"}, {Qt::Key_L, 50, "D'"},
                             {Qt::Key_P, 51, "D'#"}};

const QColor kPressedWhite(150, 190, 235);
const QColor kPressedBlack(70, 90, 140);

// Pressed white keys by shape: the key's part beside the black keys (upper) and below them.
struct WhiteShape
{
    int upperLeft, upperRight, lowerLeft, lowerRight;
};
// The position in this table is the shape number that KeyRect returns and ShowKeyDown uses as an
// index into whiteDown_, so the order must stay.
constexpr WhiteShape kWhiteShapes[6] = {
    {5, 12, 1, 14}, // 0: A
    {1, 9, 0, 13},  // 1: D
    {5, 14, 1, 14}, // 2: E, B
    {1, 7, 1, 14},  // 3: C, F
    {1, 8, 0, 12},  // 4: G
    {5, 15, 5, 15}, // 5: the last key
};

QImage CleanKeyboard()
{
    QImage image(TKeyboardForm::kUnitsWide, TKeyboardForm::kUnitsHigh, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(90, 90, 90));
    // The 128 notes hold 75 white keys: ten octaves of 7 and the five from C to G at the top. That
    // takes 74 lines between them.
    for (int k = 1; k < 75; ++k) {
        const int x = Round(k * double(TKeyboardForm::kUnitsWide) / 75.0);
        p.drawLine(x, 0, x, TKeyboardForm::kUnitsHigh - 1);
    }
    for (int octave = 0; octave <= 10; ++octave)
        for (const BlackKey& b : kBlackKeys) {
            // The last octave ends at note 127, a G, so its G# (128) and A# (130) are left out.
            // NoteAt leaves out the same two.
            if (12 * octave + b.semitone > 127) continue;
            p.fillRect(90 * octave + b.left, 0, kBlackWidth, kBlackHeight, Qt::black);
        }
    p.setPen(Qt::black);
    p.drawRect(0, 0, TKeyboardForm::kUnitsWide - 1, TKeyboardForm::kUnitsHigh - 1);
    return image;
}

QImage WhiteKeyDown(const WhiteShape& s)
{
    // The alpha channel matters: the pixels outside the key's shape stay transparent, so
    // neighbouring black keys remain visible when this is drawn over the keyboard.
    QImage image(15, 50, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(s.upperLeft, 1, s.upperRight - s.upperLeft, kBlackHeight, kPressedWhite);
    p.fillRect(s.lowerLeft, kBlackHeight, s.lowerRight - s.lowerLeft, 48 - kBlackHeight, kPressedWhite);
    return image;
}

} // namespace

// ---- the program's engine ----

namespace {

// Each call loads the global render thread pointer once into a local, so the null test and the
// call use the same value. Without an engine the note calls do nothing and the queries return
// false.
class ProgramKeyboardEngine final : public IKeyboardEngine
{
  public:
    // True for an engine in whatever mode; KeyboardMode tells whether it is the one FormHide has
    // to stop.
    bool Running() override { return engine::RenderThread.load() != nullptr; }
    bool SongPlaying() override
    {
        engine::TRender* r = engine::RenderThread.load();
        return r && r->PlayMode.load() == engine::PlayModes::PlayMidiFile;
    }
    bool KeyboardMode() override
    {
        engine::TRender* r = engine::RenderThread.load();
        return r && r->PlayMode.load() == engine::PlayModes::PlayKeyboard;
    }
    void StartKeyboardEngine() override
    {
        mainwindow::ui::TLiveEngine::Instance().Start(engine::PlayModes::PlayKeyboard);
    }
    void PlayOneNote(bool preview, int velocity, int note) override
    {
        if (engine::TRender* r = engine::RenderThread.load()) r->PlayOneNote(-1, -1, 0, preview, true, velocity, note);
    }
    void KeyOff(int note) override
    {
        if (engine::TRender* r = engine::RenderThread.load()) r->KeyOff(note);
    }
    bool IsNotPlaying(int note) override
    {
        engine::TRender* r = engine::RenderThread.load();
        return r && r->IsNotPlaying(note);
    }
    void AllLiveKeysOff() override
    {
        if (engine::TRender* r = engine::RenderThread.load()) r->AllLiveKeysOff();
    }
    void StopAndWait(int timeoutMs) override { mainwindow::ui::TLiveEngine::Instance().StopAndWait(timeoutMs); }
};

} // namespace

std::unique_ptr<IKeyboardEngine> MakeProgramKeyboardEngine()
{
    return std::make_unique<ProgramKeyboardEngine>();
}

// ---- the picture control ----

class TKeyboardForm::KeyboardPicture final : public QWidget
{
  public:
    explicit KeyboardPicture(TKeyboardForm& form) : QWidget(&form), form_(form)
    {
        setObjectName("imKeyBoard");
        setCursor(Qt::PointingHandCursor);
        setToolTip("Click/draw to play notes\r\nUse right mouse for popup menu");
        setMinimumSize(100, 30);
        setMaximumWidth(5000);
        // Without tracking Qt sends moves only while a button is held; the form also needs them on
        // hover to show the note and velocity under the pointer.
        setMouseTracking(true);
    }

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image is stretched to the control's size. Mouse positions are therefore control
        // pixels, and NoteAt needs the current width and height to bring them back to keys.
        p.drawImage(rect(), form_.Picture());
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // A move has no button of its own, so the held buttons are asked here, while press and
        // release test the button that caused them.
        form_.imKeyBoardMouseMove(e->position().toPoint().x(), e->position().toPoint().y(),
                                  e->buttons() & Qt::LeftButton);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) form_.imKeyBoardMouseDown(e->position().toPoint().x(), e->position().toPoint().y());
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) form_.imKeyBoardMouseUp();
    }
    void wheelEvent(QWheelEvent* e) override
    {
        // Qt reports 120 for one notch of a common wheel.
        form_.imKeyBoardMouseWheel(e->angleDelta().y() / 120);
        e->accept();
    }
    void contextMenuEvent(QContextMenuEvent* e) override { form_.KeysMenu->popup(e->globalPos()); }

  private:
    TKeyboardForm& form_;
};

// ---- the form ----

TKeyboardForm::TKeyboardForm(QWidget* parent, std::unique_ptr<IKeyboardEngine> engine)
    : QWidget(parent), engine_(engine ? std::move(engine) : MakeProgramKeyboardEngine())
{
    setObjectName("KeyboardForm");
    setFocusPolicy(Qt::StrongFocus);
    if (!parent) setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    imKeyBoard = new KeyboardPicture(*this);
    layout->addWidget(imKeyBoard);
    resize(kUnitsWide, kUnitsHigh);

    // The order counts: SetOctave below copies bm1 and checks an octave item, so the clean picture
    // and the menu must exist before it.
    bm1 = CleanKeyboard();
    picture_ = bm1;
    bm0 = QImage(15, 50, QImage::Format_RGB32);
    for (std::size_t i = 0; i < whiteDown_.size(); ++i)
        whiteDown_[i] = WhiteKeyDown(kWhiteShapes[i]);
    blackDown_ = QImage(9, kBlackHeight, QImage::Format_RGB32);
    blackDown_.fill(kPressedBlack);
    BuildMenu();
    iniFile = QString::fromStdString(song::INIFILEX);
    const platform::MemIniFile ini(iniFile.toStdString());
    // Exactly one of the two modes is checked here; the menu's group then keeps them exclusive. A
    // missing setting reads as 0, the vertical position.
    const bool wheel = ini.ReadInteger("Keyboard", "Velocity control", 0) != 0;
    (wheel ? MousewheelVelocity : VerticalVelocity)->setChecked(true);
    SetOctave(3);
    // Float returns the form to this parent after it was docked.
    owner_ = parent;
    KeyboardForm = this;
}

void TKeyboardForm::DockInto(QWidget* pane)
{
    if (!pane) return;
    // Changing the parent hides a widget, hence the show() at the end. A pane without a layout
    // still becomes the parent, but nothing sizes the form in it.
    setParent(pane, Qt::Widget);
    if (pane->layout()) pane->layout()->addWidget(this);
    Sf2Preview = true;
    show();
}

void TKeyboardForm::Float()
{
    // This must run before Sf2Preview changes and before the form leaves the pane, while it is
    // still in its docked state.
    if (!isWindow()) FormHide(); // leaving the preview pane ends its keyboard engine
    Sf2Preview = false;
    setParent(owner_, Qt::Tool | Qt::WindowStaysOnTopHint);
    hide();
}

TKeyboardForm::~TKeyboardForm()
{
    // The global may already name a form created later, which must not be cleared by the end of
    // this one.
    if (KeyboardForm == this) KeyboardForm = nullptr;
}

void TKeyboardForm::BuildMenu()
{
    KeysMenu = new QMenu(this);
    KeysMenu->setObjectName("KeysMenu");
    QMenu* options = KeysMenu->addMenu("Options");
    auto* velocityGroup = new QActionGroup(this);
    VerticalVelocity = options->addAction("Use vertical position to set velocity");
    VerticalVelocity->setObjectName("VerticalVelocity");
    MousewheelVelocity = options->addAction("Use mouse wheel to set velocity");
    MousewheelVelocity->setObjectName("MousewheelVelocity");
    for (QAction* a : {VerticalVelocity, MousewheelVelocity}) {
        a->setCheckable(true);
        velocityGroup->addAction(a);
    }
    auto* octaves = new QActionGroup(this);
    for (int i = 0; i < 9; ++i) {
        QAction* item = KeysMenu->addAction(QString("Octave %1").arg(i + 1));
        item->setCheckable(true);
        // Qt's codes for the digit keys are consecutive, so i = 0 to 8 gives the keys 1 to 9.
        // FormKeyDown uses the same order.
        item->setShortcut(QKeySequence(Qt::Key_1 + i));
        item->setData(kOctaveTags[i]);
        octaves->addAction(item);
        OctaveItems[std::size_t(i)] = item;
        // The signal is triggered, not toggled: SetOctave checks the item itself, and setChecked
        // does not emit triggered, so there is no second call.
        connect(item, &QAction::triggered, this, [this, i] { SetOctave(i); });
    }
    for (const PcKey& k : kPcKeys) {
        QAction* item = KeysMenu->addAction(QString("Note ") + k.name);
        item->setShortcut(QKeySequence(k.key));
        item->setData(k.key);
        // A menu note is a press followed at once by a release, and runs through the same handlers
        // as the real key. The key is captured by value because k ends with the loop.
        connect(item, &QAction::triggered, this, [this, key = k.key] {
            FormKeyDown(key);
            FormKeyUp(key);
        });
    }
}

bool TKeyboardForm::VelocityFromWheel() const
{
    return MousewheelVelocity->isChecked();
}

// The index must lie in 0 to 8; it is used unchecked for both the tag table and the menu items.
// The redraw starts from the clean picture, so keys drawn as pressed disappear.
void TKeyboardForm::SetOctave(int index)
{
    LiveOctave = kOctaveTags[index];
    OctaveItems[std::size_t(index)]->setChecked(true);
    DrawPCKeyRegion();
}

// ---- geometry ----

bool TKeyboardForm::IsBlackNote(int note)
{
    // Adding 12 before the second remainder covers negative notes: -2 % 12 is -2 in C++, which
    // becomes 10, a black key.
    switch (((note % 12) + 12) % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
        return true;
    default:
        return false;
    }
}

// Finds the note under a point of a control of the given size, or -1 when that size is empty.
// Black keys are tried first in the upper part because they lie over the white ones; a miss falls
// through to the white keys.
int TKeyboardForm::NoteAt(int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0) return -1;
    x = std::max(0, x);
    if (y < Round(height * 31.0 / 50.0)) {
        const double unit = double(width) / kUnitsWide;
        for (int octave = 0; octave <= 10; ++octave)
            for (const BlackKey& b : kBlackKeys) {
                if (octave == 10 && b.semitone > 6) continue;
                const int lo = Round(unit * (90 * octave + b.left));
                const int hi = Round(unit * (90 * octave + b.left + kBlackWidth));
                // Both edges are excluded. At twice the unit width the lowest C# spans 12 to 28,
                // so x = 13 to 27 hits it and x = 12 belongs to a white key.
                if (lo < x && x < hi) return 12 * octave + b.semitone;
            }
    }
    // Subtracting a half makes rounding act like a floor inside a key. At width 750 each key has
    // 10 pixels: x = 14 gives 0.9 and key 1, x = 19 gives 1.4 and also key 1. Points beyond the
    // right edge are held at the last key, 74.
    const int index = Round(x / (double(width) / 75.0) - 0.5);
    if (index < 0) return -1;
    return song::GetWhiteKey(std::min(index, 74));
}

// Velocity grows downwards, and a black key reaches 127 at half the height. At height 50, y = 20
// on a white key gives 20 * 127 / 47 = 54, while y = 10 on a black key gives 10 * 127 / 25 = 50.
int TKeyboardForm::VelocityAt(int y, int height, bool blackKey)
{
    const int span = std::max(1, blackKey ? height / 2 : height - 3);
    // The top row would give 0, which sounds nothing: velocity starts at 1.
    return std::clamp(std::max(0, y) * 127 / span, 1, 127);
}

// A result of 0 means the key plays no note, which works because no entry of the table has the
// value 0.
int TKeyboardForm::GetLiveNote(int key)
{
    for (const PcKey& k : kPcKeys)
        if (k.key == key) return k.value;
    return 0;
}

// ---- drawing ----

void TKeyboardForm::DrawPCKeyRegion()
{
    // The image data is shared until the painter writes; picture_ then gets its own copy and bm1
    // stays clean.
    picture_ = bm1;
    QPainter p(&picture_);
    p.setPen(QPen(QColor(128, 0, 128), 2));
    const double w = double(picture_.width()) / 128.0;
    // The frame covers the 16 notes from 36 to 51 plus the octave, so 52 is the edge after the
    // last one. It spreads the 128 notes evenly over the width and does not follow the edges of
    // the white keys.
    const int left = Round((LiveOctave + 36) * w);
    const int right = std::min(Round((LiveOctave + 52) * w), picture_.width() - 1);
    p.drawRect(QRect(QPoint(left, 1), QPoint(right, picture_.height() - 2)));
    p.end();
    if (imKeyBoard) imKeyBoard->update();
}

void TKeyboardForm::DrawRegion(int keyLo, int KeyHi)
{
    picture_ = bm1;
    // A bound of 255 or an upper key of 0 means no range: only the clean picture is shown. KeyHi
    // belongs to the range, so the frame ends at KeyHi + 1.
    if (keyLo != 255 && KeyHi != 255 && KeyHi != 0) {
        QPainter p(&picture_);
        p.setPen(QPen(Qt::red, 2));
        const double w = double(picture_.width()) / 128.0;
        p.drawRect(QRect(QPoint(Round(keyLo * w), 1),
                         QPoint(std::min(Round((KeyHi + 1) * w), picture_.width() - 1), picture_.height() - 2)));
    }
    if (imKeyBoard) imKeyBoard->update();
}

// Returns where the pressed picture of a note goes. The shape becomes -1 for a black key,
// otherwise an index into whiteDown_. The position comes from an even spread of the notes,
// corrected by a few pixels for each key letter.
QRect TKeyboardForm::KeyRect(int note, int& shape) const
{
    const double w = double(picture_.width()) / 128.0;
    const int x = Round(note * 0.997 * w);
    const std::string name = song::NoteName(note);
    shape = -1;
    if (IsBlackNote(note)) {
        const int left = name == "C#" ? x - 2 : name == "D#" || name == "F#" ? x : x - 1;
        return {left, 0, blackDown_.width(), blackDown_.height()};
    }
    // The pressed picture and its left edge by the key's letter; the last key has its own.
    struct Look
    {
        char letter;
        int shape, offset;
    };
    static constexpr Look kLooks[] = {{'C', 3, -1}, {'F', 3, -1}, {'D', 1, -3}, {'E', 2, -6},
                                      {'B', 2, -6}, {'G', 4, -2}, {'A', 0, -5}};
    shape = 5;
    int left = x - 5;
    if (note != 127)
        for (const Look& look : kLooks)
            if (look.letter == name[0]) {
                shape = look.shape;
                left = x + look.offset;
            }
    return {left, 0, 15, 50};
}

void TKeyboardForm::ShowKeyDown(int note, bool down)
{
    if (note < 0 || note >= 128) return;
    int shape = -1;
    const QRect r = KeyRect(note, shape);
    isBlack = shape < 0;
    aRect = r;
    bRect = QRect(QPoint(0, 0), r.size());
    bm0 = picture_.copy(r);
    QPainter p(&picture_);
    // A press draws over the current picture. A release copies the key's rectangle back from bm1,
    // which restores the neighbouring black keys along with it.
    if (down)
        p.drawImage(r, isBlack ? blackDown_ : whiteDown_[std::size_t(shape)]);
    else
        p.drawImage(r.topLeft(), bm1.copy(r));
    p.end();
    if (imKeyBoard) imKeyBoard->update();
}

// ---- engine ----

void TKeyboardForm::Wait(int ms)
{
    // The condition stays false, so nothing ends the wait before its time; zero or less skips it.
    if (ms > 0) platform::qt::WaitPumping([] { return false; }, std::min(ms, 10), ms);
}

void TKeyboardForm::NoteOn(int note, int velocity)
{
    engine_->PlayOneNote(Sf2Preview, velocity, note);
}

void TKeyboardForm::NoteOff(int note)
{
    // Velocity 0 ends the note, on the same call and with the same preview flag that started it.
    // Computer keys are released through KeyOff instead.
    engine_->PlayOneNote(Sf2Preview, 0, note);
}

void TKeyboardForm::ShowNoteText(int note)
{
    const QString text =
        QString("Key# %1 = %2, Vel = %3").arg(note).arg(QString::fromStdString(song::NoteName(note))).arg(Velocity);
    // Only a form without a parent shows the text in its title; otherwise statusText receives it.
    if (!parentWidget()) setWindowTitle(text);
    if (statusText) statusText(text);
}

// ---- mouse ----

void TKeyboardForm::imKeyBoardMouseMove(int x, int y, bool leftDown)
{
    if (engine_->SongPlaying()) return;
    const int width = imKeyBoard->width(), height = imKeyBoard->height();
    const int note = NoteAt(x, y, width, height);
    if (note < 0) return;
    if (!VelocityFromWheel()) Velocity = VelocityAt(y, height, IsBlackNote(note));
    ShowNoteText(note);
    // With no key held, LiveNote just follows the pointer. During a drag it names the sounding
    // note, so the old note is released before LiveNote changes; otherwise nothing would know
    // which note to end.
    if (!leftDown || !KeyPressed) {
        LiveNote = note;
    } else if (note != LiveNote && engine_->Running()) {
        // Drawing across the keys plays them one after another.
        ShowKeyDown(LiveNote, false);
        NoteOff(LiveNote);
        LiveNote = note;
        ShowKeyDown(LiveNote, true);
        NoteOn(LiveNote, Velocity);
    }
    // Brings the keyboard focus here so that the computer keys reach the form.
    setFocus();
}

void TKeyboardForm::imKeyBoardMouseDown(int x, int y)
{
    if (engine_->SongPlaying() || KeyPressed) return;
    // Passing false makes the move handler set LiveNote and Velocity for this point without
    // playing anything.
    imKeyBoardMouseMove(x, y, false);
    if (LiveNote > 127) return;
    // Set before the engine is started and waited for, so a second press returns at the top until
    // the release clears it.
    KeyPressed = true;
    ShowKeyDown(LiveNote, true);
    if (!engine_->Running()) {
        engine_->StartKeyboardEngine();
        Wait(startWaitMs);
        // A slow engine gets a second wait of the same length. If it still does not run, the key
        // is only drawn as pressed and no note is sent.
        if (!engine_->Running()) Wait(startWaitMs);
    }
    if (engine_->Running()) NoteOn(LiveNote, Velocity);
}

void TKeyboardForm::imKeyBoardMouseUp()
{
    if (!KeyPressed) return;
    NoteOff(LiveNote);
    ShowKeyDown(LiveNote, false);
    KeyPressed = false;
}

void TKeyboardForm::imKeyBoardMouseWheel(int steps)
{
    if (!VelocityFromWheel() || steps == 0) return;
    // One event changes the velocity by 1 however many steps it carries.
    Velocity = std::clamp(Velocity + (steps > 0 ? 1 : -1), 1, 127);
    QString caption = windowTitle();
    const int at = caption.indexOf("Vel =");
    if (at >= 0) setWindowTitle(caption.left(at) + "Vel = " + QString::number(Velocity));
    setFocus();
}

// ---- computer keys ----

void TKeyboardForm::FormKeyDown(int key, bool autoRepeat)
{
    // PCKey is the key pressed last, so its auto-repeat does not strike the note again. FormKeyUp
    // resets it to 0, after which the same key plays anew.
    if (key == PCKey || (autoRepeat && key == PCKey)) return;
    PCKey = key;
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        SetOctave(key - Qt::Key_1);
        return;
    }
    const int value = GetLiveNote(key);
    if (value == 0) return;
    DrawPCKeyRegion();
    const int note = value + LiveOctave;
    if (note < 0 || note > 127) return;
    PCKeys[std::size_t(note)] = true;
    if (!engine_->Running()) engine_->StartKeyboardEngine();
    // Computer keys have no position to take a velocity from and use a fixed 100.
    NoteOn(note, 100);
    ShowKeyDown(note, true);
}

void TKeyboardForm::FormKeyUp(int key)
{
    PCKey = 0;
    if (!engine_->Running()) return;
    const int value = GetLiveNote(key);
    if (value != 0) {
        const int note = value + LiveOctave;
        if (note >= 0 && note <= 127) {
            PCKeys[std::size_t(note)] = false;
            // Redrawing from the clean picture removes every pressed key at once, not just the
            // released one.
            DrawPCKeyRegion();
            engine_->KeyOff(note);
            Wait(keyUpWaitMs);
        }
    }
    // Keys still held: drawn pressed again while the engine holds them.
    for (int n = 0; n < 128; ++n) {
        if (!PCKeys[std::size_t(n)]) continue;
        if (engine_->IsNotPlaying(n))
            ShowKeyDown(n, true);
        else
            PCKeys[std::size_t(n)] = false;
    }
}

void TKeyboardForm::keyPressEvent(QKeyEvent* event)
{
    FormKeyDown(event->key(), event->isAutoRepeat());
    event->accept();
}

void TKeyboardForm::keyReleaseEvent(QKeyEvent* event)
{
    // Some platforms send release and press pairs while a key is held; ignoring these releases
    // lets the note sound on.
    if (event->isAutoRepeat()) return;
    FormKeyUp(event->key());
    event->accept();
}

// ---- showing and hiding ----

void TKeyboardForm::FormShow()
{
    DrawPCKeyRegion();
}

void TKeyboardForm::FormHide()
{
    if (setViewKeyboardChecked) setViewKeyboardChecked(false);
    // Only an engine in keyboard mode is stopped, so hiding the form leaves a playing song alone.
    // The live keys are let go first and get 50 ms before the engine is told to stop.
    if (engine_->KeyboardMode()) {
        engine_->AllLiveKeysOff();
        Wait(50);
        engine_->StopAndWait(10000);
    }
    KeyPressed = false;
    PCKeys.fill(false);
    PCKey = 0;
    // The choice is stored on each hide. A failed write is swallowed, so hiding goes on without
    // it.
    try {
        platform::MemIniFile ini(iniFile.toStdString());
        ini.WriteInteger("Keyboard", "Velocity control", VelocityFromWheel() ? 1 : 0);
        ini.UpdateFile();
    } catch (...) {
    }
}

void TKeyboardForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TKeyboardForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example on minimizing; the engine then
    // keeps running.
    if (!event->spontaneous()) FormHide();
}

// ---- the main window's command ----

TKeyboardForm* InstallKeyboard(mainwindow::ui::TMainForm& form, mainwindow::ui::TLiveInput* liveInput)
{
    // The main form owns the keyboard as its Qt parent. The hooks below hold the plain pointer, so
    // they must not be called after the keyboard is destroyed.
    auto* keyboard = new TKeyboardForm(&form);
    // The constructor sets these flags only without a parent; here there is one, and without them
    // the form would be embedded in the main window.
    keyboard->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    // The main window's "Show Virtual Midi Keyboard" item and tool button call the hook set below.
    QAction* ViewKeyboard = form.findChild<QAction*>("ViewKeyboard");
    if (ViewKeyboard) ViewKeyboard->setCheckable(true);
    keyboard->setViewKeyboardChecked = [ViewKeyboard](bool on) {
        if (ViewKeyboard) ViewKeyboard->setChecked(on);
    };
    keyboard->statusText = [&form](const QString& text) {
        const QList<QLabel*> panels = form.statusBar()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
        if (!panels.isEmpty()) panels[0]->setText(text);
    };
    const auto toggle = [&form, keyboard, ViewKeyboard] {
        if (keyboard->isVisible()) {
            // Hiding leads through hideEvent to FormHide, which unchecks the menu item and stops
            // the keyboard engine.
            keyboard->hide();
            return;
        }
        mainwindow::ui::TTracksGrid* grid = form.Grid();
        const int track = grid ? grid->GetFocusedTrack() : 0;
        // Tracks count from 1; with no grid the track is 0 and the title gets an empty name.
        const QString name = track >= 1 && track <= song::NumTracks
                                 ? QString::fromStdString(song::Tracks[track].TrName)
                                 : QString();
        keyboard->setWindowTitle(QString("Track %1: %2").arg(track).arg(name));
        keyboard->resize(TKeyboardForm::kUnitsWide, TKeyboardForm::kUnitsHigh);
        const QRect frame = form.geometry();
        keyboard->move(frame.left(), frame.top() + frame.height() / 2 - 60);
        keyboard->show();
        if (ViewKeyboard) ViewKeyboard->setChecked(true);
        if (!engine::RenderThread.load()) mainwindow::ui::TLiveEngine::Instance().Start(engine::PlayModes::PlayKeyboard);
    };
    form.Hooks().showKeyboard = toggle;
    // Hiding the last plug-in window in keyboard mode hides the keyboard too.
    playback::ui::EditorHooks().keyboardVisible = [keyboard] { return keyboard->isVisible(); };
    playback::ui::EditorHooks().hideKeyboard = [keyboard] { keyboard->hide(); };
    if (liveInput) {
        liveInput->keyboardVisible = [keyboard] { return keyboard->isVisible(); };
        liveInput->hideKeyboard = [keyboard] { keyboard->hide(); };
    }
    return keyboard;
}

} // namespace editors::ui
