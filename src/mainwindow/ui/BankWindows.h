#pragma once
// The main window's side of the bank windows: the host they reach the main window through, the
// sound-file index with its first scan, the default-SoundFont alternatives, the commands "Define
// Default SoundFont Overrides" and "Sound File Manager", the index written at close, and the
// manager's notice when the song stops.
#include "banks/Overrides.h"

#include <memory>
#include <string>

namespace banks {
struct RPresetData;
}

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
};

// Installs the bank windows' host and commands (removed again with the result).
std::unique_ptr<BankWindows> InstallBankWindows(TMainForm& form, TTracksGrid& grid);

} // namespace mainwindow::ui
