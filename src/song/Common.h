#pragma once
// Routines and globals shared by the whole program that belong to no window: logging, file-type
// tests, version packing, names of notes, programs, drum kits and controllers, the WAV header
// reader and the program's folders.
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace song {

// ---- Shared record types --------------------------------------------------------------------

// One entry of the song's time-signature list.
struct TBarsBeats
{
    int32_t When = 0;        // tick where it starts
    int32_t BarNr = 1;       // 1-based bar where it starts
    uint16_t BeatLen = 4;    // denominator: 1, 2, 4 ... 1024
    uint8_t BeatsPerBar = 4; // numerator
    uint8_t BeatNr = 1;      // running beat number of the song (modulo 256)
};

struct TTimbreData
{
    uint16_t Mode = 0;
    float fEnvDelay = 0, fEnvAtck = 0, fEnvRels = 0;
    float fTremoloDelay = 0, fTremoloLevel = 0, fTremoloSpeed = 0;
    float fVibratoDelay = 0, fVibratoLevel = 0, fVibratoSpeed = 0;
    float fPitchOffset = 0, fAttenuation = 0;
};

struct TRectI
{
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Note group of the piano roll; the song model only carries a reference to it.
struct TNoteGroupData
{
    TRectI Rect;
    int32_t Number = 0;
    TTimbreData Timbre;
};
using PNoteGroupData = TNoteGroupData*;

struct TPercussion
{
    uint16_t ix; // program number
    const char* name;
};

// WAVE format header as stored in the "fmt " chunk.
struct TWaveFormatEx
{
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};

// ---- Globals --------------------------------------------------------------------------------

inline std::string IniFileName = "Corvalune.ini";
inline std::string INIFILEX; // full path of the settings file in use
inline std::string ExePath;  // program folder, trailing '/'
inline std::string AppPath;  // application-data folder
inline std::string DataPath; // temporary and data files
inline std::string ArrPath;  // arrangement folder
inline std::string ProgramVersion;
inline uint64_t VersionNumber = 0; // a.b.c.d packed as aaabbbcccddd
inline bool LogFileOpen = false;
inline bool ArrChanged = false;
inline std::atomic<uint32_t> PlayStartTick{0};
inline std::atomic<uint32_t> PlayStopTick{0}; // 0 = to the end of the song
inline bool DefMidiOutAlways = false;
inline int32_t DefMidiOutPort = -1;
inline std::string AudioOutputFolder;
inline std::string AudioFilesPath;
inline std::string VSTFolder;
inline bool UseLocalIni = false;
inline bool ExeFolderWritable = false;
inline std::string AppDataIniFile;
inline std::string LocalIniFile;
inline std::atomic<bool> InetRequestDone{false};

// ---- Tables ---------------------------------------------------------------------------------

extern const std::array<const char*, 12> NoteNames; // reverse order: "B" .. "C"
extern const std::array<uint16_t, 11> PowersOfTwo;  // 1 .. 1024
extern const std::array<uint8_t, 7> WhiteKeyOffsets;
extern const std::array<TPercussion, 16> PercussionSets;
extern const std::array<const char*, 128> GMProgramNames;
extern const std::array<const char*, 128> ControllerNames;

// ---- Logging --------------------------------------------------------------------------------

// Debug output: the text and a line feed; an empty text writes nothing.
void ods(std::string_view text);
// Log line: to the open log file, else like ods. A text starting with U+00A8 closes the log and,
// when a plain file name follows, opens that file anew in the log folder.
void Info(std::string_view text);

// printf-style helpers for the formatted forms. A text without arguments goes out as it stands
// (through the string_view forms), never read as a format.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
template <typename... A>
    requires(sizeof...(A) > 0)
void ods(const char* format, A... args)
{
    ods(std::string_view(Fmt(format, args...)));
}
template <typename... A>
    requires(sizeof...(A) > 0)
void Info(const char* format, A... args)
{
    Info(std::string_view(Fmt(format, args...)));
}
// Folder where Info opens its log files (next to the program when writable, else AppPath).
std::string LogFolder();
// Closes the log file (program end).
void CloseLog();

// ---- Files ----------------------------------------------------------------------------------

std::string LowCaseFileExt(std::string_view fileName);
bool IsMidiFile(std::string_view nameOrExt);
bool IsGoodFileExt(std::string_view nameOrExt);
bool SupportedSoundSourceType(std::string_view fileName);
// Modification time as a day count from 1899-12-30 (0 when the file is missing).
double MyFileAge(const std::string& fileName);
// Reads a WAV header: the format record, the size of the sample data and its offset in the file.
bool GetWaveInfo(const std::string& fileName, TWaveFormatEx& format, uint32_t& dataSize,
                 uint32_t& dataOffset);

// ---- Versions -------------------------------------------------------------------------------

// Packs "a.b.c.d" (each part's last three digits); false when there are fewer than four numeric parts.
bool PackVersion(std::string_view version, uint64_t& packed);
void GetVersionInfo();
bool IsNewerVersion(std::string_view version);
bool IsOlderVersion(std::string_view version);

// ---- Names ----------------------------------------------------------------------------------

std::string NoteName(int note);
std::string LongNoteName(int note);
std::string DrumPatch(int program);
uint8_t GetWhiteKey(int index);

// ---- Other ----------------------------------------------------------------------------------

void InitCommon();
void BadIniFile();
void MidiHasChanged(bool yes);
int MainFormPageIndex();
bool CheckForWinNT();

// Delphi arithmetic.
inline double Round(double x)
{
    return std::nearbyint(x);
} // half to even
int32_t RoundToInt(double x); // half to even, saturated to int32
inline int64_t Trunc(double x)
{
    return static_cast<int64_t>(x);
}

// ---- Numbers in texts ------------------------------------------------------------------------

// Floating values written with the user's decimal separator: parsed with '.', and when parsing
// stops at another character than the user's separator, that character is replaced by it and the
// text parsed again. nullopt when it still does not parse.
std::optional<double> GetFloatVal(std::string_view text, char userDecimalSeparator = '.');

// A single-precision value as the signed integer of its bit pattern ("BMP factor", "Frozen BMP
// Factor"), and back.
float FactorFromBits(int32_t bits);
int32_t BitsFromFactor(float factor);

} // namespace song
