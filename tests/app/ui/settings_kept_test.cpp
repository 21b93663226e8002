// What the user sets in the program's windows is still there after the program was closed and
// started again on the same settings file: equaliser presets, default-bank overrides and the
// arrangement that names them, the piano roll's scroll mode, the folder for application data,
// the batch destination, the floating synth panel; and Reset starts from defaults.
#include "program_fixture.h"

#include "banks/ui/Sf2OverrideForm.h"
#include "editors/ui/PianoRollForm.h"
#include "engine/ui/EqualizerForm.h"
#include "engine/ui/OutputPanes.h"
#include "engine/ui/VUMeters.h"
#include "playback/ui/SynthForm.h"
#include "shell/SettingsFile.h"
#include "shell/ui/AboutForm.h"
#include "shell/ui/PlaylistFrame.h"
#include "shell/ui/SetupForm.h"
#include "shell/ui/local_servers.h"
#include "song/TrackTable.h"
#include "support/Sf2Builder.h"
#include "support/SmfBuilder.h"
#include "support/XvfbChild.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

using engine::ui::TEqualizerForm;
namespace fs = std::filesystem;

namespace {

QStringList Items(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Answers the name prompt of "+" (and of Save with nothing chosen).
void AnswerName(ModalSteps& steps, const QString& name)
{
    steps.Then<QInputDialog>([name](QInputDialog& prompt) {
        prompt.setTextValue(name);
        prompt.accept();
    });
}

// One long note of program 0 on channel 0.
std::string PlainSong(const fs::path& dir)
{
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().TrackName(0, "Lead").Program(0, 0, 0).NoteOn(0, 0, 60, 110).NoteOff(96 * 4, 0, 60);
    return smf.Write(dir / "plain.mid").string();
}

} // namespace

TEST_F(ProgramRuns, EqualizerPresetsOfBothButtonsReachTheSettingsFile)
{
    Start();
    auto* panel = playback::ui::SynthForm;
    ASSERT_TRUE(panel && engine::ui::fVUMeters);

    // The synth panel's "Equalizer": "+" stores the bars under a new name.
    {
        ModalSteps steps;
        steps.Then<TEqualizerForm>([](TEqualizerForm& eq) {
            EXPECT_EQ(Items(eq.cbPresets10), QStringList{"Flat"});
            eq.bars[0]->setValue(20);
            ClickLater(eq.btnAdd10);
        });
        AnswerName(steps, "Warm");
        steps.Then<TEqualizerForm>([](TEqualizerForm& eq) {
            EXPECT_EQ(eq.cbPresets10->currentText(), "Warm");
            eq.btnOK->click();
        });
        panel->btnEqualizer->click();
        EXPECT_TRUE(steps.Done());
    }
    EXPECT_EQ(Settings().ReadString("Equalizer10", "Warm", ""), "5,0,0,0,0,0,0,0,0,0");
    Restart();

    // A VU meter's "EQ" offers it; Save overwrites it, "+" adds another, Remove drops the first.
    Open(PlainSong(tree->root)); // the meters show the song's channels
    {
        ModalSteps steps;
        steps.Then<TEqualizerForm>([this](TEqualizerForm& eq) {
            EXPECT_EQ(Items(eq.cbPresets10), (QStringList{"Flat", "Warm"}));
            eq.cbPresets10->setCurrentIndex(1);
            emit eq.cbPresets10->activated(1);
            EXPECT_EQ(eq.bars[0]->value(), 20);
            eq.bars[9]->setValue(12);
            eq.btnSave10->click(); // the chosen item: no question
            EXPECT_EQ(Settings().ReadString("Equalizer10", "Warm", ""), "5,0,0,0,0,0,0,0,0,-3");
            eq.bars[5]->setValue(18);
            ClickLater(eq.btnAdd10);
        });
        AnswerName(steps, "Bright");
        steps.Then<TEqualizerForm>([](TEqualizerForm& eq) {
            eq.cbPresets10->setCurrentIndex(1);
            emit eq.cbPresets10->activated(1);
            eq.btnRemove10->click();
            EXPECT_EQ(Items(eq.cbPresets10), (QStringList{"Flat", "Bright"}));
            eq.btnOK->click();
        });
        auto* eq = engine::ui::fVUMeters->findChild<QPushButton*>("btnEQ0");
        ASSERT_NE(eq, nullptr);
        eq->click();
        EXPECT_TRUE(steps.Done());
    }
    Restart();

    const platform::MemIniFile ini = Settings();
    EXPECT_FALSE(ini.ValueExists("Equalizer10", "Warm"));
    EXPECT_EQ(ini.ReadString("Equalizer10", "Bright", ""), "5,0,0,0,0,3,0,0,0,-3");
    ModalSteps steps;
    steps.Then<TEqualizerForm>([](TEqualizerForm& eq) {
        EXPECT_EQ(Items(eq.cbPresets10), (QStringList{"Flat", "Bright"}));
        eq.btnOK->click();
    });
    playback::ui::SynthForm->btnEqualizer->click();
    EXPECT_TRUE(steps.Done());
}

TEST_F(ProgramRuns, OverridesReadFromFileAreSavedAndTheArrangementKeepsTheirSound)
{
    const std::string tones = TonesBank(tree->root);
    const std::string song = PlainSong(tree->root);
    const std::string other = (tree->root / "other.ini").string();
    std::ofstream(other) << "[Bank 0 Override]\n0-0-0=" << tones << "|High|0|19|0\n";
    Start();

    // "Read Overrides from file" takes the other file's rows; "Close" stores them.
    {
        platform::qt::ScriptedAnswers answers;
        answers.AddFile(QString::fromStdString(other));
        ModalSteps steps;
        steps.Then<banks::ui::TSf2OverrideForm>([](banks::ui::TSf2OverrideForm& window) {
            window.btnReadFile->click();
            window.btnOK->click();
        });
        Form().findChild<QAction*>("DefineSf2Overrides")->trigger();
        EXPECT_TRUE(steps.Done());
    }
    EXPECT_EQ(Settings().ReadString("Bank 0 Override", "0-0-0", ""), tones + "|High|0|19|0");
    Restart();

    // The plain song plays the override's high tone; its new arrangement names what it plays.
    Open(song);
    ASSERT_EQ(song::NumMidiTracks, 2);
    const std::string plainWav = (tree->root / "plain.wav").string();
    RenderToFile(plainWav);
    const int plainCrossings = ZeroCrossings(WavSamples(plainWav));
    Form().Ui().btnSaveArr->click();
    const std::string arr = Form().ArrFilename;
    ASSERT_FALSE(arr.empty());
    EXPECT_EQ(platform::MemIniFile(arr).ReadString("Arrangement", "Track 2 Sf2 Prog", ""), tones + ">0:19");
    Restart();

    Open(arr);
    ASSERT_EQ(Form().ArrFilename, arr);
    const std::string arrWav = (tree->root / "arranged.wav").string();
    RenderToFile(arrWav);
    const int arrCrossings = ZeroCrossings(WavSamples(arrWav));
    // The low tone would give an eighth of the crossings.
    EXPECT_GT(plainCrossings, 1000);
    EXPECT_NEAR(arrCrossings, plainCrossings, plainCrossings / 50);
}

TEST_F(ProgramRuns, ScrollModeIsShownAndKeptBeforeThePianoRollWasShown)
{
    Start();
    {
        ModalSteps steps;
        steps.Then<shell::ui::TSetupForm1>([](shell::ui::TSetupForm1& setup) {
            setup.scrollToGroup->button(1)->click(); // "Beat"
            setup.btnSave->click();
        });
        Form().Hooks().showSettings();
        EXPECT_TRUE(steps.Done());
    }
    EXPECT_EQ(Settings().ReadInteger("Pianoroll", "Scroll mode", -1), 1);
    Restart();

    // The roll's page was never shown in this run: the settings still show and save "Beat".
    ASSERT_NE(Form().PageControl()->currentIndex(), int(mainwindow::ui::MainPage::PianoRoll));
    {
        ModalSteps steps;
        steps.Then<shell::ui::TSetupForm1>([](shell::ui::TSetupForm1& setup) {
            EXPECT_EQ(setup.scrollToGroup->checkedId(), 1);
            EXPECT_FALSE(setup.rgScrollMode->isEnabled());
            setup.btnSave->click();
        });
        Form().Hooks().showSettings();
        EXPECT_TRUE(steps.Done());
    }
    EXPECT_EQ(Settings().ReadInteger("Pianoroll", "Scroll mode", -1), 1);
    Form().SetActivePage(int(mainwindow::ui::MainPage::PianoRoll));
    platform::qt::PumpFor(20);
    EXPECT_EQ(editors::ui::PianoRollForm->cbScrollTo->currentIndex(), 1);
    EXPECT_EQ(editors::ui::PianoRollForm->ScrollTo, 1);
}

TEST_F(ProgramRuns, ResetLeavesNothingOfTheClosingRunInTheNewSettings)
{
    // A sound folder, so the closing program has a known-files cache to write.
    const fs::path banks = tree->root / "banks";
    fs::create_directories(banks);
    TonesBank(banks);
    SetSetting("Sound File Folders", banks.string(), "0");
    Start();
    {
        ModalSteps steps;
        steps.Then<shell::ui::TSetupForm1>([](shell::ui::TSetupForm1& setup) {
            setup.cbAssignToAll->click();
            setup.btnSave->click();
        });
        Form().Hooks().showSettings();
        EXPECT_TRUE(steps.Done());
    }
    Restart();
    ASSERT_TRUE(Settings().ReadBool("Options", "Assign To All", false));
    ASSERT_TRUE(Settings().SectionExists("Known Sf2 files"));

    int started = 0;
    shell::ui::SetupForm1->startAgain = [&started] { ++started; };
    {
        platform::qt::ScriptedAnswers answers({platform::qt::Answer::Ok});
        ModalSteps steps;
        steps.Then<shell::ui::TSetupForm1>([](shell::ui::TSetupForm1& setup) {
            setup.btnReset->click();
            setup.reject(); // the end of the application's event loop ends the dialog's too
        });
        Form().Hooks().showSettings();
        EXPECT_TRUE(steps.Done());
    }
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(Form().Terminating());
    Close(); // what the application's end does to the main window
    EXPECT_FALSE(fs::exists(tree->IniFile())) << "the closing run wrote into the new settings";
    const platform::MemIniFile backup(shell::BackupFileFor(tree->IniFile()));
    EXPECT_TRUE(backup.ReadBool("Options", "Assign To All", false));

    // A first run: the version notes come up once the window is active.
    ModalSteps notes;
    notes.Then<shell::ui::TAboutVersionForm>([](shell::ui::TAboutVersionForm& window) { window.reject(); });
    Start();
    EXPECT_TRUE(notes.Done());
    EXPECT_FALSE(Settings().ReadBool("Options", "Assign To All", false));
    EXPECT_FALSE(Settings().SectionExists("Known Sf2 files"));
    EXPECT_FALSE(Form().AssignToAll);
}

TEST_F(ProgramRuns, DataFolderIsTheSameEveryRunAndTheUpdateIsDownloadedThere)
{
    localservers::Certificates certs = localservers::MakeCertificates(tree->root / "certs");
    if (!certs.ok) GTEST_SKIP() << "openssl is not installed";
    // The program's own data folder under the user's XDG data folder, as the program finds it.
    const QByteArray oldData = qgetenv("CV_DATA_PATH"), oldXdg = qgetenv("XDG_DATA_HOME");
    qunsetenv("CV_DATA_PATH");
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((tree->root / "xdg").string()));
    tree->env.dataPath = mainwindow::ui::MainFormEnvironment::FromSystem({}).dataPath;
    qputenv("CV_DATA_PATH", oldData);
    qputenv("XDG_DATA_HOME", oldXdg);
    const std::string data = (tree->root / "xdg/Corvalune/").string();
    ASSERT_EQ(tree->env.dataPath, data);

