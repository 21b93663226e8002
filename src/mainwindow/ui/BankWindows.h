#pragma once
// The main window's side of the bank windows: the host they reach the main window through, the
// program's notice sink for the banks, the sound-file index with its first scan, the
// default-SoundFont alternatives, the commands "Define Default SoundFont Overrides", "Sound File
// Manager" and "Create Group file", the layers and splits views in the synth tabs, the keys the
// presets dialog takes from the main window, the index written at close, and the manager's
// notice when the song stops.
#include "banks/Overrides.h"

#include <memory>
#include <string>

namespace banks {
struct RPresetData;
namespace ui {
class IPreviewEngine;
}
} // namespace banks

namespace mainwindow::ui {

class TMainForm;
class TTracksGrid;

class BankWindows
{
  public:
    virtual ~BankWindows() = default;
    // At the first show, once the default SoundFont is open: the alternatives are opened, the
    // index's cache is loaded and its first scan starts.
    virtual void StartUp() = 0;
    // The sources of the default-bank override table.
    virtual banks::TOverrideSources OverrideSources() = 0;
    // The sound-file manager's searches, for the sound-source assignment.
    virtual banks::RPresetData* FindDefBankPreset(int bank, int preset) = 0;
    virtual void AddToHistoryList(const std::string& file) = 0;
    virtual void ShowOverrides() = 0;
    virtual void ShowSoundFileManager() = 0;
    // The track's preset was shown again: the preset tabs follow it.
    virtual void PresetShown(int track) = 0;
    // "Create Group file": the group-file editor, opened at the focused track's group file.
    virtual void CreateGroupFile() = 0;
};

// The program's live engine as the bank windows' previews drive it (keyboard mode).
banks::ui::IPreviewEngine& LivePreview();

// Installs the bank windows' host and commands (removed again with the result).
std::unique_ptr<BankWindows> InstallBankWindows(TMainForm& form, TTracksGrid& grid);

} // namespace mainwindow::ui
