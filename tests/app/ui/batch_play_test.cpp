// Batch play of the favourites list through the real transport and engine, wired as the program
// wires it: three songs rendered to WAV files, a second run with nothing left to do, a stop in the
// middle of a batch.
#include "ShellWindows.h"
#include "engine/ui/OutputPanes.h"
#include "mainwindow/ui/transport_fixture.h"
#include "shell/ui/PlaylistFrame.h"
#include "support/SmfBuilder.h"

#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

using mainwindow::ui::PlaySender;
namespace fs = std::filesystem;

namespace {

class BatchRun : public TransportFixture
{
  protected:
    void SetUp() override
    {
        TransportFixture::SetUp();
        if (IsSkipped()) return;
        OpenDemo();
        demo = form->MidiFileName;
        // Opened again as the user opens it, so it is the last file of the settings.
        ASSERT_EQ(form->Hooks().openFile(true), 0);
        shell = InstallShellWindows(*form, tree->env, nullptr);
        ASSERT_TRUE(shell);
        ShellWindowsShown(*shell);
        frame = shell::ui::PlaylistFrame;
        songsDir = tree->root / "songs";
        outDir = tree->root / "rendered";
        fs::create_directories(songsDir);
        fs::create_directories(outDir);
        // Song 2 is long, so a stop can find it still rendering.
        const int lengths[] = {48, 96 * 2 * 60 * 8, 48};
        for (int i = 0; i < 3; ++i) {
            testsupport::SmfBuilder smf(1, 96);
            smf.AddTrack().Tempo(0, 500000);
            smf.AddTrack().Program(0, 0, 0).NoteOn(0, 0, 60, 100).NoteOff(uint32_t(lengths[i]), 0, 60);
            songs.push_back(smf.Write(songsDir / ("song" + std::to_string(i + 1) + ".mid")).string());
            frame->AppendToPlaylist(songs.back());
        }
        frame->rbPlayFavList->setChecked(true);
        frame->SetPlayingOrder(shell::poFirstToLast);
        programAskOutputFolder = frame->askOutputFolder;
        frame->askOutputFolder = [this](shell::ui::BatchOutput& o) {
            o.destFolder = 2;
            o.folder = outDir.string();
            o.skipConverted = true;
            o.audioFileType = 0;
            return true;
        };
        form->SetActivePage(0);
    }
    void TearDown() override
    {
        if (transport && transport->IsPlaying) transport->PlayStop();
        WaitIdle();
        shell.reset();
        TransportFixture::TearDown();
    }

    bool WaitBatchEnd()
    {
        return platform::qt::WaitPumping(
            [this] { return !frame->batch.Exists() && !transport->IsPlaying && !transport->Engine(); }, 10,
            120000);
    }
    fs::path Wav(int song) const { return outDir / ("song" + std::to_string(song) + ".wav"); }

    std::shared_ptr<ShellWindows> shell;
    shell::ui::TPlaylistFrame* frame = nullptr;
    fs::path songsDir, outDir;
    std::vector<std::string> songs;
    std::string demo;
    std::function<bool(shell::ui::BatchOutput&)> programAskOutputFolder;
};

} // namespace

TEST_F(BatchRun, FavouritesToFilesThenNothingLeftThenAStopInTheMiddle)
{
    frame->btnPlayFilesClick();
    ASSERT_TRUE(WaitBatchEnd());
    for (int s = 1; s <= 3; ++s) {
        ASSERT_TRUE(fs::exists(Wav(s))) << s;
        EXPECT_TRUE(Probe(QString::fromStdString(Wav(s).string())).startsWith("pcm_s16le,44100,2")) << s;
    }
    // After the batch the song open before it is back.
    EXPECT_EQ(form->MidiFileName, demo);
    EXPECT_EQ(transport->PlaylistMode, 0);
    EXPECT_TRUE(frame->btnPlayFiles->isEnabled());

    // Every file is there: nothing to do, no song opened.
    platform::qt::ScriptedAnswers answers;
    frame->btnPlayFilesClick();
    ASSERT_FALSE(platform::qt::MessageBoxes::Shown().empty());
    EXPECT_EQ(platform::qt::MessageBoxes::Shown().back().text,
              "All files are already converted. Nothing to do! Nada.");
    EXPECT_EQ(form->MidiFileName, demo);
    EXPECT_TRUE(frame->btnPlayFiles->isEnabled());

    // A stop while the second song renders ends the batch; its file is not kept.
    for (int s = 1; s <= 3; ++s)
        fs::remove(Wav(s));
    frame->btnPlayFilesClick();
    ASSERT_TRUE(platform::qt::WaitPumping(
        [this] { return transport->IsPlaying && frame->lbPlayList->currentRow() == 1; }, 1, 60000));
    platform::qt::MessageBoxes::ClearShown();
    transport->btnPlayClick(PlaySender::PlayToLine); // the main play button: stop, after the question (No)
    ASSERT_TRUE(WaitBatchEnd());
    ASSERT_FALSE(platform::qt::MessageBoxes::Shown().empty());
    EXPECT_EQ(platform::qt::MessageBoxes::Shown().front().text,
              "Do you want to play this file to the end before stopping?");
    EXPECT_TRUE(fs::exists(Wav(1)));
    EXPECT_FALSE(fs::exists(Wav(2)));
    EXPECT_FALSE(fs::exists(Wav(3)));
    EXPECT_EQ(form->MidiFileName, demo);

    // The next run renders what the stopped one left out.
    frame->btnPlayFilesClick();
    ASSERT_TRUE(WaitBatchEnd());
    EXPECT_TRUE(fs::exists(Wav(2)));
    EXPECT_TRUE(fs::exists(Wav(3)));
    EXPECT_FALSE(Probe(QString::fromStdString(Wav(2).string())).isEmpty());
}

// The output-folder dialog as the program shows it: the type, sample format and folder chosen there
// are what the batch writes.
TEST_F(BatchRun, OutputFolderDialogChoosesTypeAndFolder)
{
    engine::ui::CreateOutputForms(form.get(), tree->IniFile(), tree->env.appPath);
    frame->askOutputFolder = programAskOutputFolder;
    auto* dialog = engine::ui::OutputFolderForm;
    ASSERT_TRUE(dialog);
    const bool flac = shell::ProbeEncoders().flac;
    QTimer::singleShot(0, dialog, [this, dialog, flac] {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->DestFolder(), 0);
        (flac ? dialog->rbFormatFLAC : dialog->rbFormatWAV)->click();
        dialog->SetWaveBitDepth(1);
        dialog->SetDestFolder(2);
        dialog->SelectFolder(QString::fromStdString(outDir.string()));
        dialog->btnOK->click();
    });
    frame->btnPlayFilesClick();
    ASSERT_TRUE(WaitBatchEnd());
    const char* ext = flac ? ".flac" : ".wav";
    for (int s = 1; s <= 3; ++s) {
        const fs::path out = outDir / ("song" + std::to_string(s) + ext);
        ASSERT_TRUE(fs::exists(out)) << out;
        EXPECT_TRUE(Probe(QString::fromStdString(out.string()))
                        .startsWith(flac ? "flac,44100,2" : "pcm_s24le,44100,2"));
    }
    EXPECT_EQ(song::AudioOutputFolder, outDir.string());
    delete engine::ui::OutputFolderForm;
    delete engine::ui::SeparateFilesPane;
}
