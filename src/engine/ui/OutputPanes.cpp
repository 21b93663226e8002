/*
 * Provides the pane and dialogs in which audio output is set up: file type, compression, WAV
 * sample format, tags, loudness and destination folder. The save-audio pane and the output-folder
 * dialog each build their own set of the shared compression controls and enable them by a numeric
 * audio type from 0 to 6. The dialog takes its start folder from song::AudioOutputFolder when
 * shown and writes the selection back when hidden; its OK button stores the destination in the
 * settings file and copies the quality choices to the pane. CreateOutputForms makes the shared
 * instances that the handlers reach through global pointers.
 */
#include "engine/ui/OutputPanes.h"

#include "engine/encoders/EncodedOut.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBoxes.h"
#include "song/Common.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace engine::ui {

using platform::qt::MessageBoxes;

namespace {

// Indexed by the audio type, so the order must match the numbers in TypeOfButton and
// IsLossyAudioType.
constexpr const char* kExtensions[] = {".wav", ".mp3", ".ogg", ".flac", ".ape", ".wma", ".m4a"};
// These two texts take turns as item 0 of the preset list, see FirstVbrItemFor.
constexpr const char* kNoVbr = "Do not use VBR";
constexpr const char* kLowVbr = "VBR: low quality";
// [Files] keys of the batch destination: the choice of rgDestFolder and the folder of item 2.
constexpr const char* kDestChoiceKey = "Audio output choice";
constexpr const char* kDestFolderKey = "Audio output folder";

// Every modal dialog here runs through this, so a caller that sets the hook can supply the answer
// without a window opening.
int RunDialog(const std::function<int(QDialog&)>& exec, QDialog& dialog)
{
    return exec ? exec(dialog) : dialog.exec();
}

QWidget* TopOf(QWidget* w)
{
    return w ? w->window() : nullptr;
}

} // namespace

// True for MP3, OGG, WMA and M4A. The others (WAV, FLAC, APE) can use the WAV sample format
// choice.
bool IsLossyAudioType(int t)
{
    return t == 1 || t == 2 || t == 5 || t == 6;
}

const char* AudioTypeExtension(int t)
{
    // Clamped to the table: -1 gives ".wav" and 9 gives ".m4a".
    return kExtensions[std::clamp(t, 0, 6)];
}

// Replaces the extension, or appends one when there is none. A dot counts only after the last
// slash of either kind, so "my.songs/take" becomes "my.songs/take.mp3" and keeps its folder name.
// With neither dot nor slash both positions are -1, and the extension is appended.
QString WithAudioExtension(const QString& fileName, int audioFileType)
{
    const qsizetype slash = std::max(fileName.lastIndexOf('/'), fileName.lastIndexOf('\\'));
    const qsizetype dot = fileName.lastIndexOf('.');
    const QString base = dot > slash ? fileName.left(dot) : fileName;
    return base + AudioTypeExtension(audioFileType);
}

// Keeps the first 255 characters. Cutting by code points, not by UTF-16 units, cannot split a
// surrogate pair; the UTF-8 result may still be longer than 255 bytes.
std::string CutTag(const QString& text)
{
    const std::u32string points = text.toStdU32String();
    return QString::fromStdU32String(points.substr(0, 255)).toStdString();
}

// ---- shared choices ------------------------------------------------------------------------------

