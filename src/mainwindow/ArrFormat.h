#pragma once
// The arrangement file: names of sections and keys, the version rules of old files and the
// encodings of the values that are more than a plain number. The reader and the writer both go
// through these functions so that what is written reads back the same.
#include "song/Common.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MemIniFile;
}
namespace song {
struct TrackInfoRec;
}

namespace mainwindow {

// A value that must be a number is not: the open ends with the error of its stage.
class ArrValueError : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kArrExt = ".c2arr";
inline constexpr std::string_view kOldArrExt = ".cvarr";
inline constexpr int kC2ArrVersion = 2000;

// Version numbers at which the stored form changed.
inline constexpr int kVerExtrasRescaled = 960; // below: extras item 0 relative to the file volume
inline constexpr int kVerActiveTracks = 963;   // below: "ShowTracks", no "Active Tracks"
inline constexpr int kVerBadChannelItem = 974; // the extras channel item of this version is wrong
inline constexpr int kVerTransposeAll = 1040;  // below: no "Transpose all" in the mixer menu
inline constexpr int kVerOrigTrackKeys = 1327; // below: per-track keys use the row number

bool IsArrangementFile(std::string_view fileName); // ".c2arr" or ".cvarr", any case

// "2.0.1.5" -> "2015": the [File] "Version" of files we write.
std::string VersionWithoutDots(std::string_view programVersion);

// The version number V of an arrangement: 2000 for ".c2arr" whatever it says; for ".cvarr"
// [File] "Version" (missing: the running program's, empty or not a number: 0).
int ArrangementVersion(const platform::MemIniFile& arr, std::string_view fileName, int runningVersion);

// The number in "Track <n> <item>" keys and [Pan spread] keys: OrigTrack from version 1327 on,
// the row before.
int TrackKeyNumber(int version, int origTrack, int row);
std::string TrackKey(int number, std::string_view item); // "Track 3 extras"

// ---- Numbers --------------------------------------------------------------------------------

// Whole decimal integer with optional sign, blanks around allowed; nullopt otherwise.
std::optional<int32_t> ParseInt(std::string_view text);
// The leading integer of a text (parsing stops at the first character that is not a digit);
// nullopt when there is none.
std::optional<int32_t> LeadingInt(std::string_view text);

// Floating values with the user's decimal separator and "BMP factor" bit patterns (song/Common).
using song::BitsFromFactor;
using song::FactorFromBits;
using song::GetFloatVal;

// ---- Volumes --------------------------------------------------------------------------------

inline constexpr double kVolStep = 1.122462048; // sixth root of 2
inline constexpr int kSilentDB = -2400;
inline constexpr int kMaxNewVol = 2032;

// NewVolDB from NewVol: silence below 6 % of unity, else hundredths of a volume step.
int16_t VolDBFromVol(int newVol);
// NewVol from NewVolDB: 0 for silence, else 127 x gain.
uint16_t VolFromVolDB(int newVolDB);

// ---- Track extras ---------------------------------------------------------------------------

struct ExtrasResult
{
    bool channelChanged = false; // item 6 set MidiChnl
};

// Applies "Track n extras" to a track. version selects the old rules; items 0-4 and 7 must be
// integers (ArrValueError otherwise). Out-of-range values are clamped to their fields.
ExtrasResult ApplyExtras(std::string_view text, int version, song::TrackInfoRec& track);
// The eleven items, each followed by ",".
std::string FormatExtras(const song::TrackInfoRec& track);

// ---- Sound sources ("Sf2 Prog") -------------------------------------------------------------

struct ProgEntry
{
    std::string file; // empty: the file of the entry before
    int bank = 0;
    int preset = 0;
};

// Reads the entries one by one as the sound-source reader takes them.
class Sf2ProgReader
{
  public:
    explicit Sf2ProgReader(std::string_view text) : rest_(text) {}
    bool AtEnd() const { return rest_.empty(); }
    // The next entry. Its file part (when it has one) comes back with "?" turned into ";".
    // False when the entry gives no bank and preset (no ":" left); the file part is still set.
    bool Next(ProgEntry& entry);

  private:
    std::string rest_;
};

std::vector<ProgEntry> ParseSf2Prog(std::string_view text);
// Entries joined by "; ", the file part only where it differs from the entry before.
// nullopt when a file name cannot be stored in this form ("?", CR or LF in it).
std::optional<std::string> FormatSf2Prog(const std::vector<ProgEntry>& entries);

// ---- Flags, lists, regions -------------------------------------------------------------------

// "Play Tracks" / "Active Tracks": items split at ",", blanks and empty items skipped, "1" = on.
std::vector<bool> ParseFlagList(std::string_view text);
// "," + flag for each track in OrigTrack order: the text starts with ",".
std::string FormatFlagList(const std::vector<bool>& flagsByOrigTrack);

// Items of a "," list with blanks trimmed and empty items skipped.
std::vector<std::string> SplitItems(std::string_view text, char sep = ',');

struct PanSpread
{
    uint8_t type = 0;
    uint8_t left = 100;
    uint8_t right = 100;
    bool noPan = false;
};
// "%d,%d,%d,%d"; four integer items required (ArrValueError otherwise).
PanSpread ParsePanSpread(std::string_view text);
std::string FormatPanSpread(const PanSpread& ps);

// "MidiChnl to VSTBus": 32 channels; items beyond the table are ignored, non-integers throw.
using ChannelBusTable = std::array<uint16_t, 32>;
ChannelBusTable ParseChannelBuses(std::string_view text);
std::string FormatChannelBuses(const ChannelBusTable& table);

// [Play region] "Start at" / "Stop at": bar "," beat. False when the text holds no ",".
// A user marker's name is a key of [Pianoroll Markers]: usable when it reads back the same (not
// empty, no "=" or line break, not starting with "[" or ";", no spaces around it) and is not one of
// the two keys that hold the play range's markers ("Start at", "Stop at").
bool UsableMarkerName(std::string_view name);

bool ParseBarBeat(std::string_view text, int& bar, int& beat);
std::string FormatBarBeat(int bar, int beat);

// The mixer view menu: 0 "Volume" .. 6 "LP filter amount"; 5 is hidden.
inline constexpr int kMixerStates = 7;
inline constexpr int kHiddenMixerState = 5;
// The stored "Mixer state" as a menu index (old files lack "Transpose all").
int MixerStateIndex(int stored, int version);
// False for a hidden item or one outside the menu (the reader logs "Bad mixer state %d").
bool MixerStateUsable(int index);

// ---- Automation lanes ------------------------------------------------------------------------

struct AutoPoint
{
    int32_t When = 0;
    int32_t IValue = 0; // volume lanes
    float SValue = 0;   // tempo-factor lane
};

// Lanes hold at most this many points, whatever "Count" says.
inline constexpr int kMaxAutoPoints = 100000;

// [MainVolL Auto] / [MainVolR Auto] (side "L" or "R") and [BPM Auto].
std::vector<AutoPoint> ReadVolAuto(const platform::MemIniFile& arr, std::string_view side);
std::vector<AutoPoint> ReadBPMAuto(const platform::MemIniFile& arr, char userDecimalSeparator = '.');
// The volume scale the volume lanes were recorded on ("Scale" of [MainVolL Auto]); none in files
// without the key, which replay as written.
std::optional<int> ReadVolAutoScale(const platform::MemIniFile& arr);
std::string FormatVolPoint(const AutoPoint& p); // "%d;%d"
std::string FormatBPMPoint(const AutoPoint& p); // "%.2f;%d"

} // namespace mainwindow
