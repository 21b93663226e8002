// The playable keyboard: geometry, computer keys, mouse playing, the velocity and the hide.
#include "support/qt_test_app.h"
#include "editors/ui/KeyboardForm.h"
#include "platform/IniFile.h"
#include "song/Common.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <set>

using namespace editors::ui;

namespace {

// Qt needs the application object before any widget is built, so Keyboard calls this first in its
// constructor.
QApplication& App()
{
    return testsupport::QtTestApp();
}

// What the keyboard asked of the engine, as text: "on 60 100", "off 60", "start", ...
class RecordingEngine final : public IKeyboardEngine
{
  public:
    // Holds a reference to the caller's log, not a copy, so the log must outlive the engine.
    explicit RecordingEngine(std::vector<std::string>& log) : log_(log) {}
    bool Running() override { return running; }
    bool SongPlaying() override { return songPlaying; }
    // A playing song turns keyboard mode off even while the engine runs; the mouse test relies on
    // this.
    bool KeyboardMode() override { return running && !songPlaying; }
    void StartKeyboardEngine() override
    {
        log_.push_back("start");
        running = true;
    }
    void PlayOneNote(bool preview, int velocity, int note) override
    {
        // Velocity 0 means note-off: (false, 100, 48) logs "on 48 100", while (false, 0, 48) logs
        // "off 48" and takes the note out of held.
        log_.push_back((velocity > 0 ? "on " + std::to_string(note) + " " + std::to_string(velocity)
                                     : "off " + std::to_string(note)) +
                       (preview ? " preview" : ""));
        if (velocity > 0)
            held.insert(note);
        else
            held.erase(note);
    }
    void KeyOff(int note) override
    {
        // Logged under its own word, so a test can tell a computer key's release ("keyoff 48")
        // from a mouse release ("off 60").
        log_.push_back("keyoff " + std::to_string(note));
        held.erase(note);
    }
    // True means the note is in held, that is, between its note-on and its release.
    bool IsNotPlaying(int note) override { return held.count(note) > 0; }
    void AllLiveKeysOff() override { log_.push_back("panic"); }
    void StopAndWait(int) override
    {
        // Clearing running also ends KeyboardMode.
        log_.push_back("stop");
        running = false;
    }

    bool running = false, songPlaying = false;
    std::set<int> held;

  private:
    std::vector<std::string>& log_;
};

struct Keyboard
{
    explicit Keyboard(const std::string& tag)
    {
        App();
        ini = (testsupport::FreshTempDir(tag) / "settings.ini").string();
        auto e = std::make_unique<RecordingEngine>(log);
        // The raw pointer is taken before the engine moves into the form, which owns it from then
        // on; it is valid as long as the form lives.
        engine = e.get();
        form = std::make_unique<TKeyboardForm>(nullptr, std::move(e));
        form->iniFile = QString::fromStdString(ini);
        form->startWaitMs = form->keyUpWaitMs = 0;
        form->resize(TKeyboardForm::kUnitsWide, TKeyboardForm::kUnitsHigh);
        form->show();
    }
    // Returns the log and empties it, so a check sees just the calls made since the last Take.
    std::vector<std::string> Take() { return std::exchange(log, {}); }
    // The colour of the picture in the middle of a note's lower (white) or upper (black) part.
    QColor Shade(int note, int y) const
    {
        // At a width of 964 units note 60 starts at 60 * 0.997 * 964 / 128 = 450.5; the offset
        // then moves the sample off the key's left edge, to 452.
        const double x = note * 0.997 * TKeyboardForm::kUnitsWide / 128.0;
        const int dx = TKeyboardForm::IsBlackNote(note) ? 3 : 2;
        return form->Picture().pixelColor(int(x) + dx, y);
    }
    bool DrawnDown(int note) const
    {
        // Row 20 lies on the black keys and row 42 below them. A key at rest is plain white or
        // black there, so another colour means it is drawn pressed.
        return Shade(note, TKeyboardForm::IsBlackNote(note) ? 20 : 42) != QColor(Qt::white) &&
               Shade(note, TKeyboardForm::IsBlackNote(note) ? 20 : 42) != QColor(Qt::black);
    }

