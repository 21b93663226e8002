// The channel meters and the now-playing keyboard while the demo song plays to the speakers (a
// stand-in device), wired as the program wires them; and their pictures on request.
#include "editors/ui/SimpleKeyboard.h"
#include "engine/ChannelLevels.h"
#include "engine/ui/FBVUMeter.h"
#include "engine/ui/OutputPanes.h"
#include "engine/ui/VUMeters.h"
#include "mainwindow/ui/ChannelMetersLink.h"
#include "mainwindow/ui/transport_fixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QToolButton>

#include <cstring>
#include <fstream>

using mainwindow::ui::PlaySender;
using mainwindow::ui::SynthPage;
using platform::qt::Answer;

namespace {

// The largest left and right sample of a 16-bit WAV file.
std::pair<int, int> WavPeaks(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    int left = 0, right = 0;
    // The walk starts at byte 12, past the RIFF header, and goes on only while a whole 8-byte
    // chunk header is left to read. A file without a data chunk gives {0, 0}.
    for (std::size_t i = 12; i + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[i + 4], 4);
        if (std::string(&bytes[i], 4) != "data") {
            // RIFF chunks are padded to an even length that their size field leaves out: a 5-byte
            // chunk moves i on by 8 + 5 + 1 = 14.
            i += 8 + size + (size & 1);
            continue;
        }
        // A frame is 4 bytes, left then right. The second bound keeps the read inside the file
        // when the header claims more data than there is.
        for (std::size_t f = i + 8; f + 4 <= i + 8 + size && f + 4 <= bytes.size(); f += 4) {
            int16_t s[2];
            std::memcpy(s, &bytes[f], 4);
            left = std::max(left, std::abs(int(s[0])));
            right = std::max(right, std::abs(int(s[1])));
        }
        break;
    }
    return {left, right};
}

// Sets up the windows with the meters and the piano, then opens the demo song, so each test starts
// ready to play. TearDown also runs after a skipped or failed SetUp, hence the pointers that start
// null.
class PlayDisplays : public TransportFixture
{
  protected:
    void SetUp() override
    {
        if (!platform::FileExists(kGmBank)) GTEST_SKIP() << "no GM SoundFont";
        CreateWindows("[Options]\nCurrent page=3\n[Player Piano]\nSelect all=1\n", false,
                      [this] { meters = mainwindow::ui::InstallChannelMeters(*form); });
        engine::ui::CreateOutputForms(form.get(), tree->IniFile(), tree->env.appPath);
        piano = editors::ui::InstallPlayerPiano(*form, synth);
        form->resize(1200, 780);
        form->show();
        platform::qt::PumpFor(350);
        OpenDemo();
        ASSERT_EQ(form->Hooks().openFile(true), 0);
    }
    void TearDown() override
    {
        // The play is ended and waited out before the piano goes, because a running play lights
        // its keys.
        if (transport && transport->IsPlaying) transport->PlayStop();
        WaitIdle();
        delete piano;
        TransportFixture::TearDown();
    }

    engine::ui::TfVUMeters* meters = nullptr;
    editors::ui::TSKeyboardForm* piano = nullptr;
};

} // namespace

TEST_F(PlayDisplays, KeyboardFollowsTheSongAndMetersAreClearedAroundThePlay)
{
    EXPECT_EQ(piano->windowTitle(), "demo");
    EXPECT_EQ(piano->clbTracks->count(), 4);
    form->Hooks().showPlayerPiano();
    ASSERT_TRUE(piano->isVisible());
    transport->btnPlayClick(PlaySender::PlayToLine);
    ASSERT_TRUE(transport->IsPlaying);
    EXPECT_TRUE(piano->btnPause->isEnabled()) << "the transport buttons follow the panel's";
    // The highest count so far is kept, since keys may be up again at the next poll: counts of 1,
    // 0, 2 end the wait at 2. A timeout is reported by the check after the wait.
    int keysSeen = 0;
    platform::qt::WaitPumping(
        [&] {
            keysSeen =
                std::max<int>(keysSeen, int(std::count_if(piano->LiveNotes.begin(), piano->LiveNotes.end(),
                                                          [](uint8_t t) { return t != 0; })));
            return keysSeen >= 2;
        },
        10, 8000);
    EXPECT_GE(keysSeen, 2) << "the song's keys light up while it plays";
    // The panel's play position shows beside the keyboard's buttons.
    synth->ports.positionText("Bar 2.1, Time = 0:02 (25.0%)");
    // The text was handed to the port directly, and no events are pumped before this check, so an
    // exact comparison is possible.
    EXPECT_EQ(piano->stRenderInfo->text(), "Bar 2.1, Time = 0:02 (25.0%)");

    // The level messages reach the meters: the main meter and the song's channels move.
    form->SynthPageControl()->setCurrentIndex(static_cast<int>(SynthPage::VuMeters));
    int mainLit = 0, pianoLit = 0;
    platform::qt::WaitPumping(
        [&] {
            mainLit = std::max(mainLit, meters->VUMeterMain->Lit(0));
            // ChnlMap turns a song channel into an index of AllVUMeters; this relies on channel 0
            // having a meter.
            pianoLit = std::max(pianoLit, meters->AllVUMeters[meters->ChnlMap[0]]->Lit(0));
            return mainLit > 0 && pianoLit > 0;
        },
        10, 8000);
    EXPECT_GT(mainLit, 0) << "the main output's meter moves";
    EXPECT_GT(pianoLit, 0) << "channel 0's meter moves";
    EXPECT_GT(meters->MaxChnlVolumes[0].left, 0.0f);

    // Pictures are taken only when the variable names a folder, and while the song still plays, so
    // the displays have something to show.
    const QString pictures = QString::fromLocal8Bit(qgetenv("CV_PLAY_PICTURES"));
    if (!pictures.isEmpty()) {
        platform::qt::PumpFor(1500);
        form->grab().save(pictures + "/vu_meters_tab.png", "PNG");
        piano->grab().save(pictures + "/now_playing.png", "PNG");
    }
    transport->PlayStop();
    ASSERT_TRUE(WaitIdle());
    // Updates still queued when the engine went idle get a chance to run before the displays are
    // checked.
    platform::qt::PumpFor(100);
    for (uint8_t t : piano->LiveNotes)
        EXPECT_EQ(t, 0) << "every key up after the play";
    EXPECT_EQ(meters->ChnlVolumes[0][0].left, 0.0f) << "the history is cleared at the end";
}

