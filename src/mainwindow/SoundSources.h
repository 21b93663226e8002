#pragma once
// Sound sources of an arrangement's tracks (bank files with bank:preset per program, VST
// instruments, MIDI-out ports, per-track options, GIGA dimension switches), the search for bank
// files that moved, and the "Set default SoundFont file" command.
//
// GUI thread only. Windows are reached through AssignHost (Assign.h).
#include "mainwindow/OpenFile.h"

#include <map>
#include <string>

namespace platform {
class MemIniFile;
}

namespace mainwindow {

inline constexpr std::string_view kCouldNotLoadVstText = "Could not load VST instrument!";

// Reads the sound sources of every row from the arrangement (stage 13 of the open).
void ReadTrackSounds(TrackSoundsContext& ctx);
// The GIGA dimension switches of the GIGA presets in use.
void ReadGIGAOptions(const platform::MemIniFile& arr);
// The instrument of a GIGA preset (the key of its switches in the arrangement).
int GigaInstrumentNumber(const banks::RPresetData& preset);
// The five optional-dimension switches of each GIGA preset a track's programs play, under the
// bank file's name + ">" + the preset's instrument number (what ReadGIGAOptions reads back).
void SaveGIGAOptions(int track, platform::MemIniFile& arr);
// Installs both as the open's sound-source stage.
void InstallSoundSourceReader();

// State of the default-SoundFont command.
struct DefaultSoundFontState
{
    bool SelectingDefaultSf2 = false;
    bool ChangeDefaultToAll = false; // "Yes to all" to moving the tracks; kept for the run
    bool Terminating = false;
    std::string BuiltInGMFile; // the last resort
};
inline DefaultSoundFontState DefaultSoundFont;

// A group file may be the default: it defines every melodic program and drum kit 0.
bool CheckIfOk(const std::string& fileName);
// "Set default SoundFont file".
void SetDefSf2FileClick();

// Loads a MIDI file or an arrangement (with its banks) into the track table, as a batch open
// does: no boxes, the given default SoundFont. 0 when the song was read (an OpenResult otherwise).
int LoadSongWithSounds(const std::string& fileName, const std::string& defaultSf2File);

} // namespace mainwindow
