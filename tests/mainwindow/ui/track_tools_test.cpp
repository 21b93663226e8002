// The track tools of the tracks page as a user meets them: a new audio track armed for recording,
// its input level, a play to the speakers that records it, and the organise window.
#include "transport_fixture.h"

#include "mainwindow/AudioTracks.h"
#include "mainwindow/ui/AudioTrackCommands.h"
#include "mainwindow/ui/MergeSplitForm.h"
#include "mainwindow/ui/OrgTracksForm.h"
#include "mainwindow/ui/TrackEditForm.h"
#include "mainwindow/ui/TrackToolCommands.h"
#include "mainwindow/ui/TracksGrid.h"
#include "support/AlsaTestPcm.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

using mainwindow::ArmedTrack;
using mainwindow::ui::PlaySender;
using song::NumMidiTracks;
using song::NumTracks;
using song::Tracks;

namespace {

// Saves a picture of a window when CV_PICTURES names a folder (for looking at it under Xvfb).
void Picture(QWidget& w, const char* name)
{
    const QByteArray dir = qgetenv("CV_PICTURES");
    if (dir.isEmpty()) return;
    w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

class TrackToolsFixture : public TransportFixture
{
  protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        if (IsSkipped()) return;
        tools = mainwindow::ui::InstallTrackTools(*form, transport);
        audio = tools->AudioTracks();
    }
    void TearDown() override
    {
        if (ArmedTrack != 0) mainwindow::ArmForRecording(ArmedTrack);
        TransportFixture::TearDown();
    }

    // Ten seconds of a known input on the test capture device.
    void UseTestInput()
    {
        input.resize(44100 * 10 * 2);
        for (size_t i = 0; i < input.size(); ++i)
            input[i] = int16_t(((i * 331) & 0x3FFF) - 0x2000);
        const auto dir = std::filesystem::path(tree->Folder("input"));
        std::ofstream(dir / "in.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size() * 2));
        pcm = std::make_unique<testsupport::AlsaTestPcm>(dir, dir / "in.raw");
        audio->alsaInputDevice = testsupport::AlsaTestPcm::Name();
    }

    mainwindow::ui::TTrackToolCommands* tools = nullptr;
    mainwindow::ui::TAudioTrackCommands* audio = nullptr;
    std::unique_ptr<testsupport::AlsaTestPcm> pcm;
    std::vector<int16_t> input;
};

} // namespace

TEST_F(TrackToolsFixture, ANewAudioTrackIsArmedShowsItsLevelAndRecordsWhileTheSongPlays)
{
    OpenDemo();
    UseTestInput();
    const std::string take = tree->Folder("takes") + "vocal";
    audio->askAudioFile = [&](const std::string& current) {
        EXPECT_TRUE(current.empty());
        return std::optional<std::string>(take);
    };
    const int before = NumTracks;
    ASSERT_TRUE(form->TrackEdit());
    ASSERT_TRUE(form->TrackEdit()->btnNewAudioTrack->isEnabled());
    form->TrackEdit()->btnNewAudioTrack->click(); // the track edit window's "New Audio Track"
    ASSERT_EQ(NumTracks, before + 1);
    const int row = NumTracks;
    EXPECT_EQ(ArmedTrack, row);
    EXPECT_EQ(Tracks[row].TrName, "vocal.wav");
    EXPECT_GE(Tracks[row].MidiChnl, 16);
    EXPECT_EQ(form->Grid()->GetFocusedTrack(), row);
    EXPECT_TRUE(audio->ArmIcon()->isVisible());
    EXPECT_FALSE(audio->RecordingIcon()->isVisible());
    const QRect cell =
        form->Grid()->visualRect(form->Grid()->Model()->index(form->Grid()->GetRowForTrack(row) - 1, 1));
    EXPECT_EQ(audio->ArmIcon()->pos(), cell.topLeft() + QPoint(3, 1));
    EXPECT_TRUE(song::ArrChanged || mainwindow::SongFiles.ArrFilename.empty());

    // The armed input shows its level in the track's activity cell, and writes nothing.
    platform::qt::WaitPumping([&] { return audio->InputLevel(row).has_value(); }, 10, 30000);
    ASSERT_TRUE(audio->InputLevel(row).has_value());
    EXPECT_GT(*audio->InputLevel(row), 0.1);
    EXPECT_TRUE(form->Grid()
                    ->Model()
                    ->index(form->Grid()->GetRowForTrack(row) - 1, mainwindow::colName)
                    .data(mainwindow::ui::TracksGridModel::ActivityRole)
                    .isValid());
    EXPECT_FALSE(std::filesystem::exists(take + ".wav"));
    Picture(*form, "armed-audio-row");

    // Play to the speakers: the run records the track.
    transport->btnPlayClick(PlaySender::PlayToLine);
    ASSERT_TRUE(transport->IsPlaying);
    EXPECT_TRUE(audio->RecordingIcon()->isVisible());
    EXPECT_FALSE(audio->ArmIcon()->isVisible());
    // Stopped once a second is recorded; the deadline only catches a hang.
    uint64_t recorded = 0;
    EXPECT_TRUE(platform::qt::WaitPumping(
        [&] {
            engine::TRender* r = transport->Engine();
            recorded = r ? r->TotBytesRecorded() : recorded;
            return recorded >= 44100 * 4;
        },
        10, 60000));
    Picture(*form, "recording-audio-row");
    transport->btnPlayClick(PlaySender::PlayToLine); // stops
    ASSERT_TRUE(WaitIdle());
    platform::qt::PumpFor(20);

    // The track now plays the take, read from the finished file, and is no longer armed.
    EXPECT_EQ(ArmedTrack, 0);
    EXPECT_FALSE(audio->RecordingIcon()->isVisible());
    EXPECT_FALSE(audio->ArmIcon()->isVisible());
    ASSERT_TRUE(Tracks[row].AudioData);
    const song::AudioTrackRec& a = *Tracks[row].AudioData;
    EXPECT_EQ(a.HeaderSize, 44u);
    EXPECT_EQ(a.SampleRate, 44100u);
    EXPECT_GE(uint64_t(a.NumSmpls) * 4, recorded) << "the take keeps what was recorded before the stop";
    EXPECT_EQ(Probe(QString::fromStdString(take + ".wav")), "pcm_s16le,44100,2");
    std::ifstream f(take + ".wav", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 44 + size_t(a.NumSmpls) * 4);
    EXPECT_EQ(std::memcmp(bytes.data() + 44, input.data(), bytes.size() - 44), 0);
}

TEST_F(TrackToolsFixture, ArmingFromTheMenuTogglesAndChangeTakesAnotherFile)
{
    OpenDemo();
    UseTestInput();
    const std::string first = tree->Folder("takes") + "a.wav";
    audio->askAudioFile = [&](const std::string&) { return std::optional<std::string>(first); };
    audio->NewAudioTrack1Click();
    const int row = NumTracks;
    ASSERT_EQ(ArmedTrack, row);
    form->Grid()->SetTracksInfoGridRow(row);
    audio->ArmAction()->trigger(); // the armed track again: disarmed
    EXPECT_EQ(ArmedTrack, 0);
    EXPECT_FALSE(audio->ArmIcon()->isVisible());
    audio->ArmAction()->trigger();
    EXPECT_EQ(ArmedTrack, row);
    EXPECT_TRUE(audio->ArmIcon()->isVisible());
    EXPECT_EQ(audio->ArmAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    EXPECT_EQ(audio->ChangeAudioTrackAction()->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F8));

    // "Change audio track" starts from the current file; Cancel changes nothing.
    std::string asked;
    audio->askAudioFile = [&](const std::string& current) {
        asked = current;
        return std::optional<std::string>();
    };
    audio->ChangeAudioTrackAction()->trigger();
    EXPECT_EQ(asked, first);
    EXPECT_EQ(Tracks[row].AudioData->FileName, first);
    audio->askAudioFile = [&](const std::string&) {
        return std::optional<std::string>(tree->Folder("takes") + "b");
    };
    audio->ChangeAudioTrackAction()->trigger();
    EXPECT_EQ(Tracks[row].AudioData->FileName, tree->Folder("takes") + "b.wav");
    EXPECT_EQ(Tracks[row].TrName, "b.wav");
}

TEST_F(TrackToolsFixture, OrganiseMovesMidiRowsAndCancelRestoresTheOrderShown)
{
    OpenDemo();
    ASSERT_GE(NumMidiTracks, 3);
    auto names = [] {
        std::vector<std::string> n;
        for (int t = 1; t <= NumMidiTracks; ++t)
            n.push_back(Tracks[t].TrName);
        return n;
    };
    const std::vector<std::string> atOpen = names();
    mainwindow::ui::TOrgTracksForm* org = tools->OrgTracksForm();
    form->Grid()->SetTracksInfoGridRow(3);
    tools->OrgTracksClick();
    EXPECT_TRUE(org->isVisible());
    EXPECT_FALSE(org->isModal());
    Picture(*org, "organize-tracks");
    org->btnMoveUp->click();
    org->btnMoveUp->click();
    EXPECT_EQ(Tracks[1].TrName, atOpen[2]);
    EXPECT_EQ(form->Grid()->GetFocusedTrack(), 1); // the moved track stays focused
    org->btnMoveUp->click();                       // the first row goes no higher
    EXPECT_EQ(Tracks[1].TrName, atOpen[2]);
    EXPECT_TRUE(org->OrderChanged());
    org->btnCancel->click();
    EXPECT_FALSE(org->isVisible());
    EXPECT_EQ(names(), atOpen);

    // OK keeps a new order and marks the arrangement changed; the channel order is stable.
    form->Document().SetChangeMarks(false, false);
    tools->OrgTracksClick();
    form->Grid()->SetTracksInfoGridRow(2);
    org->btnMoveDown->click();
    org->btnOK->click();
    EXPECT_EQ(Tracks[3].TrName, atOpen[1]);
    EXPECT_TRUE(form->Document().ArrChanged() || form->MidiFileName.empty());
    tools->OrgTracksClick();
    EXPECT_TRUE(org->btnRestoreOrder->isEnabled());
    org->btnRestoreOrder->click();
    EXPECT_EQ(names(), atOpen);
    org->btnChnlOrder->click();
    for (int t = 2; t <= NumMidiTracks; ++t)
        EXPECT_LE(Tracks[t - 1].MidiChnl, Tracks[t].MidiChnl);
    org->btnOK->click();

    // The option is the settings file's.
    tools->OrgTracksClick();
    org->cbAutoOrder->click();
    EXPECT_EQ(platform::MemIniFile(tree->IniFile()).ReadBool("Options", "Tracks auto order", false),
              org->cbAutoOrder->isChecked());
    org->btnOK->click();
}

TEST_F(TrackToolsFixture, MergeListsTheTracksOfTheFocusedChannel)
{
    OpenDemo();
    // A second track on the piano's channel.
    const int piano = 2;
    const int channel = Tracks[piano].MidiChnl;
    form->Grid()->SetTracksInfoGridRow(piano);
    const int rows = NumTracks;
    tools->runMergeSplit = [&](mainwindow::ui::TMergeSplitForm& dialog) {
        Picture(dialog, "merge-split");
        std::vector<int> same;
        for (int t = 1; t <= NumMidiTracks; ++t)
            if (Tracks[t].MidiChnl == channel) same.push_back(t);
        EXPECT_EQ(dialog.ListedRows(), same);
        EXPECT_EQ(dialog.cblbMergeTracks->item(0)->text(),
                  QString("%1: %2").arg(same[0]).arg(QString::fromStdString(Tracks[same[0]].TrName)));
        // One track on the channel: Merge is off, and pressing it anyway says there is nothing to do.
        EXPECT_FALSE(dialog.btnMerge->isEnabled());
        platform::qt::MessageBoxes::ClearShown();
        dialog.btnMergeClick();
        ASSERT_EQ(platform::qt::MessageBoxes::Shown().size(), 1u);
        EXPECT_EQ(platform::qt::MessageBoxes::Shown()[0].text, "Nothing to do!");
        EXPECT_EQ(dialog.Memo1->toPlainText(), "0-0");
    };
    // The track edit window's "Merge/Split" shows it.
    ASSERT_TRUE(form->TrackEdit());
    ASSERT_TRUE(form->TrackEdit()->btnMergeSplit->isEnabled());
    form->TrackEdit()->btnMergeSplit->click();
    EXPECT_EQ(NumTracks, rows);
}

TEST_F(TrackToolsFixture, SplitThenMergeThroughTheWindowDeletesOriginalsOnlyWhenConfirmed)
{
    OpenDemo();
    const int piano = 2;
    const int channel = Tracks[piano].MidiChnl;
    const int notes = Tracks[piano].NumNotes;
    const int before = NumMidiTracks;
    form->Grid()->SetTracksInfoGridRow(piano);
    // Split in two, keeping the original (No to the question).
    platform::qt::ScriptedAnswers no({platform::qt::Answer::No});
    tools->runMergeSplit = [](mainwindow::ui::TMergeSplitForm& dialog) {
        dialog.Memo1->setPlainText("0-59\n60-127\n");
        dialog.cbDeleteSplit->setChecked(true);
        dialog.btnSplitClick();
    };
    tools->MergeSplitClick();
    EXPECT_EQ(NumMidiTracks, before + 2);
    std::vector<int> same;
    for (int t = 1; t <= NumMidiTracks; ++t)
        if (Tracks[t].MidiChnl == channel) same.push_back(t);
    ASSERT_EQ(same.size(), 3u);

    // Merge the two parts and delete them (Yes): one new track with all the piano's notes.
    form->Grid()->SetTracksInfoGridRow(same[1]);
    platform::qt::ScriptedAnswers yes({platform::qt::Answer::Yes});
    tools->runMergeSplit = [&](mainwindow::ui::TMergeSplitForm& dialog) {
        ASSERT_EQ(dialog.ListedRows(), same);
        dialog.cblbMergeTracks->item(0)->setCheckState(Qt::Unchecked); // not the original piano
        EXPECT_TRUE(dialog.btnMerge->isEnabled());
        dialog.cbDeleteMerged->setChecked(true);
        dialog.btnMergeClick();
    };
    tools->MergeSplitClick();
    EXPECT_EQ(NumMidiTracks, before + 1);
    const int merged = form->Grid()->GetFocusedTrack();
    ASSERT_GE(merged, 1);
    EXPECT_NE(merged, piano);
    EXPECT_EQ(Tracks[merged].MidiChnl, channel);
    EXPECT_EQ(Tracks[merged].NumNotes, notes);
    EXPECT_EQ(Tracks[piano].NumNotes, notes);
}
