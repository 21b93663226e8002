#pragma once
// The records of the in-memory SoundFont 2 model that every bank format is turned into:
// the raw file records (byte-exact), the generator table, and the resolved presets, layers,
// instruments, splits and samples the engine and the bank windows read.
#include "platform/Relaxed.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace banks {

class TSf2Riff;

// ---------------------------------------------------------------------------------------------
// File-type codes of a bank.

enum TBankFileType : uint8_t {
    ftWav = 0,
    ftSf2 = 1,
    ftSfArk = 2,
    ftDls = 3,
    ftGiga = 4,
    ft404 = 5,
    ftGus = 6,
    ftGroup = 7,
    ftSfz = 8,
    ftUnreadable = 255,
};

// Sample-type codes.
enum TSampleTypeCode : uint16_t {
    stMono = 1,
    stRight = 2,
    stLeft = 4,
    stLinked = 8,
    stStereoInterleaved = 6, // GIGA, SFZ and group-file copies
    stWavMono = 11,
    stWavStereo = 12,
    stRomLimit = 200, // types above are ROM samples (no data, silent)
};

constexpr uint16_t NoSampleLink = 65535;

// ---------------------------------------------------------------------------------------------
// Generator numbers (SoundFont 2 numbering; 14 and 20 carry this program's own meanings).

namespace gens {
enum : int {
    startAddrsOffset = 0,
    endAddrsOffset = 1,
    startloopAddrsOffset = 2,
    endloopAddrsOffset = 3,
    startAddrsCoarseOffset = 4,
    modLfoToPitch = 5,
    vibLfoToPitch = 6,
    modEnvToPitch = 7,
    initialFilterFc = 8,
    initialFilterQ = 9,
    modLfoToFilterFc = 10,
    modEnvToFilterFc = 11,
    endAddrsCoarseOffset = 12,
    modLfoToVolume = 13,
    vibLfoToVolume = 14, // this program's use of an unused number
    chorusEffectsSend = 15,
    reverbEffectsSend = 16,
    pan = 17,
    unused18 = 18,
    unused19 = 19,
    playToEnd = 20, // this program's "play to end" flag (0 or 1)
    delayModLFO = 21,
    freqModLFO = 22,
    delayVibLFO = 23,
    freqVibLFO = 24,
    delayModEnv = 25,
    attackModEnv = 26,
    holdModEnv = 27,
    decayModEnv = 28,
    sustainModEnv = 29,
    releaseModEnv = 30,
    keynumToModEnvHold = 31,
    keynumToModEnvDecay = 32,
    delayVolEnv = 33,
    attackVolEnv = 34,
    holdVolEnv = 35,
    decayVolEnv = 36,
    sustainVolEnv = 37,
    releaseVolEnv = 38,
    keynumToVolEnvHold = 39,
    keynumToVolEnvDecay = 40,
    instrument = 41,
    reserved42 = 42,
    keyRange = 43,
    velRange = 44,
    startloopAddrsCoarseOffset = 45,
    keynum = 46,
    velocity = 47,
    initialAttenuation = 48,
    reserved49 = 49,
    endloopAddrsCoarseOffset = 50,
    coarseTune = 51,
    fineTune = 52,
    sampleID = 53,
    sampleModes = 54,
    reserved55 = 55,
    scaleTuning = 56,
    exclusiveClass = 57,
    overridingRootKey = 58,
};
} // namespace gens

constexpr int NumGenerators = 59;

struct TGeneratorLimit
{
    int16_t Min;
    int16_t Max;
    int16_t Default;
};

// Minimum, maximum and default of every generator; readers and the engine clamp with them.
// The key and velocity ranges (43, 44) are packed (low byte low end, high byte high end) and
// the instrument and sample references (41, 53) are indices: never clamp those as scalars.
extern const std::array<TGeneratorLimit, NumGenerators> GeneratorLimits;
// Display names shown in the splits and layers views.
extern const std::array<const char*, NumGenerators> GeneratorNames;

