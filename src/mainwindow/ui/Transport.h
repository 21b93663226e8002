#pragma once
// The main window's transport: one play/stop command for the three play buttons, the Play menu,
// the synth panel and the remote start message; the lock-down of the editing controls while a
// song plays and their release when the engine has ended; the refusals of a play to a file; and
// the set-up of a render to a file (output type, file name, sample format, per-channel files).
//
// The engine (engine::TRender in mode PlayMidiFile) runs on its own thread. Its end reaches
// DonePlaying through a queued call on the GUI thread, never synchronously; waits for it pump
// window messages so that call can run.
#include "shell/StartupRules.h"

#include <QFileDialog>
#include <QObject>
#include <QPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QMenu;
class QToolButton;

namespace engine {
class TRender;
class TMidiOutPorts;
struct RenderOptions;
} // namespace engine

namespace playback::ui {
class TSynthForm;
}

namespace engine::ui {
class TSeparateFilesPane;
}

namespace mainwindow::ui {

class TMainForm;
class TransportRenderHost;

// Who asked for play; each selects a target when nothing plays.
enum class PlaySender { None, PlayToLine, PlayToFile, PlayToBoth, Testmode, PlaylistSpeakers, PlaylistFiles };

// PlayTo values.
enum PlayTarget : int { ptIdle = 0, ptSpeakers = 1, ptFile = 2, ptBoth = 3, ptTest = 4 };

// Output types (AudioFileType).
enum AudioFileTypes : int { aftWav = 0, aftMp3, aftOgg, aftFlac, aftApe, aftWma, aftMp4 };

// The file types of the save-audio dialog: entry i is the type of filter item i + 1, 255 free.
struct OutputFormatList
{
    std::array<uint8_t, 7> formats{0, 255, 255, 255, 255, 255, 255};
    QString filter = "Wave files (wav)|*.wav";
    bool wmaProbed = false;

    static OutputFormatList FromEncoders(const shell::EncoderSet& encoders);
    // Appends WMA once per run when a codec exists.
    void AddWma(bool codecPresent);
    // 1-based filter item of a type; 1 (WAV) when the type is not offered.
    int FilterIndexOf(int audioFileType) const;
    int TypeOfFilterIndex(int index) const;
    int Count() const;
};

// Output type of a file name's extension (".wav" 0 ... ".m4a"/".aac" 6, any other 5).
int AudioFileTypeOfName(const std::string& fileName);
// Whether a type stores 16-bit integers only (the bit depth choice does not apply).
bool IsLossyType(int audioFileType);

// The save-audio dialog: a file dialog of our own with the save-audio pane below. The program's
// pane (engine::ui::SeparateFilesPane) moves into the dialog while it is open, so its choices stay
// from one save to the next; without it the dialog has a pane of its own.
class TSaveAudioDialog : public QFileDialog
{
    Q_OBJECT
  public:
    TSaveAudioDialog(QWidget* parent, const OutputFormatList& formats);
    ~TSaveAudioDialog() override;

    void SetAudioFileType(int type);
    int AudioFileType() const { return audioFileType_; }
    int WaveBitDepth() const; // 0 16-bit integer, 1 24-bit integer, 2 32-bit float
    void SetWaveBitDepth(int depth);
    // The chosen path (folder + file name text).
    QString ChosenPath() const;
    // The overwrite check of the close; true when the dialog may close.
    bool CanClose();
    void accept() override;
    engine::ui::TSeparateFilesPane* Pane() const { return pane_; }

  private:
    void TypeChange(const QString& nameFilter);
    void ChangeFormat();

    OutputFormatList formats_;
    QStringList qtFilters_;
    int audioFileType_ = 0;
    engine::ui::TSeparateFilesPane* pane_ = nullptr;
    QPointer<QWidget> paneOwner_; // where the program's pane goes back to
};

class TTransport : public QObject
{
    Q_OBJECT
  public:
    TTransport(TMainForm& form, playback::ui::TSynthForm* synth);
    ~TTransport() override;

