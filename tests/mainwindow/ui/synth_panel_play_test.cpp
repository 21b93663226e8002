// The synth panel with the real main window, transport and engine, playing the demo song on the
// null sound device: what the panel changes while a song plays reaches the engine and its
// follower; the Play menu's panel commands; the panel floating and docked; a tempo lane recorded,
// saved, read again and replayed into a render.
#include "transport_fixture.h"

#include "mainwindow/ui/LiveEngine.h"
#include "mainwindow/ui/LiveInput.h"
#include "mainwindow/ui/SynthPanelLink.h"
#include "mainwindow/ui/TabDockable.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "playback/SongTimes.h"
#include "playback/ui/LevelBar.h"
#include "playback/ui/RangeHandle.h"
#include "song/Markers.h"
#include "song/MidiIO.h"
#include "support/Sf2Builder.h"
#include "support/SmfBuilder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>

#include <cstring>
#include <fstream>

using mainwindow::ui::PlaySender;
using platform::qt::Answer;
using platform::qt::PumpFor;
using platform::qt::WaitPumping;

namespace {

class SynthPanelPlay : public ::testing::Test
{
  protected:
    // The default SoundFont the program starts with.
    virtual std::string DefaultBank() { return kGmBank; }
    void SetUp() override
    {
        if (!platform::FileExists(kGmBank)) GTEST_SKIP() << "no GM SoundFont";
        tree.WriteIni("[Files]\nDefault SoundFont=" + DefaultBank() + "\n[Options]\nCurrent page=3\n");
        form = tree.Create();
        transport = mainwindow::ui::InstallTransport(*form);
        form->show();
        PumpFor(350);
        panel = playback::ui::SynthForm;
        ASSERT_NE(panel, nullptr);
        demo = form->Environment().FindProgramFile("demo.mid");
        ASSERT_FALSE(demo.empty());
        platform::qt::MessageBoxes::ClearShown();
    }
    void TearDown() override
    {
        if (transport) transport->PlayStop();
        form.reset();
    }

    void Open(const std::string& file)
    {
        form->MsgOpenAtomFile(QString::fromStdString(file));
        PumpFor(50);
        ASSERT_GT(song::NumTracks, 0);
    }
    // The follower's published position, once the song is heard.
    engine::PlayPositionBoard::Position Heard()
    {
        engine::PlayPositionBoard::Position p;
        WaitPumping([&] {
            engine::TRender* r = engine::RenderThread.load();
            return r && r->Position().Read(p) && p.tick > 0;
        },
                    5, 10000);
        return p;
    }
    double MsPerTick(double factor) const
    {
        return song::FirstTempo.load() * 0.001 / song::MidiIO->PPQN / factor;
    }
    bool WaitIdle() { return WaitPumping([this] { return !transport->IsPlaying && !transport->Engine(); }, 10, 60000); }
    QAction* Action(const char* name) const { return form->findChild<QAction*>(name); }

    // Renders the song to a 16-bit WAV file and returns the last frame that is clearly heard (the
    // render's own end depends on when its tail falls silent, a block at a time).
    uint64_t RenderFrames(const std::string& name)
    {
        const QString file = QString::fromStdString(tree.Folder("out") + name + ".wav");
        transport->execSaveAudio = [file](mainwindow::ui::TSaveAudioDialog& dialog) {
            dialog.selectFile(file);
            dialog.accept();
            return dialog.result();
        };
        transport->btnPlayClick(PlaySender::PlayToFile);
        EXPECT_TRUE(WaitIdle());
        std::ifstream in(file.toStdString(), std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        uint64_t lastHeard = 0;
        for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4) {
            int16_t l, r;
            std::memcpy(&l, &bytes[at], 2);
            std::memcpy(&r, &bytes[at + 2], 2);
            const bool a = std::abs(l) > 100 || std::abs(r) > 100;
            if (a) lastHeard = (at - 44) / 4;
        }
        return lastHeard;
    }

    MainFormTree tree{"synth_panel_play"};
    std::unique_ptr<mainwindow::ui::TMainForm> form;
    mainwindow::ui::TTransport* transport = nullptr;
    playback::ui::TSynthForm* panel = nullptr;
    std::string demo;
};

} // namespace

