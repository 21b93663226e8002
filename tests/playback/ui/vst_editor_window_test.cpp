// The VST editor window offscreen (generic sliders for every plug-in): the slider rows and their
// sizes, the process-mode group of instruments and bus effects, the program group (picker, the
// Esc after a cancelled picker, rename, change watch, program files, stored data), docking and
// the keyboard that goes with the last window.
#include "../vst/VstFixtures.h"
#include "TestApp.h"
#include "banks/ui/BankPresetForm.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "platform/qt/Waits.h"
#include "playback/ui/SynthForm.h"
#include "playback/ui/VstEditWindow.h"
#include "playback/ui/VstQtUi.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstEditorLink.h"
#include "song/Common.h"
#include "song/TrackTable.h"
#include "support/XvfbChild.h"
#include "support/test_paths.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace playback;
using platform::qt::Answer;
using platform::qt::MessageBoxes;
using platform::qt::ScriptedAnswers;

namespace {

// The application object comes before the fixture's own widgets.
struct WithApp
{
    // C++ builds base classes before members, and the fixture holds a QWidget by value. Qt aborts
    // when a widget is made without an application object, so a call in SetUp would come too late.
    WithApp() { App(); }
};

// Gives each test a panel, a catalogue of four fixture plug-ins and editor hooks that point back
// into the fixture. Effect() puts a bus effect into bus 1, while instruments are added straight to
// the host and get their window through the editor link. Tests then work the window's controls and
// check the result in the plug-in, the chain, the track table or the arrangement file. The hooks
// read the fixture's fields at the moment of the call, so a test can change the answers after
// SetUp.
class VstEditorWindow : public ::testing::Test, private WithApp
{
  protected:
    void SetUp() override
    {
        ui::InstallQtVstUi();
        vst::BusRouting = {};
        dir = testsupport::FreshTempDir("vst_editor_window");
        song::INIFILEX = (dir / "Corvalune.ini").string();
        // The trailing slash is part of the value: the program-file test compares the proposed
        // folder with this string as it stands.
        song::ArrPath = dir.string() + "/";
        arrFile = (dir / "song.c2arr").string();
        {
            platform::MemIniFile ini(song::INIFILEX);
            for (const char* f : {"gain", "params30", "editor"})
                ini.WriteString("VST Effects", vsttest::Fixture(f), ";-Test;-1;-name;-vendor;-product");
            ini.WriteString("VST Instruments", vsttest::Fixture("synth"), ";-Test;-1;-name;-vendor;-product");
            ini.UpdateFile();
        }
        panel = std::make_unique<ui::TSynthForm>();
        catalogue = std::make_unique<vst::TVstCatalogue>(*panel->VstHost, song::INIFILEX);
        catalogue->LoadVstLists();
        vst::VstCatalogue = catalogue.get();
        panel->Rack->buses.SetCatalogue(catalogue.get());
        panel->Rack->buses.hooks.arrLoaded = [this] { return arrLoaded; };
        panel->Rack->buses.hooks.arrangementFile = [this] { return arrFile; };
        ui::VstEditorHooks hooks;
        hooks.arrHasChanged = [this] { ++arrChanges; };
        hooks.presetDataPage = [this] { return &page; };
        hooks.keyboardModeRunning = [this] { return keyboardMode; };
        hooks.keyboardVisible = [this] { return keyboardShown; };
        hooks.hideKeyboard = [this] { keyboardShown = false; };
        hooks.askText = [this](const QString&, const QString&, const QString&) { return nextName; };
        ui::InstallVstEditors(hooks);
        MessageBoxes::ClearShown();
        // The layout installs itself on the page and belongs to it, so nothing here deletes it.
        new QVBoxLayout(&page);
    }
    void TearDown() override
    {
        // A test's file answerer captures that test's locals by reference. They are gone by now,
        // so it must not be called again.
        MessageBoxes::SetFileAnswerer(nullptr);
        panel->Rack->buses.SetCatalogue(nullptr);
        vst::VstCatalogue = nullptr;
        panel.reset();
        catalogue.reset();
        // The link and the hooks are dropped only after the panel, so they are still in place
        // while the panel and its plug-ins go.
        vst::SetEditorLink(nullptr);
        ui::EditorHooks() = {};
        vst::SetVstUi(nullptr);
        vst::BusRouting = {};
        // The track table is global, counts from 1 and holds raw pointers to plug-ins of this
        // panel's host. Left as they are, they would point to destroyed plug-ins in the next test.
        for (int t = 1; t <= song::MaxTracks; ++t)
            song::Tracks[t] = song::TrackInfoRec{};
        song::NumTracks = song::NumMidiTracks = 0;
        song::INIFILEX.clear();
    }

