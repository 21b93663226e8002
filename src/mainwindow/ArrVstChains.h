#pragma once
// The synth panel's effect chains in the arrangement: sections "VST Main X Effects" (bus -1, with
// its "Use mode"), "VST Main Bus Effects" (bus 0) and "VST Bus<n> Effects" (1..32), one key per
// slot, name(instance) = file?active?program?replace?left?top?visible; "VST Effects" "Bypass all".
// Plug-ins are loaded only when the catalogue lists them; the others are reported once.
// GUI thread only.
#include <string>
#include <string_view>

namespace platform {
class MemIniFile;
}
namespace playback::vst {
class TVstBuses;
}

namespace mainwindow {

std::string ArrChainSection(int bus);

// Writes the 34 chains (the programs of their editor windows too) into the arrangement; the
// bypass is the writer's.
void SaveVSTConfig(playback::vst::TVstBuses& buses, platform::MemIniFile& arr);
// Rebuilds the chains, the bypass and the use mode from an arrangement; Main is shown afterwards.
// Plug-ins the catalogue lacks are noted (playback::vst::NoteMissingPlugIn).
void ReadVSTEffects(playback::vst::TVstBuses& buses, const platform::MemIniFile& arr);

// The instance number of an entry's key: the digits after the last "[" (key ending in "]") or
// "(" (else); 1 without.
int GetInstance(std::string_view key);

// One entry value split into its fields; value keeps the plug-in file. Six fields, or the older
// form (file ? digit ["program] [^replace] [;left,top]).
struct EffectDetails
{
    int active = 0, programNr = 0;
    bool replace = true;
    int left = -1, top = -1;
};
EffectDetails GetEffectsDetails(std::string& value);

} // namespace mainwindow
