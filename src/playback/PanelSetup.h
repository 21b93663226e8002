#pragma once
// The synth panel's set-up: the keys it reads from the settings file when it is created, its
// colour schemes and its caption.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {
class MemIniFile;
}

namespace playback {

// Default master reverb and frozen volumes of the settings file.
struct PanelSettings
{
    int reverbWidth = 80, reverbAmount = 60, reverbRoomSize = 3;
    bool reverbEnabled = false;
    bool freezeVolumes = false;
    std::optional<double> volL, volR; // only with "Freeze Volumes" set and the key present
};
// Values out of range are clamped to what the controls allow; a volume that does not parse is
// left out.
PanelSettings ReadPanelSettings(const platform::MemIniFile& settings);

// Colours as the settings keep them: red in the low byte.
enum class SystemColor { ButtonFace, Window, WindowText };
struct SchemeColor
{
    std::optional<SystemColor> system; // else bgr
    uint32_t bgr = 0;
};
struct PanelColors
{
    std::optional<bool> fillShown; // none: the gradient fill stays as it is
    SchemeColor background, groups, tempo, font;
};
PanelColors SchemeColors(int scheme);

// "Playback details - " + the file name (without folder) of the arrangement in use, else of the
// MIDI file.
std::string PanelCaption(bool arrLoaded, const std::string& arrFile, const std::string& midiFile);

} // namespace playback
