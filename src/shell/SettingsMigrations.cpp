/*
 * Turns values stored under older settings keys into the current ones and gathers the results in
 * one struct. MigrateSettings runs the steps; the port and play-control steps may change the
 * document, while the scroll modes are only read. The default MIDI output is looked up separately,
 * by name in the caller's device list.
 */
#include "shell/SettingsMigrations.h"

#include "platform/IniFile.h"
#include "shell/SettingsKeys.h"

namespace shell {

int32_t MigrateMidiInputPort(platform::MemIniFile& ini)
{
    int32_t port = ReadInt(ini, keys::MidiInputPort0);
    // -2 is the default of this key, so it means no choice was stored yet; -1 is a real choice and
    // is kept.
    if (port != -2) return port;
    port = ReadInt(ini, keys::MidiInputPortLegacy);
    DeleteSetting(ini, keys::MidiInputPortLegacy);
    WriteInt(ini, keys::MidiInputPort0, port);
    return port;
}

bool MigratePlayControls(platform::MemIniFile& ini)
{
    const auto& legacy = keys::PlayControlsShowLegacy;
    if (ini.SectionExists(legacy.section)) {
        const bool show = ReadBool(ini, legacy);
        WriteBool(ini, keys::PlayControlShow, show);
        ini.EraseSection(legacy.section);
        return show;
    }
    // Copying in the branch above or below creates this section, so its presence ends the search
    // on later runs.
    if (ini.SectionExists(keys::PlayControlShow.section)) return ReadBool(ini, keys::PlayControlShow);
    const bool show = ReadBool(ini, keys::ShowPlayControlsLegacy);
    WriteBool(ini, keys::PlayControlShow, show);
    DeleteSetting(ini, keys::ShowPlayControlsLegacy);
    return show;
}

void ReadScrollModes(const platform::MemIniFile& ini, MigratedSettings& out)
{
    const int32_t mode = ReadInt(ini, keys::ScrollMode);
    // A missing key reads as -1 and lands here too.
    if (mode < 0 || mode > 2) {
        out.scrollTo = ScrollTo::Tick;
        out.scrollSmooth = ScrollSmooth::Smooth;
    } else {
        out.scrollTo = static_cast<ScrollTo>(mode);
        const int32_t smooth = ReadInt(ini, keys::ScrollSmoothMode);
        out.scrollSmooth =
            smooth >= 0 && smooth <= 2 ? static_cast<ScrollSmooth>(smooth) : ScrollSmooth::Smooth;
    }
    out.scrollSmoothEnabled = out.scrollTo == ScrollTo::Tick;
}

MigratedSettings MigrateSettings(platform::MemIniFile& ini)
{
    MigratedSettings out;
    out.midiInputPort0 = MigrateMidiInputPort(ini);
    out.showPlayControls = MigratePlayControls(ini);
    ReadScrollModes(ini, out);
    return out;
}

DefaultMidiOut ReadDefaultMidiOut(const platform::MemIniFile& ini,
                                  const std::vector<std::string>& deviceNames)
{
    DefaultMidiOut out;
    const std::string name = ReadString(ini, keys::DefaultMidiOutPortName);
    if (name.empty()) return out;
    out.always = ReadBool(ini, keys::DefaultMidiOutUseAlways);
    for (size_t i = 0; i < deviceNames.size(); ++i)
        if (deviceNames[i] == name) out.port = static_cast<int32_t>(i); // the last device of that name wins
    // The flag is dropped when the named device is not in the list, as there is no port to force.
    if (out.port < 0) out.always = false;
    return out;
}

} // namespace shell