    fs::create_directories(tree->root / "site");
    std::ofstream(tree->root / "site/VersionInfo2.txt") << "99.0.0.0\r\nnotes\r\n";
    std::ofstream(tree->root / "site/Corvalune2Update.exe") << std::string(5000, 'x');
    qputenv("NO_PROXY", "127.0.0.1,localhost");
    localservers::Server server;
    ASSERT_TRUE(server.Start(localservers::ServerScript("https_server.py"),
                             {"--cert", QString::fromStdString(certs.cert), "--key",
                              QString::fromStdString(certs.key), "--dir",
                              QString::fromStdString((tree->root / "site").string()), "--mode", "files"}));
    SetSetting("Update", "Address", "https://127.0.0.1:" + std::to_string(server.Port()) + "/");
    SetSetting("Update", "CA file", certs.ca);
    SetSetting("Options", "Last visit 2",
               QDate::currentDate().toString("yyyy-MM-dd").toStdString()); // no daily check

    auto shownFolder = [this] {
        QString shown;
        ModalSteps steps;
        steps.Then<shell::ui::TSetupForm1>([&shown](shell::ui::TSetupForm1& setup) {
            shown = setup.edTempPath->text();
            setup.reject();
        });
        Form().Hooks().showSettings();
        EXPECT_TRUE(steps.Done());
        return shown.toStdString();
    };
    Start();
    EXPECT_EQ(shownFolder(), data);
    Restart();
    EXPECT_EQ(shownFolder(), data);

