#pragma once
// TSf2Riff: one open sound bank in the SoundFont 2 model. Every format's reader fills the same
// records (Sf2Types.h); the engine and the bank windows only see this model.
//
// Threads: a bank is built and edited on the GUI thread. While an engine plays from it (holding
// it by shared_ptr), the bank's arrays are not changed; only sample waves are decoded on demand,
// which is safe from any thread (TWave publishes once).
#include "banks/Notices.h"
#include "banks/Sf2Types.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class MappedFile;
}

namespace banks {

// One line of a preset list: "%.3d:%.3d = name" and bank + 65536 x program.
struct TPresetNameItem
{
    std::string Text;
    int32_t Value = 0;
};

// Settings of other windows the bank model reads. Set by the settings window.
struct TBankOptions
{
    std::atomic<bool> ChannelNumbers{false}; // programs shown counting from 1
    std::atomic<bool> RomWarning{true};      // warn about ROM samples
};
TBankOptions& BankOptions();

// Banks opened through Create are owned by shared_ptr, so a preset's Owner can hand out a
// reference that keeps its bank alive (Owner->weak_from_this().lock()).
class TSf2Riff : public std::enable_shared_from_this<TSf2Riff>
{
  public:
    // An empty bank (FileType 1, nothing in it): for readers that fill a bank themselves.
    TSf2Riff();
    // Opens a bank; never throws for a bad file: the result then has FileType 255. A name
    // beginning with "?" makes a new empty SoundFont named by the rest.
    TSf2Riff(const std::string& aFileName, bool aRomAlarm, bool justOpen, INoticeSink* notices = nullptr);
    ~TSf2Riff();
    TSf2Riff(const TSf2Riff&) = delete;
    TSf2Riff& operator=(const TSf2Riff&) = delete;

    static std::shared_ptr<TSf2Riff> Create(const std::string& aFileName, bool aRomAlarm, bool justOpen,
                                            INoticeSink* notices = nullptr);

    // Reads the bank's file again into this object, by its FileType. Only with no engine
    // playing from it.
    void Reopen();

    // ---- readers (each reports through FileType) ----
    void ReadSf2File(const std::string& name);
    // Resolves the raw SoundFont arrays into presets, instruments and samples, then frees them.
    void BuildPresets();
    // Rebuilds PHDR from the resolved presets so listings can read it for every format.
    void FillPHDR();

    // ---- queries used by the engine, the pickers and the windows ----
    // Finds preset Bank:Preset. A one-preset bank always sets PD (the result is true only for
    // its own numbers or a fallback). BankOptional: banks >= 128 fall back to 128:Preset, then
    // 128:0; others to 0:Preset. GetSampleData decodes every sample of the preset.
    bool GetRPresetData(uint16_t Bank, uint16_t Preset, bool GetSampleData, bool Update, RPresetDataPtr& PD,
                        bool BankOptional);
    // The sample at Index (nil beyond the last); with GetWaveData decoded first.
    RSampleDataPtr GetRSampleDataPtr(int Index, bool GetWaveData);
    // Decodes one sample; true when its wave is present afterwards. Thread-safe.
    bool LoadWaveData(int Index);
    bool IsStereoWave() const;
    std::string GetPresetName(uint16_t B, uint16_t P) const;
    int GetPresetNames(std::vector<TPresetNameItem>& List, bool DrumsOnly) const;
    void FindClosestDrumPatch(uint8_t& Preset1) const;
    bool PresetExists(uint16_t B, uint16_t P) const;
    int NumWavSamples() const { return static_cast<int>(AllSamples.size()); }
    // Round-robin counters of GIGA and SFZ splits back to 0.
    void ResetSequenceCounters();
    // GIGA key switches and controller values back to their defaults.
    void ResetGIGAdefaults();

    INoticeSink& Notices() const { return notices_ ? *notices_ : DefaultNotices(); }
    void SetNotices(INoticeSink* sink) { notices_ = sink; }

