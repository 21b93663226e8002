#pragma once
// The choices the audio-file writers need. TSeparateFilesPane sits in the save-audio dialog when
// one song is written: file type follow-up, WAV sample format, bit rate and VBR preset, one file
// per channel, long file names, overwriting and meta tags. TOutputFolderForm comes before a list
// of songs is rendered: destination folder, file type, sample format, bit rate, VBR preset and
// skipping songs rendered before. The meta-tags and file-loudness dialogs belong to them.
//
// One of each exists for the run (CreateOutputForms), so their choices stay from render to render.
//
//   pane.fileNameText = ...; pane.setFileNameText = ...;   // the save dialog's file name
//   pane.ChangeFormat(type);                               // the dialog's type filter changed
//   form.encoders = {...}; form.SelectFolder(folder); form.exec();
#include <QDialog>
#include <QWidget>

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeView;
class QFileSystemModel;

namespace engine::ui {

// Output types (AudioFileType): 0 WAV, 1 MP3, 2 Ogg, 3 FLAC, 4 APE, 5 WMA, 6 MP4.
bool IsLossyAudioType(int audioFileType);
// ".wav" ... ".m4a".
const char* AudioTypeExtension(int audioFileType);
// The name with the extension of a type in place of its own (added when it has none).
QString WithAudioExtension(const QString& fileName, int audioFileType);
// Meta-tag texts are kept to 255 characters.
std::string CutTag(const QString& text);

inline constexpr const char* kOnly16BitText = "Only 16 bit integer format is allowed for compressed files!";

// Shared by both forms: the bit-rate list, the VBR list and the WAV sample format.
struct CompressionChoices
{
    QComboBox* cbBitRate = nullptr;
    QComboBox* cbVBRPresets = nullptr;
    QGroupBox* rgWavFmt = nullptr;
    QRadioButton* rb16bitInt = nullptr;
    QRadioButton* rb24bitInt = nullptr;
    QRadioButton* rb32bitFloat = nullptr;

    void Build(QWidget* parent);
    // 0 16-bit integer, 1 24-bit integer, 2 32-bit float.
    int WaveBitDepth() const;
    void SetWaveBitDepth(int depth);
    // The first VBR item for a type ("VBR: low quality" for MP4); the selected index is kept.
    void FirstVbrItemFor(int audioFileType);
};

class TfMetaTags : public QDialog
{
  public:
    explicit TfMetaTags(QWidget* parent = nullptr);
    QLineEdit* laEdArtist = nullptr;
    QLineEdit* laEdAlbum = nullptr;
    QLineEdit* laEdtrack = nullptr;
    QLineEdit* laedGenre = nullptr;
};

class TfFileLoudness : public QDialog
{
  public:
    explicit TfFileLoudness(QWidget* parent = nullptr);
    // The playback volume sliders also set the loudness of the written file.
    QCheckBox* cbFileVolume = nullptr;
};

class TSeparateFilesPane : public QWidget, public CompressionChoices
{
  public:
    explicit TSeparateFilesPane(QWidget* parent = nullptr);

    // Applies an output type: what can be chosen for it, and the file name's extension.
    void ChangeFormat(int audioFileType);
    int AudioFileType() const { return audioFileType_; }

    void cbVBRPresetsClick();
    void cbSeparateChannelsClick();
    void btnMetaTagsClick();
    void btnLoudnessLevelClick();

    // The save dialog's file-name text.
    std::function<QString()> fileNameText;
    std::function<void(const QString&)> setFileNameText;
    // Runs the pane's dialogs (default: exec).
    std::function<int(QDialog&)> execDialog;

    // One file per MIDI channel or bus.
    bool SeparateChannelFiles = false;

    QLabel* Label1 = nullptr;
    QCheckBox* cbSeparateChannels = nullptr;
    QLabel* Label3 = nullptr;
    QCheckBox* cbLongFileName = nullptr;
    QCheckBox* cbOverwrite = nullptr;
    QLabel* StaticText1 = nullptr;
    QPushButton* btnMetaTags = nullptr;
    QPushButton* btnLoudnessLevel = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    int audioFileType_ = 0;
};

// Which encoders can write (set by the main window from what it found at start-up).
struct OutputEncoders
{
    bool mp3 = false, ogg = false, flac = false, ape = false, aac = false;
    // Whether a WMA codec loads (asked when the form is shown).
    std::function<bool()> wma;
};

class TOutputFolderForm : public QDialog, public CompressionChoices
{
  public:
    // settingsFile: [Files] "Skip converted"; appPath: the "Application Data folder" choice.
    TOutputFolderForm(std::string settingsFile, std::string appPath, QWidget* parent = nullptr);

    OutputEncoders encoders;
    // Runs the form's own dialogs (default: exec).
    std::function<int(QDialog&)> execDialog;

    int AudioFileType = 0;
    // 0 the songs' folders, 1 the arrangement folder, 2 the folder chosen in the tree.
    int DestFolder() const;
    void SetDestFolder(int item);
    // Selects a folder in the tree; false when it is not a folder.
    bool SelectFolder(const QString& folder);
    QString SelectedFolder() const;

    void FormShow();
    void FormHide();
    void rgAudioFormatClick(QRadioButton* sender);
    void btnUseDefaultClick();
    void cbSkipConvertedClick();
    void cbVBRPresetsClick();
    void btnOKClick();
    void btnLoudnessLevelClick();

    QTreeView* JamShellTree = nullptr;
    QFileSystemModel* folders = nullptr;
    QGroupBox* rgDestFolderBox = nullptr;
    std::array<QRadioButton*, 3> rgDestFolder{};
    QPushButton* btnUseDefault = nullptr;
    QRadioButton* rbFormatWAV = nullptr;
    QRadioButton* rbFormatMP3 = nullptr;
    QRadioButton* rbFormatOGG = nullptr;
    QRadioButton* rbFormatFLAC = nullptr;
    QRadioButton* rbFormatAPE = nullptr;
    QRadioButton* rbFormatWMA = nullptr;
    QRadioButton* rbFormatMP4 = nullptr;
    QGroupBox* gbBitRate = nullptr;
    QCheckBox* cbSkipConverted = nullptr;
    QPushButton* btnLoudnessLevel = nullptr;
    QPushButton* btnOK = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void FormCreate();
    int TypeOfButton(const QRadioButton* button) const;

    std::string settingsFile_;
    std::string appPath_;
};

// The run's forms (owned by the window given to CreateOutputForms).
inline TSeparateFilesPane* SeparateFilesPane = nullptr;
inline TOutputFolderForm* OutputFolderForm = nullptr;
inline TfMetaTags* fMetaTags = nullptr;
inline TfFileLoudness* fFileLoudness = nullptr;
void CreateOutputForms(QWidget* owner, const std::string& settingsFile, const std::string& appPath);

} // namespace engine::ui
