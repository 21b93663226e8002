// The practice window against a recording synth panel, and its shortcut file and editor.
#include "editors/ui/Brevance.h"
#include "editors/ui/ShortcutKeys.h"
#include "mainwindow/ui/main_form_fixture.h"
#include "playback/ui/SynthForm.h"

#include <QAction>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <fstream>

using namespace editors::ui;

namespace {

// Keeps in plain fields whatever the window sets, so a test can prepare the panel's state before
// opening and read it back afterwards.
class RecordingPanel : public PracticePanel
{
  public:
    Range PlayRange() const override { return range; }
    void SetPlayRange(const Range& r) override { range = r; }
    void UseBarsAndBeats() override { barsAndBeats = true; }
    Loops LoopOptions() const override { return loops; }
    void SetLoopOptions(const Loops& l) override { loops = l; }
    // Changes the loop flag alone; the other two options keep their values, unlike with
    // SetLoopOptions.
    void SetLoop(bool on) override { loops.loop = on; }
    double BpmFactor() const override { return factor; }
    void SetBpmFactor(double f) override { factor = f; }
    // Both texts are fixed and ignore the factor. The odd 99.9 shows up at once if the window
    // displays the panel's text where it should work out its own.
    QString SongBpmText() const override { return "120.0"; }
    QString FactorBpmText() const override { return "99.9"; }
    void Pause() override { paused = !paused; }
    bool Paused() const override { return paused; }

    // Start bar and beat, then stop bar and beat: from 5:1 to 9:1, a length of four bars that the
    // tests follow as the range moves.
    Range range{5, 1, 9, 1};
    Loops loops{true, true, false};
    double factor = 1.0;
    bool barsAndBeats = false, paused = false;
};

struct PracticeFixture : ::testing::Test
{
    void SetUp() override
    {
        TestApp();
        form = std::make_unique<TfBrevance>(panel);
        // One click both starts and stops, as a toggle. plays counts the clicks, and playing is
        // what enginePlaying reports back to the window.
        form->playClick = [this] {
            ++plays;
            playing = !playing;
        };
        form->enginePlaying = [this] { return playing; };
        // Microseconds per quarter note, as in a MIDI tempo event: 60,000,000 / 500,000 gives 120
        // beats a minute.
        form->firstTempo = [] { return 500000; };
    }
    // Shows the window as the main window does (modal), runs fn inside, then closes it.
    void WhileShown(const std::function<void()>& fn)
    {
        // Queued before exec, which blocks until the window closes, so the function runs inside
        // the dialog's own event loop. Capturing by reference is sound because exec returns only
        // after done.
        QTimer::singleShot(0, [&] {
            QApplication::setActiveWindow(form.get());
            fn();
            form->done(0);
        });
        form->exec();
    }

    // Declared before form and so destroyed after it, since the window works on this panel by
    // reference.
    RecordingPanel panel;
    std::unique_ptr<TfBrevance> form;
    int plays = 0;
    bool playing = false;
};

} // namespace

