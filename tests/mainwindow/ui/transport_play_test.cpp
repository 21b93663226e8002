// Playing the demo song through the main window's transport: to a file, to the speakers (the null
// device here), pause and continue, stop in the middle, the refusals, and the lock-down of the
// window while a song plays.
#include "transport_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

using mainwindow::ui::PlaySender;
using platform::qt::Answer;
using platform::qt::MessageBoxes;

// A complete render to a file, checked at three points: while it plays, in the file it leaves, and
// in the window once the transport is idle. WaitIdle separates the last two from the first, since
// the click starts the render but does not wait for its end.
TEST_F(TransportFixture, PlayToFileWritesAWavAndComesBackIdle)
{
    OpenDemo();
    const QString out = QString::fromStdString(tree->Folder("out")) + "demo.wav";
    AnswerSaveAudio(out);
    bool sawPlaying = false;
    // The timer is queued before the click and fires when events are next handled, which puts
    // these checks in the middle of the play. sawPlaying proves afterwards that they ran at the
    // right moment.
    QTimer::singleShot(0, form.get(), [&] {
        sawPlaying = transport->IsPlaying;
        // The button that started the play turns into the stop button and stays enabled, while the
        // other ways to start, open or edit are locked. The actions follow the same rule.
        EXPECT_EQ(Button("btnPlayToFile")->text(), "Stop playing");
        EXPECT_TRUE(Button("btnPlayToFile")->isEnabled());
        EXPECT_FALSE(Button("btnPlayToLine")->isEnabled());
        EXPECT_FALSE(Button("btnOpenDlg")->isEnabled());
        EXPECT_FALSE(form->findChild<QPushButton*>("btnNewTrack")->isEnabled());
        EXPECT_TRUE(transport->Action("StopPlaying")->isEnabled());
        EXPECT_FALSE(transport->Action("PlaytoFile")->isEnabled());
    });
    Button("btnPlayToFile")->click();
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(sawPlaying);
    ExpectIdle();
    // Codec, rate and channels: 16-bit samples, 44100 Hz, stereo, which is what the dialog gives
    // when its bit depth is left alone.
    EXPECT_EQ(Probe(out), "pcm_s16le,44100,2");
    EXPECT_EQ(form->Ui().StatusPanels[0]->text(), "Done - Created file " + out) << "where the render went";
    // Captions come back as they were before the play: the file button keeps Alt+W.
    EXPECT_EQ(Button("btnPlayToFile")->text(), "Play to File\n(&Write)");
    EXPECT_EQ(Button("btnPlayToLine")->text(), "Play to &Speakers");
    EXPECT_TRUE(Button("btnOpenDlg")->isEnabled());
    EXPECT_TRUE(form->findChild<QPushButton*>("btnNewTrack")->isEnabled());
    EXPECT_FALSE(transport->Action("StopPlaying")->isEnabled());
    EXPECT_TRUE(transport->OutAudioFileName.empty());
    // The note before a single file showed once; Yes does not silence it.
    ASSERT_FALSE(MessageBoxes::Shown().empty());
    EXPECT_TRUE(MessageBoxes::Shown().front().text.startsWith("Be sure to set the Start and Stop markers"));
    // The fallback is true, so reading false shows that the key was really written as false and is
    // not just absent.
    EXPECT_FALSE(platform::MemIniFile(tree->IniFile()).ReadBool("Options", "Ign2", true));
}

