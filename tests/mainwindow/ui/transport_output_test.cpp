// Render-to-file set-up: the output types offered, the save-audio dialog and its pane.
#include "transport_fixture.h"

#include "engine/ui/OutputPanes.h"
#include "platform/DynLib.h"
#include "shell/StartupRules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include <fstream>

using mainwindow::ui::OutputFormatList;
using mainwindow::ui::TSaveAudioDialog;
using platform::qt::Answer;

// Each row pairs a set of encoders with two results that must stay in step: entry n of formats is
// the type code behind the nth pair of the filter, and 255 marks an unused entry. Codes are fixed
// while positions close up, so Ogg, APE and AAC without MP3 give 0, 2, 4, 6 and not a gap at the
// second place.
TEST(TransportOutputFormats, FilterFollowsTheEncoders)
{
    struct Case
    {
        shell::EncoderSet encoders;
        std::array<uint8_t, 7> formats;
        const char* filter;
    };
    // Code 5 is absent even from the row with all five flags set, because WMA does not come from
    // the EncoderSet but is added by AddWma.
    const Case cases[] = {
        {{}, {0, 255, 255, 255, 255, 255, 255}, "Wave files (wav)|*.wav"},
        {{.mp3 = true}, {0, 1, 255, 255, 255, 255, 255}, "Wave files (wav)|*.wav|MP3 files (mp3)|*.mp3"},
        {{.ogg = true, .ape = true, .aac = true},
         {0, 2, 4, 6, 255, 255, 255},
         "Wave files (wav)|*.wav|OggVorbis files (ogg)|*.ogg|Monkey's Audio files (ape)|*.ape|MP4 files (m4a "
         "or "
         "aac)|*.m4a;*.aac"},
        {{true, true, true, true, true},
         {0, 1, 2, 3, 4, 6, 255},
         "Wave files (wav)|*.wav|MP3 files (mp3)|*.mp3|OggVorbis files (ogg)|*.ogg|FLAC files "
         "(flac)|*.flac|Monkey's "
         "Audio files (ape)|*.ape|MP4 files (m4a or aac)|*.m4a;*.aac"},
    };
    for (const Case& c : cases) {
        const OutputFormatList list = OutputFormatList::FromEncoders(c.encoders);
        EXPECT_EQ(list.formats, c.formats) << c.filter;
        EXPECT_EQ(list.filter, c.filter);
    }

    // WMA is appended once, into the first free entry, when a codec exists.
    OutputFormatList list = OutputFormatList::FromEncoders({.mp3 = true});
    list.AddWma(true);
    list.AddWma(true);
    // The first call turns {0, 1, 255, ...} into {0, 1, 5, 255, ...}; the second must leave both
    // the array and the filter alone, or WMA would be listed twice.
    EXPECT_EQ(list.formats, (std::array<uint8_t, 7>{0, 1, 5, 255, 255, 255, 255}));
    EXPECT_TRUE(list.filter.endsWith("|MP3 files (mp3)|*.mp3|Windows Media Audio (wma)|*.wma"));
    OutputFormatList noCodec;
    noCodec.AddWma(false);
    noCodec.AddWma(true); // the probe runs only once a run
    // A default list already counts one type, so 1 here means that neither call added anything.
    EXPECT_EQ(noCodec.Count(), 1);

    // A type that is not offered selects WAV.
    EXPECT_EQ(list.FilterIndexOf(5), 3);
    // The index counts from 1: in {0, 1, 5} code 5 stands third and gives 3, while code 3 is
    // absent and falls back to 1.
    EXPECT_EQ(list.FilterIndexOf(3), 1);
    // Extensions match in either case, and an unknown one gives 5, the same code that AddWma
    // appends.
    EXPECT_EQ(mainwindow::ui::AudioFileTypeOfName("/x/Song.AAC"), 6);
    EXPECT_EQ(mainwindow::ui::AudioFileTypeOfName("/x/song.flac"), 3);
    EXPECT_EQ(mainwindow::ui::AudioFileTypeOfName("/x/song.xyz"), 5);
}

TEST(TransportOutputFormats, HiddenEncoderLibrariesAreNotOffered)
{
    // The probe without hiding is the baseline, since the libraries found depend on the machine.
    const shell::EncoderSet all = shell::ProbeEncoders();
    platform::DynLib::SetHidden({"lame_enc.dll", "libFLAC.dll"});
    const shell::EncoderSet some = shell::ProbeEncoders();
    // The hidden names are not bound to this test's scope, so they are emptied as soon as the
    // second probe is done.
    platform::DynLib::SetHidden({});
    const QString filter = OutputFormatList::FromEncoders(some).filter;
    EXPECT_FALSE(filter.contains("MP3"));
    EXPECT_FALSE(filter.contains("FLAC"));
    EXPECT_TRUE(filter.contains("Monkey's Audio")); // built in
    // OggVorbis may or may not be installed, so the two probes are compared with each other:
    // hiding other libraries must not change it.
    EXPECT_EQ(OutputFormatList::FromEncoders(all).filter.contains("OggVorbis"), filter.contains("OggVorbis"));
}