    // Declared before form, so it is destroyed after the form and the engine that writes to it.
    std::vector<std::string> log;
    RecordingEngine* engine = nullptr;
    std::string ini;
    std::unique_ptr<TKeyboardForm> form;
};

} // namespace

TEST(KeyboardForm, GeometryFindsTheKeys)
{
    struct Case
    {
        int x, y, note;
    };
    // At the picture's own size: an octave is 90 units; black keys over the upper 31 rows.
    const Case cases[] = {{1, 45, 0},     {10, 45, 0},    {7, 10, 1},     {14, 45, 2},    {25, 10, 3},
                          {49, 10, 6},    {450, 45, 60},  {457, 10, 61},  {963, 45, 127}, {952, 45, 127},
                          {907, 10, 121}, {954, 10, 127}, {-50, 45, 0},   {94, 30, 12},   {94, 31, 12}};
    // For example x = 450 is five octaves of 90 units, so note 60; 7 units further right, in the
    // upper rows, lies the black key 61. Positions left of the picture give note 0.
    for (const Case& c : cases)
        EXPECT_EQ(TKeyboardForm::NoteAt(c.x, c.y, 964, 50), c.note) << c.x << "," << c.y;
    // Stretched: twice as wide, three times as high.
    EXPECT_EQ(TKeyboardForm::NoteAt(2 * 457, 3 * 10, 2 * 964, 150), 61);
    // Row 120 of 150 matches row 40 of 50, below the black keys, so the same x now finds the white
    // key 60.
    EXPECT_EQ(TKeyboardForm::NoteAt(2 * 457, 3 * 40, 2 * 964, 150), 60);

    // These are notes before the octave is added: A gives 36 and sounds as 48 with the starting
    // offset of 12. A result of 0 means the key plays no note.
    EXPECT_EQ(TKeyboardForm::GetLiveNote(Qt::Key_A), 36);
    EXPECT_EQ(TKeyboardForm::GetLiveNote(Qt::Key_P), 51);
    EXPECT_EQ(TKeyboardForm::GetLiveNote(Qt::Key_Z), 0);
    // The top row would give velocity 0, which sounds nothing: it gives 1.
    EXPECT_EQ(TKeyboardForm::VelocityAt(0, 50, false), 1);
    EXPECT_EQ(TKeyboardForm::VelocityAt(47, 50, false), 127);
    EXPECT_EQ(TKeyboardForm::VelocityAt(20, 50, false), 54);
    // Row 20 gives 101 on a black key but 54 on a white one: the shorter key climbs to full
    // velocity over fewer rows.
    EXPECT_EQ(TKeyboardForm::VelocityAt(20, 50, true), 101);
    EXPECT_EQ(TKeyboardForm::VelocityAt(30, 50, true), 127);
}