TEST_F(SynthPanelPlay, FactorStopMarkerAndPauseReachTheRunningSong)
{
    Open(demo);
    panel->edBPM->setValue(2.0);
    transport->btnPlayClick(PlaySender::PlayToLine);
    ASSERT_TRUE(transport->IsPlaying);
    engine::PlayPositionBoard::Position p = Heard();
    EXPECT_NEAR(p.msPerTick, MsPerTick(2.0), 1e-6) << "the follower starts at the panel's factor";

    // A new factor reaches the engine and its follower.
    panel->Change_edBPM(1.0);
    ASSERT_TRUE(WaitPumping([&] {
        return engine::RenderThread.load()->Position().Read(p) && std::abs(p.msPerTick - MsPerTick(3.0)) < 1e-6;
    },
                            5, 5000));

    // Paused, nothing more is heard; continued, the song goes on.
    panel->btnPauseClick();
    PumpFor(300);
    engine::TRender* r = engine::RenderThread.load();
    const uint64_t queued = r->LineFramesQueued();
    PumpFor(400);
    EXPECT_EQ(r->LineFramesQueued(), queued);
    panel->btnPauseClick();
    EXPECT_EQ(panel->btnPause->toolTip(), "Press to pause");
    ASSERT_TRUE(WaitPumping([&] { return r->LineFramesQueued() > queued; }, 5, 5000));

    // The play line, the progress, the position texts and the level bars follow the run.
    ASSERT_TRUE(WaitPumping([&] { return form->Ui().imLine->x() > 0; }, 5, 5000));
    EXPECT_GT(form->findChild<QProgressBar*>("prProgress")->value(), 0);
    EXPECT_TRUE(panel->stRenderInfo->text().startsWith(" Bar ")) << panel->stRenderInfo->text().toStdString();
    EXPECT_TRUE(form->Ui().StatusPanels[1]->text().endsWith("[Length = 0:03 m:s]")) // at three times the speed
        << form->Ui().StatusPanels[1]->text().toStdString();
    EXPECT_TRUE(WaitPumping([&] { return panel->pbLeftVol->CurrentState().value > 0; }, 5, 5000));
    EXPECT_NE(panel->LmaxLevel->text(), "0%");

    // A stop marker two beats ahead (at the song's own speed again) ends the play there.
    panel->edBPM->setValue(1.0);
    ASSERT_TRUE(WaitPumping([&] { return r->Position().Read(p) && std::abs(p.msPerTick - MsPerTick(1.0)) < 1e-6; },
                            5, 5000));
    const auto cut = uint32_t(p.tick) + 2 * uint32_t(song::MidiIO->PPQN);
    song::StartMarkers.Add("Cut", int32_t(cut));
    song::StopMarkers.Add("Cut", int32_t(cut));
    panel->FillMarkers();
    panel->cbStopAtMarker->setCurrentIndex(panel->cbStopAtMarker->findText("Cut"));
    uint32_t lastTick = 0;
    ASSERT_TRUE(WaitPumping([&] {
        if (engine::TRender* run = engine::RenderThread.load(); run && run->Position().Read(p))
            lastTick = uint32_t(p.tick);
        return !transport->IsPlaying;
    },
                            5, 15000));
    EXPECT_LE(lastTick, cut + uint32_t(song::MidiIO->PPQN)) << "no beat long after the marker was heard";
    EXPECT_LT(cut + 4 * uint32_t(song::MidiIO->PPQN), song::MidiIO->FullStopWhen.load()) << "the cut ended it early";
    EXPECT_TRUE(panel->btnFixVolumes->isEnabled()) << "a finished play offers Fix!";
    EXPECT_GT(panel->CpuStats().Count(), 0) << "the play's load was sampled";
    EXPECT_TRUE(form->Ui().StatusPanels[1]->text().startsWith("Mean CPU = ")) << form->Ui().StatusPanels[1]->text().toStdString();
}