TEST_F(TransportFixture, SaveAudioDialogPaneFollowsTheType)
{
    OutputFormatList formats = OutputFormatList::FromEncoders({.mp3 = true, .flac = true});
    const std::string folder = tree->Folder("out");
    TSaveAudioDialog dialog(form.get(), formats);
    dialog.setDirectory(QString::fromStdString(folder));
    // Starting from FLAC with bit depth 2 gives the later switch to MP3 something to reset: the
    // depth, the enabled controls and the file extension.
    dialog.SetAudioFileType(mainwindow::ui::aftFlac);
    dialog.selectFile("song.flac");
    dialog.SetWaveBitDepth(2);
    EXPECT_TRUE(dialog.Pane()->rgWavFmt->isEnabled());
    EXPECT_FALSE(dialog.Pane()->cbVBRPresets->isEnabled());
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));

    {
        platform::qt::ScriptedAnswers answers;
        dialog.selectNameFilter(dialog.nameFilters()[1]); // MP3
        // QFileDialog emits filterSelected for a user's choice and not for selectNameFilter, so
        // the signal is sent by hand to run the dialog's reaction.
        emit dialog.filterSelected(dialog.nameFilters()[1]);
    }
    EXPECT_EQ(dialog.AudioFileType(), mainwindow::ui::aftMp3);
    EXPECT_EQ(dialog.WaveBitDepth(), 0); // compressed types are 16-bit
    ASSERT_EQ(platform::qt::MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(platform::qt::MessageBoxes::Shown()[0].text,
              "Only 16 bit integer format is allowed for compressed files!");
    EXPECT_FALSE(dialog.Pane()->rgWavFmt->isEnabled());
    EXPECT_TRUE(dialog.Pane()->cbVBRPresets->isEnabled());
    EXPECT_EQ(dialog.ChosenPath(), QString::fromStdString(folder) + "song.mp3");

    // An existing file asks before the dialog closes, unless overwriting is allowed.
    std::ofstream(folder + "song.mp3") << "x";
    {
        // The answers are used in order: No keeps the dialog open, then Yes lets the same file
        // through.
        platform::qt::ScriptedAnswers answers({Answer::No, Answer::Yes});
        EXPECT_FALSE(dialog.CanClose());
        EXPECT_TRUE(dialog.CanClose());
    }
    platform::qt::MessageBoxes::ClearShown();
    dialog.Pane()->cbOverwrite->setChecked(true);
    EXPECT_TRUE(dialog.CanClose());
    EXPECT_TRUE(platform::qt::MessageBoxes::Shown().empty());
}

TEST_F(TransportFixture, DialogStartsFromTheSongAndTheCurrentType)
{
    OpenDemo();
    transport->AudioFileType = mainwindow::ui::aftFlac; // not offered here: WAV
    transport->OutputFormats = OutputFormatList::FromEncoders({.mp3 = true});
    QString title, fileName, folder;
    int filterIndex = -1;
    // Captures by reference are fine because the callback runs inside btnPlayClick. It notes what
    // the dialog offers and rejects it, so nothing is rendered.
    transport->execSaveAudio = [&](TSaveAudioDialog& dialog) {
        title = dialog.windowTitle();
        fileName = dialog.findChild<QLineEdit*>("fileNameEdit")->text();
        folder = dialog.directory().absolutePath();
        filterIndex = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
        return int(QDialog::Rejected);
    };
    transport->btnPlayClick(mainwindow::ui::PlaySender::PlayToFile);
    EXPECT_EQ(title, "Save audio (and select file format)");
    EXPECT_EQ(fileName, "demo.wav");
    EXPECT_EQ(folder, QFileInfo(QString::fromStdString(form->MidiFileName)).absolutePath());
    // This is a position in nameFilters, counted from 0, unlike the result of FilterIndexOf; -1
    // would mean that the callback never ran.
    EXPECT_EQ(filterIndex, 0);
    EXPECT_EQ(transport->PlayTo, 0);
}

// The pane's first bit-rate item is 64 kbit/s, as the encoder writes it.
TEST_F(TransportFixture, FirstBitRateItemGivesA64kbitMp3)
{
    if (!shell::ProbeEncoders().mp3) GTEST_SKIP() << "no MP3 encoder";
    OpenDemo();
    transport->OutputFormats = OutputFormatList::FromEncoders({.mp3 = true});
    const QString out = QString::fromStdString(tree->Folder("out")) + "low.mp3";
    transport->execSaveAudio = [out](TSaveAudioDialog& dialog) {
        const QString mp3 = dialog.nameFilters()[1];
        // The type comes first because changing it replaces the file name's extension and switches
        // the pane's controls; the name and the bit rate are set afterwards.
        dialog.selectNameFilter(mp3);
        emit dialog.filterSelected(mp3);
        dialog.selectFile(out);
        dialog.Pane()->cbBitRate->setCurrentIndex(0);
        dialog.accept();
        return dialog.result();
    };
    platform::qt::ScriptedAnswers answers({Answer::Yes});
    transport->btnPlayClick(mainwindow::ui::PlaySender::PlayToFile);
    // ffprobe may read the file only after the render has ended, otherwise it could see an
    // unfinished one.
    ASSERT_TRUE(WaitIdle());
    QProcess probe;
    // The fixture's Probe does not ask for the bit rate, so ffprobe is run here with its own list
    // of entries.
    probe.start("ffprobe",
                {"-v", "error", "-show_entries", "stream=codec_name,bit_rate", "-of", "csv=p=0", out});
    ASSERT_TRUE(probe.waitForFinished(20000));
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), "mp3,64000");
}
