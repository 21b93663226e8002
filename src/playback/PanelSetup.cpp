/*
 * Turns stored settings into values the panel can apply directly. Reverb numbers and frozen
 * volumes are read from an ini object and clamped, a scheme number is mapped to a set of colours,
 * and the arrangement and MIDI paths are reduced to one caption. The functions keep no state and
 * need no order of calls.
 */
#include "playback/PanelSetup.h"

#include "platform/IniFile.h"
#include "playback/Volumes.h"
#include "song/Common.h"

#include <algorithm>

namespace playback {

namespace {

std::optional<double> FrozenVolume(const platform::MemIniFile& ini, const char* key)
{
    const std::string text = ini.ReadString("Options", key, "");
    if (text.empty()) return std::nullopt;
    const std::optional<double> v = song::GetFloatVal(text, '.');
    // The finite test must come before the clamp: a NaN compares false with both bounds and would
    // pass through it unchanged.
    if (!v || !std::isfinite(*v)) {
        song::Info(std::string("Options: ") + key + " \"" + text + "\" is no number");
        return std::nullopt;
    }
    // A stored 5.5 becomes 4.0, the top of the linear scale, and a negative value becomes 0.
    return std::clamp(*v, 0.0, MaxGain(Linear0_400));
}

} // namespace

PanelSettings ReadPanelSettings(const platform::MemIniFile& ini)
{
    PanelSettings s;
    s.reverbWidth = std::clamp(ini.ReadInteger("Reveerb", "Room width", 80), 0, 65535);
    s.reverbAmount = std::clamp(ini.ReadInteger("Reveerb", "Amount", 60), 0, 65535);
    s.reverbRoomSize = std::clamp(ini.ReadInteger("Reveerb", "Room size", 3), 0, 255);
    s.reverbEnabled = ini.ReadBool("Reveerb", "Enabled", false);
    s.freezeVolumes = ini.ReadBool("Options", "Freeze Volumes", false);
    if (s.freezeVolumes) {
        s.volL = FrozenVolume(ini, "Left Volume 2");
        s.volR = FrozenVolume(ini, "Right Volume 2");
    }
    return s;
}

PanelColors SchemeColors(int scheme)
{
    const SchemeColor face{SystemColor::ButtonFace, 0};
    const SchemeColor window{SystemColor::Window, 0};
    const SchemeColor black{std::nullopt, 0};
    // With red in the low byte, 12639424 is blue 192, green 220, red 192.
    auto rgb = [](uint32_t bgr) { return SchemeColor{std::nullopt, bgr}; };
    switch (scheme) {
    case 0:
        return {true, rgb(12639424), face, rgb(15780518), black};
    case 1:
        return {false, face, face, window, SchemeColor{SystemColor::WindowText, 0}};
    case 2:
        return {true, rgb(15780518), rgb(12636098), window, black};
    case 3:
        return {true, rgb(12632256), rgb(15790320), window, black};
    case 4:
        return {true, rgb(12639424), rgb(12639424), rgb(15780518), black};
    default:
        return {std::nullopt, face, face, window, black};
    }
}

std::string PanelCaption(bool arrLoaded, const std::string& arrFile, const std::string& midiFile)
{
    // A loaded arrangement without a file name falls back to the MIDI file.
    const std::string& file = arrLoaded && !arrFile.empty() ? arrFile : midiFile;
    const size_t slash = file.find_last_of("/\\");
    return "Playback details - " + (slash == std::string::npos ? file : file.substr(slash + 1));
}

} // namespace playback