    // ---- fields ----
    std::string ISNG, INAM, IPRD, ISFT, ICOP, IROM, ICRD, ICMT, IENG, IKEY;
    std::filesystem::file_time_type FileAge0{}; // file's modification time when last read
    sfVersion ifil, iver;
    int32_t numPresets = 0;
    int32_t numInsts = 0;
    std::vector<RPresetData> Presets;
    std::vector<sfInstEX> INSTEX; // numInsts + 1 entries, the last one terminal
    // Raw records: held between reading and resolution (PHDR also in just-open mode).
    std::vector<sfSample> SHDR;
    std::vector<sfPresetHeader> PHDR;
    std::vector<sfInstGenList> IGEN;
    std::vector<sfGenList> PGEN;
    std::vector<sfPresetBag> PBAG;
    std::vector<sfModList> PMOD;
    std::vector<sfInstBag> IBAG;
    std::vector<sfInstModList> IMOD;
    std::vector<RSampleData> AllSamples;
    std::string FileName; // full path; the bank's identity in the pool
    uint16_t UseCount = 0;
    bool RomAlarm = false;
    bool FChanged = false;
    bool Updated = false;
    uint8_t FileType = ftSf2;
    int64_t SampleChunkSize = 0;        // bytes of the sample data chunk
    uint32_t SampleFPos = 0;            // file position of the first sample byte
    std::vector<TWaveFormatEx> WavFmts; // WAV banks: one element

  private:
    void CreateFromFile(std::string fileName, bool justOpen);
    bool RunReader(uint8_t fileType, const std::string& name);
    void ClearContent();
    void MakeNewEmptyBank(const std::string& name);
    void GetSampleData();
    void GetInstruments();
    void GetPresets();
    std::string OwnSampleFileName() const;
    uint64_t OwnSamplePosition(const RSampleData& s) const;
    bool PublishMappedValues(RSampleData& s);
    std::shared_ptr<const platform::MappedFile> SampleMapping(const std::string& name);
    bool DecodeOwnFile(RSampleData& s, std::vector<int16_t>& out);
    bool DecodeSampleFile(RSampleData& s, std::vector<int16_t>& out);
    void StampFileAge();

    INoticeSink* notices_ = nullptr;
    // The bank file mapped for reading, made by the first decode that reads values in place.
    std::mutex sampleMappingLock_;
    std::shared_ptr<const platform::MappedFile> sampleMapping_;
    bool sampleMappingFailed_ = false;
};

// ---- zone queries: they take the layer or split record, not the bank ----

// The generator's amount; unset key/velocity ranges give 0..127 and true, other unset slots false.
bool GetLayerGen(const RPresetLayersData& layer, int gen, int16_t& amount);
bool GetSplitGen(const RInstGenList& split, int gen, int16_t& amount);
bool KeyInSplitRange(const RInstGenList& split, int key);
bool VelInSplitRange(const RInstGenList& split, int velocity);
// Index of the split's modulator with the same destination, source index and source CC flag
// (then in the global split when a different one is given); -1 when none. Fills m from it.
int FindModulator(const RInstGenList& split, TDecodedModulator& m, const RInstGenList* globalSplit);
// Writes (or with queryOnly only finds) a modulator at a position; -1 on refusal.
int SetSplitModulator(RInstGenList& split, int position, const TDecodedModulator& m, bool queryOnly);

// ---- format readers ----
// Readers of the other formats fill a given bank and return 0 or a negative code:
// -1 no stream, -2 read error or malformed chunk, -3 short read, -4 missing file or wrong signature.
using TBankReader = int (*)(const std::string& fileName, TSf2Riff& bank);

// What the constructor and Reopen do with a format, by extension and file type.
struct TBankFormat
{
    const char* Extension; // lower case, with the dot
    uint8_t FileType;
    TBankReader Reader;       // nil: no reader built for this format yet (the file is refused)
    bool FailureIsUnreadable; // a failed read gives FileType 255 (else the type stays, bank empty)
};
// The table, one row per format; the SoundFont row is handled by the bank itself.
const std::vector<TBankFormat>& BankFormats();
const TBankFormat* FindBankFormatByExtension(std::string_view lowerExt);
const TBankFormat* FindBankFormatByType(uint8_t fileType);

// Shows the busy cursor while the pool opens a bank (installed by the program; GUI thread only).
using TBusyHook = void (*)(bool busy);
TBusyHook BusyHook();
void SetBusyHook(TBusyHook hook);

// Called when a bank is destroyed (the companion-editor link closes the file there).
using TBankClosingHook = void (*)(TSf2Riff& bank);
TBankClosingHook BankClosingHook();
void SetBankClosingHook(TBankClosingHook hook);

} // namespace banks