// Played to both with one file per channel: each channel's peak mark is its file's peak, and only
// the song's channels have meters.
TEST_F(PlayDisplays, PeakMarksAreThoseOfTheChannelFiles)
{
    form->SynthPageControl()->setCurrentIndex(static_cast<int>(SynthPage::VuMeters));
    form->Document().ChangeValues(mainwindow::SongValue::TempoFactor, [](mainwindow::ArrWindowValues& v) {
        v.values.bpmFactor = 10.0f;
    }); // the fastest play
    const QString out = QString::fromStdString(tree->Folder("out"));
    // Answers the save dialog in code. The click toggles the box, so it must start unticked, and
    // the name is appended to out without a separator, so out must end in one.
    transport->execSaveAudio = [out](mainwindow::ui::TSaveAudioDialog& dialog) {
        dialog.Pane()->cbSeparateChannels->click();
        dialog.selectFile(out + "both.wav");
        dialog.accept();
        return dialog.result();
    };
    platform::qt::ScriptedAnswers answers({Answer::Yes});
    transport->btnPlayClick(PlaySender::PlayToBoth);
    ASSERT_TRUE(transport->IsPlaying);
    ASSERT_TRUE(WaitIdle());

    int files = 0;
    for (const QFileInfo& f : QDir(out).entryInfoList({"*.wav"}, QDir::Files)) {
        // The channel is the two characters after "[CHL": in "a[CHL03]" the marker is at 1, so
        // mid(5, 2) gives 3. Files without the marker, such as the full mix, are passed over.
        const qsizetype at = f.fileName().indexOf("[CHL");
        if (at < 0) continue;
        const int channel = f.fileName().mid(at + 4, 2).toInt();
        // 255 marks a channel without a meter, so this must stop the test before the value is used
        // as an index.
        ASSERT_NE(meters->ChnlMap[std::size_t(channel)], 255) << "a file for a channel without a meter";
        const engine::ui::TFBVUMeter* meter = meters->AllVUMeters[meters->ChnlMap[std::size_t(channel)]];
        const auto [left, right] = WavPeaks(f.filePath().toStdString());
        EXPECT_GT(left, 100) << f.fileName().toStdString();
        // The meter holds a fraction of full scale: 0.5 becomes 16383.5, which matches a file peak
        // of 16383 or 16384.
        EXPECT_NEAR(meter->PeakLeft() * 32767.0f, float(left), 1.0f) << f.fileName().toStdString();
        EXPECT_NEAR(meter->PeakRight() * 32767.0f, float(right), 1.0f) << f.fileName().toStdString();
        ++files;
    }
    // Catches a meter whose file is missing, and a run that wrote no channel files, where the loop
    // would check nothing.
    EXPECT_EQ(files, meters->addChnls) << "a file per channel meter";
}

TEST_F(PlayDisplays, SaveAudioDialogPicture)
{
    const QString pictures = QString::fromLocal8Bit(qgetenv("CV_PLAY_PICTURES"));
    if (pictures.isEmpty()) GTEST_SKIP() << "set CV_PLAY_PICTURES to take the pictures";
    transport->execSaveAudio = [&](mainwindow::ui::TSaveAudioDialog& dialog) {
        dialog.resize(900, 640);
        dialog.show();
        platform::qt::PumpFor(300);
        dialog.grab().save(pictures + "/save_audio.png", "PNG");
        // Rejected cancels the save once the picture is taken.
        return int(QDialog::Rejected);
    };
    platform::qt::ScriptedAnswers answers({Answer::Yes});
    transport->btnPlayClick(PlaySender::PlayToFile);
    engine::ui::TOutputFolderForm* folder = engine::ui::OutputFolderForm;
    // The encoder flags are set by hand, so the picture does not depend on what the machine has
    // installed.
    folder->encoders = {true, true, true, true, true, [] { return false; }};
    folder->SelectFolder(QString::fromStdString(tree->Folder("out")));
    folder->resize(640, 620);
    folder->show();
    platform::qt::PumpFor(300);
    folder->grab().save(pictures + "/output_folder.png", "PNG");
    folder->hide();
}
