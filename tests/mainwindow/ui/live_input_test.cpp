// Live MIDI input mode of the main window: the record button's switch on and off, the temporary
// tracks, a keyboard engine that runs first, live-input arrangements and a run that ends by itself.
#include "main_form_fixture.h"

#include "engine/Render.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/ui/LiveEngine.h"
#include "mainwindow/ui/LiveInput.h"
#include "song/MidiIO.h"

#include <QAction>
#include <QTabWidget>
#include <QToolButton>

using namespace mainwindow::ui;

namespace {

// Switches live MIDI input on and off in a real main window and checks the track table, the
// engine's mode, the record button and the pages. LiveWindow writes the input ports to the
// settings, starts the window, installs live input and then puts a two-track song into memory. The
// render thread, the tracks and the song's file flags are shared by the process, so the destructor
// stops the engine and resets them while the window still exists. Each test makes its own
// LiveWindow, because the ports come from the settings file.
struct LiveWindow
{
    explicit LiveWindow(const std::string& name, const std::string& ports) : tree(name)
    {
        const std::string bank = tree.Folder("banks") + "bank.sf2";
        std::ofstream(bank) << "RIFF";
        // The port lines are placed under Options, so the caller passes complete "key=value"
        // lines. The file has to be written before Start.
        tree.WriteIni("[Files]\nDefault SoundFont=" + bank + "\nLast 2=-\n[Options]\n" + ports +
                      "\nSmall Buffer Size=0\nSmall Buffer Number=2\n");
        form = tree.Start();
        live = InstallLiveInput(*form);
        // Put in place last, after the window has started, so that starting up cannot replace it.
        Song({0, 3});
    }
    ~LiveWindow()
    {
        TLiveEngine::Instance().StopAndWait(10000);
        mainwindow::SongFiles.LiveInputArrangement = false;
        song::ResetTracksForOpen();
    }
    // Fills the track table directly without opening a file. The number of channels given is the
    // number of tracks.
    static void Song(std::initializer_list<int> channels)
    {
        song::ResetTracksForOpen();
        int t = 0;
        for (int ch : channels) {
            // The index is raised before use because tracks count from 1.
            auto& tr = song::Tracks[++t];
            tr.TrName = "song " + std::to_string(t);
            tr.MidiChnl = int8_t(ch);
            tr.Play = tr.Active = true;
        }
        song::NumTracks = song::NumMidiTracks = t;
        // Only a name, with no file behind it. It is what the tests expect the window to show
        // again once live input is off.
        song::MidiIO->Filename = "/songs/song.mid";
    }
    static engine::PlayModes Mode()
    {
        // The pointer is read once, so the null check and the use are about the same value even if
        // the engine thread changes it in between. No engine counts as not playing.
        engine::TRender* r = engine::RenderThread.load();
        return r ? r->PlayMode.load() : engine::PlayModes::NotPlaying;
    }

    MainFormTree tree;
    std::unique_ptr<TMainForm> form;
    TLiveInput* live = nullptr;
};

} // namespace

TEST(LiveInputWindow, SwitchingOnAndOff)
{
    struct Case
    {
        const char* ports;
        int tracks; // while on, with the song's two tracks on channels 0 and 3
    };
    // Each different device gives 16 tracks, one per channel, and -1 means no device. Two devices
    // therefore give 32, while the same device chosen twice stays at 16.
    const Case cases[] = {
        {"MidiInputPort0=0\nMidiInputPort1=-1", 16},
        {"MidiInputPort0=1\nMidiInputPort1=3", 32},
        {"MidiInputPort0=2\nMidiInputPort1=2", 16}, // the same device counts once
    };
    for (const Case& c : cases) {
        LiveWindow w("live_input_switch", c.ports);
        ASSERT_NE(w.live->btnRecord, nullptr);
        // Kept to check that switching off brings back the same caption, whatever it was.
        const QString caption = w.live->btnRecord->text();
        w.live->btnRecordClick(true);
        EXPECT_TRUE(w.live->On()) << c.ports;
        EXPECT_EQ(song::NumTracks, c.tracks) << c.ports;
        // The song's own tracks stay in places 1 and 2 with channels 0 and 3. The added tracks
        // take the free channels from the lowest up, so track 3 gets channel 1, and 2 plus 14
        // makes the 16.
        EXPECT_EQ(song::Tracks[3].MidiChnl, 1);
        EXPECT_EQ(w.Mode(), engine::PlayModes::LiveMidiInput);
        EXPECT_EQ(w.live->btnRecord->text(), "Turn MIDI Input OFF");
        // The file name is taken away while the mode is on and comes back when it ends.
        EXPECT_TRUE(w.form->MidiFileName.empty());
        EXPECT_FALSE(w.form->PageControl()->isTabEnabled(int(MainPage::PianoRoll)));
        EXPECT_EQ(w.form->PageControl()->currentIndex(), int(MainPage::PlugAndPlay));

        w.live->ActivateMidiInput->trigger(); // Ctrl+I switches off the same way
        EXPECT_FALSE(w.live->On());
        // Checked without waiting, so switching off must not return before the engine has ended.
        EXPECT_EQ(engine::RenderThread.load(), nullptr);
        EXPECT_EQ(song::NumTracks, 2);
        EXPECT_EQ(song::NumMidiTracks, 2);
        EXPECT_EQ(w.form->MidiFileName, "/songs/song.mid");
        EXPECT_EQ(w.live->btnRecord->text(), caption);
        EXPECT_TRUE(w.live->btnRecord->isEnabled());
        EXPECT_TRUE(w.form->PageControl()->isTabEnabled(int(MainPage::PianoRoll)));
    }
}

