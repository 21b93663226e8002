// The play-controls window: the opacity button and meter, the settings it starts from, the
// activation rule, the one-time close question, and its buttons against the synth panel.
#include "editors/ui/PlayControls.h"
#include "mainwindow/ui/SynthPanelLink.h"
#include "mainwindow/ui/Transport.h"
#include "mainwindow/ui/main_form_fixture.h"
#include "platform/qt/Waits.h"
#include "platform/qt/MessageBoxes.h"
#include "playback/ui/SynthForm.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <fstream>

using editors::ui::TPlayControlsForm;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

namespace {

// Each name gets a folder of its own, so the tests do not share settings. The stream is a
// temporary that closes at the end of its statement, so the file is complete before a form reads
// it.
std::string IniWith(const std::string& name, const std::string& text)
{
    const auto dir = testsupport::FreshTempDir("play_controls_" + name);
    const std::string file = (dir / "Corvalune.ini").string();
    std::ofstream(file) << text;
    return file;
}

// Reads the file from disk, so a check sees what was really stored and not the form's own state.
std::string Read(const std::string& file)
{
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

} // namespace

TEST(PlayControls, OpacityFollowsTheHeldButtonInStepsOfTwo)
{
    TestApp();
    const std::string ini = IniWith("opacity", "[Play Control]\nUse Alphablend=0\n");
    TPlayControlsForm w(ini, nullptr);
    EXPECT_FALSE(w.AlphaBlend());
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 1.0);
    QTest::mousePress(w.btnAlphaBlend, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(w.AlphaBlend()) << "pressing switches transparency on";
    EXPECT_TRUE(w.Allowsemitransparency1->isChecked());
    // The window has not been shown yet, so isVisible would be false here; isVisibleTo asks
    // whether the bar would show together with the window.
    EXPECT_TRUE(w.TrackBar1->isVisibleTo(&w));
    // Every move counts 2 in its direction, however far it went.
    w.btnAlphaBlendMouseMove(4);
    w.btnAlphaBlendMouseMove(-200);
    // The press was at x = 5, so 4 and -200 are both moves to the left: 255 - 2 - 2 = 251, however
    // long the second one was.
    EXPECT_EQ(w.AlphaBlendValue(), 251);
    w.btnAlphaBlendMouseMove(-199);
    // From -200 to -199 is one pixel to the right, which adds 2.
    EXPECT_EQ(w.AlphaBlendValue(), 253);
    EXPECT_NEAR(w.windowOpacity(), 253 / 255.0, 0.01);
    // The first move goes right and the other 199 go left, which would take off 398; the value has
    // to stop at the minimum.
    for (int x = 0; x > -200; --x)
        w.btnAlphaBlendMouseMove(x - 1);
    EXPECT_EQ(w.AlphaBlendValue(), TPlayControlsForm::kMinAlpha);
    QTest::mouseRelease(w.btnAlphaBlend, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(w.TrackBar1->isVisibleTo(&w));
    // Hiding stores the value.
    w.show();
    // A widget that was never shown gets no hide event, so the window is shown first.
    w.hide();
    EXPECT_NE(Read(ini).find("Alphablend Value=100"), std::string::npos) << Read(ini);
}

TEST(PlayControls, StoredSettings)
{
    TestApp();
    TPlayControlsForm ignored(IniWith("alpha120", "[Play Control]\nUse Alphablend=1\nAlphablend Value=120\n"), nullptr);
    EXPECT_EQ(ignored.AlphaBlendValue(), 255) << "120 is ignored";
    // Just the value falls back to 255; the switch for transparency is a separate setting and is
    // still honoured.
    EXPECT_TRUE(ignored.AlphaBlend());
    TPlayControlsForm kept(IniWith("alpha200", "[Play Control]\nUse Alphablend=1\nAlphablend Value=200\n"
                                               "Opaque when Activated=0\nAlways on top=1\n"),
                           nullptr);
    EXPECT_EQ(kept.AlphaBlendValue(), 200);
    EXPECT_NEAR(kept.windowOpacity(), 200 / 255.0, 0.01);
    EXPECT_FALSE(kept.Alwaysopaquewhenactiveted1->isChecked());
    EXPECT_TRUE(kept.Alwaysontop1->isChecked()) << "restored at start";
    // An empty file gives the defaults, and there the option is on.
    EXPECT_TRUE(TPlayControlsForm(IniWith("defaults", ""), nullptr).Alwaysopaquewhenactiveted1->isChecked());
}

TEST(PlayControls, OpaqueWhileActiveThenTheMainWindowTakesTheFocusBack)
{
    TestApp();
    TPlayControlsForm w(IniWith("activate", "[Play Control]\nUse Alphablend=1\nAlphablend Value=180\n"), nullptr);
    int focusBack = 0;
    w.focusMainWindow = [&] { ++focusBack; };
    // The handlers are called directly, so the test does not depend on the desktop really
    // activating the window.
    w.FormActivate();
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 1.0);
    EXPECT_TRUE(w.Timer1->isActive());
    EXPECT_EQ(w.Timer1->interval(), 3000);
    // Fires the timer's signal at once, which saves the test the three seconds.
    QMetaObject::invokeMethod(w.Timer1, "timeout", Qt::DirectConnection);
    EXPECT_EQ(focusBack, 1);
    // The timer stops after one shot, so the focus is handed back once per activation.
    EXPECT_FALSE(w.Timer1->isActive());
    w.FormDeactivate();
    // The stored 180 had no effect while the window was active and applies again now.
    EXPECT_NEAR(w.windowOpacity(), 180 / 255.0, 0.01);
    // Without "Allow semi-transparency" an inactive window stays opaque.
    w.Allowsemitransparency1->trigger();
    // The trigger above switched the option off, so losing the activation must no longer bring
    // back 180.
    w.FormActivate();
    w.FormDeactivate();
    EXPECT_DOUBLE_EQ(w.windowOpacity(), 1.0);
}

TEST(PlayControls, TheCloseQuestionComesOnceAndNeverForEscape)
{
    TestApp();
    const std::string ini = IniWith("close", "[Play Control]\nShow=1\n");
    TPlayControlsForm w(ini, nullptr);
    int optionOff = 0;
    w.playControlsOptionOff = [&] { ++optionOff; };
    // The list of shown boxes is shared by the whole program, so boxes from earlier tests are
    // dropped before counting.
    MessageBoxes::ClearShown();
    {
        // One answer is enough for both closes, since the second must not ask. The block ends the
        // script before the next one begins.
        ScriptedAnswers answers({Answer::No});
        w.show();
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
        EXPECT_TRUE(MessageBoxes::Shown().empty()) << "Esc never asks";
        w.show();
        w.close();
        // The next line reads the first box, so the test must stop here if there is none.
        ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
        EXPECT_TRUE(MessageBoxes::Shown()[0].text.startsWith("Do you want the Play Control window to be hidden"));
        w.show();
        w.close();
        EXPECT_EQ(MessageBoxes::Shown().size(), 1u) << "asked once a run";
    }
    // The answer No hides the window but leaves the option on.
    EXPECT_EQ(optionOff, 0);
    // The form itself remembers that it has asked, so a new one asks again in the same program
    // run.
    TPlayControlsForm again(ini, nullptr);
    ScriptedAnswers yes({Answer::Yes});
    again.playControlsOptionOff = [&] { ++optionOff; };
    again.show();
    again.close();
    EXPECT_EQ(optionOff, 1);
    // Yes does two things: it calls the hook and stores the option as off.
    EXPECT_NE(Read(ini).find("Show=0"), std::string::npos) << Read(ini);
}

TEST(PlayControls, ButtonsFollowThePanel)
{
    TestApp();
    // Declared before the window that is connected to it, so the panel is destroyed last.
    playback::ui::TSynthForm panel;
    TPlayControlsForm w(IniWith("panel", ""), nullptr);
    w.ConnectPanel(panel);
    int plays = 0;
    // Set after the connection, yet both presses reach it: the handler is looked up when the
    // button is used.
    panel.onPlay = [&] { ++plays; };
    w.btnPlay->click();
    QTest::keyClick(&w, Qt::Key_Space);
    // One play comes from the click and one from the space bar.
    EXPECT_EQ(plays, 2);
    EXPECT_FALSE(w.btnPause->isEnabled());
    panel.SetPlaying(true);
    EXPECT_TRUE(w.btnPause->isEnabled());
    EXPECT_TRUE(w.btnForwardBars->isEnabled());
    EXPECT_FALSE(w.btnPlayNextSong->isEnabled());
    // The window follows the panel's button itself, not just the change between playing and
    // stopped.
    panel.btnPlayNextSong->setEnabled(true);
    EXPECT_TRUE(w.btnPlayNextSong->isEnabled());
    panel.SetPlaying(false);
    EXPECT_FALSE(w.btnPause->isEnabled());
    EXPECT_EQ(w.btnPause->toolTip(), "Press to pause");
}

// CV_PANEL_SCREENSHOTS=folder (under Xvfb): the synth panel docked and floating while the demo
// plays, and the play-controls window.
TEST(PlayControls, Screenshots)
{
    const QString dir = qEnvironmentVariable("CV_PANEL_SCREENSHOTS");
    // The pictures need a bank installed on the machine and several seconds, so a normal run skips
    // them. The folder must exist, as saving does not create it.
    if (dir.isEmpty()) GTEST_SKIP() << "set CV_PANEL_SCREENSHOTS to take the pictures";
    const char* bank = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    MainFormTree tree("play_controls_screens");
    // Written before the main window is created, so the settings are there when it starts.
    tree.WriteIni(std::string("[Files]\nDefault SoundFont=") + bank + "\n[Options]\nCurrent page=3\n"
                  "[Play Control]\nUse Alphablend=0\n");
    auto form = tree.Create();
    mainwindow::ui::TTransport* transport = mainwindow::ui::InstallTransport(*form);
    // Read after InstallTransport, so that the panel pointer is set by then.
    playback::ui::TSynthForm* panel = playback::ui::SynthForm;
    TPlayControlsForm* controls = editors::ui::InstallPlayControls(*form, *panel);
    form->resize(1400, 820);
    form->show();
    // Runs the event loop for a while, so the windows are laid out and painted before they are
    // grabbed.
    platform::qt::PumpFor(400);
    form->MsgOpenAtomFile(QString::fromStdString(form->Environment().FindProgramFile("demo.mid")));
    platform::qt::PumpFor(100);
    panel->mnuScales[playback::Logarithmic_96dB]->trigger();
    transport->btnPlayClick(mainwindow::ui::PlaySender::PlayToLine);
    platform::qt::PumpFor(2500);
    form->grab().save(dir + "/panel_docked.png", "PNG");
    controls->show();
    platform::qt::PumpFor(200);
    controls->grab().save(dir + "/play_controls.png", "PNG");
    panel->Showontop(40, 40);
    platform::qt::PumpFor(1200);
    panel->grab().save(dir + "/panel_floating.png", "PNG");
    // Ends the song before the main window goes out of scope.
    transport->PlayStop();
}

// The main window's View item reaches the window through its hooks: one item, captioned by the
// option it switches, and the window shows only while a song plays.
TEST(PlayControls, ViewItemSwitchesTheOption)
{
    MainFormTree tree("play_controls_item");
    tree.WriteIni("[Play Control]\nShow=0\n");
    auto form = tree.Create();
    mainwindow::ui::InstallTransport(*form);
    TPlayControlsForm* controls = editors::ui::InstallPlayControls(*form, *playback::ui::SynthForm);
    const QList<QAction*> items = form->findChildren<QAction*>("Playcontrols1");
    // A second item of the same name would appear twice in the menu, and an empty list would make
    // front() invalid.
    ASSERT_EQ(items.size(), 1);
    QAction* item = items.front();
    // The caption is brought up to date when the menu opens, so the signal is sent by hand before
    // each look at the text.
    emit form->Ui().mnuView->aboutToShow();
    EXPECT_EQ(item->text(), "Show Play Controls");
    ASSERT_TRUE(item->isEnabled());

    item->trigger();
    emit form->Ui().mnuView->aboutToShow();
    EXPECT_EQ(item->text(), "Do not show Play Controls");
    // The choice is stored at once, not when the window closes.
    EXPECT_NE(Read(tree.IniFile()).find("Show=1"), std::string::npos);
    EXPECT_FALSE(controls->isVisible()) << "no song plays";
    // Plays the part of a starting song: with the option on, the hook shows the window.
    form->Hooks().showPlayControlsWindow(true);
    EXPECT_TRUE(controls->isVisible());

    item->trigger();
    // Switching the option off hides a visible window straight away.
    EXPECT_FALSE(controls->isVisible());
    emit form->Ui().mnuView->aboutToShow();
    EXPECT_EQ(item->text(), "Show Play Controls");
}