    // "Check for new version": the installer lands in that folder, which the next run still has.
    platform::qt::ScriptedAnswers answers({platform::qt::Answer::Yes});
    shell::ui::AboutForm->btnGetVersion->click();
    ASSERT_TRUE(platform::qt::WaitPumping([] { return !shell::ui::AboutForm->Checking(); }, 5, 20000));
    EXPECT_TRUE(fs::exists(data + "Corvalune2Update.exe"));
    ASSERT_FALSE(platform::qt::MessageBoxes::Shown().empty());
    EXPECT_TRUE(platform::qt::MessageBoxes::Shown().back().text.contains(QString::fromStdString(data)));
    Restart();
    EXPECT_TRUE(fs::exists(data + "Corvalune2Update.exe"));
}

TEST_F(ProgramRuns, BatchToFilesKeepsTheFolderSpecifiedAbove)
{
    const fs::path songs = tree->root / "songs", out = tree->root / "rendered";
    fs::create_directories(songs);
    fs::create_directories(out);
    std::vector<std::string> files;
    for (int i = 1; i <= 2; ++i) {
        testsupport::SmfBuilder smf(1, 96);
        smf.AddTrack().Program(0, 0, 0).NoteOn(0, 0, 60, 100).NoteOff(48, 0, 60);
        files.push_back(smf.Write(songs / ("song" + std::to_string(i) + ".mid")).string());
    }
    auto runBatch = [&](bool firstRun) {
        auto* frame = shell::ui::PlaylistFrame;
        ASSERT_TRUE(frame);
        Open(files[0]); // the play command wants a song open
        Form().SetActivePage(0);
        if (frame->lbPlayList->count() == 0)
            for (const std::string& f : files)
                frame->AppendToPlaylist(f);
        frame->rbPlayFavList->setChecked(true);
        ModalSteps steps;
        steps.Then<engine::ui::TOutputFolderForm>([&](engine::ui::TOutputFolderForm& dialog) {
            if (firstRun) {
                EXPECT_EQ(dialog.DestFolder(), 0);
                dialog.SelectFolder(QString::fromStdString(out.string()));
                dialog.rgDestFolder[2]->click(); // "In the folder specified above"
            } else {
                EXPECT_EQ(dialog.DestFolder(), 2);
                EXPECT_EQ(dialog.SelectedFolder().toStdString(), out.string());
            }
            dialog.btnOK->click();
        });
        frame->btnPlayFilesClick();
        EXPECT_TRUE(steps.Done());
        ASSERT_TRUE(platform::qt::WaitPumping(
            [frame, this] {
                return !frame->batch.Exists() && !Transport()->IsPlaying && !Transport()->Engine();
            },
            10, 60000));
        for (int i = 1; i <= 2; ++i) {
            const std::string name = "song" + std::to_string(i) + ".wav";
            EXPECT_TRUE(fs::exists(out / name)) << name;
            EXPECT_FALSE(fs::exists(songs / name)) << name << " beside the song";
            fs::remove(out / name);
        }
    };
    Start();
    runBatch(true);
    Restart();
    runBatch(false);
}

