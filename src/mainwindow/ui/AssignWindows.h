#pragma once
// The main window's side of the sound-source assignment: message boxes and the choosers of the
// assignment (presets dialog, sound-file dialog, "Assign file"), the song model's host with the program's preset lookup, the pool's request for
// a default SoundFont, and the menu commands "Assign SoundFont file", "Assign Preset" and
// "Set default SoundFont file".
#include <QStringList>

#include <vector>

class QAction;

#include <functional>
#include <memory>
#include <optional>

namespace mainwindow::ui {

class TMainForm;
class TTracksGrid;

class SoundSourceWindows
{
  public:
    virtual ~SoundSourceWindows() = default;
    // Fills the default-bank overrides once the default SoundFont is open.
    virtual void ReadOverrides() = 0;
    // "Assign SoundFont file" (F3) and "Assign Preset" (F4), which the track pop-up menu shows too.
    virtual std::vector<QAction*> TrackActions() const = 0;
};

// Call after the settings file is chosen. Installs the hosts (removed again with the result),
// reads the instrument table and adds the commands to the window's menus.
std::unique_ptr<SoundSourceWindows> InstallSoundSources(TMainForm& form, TTracksGrid& grid);

} // namespace mainwindow::ui