// "Play to File" while a song is being opened (its plug-ins and banks not all there yet) starts
// once the open has ended, not before.
TEST_F(TransportFixture, APlayAskedForDuringAnOpenStartsWhenTheOpenHasEnded)
{
    OpenDemo();
    const QString out = QString::fromStdString(tree->Folder("out")) + "after-open.wav";
    AnswerSaveAudio(out);
    // Setting the flag by hand puts the program in the state of a running open, for as long as the
    // test wants.
    mainwindow::SongFiles.Loading = true;
    Button("btnPlayToFile")->click();
    // The pause gives a play that wrongly ignores the flag time to start and create its file
    // before the checks below.
    platform::qt::PumpFor(300);
    EXPECT_TRUE(transport->PlayWaitsForOpen());
    EXPECT_FALSE(transport->IsPlaying);
    EXPECT_EQ(transport->Engine(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(out));
    // Clearing the flag is all that happens here: the waiting play must start by itself while
    // events are pumped.
    mainwindow::SongFiles.Loading = false;
    // The file has to be awaited first. WaitIdle alone could succeed at once, because the
    // transport is also idle before the delayed play has begun.
    ASSERT_TRUE(platform::qt::WaitPumping([&] { return QFileInfo::exists(out) && !transport->IsPlaying; }, 10, 60000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(transport->PlayWaitsForOpen());
    EXPECT_EQ(Probe(out), "pcm_s16le,44100,2");
}

TEST_F(TransportFixture, BitDepthAndTypeOfTheDialogReachTheFile)
{
    OpenDemo();
    const QString out = QString::fromStdString(tree->Folder("out")) + "deep.wav";
    transport->execSaveAudio = [out](mainwindow::ui::TSaveAudioDialog& dialog) {
        dialog.selectFile(out);
        // Depth 1 must come out as pcm_s24le; with depth 0 the file would be pcm_s16le.
        dialog.SetWaveBitDepth(1);
        dialog.accept();
        return dialog.result();
    };
    platform::qt::ScriptedAnswers answers({Answer::YesToAll});
    transport->btnPlayClick(PlaySender::PlayToFile);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Probe(out), "pcm_s24le,44100,2");
    // Here the fallback is false, so true can come only from the stored answer.
    EXPECT_TRUE(platform::MemIniFile(tree->IniFile()).ReadBool("Options", "Ign2", false));
    // "Yes to All" silences the note for good.
    MessageBoxes::ClearShown();
    // Rejecting the dialog keeps the second attempt from rendering another file.
    transport->execSaveAudio = [](mainwindow::ui::TSaveAudioDialog&) { return int(QDialog::Rejected); };
    transport->btnPlayClick(PlaySender::PlayToFile);
    EXPECT_TRUE(MessageBoxes::Shown().empty());
}

TEST_F(TransportFixture, SpeakersPauseContinueAndStopInTheMiddle)
{
    OpenDemo();
    transport->btnPlayClick(PlaySender::PlayToLine);
    // No events are pumped before this check: the play must count as running when the click
    // returns.
    ASSERT_TRUE(transport->IsPlaying);
    EXPECT_EQ(transport->ButtonTag(0), 1);
    EXPECT_EQ(Button("btnPlayToLine")->text(), "Stop playing");
    EXPECT_TRUE(synth->btnPause->isEnabled());
    platform::qt::PumpFor(200);

    // PlayPauseClick is a toggle. The engine's flag, the button's state and hint, and the menu
    // action must change together, or the window would show a state the engine is not in.
    transport->PlayPauseClick();
    EXPECT_TRUE(engine::PlaybackPaused.load());
    EXPECT_TRUE(synth->btnPause->isChecked());
    EXPECT_EQ(synth->btnPause->toolTip(), "Press to continue");
    EXPECT_TRUE(transport->Action("PlayPause")->isChecked());
    platform::qt::PumpFor(300);
    EXPECT_TRUE(transport->IsPlaying); // held, not ended
    transport->PlayPauseClick();
    EXPECT_FALSE(engine::PlaybackPaused.load());
    EXPECT_EQ(synth->btnPause->toolTip(), "Press to pause");

    // The other play buttons are locked; the target's button stops the song, continuing it first.
    EXPECT_FALSE(Button("btnPlayToFile")->isEnabled());
    // The song is paused again so that the stop below starts from a held engine, which has to be
    // released before it can end.
    transport->PlayPauseClick();
    Button("btnPlayToLine")->click();
    // The short limit makes a stop that hangs on the paused engine fail quickly instead of after
    // the default 60 seconds.
    EXPECT_TRUE(WaitIdle(5000));
    ExpectIdle();
    EXPECT_FALSE(engine::PlaybackPaused.load());
    EXPECT_FALSE(synth->btnPause->isEnabled());
    EXPECT_TRUE(MessageBoxes::Shown().empty()); // stopping asks nothing, no file dialog
}

TEST_F(TransportFixture, ClickDuringAStopIsIgnored)
{
    OpenDemo();
    transport->btnPlayClick(PlaySender::PlayToLine);
    ASSERT_TRUE(transport->IsPlaying);
    bool nestedReturned = false;
    // Queued after the play has started, this fires when the stop below handles events while it
    // waits, so the second click arrives inside the first one.
    QTimer::singleShot(0, form.get(), [&] {
        transport->btnPlayClick(PlaySender::PlayToBoth); // arrives while the stop waits
        nestedReturned = true;
    });
    transport->btnPlayClick(PlaySender::PlayToLine);
    // Nothing pumps events between the stop and this check, so true means that the nested click
    // ran and returned within it.
    EXPECT_TRUE(nestedReturned);
    ASSERT_TRUE(WaitIdle(5000));
    // Had the nested click been obeyed, a new play would be under way here, or a box or dialog
    // would have come up.
    ExpectIdle();
    EXPECT_TRUE(MessageBoxes::Shown().empty());
}

TEST_F(TransportFixture, RefusalsShowTheirTextAndLeaveTheTransportIdle)
{
    OpenDemo();
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        QString text; // empty: no box
    };
    const Case cases[] = {
        {"endless loop",
         [&] {
             synth->cbLoop->setChecked(true);
             synth->SetLoopCount(0);
         },
         "It is not allowed to play to a file while looping indefinitely (Loop Count = \"oo\")"},
        {"MIDI-out track", [&] { song::Tracks[2].MidiOutPort = 1; },
         "Track 2 can not play both to Midi Out and to a file at the same time!\r\nPlease select a SoundFont "
         "or a "
         "VST instrument."},
        {"cancelled dialog", [&] { AnswerSaveAudio({}); }, {}},
    };
    // Each round first removes the obstacles of the round before, then sets its own, so a refusal
    // can be put down to one cause.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        synth->cbLoop->setChecked(false);
        for (int t = 1; t <= song::NumTracks; ++t)
            song::Tracks[t].MidiOutPort = 0;
        // The dialog would accept by default. If a refusal failed, never.wav would be written and
        // found after the loop. The cancelled case replaces this answer, so arrange has to come
        // later.
        AnswerSaveAudio(QString::fromStdString(tree->Folder("out")) + "never.wav");
        c.arrange();
        MessageBoxes::ClearShown();
        platform::qt::ScriptedAnswers answers({Answer::Yes});
        // PlayToBoth includes a file, which is what both the endless loop and the MIDI-out track
        // conflict with.
        transport->btnPlayClick(PlaySender::PlayToBoth);
        platform::qt::PumpFor(20);
        ExpectIdle();
        EXPECT_TRUE(Button("btnPlayToFile")->isEnabled());
        if (c.text.isEmpty()) continue;
        // Exactly one box also means that the note about the Start and Stop markers did not appear
        // along with the refusal.
        ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
        EXPECT_EQ(MessageBoxes::Shown().back().text, c.text);
    }
    EXPECT_FALSE(platform::FileExists(tree->Folder("out") + "never.wav"));
    // A loop count of 2 may be written.
    synth->cbLoop->setChecked(true);
    // A count of 0 meant endless in the first case; 2 is finite, so the same loop setting no
    // longer blocks the file.
    synth->SetLoopCount(2);
    for (int t = 1; t <= song::NumTracks; ++t)
        song::Tracks[t].MidiOutPort = 0;
    AnswerSaveAudio(QString::fromStdString(tree->Folder("out")) + "twice.wav");
    transport->btnPlayClick(PlaySender::PlayToFile);
    EXPECT_TRUE(transport->IsPlaying || transport->Engine());
    transport->PlayStop();
    // PlayStop must have ended the play by the time it returns, as no events are pumped in
    // between.
    EXPECT_FALSE(transport->IsPlaying);
}

