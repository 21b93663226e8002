#pragma once
// The keys of the settings file "Corvalune.ini" that the settings window, the other-options page
// and the main window read and write: one catalogue with each key's section, name, type, default
// and who writes it, plus typed reads that apply the default and the value rules of each key.
//
// Every part of the program still opens the file itself for its reads and writes; the catalogue
// only fixes the names and defaults so that all of them agree.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {
class MemIniFile;
}

namespace shell {

enum class SettingType { Bool, Int, String, Float, Date };

// When a key is written.
enum class SettingWriter {
    SaveButton,   // the settings window's "&Save"
    Click,        // at once when the user changes the control
    SelectButton, // the "Select" button beside a folder or program path
    MainWindow,   // the main window (start-up, close, menus)
    OtherOptions, // the other-options page (also into arrangements)
    Legacy,       // an older key: read once by a migration, then removed
    Never,        // read only
};

struct SettingKey
{
    std::string_view section;
    std::string_view key;
    SettingType type;
    std::string_view defaultValue; // the text a missing key reads as ("" for none)
    SettingWriter writer;
};

namespace keys {
using enum SettingType;
using enum SettingWriter;

// [Options], the settings window
inline constexpr SettingKey OpenLastFile{"Options", "Open last file", Bool, "1", Click};
inline constexpr SettingKey MidiChannelBase{"Options", "Midi Channel Base", Int, "0", SaveButton};
inline constexpr SettingKey RetainExtractedFiles{"Options", "Retain extracted files", Bool, "1", SaveButton};
inline constexpr SettingKey AssignToAll{"Options", "Assign To All", Bool, "0", MainWindow};
inline constexpr SettingKey AssignVstiToAll{"Options", "Assign VSTi to all", Bool, "0", SaveButton};
inline constexpr SettingKey CreateTrackMarkers{"Options", "Create Track Markers", Bool, "1", SaveButton};
inline constexpr SettingKey ExternalMidiEditor{"Options", "External MIDI Editor", String, "", SelectButton};
inline constexpr SettingKey AskToSave{"Options", "Ask to save", Bool, "1", SaveButton};
inline constexpr SettingKey SaveMidiHistory{"Options", "Save Midi History", Bool, "1", SaveButton};
inline constexpr SettingKey SaveMidiInArrangement{"Options", "Save midi in arranagement", Bool, "0",
                                                  SaveButton};
inline constexpr SettingKey AudioOutputPort{"Options", "AudioOutputPort", Int, "-1", SaveButton};
inline constexpr SettingKey AudioOutputPortName{"Options", "AudioOutputPortName", String, "", SaveButton};
inline constexpr SettingKey AsioOutputPort{"Options", "ASIOOutputPort", Int, "0", SaveButton};
inline constexpr SettingKey UseAsioOutput{"Options", "UseASIOOutput", Bool, "0", SaveButton};
inline constexpr SettingKey AudioInputPort{"Options", "AudioInputPort", Int, "-1", SaveButton};
inline constexpr SettingKey AudioInputPortName{"Options", "AudioInputPortName", String, "", SaveButton};
inline constexpr SettingKey MidiInputPort0{"Options", "MidiInputPort0", Int, "-2", SaveButton};
inline constexpr SettingKey MidiInputPort1{"Options", "MidiInputPort1", Int, "-1", SaveButton};
inline constexpr SettingKey SmallBufferSize{"Options", "Small Buffer Size", Int, "3", SaveButton};
inline constexpr SettingKey SmallBufferNumber{"Options", "Small Buffer Number", Int, "4", SaveButton};
inline constexpr SettingKey ShowHints{"Options", "Show hints", Bool, "1", Click};
inline constexpr SettingKey CheckEmptyBars{"Options", "Check Empty Bars", Bool, "1", SaveButton};
inline constexpr SettingKey MaxNumEmptyBars{"Options", "MaxNum Empty Bars", Int, "3", SaveButton};
inline constexpr SettingKey RomWarning{"Options", "ROM Warning", Bool, "1", SaveButton};
inline constexpr SettingKey MinimizeToTray{"Options", "Minimize To Tray", Bool, "0", Click};
inline constexpr SettingKey ShowMenuIcons{"Options", "Show Menu Icons", Bool, "1", Click};
inline constexpr SettingKey UseHomeKey{"Options", "Use HOME Key", Bool, "0", SaveButton};
inline constexpr SettingKey TrackDoubleClick{"Options", "Track double click", Int, "0", SaveButton};
inline constexpr SettingKey UseMultiCores{"Options", "Use multi cores", Bool, "1", SaveButton};
inline constexpr SettingKey ShowPlayControlsLegacy{"Options", "Show Play Controls", Bool, "1", Legacy};
inline constexpr SettingKey MidiInputPortLegacy{"Options", "MidiInputPort", Int, "0", Legacy};

// [Options], the other-options page
inline constexpr SettingKey NewNoteTurnsOff{"Options", "New note turns off", Int, "0", OtherOptions};
inline constexpr SettingKey TuningScale{"Options", "Tuning scale", String, "", OtherOptions};
inline constexpr SettingKey TuningRootKey{"Options", "Tuning root key", Int, "0", OtherOptions};
inline constexpr SettingKey OutputSampleRates{"Options", "Output sample rates", String,
                                              "11025,22050,44100,48000,96000,192000", OtherOptions};
inline constexpr SettingKey OutputSampleRate{"Options", "Output sample rate", String, "44100", OtherOptions};
inline constexpr SettingKey OutputVolumeAdjustment{"Options", "Output volume adjustment", Int, "0",
                                                   OtherOptions};
inline constexpr SettingKey NoteCutShortTime1{"Options", "Note Cut Short Time 1", Int, "25", OtherOptions};
// Seconds as the bit pattern of a 32-bit float (0.015 s); read, never written.
inline constexpr SettingKey NoteCutShortTimeLegacy{"Options", "Note Cut Short Time", Int, "1014350479",
                                                   Never};
inline constexpr SettingKey UseSbLiveEnvLimits{"Options", "Use SBLive Env Limits", Bool, "1", OtherOptions};

// [Options], the main window
inline constexpr SettingKey WindowState{"Options", "Window state", Int, "2", MainWindow};
inline constexpr SettingKey WindowCoords{"Options", "Window coords", String, "", MainWindow};
inline constexpr SettingKey CurrentPage{"Options", "Current page", Int, "-1", MainWindow};
inline constexpr SettingKey CurrentSynthPage{"Options", "Current synth page", Int, "0", MainWindow};
inline constexpr SettingKey ColorScheme{"Options", "Color scheme", Int, "0", MainWindow};
inline constexpr SettingKey LastVisit2{"Options", "Last visit 2", Date, "", MainWindow};
inline constexpr SettingKey SortArrangements{"Options", "Sort Arrangements", Int, "0", MainWindow};
inline constexpr SettingKey UseAlphaSubmenus{"Options", "Use Alpha submenus", Bool, "0", MainWindow};
inline constexpr SettingKey ReadMidiFromArrangement{"Options", "Read MIDI from arrangement", Bool, "1",
                                                    MainWindow};
inline constexpr SettingKey FreezeVolumes{"Options", "Freeze Volumes", Bool, "0", MainWindow};
inline constexpr SettingKey LeftVolume2{"Options", "Left Volume 2", Float, "1", MainWindow};
inline constexpr SettingKey RightVolume2{"Options", "Right Volume 2", Float, "1", MainWindow};
inline constexpr SettingKey LeftVolume{"Options", "Left Volume", Int, "100", MainWindow};
inline constexpr SettingKey RightVolume{"Options", "Right Volume", Int, "100", MainWindow};
inline constexpr SettingKey Running{"Options", "Running", Bool, "0", MainWindow};
inline constexpr SettingKey EurekalogTestButtons{"Options", "Eurekalog test buttons", Bool, "0", Never};

// [Files]
inline constexpr SettingKey CvArrFolder{"Files", "CvArr folder", String, "", SelectButton};
inline constexpr SettingKey TempFolder{"Files", "Temp folder", String, "", SelectButton};
inline constexpr SettingKey AudioFilesPath{"Files", "AudioFilesPath", String, "", SelectButton};
inline constexpr SettingKey UseRelativeCvArrFolder{"Files", "Use relative CvArr folder", Bool, "0",
                                                   SaveButton};
inline constexpr SettingKey UseRelativeTempFolder{"Files", "Use relative Temp folder", Bool, "0", SaveButton};
inline constexpr SettingKey UseRelativeMidiEditor{"Files", "Use relative Midi Editor", Bool, "0", SaveButton};
inline constexpr SettingKey UseRelativeDefaultSoundFont{"Files", "Use relative Default SoundFont", Bool, "0",
                                                        SaveButton};
inline constexpr SettingKey ReadArrFileAlso{"Files", "Read Arr File also", Bool, "0", Click};
inline constexpr SettingKey ProgramVersionKey{"Files", "Corvalune2 Version", String, "2.0.0.0", MainWindow};
inline constexpr SettingKey DefaultSoundFont{"Files", "Default SoundFont", String, "", MainWindow};
inline constexpr SettingKey LastFile{"Files", "Last 2", String, "", MainWindow};
inline constexpr SettingKey FocusedTrack{"Files", "Track", Int, "0", MainWindow};
inline constexpr SettingKey MidiPath{"Files", "MidiPath", String, "", MainWindow};

// Other sections of the settings window
inline constexpr SettingKey BankConfirm{"Default banks", "Bank confirm", Bool, "1", Click};
inline constexpr SettingKey DefaultMidiOutPortName{"Default MIDI Out Port", "Port name", String, "",
                                                   SaveButton};
inline constexpr SettingKey DefaultMidiOutUseAlways{"Default MIDI Out Port", "Use always", Bool, "0",
                                                    SaveButton};
inline constexpr SettingKey PlayControlShow{"Play Control", "Show", Bool, "1", Click};
inline constexpr SettingKey PlayControlsShowLegacy{"Play Controls", "Show", Bool, "1", Legacy};
inline constexpr SettingKey ScrollMode{"Pianoroll", "Scroll mode", Int, "-1", SaveButton};
inline constexpr SettingKey ScrollSmoothMode{"Pianoroll", "Scroll smooth mode", Int, "0", SaveButton};
inline constexpr SettingKey PianoRollShowHints{"PianoRoll", "Show hints", Bool, "1", Click};
inline constexpr SettingKey ShowDarkKeys{"Pianoroll", "Show dark keys", Bool, "1", MainWindow};

// [Metronome] and [Arrangement], the other-options page
inline constexpr SettingKey MetronomeStatus{"Metronome", "Status", Bool, "0", OtherOptions};
inline constexpr SettingKey MetronomeVolume{"Metronome", "Volume", Int, "5", OtherOptions};
inline constexpr SettingKey MetronomeInEmptyBarsOnly{"Metronome", "In empty bars only", Bool, "0",
                                                     OtherOptions};
inline constexpr SettingKey MetronomeWriteToFile{"Metronome", "Write to file", Bool, "0", OtherOptions};
inline constexpr SettingKey MetronomeInFirstEmptyBarsOnly{"Metronome", "In first empty bars only", Bool, "0",
                                                          OtherOptions};
inline constexpr SettingKey InitialSilence{"Arrangement", "Initial silence", Int, "0", OtherOptions};
inline constexpr SettingKey MidiFadeOut{"Arrangement", "Midi fade out", Int, "0", OtherOptions};
inline constexpr SettingKey MidiFadeOutUse{"Arrangement", "Midi fade out, use", Bool, "0", OtherOptions};
inline constexpr SettingKey VelToLpFc{"Arrangement", "Vel to LP Fc", Int, "0", OtherOptions};

// The update site and the error report's server: set by hand in the settings file (empty: off).
// The password is read only when a report is sent and never written anywhere else.
inline constexpr SettingKey UpdateAddress{"Update", "Address", String, "", Never};
inline constexpr SettingKey UpdateCaFile{"Update", "CA file", String, "", Never};
inline constexpr SettingKey UpdateWebSite{"Update", "Web site", String, "", Never};
inline constexpr SettingKey UpdateMail{"Update", "Mail", String, "", Never};
inline constexpr SettingKey ReportFtpAddress{"Error report", "FTP address", String, "", Never};
inline constexpr SettingKey ReportFtpUser{"Error report", "FTP user", String, "", Never};
inline constexpr SettingKey ReportFtpPassword{"Error report", "FTP password", String, "", Never};
inline constexpr SettingKey ReportUseFtps{"Error report", "Use FTPS", Bool, "1", Never};
inline constexpr SettingKey ReportCaFile{"Error report", "CA file", String, "", Never};

// [Floating tabs]: "flag;left;top" of the windows that can float out of the synth tabs
inline constexpr SettingKey FloatingSynth{"Floating tabs", "Synth", String, "", MainWindow};
inline constexpr SettingKey FloatingTrackEdit{"Floating tabs", "Track edit", String, "", MainWindow};
inline constexpr SettingKey FloatingMoreOptions{"Floating tabs", "More options", String, "", MainWindow};
inline constexpr SettingKey FloatingVuMeters{"Floating tabs", "VU meters", String, "", MainWindow};

// Main-window keys of other sections
inline constexpr SettingKey ShowLyrics{"Karaoke", "Show lyrics", Bool, "0", MainWindow};
inline constexpr SettingKey RememberFileSource{"Playlist", "Remember FileSource", Bool, "0", MainWindow};
inline constexpr SettingKey FileSource{"Playlist", "File Source", Int, "2", MainWindow};
inline constexpr SettingKey FavoritesHeight{"Playlist", "Favorites Height", Int, "0", MainWindow};
inline constexpr SettingKey EventsListWidth{"Events list", "List width", Int, "0", MainWindow};
inline constexpr SettingKey RecentFilesCount{"Most recent files", "Count", Int, "0", MainWindow};

// Scale tuning's default, pan-spread defaults, and the web pages the main window opens (https)
inline constexpr SettingKey DefaultTuningScale{"Options", "Default Tuning Scale", String, "", MainWindow};
inline constexpr SettingKey DefaultTuningRootKey{"Options", "Default Tuning root key", Int, "0", MainWindow};
inline constexpr SettingKey PanSpreadDefaults{"Pan spread", "Defaults", String, "", MainWindow};
inline constexpr SettingKey PanSpreadUseOnAll{"Pan spread", "Use on all", Bool, "0", MainWindow};
inline constexpr SettingKey PanSpreadLRSync{"Pan spread", "LR Sync", Bool, "1", Click};
inline constexpr SettingKey SoundFontsPage{"Internet", "SoundFonts page", String,
                                           "https://musical-artifacts.com/artifacts?formats=sf2", Never};
inline constexpr SettingKey HelpPage{"Internet", "Help page", String, "", Never}; // empty: none
} // namespace keys

// Sections whose keys are not fixed names.
inline constexpr std::string_view kVstFoldersSection = "VST Folders";
inline constexpr std::string_view kVstiFoldersSection = "VSTI Folders";
inline constexpr std::string_view kRecentFilesSection = "Most recent files";
inline constexpr std::string_view kFloatingTabsSection = "Floating tabs";

// Every key above, in declaration order.
std::span<const SettingKey* const> SettingsCatalogue();
// The catalogue entry of a key (names compared without letter case and surrounding blanks).
const SettingKey* FindSetting(std::string_view section, std::string_view key);

// Typed reads: a missing key, or a value that is not of the key's type, gives its default.
bool ReadBool(const platform::MemIniFile& ini, const SettingKey& key);
int32_t ReadInt(const platform::MemIniFile& ini, const SettingKey& key);
std::string ReadString(const platform::MemIniFile& ini, const SettingKey& key);
double ReadFloat(const platform::MemIniFile& ini, const SettingKey& key);

void WriteBool(platform::MemIniFile& ini, const SettingKey& key, bool value);
void WriteInt(platform::MemIniFile& ini, const SettingKey& key, int32_t value);
void WriteString(platform::MemIniFile& ini, const SettingKey& key, std::string_view value);
void WriteFloat(platform::MemIniFile& ini, const SettingKey& key, double value);
void DeleteSetting(platform::MemIniFile& ini, const SettingKey& key);

// Keys whose stored value is narrowed before use.
int32_t ReadSmallBufferSize(const platform::MemIniFile& ini);    // index 0..4; out of range -> 3
int32_t ReadSmallBufferNumber(const platform::MemIniFile& ini);  // 2..8; 1 or less -> 4
bool ReadChannelNumbersFromOne(const platform::MemIniFile& ini); // "Midi Channel Base" above 0
uint32_t ReadOutputSampleRate(const platform::MemIniFile& ini);  // the number, 44100 when none
int32_t ReadTuningRootKey(const platform::MemIniFile& ini, std::string_view section = "Options"); // 0..11

} // namespace shell
