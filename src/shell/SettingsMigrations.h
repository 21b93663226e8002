#pragma once
// Conversions of older settings keys, run when the settings window is created. Each reads what it
// needs from the document, writes the converted value under the current key and removes the older
// key; pass an IniFile to have the changes written straight to disk.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace shell {

// Piano-roll follow modes of [Pianoroll] "Scroll mode" and "Scroll smooth mode".
enum class ScrollTo : int32_t { Nothing = 0, Beat = 1, Tick = 2 };
enum class ScrollSmooth : int32_t { Smooth = 0, PageWise = 1, BarWise = 2 };

struct MigratedSettings
{
    int32_t midiInputPort0 = 0;   // MIDI input device for channels 0..15 (-1 none)
    bool showPlayControls = true; // [Play Control] "Show"
    ScrollTo scrollTo = ScrollTo::Tick;
    ScrollSmooth scrollSmooth = ScrollSmooth::Smooth;
    bool scrollSmoothEnabled = true; // the smooth-mode choice applies only to Tick
};

// "MidiInputPort0" (a stored -2 counts as missing) else the older "MidiInputPort", moved over.
int32_t MigrateMidiInputPort(platform::MemIniFile& ini);
// [Play Controls] "Show" (erased after copying), else [Play Control] "Show", else the older
// [Options] "Show Play Controls" (moved over).
bool MigratePlayControls(platform::MemIniFile& ini);
// A missing "Scroll mode" means Tick with smooth scrolling.
void ReadScrollModes(const platform::MemIniFile& ini, MigratedSettings& out);

MigratedSettings MigrateSettings(platform::MemIniFile& ini);

// [Default MIDI Out Port]: the device used instead of any bank when a song has no arrangement.
struct DefaultMidiOut
{
    int32_t port = -1; // index into the device list, -1 none
    bool always = false;
};
DefaultMidiOut ReadDefaultMidiOut(const platform::MemIniFile& ini,
                                  const std::vector<std::string>& deviceNames);

} // namespace shell
