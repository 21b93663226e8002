#pragma once
// What the bank windows (sound-file manager, alternatives and folders, default-bank overrides, the
// program pickers, and the preset choosers and bank views built on them) need from the main
// window and the engine, which live above this library. The main window installs one host; until
// then every operation answers as a program without a song would: nothing focused, nothing
// loaded, dialogs cancelled, no live-play engine.
//
// Extending it: a bank window that needs another service of the main window adds one virtual
// function here with such a neutral default, and the main window's host (mainwindow/ui,
// BankWindows.cpp) overrides it. Windows call BankHost() each time (the host may change between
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
    virtual std::string SettingsFile() const { return {}; }
    // The program's built-in GM bank (an alternative when it is not the default).
    virtual std::string BuiltInGMFile() const { return {}; }
    // The main window's sound-file open dialog: the chosen file, none when cancelled. The preset
    // chosen in its preset pane comes back in bank/preset (they go in as the proposal).
    virtual std::optional<std::string>
    ChooseSoundFile(const std::string& title, const std::string& initialFile, int& bank, int& preset);
    // The settings option "Warn about ROM samples in SoundFonts".
    virtual bool RomWarning() const { return false; }

    // ---- tracks and the song ----
    virtual int FocusedTrack() const { return 0; }
    // The tracks grid's sound-file button is enabled (a track can take a bank).
    virtual bool SoundFileButtonEnabled() const { return false; }
    // Gives the file to every track on the focused track's MIDI channel (choices 2 and 5), tells
    // a running engine and marks the arrangement changed.
    virtual void AssignFileToTrack(const std::string& /*file*/, int /*track*/) {}
    // Assigns the file's preset for a program change of a track (choice 2, no ROM warning).
    virtual void AssignPresetFromFile(int /*track*/, int /*progNum*/, const std::string& /*file*/) {}
    // The main window is reassigning presets (its grid waits).
    virtual void SetReassigning(bool /*on*/) {}
    // A MIDI file or an arrangement is loaded; an arrangement file is open.
    virtual bool SongLoaded() const { return false; }
    virtual bool ArrangementOpen() const { return false; }
    // Starts or stops the song with "Play to Speakers".
    virtual void PlayClick() {}
    // The track's row is selected in the tracks grid (or is its current row).
    virtual bool TrackSelected(int /*track*/) const { return false; }
    // Assign_Preset for a program of a track (-1: its current one) with a bank file (empty: the
    // program's bank): the pair, else the usual fall-backs; with letUserChoose a missing preset
    // is chosen in the presets dialog. True when a preset was set.
    virtual bool AssignPreset(int /*track*/, int /*progNum*/, const std::string& /*file*/, int /*bank*/,
                              int /*preset*/, bool /*letUserChoose*/)
    {
        return false;
    }
    // Marks the arrangement changed.
    virtual void ArrHasChanged() {}
    // The tracks grid shows the banks again (a bank was reloaded).
    virtual void RepaintTracksGrid() {}
    // The preset shown in the preset tabs, and the instrument of its selected layer (nil: none).
    virtual RPresetData* CurrPresetData() const { return currPresetData_; }
    virtual void SetCurrPresetData(RPresetData* preset) { currPresetData_ = preset; }
    virtual const RInstData* CurrInstData() const { return currInstData_; }
    virtual void SetCurrInstData(const RInstData* inst) { currInstData_ = inst; }
    // The programs of the track's VST instrument; nil when it has none.
    virtual std::unique_ptr<IProgramSource> TrackPrograms(int /*track*/) { return nullptr; }

    // ---- the engine ----
    // An engine plays (a song or live play).
    virtual bool EngineRunning() const { return false; }
    // Tells a running engine that the track's preset changed.
    virtual void NewPreset(int /*track*/) {}

    // ---- VST plug-ins ----
    // The catalogue's answer for a plug-in file (1 instrument, 0 effect); none when it is not listed.
    virtual std::optional<int> VstCatalogueKind(const std::string& /*file*/) const { return std::nullopt; }
    // Identifies a file the catalogue does not list in a process of its own (1 instrument,
    // 0 effect, -1 no plug-in). The function may take seconds and runs on a worker thread, so it
    // must not refer to the host; nil when plug-ins cannot be probed.
    virtual std::function<int(const std::string& file)> VstProbe() const { return nullptr; }

    // ---- live play ----
    // Nil while no live-play engine exists in this program: previews are then unavailable.
    virtual IPreviewEngine* PreviewEngine() { return nullptr; }
    // The on-screen keyboard window, docked into a bank window while it is shown (the host
    // hides it from the main window first and makes its notes preview notes); nil when none.
    virtual QWidget* KeyboardWindow() { return nullptr; }
    // The bank window gives the keyboard back (hidden, preview notes off).
    virtual void ReleaseKeyboardWindow() {}
    // A key pressed or released in a bank window, for the keyboard's note keys; true when used.
    virtual bool KeyboardKey(QKeyEvent* /*event*/, bool /*down*/) { return false; }

  private:
    RPresetData* currPresetData_ = nullptr;
    const RInstData* currInstData_ = nullptr;
};

BankWindowsHost& BankHost();
// nullptr restores the neutral host.
void SetBankHost(BankWindowsHost* host);

} // namespace banks::ui