TEST_F(ProgramRuns, FloatedSynthPanelComesBackWhereItWasAndDocksAgain)
{
    using mainwindow::ui::SynthPage;
    Start();
    auto* panel = playback::ui::SynthForm;
    Form().SynthPageControl()->setCurrentIndex(int(SynthPage::SynthRack));
    Form().btnShowtabWindowClick();
    ASSERT_TRUE(panel->isWindow());
    panel->move(150, 320); // the user drags it
    platform::qt::PumpFor(20);
    const QPoint shown = panel->geometry().topLeft();
    const std::string stored = "1;" + std::to_string(shown.x()) + ";" + std::to_string(shown.y());
    Restart();

    // Floating again where it was left, its tab hidden.
    panel = playback::ui::SynthForm;
    ASSERT_TRUE(panel->isWindow());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry().topLeft(), shown);
    EXPECT_EQ(panel->pos(), QPoint(150, 320));
    EXPECT_FALSE(Form().SynthPageControl()->isTabVisible(int(SynthPage::SynthRack)));
    EXPECT_EQ(Settings().ReadString("Floating tabs", "Synth", ""), stored);

    // Closing the floating panel docks it into its tab, which becomes current; the next run keeps it there.
    panel->close();
    EXPECT_FALSE(panel->isWindow());
    EXPECT_TRUE(Form().SynthPageControl()->isTabVisible(int(SynthPage::SynthRack)));
    EXPECT_EQ(Form().SynthPageControl()->currentIndex(), int(SynthPage::SynthRack));
    Restart();
    EXPECT_FALSE(playback::ui::SynthForm->isWindow());
    EXPECT_EQ(Settings().ReadString("Floating tabs", "Synth", ""), "0" + stored.substr(1));
}