// Ctrl+I is the Play menu's "Activate Midi Input" and the tracks page's "Inactivate all events in
// track(s)": one item at a time has it, so the key is never ambiguous.
TEST(LiveInputWindow, CtrlIBelongsToOneItemAtATime)
{
    LiveWindow w("live_input_key", "MidiInputPort0=0\nMidiInputPort1=-1");
    QAction* inactivate = w.form->findChild<QAction*>("InactivateTrack");
    ASSERT_NE(inactivate, nullptr);
    const QKeySequence ctrlI(Qt::CTRL | Qt::Key_I);
    // Checks that exactly one of the two items holds the key and names it. Text is returned so
    // that a failure message shows the owner.
    auto owner = [&] {
        const bool input = w.live->ActivateMidiInput->shortcut() == ctrlI;
        const bool tracks = inactivate->shortcut() == ctrlI;
        EXPECT_NE(input, tracks) << "exactly one item has the key";
        return input ? "input" : "tracks";
    };
    for (int page = 0; page < 4; ++page) {
        w.form->SetActivePage(page);
        EXPECT_STREQ(owner(), page == int(MainPage::PlugAndPlay) ? "tracks" : "input") << page;
    }
    // Starts away from the tracks page, so that the move to it comes from switching the input on.
    w.form->SetActivePage(int(MainPage::Files));
    w.live->ActivateMidiInput->trigger(); // on, and on the tracks page
    ASSERT_TRUE(w.live->On());
    // On the tracks page the other item normally has the key, but a running input takes
    // precedence. After switching off, the rule for the page applies again.
    EXPECT_STREQ(owner(), "input") << "the key that switched the input on switches it off";
    w.live->ActivateMidiInput->trigger();
    EXPECT_FALSE(w.live->On());
    EXPECT_STREQ(owner(), "tracks");
}

TEST(LiveInputWindow, NoPortNoMode)
{
    LiveWindow w("live_input_none", "MidiInputPort0=-1\nMidiInputPort1=-1");
    w.live->btnRecordClick(true);
    // With both ports at -1 the click has no effect: no engine starts and no tracks are added.
    EXPECT_FALSE(w.live->On());
    EXPECT_EQ(engine::RenderThread.load(), nullptr);
    EXPECT_EQ(song::NumTracks, 2);
}

TEST(LiveInputWindow, KeyboardEngineEndsFirst)
{
    LiveWindow w("live_input_keyboard", "MidiInputPort0=0\nMidiInputPort1=-1");
    // A keyboard engine already runs when the button is clicked. There is one render thread
    // pointer, so that engine has to end before the live one can take its place.
    ASSERT_NE(TLiveEngine::Instance().Start(engine::PlayModes::PlayKeyboard), nullptr);
    EXPECT_EQ(w.Mode(), engine::PlayModes::PlayKeyboard);
    w.live->btnRecordClick(true);
    EXPECT_TRUE(w.live->On());
    EXPECT_EQ(w.Mode(), engine::PlayModes::LiveMidiInput);
    w.live->btnRecordClick(true);
}

TEST(LiveInputWindow, LiveInputArrangementKeepsItsTracks)
{
    LiveWindow w("live_input_arrangement", "MidiInputPort0=0\nMidiInputPort1=-1");
    // Must be set before the click. With the same port the song would otherwise grow to 16 tracks;
    // an arrangement made for live input keeps its own two, and they are still there after
    // switching off.
    mainwindow::SongFiles.LiveInputArrangement = true;
    w.live->btnRecordClick(true);
    EXPECT_TRUE(w.live->On());
    EXPECT_EQ(song::NumTracks, 2);
    w.live->btnRecordClick(true);
    EXPECT_EQ(song::NumTracks, 2);
}

TEST(LiveInputWindow, ARunThatEndsByItselfSwitchesTheModeOff)
{
    LiveWindow w("live_input_end", "MidiInputPort0=0\nMidiInputPort1=-1");
    w.live->btnRecordClick(true);
    ASSERT_TRUE(w.live->On());
    // Stops the engine directly, without going through the button, as if the run had ended by
    // itself.
    engine::RenderThread.load()->Stop();
    // The window learns of the end while events are handled, so the test has to keep the event
    // loop going until the mode is off.
    platform::qt::WaitPumping([&] { return !w.live->On(); }, 5, 10000);
    EXPECT_FALSE(w.live->On());
    // The temporary tracks are removed on this way out too, just as after a click on the button.
    EXPECT_EQ(song::NumTracks, 2);
    EXPECT_TRUE(w.live->btnRecord->isEnabled());
}