    // An effect in bus 1 with its window (made as the chains make it).
    vst::TVstPlugIn* Effect(const char* fixture, bool active = true, bool replace = true)
    {
        // The plug-in is fetched first and then put into a slot, so its window exists before the
        // slot does. Without a plug-in the chain stays as it was and the caller gets null.
        vst::TVstPlugIn* p = panel->Rack->buses.GetVSTEffect(vsttest::Fixture(fixture), -1, 0, -1);
        if (p) panel->Rack->buses.AddVSTEffect(1, "", false, false, -1, -1, 0, active, replace, p);
        return p;
    }
    // Works only after Effect() or CreateVSTEditor has made the window; before that there is
    // nothing to dereference.
    ui::TVSTEWindow& Window(vst::TVstPlugIn* p) { return *p->EditWindow; }

    std::filesystem::path dir;
    std::string arrFile;
    bool arrLoaded = false, keyboardMode = false, keyboardShown = false;
    // Counted up by the arrHasChanged hook, so a test can tell how often the window reported a
    // change to the arrangement.
    int arrChanges = 0;
    // The askText hook returns this in place of a name typed by the user; it is empty until a test
    // sets it.
    std::optional<QString> nextName;
    QWidget page;
    std::unique_ptr<ui::TSynthForm> panel;
    std::unique_ptr<vst::TVstCatalogue> catalogue;
};

// Pictures for a look by eye: CV_SHOT_DIR=folder.
void SaveShot(const QImage& image, const char* name)
{
    // Without the variable the folder is empty and nothing is written. The pictures are not
    // compared with anything, and a failed save does not fail the test.
    const QByteArray folder = qgetenv("CV_SHOT_DIR");
    if (!folder.isEmpty()) image.save(QString::fromLocal8Bit(folder) + "/" + name + ".png", "PNG");
}

} // namespace

TEST_F(VstEditorWindow, ThirtyParametersGiveSliderRowsThatScroll)
{
    vst::TVstPlugIn& p = panel->VstHost->VstPlugIns().Add();
    ASSERT_TRUE(p.Load(vsttest::Fixture("params30")) && p.Open());
    // Declared after the plug-in reference and local to the test, so the window is gone before
    // TearDown destroys the host that owns the plug-in.
    ui::TVSTEWindow w;
    w.CreateEditor(&p);
    w.show();
    ASSERT_FALSE(w.UsesOwnEditor());
    ASSERT_EQ(w.ScrollBars.size(), 30u);
    EXPECT_EQ(w.width(), 370);
    // 30 rows of 19 pixels make 570. The visible area stops at 500 while the inner panel keeps the
    // full height, which leaves something to scroll.
    EXPECT_EQ(w.ScrollBox1->height(), 500) << "570 would be needed";
    EXPECT_EQ(w.Panel2->height(), 570);
    EXPECT_GT(w.ScrollBox1->verticalScrollBar()->maximum(), 0);
    // The sliders count in thousandths: 0.4567 becomes 456.7 and is rounded to 457, and the label
    // shows the same three decimals.
    EXPECT_EQ(w.ScrollBars[0]->value(), 457) << "0.4567";
    EXPECT_EQ(w.ScrollBars[0]->toolTip(), "Param 0");
    EXPECT_EQ(w.Labels[0]->text(), "0.457 [dB]");
    EXPECT_EQ(w.ScrollBars[1]->y() - w.ScrollBars[0]->y(), 19);
    SaveShot(w.grab().toImage(), "generic-sliders");

    w.ScrollBars[1]->setValue(250);
    EXPECT_FLOAT_EQ(p.GetParameter(1), 0.25f);
    EXPECT_EQ(w.Values[1]->text(), "0.250");
    // The slider still moves to 900 with the flag up, but the parameter keeps the 0.25 of the step
    // before.
    w.Updating = true;
    w.ScrollBars[1]->setValue(900);
    EXPECT_FLOAT_EQ(p.GetParameter(1), 0.25f) << "while Updating nothing goes to the plug-in";
}

