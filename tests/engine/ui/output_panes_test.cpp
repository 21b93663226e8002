// The save-audio pane and the output-folder dialog: what each output type allows, the file name's
// extension, the meta tags, the encoders offered and the one setting written.
#include "engine/encoders/EncodedOut.h"
#include "engine/ui/OutputPanes.h"
#include "platform/IniFile.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"
#include "support/qt_test_app.h"
#include "support/test_paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace engine::ui;
using platform::qt::Answer;
using platform::qt::MessageBoxes;

namespace {

// Counts over everything recorded since the last ClearShown, so a caller that wants the messages
// of one action has to clear the record before it.
int Only16BitMessages()
{
    int n = 0;
    for (const auto& box : MessageBoxes::Shown())
        n += box.text == kOnly16BitText;
    return n;
}

// The pane is held by pointer because widgets need the application, which the constructor body
// creates first. The pane has no file name of its own here: it reads and writes the fixture's name
// through the two callbacks.
struct Pane : ::testing::Test
{
    Pane()
    {
        testsupport::QtTestApp();
        MessageBoxes::ClearShown();
        pane = std::make_unique<TSeparateFilesPane>();
        pane->fileNameText = [this] { return name; };
        pane->setFileNameText = [this](const QString& n) { name = n; };
    }
    platform::qt::ScriptedAnswers answers; // every box takes its default answer
    std::unique_ptr<TSeparateFilesPane> pane;
    // The extra dot checks that only the last extension is replaced: ".v2" has to survive each
    // change of type.
    QString name = "/music/My song.v2.wav";
};

} // namespace

TEST_F(Pane, TypesAndTheWavFormat)
{
    struct Case
    {
        int type, depthBefore, depthAfter, messages;
        bool vbr, bitRate, wavFormat, metaTags;
        const char* ext;
    };
    // Depth 0 is 16-bit and 1 is 24-bit. One pane runs through all rows in order, so each change
    // starts from the extension the previous row left, for example ".mp3" becoming ".flac".
    const Case cases[] = {
        {1, 1, 0, 1, true, true, false, true, ".mp3"},  // 24-bit to MP3: told once, 16-bit
        {3, 1, 1, 0, false, true, true, true, ".flac"}, // FLAC keeps 24-bit
        {2, 0, 0, 0, true, true, false, true, ".ogg"},  // already 16-bit: no message
        {0, 2, 2, 0, false, true, true, false, ".wav"},
        {6, 2, 0, 1, true, false, false, true, ".m4a"}, // MP4 never offers the bit rate
        {5, 0, 0, 0, true, true, false, true, ".wma"},
    };
    for (const Case& c : cases) {
        // Without clearing here, the message from the MP3 row would still be counted in the rows
        // after it.
        MessageBoxes::ClearShown();
        pane->SetWaveBitDepth(c.depthBefore);
        pane->ChangeFormat(c.type);
        EXPECT_EQ(pane->WaveBitDepth(), c.depthAfter) << c.type;
        EXPECT_EQ(Only16BitMessages(), c.messages) << c.type;
        EXPECT_EQ(pane->cbVBRPresets->isEnabled(), c.vbr) << c.type;
        EXPECT_EQ(pane->cbBitRate->isEnabled(), c.bitRate) << c.type;
        EXPECT_EQ(pane->rgWavFmt->isEnabled(), c.wavFormat) << c.type;
        EXPECT_EQ(pane->btnMetaTags->isEnabled(), c.metaTags) << c.type;
        EXPECT_EQ(name, QString("/music/My song.v2") + c.ext) << "the rest of the name stays";
    }
}