void CompressionChoices::Build(QWidget* parent)
{
    // The controls are only created here with their defaults; each owner places them in its own
    // layout.
    cbBitRate = new QComboBox(parent);
    cbBitRate->setObjectName("cbBitRate");
    cbBitRate->addItems({"64 kbs", "96 kbs", "128 kbs", "192 kbs", "256 kbs", "320 kbs"});
    // Item 2 is 128 kbs.
    cbBitRate->setCurrentIndex(2);
    cbVBRPresets = new QComboBox(parent);
    cbVBRPresets->setObjectName("cbVBRPresets");
    cbVBRPresets->setMaxVisibleItems(11);
    cbVBRPresets->addItems({kNoVbr, kLowVbr, "VBR: normal quality", "VBR: medium quality",
                            "VBR: high quality", "VBR: very high quality"});
    cbVBRPresets->setCurrentIndex(0);
    rgWavFmt = new QGroupBox("Uncompressed WAV file format", parent);
    rgWavFmt->setObjectName("rgWavFmt");
    auto* box = new QVBoxLayout(rgWavFmt);
    rb16bitInt = new QRadioButton("16 bit integer", rgWavFmt);
    rb16bitInt->setObjectName("rb16bitInt");
    rb24bitInt = new QRadioButton("24 bit integer", rgWavFmt);
    rb24bitInt->setObjectName("rb24bitInt");
    rb32bitFloat = new QRadioButton("32 bit floating point", rgWavFmt);
    rb32bitFloat->setObjectName("rb32bitFloat");
    for (QRadioButton* b : {rb16bitInt, rb24bitInt, rb32bitFloat})
        box->addWidget(b);
    // The radio buttons share a parent, so checking one clears the others.
    rb16bitInt->setChecked(true);
}

// 0 is 16 bit integer, 1 is 24 bit integer and 2 is 32 bit float; SetWaveBitDepth takes the same
// numbers.
int CompressionChoices::WaveBitDepth() const
{
    if (rb24bitInt->isChecked()) return 1;
    return rb32bitFloat->isChecked() ? 2 : 0;
}

// Any depth other than 0 or 1 selects 32 bit float.
void CompressionChoices::SetWaveBitDepth(int depth)
{
    (depth == 0 ? rb16bitInt : depth == 1 ? rb24bitInt : rb32bitFloat)->setChecked(true);
}

// For type 6 item 0 is a VBR quality, for the other types it means no VBR. The text changes while
// the selected index stays, so code that tests index 0 must also know the type.
void CompressionChoices::FirstVbrItemFor(int audioFileType)
{
    const int kept = cbVBRPresets->currentIndex();
    cbVBRPresets->setItemText(0, audioFileType == 6 ? kLowVbr : kNoVbr);
    cbVBRPresets->setCurrentIndex(kept);
}

// ---- small dialogs -------------------------------------------------------------------------------