TEST_F(VstEditorWindow, ProcessModeOfAnInstrumentIsFixedAndOfABusEffectFollowsItsSlot)
{
    vst::TVstPlugIn& synth = panel->VstHost->VstPlugIns().Add();
    ASSERT_TRUE(synth.Load(vsttest::Fixture("synth")) && synth.Open());
    ASSERT_TRUE(synth.isSynth);
    vst::EditorLink().CreateVSTEditor(synth, -1, -1, -1);
    ui::TVSTEWindow& s = Window(&synth);
    EXPECT_TRUE(s.cbActive->isChecked());
    EXPECT_FALSE(s.cbActive->isEnabled());
    EXPECT_TRUE(s.rbReplace->isChecked());
    EXPECT_FALSE(s.rbReplace->isEnabled());
    EXPECT_FALSE(s.rbMix->isEnabled());
    EXPECT_TRUE(s.cbLockProg->isEnabled());
    EXPECT_TRUE(s.cbForceMidi0->isEnabled());
    EXPECT_EQ(vst::EditorLink().MixChecked(synth), false) << "an instrument's window replaces";
    EXPECT_GE(s.width(), 385);

    vst::TVstPlugIn* gain = Effect("gain", false, false);
    ASSERT_TRUE(gain);
    ui::TVSTEWindow& g = Window(gain);
    // Effect() made the window before its slot existed, so the slot's state, inactive and mixing,
    // can only reach the controls when the window is shown.
    g.show(); // the slot came after the window
    EXPECT_FALSE(g.cbActive->isChecked());
    EXPECT_TRUE(g.rbMix->isChecked());
    EXPECT_FALSE(g.cbLockProg->isEnabled());
    int bus = 0, slot = 0;
    // Asserted because bus and slot mean something only when the window's plug-in was found in a
    // chain.
    ASSERT_TRUE(g.FindBusSlot(bus, slot));
    EXPECT_EQ(bus, 1);
    QTest::mouseClick(g.cbActive, Qt::LeftButton);
    EXPECT_TRUE(panel->Rack->buses.Chain(1)[0].chk);
    g.rbReplace->click();
    EXPECT_TRUE(panel->Rack->buses.Chain(1)[0].replace);
    EXPECT_GE(arrChanges, 2);
    // setChecked() emits toggled but not clicked, so a handler for the user's clicks does not run.
    // The box is now clear while the slot stays active.
    g.cbActive->setChecked(false); // by code: nothing happens
    EXPECT_TRUE(panel->Rack->buses.Chain(1)[0].chk);
}

TEST_F(VstEditorWindow, ForcingChannelZeroAsksUntilIgnoredAndReachesEveryTrackOfTheInstrument)
{
    vst::TVstPlugIn& synth = panel->VstHost->VstPlugIns().Add();
    ASSERT_TRUE(synth.Load(vsttest::Fixture("synth")) && synth.Open());
    // Only tracks 1 and 3 play the instrument, with track 2 between them left without one. A
    // change that stopped at the first match or at the gap would miss track 3.
    song::NumTracks = song::NumMidiTracks = 3;
    song::Tracks[1].VSTInstrument = song::Tracks[3].VSTInstrument = &synth;
    song::Tracks[1].VSTIMustBeChnlZero = song::Tracks[3].VSTIMustBeChnlZero = true;
    vst::EditorLink().CreateVSTEditor(synth, -1, -1, -1);
    ui::TVSTEWindow& w = Window(&synth);
    w.show();
    EXPECT_TRUE(w.cbForceMidi0->isChecked()) << "shown from the tracks";
    {
        // The answers are used up in order. The flag starts on, so the three clicks give off, on,
        // off; the first two ask and get Ok and Ignore, and the third changes the tracks without
        // asking.
        ScriptedAnswers answers({Answer::Ok, Answer::Ignore});
        w.cbForceMidi0->click();
        EXPECT_FALSE(song::Tracks[1].VSTIMustBeChnlZero);
        EXPECT_FALSE(song::Tracks[3].VSTIMustBeChnlZero);
        w.cbForceMidi0->click();
        w.cbForceMidi0->click();
    }
    ASSERT_EQ(MessageBoxes::Shown().size(), 2u) << "not again once ignored";
    EXPECT_EQ(MessageBoxes::Shown()[0].caption, "Check to force all MIDI events to channel 0.");
    EXPECT_EQ(MessageBoxes::Shown()[0].text, "NOTE: Some VST Instruments require this in order to play.");
    EXPECT_FALSE(song::Tracks[3].VSTIMustBeChnlZero);

    // Unlocking a locked instrument without MIDI program names asks first.
    song::Tracks[1].VSTILockedProg = song::Tracks[3].VSTILockedProg = true;
    // The lock flags were set behind the window's back. Hiding and showing it makes it read them
    // from the tracks again.
    w.hide();
    w.show();
    EXPECT_TRUE(w.cbLockProg->isChecked());
    {
        // Qt toggles a check box before it reports the click, so after a No the box has to be set
        // back as well as the tracks left alone.
        ScriptedAnswers answers({Answer::No});
        w.cbLockProg->click();
    }
    EXPECT_TRUE(w.cbLockProg->isChecked());
    EXPECT_TRUE(song::Tracks[1].VSTILockedProg);
    {
        ScriptedAnswers answers({Answer::Yes});
        w.cbLockProg->click();
    }
    EXPECT_FALSE(song::Tracks[3].VSTILockedProg);
}

