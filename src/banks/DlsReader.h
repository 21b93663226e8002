#pragma once
// Downloadable Sounds files (RIFF form "DLS ", Level 1 and 2): read into the raw SoundFont arrays
// of a bank, one preset per DLS instrument, one instrument zone per region and one sample header
// per wave (FileType 3). The bank's preset resolution then runs as for a SoundFont; sample data
// stay in the DLS file and are read at byte positions.
#include "banks/Sf2Riff.h"

#include <cstdint>
#include <string>
#include <vector>

namespace banks {

// One DLS connection block, as in the file.
struct connblock_t
{
    uint16_t source = 0;
    uint16_t ctrl = 0;
    uint16_t dest = 0;
    uint16_t trans = 0;
    int32_t scale = 0; // 16.16 fixed point
};

// Connection-block sources and destinations the reader turns into generators.
namespace dlsconn {
enum : uint16_t {
    SrcNone = 0x0000,
    SrcLfo = 0x0001,
    SrcKeyOnVelocity = 0x0002,
    SrcKeyNumber = 0x0003,
    SrcEg1 = 0x0004,
    SrcEg2 = 0x0005,
    SrcVibrato = 0x0009,
    DstAttenuation = 0x0001,
    DstPitch = 0x0003,
    DstPan = 0x0004,
    DstLfoFrequency = 0x0104,
    DstLfoStartDelay = 0x0105,
    DstVibFrequency = 0x0114,
    DstVibStartDelay = 0x0115,
    DstEg1Attack = 0x0206,
    DstEg1Decay = 0x0207,
    DstEg1Release = 0x0209,
    DstEg1Sustain = 0x020A,
    DstEg1Hold = 0x020C,
    DstEg2Attack = 0x030A,
    DstEg2Decay = 0x030B,
    DstEg2Release = 0x030D,
    DstEg2Sustain = 0x030E,
    DstEg2Hold = 0x0310,
    DstFilterCutoff = 0x0500,
    DstFilterQ = 0x0501,
};
}

// Generators of one zone as (generator, amount) pairs in the order they are written.
using TGenPairs = std::vector<sfInstGenList>;

// Appends the generator a connection block stands for (nothing for pairs without one).
void AddBlock(const connblock_t& block, TGenPairs& gens);

class TDLSFile
{
  public:
    // 0 on success; -1 stream not created, -2 read error or malformed chunk, -3 short read,
    // -4 missing file or not RIFF.
    int ReadFile(const std::string& filename, TSf2Riff& Sf2);

    struct TWaveLoop
    {
        bool present = false;
        uint8_t unity = 60;
        int16_t fineTune = 0;
        int32_t gain = 0;
        bool hasloop = false;
        uint32_t loopStart = 0, loopEnd = 0;
    };
    struct intrument_t
    {
        uint16_t bankLo = 0, bankHi = 0; // bankHi's sign bit is the drum flag
        uint32_t progrm = 0;
        int firstSplits = 0;
        int numSplits = 0;
        std::string name;
        std::vector<connblock_t> blocks;
        bool IsDrum() const { return (bankHi & 0x8000) != 0; }
    };
    struct REGION_t
    {
        int32_t sampleIx = -1;
        uint8_t keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
        uint8_t root = 60;
        int16_t fineTune = 0;
        int32_t dBgain = 0;
        bool hasloop = false;
        uint32_t loopStart = 0, loopEnd = 0;
        bool wsmpDone = false;
        std::vector<connblock_t> blocks;
    };
    struct WAVE_t
    {
        uint64_t dataPos = 0;
        uint64_t dataBytes = 0;
        uint32_t rate = 0;
        uint16_t chan = 1, bits = 16, formatTag = 1;
        std::string name;
        bool hasSmpl = false;
        uint8_t smplUnity = 60;
        uint32_t smplFraction = 0;
        bool smplLoop = false;
        uint32_t smplStart = 0, smplEnd = 0;
        TWaveLoop wsmp;
    };

  private:
    int Walk(uint64_t pos, uint64_t end);
    int Chunk(uint32_t id, uint64_t pos, uint64_t size);
    int ReadWsmp(uint64_t pos, uint64_t size, TWaveLoop& out);
    int ReadConnections(uint64_t pos, uint64_t size);
    void CreateSHDR();
    void CreateIgensImods();
    void CreatePresets();
    REGION_t* CurrentRegion();
    intrument_t* CurrentInstrument();

    TSf2Riff* Sf2 = nullptr;
    class TRiffSource* fd = nullptr;
    uint32_t numprogs = 0;
    std::vector<intrument_t> instruments;
    std::vector<REGION_t> region;
    std::vector<WAVE_t> sample;
    class TListStack* lists = nullptr;
};

// The reader as the bank's format table calls it.
int ReadDlsBank(const std::string& fileName, TSf2Riff& bank);

} // namespace banks