TfMetaTags::TfMetaTags(QWidget* parent) : QDialog(parent)
{
    setObjectName("fMetaTags");
    setWindowTitle("Meta tags");
    auto* form = new QFormLayout(this);
    // Takes the member pointer by reference, so each call fills in one field of the form and adds
    // its captioned row.
    auto edit = [this, form](QLineEdit*& e, const char* name, const char* caption) {
        e = new QLineEdit(this);
        e->setObjectName(name);
        form->addRow(caption, e);
    };
    edit(laEdArtist, "laEdArtist", "Artist");
    edit(laEdAlbum, "laEdAlbum", "Album");
    edit(laEdtrack, "laEdtrack", "Track");
    edit(laedGenre, "laedGenre", "Genre");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

TfFileLoudness::TfFileLoudness(QWidget* parent) : QDialog(parent)
{
    setObjectName("fFileLoudness");
    setWindowTitle("Lodness level for file output");
    auto* layout = new QVBoxLayout(this);
    cbFileVolume = new QCheckBox(this);
    cbFileVolume->setObjectName("cbFileVolume");
    cbFileVolume->setChecked(true);
    auto* text =
        new QLabel("Let the Left and Right Playback Volume sliders [in Plug and Play tab] determine the "
                   "loudness of the written data as well as the speaker sound level",
                   this);
    text->setWordWrap(true);
    auto* row = new QHBoxLayout;
    row->addWidget(cbFileVolume, 0, Qt::AlignTop);
    row->addWidget(text, 1);
    layout->addLayout(row);
    auto* note =
        new QLabel("Uncheck to let the volume sliders only affect the output to your soundcard and "
                   "speakers. You can still adjust the file loudness with the Main output volume slider",
                   this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("btnClose");
    // There is no cancel: closing accepts, and the check box simply keeps its state.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    resize(420, 160);
}

// ---- save-audio pane -----------------------------------------------------------------------------

TSeparateFilesPane::TSeparateFilesPane(QWidget* parent) : QWidget(parent)
{
    setObjectName("SeparateFilesPane");
    resize(547, 204);
    // Must come before the layouts below, which place the controls it creates.
    Build(this);
    Label1 = new QLabel("Select this for external \nmixing:", this);
    Label1->setObjectName("Label1");
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    cbSeparateChannels = new QCheckBox("Separate channels into separate files", this);
    cbSeparateChannels->setObjectName("cbSeparateChannels");
    Label3 = new QLabel("Create long file names:", this);
    Label3->setObjectName("Label3");
    cbLongFileName = new QCheckBox("Add SoundFont name and Preset/Prog name to output file names", this);
    cbLongFileName->setObjectName("cbLongFileName");
    cbLongFileName->setChecked(true);
    cbLongFileName->setToolTip("If Track name is empty the program name will be added");
    // Long names matter only for separate channel files, so the choice stays greyed, though
    // ticked, until cbSeparateChannelsClick turns it on.
    Label3->setEnabled(false);
    cbLongFileName->setEnabled(false);
    cbOverwrite = new QCheckBox("Overwrite existing files", this);
    cbOverwrite->setObjectName("cbOverwrite");
    cbOverwrite->setToolTip("Check to skip warning about overwriting existing files");

    auto* compression =
        new QGroupBox("Compression settings (MP3, OGG, M4A, WMA - select file type above!)", this);
    compression->setObjectName("gbCompression");
    auto* grid = new QGridLayout(compression);
    grid->addWidget(new QLabel("VBR Quality preset:", compression), 0, 0);
    // Adding the box to this grid also makes the group its parent in place of the pane.
    grid->addWidget(cbVBRPresets, 0, 1, 1, 2);
    StaticText1 = new QLabel("Bitrate, when not using VBR", compression);
    StaticText1->setObjectName("StaticText1");
    grid->addWidget(StaticText1, 1, 0);
    grid->addWidget(cbBitRate, 1, 1);
    btnMetaTags = new QPushButton("Meta tags...", compression);
    btnMetaTags->setObjectName("btnMetaTags");
    grid->addWidget(btnMetaTags, 1, 2);
    grid->setHorizontalSpacing(10); // the bit rate sits 10 pixels right of its caption
    // Greyed until ChangeFormat is told a file type.
    cbVBRPresets->setEnabled(false);
    cbBitRate->setEnabled(false);
    btnMetaTags->setEnabled(false);
    btnLoudnessLevel = new QPushButton("Loudness level", this);
    btnLoudnessLevel->setObjectName("btnLoudnessLevel");

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(cbSeparateChannels, 0, 1);
    layout->addWidget(Label3, 1, 0);
    layout->addWidget(cbLongFileName, 1, 1);
    layout->addWidget(cbOverwrite, 2, 1);
    layout->addWidget(compression, 3, 0, 1, 2);
    layout->addWidget(rgWavFmt, 0, 2, 3, 1);
    layout->addWidget(btnLoudnessLevel, 3, 2, Qt::AlignBottom);

    connect(cbVBRPresets, &QComboBox::activated, this, [this] { cbVBRPresetsClick(); });
    // toggled also fires for changes made by the program, so SeparateChannelFiles follows the box
    // however it is set.
    connect(cbSeparateChannels, &QCheckBox::toggled, this, [this] { cbSeparateChannelsClick(); });
    connect(btnMetaTags, &QPushButton::clicked, this, [this] { btnMetaTagsClick(); });
    connect(btnLoudnessLevel, &QPushButton::clicked, this, [this] { btnLoudnessLevelClick(); });
}

// Adapts the pane to a newly chosen audio type: which controls are usable, the extension of the
// entered file name, the first VBR item and, for lossy types, the sample format.
void TSeparateFilesPane::ChangeFormat(int t)
{
    audioFileType_ = t;
    const bool lossy = IsLossyAudioType(t);
    cbVBRPresets->setEnabled(lossy);
    cbBitRate->setEnabled(!cbVBRPresets->isEnabled() || (cbVBRPresets->currentIndex() == 0 && t <= 5));
    rgWavFmt->setEnabled(t == 0 || t == 3 || t == 4);
    // Both hooks are needed, one to read the name and one to write it back.
    if (fileNameText && setFileNameText) {
        const QString name = fileNameText();
        // An empty name stays empty; otherwise it would turn into a bare ".mp3".
        if (!name.isEmpty()) setFileNameText(WithAudioExtension(name, t));
    }
    FirstVbrItemFor(t);
    if (lossy) {
        // The user is told only when the choice really changes, that is when 24 bit or float was
        // selected.
        if (!rb16bitInt->isChecked()) MessageBoxes::Info(kOnly16BitText);
        rb16bitInt->setChecked(true);
    }
    // Tags are offered for every type except WAV.
    btnMetaTags->setEnabled(t != 0);
}

void TSeparateFilesPane::cbVBRPresetsClick()
{
    cbBitRate->setEnabled(cbVBRPresets->currentIndex() == 0);
}

void TSeparateFilesPane::cbSeparateChannelsClick()
{
    const bool on = cbSeparateChannels->isChecked();
    cbLongFileName->setEnabled(on);
    Label3->setEnabled(on);
    // The global flag mirrors the box, so it changes at once and needs no OK.
    SeparateChannelFiles = on;
}

void TSeparateFilesPane::btnMetaTagsClick()
{
    TfMetaTags* tags = fMetaTags;
    // A stand-by dialog for when the shared one does not exist. It lives on the stack, so its
    // texts must be read before this method returns.
    TfMetaTags own(TopOf(this));
    if (!tags) tags = &own;
    if (RunDialog(execDialog, *tags) == QDialog::Accepted) {
        // Each text is cut to 255 characters on its way to the global tags.
        MetaAlbum = CutTag(tags->laEdAlbum->text());
        MetaArtist = CutTag(tags->laEdArtist->text());
        MetaTrack = CutTag(tags->laEdtrack->text());
        MetaGenre = CutTag(tags->laedGenre->text());
    } else {
        // Any answer but OK empties all four tags, including those set by an earlier OK.
        MetaAlbum.clear();
        MetaArtist.clear();
        MetaTrack.clear();
        MetaGenre.clear();
    }
}

void TSeparateFilesPane::btnLoudnessLevelClick()
{
    if (fFileLoudness) RunDialog(execDialog, *fFileLoudness);
}

void TSeparateFilesPane::showEvent(QShowEvent* event)
{
    // An empty selection is put back to 128 kbs before the pane appears.
    if (cbBitRate->currentIndex() < 0) cbBitRate->setCurrentIndex(2);
    QWidget::showEvent(event);
}

// ---- output-folder dialog ------------------------------------------------------------------------

TOutputFolderForm::TOutputFolderForm(std::string settingsFile, std::string appPath, QWidget* parent)
    : QDialog(parent), settingsFile_(std::move(settingsFile)), appPath_(std::move(appPath))
{
    setObjectName("OutputFolderForm");
    setWindowTitle("Select output folder, file format and optionally the file name");
    Build(this);

    folders = new QFileSystemModel(this);
    // Only folders and drives are listed, without the "." and ".." entries.
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    folders->setRootPath(QDir::rootPath());
    JamShellTree = new QTreeView(this);
    JamShellTree->setObjectName("JamShellTree");
    JamShellTree->setModel(folders);
    // Column 0 holds the name; the rest would show details such as size and date.
    for (int c = 1; c < folders->columnCount(); ++c)
        JamShellTree->hideColumn(c);
    JamShellTree->header()->hide();
    JamShellTree->setMinimumHeight(220);

    rgDestFolderBox = new QGroupBox(" Save audio files in ", this);
    rgDestFolderBox->setObjectName("rgDestFolder");
    auto* dest = new QVBoxLayout(rgDestFolderBox);
    const char* destItems[] = {"The same folders as the midi files",
                               "The same folders as the arrangement files", "In the folder specified above"};
    // The position in this list is the number stored in the settings file, so reordering the items
    // would change what a saved choice means.
    for (std::size_t i = 0; i < 3; ++i) {
        rgDestFolder[i] = new QRadioButton(destItems[i], rgDestFolderBox);
        dest->addWidget(rgDestFolder[i]);
    }
    rgDestFolder[0]->setChecked(true);
    btnUseDefault = new QPushButton("Application Data folder", this);
    btnUseDefault->setObjectName("btnUseDefault");

    auto* formats = new QGroupBox(" Audio file format ", this);
    formats->setObjectName("gbFormat");
    auto* formatRow = new QHBoxLayout(formats);
    auto format = [&](QRadioButton*& b, const char* name, const char* caption) {
        // b refers to a member and must be assigned before the connect below, whose lambda copies
        // the pointer.
        b = new QRadioButton(caption, formats);
        b->setObjectName(name);
        formatRow->addWidget(b);
        // clicked is not sent by setChecked, so code that selects a format has to call
        // rgAudioFormatClick itself, as FormCreate does.
        connect(b, &QRadioButton::clicked, this, [this, b] { rgAudioFormatClick(b); });
    };
    format(rbFormatWAV, "rbFormatWAV", "WAV");
    format(rbFormatMP3, "rbFormatMP3", "MP3");
    format(rbFormatOGG, "rbFormatOGG", "OGG");
    format(rbFormatFLAC, "rbFormatFLAC", "FLAC");
    format(rbFormatAPE, "rbFormatAPE", "APE");
    format(rbFormatWMA, "rbFormatWMA", "WMA");
    format(rbFormatMP4, "rbFormatMP4", "MP4");

    gbBitRate = new QGroupBox("Compression quality, bitrate", this);
    gbBitRate->setObjectName("gbBitRate");
    auto* rates = new QVBoxLayout(gbBitRate);
    // Inside this group both boxes are greyed together when the group is disabled.
    cbVBRPresets->setParent(gbBitRate);
    cbBitRate->setParent(gbBitRate);
    rates->addWidget(cbVBRPresets);
    rates->addWidget(cbBitRate);

    cbSkipConverted = new QCheckBox("Skip previously rendered files", this);
    cbSkipConverted->setObjectName("cbSkipConverted");
    btnLoudnessLevel = new QPushButton("Loudness level", this);
    btnLoudnessLevel->setObjectName("btnLoudnessLevel");
    btnOK = new QPushButton("&OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("btnCancel");

    auto* layout = new QGridLayout(this);
    layout->addWidget(JamShellTree, 0, 0, 1, 3);
    layout->addWidget(rgDestFolderBox, 1, 0, 2, 1);
    layout->addWidget(btnUseDefault, 1, 1);
    layout->addWidget(formats, 3, 0, 1, 3);
    layout->addWidget(gbBitRate, 4, 0);
    layout->addWidget(rgWavFmt, 4, 1);
    layout->addWidget(cbSkipConverted, 5, 0);
    layout->addWidget(btnLoudnessLevel, 5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 6, 0, 1, 3);

    connect(btnUseDefault, &QPushButton::clicked, this, [this] { btnUseDefaultClick(); });
    // Only a user's click writes the setting.
    connect(cbSkipConverted, &QCheckBox::clicked, this, [this] { cbSkipConvertedClick(); });
    connect(cbVBRPresets, &QComboBox::activated, this, [this] { cbVBRPresetsClick(); });
    connect(btnLoudnessLevel, &QPushButton::clicked, this, [this] { btnLoudnessLevelClick(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Comes last because it sets the state of controls made above.
    FormCreate();
}

void TOutputFolderForm::FormCreate()
{
    rbFormatWAV->setChecked(true);
    AudioFileType = 0;
    // Brings the enabled states in line with WAV, since setChecked alone does not run the handler.
    rgAudioFormatClick(rbFormatWAV);
    const platform::MemIniFile ini(settingsFile_);
    cbSkipConverted->setChecked(ini.ReadBool("Files", "Skip converted", false));
    // Where the last batch went, so the next run's batch goes there again.
    SetDestFolder(ini.ReadInteger("Files", kDestChoiceKey, 0));
    // The stored folder is taken over only when no output folder is set yet and it still exists; a
    // folder chosen earlier in this run wins.
    const std::string folder = ini.ReadString("Files", kDestFolderKey, "");
    if (song::AudioOutputFolder.empty() && platform::DirectoryExists(folder))
        song::AudioOutputFolder = folder;
}

// Answers 0, the folders of the midi files, when no button is checked.
int TOutputFolderForm::DestFolder() const
{
    for (int i = 0; i < 3; ++i)
        if (rgDestFolder[std::size_t(i)]->isChecked()) return i;
    return 0;
}

// The number may come from the settings file, so it is clamped: 7 selects item 2 and -3 selects
// item 0.
void TOutputFolderForm::SetDestFolder(int item)
{
    rgDestFolder[std::size_t(std::clamp(item, 0, 2))]->setChecked(true);
}

// Selects a folder in the tree and scrolls to it. Answers false and leaves the selection alone
// when the name is empty, is not an existing folder, or has no index in the model.
bool TOutputFolderForm::SelectFolder(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    const QModelIndex index = folders->index(QDir(folder).absolutePath());
    if (!index.isValid()) return false;
    JamShellTree->setCurrentIndex(index);
    JamShellTree->scrollTo(index);
    return true;
}

// Empty when nothing is selected; FormHide and btnOKClick then keep the folder they had.
QString TOutputFolderForm::SelectedFolder() const
{
    const QModelIndex index = JamShellTree->currentIndex();
    return index.isValid() ? folders->filePath(index) : QString();
}

void TOutputFolderForm::FormShow()
{
    const QString current = QString::fromStdString(song::AudioOutputFolder);
    // A folder that has since disappeared is ignored, and the tree keeps its own selection.
    if (!current.isEmpty() && QFileInfo(current).isDir()) SelectFolder(current);
    JamShellTree->setFocus();
    // A type whose encoder is missing cannot be chosen; WMA only when its codec loads.
    rbFormatMP3->setEnabled(encoders.mp3);
    rbFormatOGG->setEnabled(encoders.ogg);
    rbFormatFLAC->setEnabled(encoders.flac);
    rbFormatAPE->setEnabled(encoders.ape);
    rbFormatMP4->setEnabled(encoders.aac);
    // wma is a function that may be unset, so it is tested before it is called.
    rbFormatWMA->setEnabled(encoders.wma && encoders.wma());
}

// Runs on every hide, so the selected folder becomes the output folder after Cancel as well as
// after OK.
void TOutputFolderForm::FormHide()
{
    const QString folder = SelectedFolder();
    if (!folder.isEmpty()) song::AudioOutputFolder = folder.toStdString();
}

void TOutputFolderForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TOutputFolderForm::hideEvent(QHideEvent* event)
{
    FormHide();
    QDialog::hideEvent(event);
}

// The numbers index kExtensions. WAV has no test of its own and falls through to 0.
int TOutputFolderForm::TypeOfButton(const QRadioButton* b) const
{
    if (b == rbFormatMP3) return 1;
    if (b == rbFormatOGG) return 2;
    if (b == rbFormatFLAC) return 3;
    if (b == rbFormatAPE) return 4;
    if (b == rbFormatWMA) return 5;
    if (b == rbFormatMP4) return 6;
    return 0;
}

// Stores the type and sets the controls for it. The sample format and the compression group
// exclude each other: a lossy type opens the group and closes the WAV choice, a lossless one does
// the reverse.
void TOutputFolderForm::rgAudioFormatClick(QRadioButton* sender)
{
    AudioFileType = TypeOfButton(sender);
    const bool lossy = IsLossyAudioType(AudioFileType);
    FirstVbrItemFor(AudioFileType);
    gbBitRate->setEnabled(lossy);
    cbBitRate->setEnabled(lossy);
    // The sample format goes back to 16 bit here, before its group is greyed and the user can no
    // longer change it.
    if (lossy && WaveBitDepth() > 0) {
        MessageBoxes::Info(kOnly16BitText);
        rb16bitInt->setChecked(true);
    }
    rgWavFmt->setEnabled(!lossy);
    cbVBRPresets->setEnabled(lossy);
    // Must follow the lines above, which enable the bit rate for any lossy type; this narrows it
    // to item 0 of types up to 5. For a lossless type the disabled group keeps the box greyed
    // whatever this call sets.
    cbVBRPresetsClick();
}

// Type 6 has a VBR quality as item 0 as well, so the bit rate stays off for it with any preset.
void TOutputFolderForm::cbVBRPresetsClick()
{
    // The bit rate follows a change of VBR preset at once, as in the save-audio pane.
    cbBitRate->setEnabled(AudioFileType <= 5 && cbVBRPresets->currentIndex() == 0);
}

void TOutputFolderForm::btnUseDefaultClick()
{
    const QString folder = QString::fromStdString(appPath_);
    // The destination switches to the folder in the tree only after the selection has worked; on
    // failure the earlier choice stands.
    if (!SelectFolder(folder)) {
        MessageBoxes::Error(QString("The folder \"%1\" is invalid!").arg(folder));
        return;
    }
    SetDestFolder(2);
    JamShellTree->setFocus();
}

// Written at the click and not at OK, so Cancel does not take it back.
void TOutputFolderForm::cbSkipConvertedClick()
{
    platform::IniFile ini(settingsFile_);
    ini.WriteBool("Files", "Skip converted", cbSkipConverted->isChecked());
}

void TOutputFolderForm::btnOKClick()
{
    platform::IniFile ini(settingsFile_);
    ini.WriteInteger("Files", kDestChoiceKey, DestFolder());
    // With no folder selected, the one stored before stays in the file.
    if (const QString folder = SelectedFolder(); !folder.isEmpty())
        ini.WriteString("Files", kDestFolderKey, folder.toStdString());
    // The next single-file save starts from the same choices.
    if (SeparateFilesPane) {
        SeparateFilesPane->SetWaveBitDepth(WaveBitDepth());
        // Copying indexes works because both lists are filled by the same Build. The file type is
        // not copied; the pane learns it through ChangeFormat.
        SeparateFilesPane->cbBitRate->setCurrentIndex(cbBitRate->currentIndex());
        SeparateFilesPane->cbVBRPresets->setCurrentIndex(cbVBRPresets->currentIndex());
    }
    // Accepting hides the dialog, and FormHide then sets song::AudioOutputFolder.
    accept();
}

void TOutputFolderForm::btnLoudnessLevelClick()
{
    if (fFileLoudness) RunDialog(execDialog, *fFileLoudness);
}

// Creates the shared forms as children of owner, which deletes them along with itself. The global
// pointers then go back to null, and the handlers that use them test for that.
void CreateOutputForms(QWidget* owner, const std::string& settingsFile, const std::string& appPath)
{
    fMetaTags = new TfMetaTags(owner);
    fFileLoudness = new TfFileLoudness(owner);
    SeparateFilesPane = new TSeparateFilesPane(owner);
    // Keeps the pane from appearing with its owner before someone shows it.
    SeparateFilesPane->hide();
    OutputFolderForm = new TOutputFolderForm(settingsFile, appPath, owner);
    // Only addresses are compared, because by the time destroyed is sent the derived part of the
    // object is gone. The comparison also spares a pointer that meanwhile refers to a newer form.
    const auto forget = [](QObject* o) {
        if (o == fMetaTags) fMetaTags = nullptr;
        if (o == fFileLoudness) fFileLoudness = nullptr;
        if (o == SeparateFilesPane) SeparateFilesPane = nullptr;
        if (o == OutputFolderForm) OutputFolderForm = nullptr;
    };
    for (QObject* o :
         std::initializer_list<QObject*>{fMetaTags, fFileLoudness, SeparateFilesPane, OutputFolderForm})
        QObject::connect(o, &QObject::destroyed, [forget](QObject* d) { forget(d); });
}

} // namespace engine::ui
