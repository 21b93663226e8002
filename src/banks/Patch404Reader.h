#pragma once
// ".404" sample-synthesiser patch files: a bank of synth patches ("Ms10100B") or one patch
// ("Ms10100M"). Each patch becomes one preset with one instrument: its 35 normalised parameters
// make the global split, each zone of its key map a split (FileType 5). Sample data stay in the
// file and are read at byte positions.
#include "banks/Sf2Riff.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace banks {

// The byte layout of the file, all little-endian. The positions of the fields inside a zone
// record and a sample header are this reader's definition: files that place them otherwise
// read with wrong values but never beyond their records.
namespace p404 {
constexpr char BankSignature[] = "Ms10100B";
constexpr char SingleSignature[] = "Ms10100M";
constexpr char SectionR[] = "Ms10100R";
constexpr char SectionA[] = "Ms10100A";
constexpr std::size_t SignatureSize = 8;
constexpr std::size_t NameSize = 256;       // patch names and multi-patch names
constexpr std::size_t NumParameters = 35;   // floats, 0..1
constexpr std::size_t MultiHeaderSize = 36; // nine 32-bit counts, dwMultiPatches .. dwVSTparameters
constexpr std::size_t MultiBlockSize = 64;  // per multi patch
constexpr std::size_t TimbreBlockSize = 32; // per multi patch and timbre
constexpr std::size_t MultiTailSize = 4;    // per multi patch
constexpr std::size_t KeyMapHeadSize = 8;   // identifier and zone count, 32 bits each
constexpr std::size_t MaxKeyMaps = 16;
constexpr std::size_t MaxZonesPerKeyMap = 128;
constexpr std::size_t MaxSamples = 16383;

// Zone record (20 bytes).
constexpr std::size_t ZoneSize = 20;
constexpr std::size_t ZoneKeyLo = 0;  // byte
constexpr std::size_t ZoneKeyHi = 1;  // byte
constexpr std::size_t ZoneVelLo = 2;  // byte
constexpr std::size_t ZoneVelHi = 3;  // byte
constexpr std::size_t ZoneSample = 4; // 16-bit sample number
                                      // 6..19 not used

// Sample header (349 bytes), followed by (length + 2) 16-bit values.
constexpr std::size_t SampleHeaderSize = 349;
constexpr std::size_t SampleName = 0;        // 256 bytes, zero-terminated
constexpr std::size_t SampleRate = 256;      // 32-bit
constexpr std::size_t SampleLength = 260;    // 32-bit, 16-bit values
constexpr std::size_t SampleLoopStart = 264; // 32-bit, values from the sample start
constexpr std::size_t SampleLoopEnd = 268;   // 32-bit
constexpr std::size_t SampleRootKey = 272;   // byte
constexpr std::size_t SampleFineTune = 273;  // signed byte, cents
constexpr std::size_t SampleLoopMode = 274;  // byte, the sample-mode generator's value
constexpr std::size_t SampleKeyTrack = 275;  // byte, 1 = pitch follows the key
constexpr std::size_t SampleStereo = 276;    // byte, 1 = half of a stereo pair
constexpr std::size_t SamplePartner = 277;   // 16-bit sample number of the other half
constexpr std::size_t SamplePan = 279;       // float, 0..1, above 0.5 = right
constexpr std::size_t SampleVolume = 283;    // float, 0..1
                                             // 287..348 not used
} // namespace p404

class T404File
{
  public:
    // 0 on success; -4 missing file or bad signature; -1 no stream; -2 read error; -3 short read.
    int ReadFile(const std::string& filename, TSf2Riff& Sf2);

    struct TZone
    {
        uint8_t keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
        uint16_t sample = 0;
    };
    struct TSampleHeader
    {
        std::string name;
        uint32_t rate = 44100, length = 0, loopStart = 0, loopEnd = 0;
        uint8_t root = 60, loopMode = 0, keyTrack = 1;
        int8_t fineTune = 0;
        bool stereo = false;
        uint16_t partner = 0;
        float pan = 0.5f, volume = 1.0f;
        uint64_t dataPos = 0;
    };
    struct TPatch
    {
        std::string name;
        std::array<float, p404::NumParameters> p{};
    };

  private:
    int myread(void* dst, std::size_t n);
    int skip(uint64_t n);
    int expectSignature(const char* a, const char* b = nullptr);
    int readSynthesis();
    int readMultiPatches();
    int readZones();
    int readSamples();
    void FillPresetPool();
    void CreateGlobal(const TPatch& patch, RInstGenList& split);
    void CreateSplit(const TZone& zone, uint16_t sampleIx, RInstGenList& split);

    TSf2Riff* Sf2 = nullptr;
    std::FILE* fd = nullptr;
    uint64_t fileSize = 0, pos = 0;
    int filetype = 0; // 0 single patch, 1 bank
    uint32_t dwNumZones = 0, dwNumSamples = 0;
    std::vector<TPatch> patches;
    std::vector<std::vector<TZone>> keyMaps;
    std::vector<TSampleHeader> samples;
};

// The reader as the bank's format table calls it.
int Read404Bank(const std::string& fileName, TSf2Riff& bank);

} // namespace banks
