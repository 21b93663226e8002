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
};

BankWindowsHost& BankHost();
// nullptr restores the neutral host.
void SetBankHost(BankWindowsHost* host);

} // namespace banks::ui
