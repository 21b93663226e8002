#pragma once
// The main window as the favourites frame and the file browser use it: the open song, the
// transport and the pages. Abstract: the program connects every method to the main window and
// its transport; tests give a fake.
#include <QString>

#include <string>

namespace shell::ui {

// Who asks the main window's play command to play.
enum class PlaylistSender { Speakers, Files, Other };

class ShellMainWindow
{
  public:
    virtual ~ShellMainWindow() = default;

    virtual std::string MidiFileName() = 0;
    // Opens a file (a MIDI file, an arrangement, or "<<" for the last file) without its
    // arrangement name; the open's result (0 opened).
    virtual int OpenFile(const std::string& file, bool noMessages) = 0;
    // Track rows of the open song.
    virtual int NumTracks() = 0;
    // The save question of a changed arrangement; false when the user cancelled.
    virtual bool SaveArr() = 0;
    // The save question of changed MIDI data; false when the user cancelled or the save failed.
    virtual bool SaveMidiFileIfChanged() = 0;
    virtual bool ArrChanged() = 0;
    // The open button is enabled (the main window can open files now).
    virtual bool OpenButtonEnabled() = 0;
    virtual bool Terminating() = 0;

    // Transport.
    virtual bool IsPlaying() = 0;
    virtual int PlayTo() = 0; // 0 idle, 1 speakers, 2 file, 3 both, 4 test
    virtual bool EngineRunning() = 0;
    virtual int PlaylistMode() = 0;
    virtual void SetPlaylistMode(int mode) = 0;
    virtual void PlayClick(PlaylistSender sender) = 0;
    virtual void PlayStart(int playTo) = 0;
    virtual void PlayStop() = 0;
    // Stops the engine and waits until it has ended.
    virtual void StopEngine() = 0;
    virtual void SetPlayPrev(bool previous) = 0;
    virtual void SetAbortRender(bool abort) = 0;

    // Pages and status bar.
    virtual int ActivePage() = 0;
    virtual void SetActivePage(int page) = 0;
    virtual void StatusText(const QString& text) = 0;
    // The main window is shown normally (not minimised or in the tray): the list may take the focus.
    virtual bool ShownNormally() = 0;

    // The browser's needs.
    virtual void SetReadArrData(bool read) = 0;
    // A preview starts or ends: the caption says what plays.
    virtual void SetPreview(bool playing, const std::string& file) = 0;
    // Assigns a sound source to the focused track.
    virtual void AssignSoundSource(const std::string& file) = 0;
    // The commands' enabled state follows the engine again.
    virtual void EnableButtons() = 0;
};

} // namespace shell::ui
