#pragma once
// GigaSampler files (".gig": RIFF form "DLS " with the GigaSampler chunks): read straight into
// resolved presets, instruments and samples (FileType 4). Every dimension region becomes one
// split that keeps its dimension entries, so the engine chooses zones at note start. Sample data
// stay in the file and are read at byte positions (16 or 24 bits).
#include "banks/DlsCommon.h"
#include "banks/Sf2Riff.h"

#include <cstdint>
#include <string>
#include <vector>

namespace banks {

// Display name of a dimension code; other codes show as their number.
std::string GetDimensionString(int code);

class TGIGAFile
{
  public:
    // 0 on success; -4 missing file or not RIFF; -1 no stream; -2 read error or malformed
    // chunk; -3 short read.
    int ReadFile(const std::string& filename, TSf2Riff& Sf2);

    struct TREGION
    {
        int32_t sampleIx = -1;
        uint8_t keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
        uint8_t root = 60;
        int16_t fineTune3 = 0;
        int32_t dBgain = 0;
        bool hasloop = false;
        uint32_t loopStart = 0, loopEnd = 0, loopLen = 0;
        bool wsmpDone = false; // the dimension region has sample parameters of its own
        bool skip = false;
        int32_t EG1Attack = -12000, EG1Decay = -12000, EG1Sustain = 1000, EG1Release = -12000;
        int32_t EG2Attack = -12000, EG2Decay = -12000, EG2Sustain = 1000, EG2Release = -12000;
        int32_t Pan = 0;
        int32_t scaleTuning = 100;
        int32_t FilterFc = 0, FilterFq = 0;
        int32_t ModLFO = 0, VibLFO = 0;
        int32_t EG2toPitch = 0, ModLFOtoVol = 0, ModLFOtoFc = 0, VibLFOtoPitch = 0;
        uint8_t velUpper = 0;                 // word 31 of the articulation (older files)
        std::array<uint8_t, 8> upperLimits{}; // dimension upper limits (version-3 files)
        TGigaDimDataArr Dims{};
        // Where the region sits among the combinations of its base region.
        int baseStart = 0;
        int combo = 0;
        std::array<uint8_t, 8> bitOffset{};
    };
    struct intrument_t
    {
        uint16_t bankLo = 0, bankHi = 0;
        uint32_t progrm = 0;
        std::string name;
        std::vector<TREGION> regions;
        uint16_t EffectSend = 0;
        int16_t FineTune4 = 0, PitchbendRange = 0;
        int32_t Attenuation = 0;
        uint8_t DimensionKeyRange_low = 0, DimensionKeyRange_high = 0;
        bool PianoReleaseMode = false;
    };
    using TWsmp = dls::TWsmpData;
    struct SAMPLE_t
    {
        uint64_t offset = 0, bytes = 0;
        uint32_t rate = 0;
        uint16_t chan = 1, bits = 16;
        std::string Name;
        TWsmp wsmp;
        bool hasSmpl = false, smplLoop = false;
        uint8_t smplUnity = 60;
        uint32_t smplFraction = 0, smplStart = 0, smplEnd = 0;
        bool compressed = false;
    };

  private:
    int Walk(uint64_t pos, uint64_t end);
    int Chunk(uint32_t id, uint64_t pos, uint64_t size);
    int read3lnk(uint64_t pos, uint64_t size);
    int read3ewa(uint64_t pos, uint64_t size);
    void SkipNullIntruments();
    void ResolveZones(intrument_t& in);
    void TakeWaveParameters(TREGION& r, const SAMPLE_t& wave, const RSampleData& s);
    void CreateAllSamples();
    void CreateInstruments();
    TREGION* CurrentDimRegion();

    TSf2Riff* Sf2 = nullptr;
    class TRiffSource* fd = nullptr;
    class TListStack* lists = nullptr;
    bool version3 = false;
    std::vector<intrument_t> instruments;
    std::vector<SAMPLE_t> samples;
    TREGION BaseRegion;
    bool haveBase = false;
    int baseStart = -1, baseCount = 0, dimCursor = 0;
};

// The reader as the bank's format table calls it.
int ReadGigaBank(const std::string& fileName, TSf2Riff& bank);

} // namespace banks