TEST_F(Pane, FirstVbrItemFollowsMp4AndKeepsTheChoice)
{
    // Index 3 is chosen under MP3 and must survive both the switch to MP4, where the first item's
    // text changes, and the switch back to a type that can go without VBR.
    pane->ChangeFormat(1);
    pane->cbVBRPresets->setCurrentIndex(3);
    pane->ChangeFormat(6);
    EXPECT_EQ(pane->cbVBRPresets->itemText(0), "VBR: low quality");
    EXPECT_EQ(pane->cbVBRPresets->currentIndex(), 3);
    EXPECT_FALSE(pane->cbBitRate->isEnabled());
    pane->ChangeFormat(5);
    EXPECT_EQ(pane->cbVBRPresets->itemText(0), "Do not use VBR");
    EXPECT_EQ(pane->cbVBRPresets->currentIndex(), 3);
    EXPECT_EQ(pane->cbBitRate->currentText(), "128 kbs");
    EXPECT_EQ(pane->cbBitRate->itemText(0), "64 kbs");

    // The bit rate is offered exactly while VBR is not used.
    pane->cbVBRPresets->setCurrentIndex(0);
    // The index is set by code, so the test calls the handler itself to bring the bit rate box in
    // line with it.
    pane->cbVBRPresetsClick();
    EXPECT_TRUE(pane->cbBitRate->isEnabled());
    pane->cbVBRPresets->setCurrentIndex(2);
    pane->cbVBRPresetsClick();
    EXPECT_FALSE(pane->cbBitRate->isEnabled());

    EXPECT_FALSE(pane->cbLongFileName->isEnabled());
    // Checking the box is enough here; no handler is called by hand. The long name option, its
    // label and the SeparateChannelFiles flag all follow the check.
    pane->cbSeparateChannels->setChecked(true);
    EXPECT_TRUE(pane->cbLongFileName->isEnabled());
    EXPECT_TRUE(pane->Label3->isEnabled());
    EXPECT_TRUE(pane->SeparateChannelFiles);
}

TEST_F(Pane, MetaTagsAreCutAndCancelClearsThemAll)
{
    TfMetaTags tags;
    // The pane reaches the dialog through this global, which here points at a local object. It is
    // set back to null at the end so that it does not outlive that object.
    fMetaTags = &tags;
    // This character takes two bytes in UTF-8, so the test tells a cut at 255 characters (510
    // bytes) from a cut at 255 bytes.
    const QString longArtist = QString(300, QChar(0x00E9)); // 300 x 'é'
    tags.laEdArtist->setText(longArtist);
    tags.laEdAlbum->setText("Album");
    tags.laEdtrack->setText("7");
    tags.laedGenre->setText("Jazz");
    // Stands in for the modal loop, which would otherwise wait for a user, and returns the chosen
    // result at once.
    pane->execDialog = [](QDialog&) { return int(QDialog::Accepted); };
    pane->btnMetaTagsClick();
    EXPECT_EQ(QString::fromStdString(engine::MetaArtist), longArtist.left(255));
    EXPECT_EQ(engine::MetaAlbum, "Album");
    EXPECT_EQ(engine::MetaTrack, "7");
    EXPECT_EQ(engine::MetaGenre, "Jazz");
    pane->execDialog = [](QDialog&) { return int(QDialog::Rejected); };
    pane->btnMetaTagsClick();
    // The accepted run above left text in all four tags, so this shows that Cancel empties them
    // instead of keeping the earlier values.
    EXPECT_TRUE(engine::MetaArtist.empty() && engine::MetaAlbum.empty() && engine::MetaTrack.empty() &&
                engine::MetaGenre.empty());
    fMetaTags = nullptr;
}

