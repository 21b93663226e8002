#pragma once
// What the bank windows (sound-file manager, alternatives and folders, default-bank overrides, the
// program pickers, and the preset choosers and bank views built on them) need from the main
// window and the engine, which live above this library. Abstract: the main window installs its
// host, which answers every call; until then BatchBankWindowsHost answers as a program without a
// song would.
//
// Extending it: a bank window that needs another service of the main window adds one pure virtual
// function here, the main window's host (mainwindow/ui, BankWindows.cpp) answers it and the batch
// host gives its neutral answer. Windows call BankHost() each time (the host may change between
// a test's cases); they never reach the main window another way.
//
// GUI thread only.
#include "banks/PresetLists.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QKeyEvent;
class QWidget;

namespace banks::ui {

// The engine in keyboard mode, as the previews of the bank windows drive it. Preview notes take
// their bank and preset from banks::PreviewSource().
class IPreviewEngine
{
  public:
    virtual ~IPreviewEngine() = default;
    // An engine exists, and whether it plays the keyboard (not a song, not MIDI input).
    virtual bool EngineExists() const = 0;
    virtual bool KeyboardMode() const = 0;
    // Creates a keyboard-mode engine when none exists; false when it cannot.
    virtual bool StartKeyboard() = 0;
    // A preview note on channel 0; velocity 0 releases it.
    virtual void PlayPreviewNote(int key, int velocity) = 0;
    virtual void AllLiveKeysOff() = 0;
    // The engine still handles note events it was given.
    virtual bool ProcessingNotes() const = 0;
    // Stops a keyboard-mode engine and waits (window messages run) until it is gone.
    virtual void StopKeyboard() = 0;
};

class BankWindowsHost
{
  public:
    virtual ~BankWindowsHost() = default;

    // ---- settings and files ----
    // The settings file; empty when there is none.
    virtual std::string SettingsFile() const = 0;
    // The program's built-in GM bank (an alternative when it is not the default).
    virtual std::string BuiltInGMFile() const = 0;
    // The main window's sound-file open dialog: the chosen file, none when cancelled. The preset
    // chosen in its preset pane comes back in bank/preset (they go in as the proposal).
    virtual std::optional<std::string>
    ChooseSoundFile(const std::string& title, const std::string& initialFile, int& bank, int& preset) = 0;
    // The settings option "Warn about ROM samples in SoundFonts".
    virtual bool RomWarning() const = 0;

    // ---- tracks and the song ----
    virtual int FocusedTrack() const = 0;
    // The tracks grid's sound-file button is enabled (a track can take a bank).
    virtual bool SoundFileButtonEnabled() const = 0;
    // Gives the file to every track on the focused track's MIDI channel (choices 2 and 5), tells
    // a running engine and marks the arrangement changed.
    virtual void AssignFileToTrack(const std::string& file, int track) = 0;
    // Assigns the file's preset for a program change of a track (choice 2, no ROM warning).
    virtual void AssignPresetFromFile(int track, int progNum, const std::string& file) = 0;
    // The main window is reassigning presets (its grid waits).
    virtual void SetReassigning(bool on) = 0;
    // A MIDI file or an arrangement is loaded; an arrangement file is open.
    virtual bool SongLoaded() const = 0;
    virtual bool ArrangementOpen() const = 0;
    // Starts or stops the song with "Play to Speakers".
    virtual void PlayClick() = 0;
    // The track's row is selected in the tracks grid (or is its current row).
    virtual bool TrackSelected(int track) const = 0;
    // Assign_Preset for a program of a track (-1: its current one) with a bank file (empty: the
    // program's bank): the pair, else the usual fall-backs; with letUserChoose a missing preset
    // is chosen in the presets dialog. True when a preset was set.
    virtual bool AssignPreset(int track, int progNum, const std::string& file, int bank,
                              int preset, bool letUserChoose) = 0;
    // Marks the arrangement changed.
    virtual void ArrHasChanged() = 0;
    // The tracks grid shows the banks again (a bank was reloaded).
    virtual void RepaintTracksGrid() = 0;
    // The preset shown in the preset tabs, and the instrument of its selected layer (nil: none).
    virtual RPresetData* CurrPresetData() const = 0;
    virtual void SetCurrPresetData(RPresetData* preset) = 0;
    virtual const RInstData* CurrInstData() const = 0;
    virtual void SetCurrInstData(const RInstData* inst) = 0;
    // The programs of the track's VST instrument; nil when it has none.
    virtual std::unique_ptr<IProgramSource> TrackPrograms(int track) = 0;

