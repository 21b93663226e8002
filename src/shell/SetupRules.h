#pragma once
// The rules of the settings window that need no window: the MIDI-input slot table, the choice of
// the wave-out and wave-in rows, the low-latency driver's output pairs, the test tone's sweep, the
// keys "&Save" writes, the copy, reset and restore of the settings file, the move of arrangements
// to a new folder and the "relative to disk drive" display of a path.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class MemIniFile;
}

namespace shell {

// ---- MIDI input ------------------------------------------------------------------------------
inline constexpr std::string_view kNoMidiInputRow = "[NONE]";
inline constexpr std::string_view kSlot0Suffix = " -> Slot 0..15";
inline constexpr std::string_view kSlot1Suffix = " -> Slot 16..32";
inline constexpr std::string_view kSlotMarker = " -> Slot";

// The rows of the MIDI-input list: "[NONE]", then one row per device (names cut to 32
// characters); the rows of the two ports carry their slot. Port p is row p + 1.
struct MidiInputRows
{
    std::vector<std::string> rows;
    int port0 = -1; // channels 0..15
    int port1 = -1; // channels 16..31
};
// The list at creation; one device leaves no room for a second port. No device: no rows.
MidiInputRows BuildMidiInputRows(const std::vector<std::string>& devices, int port0, int port1);
// A click: the first two selected device rows (list order) become the ports.
void SelectMidiInputRows(MidiInputRows& list, const std::vector<int>& selectedRows);

// ---- wave-out and wave-in -----------------------------------------------------------------------
// The row and port chosen at creation: row 0 is the default device (port -1), row p + 1 device p.
// A device named `storedName` (the last such) wins over the stored number. No device: row -1 and
// port noDevicePort (-2 for wave-out, -1 for wave-in).
struct WaveRowChoice
{
    int row = -1;
    int port = -1;
};
WaveRowChoice ChooseWaveRow(const std::vector<std::string>& devices, int storedPort,
                            const std::string& storedName, int noDevicePort);

// ---- low-latency driver ---------------------------------------------------------------------
// One entry per pair of outputs 2k, 2k + 1: the channel names joined by " / ".
std::vector<std::string> ChannelPairs(const std::vector<std::string>& outputNames);

// ---- live buffers and the test tone -----------------------------------------------------------
inline constexpr uint32_t kSmallBufferFrames[5] = {1024, 1536, 2048, 3072, 4096};

// The rising sine sweep of the test tone: every stereo frame round(sin(k / P) x 5000) on both
// channels, then k grows by one and P shrinks by the factor 0.999993, across all buffers.
class TestToneSweep
{
  public:
    static constexpr int kSampleRate = 44100;
    static constexpr int kDurationMs = 3000;
    void Fill(int16_t* interleaved, uint32_t frames);
    uint64_t Frames() const { return k_; }

  private:
    uint64_t k_ = 0;
    double period_ = 24.0;
};

// ---- "&Save" -------------------------------------------------------------------------------------
// What the settings window holds when "&Save" is pressed.
struct SetupSaveValues
{
    bool channelNumbersFromOne = false;
    bool retainExtracted = true;
    bool assignVstiToAll = false;
    bool createTrackMarkers = true;
    bool askToSave = true;
    bool saveMidiHistory = true;
    bool saveMidiInArrangement = false;
    int audioOutputPort = -1;
    std::string audioOutputPortName; // written only when a row is selected (hasAudioOutputRow)
    bool hasAudioOutputRow = false;
    int asioDriverIndex = -1; // stored as index + 1
    bool useAsio = false;
    int audioInputPort = -1;
    std::string audioInputPortName;
    bool hasAudioInputRow = false;
    int midiInputPort0 = -1;
    int midiInputPort1 = -1;
    int smallBufferSize = 3; // index into kSmallBufferFrames
    int smallBufferNumber = 4;
    bool checkEmptyBars = true;
    int maxNumEmptyBars = 3;
    bool romWarning = true;
    bool useHomeKey = false;
    int trackDoubleClick = 0;
    bool useMultiCores = true; // written as 0 with fewer than two processors
    bool relativeArrFolder = false, relativeTempFolder = false, relativeMidiEditor = false,
         relativeDefaultSf2 = false;
    int scrollTo = 2;     // 0 Nothing, 1 Beat, 2 Tick
    int scrollSmooth = 0; // 0 Smooth, 1 Page-wise, 2 Bar-wise
    bool defaultMidiOutAlways = false;
    std::string defaultMidiOutName; // the selected output device, empty when none
};
// Writes the keys of "&Save" in their order: [Options] and [Files], the scroll modes, then
// [Default MIDI Out Port]. False when a write failed (the rest is still written).
bool WriteSetupKeys(platform::MemIniFile& ini, const SetupSaveValues& v);
bool WriteScrollModes(platform::MemIniFile& ini, int scrollTo, int scrollSmooth);

// ---- the settings file itself -------------------------------------------------------------------
// "Reset": deletes an older backup and renames the settings file to "Corvalune_ini.bak" beside it.
bool ResetSettingsFile(const std::string& iniFile);
// "Restore": in the folder of the settings file (or appPath when it is gone), copies the backup
// over "Corvalune.ini". NoBackup when there is none.
enum class RestoreResult { Restored, NoBackup, Failed };
RestoreResult RestoreSettingsFile(const std::string& iniFile, const std::string& appPath);
// Copies one settings file over another (overwriting); false when it could not.
bool CopySettingsFile(const std::string& from, const std::string& to);

// ---- arrangement folder ------------------------------------------------------------------------
// Moves every "*.c2arr" under oldFolder (with its subfolders) to the same place under newFolder.
// A file that already exists there is never overwritten: it is skipped and reported.
struct ArrangementMoves
{
    std::vector<std::pair<std::string, std::string>> moved; // old path, new path
    std::vector<std::string> skipped;                       // left where they were
};
ArrangementMoves MoveArrangements(const std::string& oldFolder, const std::string& newFolder);

// "[" + root + "]" + the rest: a Windows drive ("C:") or the mount point a path lies on; paths on
// the root filesystem, and without a root, are shown unchanged.
std::string RelativeDisplay(const std::string& path);
// The mount point of a path (the longest one of /proc/self/mounts that holds it).
std::string MountPointOf(const std::string& path);

} // namespace shell