namespace {

struct FolderForm : ::testing::Test
{
    FolderForm()
    {
        testsupport::QtTestApp();
        MessageBoxes::ClearShown();
        dir = testsupport::FreshTempDir("output_folder_form");
        ini = (dir / "Corvalune.ini").string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before a form reads it.
        std::ofstream(ini) << "[Files]\nSkip converted=1\n";
        // Only "app" is created. The folder test uses the sibling "gone" as a path that does not
        // exist.
        std::filesystem::create_directories(dir / "app");
    }
    std::unique_ptr<TOutputFolderForm> Make(const std::string& appPath)
    {
        auto f = std::make_unique<TOutputFolderForm>(ini, appPath);
        return f;
    }
    // Returns the raw text, so a comparison also notices a rewrite that changes only layout or
    // adds a key.
    std::string IniText() const
    {
        std::ifstream in(ini);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    platform::qt::ScriptedAnswers answers;
    std::filesystem::path dir;
    std::string ini;
};

} // namespace

TEST_F(FolderForm, OnlyAvailableTypesAndTheSettingWrittenOnAClick)
{
    const std::string before = IniText();
    auto form = Make((dir / "app").string());
    EXPECT_TRUE(form->cbSkipConverted->isChecked()) << "read from the settings";
    EXPECT_TRUE(form->rbFormatWAV->isChecked());
    bool wmaCodec = false;
    // The probe captures wmaCodec by reference, so flipping the variable later changes its answer
    // without replacing the callback.
    form->encoders.wma = [&] { return wmaCodec; };
    form->show();
    for (QRadioButton* b : {form->rbFormatMP3, form->rbFormatOGG, form->rbFormatFLAC, form->rbFormatAPE,
                            form->rbFormatMP4, form->rbFormatWMA})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(form->rbFormatWAV->isEnabled());
    form->hide();
    wmaCodec = true;
    // Hiding and showing again is what makes the form ask the encoders anew; the same form then
    // offers WMA.
    form->show();
    EXPECT_TRUE(form->rbFormatWMA->isEnabled());
    form->hide();
    EXPECT_EQ(IniText(), before) << "loading and showing write nothing";

    form->show();
    QTest::mouseClick(form->cbSkipConverted, Qt::LeftButton);
    EXPECT_FALSE(form->cbSkipConverted->isChecked());
    // Reads the file afresh with a default of true, so a missing key fails the check just as an
    // unwritten setting would.
    EXPECT_FALSE(platform::MemIniFile(ini).ReadBool("Files", "Skip converted", true));
    form->cbSkipConverted->setChecked(true); // set by code: not written
    EXPECT_FALSE(platform::MemIniFile(ini).ReadBool("Files", "Skip converted", true));
    form->hide();
}

TEST_F(FolderForm, TypesVbrAndTheCopyIntoThePane)
{
    auto form = Make((dir / "app").string());
    // Starting at 24-bit makes the MP4 choice force 16-bit, with exactly one message.
    form->SetWaveBitDepth(1);
    form->rgAudioFormatClick(form->rbFormatMP4);
    EXPECT_EQ(form->AudioFileType, 6);
    EXPECT_EQ(Only16BitMessages(), 1);
    EXPECT_EQ(form->WaveBitDepth(), 0);
    EXPECT_EQ(form->cbVBRPresets->itemText(0), "VBR: low quality");
    EXPECT_FALSE(form->cbBitRate->isEnabled());
    form->rgAudioFormatClick(form->rbFormatWMA);
    EXPECT_EQ(form->AudioFileType, 5);
    // The VBR index has not been touched since MP4, yet the bit rate is now on: the first item
    // means low quality VBR for MP4 but no VBR for WMA.
    EXPECT_TRUE(form->cbBitRate->isEnabled());
    form->cbVBRPresets->setCurrentIndex(4);
    form->cbVBRPresetsClick();
    EXPECT_FALSE(form->cbBitRate->isEnabled()) << "the bit rate follows the VBR choice at once";
    form->rgAudioFormatClick(form->rbFormatFLAC);
    EXPECT_TRUE(form->rgWavFmt->isEnabled());
    // The form turns off the whole bit rate group for FLAC, whereas the pane leaves its bit rate
    // box enabled for that type.
    EXPECT_FALSE(form->gbBitRate->isEnabled());

    TSeparateFilesPane pane;
    // OK copies the choices into the pane behind this global. It is reset below, before the local
    // pane is destroyed.
    SeparateFilesPane = &pane;
    form->SetWaveBitDepth(2);
    form->cbBitRate->setCurrentIndex(0);
    form->btnOKClick();
    EXPECT_EQ(pane.WaveBitDepth(), 2);
    EXPECT_EQ(pane.cbBitRate->currentIndex(), 0);
    // Index 4 was picked under WMA and is copied although FLAC, the type selected now, has come in
    // between.
    EXPECT_EQ(pane.cbVBRPresets->currentIndex(), 4);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    SeparateFilesPane = nullptr;
}

TEST_F(FolderForm, DefaultFolderAndItsError)
{
    const std::string app = (dir / "app").string();
    auto good = Make(app);
    good->btnUseDefaultClick();
    // A valid default folder moves the destination choice to 2; the failing form below stays at 0,
    // so an error leaves the choice alone.
    EXPECT_EQ(good->DestFolder(), 2);
    EXPECT_EQ(good->SelectedFolder().toStdString(), app);
    EXPECT_TRUE(MessageBoxes::Shown().empty());

    auto bad = Make((dir / "gone").string());
    bad->btnUseDefaultClick();
    // The first form showed no box, so the single entry here belongs to the missing folder, and
    // its text names the full path.
    ASSERT_EQ(MessageBoxes::Shown().size(), 1u);
    EXPECT_EQ(MessageBoxes::Shown()[0].text,
              QString("The folder \"%1\" is invalid!").arg(QString::fromStdString((dir / "gone").string())));
    EXPECT_EQ(bad->DestFolder(), 0);

    // Closing keeps the chosen folder as the output folder.
    song::AudioOutputFolder.clear();
    good->show();
    good->SelectFolder(QString::fromStdString(app));
    good->hide();
    EXPECT_EQ(song::AudioOutputFolder, app);
    song::AudioOutputFolder.clear();
}