TEST(KeyboardForm, ComputerKeysOctavesAndRepeats)
{
    Keyboard k("keyboard_keys");
    TKeyboardForm& f = *k.form;
    f.FormKeyDown(Qt::Key_A);
    f.FormKeyDown(Qt::Key_A, true); // auto-repeat: nothing more
    EXPECT_EQ(k.Take(), (std::vector<std::string>{"start", "on 48 100"}));
    EXPECT_TRUE(k.DrawnDown(48));
    f.FormKeyUp(Qt::Key_A);
    EXPECT_EQ(k.Take(), (std::vector<std::string>{"keyoff 48"}));
    EXPECT_EQ(f.PCKey, 0) << "releasing clears the repeat guard";
    f.FormKeyDown(Qt::Key_A);
    EXPECT_EQ(k.Take(), (std::vector<std::string>{"on 48 100"}));
    f.FormKeyUp(Qt::Key_A);
    // Drops the "keyoff 48", so the next comparison starts from an empty log.
    k.Take();

    f.FormKeyDown(Qt::Key_3);
    // Digit 3 sets the offset to 0, so A sounds its bare note 36; the digit itself plays nothing.
    EXPECT_EQ(f.LiveOctave, 0);
    EXPECT_TRUE(f.OctaveItems[2]->isChecked());
    f.FormKeyUp(Qt::Key_3);
    f.FormKeyDown(Qt::Key_A);
    EXPECT_EQ(k.Take(), (std::vector<std::string>{"on 36 100"}));
    f.FormKeyUp(Qt::Key_A);
    f.FormKeyDown(Qt::Key_9);
    f.FormKeyUp(Qt::Key_9);
    f.FormKeyDown(Qt::Key_P);
    // Digit 9 is six octaves above digit 3: 51 + 72 = 123. The "keyoff 36" comes from A, released
    // before the octave changed.
    EXPECT_EQ(k.Take(), (std::vector<std::string>{"keyoff 36", "on 123 100"}));
    f.FormKeyUp(Qt::Key_P);
    f.FormKeyDown(Qt::Key_Z); // not a note
    EXPECT_EQ(k.Take(), (std::vector<std::string>{"keyoff 123"}));
}

TEST(KeyboardForm, ReleasingOneOfTwoKeysRedrawsTheOther)
{
    Keyboard k("keyboard_two");
    TKeyboardForm& f = *k.form;
    // With the mouse resting on a black key, A still draws a white key.
    f.imKeyBoardMouseMove(457, 10, false);
    // Without the mouse on a black key, the isBlack check below would prove nothing.
    ASSERT_EQ(f.LiveNote, 61);
    f.FormKeyDown(Qt::Key_A);
    EXPECT_FALSE(f.isBlack);
    EXPECT_TRUE(k.DrawnDown(48));
    f.FormKeyDown(Qt::Key_D);
    EXPECT_TRUE(k.DrawnDown(52));
    f.FormKeyUp(Qt::Key_D);
    EXPECT_FALSE(k.DrawnDown(52));
    EXPECT_TRUE(k.DrawnDown(48)) << "still held";
    // PCKeys is indexed by the sounding note, octave included, not by the key code.
    EXPECT_TRUE(f.PCKeys[48]);
    EXPECT_FALSE(f.PCKeys[52]);
}

TEST(KeyboardForm, MouseClicksAndDrags)
{
    Keyboard k("keyboard_mouse");
    TKeyboardForm& f = *k.form;
    // Positions are worked out from the widget's real size, so the test does not depend on how the
    // layout sizes it.
    const int w = f.imKeyBoard->width(), h = f.imKeyBoard->height();
    ASSERT_GT(w, 0);
    // A click on the top pixel row of C4 plays with velocity 1, not 0.
    const int c4 = int((35 + 0.5) * w / 75.0);
    f.imKeyBoardMouseMove(c4, 0, false);
    f.imKeyBoardMouseDown(c4, 0);
    EXPECT_EQ(k.Take(), (std::vector<std::string>{"start", "on 60 1"}));
    f.imKeyBoardMouseUp();
    // A mouse release is a PlayOneNote with velocity 0, hence "off" and not "keyoff".
    EXPECT_EQ(k.Take(), (std::vector<std::string>{"off 60"}));
    // Dragging across D4 and E4: each new note after the note-off of the previous one.
    const int y = h - 5;
    // The height varies with the layout, so the expected velocity is computed for this row. Five
    // pixels above the bottom edge only white keys are hit.
    const int velocity = TKeyboardForm::VelocityAt(y, h, false);
    f.imKeyBoardMouseDown(c4, y);
    // The 128 notes have 75 white keys; counted from 0, number 35 is note 60, so 36 and 37 are
    // notes 62 and 64. The half aims at the middle of the key.
    for (int white : {36, 37})
        f.imKeyBoardMouseMove(int((white + 0.5) * w / 75.0), y, true);
    f.imKeyBoardMouseUp();
    const std::string v = std::to_string(velocity);
    // There is no second "start", as the engine still runs from the first click.
    EXPECT_EQ(k.Take(), (std::vector<std::string>{"on 60 " + v, "off 60", "on 62 " + v, "off 62", "on 64 " + v,
                                                  "off 64"}));
    EXPECT_FALSE(k.DrawnDown(64));
    // While a song plays the mouse plays nothing.
    k.engine->songPlaying = true;
    f.imKeyBoardMouseDown(c4, y);
    EXPECT_TRUE(k.Take().empty());
    EXPECT_FALSE(f.KeyPressed);
}

