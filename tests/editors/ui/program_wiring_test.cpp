// The event editors inside a running main window: the event list docked on its page, the lane on
// the piano roll's "Controllers" page, the grid's "VOL" command and the Delete key.
#include "roll_fixture.h"

#include "banks/Sf2Pool.h"
#include "editors/ui/AddVolCtrl.h"
#include "editors/ui/DrawCCFrame.h"
#include "editors/ui/EditorWindows.h"
#include "editors/ui/EventsForm.h"
#include "engine/Render.h"
#include "mainwindow/ui/MainForm.h"
#include "mainwindow/ui/SongSignals.h"
#include "mainwindow/ui/TracksGrid.h"
#include "platform/Paths.h"
#include "platform/qt/Waits.h"

#include <QApplication>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using mainwindow::ui::MainPage;
using platform::qt::Answer;
using platform::qt::ScriptedAnswers;
using song::Tracks;
namespace fs = std::filesystem;

namespace {

constexpr const char* kBank = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class CheckingPool : public mainwindow::ui::BankPoolPort
{
  public:
    bool OpenDefaultSoundFont(const std::string& fileName, bool) override
    {
        banks::DefaultSf2File = fileName;
        return platform::FileExists(fileName);
    }
    void Clear() override {}
};

} // namespace

TEST(EditorsInProgram, PagesVolAndDeleteKeyReachTheEditors)
{
    if (!fs::exists(kBank)) GTEST_SKIP() << "no GM SoundFont installed";
    TestApp();
    platform::qt::MessageBoxes::ClearShown();
    const fs::path root = testsupport::FreshTempDir("editors_in_program");
    mainwindow::ui::MainFormEnvironment env;
    for (const char* d : {"exe", "docs", "tmp", "songs"})
        fs::create_directories(root / d);
    env.exePath = (root / "exe").string() + "/";
    env.appPath = (root / "config/Corvalune").string() + "/";
    env.documentsPath = (root / "docs").string() + "/";
    env.dataPath = (root / "tmp").string() + "/";
    env.shareDir = (testsupport::SourceDir() / "data").string() + "/";
    env.registryFile = (root / "registry.ini").string();
    env.systemGmBanks = platform::SystemGmBanks();
    fs::create_directories(env.appPath);
    std::ofstream(env.appPath + "Corvalune.ini")
        << "[Files]\nDefault SoundFont=" << kBank << "\n[Options]\nOpen last file=0\n";
    song::NumTracks = 0;
    auto form = std::make_unique<mainwindow::ui::TMainForm>(env, std::make_unique<CheckingPool>());
    auto* roll = new editors::ui::TPianoRollForm(form->Settings().iniFile, form->Document());
    form->SetPageWindow(MainPage::PianoRoll, roll);
    editors::ui::CreateEventList(*form);
    editors::ui::ConnectEventEditors(*form, *roll);
    // What the program block connects for the piano roll itself.
    auto& song = form->Song();
    QObject::connect(&song, &mainwindow::ui::SongSignals::songOpened, roll, [roll] { roll->SongOpened(); });
    QObject::connect(&song, &mainwindow::ui::SongSignals::trackEdited, roll,
                     [roll](int t) { roll->TrackEdited(t); });
    QObject::connect(&song, &mainwindow::ui::SongSignals::trackFocused, roll,
                     [roll](int t) { roll->SelectTrack(t); });
    form->show();
    platform::qt::PumpFor(300);

    const std::string file = (root / "songs/song.mid").string();
    DemoSong().Write(file);
    form->MsgOpenAtomFile(QString::fromStdString(file));
    platform::qt::PumpFor(50);
    ASSERT_EQ(song::NumMidiTracks, 3);
    ASSERT_TRUE(editors::ui::EventsForm && editors::ui::DrawCCFrame);
    EXPECT_TRUE(form->PageControl()->widget(2)->isAncestorOf(editors::ui::EventsForm));
    EXPECT_EQ(editors::ui::DrawCCFrame->parentWidget(), roll->Page(editors::ui::pgControllers));

    // The grid's focused track is the roll's edit track and the list's track.
    form->Grid()->SetTracksInfoGridRow(3);
    platform::qt::PumpFor(20);
    EXPECT_EQ(roll->EditTrack(), 3);
    EXPECT_EQ(editors::ui::EventsForm->ShownTrack(), 3);

    // The event list follows playback only on its own page.
    form->SetActivePage(static_cast<int>(MainPage::MidiEvents));
    EXPECT_TRUE(engine::EventListFollows.load());
    form->SetActivePage(static_cast<int>(MainPage::PianoRoll));
    EXPECT_FALSE(engine::EventListFollows.load());

    // "VOL": a volume controller at the roll's cursor.
    roll->SetCursorPos(96 * 4 + 48);
    QTimer::singleShot(50, [] {
        editors::ui::fAddVolCtrl->spedVolume->setValue(90);
        editors::ui::fAddVolCtrl->btnOKClick();
    });
    form->Grid()->HeaderButton("btnVol")->click();
    bool found = false;
    for (const auto& e : Tracks[3].Data)
        found =
            found || (e.Ctrl == song::evController && e.Note == 7 && e.Vel == 90 && e.When == 96 * 4 + 48);
    EXPECT_TRUE(found);

    // Delete on the piano-roll page removes the selected note after the question.
    const int notes = Tracks[3].NumNotes;
    for (size_t i = 0; i < Tracks[3].Data.size(); ++i)
        if (Tracks[3].Data[i].IsNoteOn()) Tracks[3].SelNote.EventNr = static_cast<uint32_t>(i);
    ScriptedAnswers yes({Answer::Yes});
    form->SetActivePage(static_cast<int>(MainPage::PianoRoll));
    // Back in the main window after the "VOL" dialog, as a click would bring the user: where the
    // dialog had become active (a loaded machine shows it long enough), the focus is still in its
    // spin box, which takes Delete for itself.
    form->activateWindow();
    roll->setFocus();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QWidget* focus = QApplication::focusWidget();
            return !focus || focus->window() == form.get();
        },
        30000));
    form->FormKeyDown(Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(Tracks[3].NumNotes, notes - 1);
    form.reset();
    song::ResetTracksForOpen();
}