TEST_F(VstEditorWindow, EscAfterACancelledPickerKeepsTheWindowASecondEscClosesIt)
{
    vst::TVstPlugIn* p = Effect("gain");
    ui::TVSTEWindow& w = Window(p);
    w.show();
    ASSERT_TRUE(w.btnProgram->isEnabled());
    // The picker runs its own event loop inside btnProgramClick, so the key press must be queued
    // before that call; the timer fires once the loop is running.
    QTimer::singleShot(0, [] {
        banks::ui::TfBankPreset* picker = banks::ui::fBankPreset(nullptr);
        EXPECT_EQ(picker->Count(), 3);
        QTest::keyClick(picker->ListBox, Qt::Key_Escape);
    });
    w.btnProgramClick();
    EXPECT_TRUE(w.donotclose);
    // Esc was pressed in the picker, but its release can reach this window once the picker has
    // closed. The first release only uses up donotclose, and the second one closes the window.
    QTest::keyRelease(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
    QTest::keyRelease(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(VstEditorWindow, PickingAProgramShowsItAndAnAmpersandStaysVisible)
{
    vst::TVstPlugIn* p = Effect("gain");
    ui::TVSTEWindow& w = Window(p);
    w.show();
    QTimer::singleShot(0, [] {
        banks::ui::TfBankPreset* picker = banks::ui::fBankPreset(nullptr);
        QListWidget* list = picker->ListBox;
        // The row is found by its text. The click goes to the viewport because item views take
        // mouse events there, and visualItemRect gives viewport coordinates.
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text().contains("Mute"))
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
    });
    w.btnProgramClick();
    // Programs count from 0, so "Mute" is the third one. The choice has to arrive in the plug-in,
    // on the button, in the shown index and in the bus row's text.
    EXPECT_EQ(p->GetProgram(), 2);
    EXPECT_EQ(w.btnProgram->text(), "Mute");
    EXPECT_EQ(p->Programs.shown, 2);
    EXPECT_EQ(arrChanges, 1);
    EXPECT_EQ(panel->Rack->buses.SlotText(panel->Rack->buses.Chain(1)[0]), "cvtest-gain [1] (Mute)");

    // Qt reads a single ampersand in a button's text as the mark of a shortcut key and does not
    // draw it, so the caption has to double it.
    p->SetProgramName("Rock & Roll");
    w.UpdateProgramCaption();
    EXPECT_EQ(w.btnProgram->text(), "Rock && Roll") << "shown with its ampersand";
}

TEST_F(VstEditorWindow, AChangedParameterOrARenameMarksTheProgramAndTheArrangement)
{
    arrLoaded = true;
    vst::TVstPlugIn* p = Effect("gain");
    ui::TVSTEWindow& w = Window(p);
    w.show();
    // The watch's tick is called directly, so the test needs no waiting. The title is checked
    // after a tick, not right after the change itself.
    w.Timer1Timer();
    EXPECT_EQ(w.windowTitle(), "cvtest-gain [1]");
    EXPECT_FALSE(vst::EditorLink().HasUnsavedProgs(*p));
    w.ScrollBars[0]->setValue(300);
    w.Timer1Timer();
    EXPECT_EQ(w.windowTitle(), "cvtest-gain [1] - Program has changed");
    EXPECT_EQ(arrChanges, 1);
    EXPECT_TRUE(vst::EditorLink().HasUnsavedProgs(*p));
    EXPECT_TRUE(panel->Rack->buses.VSTHasChanged());

    platform::MemIniFile arr(arrFile);
    // Storing the programs clears the changed state for both the plug-in and the buses, and the
    // next tick takes the suffix off the title.
    vst::EditorLink().SaveProgsNow(*p, arr);
    EXPECT_FALSE(panel->Rack->buses.VSTHasChanged());
    w.Timer1Timer();
    EXPECT_EQ(w.windowTitle(), "cvtest-gain [1]");

    nextName = "Warm";
    w.btnNameClick();
    EXPECT_EQ(p->GetProgramName(), "Warm");
    // No parameter has moved since the save above, so this mark can only come from the new name.
    EXPECT_TRUE(p->Programs[0].changed) << "a rename alone is stored";
    vst::EditorLink().SaveProgsNow(*p, arr);
    // The section is made from the plug-in's name, its instance 1 and program 0. It is read from
    // the same ini object that was just filled, so this does not depend on the file being written.
    EXPECT_EQ(arr.ReadString(vst::ProgramSection("cvtest-gain", 1, 0), "Name", ""), "Warm");
}

TEST_F(VstEditorWindow, ProgramFilesAreProposedSavedOfferedAsDefaultAndStoredDataDeleted)
{
    arrLoaded = true;
    vst::TVstPlugIn* p = Effect("gain");
    ui::TVSTEWindow& w = Window(p);
    w.show();
    QString proposed, folder;
    // The save request is answered without an extension, so the file found at "mine.fxp" shows
    // that the window appended it. The load request gets the full name.
    const std::string fxp = (dir / "mine").string();
    // After the scripted answers, which answer file requests themselves otherwise.
    auto answerFiles = [&] {
        MessageBoxes::SetFileAnswerer([&](const platform::qt::FileRequest& r) {
            proposed = r.fileName;
            folder = r.folder;
            return r.save ? QString::fromStdString(fxp) : QString::fromStdString(fxp + ".fxp");
        });
    };
    {
        ScriptedAnswers answers({Answer::Yes});
        answerFiles();
        w.btnSaveProgClick();
    }
    EXPECT_EQ(proposed, "cvtest-gain-(Unity)");
    EXPECT_EQ(folder.toStdString(), song::ArrPath);
    ASSERT_TRUE(std::filesystem::exists(fxp + ".fxp")) << "the default extension";
    EXPECT_EQ(w.stProgFile->text(), "mine.fxp");
    // The key is the program's index, 0, and the value ends with the file's path and the program's
    // name, parted by bars. A new ini object reads it, so the entry must already be on disk.
    EXPECT_EQ(platform::MemIniFile(arrFile).ReadString(vst::DefaultFxpSection("cvtest-gain", 1), "0", ""),
              "1|" + fxp + ".fxp|Unity");
    EXPECT_TRUE(w.btnDeleteprog->isEnabled());

    // Moves the parameter away from 1.0, so that the 1.0 read after loading can only come from the
    // file.
    p->SetParameter(0, 0.1f);
    {
        ScriptedAnswers answers({Answer::No});
        answerFiles();
        w.btnEffsFileClick();
    }
    EXPECT_EQ(proposed.toStdString(), fxp + ".fxp") << "the program's default file";
    EXPECT_FLOAT_EQ(p->GetParameter(0), 1.0f) << "loaded from the file";

    {
        ScriptedAnswers answers({Answer::Ok});
        w.btnDeleteprogClick();
    }
    EXPECT_FALSE(platform::MemIniFile(arrFile).ValueExists(vst::DefaultFxpSection("cvtest-gain", 1), "0"));
    EXPECT_FALSE(w.btnDeleteprog->isEnabled());
    // Boxes shown earlier in this test are still in the list, so only the last one is compared.
    EXPECT_EQ(MessageBoxes::Shown().back().text.toStdString(),
              "The original parameters will be restored after you restart Corvalune2! NOTE: Externally saved "
              "\"*.fxp\" files were NOT deleted.");
}

TEST_F(VstEditorWindow, DockingMovesTheWindowIntoThePageAndFloatingBringsItBack)
{
    vst::TVstPlugIn* p = Effect("gain");
    ui::TVSTEWindow& w = Window(p);
    // The place is stored before docking. It has to stay 40, 60 while the window sits in the page,
    // because floating puts the window back there.
    vst::EditorLink().PlaceEditor(*p, 40, 60);
    w.show();
    w.FitIn_tabPresetData();
    EXPECT_TRUE(w.Docked());
    EXPECT_EQ(w.parentWidget(), &page);
    // Remembers that the window was showing when it was docked, and it is visible again after
    // floating.
    EXPECT_TRUE(w.WasVisible);
    EXPECT_LT(w.FlowPanel1->width(), w.width() / 2 + 200) << "the groups stand on the left";
    EXPECT_EQ(vst::EditorLink().Place(*p)->left, 40);
    w.ShowAsWindow();
    EXPECT_FALSE(w.Docked());
    EXPECT_TRUE(w.isWindow());
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.pos(), QPoint(40, 60));
}

TEST_F(VstEditorWindow, AWindowNeverPlacedFirstShowsOverTheMainWindowAndNotOnTopOfDialogs)
{
    QWidget main;
    main.setGeometry(300, 200, 1000, 700);
    main.show();
    // Set before Effect() makes the window, because the owner becomes its Qt parent, and a parent
    // deletes its children when it goes.
    ui::EditorHooks().owner = &main;
    vst::TVstPlugIn* p = Effect("gain");
    ASSERT_TRUE(p);
    ui::TVSTEWindow& w = Window(p);
    EXPECT_EQ(vst::EditorLink().Place(*p)->left, -1) << "no place to store yet";
    w.show();
    EXPECT_TRUE(w.isWindow());
    EXPECT_EQ(w.parentWidget(), &main);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(main.frameGeometry().contains(w.frameGeometry().center())) << "over the main window";
    // Docked and floated again: where it was shown.
    const QPoint shown = w.pos();
    w.FitIn_tabPresetData();
    // A window placed only by being shown has now been given a real place: the stored left edge
    // changes from -1 to the shown position.
    w.ShowAsWindow();
    EXPECT_EQ(w.pos(), shown);
    EXPECT_EQ(vst::EditorLink().Place(*p)->left, shown.x());
    vst::EditorLink().CloseEditor(*p); // the window goes before its owner here
    ui::EditorHooks().owner = nullptr;
}

TEST_F(VstEditorWindow, HidingTheLastVisibleWindowHidesTheKeyboardInKeyboardMode)
{
    vst::TVstPlugIn* a = Effect("gain");
    vst::TVstPlugIn* b = Effect("params30");
    Window(a).show();
    Window(b).show();
    keyboardMode = keyboardShown = true;
    // Only the hideKeyboard hook clears keyboardShown, so the flag tells whether the window asked
    // for it. Hiding the first of two windows must not.
    Window(a).hide();
    EXPECT_TRUE(keyboardShown) << "another window still shows";
    Window(b).hide();
    EXPECT_FALSE(keyboardShown);
}

// ---- The plug-ins' own editors on a real X display ---------------------------------------------

namespace {

bool OnXDisplay()
{
    // Both conditions are needed: the variable marks the child run, and only the xcb platform has
    // the real X windows that plug-in editors are embedded in.
    return qgetenv("CV_X11_CHILD") == "1" && QGuiApplication::platformName() == "xcb";
}

// What the X server shows of a window, its child windows (the plug-in's editor) included.
QImage Shot(QWidget& w)
{
    QScreen* screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    return screen->grabWindow(w.winId()).toImage();
}

// Pumps events until `done` holds (the editors paint and resize through the X server); the deadline
// only catches a hang.
template <class Done> void WaitFor(Done done)
{
    // The outcome of the wait is dropped, so callers check the condition again afterwards; a
    // timeout then shows up as a failed expectation.
    platform::qt::WaitPumping(done, 20, 60000);
}

// A picture with more than a handful of colours in the area: something was painted there.
bool Painted(const QImage& image, const QRect& area)
{
    QSet<QRgb> colours;
    // Clipping to the picture keeps pixel() within valid coordinates. An area wholly outside
    // leaves no pixels to visit and counts as not painted.
    const QRect r = area.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); y += 3)
        for (int x = r.left(); x <= r.right(); x += 3)
            colours.insert(image.pixel(x, y));
    return colours.size() > 8;
}