TEST_F(TransportFixture, ClosingWhilePlayingStopsTheEngineFirst)
{
    OpenDemo();
    transport->btnPlayClick(PlaySender::PlayToLine);
    ASSERT_TRUE(transport->IsPlaying);
    // The close query has to agree to close and also end the engine before it returns; there is no
    // wait. The button tags are left out because a posted message clears them later.
    EXPECT_TRUE(form->FormCloseQuery());
    EXPECT_FALSE(transport->IsPlaying);
    EXPECT_EQ(engine::RenderThread.load(), nullptr);
    EXPECT_EQ(transport->Engine(), nullptr);
}

TEST_F(TransportFixture, NoSongAsksToOpenOne)
{
    form->MidiFileName.clear();
    // No declines the offer to load a song, so the click ends here without an open dialog.
    platform::qt::ScriptedAnswers answers({Answer::No});
    transport->btnPlayClick(PlaySender::PlayToLine);
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(MessageBoxes::Shown().back().text, "No midi file loaded! Do you want to load one now?");
    ExpectIdle();
}

TEST_F(TransportFixture, WindowDestroyedWhilePlayingEndsTheEngine)
{
    OpenDemo();
    transport->btnPlayClick(PlaySender::PlayToLine);
    ASSERT_TRUE(transport->IsPlaying);
    // This lets the engine get under way, so that the destructor meets a render in progress.
    platform::qt::PumpFor(100);
    delete transport;
    // TearDown deletes this pointer again, which is harmless for null but would be a double delete
    // otherwise.
    transport = nullptr;
    EXPECT_EQ(engine::RenderThread.load(), nullptr);
    // The transport was built on a reference to the window, so the window goes second, in the same
    // order as in TearDown.
    form.reset();
}