TEST_F(PracticeFixture, ShowingTakesThePanelsRangeAndClosingGivesItBack)
{
    playing = true; // a song plays when the window opens: it is stopped
    panel.factor = 0.5;
    WhileShown([&] {
        EXPECT_EQ(plays, 1);
        EXPECT_TRUE(panel.barsAndBeats);
        EXPECT_FALSE(panel.loops.loop); // the panel's loop options are off while the window is open
        EXPECT_EQ(form->Bar_From->value(), 5);
        EXPECT_EQ(form->Bar_To->value(), 9);
        EXPECT_EQ(form->btnClose->text(), "&Close (ESC)");
        EXPECT_EQ(form->Original_BPM->text(), "120.0");
        EXPECT_DOUBLE_EQ(form->Speed_factor->value(), 0.5);

        form->TaggedItem(16)->trigger(); // Copy 'To' to 'From'
        // The range keeps its length: 5 to 9 spans four bars, so with From at 9 the To bar moves
        // on to 13.
        EXPECT_EQ(form->Bar_From->value(), 9);
        EXPECT_EQ(form->Bar_To->value(), 13);
        form->btnPlay->click();
        EXPECT_EQ(form->btnPlay->text(), "Sto&p");
        EXPECT_TRUE(form->btnPause->isEnabled());
        EXPECT_EQ(panel.range.startBar, 9);
        EXPECT_EQ(panel.range.stopBar, 13);
        form->btnPause->click();
        EXPECT_EQ(form->btnPause->text(), "Contin&ue");
        form->cbRepeat->click();
        EXPECT_TRUE(panel.loops.loop);

        // The box already holds 0.5, and a Qt spin box signals only a changed value. Going to 1.0
        // first makes the second call a real change.
        form->Speed_factor->setValue(1.0);
        form->Speed_factor->setValue(0.5);
        // The window's own sum, 120 from firstTempo times 0.5, and not the panel's 99.9.
        EXPECT_EQ(form->New_BPM->text(), "60.0");
        form->SpeedStep(true, 0.1);
        EXPECT_DOUBLE_EQ(panel.factor, 0.6);

        form->PlayPosition(12, 3, 0);
        EXPECT_EQ(form->stPlayPos->text(), "12:3");
        EXPECT_EQ(form->stRenderInfo->text(), "Bar 12:3, From 9:1, To 13:1");
    });
    // The panel has its own range and loop options back; the speed factor stays.
    EXPECT_EQ(panel.range.startBar, 5);
    // The window had moved the panel to 9 to 13 on Play; these are the values from before it
    // opened.
    EXPECT_EQ(panel.range.stopBar, 9);
    EXPECT_TRUE(panel.loops.loop && panel.loops.startLoopFrom && !panel.loops.contAfterLoop);
    EXPECT_DOUBLE_EQ(panel.factor, 0.6);
}

TEST_F(PracticeFixture, KeysOfTheWindow)
{
    WhileShown([&] {
        // C alone never closes the window; Esc closes it when released.
        QTest::keyClick(form.get(), Qt::Key_C);
        EXPECT_TRUE(form->isVisible());
        form->rgChangeWhich[1]->click(); // Both
        EXPECT_EQ(form->ChangeWhat(), editors::cwBoth);
        EXPECT_TRUE(form->TaggedItem(22)->isChecked());
        form->TaggedItem(12)->trigger(); // Previous Bar on both ends
        // With Both chosen one command moves the two ends: 5 to 4 and 9 to 8.
        EXPECT_EQ(form->Bar_From->value(), 4);
        EXPECT_EQ(form->Bar_To->value(), 8);
        // Typing a To bar 2 lower moves From with it.
        form->Bar_To->setFocus();
        form->Bar_To->setValue(6);
        // To went from 8 to 6, so From follows from 4 to 2 and the four bars between them stay.
        EXPECT_EQ(form->Bar_From->value(), 2);
        form->Bar_To->clearFocus();
        // Press and release are sent apart, to show that the press alone leaves the window open.
        QTest::keyPress(form.get(), Qt::Key_Escape);
        EXPECT_TRUE(form->isVisible());
        QTest::keyRelease(form.get(), Qt::Key_Escape);
        EXPECT_FALSE(form->isVisible());
    });
}