// Clamps a generator amount to its limits (range and reference generators are returned as they are).
int16_t ClampGenerator(int gen, int32_t amount);

// Packs / unpacks a key or velocity range amount.
constexpr int16_t PackRange(uint8_t lo, uint8_t hi)
{
    return static_cast<int16_t>(lo | (hi << 8));
}
constexpr uint8_t RangeLo(int16_t amount)
{
    return static_cast<uint8_t>(amount & 0xFF);
}
constexpr uint8_t RangeHi(int16_t amount)
{
    return static_cast<uint8_t>((amount >> 8) & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Raw SoundFont records, byte for byte as in the file (little-endian, packed).

#pragma pack(push, 1)
struct sfVersion
{
    uint16_t wMajor = 0;
    uint16_t wMinor = 0;
};

struct sfPresetHeader
{
    char achPresetName[20];
    uint16_t wPreset;
    uint16_t wBank;
    uint16_t wPresetBagNdx;
    uint32_t dwLibrary;
    uint32_t dwGenre;
    uint32_t dwMorphology;
};

struct sfPresetBag
{
    uint16_t wGenNdx;
    uint16_t wModNdx;
};

struct sfInstBag
{
    uint16_t wInstGenNdx;
    uint16_t wInstModNdx;
};

struct sfModList
{
    uint16_t sfModSrcOper;
    uint16_t sfModDestOper;
    int16_t modAmount;
    uint16_t sfModAmtSrcOper;
    uint16_t sfModTransOper;
};
using sfInstModList = sfModList;

struct rangesType
{
    uint8_t byLo;
    uint8_t byHi;
};

union genAmountType {
    rangesType ranges;
    int16_t shAmount;
    uint16_t wAmount;
};

struct sfGenList
{
    uint16_t sfGenOper;
    genAmountType genAmount;
};
using sfInstGenList = sfGenList;

struct sfInst
{
    char achInstName[20];
    uint16_t wInstBagNdx;
};

struct sfSample
{
    char achSampleName[20];
    uint32_t dwStart;
    uint32_t dwEnd;
    uint32_t dwStartloop;
    uint32_t dwEndloop;
    uint32_t dwSampleRate;
    uint8_t byOriginalKey;
    int8_t shCorrection;
    uint16_t wSampleLink;
    uint16_t sfSampleType;
};

// The Windows wave-format record (WAV banks).
struct TWaveFormatEx
{
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
#pragma pack(pop)

static_assert(sizeof(sfPresetHeader) == 38);
static_assert(sizeof(sfPresetBag) == 4 && sizeof(sfInstBag) == 4);
static_assert(sizeof(sfModList) == 10);
static_assert(sizeof(sfGenList) == 4);
static_assert(sizeof(sfInst) == 22);
static_assert(sizeof(sfSample) == 46);
static_assert(sizeof(TWaveFormatEx) == 18);

// ---------------------------------------------------------------------------------------------
// Small helpers.

// Names of presets, instruments and samples: at most 30 one-byte characters, kept as raw bytes.
using TString30 = std::string;
constexpr std::size_t String30Max = 30;
// A name from a fixed SoundFont name field: the bytes up to the first zero, at most 20 (and 30).
TString30 NameFromField(const char* field, std::size_t fieldSize);
// Copies a name into a 20-byte SoundFont name field: at most 19 characters, zero-terminated.
void Str30Copy(char (&field)[20], std::string_view name);

// A byte or flag that one thread writes while another reads it (GIGA controller state, the SFZ
// round-robin counter). Copyable so the records that hold it stay plain values.
template <typename T> using Relaxed = platform::Relaxed<T>;

// ---------------------------------------------------------------------------------------------
// Generators and modulators of a layer or split.

struct TGenSlot
{
    bool IsSet = false;
    int16_t Amount = 0; // key/velocity ranges: low byte low end, high byte high end
};

using TGenSlots = std::array<TGenSlot, NumGenerators>;

// One GIGA dimension of a split.
struct TGigaDimData
{
    uint8_t dimtype = 0; // 0 = unused entry
    uint8_t zones = 0;
    uint8_t bitzones = 0;
    uint8_t level = 0;
    uint8_t lo = 0;
    uint8_t hi = 0;
};
using TGigaDimDataArr = std::array<TGigaDimData, 8>;

// One split (instrument zone). Split 0 of every instrument is the global split.
struct RInstGenList
{
    uint16_t numGens = 0;
    uint16_t numMods = 0;
    TGenSlots Gens{};
    std::vector<sfInstModList> Mods;
    TGigaDimDataArr Dims{};
    uint8_t SeqPosition = 0;       // SFZ round-robin position, from 0
    uint8_t SeqLength = 0;         // round-robin length minus 1 (0 = none)
    Relaxed<uint8_t> SeqCounter{}; // round-robin start; an engine counts in its own state
};

// One instrument.
struct RInstData
{
    uint16_t Indx = 0;
    TString30 Name;
    uint16_t numSplits = 0;
    std::vector<RInstGenList> SplitIGENs; // numSplits entries; [0] is the global split
};

// The instrument header of the file followed by the resolved instrument.
struct sfInstEX
{
    char achInstName[20] = {};
    uint16_t wInstBagNdx = 0;
    RInstData InstDat;
};

// One preset layer (preset zone). Layer 0 of every preset is the global layer.
struct RPresetLayersData
{
    int16_t InstIndex = -1; // index into INSTEX; -1 = none (global layer)
    uint16_t numGens = 0;
    uint16_t numMods = 0;
    RInstData* InstData = nullptr; // &INSTEX[InstIndex].InstDat, nil for the global layer
    uint8_t KeyLo = 0, KeyHi = 127;
    uint8_t VelLo = 0, VelHi = 127;
    TGenSlots Gens{};
    std::vector<sfModList> Mods;
};

// A group-file preset's source.
struct TGroupSource
{
    std::shared_ptr<TSf2Riff> Sf2; // the bank opened for the entry, or nil
    uint16_t Preset = 0;
    uint16_t Bank = 0;
    float Volume = 1.0f; // 1.0 = 100 %
};

// One preset.
struct RPresetData
{
    TSf2Riff* Owner = nullptr;
    TString30 Name;
    uint8_t Bank = 0; // 128 = percussion
    uint8_t Preset = 0;
    uint16_t numLayers = 0;
    bool Changed = false;
    std::vector<RPresetLayersData> Layers;
    std::shared_ptr<TGroupSource> GroupSource; // group-file presets only
    // GIGA dimension values a play starts from (an engine keeps the values it plays with itself).
    uint8_t KeySwitchLo = 0, KeySwitchHi = 0;
    Relaxed<uint8_t> KeySwitch{};
    Relaxed<uint8_t> ModWheelValue{}, BreathValue{}, AftertouchValue{};
    bool HasKeyboardDim = false, HasModWheelDim = false, HasBreathDim = false, HasRoundRobinDim = false,
         HasAftertouchDim = false;
    Relaxed<bool> UseKeyboardDim{}, UseModWheelDim{}, UseBreathDim{}, UseRoundRobinDim{}, UseAftertouchDim{};
};
using RPresetDataPtr = RPresetData*;

// ---------------------------------------------------------------------------------------------
// Samples.

enum class TFileTypes : uint8_t { WAV, OGG, OFFLINE };

// Sample data kept in a file of its own (SFZ and group-file banks).
struct TsampleFile
{
    uint32_t FPos = 0;     // byte position of the first value
    uint32_t NumSmpls = 0; // stored values; stereo counts both channels
    uint8_t SmplSize = 0;  // bytes per stored value, doubled for stereo (the frame size)
    std::string sFilename;
    bool IsStereo = false;
    TFileTypes Ftype = TFileTypes::WAV;
};
using PsampleFile = TsampleFile*;

// The decoded 16-bit values of a sample. Empty until decoded; once published the values never
// change or move while the bank lives, so a voice may keep the pointer. Publishing is safe from
// several threads at once: the first decode wins and later ones are dropped. The values are either
// the wave's own or a view of memory something else keeps (a bank file's mapped pages, whose
// values are the file's own): the wave then holds that keeper for as long as it lives.
class TWave
{
  public:
    TWave() = default;
    ~TWave();
    TWave(const TWave& other);
    TWave& operator=(const TWave& other);
    TWave(TWave&& other) noexcept;
    TWave& operator=(TWave&& other) noexcept;

    bool Loaded() const { return data_.load(std::memory_order_acquire) != nullptr; }
    // The values, empty when not decoded yet.
    std::span<const int16_t> Values() const;
    const int16_t* Data() const;
    std::size_t Length() const { return Values().size(); }

    // Publishes decoded values unless a wave is already present; true when these values won.
    bool Publish(std::vector<int16_t>&& values);
    // Publishes `count` values at `values`, which `keeper` keeps in memory, unless a wave is
    // already present; true when these values won.
    bool PublishView(std::shared_ptr<const void> keeper, const int16_t* values, std::size_t count);
    // True when the values are a view of memory kept by something else.
    bool IsView() const;
    // Drops the wave. Only with no engine reading the bank (Reopen, sample deletes).
    void Clear();
    // The published values for writing in place (the companion editor's sample transfer); a
    // view becomes the wave's own copy first. Only with no engine reading the bank.
    std::span<int16_t> Edit();

  private:
    struct Store;
    bool PublishStore(Store* fresh);
    std::atomic<Store*> data_{nullptr};
};

// One sample.
struct RSampleData
{
    uint32_t NumSamples = 0; // mono: values; type 6: frames (GIGA) or values (DLS, SFZ, group)
    uint32_t Startloop = 0;  // loop points in frames from the sample start
    uint32_t Endloop = 0;
    uint32_t SampleRate = 0;
    uint32_t FileOfs = 0; // sample-word index into the sample chunk (SF2, sfArk, WAV) or byte position
    TString30 Name;
    uint16_t Indx = 0;
    int8_t Correction = 0;
    uint16_t SampleLink = NoSampleLink;
    uint16_t SampleType = stMono;
    uint8_t OriginalKey = 60;
    std::unique_ptr<TsampleFile> sampleFile; // data stored in another file, else nil
    TWave Wave;
    uint8_t SmplSize = 2; // bytes per stored value (GIGA: 2 or 3)

    RSampleData() = default;
    RSampleData(const RSampleData& other);
    RSampleData& operator=(const RSampleData& other);
    RSampleData(RSampleData&&) noexcept = default;
    RSampleData& operator=(RSampleData&&) noexcept = default;

    bool IsRom() const { return SampleType > stRomLimit; }
};
using RSampleDataPtr = RSampleData*;

// ---------------------------------------------------------------------------------------------
// A modulator in decoded form (what FindModulator and SetSplitModulator exchange).

struct TDecodedModulator
{
    int16_t Destination = 0;
    uint8_t SrcIndex = 0;
    uint8_t AmtSrcIndex = 0;
    bool SrcCC = false;
    uint8_t SrcCurve = 0;  // bits 10-15 of the source operator
    uint8_t SrcDirPol = 0; // bits 8-9
    bool AmtSrcCC = false;
    uint8_t AmtSrcCurve = 0;
    uint8_t AmtSrcDirPol = 0;
    int16_t Amount = 0;
};

// Encodes / decodes one modulator source operator word.
uint16_t EncodeModSource(uint8_t index, bool cc, uint8_t dirPol, uint8_t curve);

} // namespace banks