TEST_F(TransportFixture, TestModeAndSoloPlay)
{
    OpenDemo();
    ASSERT_GE(song::NumTracks, 2);
    // Test mode plays without output; its stop button is the speakers button.
    synth->btnPlayTestmode->click();
    EXPECT_EQ(transport->PlayTo, mainwindow::ui::ptTest);
    EXPECT_EQ(Button("btnPlayToLine")->text(), "Stop playing");
    EXPECT_TRUE(synth->btnPlayTestmode->isEnabled());
    // A test run ends by itself at the end of the song, so it gets the long default limit; the
    // solo play below is stopped by hand and gets 5 seconds.
    ASSERT_TRUE(WaitIdle());
    ExpectIdle();

    // Solo play from the piano roll: only the focused track plays, the flags come back at the end.
    for (int t = 1; t <= song::NumTracks; ++t)
        song::Tracks[t].Play = true;
    // The solo case is set up from three parts: the piano roll page, a hook that says solo is on,
    // and a hook that names track 2.
    form->SetActivePage(static_cast<int>(mainwindow::ui::MainPage::PianoRoll));
    transport->pianoRollSolo = [] { return true; };
    transport->focusedTrack = [] { return 2; };
    transport->btnPlayClick(PlaySender::PlayToLine);
    for (int t = 1; t <= song::NumTracks; ++t)
        EXPECT_EQ(song::Tracks[t].Play, t == 2) << t;
    // Sending the same target again stops the play, and the saved flags must be back once the
    // transport is idle.
    transport->btnPlayClick(PlaySender::PlayToLine);
    ASSERT_TRUE(WaitIdle(5000));
    for (int t = 1; t <= song::NumTracks; ++t)
        EXPECT_TRUE(song::Tracks[t].Play) << t;
    EXPECT_TRUE(transport->TrackInfoPlay.empty());
}

TEST_F(TransportFixture, PlaylistButtonsWithoutABatchEndIdle)
{
    OpenDemo();
    int built = 0;
    // The hook records the mode it was called with and returns false, meaning that there is no
    // batch to play.
    transport->buildBatchList = [&](int mode) {
        built = mode;
        return false;
    };
    form->SetActivePage(static_cast<int>(mainwindow::ui::MainPage::Files));
    transport->btnPlayClick(PlaySender::PlaylistSpeakers);
    EXPECT_EQ(built, 2);
    platform::qt::PumpFor(20);
    ExpectIdle();
    EXPECT_EQ(transport->PlaylistMode, 0);
    // To files the batch asks for its folder first; no folder, no batch.
    built = 0;
    transport->btnPlayClick(PlaySender::PlaylistFiles);
    // built was reset from 2, so 0 shows that the list was not even asked for when no folder was
    // given.
    EXPECT_EQ(built, 0);
    ExpectIdle();
}