TEST_F(PracticeFixture, ShortcutFileAndEditor)
{
    const auto dir = testsupport::FreshTempDir("practice_shortcuts");
    const std::string file = (dir / "Brevance shortcuts.txt").string();
    // Each entry tests one rule: 0 and 1 are sound, 18 has one part too many, 19 names an unknown
    // modifier, and the last line has no number. The gap after 1 matters to the editor further
    // down, although Count says 25.
    std::ofstream(file) << "[Shortcuts]\nCount=25\n0=Close,Ctrl+Q\n17=Play/Stop,P\n18=Pause,three,parts\n"
                           "19=Repeat,Hyper+R\n1=Space 1,Alt+1\nunknown=x\n";
    QAction mainItem("Brevance system");
    form->mainMenuItem = &mainItem;
    form->shortcutFile = file;
    form->shortcutWriteFile = (dir / "written.txt").string();
    form->LoadShortcuts();
    EXPECT_EQ(form->TaggedItem(0)->shortcut(), QKeySequence("Ctrl+Q"));
    // Entry 0 serves twice: it closes the window and is also the short cut of the main window's
    // menu item.
    EXPECT_EQ(mainItem.shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(form->TaggedItem(1)->shortcut(), QKeySequence("Alt+1"));
    EXPECT_EQ(form->TaggedItem(18)->shortcut(), QKeySequence("E")); // three parts: built-in kept
    EXPECT_TRUE(form->TaggedItem(19)->shortcut().isEmpty());        // unreadable: no short cut

    // The editor lists the two-part entries; Play/Stop becomes Space.
    QTimer::singleShot(0, [&] {
        auto* editor = form->findChild<TfBrevanceComs*>();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->Labels.size(), 2u); // entries 0 and 1: the missing entry 2 ends the list
        EXPECT_EQ(editor->Labels[0]->text(), "Close");
        editor->Hotkeys[0]->setKeySequence(QKeySequence("Ctrl+Alt+K"));
        editor->btnCloseClick();
    });
    // Returns only when the editor has closed, so the timer that operates the editor had to be set
    // beforehand.
    form->mnuShortcutsClick();
    EXPECT_EQ(platform::MemIniFile(form->shortcutWriteFile).ReadString("Shortcuts", "0", ""), "Close,Ctrl+Alt+K");
    EXPECT_EQ(mainItem.shortcut(), QKeySequence("Ctrl+Alt+K"));

    // The written file now takes the place of the first one, which gave P to Play/Stop.
    std::ofstream(form->shortcutWriteFile) << "[Shortcuts]\nCount=1\n17=Play/Stop,Space\n";
    form->LoadShortcuts();
    WhileShown([&] {
        QTest::keyClick(form.get(), Qt::Key_Space);
        // Nothing was playing when the window opened, so no stopping click is counted and the one
        // click comes from Space.
        EXPECT_EQ(plays, 1);
    });
}

TEST(ShortcutKeys, NotationAndKeySequences)
{
    // Each text must survive the way there and back unchanged, including the order of its
    // modifiers: Qt itself would write Ctrl+Shift+U.
    for (const char* text : {"Ctrl+Alt+.", "Shift+Ctrl+U", "F10", "Space", "Alt+A", "PgDn", "Ctrl+Alt+Right", "7"})
        EXPECT_EQ(TextOfKeySequence(KeySequenceOfText(text)), text);
    EXPECT_EQ(KeySequenceOfText("BkSp"), QKeySequence(Qt::Key_Backspace));
    // One unknown modifier empties the whole sequence; a plain X must not be left over.
    EXPECT_TRUE(KeySequenceOfText("Hyper+X").isEmpty());
}

TEST(PracticePanel, TheSynthPanelsControls)
{
    TestApp();
    // Declared before the panel, which is given a pointer to it and so must be destroyed first.
    playback::ui::TSynthForm synth;
    auto panel = MakeSynthPracticePanel(&synth);
    panel->SetPlayRange({3, 2, 7, 4});
    EXPECT_EQ(synth.spedBarStart->value(), 3);
    EXPECT_EQ(synth.spedBeatStop->value(), 4);
    EXPECT_EQ(panel->PlayRange().stopBar, 7);
    panel->UseBarsAndBeats();
    EXPECT_TRUE(synth.rbBarBeat->isChecked());
    panel->SetLoopOptions({true, false, true});
    EXPECT_TRUE(synth.cbLoop->isChecked());
    EXPECT_TRUE(synth.cbContAfterLoop->isChecked());
    panel->SetBpmFactor(0.5);
    // Despite its name edBPM holds the speed factor, not beats per minute.
    EXPECT_DOUBLE_EQ(synth.edBPM->value(), 0.5);
    EXPECT_DOUBLE_EQ(panel->BpmFactor(), 0.5);
}