TEST(KeyboardForm, WheelVelocityAndTheSetting)
{
    Keyboard k("keyboard_wheel");
    TKeyboardForm& f = *k.form;
    EXPECT_TRUE(f.VerticalVelocity->isChecked());
    f.imKeyBoardMouseWheel(1); // vertical mode: the wheel does nothing
    EXPECT_EQ(f.Velocity, 100);
    f.MousewheelVelocity->setChecked(true);
    f.imKeyBoardMouseMove(450, 45, false);
    EXPECT_EQ(f.windowTitle(), "Key# 60 = C, Vel = 100");
    f.imKeyBoardMouseWheel(1);
    EXPECT_EQ(f.Velocity, 101);
    EXPECT_EQ(f.windowTitle(), "Key# 60 = C, Vel = 101");
    // From 101, 200 steps down would pass zero; the velocity stops at 1 because 0 would be a
    // note-off.
    for (int i = 0; i < 200; ++i)
        f.imKeyBoardMouseWheel(-1);
    EXPECT_EQ(f.Velocity, 1);
    for (int i = 0; i < 300; ++i)
        f.imKeyBoardMouseWheel(1);
    EXPECT_EQ(f.Velocity, 127);
    f.imKeyBoardMouseMove(450, 45, false);
    EXPECT_EQ(f.Velocity, 127) << "the position no longer sets it";

    // No key was played in this test, so the engine is marked as running by hand to give hide
    // something to stop.
    k.engine->running = true;
    f.hide();
    // The live keys are silenced while the engine still runs, and then it is stopped.
    EXPECT_EQ(k.Take(), (std::vector<std::string>{"panic", "stop"}));
    // The default of -1 tells a missing entry from a stored one; 1 stands for the wheel mode.
    EXPECT_EQ(platform::MemIniFile(k.ini).ReadInteger("Keyboard", "Velocity control", -1), 1);
    song::INIFILEX = k.ini; // a new window reads the program's settings file
    TKeyboardForm again(nullptr, std::make_unique<RecordingEngine>(k.log));
    EXPECT_TRUE(again.MousewheelVelocity->isChecked());
    // The settings path is global, so it is emptied for the tests that follow.
    song::INIFILEX.clear();
}

TEST(KeyboardForm, DockedAsAPresetPreview)
{
    Keyboard k("keyboard_dock");
    TKeyboardForm& f = *k.form;
    // The pane dies before the form, which k owns. A Qt parent deletes its children, so the form
    // must have left the pane by the end of the test.
    QWidget pane;
    auto* layout = new QVBoxLayout(&pane);
    (void)layout;
    f.DockInto(&pane);
    EXPECT_EQ(f.parentWidget(), &pane);
    EXPECT_FALSE(f.isWindow());
    EXPECT_TRUE(f.Sf2Preview);
    f.FormKeyDown(Qt::Key_A);
    f.FormKeyUp(Qt::Key_A);
    // Just the note-on carries the preview mark; KeyOff has no such flag.
    EXPECT_EQ(k.Take(), (std::vector<std::string>{"start", "on 48 100 preview", "keyoff 48"}));
    f.Float();
    EXPECT_TRUE(f.isWindow());
    EXPECT_FALSE(f.Sf2Preview);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(k.Take(), (std::vector<std::string>{"panic", "stop"})) << "undocking ends the keyboard engine";
}