// Stands in for the engine: processes the plug-in on a thread of its own until stopped.
class Processing
{
  public:
    // The thread starts while the object is being built and uses blocks and stop_ at once, so
    // thread_ must stay the last member: members are initialised in the order of their
    // declaration.
    explicit Processing(vst::TVstPlugIn& p) : thread_([this, &p] {
        std::vector<float> inL(256, 0.1f), inR(256, 0.1f), outL(256), outR(256);
        float* in[2] = {inL.data(), inR.data()};
        float* out[2] = {outL.data(), outR.data()};
        while (!stop_.load()) {
            p.ProcessReplacing(in, out, 256);
            blocks.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    })
    {
    }
    ~Processing()
    {
        // The flag has to be set before the join, or the loop would not end. Without the join,
        // destroying a running std::thread would terminate the program. The plug-in must outlive
        // this object.
        stop_ = true;
        thread_.join();
    }
    std::atomic<int> blocks{0};

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST_F(VstEditorWindow, X11ChildEditorFixtureGetsTheWindowAndSetsItsSize)
{
    if (!OnXDisplay()) GTEST_SKIP() << "runs on the X display its parent starts";
    vst::TVstPlugIn& p = panel->VstHost->VstPlugIns().Add();
    ASSERT_TRUE(p.Load(vsttest::Fixture("editor")) && p.Open());
    {
        // The inner scope destroys the window before the fixture's count of closed editors is read
        // below.
        ui::TVSTEWindow w;
        w.CreateEditor(&p);
        w.show();
        WaitFor([&] { return w.EditorOpen && w.EditorHost()->size() == QSize(420, 260); });
        ASSERT_TRUE(w.UsesOwnEditor());
        ASSERT_TRUE(w.EditorOpen);
        auto parent = vsttest::FixtureExport<unsigned long (*)()>("editor", "cvtest_editor_parent");
        ASSERT_TRUE(parent);
        // The fixture reports the window handle it was given, which must be the host widget's and
        // not that of the outer window.
        EXPECT_EQ(parent(), static_cast<unsigned long>(w.EditorHost()->winId()));
        EXPECT_EQ(w.EditorHost()->size(), QSize(420, 260));
        EXPECT_EQ(w.width(), 420) << "the editor's width";
        EXPECT_EQ(w.ScrollBox1->height(), 260) << "the editor's height below the groups";
        const QImage shot = Shot(w);
        EXPECT_EQ(shot.pixel(w.ScrollBox1->geometry().center()), shot.pixel(w.ScrollBox1->x() + 5, w.ScrollBox1->y() + 5))
            << "one colour: the fixture's own window";

        // The plug-in asks for another size: the host says yes and the area follows.
        auto request = vsttest::FixtureExport<intptr_t (*)(int, int)>("editor", "cvtest_editor_request_size");
        ASSERT_TRUE(request);
        EXPECT_EQ(request(500, 300), 1);
        // The plug-in gets its yes at once, but the new size may only arrive with later events, so
        // it is waited for.
        WaitFor([&] { return w.EditorHost()->size() == QSize(500, 300); });
        EXPECT_EQ(w.EditorHost()->size(), QSize(500, 300));
        EXPECT_EQ(w.width(), 500);
    }
    auto closes = vsttest::FixtureExport<int (*)()>("editor", "cvtest_editor_closes");
    EXPECT_EQ(closes(), 1) << "the window closes the editor before it goes";

    // A plug-in that knows its size only once its editor is open.
    vst::TVstPlugIn& late = panel->VstHost->VstPlugIns().Add();
    ASSERT_TRUE(late.Load(vsttest::Fixture("lateeditor")) && late.Open());
    ui::TVSTEWindow w;
    w.CreateEditor(&late);
    w.show();
    // This size cannot be known when the window is made, so the host area has to follow once the
    // editor is open.
    WaitFor([&] { return w.EditorHost()->size() == QSize(300, 200); });
    EXPECT_EQ(w.EditorHost()->size(), QSize(300, 200));
}

TEST_F(VstEditorWindow, X11ChildRealEditorsPaintAndSurviveDockingWhileProcessing)
{
    if (!OnXDisplay()) GTEST_SKIP() << "runs on the X display its parent starts";
    const std::vector<std::pair<std::string, const char*>> plugIns = {
        {std::string(vsttest::kLxvstFolder) + "DragonflyRoomReverb-vst.so", "dragonfly"},
        {std::string(vsttest::kLspFolder) + "comp-delay-stereo.so", "lsp"},
    };
    page.resize(1000, 560);
    page.show();
    for (const auto& [file, name] : plugIns) {
        SCOPED_TRACE(file);
        if (!std::filesystem::exists(file)) {
            // A plug-in that is not installed fails the test instead of skipping it, but the loop
            // still goes on to the next one.
            ADD_FAILURE() << "not installed: " << file;
            continue;
        }
        vst::TVstPlugIn& p = panel->VstHost->VstPlugIns().Add();
        ASSERT_TRUE(p.Load(file) && p.Open());
        p.SetSampleRate(44100);
        // The block size matches the 256 samples that Processing passes on each call, and it is
        // set before the plug-in is switched on.
        p.SetBlockSize(256);
        p.MainsChanged(true);
        vst::EditorLink().CreateVSTEditor(p, 20, -1, 20);
        ui::TVSTEWindow& w = Window(&p);
        w.show();
        QImage shot;
        WaitFor([&] {
            // The picture is taken inside the condition, so the one checked and saved afterwards
            // is the same one that ended the wait.
            shot = Shot(w);
            return w.EditorOpen && Painted(shot, QRect(w.ScrollBox1->pos(), w.EditorHost()->size()));
        });
        ASSERT_TRUE(w.UsesOwnEditor());
        ASSERT_TRUE(w.EditorOpen);
        const QRect editorArea(w.ScrollBox1->pos(), w.EditorHost()->size());
        EXPECT_TRUE(Painted(shot, editorArea)) << "the editor painted";
        SaveShot(shot, (std::string(name) + "-floating").c_str());

        // Local to the loop body, so its thread is stopped and joined before the next plug-in
        // starts, also when an assertion leaves the test early.
        Processing processing(p);
        // Each round docks, floats, closes and shows the window again while the other thread keeps
        // processing. The pumping in between lets the X server's events arrive, and the editor
        // must be open after each change.
        for (int round = 0; round < 10; ++round) {
            w.FitIn_tabPresetData();
            platform::qt::PumpFor(60);
            ASSERT_TRUE(w.Docked());
            ASSERT_TRUE(w.EditorOpen);
            w.ShowAsWindow();
            platform::qt::PumpFor(60);
            ASSERT_FALSE(w.Docked());
            w.close();
            platform::qt::PumpFor(30);
            w.show();
            platform::qt::PumpFor(30);
            ASSERT_TRUE(w.EditorOpen);
        }
        w.FitIn_tabPresetData();
        platform::qt::PumpFor(1000);
        SaveShot(Shot(page), (std::string(name) + "-docked").c_str());
        w.ShowAsWindow();
        WaitFor([&] {
            shot = Shot(w);
            // With a pause of 2 ms after each block, more than 50 blocks mean at least 100 ms of
            // processing alongside the window changes.
            return processing.blocks.load() > 50 &&
                   Painted(shot, QRect(w.ScrollBox1->pos(), w.EditorHost()->size()));
        });
        EXPECT_TRUE(Painted(shot, QRect(w.ScrollBox1->pos(), w.EditorHost()->size()))) << "still painting";
        EXPECT_GT(processing.blocks.load(), 50);
        w.hide(); // out of the next plug-in's pictures
        platform::qt::PumpFor(50);
    }
}

TEST(VstEditorX11Slow, OwnEditorsOnAVirtualDisplay)
{
    // The child run is marked by this variable; without the check, this test could start another
    // display from inside the child.
    if (qgetenv("CV_X11_CHILD") == "1") GTEST_SKIP() << "the child part";
    if (!std::filesystem::exists("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is missing";
    App();
    // With GLX for the editors that draw with OpenGL.
    const testsupport::ChildRun run =
        testsupport::RunOnPrivateXvfb("VstEditorWindow.X11Child*", 600000, {"+extension", "GLX"});
    const std::string& log = run.log;
    ASSERT_TRUE(run.started) << log;
    ASSERT_TRUE(run.finished) << log;
    EXPECT_EQ(run.exitCode, 0) << log;
    // Skipped tests also end with exit code 0, so the log must show two passed tests and no
    // skipped one. The 2 is the number of tests whose names start with X11Child, and another such
    // test changes it.
    EXPECT_NE(log.find("[  PASSED  ] 2 tests"), std::string::npos) << log;
    EXPECT_EQ(log.find("SKIPPED"), std::string::npos) << log;
}
