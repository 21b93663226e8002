#pragma once
// Reverb and equaliser lines of the arrangement file and the equaliser presets of the settings
// file.
//
// Arrangement, section "Reveerb": key "Default" (main output) or "Chnl <c>", value
//   "Amount,Width,Room,Enabled".
// Arrangement, section "Equalizer10": same keys, value "g0,...,g9,Enabled"; a record whose gains
//   are all 0 has no line.
// Settings file, section "Equalizer10": key = preset name, value "g0,...,g9".
// Values read from files are limited to the ranges the dialogs offer.
#include "engine/Equalizer.h"
#include "engine/Reverb.h"
#include "platform/IniFile.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

inline constexpr std::string_view kReverbSection = "Reveerb";
inline constexpr std::string_view kEqualizerSection = "Equalizer10";

// "Default" for -1, else "Chnl <c>".
std::string EffectKey(int chnl);

void LoadReverbSettings(TReverbSettings& rec, int chnl, const platform::MemIniFile& arr);
void SaveReverbSettings(const TReverbSettings& rec, int chnl, platform::MemIniFile& arr);

void LoadEqualizerSettings(TEqualizer& eq, const platform::MemIniFile& arr);
void SaveEqualizerSettings(const TEqualizer& eq, platform::MemIniFile& arr);

// The ten gains of a value with exactly ten parts (0 for an unreadable part), else nothing.
std::optional<TGains> ParseEqualizerPreset(std::string_view value);
std::string FormatEqualizerGains(const TGains& gains);
// The presets offered: entries with exactly ten parts, in file order.
std::vector<std::pair<std::string, TGains>> ReadEqualizerPresets(const platform::MemIniFile& settings);
// False for a name the settings file cannot hold as a key (empty, '=', '[', line breaks, outer blanks).
bool IsValidPresetName(std::string_view name);
bool WriteEqualizerPreset(platform::MemIniFile& settings, std::string_view name, const TGains& gains);
void DeleteEqualizerPreset(platform::MemIniFile& settings, std::string_view name);

} // namespace engine
