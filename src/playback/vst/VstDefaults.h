#pragma once
// Default effect chains kept in the settings file: saved from the synth panel's buses, applied
// to a MIDI file opened without arrangement and on demand ("Add default VST Effects").
//
// Sections: "Default VST MX Effects" (MainEx, with "Use mode"), "Default VST Effects" (Main),
// "Default VST Bus Effects<n>" (bus n). One key per slot, named after the plug-in; the value is
// path ? active ["program] ^ replace [;left,top]. A second slot of the same plug-in in one bus is
// stored under the name + " #2" (and so on), so that no slot is lost.
// GUI thread only.
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace playback::vst {

class TVstBuses;

// One effect key's value, as read.
struct DefaultEffectValue
{
    std::string path;
    bool active = false;
    int program = 0;
    bool replace = true;
    int left = -1, top = -1;
};

std::string DefaultChainSection(int bus);
DefaultEffectValue ParseDefaultEffect(std::string_view value);

// Writes one bus's chain into the settings document.
void SaveBus(TVstBuses& buses, platform::MemIniFile& ini, int bus);
// Reads one bus's default chain and adds its effects (plug-ins the catalogue lacks are noted).
void ReadBus(TVstBuses& buses, platform::MemIniFile& ini, int bus);

// The " Set default" menu.
enum class DefaultChains { All, Main, MainEx, AllAux, CurrentAux };
// Saves the chosen chains into the settings file; false (with the information "No auxiliary bus
// selected!") when the current aux bus is asked for while no aux bus is current.
bool SaveFxDefault(TVstBuses& buses, const std::string& settingsFile, DefaultChains which);
// Reads the default chains of buses -1 .. 16; the panel keeps showing the bus it showed. Plug-ins
// not in the catalogue are reported once (quiet: in the log only).
void ReadVSTDefaults(TVstBuses& buses, const std::string& settingsFile, bool quiet = false);
// "Erase all".
void EraseAllDefVSTFx(const std::string& settingsFile);

// Plug-ins a file names that the catalogue does not list, noted while the file is read; then
// reported in one notice (quiet: in the log only) and forgotten.
void NoteMissingPlugIn(const std::string& file);
std::vector<std::string> TakeMissingPlugIns();
void ReportMissingPlugIns(bool quiet);

} // namespace playback::vst