    // ---- the engine ----
    // An engine plays (a song or live play).
    virtual bool EngineRunning() const = 0;
    // Tells a running engine that the track's preset changed.
    virtual void NewPreset(int track) = 0;

    // ---- VST plug-ins ----
    // The catalogue's answer for a plug-in file (1 instrument, 0 effect); none when it is not listed.
    virtual std::optional<int> VstCatalogueKind(const std::string& file) const = 0;
    // Identifies a file the catalogue does not list in a process of its own (1 instrument,
    // 0 effect, -1 no plug-in). The function may take seconds and runs on a worker thread, so it
    // must not refer to the host; nil when plug-ins cannot be probed.
    virtual std::function<int(const std::string& file)> VstProbe() const = 0;

    // ---- live play ----
    // Nil while no live-play engine exists in this program: previews are then unavailable.
    virtual IPreviewEngine* PreviewEngine() = 0;
    // The on-screen keyboard window, docked into a bank window while it is shown (the host
    // hides it from the main window first and makes its notes preview notes); nil when none.
    virtual QWidget* KeyboardWindow() = 0;
    // The bank window gives the keyboard back (hidden, preview notes off).
    virtual void ReleaseKeyboardWindow() = 0;
    // A key pressed or released in a bank window, for the keyboard's note keys; true when used.
    virtual bool KeyboardKey(QKeyEvent* event, bool down) = 0;
};

// A run without the main window: nothing focused, nothing loaded, dialogs cancelled except the
// sound-file dialog, no live-play engine. Used by BankHost() until the program installs its own,
// and by tests that ask for it.
class BatchBankWindowsHost : public BankWindowsHost
{
  public:
    std::string SettingsFile() const override { return {}; }
    std::string BuiltInGMFile() const override { return {}; }
    // The program's own sound-file dialog, without a main window.
    std::optional<std::string> ChooseSoundFile(const std::string& title, const std::string& initialFile, int& bank,
                                               int& preset) override;
    bool RomWarning() const override { return false; }
    int FocusedTrack() const override { return 0; }
    bool SoundFileButtonEnabled() const override { return false; }
    void AssignFileToTrack(const std::string& /*file*/, int /*track*/) override {}
    void AssignPresetFromFile(int /*track*/, int /*progNum*/, const std::string& /*file*/) override {}
    void SetReassigning(bool /*on*/) override {}
    bool SongLoaded() const override { return false; }
    bool ArrangementOpen() const override { return false; }
    void PlayClick() override {}
    bool TrackSelected(int /*track*/) const override { return false; }
    bool AssignPreset(int, int, const std::string&, int, int, bool) override { return false; }
    void ArrHasChanged() override {}
    void RepaintTracksGrid() override {}
    RPresetData* CurrPresetData() const override { return currPresetData_; }
    void SetCurrPresetData(RPresetData* preset) override { currPresetData_ = preset; }
    const RInstData* CurrInstData() const override { return currInstData_; }
    void SetCurrInstData(const RInstData* inst) override { currInstData_ = inst; }
    std::unique_ptr<IProgramSource> TrackPrograms(int /*track*/) override { return nullptr; }
    bool EngineRunning() const override { return false; }
    void NewPreset(int /*track*/) override {}
    std::optional<int> VstCatalogueKind(const std::string& /*file*/) const override { return std::nullopt; }
    std::function<int(const std::string& file)> VstProbe() const override { return nullptr; }
    IPreviewEngine* PreviewEngine() override { return nullptr; }
    QWidget* KeyboardWindow() override { return nullptr; }
    void ReleaseKeyboardWindow() override {}
    bool KeyboardKey(QKeyEvent* /*event*/, bool /*down*/) override { return false; }

  private:
    RPresetData* currPresetData_ = nullptr;
    const RInstData* currInstData_ = nullptr;
};

BankWindowsHost& BankHost();
// nullptr restores the batch host.
void SetBankHost(BankWindowsHost* host);

} // namespace banks::ui
