/*
 * Reads and writes settings through SettingKey objects, so that section, name and default come
 * from one place. The general readers turn the key's default text into the wanted type and hand it
 * to the ini object as the fallback, while the writers pass their value on unchanged. The readers
 * for particular settings build on them and replace a stored value that is out of range. A
 * catalogue of pointers to the keys serves lookup by name.
 */
#include "shell/SettingsKeys.h"

#include "platform/IniFile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace shell {

namespace {

// Holds pointers, so FindSetting returns the same objects that the code uses as keys::Name. A key
// left out of this list still works with the read and write functions, but a lookup by name does
// not find it.
constexpr const SettingKey* kCatalogue[] = {
    &keys::OpenLastFile,
    &keys::MidiChannelBase,
    &keys::RetainExtractedFiles,
    &keys::AssignToAll,
    &keys::AssignVstiToAll,
    &keys::CreateTrackMarkers,
    &keys::ExternalMidiEditor,
    &keys::AskToSave,
    &keys::SaveMidiHistory,
    &keys::SaveMidiInArrangement,
    &keys::AudioOutputPort,
    &keys::AudioOutputPortName,
    &keys::AsioOutputPort,
    &keys::UseAsioOutput,
    &keys::AudioInputPort,
    &keys::AudioInputPortName,
    &keys::MidiInputPort0,
    &keys::MidiInputPort1,
    &keys::SmallBufferSize,
    &keys::SmallBufferNumber,
    &keys::ShowHints,
    &keys::CheckEmptyBars,
    &keys::MaxNumEmptyBars,
    &keys::RomWarning,
    &keys::MinimizeToTray,
    &keys::ShowMenuIcons,
    &keys::UseHomeKey,
    &keys::TrackDoubleClick,
    &keys::UseMultiCores,
    &keys::ShowPlayControlsLegacy,
    &keys::MidiInputPortLegacy,

    &keys::NewNoteTurnsOff,
    &keys::TuningScale,
    &keys::TuningRootKey,
    &keys::OutputSampleRates,
    &keys::OutputSampleRate,
    &keys::OutputVolumeAdjustment,
    &keys::NoteCutShortTime1,
    &keys::NoteCutShortTimeLegacy,
    &keys::UseSbLiveEnvLimits,

    &keys::WindowState,
    &keys::WindowCoords,
    &keys::CurrentPage,
    &keys::CurrentSynthPage,
    &keys::ColorScheme,
    &keys::LastVisit2,
    &keys::SortArrangements,
    &keys::UseAlphaSubmenus,
    &keys::ReadMidiFromArrangement,
    &keys::FreezeVolumes,
    &keys::LeftVolume2,
    &keys::RightVolume2,
    &keys::LeftVolume,
    &keys::RightVolume,
    &keys::Running,
    &keys::EurekalogTestButtons,

    &keys::CvArrFolder,
    &keys::TempFolder,
    &keys::AudioFilesPath,
    &keys::UseRelativeCvArrFolder,
    &keys::UseRelativeTempFolder,
    &keys::UseRelativeMidiEditor,
    &keys::UseRelativeDefaultSoundFont,
    &keys::ReadArrFileAlso,
    &keys::ProgramVersionKey,
    &keys::DefaultSoundFont,
    &keys::LastFile,
    &keys::FocusedTrack,
    &keys::MidiPath,

    &keys::BankConfirm,
    &keys::DefaultMidiOutPortName,
    &keys::DefaultMidiOutUseAlways,
    &keys::PlayControlShow,
    &keys::PlayControlsShowLegacy,
    &keys::ScrollMode,
    &keys::ScrollSmoothMode,
    &keys::PianoRollShowHints,
    &keys::ShowDarkKeys,

    &keys::MetronomeStatus,
    &keys::MetronomeVolume,
    &keys::MetronomeInEmptyBarsOnly,
    &keys::MetronomeWriteToFile,
    &keys::MetronomeInFirstEmptyBarsOnly,
    &keys::InitialSilence,
    &keys::MidiFadeOut,
    &keys::MidiFadeOutUse,
    &keys::VelToLpFc,

    &keys::UpdateAddress,
    &keys::UpdateCaFile,
    &keys::UpdateWebSite,
    &keys::UpdateMail,
    &keys::ReportFtpAddress,
    &keys::ReportFtpUser,
    &keys::ReportFtpPassword,
    &keys::ReportUseFtps,
    &keys::ReportCaFile,

    &keys::FloatingSynth,
    &keys::FloatingTrackEdit,
    &keys::FloatingMoreOptions,
    &keys::FloatingVuMeters,

    &keys::ShowLyrics,
    &keys::RememberFileSource,
    &keys::FileSource,
    &keys::FavoritesHeight,
    &keys::EventsListWidth,
    &keys::RecentFilesCount,

    &keys::DefaultTuningScale,
    &keys::DefaultTuningRootKey,
    &keys::PanSpreadDefaults,
    &keys::PanSpreadUseOnAll,
    &keys::PanSpreadLRSync,
    &keys::SoundFontsPage,
    &keys::HelpPage,
};

// Returns a view into the caller's text, so that text must outlive the result. The casts matter
// because isspace is undefined for negative char values.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Blanks around a name and letter case are ignored, so " last 2" equals "Last 2". The sizes are
// compared first because std::equal reads as many characters from b as a has.
bool SameName(std::string_view a, std::string_view b)
{
    a = Trim(a);
    b = Trim(b);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// from_chars leaves value alone when it finds no number, so an empty or non-numeric default gives
// 0. It stops at the first character that does not fit: "12ab" gives 12.
int32_t DefaultInt(const SettingKey& key)
{
    int32_t value = 0;
    std::from_chars(key.defaultValue.data(), key.defaultValue.data() + key.defaultValue.size(), value);
    return value;
}

} // namespace

std::span<const SettingKey* const> SettingsCatalogue()
{
    return kCatalogue;
}

const SettingKey* FindSetting(std::string_view section, std::string_view key)
{
    // A linear search; if two entries had the same section and key, the earlier one would be
    // returned.
    for (const SettingKey* entry : kCatalogue)
        if (SameName(entry->section, section) && SameName(entry->key, key)) return entry;
    return nullptr;
}

bool ReadBool(const platform::MemIniFile& ini, const SettingKey& key)
{
    // The default is judged as a number: "1" gives true, while a word such as "true" would parse
    // as 0 and give false.
    return ini.ReadBool(key.section, key.key, DefaultInt(key) != 0);
}

int32_t ReadInt(const platform::MemIniFile& ini, const SettingKey& key)
{
    return ini.ReadInteger(key.section, key.key, DefaultInt(key));
}

std::string ReadString(const platform::MemIniFile& ini, const SettingKey& key)
{
    return ini.ReadString(key.section, key.key, key.defaultValue);
}

double ReadFloat(const platform::MemIniFile& ini, const SettingKey& key)
{
    // strtod needs a terminated string, which a string_view does not promise, hence the temporary.
    // It lives until the call is done.
    return ini.ReadFloat(key.section, key.key, std::strtod(std::string(key.defaultValue).c_str(), nullptr));
}

void WriteBool(platform::MemIniFile& ini, const SettingKey& key, bool value)
{
    ini.WriteBool(key.section, key.key, value);
}

void WriteInt(platform::MemIniFile& ini, const SettingKey& key, int32_t value)
{
    ini.WriteInteger(key.section, key.key, value);
}

void WriteString(platform::MemIniFile& ini, const SettingKey& key, std::string_view value)
{
    ini.WriteString(key.section, key.key, value);
}

void WriteFloat(platform::MemIniFile& ini, const SettingKey& key, double value)
{
    ini.WriteFloat(key.section, key.key, value);
}

void DeleteSetting(platform::MemIniFile& ini, const SettingKey& key)
{
    ini.DeleteKey(key.section, key.key);
}

int32_t ReadSmallBufferSize(const platform::MemIniFile& ini)
{
    // An index into the five buffer sizes; anything else would leave the list without a choice.
    const int32_t index = ReadInt(ini, keys::SmallBufferSize);
    // A bad index is replaced by 3, not moved to the nearest end: both -1 and 7 give 3.
    return index >= 0 && index <= 4 ? index : 3;
}

int32_t ReadSmallBufferNumber(const platform::MemIniFile& ini)
{
    const int32_t count = ReadInt(ini, keys::SmallBufferNumber);
    // The two ends are handled differently. 1 and below, negatives included, fall back to 4, while
    // large counts are cut to 8: 0 gives 4, 2 stays 2 and 20 gives 8.
    if (count <= 1) return 4;
    return std::min(count, 8);
}

uint32_t ReadOutputSampleRate(const platform::MemIniFile& ini)
{
    const std::string text = ReadString(ini, keys::OutputSampleRate);
    uint32_t rate = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
    // The whole text must be a positive number that fits 32 bits. "48000" is taken, while "48000
    // Hz", "0", "-1" and "5000000000" each give 44100.
    return ec == std::errc() && end == text.data() + text.size() && rate > 0 ? rate : 44100;
}

bool ReadChannelNumbersFromOne(const platform::MemIniFile& ini)
{
    // Zero and negative values both mean that numbering does not start from one.
    return ReadInt(ini, keys::MidiChannelBase) > 0;
}

int32_t ReadTuningRootKey(const platform::MemIniFile& ini, std::string_view section)
{
    // Takes just the name from the key; the section comes from the caller, so the same setting can
    // be read from different sections. The fallback is 0 here, whatever default the key carries.
    const int32_t root = ini.ReadInteger(section, keys::TuningRootKey.key, 0);
    // Valid roots are 0 to 11, the twelve notes of an octave. Others become 0 and are not wrapped:
    // 14 gives 0, not 2.
    return root >= 0 && root < 12 ? root : 0;
}

} // namespace shell