TEST_F(SynthPanelPlay, PlayMenuCommandsOnThePanel)
{
    // An arrangement in use, so that changes are marked.
    const std::string arr = tree.Folder("arr") + "demo.c2arr";
    std::ofstream(arr) << "[Arrangement]\nMidi file=" << demo << "\n";
    Open(arr);
    ASSERT_EQ(form->ArrFilename, arr);

    // Ctrl+U and Ctrl+J step the factor finely, while a song plays too.
    transport->btnPlayClick(PlaySender::PlayToLine);
    engine::PlayPositionBoard::Position p = Heard();
    Action("BPMUpFine")->trigger();
    Action("BPMUpFine")->trigger();
    Action("BPMDownFine")->trigger();
    EXPECT_NEAR(panel->SpeedFactor(), 1.01, 1e-9);
    EXPECT_TRUE(WaitPumping([&] {
        return engine::RenderThread.load()->Position().Read(p) && std::abs(p.msPerTick - MsPerTick(1.01)) < 1e-6;
    },
                            5, 5000));
    // Vol Up with Sync down: both gains rise together, in the engine as well.
    ASSERT_TRUE(panel->btnSyncVolLR->isChecked());
    Action("VolUp")->trigger();
    EXPECT_EQ(panel->sbVolumeL->value(), 1010);
    EXPECT_EQ(panel->sbVolumeR->value(), 1010);
    EXPECT_FLOAT_EQ(engine::RenderThread.load()->MasterVolR.load(), 1.01f);
    transport->PlayStop();
    ASSERT_TRUE(WaitIdle());

    // "No limit" polyphony.
    form->Document().SetChangeMarks(false, false);
    for (QAction* a : form->findChild<QMenu*>("pmPolyphony")->actions())
        if (a->text() == "No limit") a->trigger();
    EXPECT_EQ(form->Document().Values().values.maxPolyphony, 10000);
    EXPECT_TRUE(form->Document().ArrChanged());

    // The loop count box: "For ever", a refused text, a number.
    panel->cbLoop->setChecked(true);
    std::vector<QString> asked;
    std::vector<QString> answers = {"For ever"};
    transport->askLoopCount = [&](const QString& current) -> std::optional<QString> {
        asked.push_back(current);
        if (answers.empty()) return std::nullopt;
        QString a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    panel->SetLoopCount(4);
    transport->LoopCountClick();
    EXPECT_EQ(panel->LoopCount(), 0);
    EXPECT_EQ(panel->laNumLoops->text(), "(oo)");
    answers = {"twice", "2"};
    platform::qt::MessageBoxes::ClearShown();
    transport->LoopCountClick();
    ASSERT_FALSE(platform::qt::MessageBoxes::Shown().empty());
    EXPECT_EQ(platform::qt::MessageBoxes::Shown()[0].text, "Invalid value");
    EXPECT_EQ(asked.back(), "twice") << "the box comes again with the text";
    EXPECT_EQ(asked[1], "For ever");
    EXPECT_EQ(panel->LoopCount(), 2);
}

TEST_F(SynthPanelPlay, AnotherSongClearsTheLastPlaysTexts)
{
    Open(demo);
    transport->btnPlayClick(PlaySender::PlayToLine);
    Heard();
    WaitPumping([&] { return !panel->stRenderInfo->text().isEmpty(); }, 5, 5000);
    ASSERT_FALSE(panel->stRenderInfo->text().isEmpty());
    transport->PlayStop();
    ASSERT_TRUE(WaitIdle());
    QLabel* cpu = form->Ui().StatusPanels[1];
    ASSERT_NE(cpu->text(), "CPU") << "the play wrote its position there";
    Open(demo);
    EXPECT_TRUE(panel->stRenderInfo->text().isEmpty()) << panel->stRenderInfo->text().toStdString();
    EXPECT_EQ(panel->PlayProgressBar->value(), 0);
    EXPECT_EQ(cpu->text(), "CPU");
}

// A live run (the keyboard, or a bank window's preview on it) that ends brings the panel's level
// bars down and takes its "Playing..." back, as the end of a song does.
TEST_F(SynthPanelPlay, TheEndOfAKeyboardRunResetsLevelsAndStatus)
{
    Open(demo);
    mainwindow::ui::InstallLiveInput(*form);
    mainwindow::ui::TLiveEngine& live = mainwindow::ui::TLiveEngine::Instance();
    engine::TRender* r = live.Start(engine::PlayModes::PlayKeyboard);
    ASSERT_NE(r, nullptr);
    int lit = 0;
    WaitPumping(
        [&] {
            if (engine::TRender* now = engine::RenderThread.load())
                now->PlayOneNote(-1, -1, 0, false, false, 110, 60);
            lit = std::max(lit, panel->pbLeftVol->CurrentState().value);
            return lit > 0;
        },
        20, 8000);
    ASSERT_GT(lit, 0) << "the keyboard's note shows on the level bars";
    form->StatusText(0, "Playing...");
    live.StopAndWait(10000);
    PumpFor(100);
    EXPECT_EQ(panel->pbLeftVol->CurrentState().value, 0);
    EXPECT_EQ(panel->pbRightVol->CurrentState().value, 0);
    EXPECT_EQ(form->Ui().StatusPanels[0]->text(), "Done");
}

TEST_F(SynthPanelPlay, LoopItemsOfThePlayMenuShowThePanelsBoxes)
{
    auto action = [this](const char* name) { return form->findChild<QAction*>(name); };
    const std::pair<QCheckBox*, QAction*> pairs[] = {{panel->cbStartLoopFrom, action("BeforeLoopFromStart")},
                                                     {panel->cbContAfterLoop, action("AfterLoopPlaytoEnd")}};
    auto expectSame = [&](const char* when) {
        for (const auto& [box, item] : pairs) {
            ASSERT_TRUE(item);
            EXPECT_EQ(item->isEnabled(), box->isEnabled()) << when << " " << box->objectName().toStdString();
            EXPECT_EQ(item->isChecked(), box->isChecked()) << when << " " << box->objectName().toStdString();
        }
    };
    expectSame("at start");
    Open(demo);
    expectSame("with a song");
    for (bool loop : {true, false, true}) {
        panel->cbLoop->setChecked(loop);
        expectSame(loop ? "loop on" : "loop off");
    }
    panel->SetLoopCount(0); // "After loop" means nothing for an endless loop
    expectSame("endless loop");
    panel->SetLoopCount(2);
    // The item toggles the box; the box shows in the item.
    const bool was = panel->cbStartLoopFrom->isChecked();
    ASSERT_TRUE(action("BeforeLoopFromStart")->isEnabled());
    action("BeforeLoopFromStart")->trigger();
    EXPECT_NE(panel->cbStartLoopFrom->isChecked(), was);
    panel->cbContAfterLoop->click();
    expectSame("after the clicks");
}

TEST_F(SynthPanelPlay, FloatsOnTopAndDocksAgain)
{
    Open(demo);
    mainwindow::ui::TabDockable* dock = form->Dockable(mainwindow::ui::SynthPage::SynthRack);
    ASSERT_NE(dock, nullptr);
    panel->Showontop(-1, -1);
    ASSERT_TRUE(dock->IsFloating());
    EXPECT_EQ(panel->size(), QSize(950, 252));
    EXPECT_EQ(panel->windowTitle(), "Playback details - demo.mid");
    const QPoint centre = form->frameGeometry().center();
    EXPECT_LE((panel->geometry().center() - centre).manhattanLength(), 40) << "the first float centres it";
    panel->move(60, 70);
    PumpFor(20);
    panel->close(); // docks
    EXPECT_FALSE(dock->IsFloating());
    EXPECT_EQ(form->SynthPageControl()->currentIndex(), int(mainwindow::ui::SynthPage::SynthRack));
    panel->Showontop(-1, -1);
    EXPECT_EQ(panel->pos(), QPoint(60, 70)) << "floated again where it was";
    panel->Showontop(200, 100);
    EXPECT_EQ(panel->geometry().topLeft(), QPoint(200, 100)); // the panel's content, not its frame
    panel->FormCloseQuery();
    EXPECT_FALSE(dock->IsFloating());
}

// A bank whose one preset plays a steady level that stops at the note-off, so every note ends
// exactly where the song says.
class SynthPanelLane : public SynthPanelPlay
{
  protected:
    void SetUp() override
    {
        SynthPanelPlay::SetUp();
        bank = banks::TSf2Riff::Create(DefaultBank(), false, false);
        ASSERT_TRUE(bank);
        host = std::make_unique<OneBankSongHost>(bank);
        song::SetSongHost(host.get());
    }
    void TearDown() override
    {
        SynthPanelPlay::TearDown();
        song::SetSongHost(nullptr);
    }
    std::string DefaultBank() override
    {
        testsupport::Sf2Builder b;
        const int sample = b.AddSample("dc", std::vector<int16_t>(4000, 8000), 500, 3500, 60);
        const int inst = b.AddInstrument(
            "i", {testsupport::SampleZone(sample, {testsupport::Gen(54, 1), testsupport::Gen(38, -12000),
                                                   testsupport::Gen(34, -12000)})});
        b.AddPreset("p", 0, 0, {testsupport::InstZone(inst)});
        return b.Write(tree.Folder("bank") + "dc.sf2").string();
    }
    std::shared_ptr<banks::TSf2Riff> bank;
    std::unique_ptr<OneBankSongHost> host;
};

// A tempo lane recorded while the song plays, saved into the arrangement, read again and replayed:
// the render is as much shorter as the lane's faster part predicts.
TEST_F(SynthPanelLane, RecordedTempoLaneReplaysIntoTheRender)
{
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    auto& notes = smf.AddTrack().Program(0, 0, 0);
    for (int beat = 0; beat < 16; ++beat)
        notes.NoteOn(beat == 0 ? 0 : 48, 0, 60, 100).NoteOff(48, 0, 60);
    const std::string midi = smf.Write(tree.Folder("song") + "beats.mid").string();
    const std::string arr = tree.Folder("arr") + "beats.c2arr";
    std::ofstream(arr) << "[Arrangement]\nMidi file=" << midi << "\n";
    Open(arr);
    ASSERT_EQ(form->ArrFilename, arr);
    const auto ppqn = uint32_t(song::MidiIO->PPQN);

    panel->RecordNewAutoB->trigger();
    ASSERT_TRUE(panel->RecordNewAutoB->isChecked());
    transport->btnPlayClick(PlaySender::PlayToLine);
    EXPECT_EQ(panel->btnBPMAuto->text(), "REC");
    // The panel has shown the third beat (a point at 0 would not be after the lane's first).
    ASSERT_TRUE(WaitPumping([&] { return panel->PlayProgressBar->value() >= 10; }, 5, 10000));
    ASSERT_EQ(panel->Lanes().BPMAuto.size(), 1u);
    panel->edBPM->setValue(2.0);
    transport->PlayStop();
    ASSERT_TRUE(WaitIdle());
    const playback::TAutoParArr lane = panel->Lanes().BPMAuto;
    ASSERT_EQ(lane.size(), 2u);
    EXPECT_FLOAT_EQ(lane[1].SValue, 2.0f);
    const uint32_t point = lane[1].When;
    EXPECT_GE(point, 2 * ppqn);

    ASSERT_TRUE(panel->SaveNewAutoB->isEnabled());
    panel->SaveNewAutoB->trigger();
    EXPECT_FALSE(panel->SaveNewAutoB->isEnabled());
    EXPECT_FALSE(panel->RecordNewAutoB->isChecked());
    EXPECT_EQ(platform::MemIniFile(arr).ReadInteger("BPM Auto", "Count", 0), 2);

    // Read again: the lane replays (the factor itself goes back to the arrangement's, 1.0).
    Open(arr);
    ASSERT_EQ(panel->Lanes().BPMAuto.size(), 2u);
    EXPECT_TRUE(panel->UseExistingAutoB->isChecked());
    EXPECT_DOUBLE_EQ(panel->SpeedFactor(), 1.0);
    const uint64_t withLane = RenderFrames("lane");
    EXPECT_DOUBLE_EQ(panel->SpeedFactor(), 2.0) << "the panel shows the factor the lane left";
    // The same render without the lane, at the song's own speed.
    panel->EraseExistingAutoBClick();
    EXPECT_FALSE(platform::MemIniFile(arr).SectionExists("BPM Auto"));
    panel->edBPM->setValue(1.0);
    const uint64_t plain = RenderFrames("plain");

    // From the first entry at or after the point on, the song plays twice as fast.
    engine::TEventArray list;
    const int last = playback::GetEventArray(list);
    const playback::SongTimeline t(list, last, {1.0, 44100});
    const double switchAt = t.SumAt(t.FirstAtOrAfter(point));
    EXPECT_NEAR(double(plain), t.Total(), 300) << "the last note ends with the song";
    EXPECT_NEAR(double(withLane), switchAt + (t.Total() - switchAt) / 2, 300);
}