    void btnPlayClick(PlaySender sender);
    void PlayStart();
    void PlayStop();
    void DonePlaying();
    void PlayPauseClick();
    bool CheckMidiOutTracks();
    void CheckSoloPlayMode(int track);
    bool AskOutputAudioFile();
    void AddWmaOutputFormat();
    void MsgPlayEnded();
    void LoopCountClick();

    // The save-audio dialog is run through this (tests fill it in and accept it).
    std::function<int(TSaveAudioDialog&)> execSaveAudio;
    // Whether a WMA codec exists (probed once, at the first play to a file).
    std::function<bool()> wmaCodecPresent;
    // The focused track of the tracks grid (0 none) and the piano roll's solo button.
    std::function<int()> focusedTrack;
    std::function<bool()> pianoRollSolo;
    // Batch play from the playlist panel: the favourites list is the chosen source; the output
    // folder of a batch to files; building the list (which starts its first song).
    std::function<bool()> favouritesChosen;
    std::function<bool()> askBatchFolder;
    std::function<bool(int playlistMode)> buildBatchList;
    // A batch list exists; the playlist panel's buttons back to their idle states.
    std::function<bool()> batchExists;
    std::function<void()> enablePlaylistButtons;
    // Where a batch to files writes (0 the songs' folders, 1 the arrangement folder, 2 the output folder).
    int BatchDestFolder = 0;
    // The file browser's preview play runs (the song then starts at its first note).
    std::function<bool()> previewPlaying;
    // Tests answer the loop-count box (none: Cancel).
    std::function<std::optional<QString>(const QString& current)> askLoopCount;
    // Recording into an armed audio track: the run's options for it, the armed input closed
    // before the engine starts, and the track the run recorded into (0 none) once it ended.
    std::function<void(engine::RenderOptions& options, int playTo)> recordingOptions;
    std::function<void()> runStarting;
    std::function<void(int recordedTrack)> runEnded;

    // State.
    int PlayTo = ptIdle;
    int PlaylistMode = 0;
    std::atomic<bool> IsPlaying{false};
    bool InPlayClick = false;
    bool PlayPrev = false;
    std::string OutAudioFileName;
    int AudioFileType = aftWav;
    int WavBitDepth = 0;
    bool SeparateChannelFiles = false;
    bool LongChannelFileNames = false;
    int BitRateItem = 2;
    int VbrPreset = 0;
    std::vector<bool> TrackInfoPlay;
    OutputFormatList OutputFormats;

    QToolButton* PlayButton(int playTo) const;
    QAction* Action(const char* name) const;
    engine::TRender* Engine() const { return engine_; }
    // The MIDI-out ports of the song runs (port p of a track is system port p - 1).
    engine::TMidiOutPorts& MidiOut() const { return *midiOut_; }

  signals:
    // DonePlaying has restored the windows after a song (batch play goes on from here).
    void songEnded();

  public:
    // 1 while the button of that target (0 speakers, 1 file, 2 both) is the running play's stop button.
    int ButtonTag(int index) const { return buttonTag_[static_cast<size_t>(index)]; }

  private:
    friend class TransportRenderHost;
    void ConnectButtons();
    void BuildPlayMenu(QMenu* menu);
    void BuildPolyphonyMenu(QMenu* menu);
    void MirrorBox(QCheckBox* box, QAction* item);
    void Stabilize(bool playing);
    void StatusText(int panel, const QString& text);
    engine::RenderOptions Options() const;
    bool WriteOutputRefused();
    void Refuse();
    void FreeEngine();
    bool ShowNote(const char* key, const QString& text, bool withCancel);
    bool CheckMainVSTEffects() const;

    TMainForm& form_;
    QPointer<playback::ui::TSynthForm> synth_;
    std::unique_ptr<TransportRenderHost> host_;
    engine::TRender* engine_ = nullptr;
    std::unique_ptr<engine::TMidiOutPorts> midiOut_;
    QToolButton* btnPlayToLine_ = nullptr;
    QToolButton* btnPlayToFile_ = nullptr;
    QToolButton* btnPlayToBoth_ = nullptr;
    std::array<int, 3> buttonTag_{};
    std::map<std::string, QAction*> actions_;
    bool destroying_ = false;
};

} // namespace mainwindow::ui