namespace {

// The same program on an X display of its own with a window manager that frames the windows.
class ProgramOnX11 : public ProgramRuns
{
  protected:
    void SetUp() override
    {
        if (qgetenv("CV_X11_CHILD") != "1") GTEST_SKIP() << "the child part of ProgramOnX11Slow";
        TestApp();
        wm.start("openbox", {});
        ASSERT_TRUE(wm.waitForStarted(5000));
        platform::qt::PumpFor(1000); // the manager takes over the display
        ProgramRuns::SetUp();
    }
    void TearDown() override
    {
        ProgramRuns::TearDown();
        wm.terminate();
        wm.waitForFinished(5000);
    }
    QProcess wm;
};

} // namespace

TEST_F(ProgramOnX11, FloatedPanelStaysWhereItWasUnderAWindowManager)
{
    // Placed where the user left it, it is stored at that place again, run after run.
    SetSetting("Floating tabs", "Synth", "1;150;520");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        Start();
        auto* panel = playback::ui::SynthForm;
        ASSERT_TRUE(panel->isWindow());
        EXPECT_TRUE(platform::qt::WaitPumping(
            [panel] { return panel->geometry().topLeft() == QPoint(150, 520); }, 10, 3000))
            << panel->geometry().x() << "," << panel->geometry().y();
        Close();
        EXPECT_EQ(Settings().ReadString("Floating tabs", "Synth", ""), "1;150;520");
    }
}

TEST(ProgramOnX11Slow, FloatedPanelUnderAWindowManager)
{
    if (qgetenv("CV_X11_CHILD") == "1") GTEST_SKIP() << "the child part";
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/openbox"))
        GTEST_SKIP() << "Xvfb or openbox is missing";
    TestApp();
    const testsupport::ChildRun run = testsupport::RunOnPrivateXvfb("ProgramOnX11.*", 120000);
    ASSERT_TRUE(run.started) << run.log;
    ASSERT_TRUE(run.finished) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("[  PASSED  ] 1 test"), std::string::npos) << run.log;
}
