// GF1 patch reader. Layout (little-endian): a 129-byte file header, then per instrument a 63-byte
// header, per layer a 47-byte header, per sample a 96-byte header followed by its data.
#include "banks/GusReader.h"

#include "banks/ReaderSupport.h"
#include "banks/RiffSource.h"
#include "platform/FileAccess.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace banks {

namespace {

// The file is read front to back without seeking between headers, so each size here also fixes
// where the next header starts; a wrong one would shift every read after it.
constexpr std::size_t FileHeaderSize = 129;
constexpr std::size_t InstrumentHeaderSize = 63;
constexpr std::size_t LayerHeaderSize = 47;
constexpr std::size_t SampleHeaderSize = 96;

// Bits of the mode byte at offset 55 of the sample header. A value of 5, for example, is looped
// 16-bit signed data.
constexpr uint8_t Mode16Bit = 0x01;
constexpr uint8_t ModeUnsigned = 0x02;
constexpr uint8_t ModeLooped = 0x04;

// The fields of one sample header that the reader uses. DataSize, LoopStart and LoopEnd count
// bytes, not samples; the three frequencies are in thousandths of a hertz, as FindKey expects.
struct SampleHeader
{
    std::string Name;
    uint32_t DataSize, LoopStart, LoopEnd;
    uint16_t SampleRate;
    uint32_t LowFreq, HighFreq, RootFreq;
    uint8_t Rates[6];
    uint8_t Modes;
};

// Picks the fields out of the raw bytes at fixed offsets instead of overlaying a struct, so
// padding and alignment play no part. h must point to a full 96-byte header.
SampleHeader ParseSampleHeader(const uint8_t* h)
{
    SampleHeader s{};
    s.Name = NameFromField(reinterpret_cast<const char*>(h), 7);
    s.DataSize = GetLe32(h + 8);
    s.LoopStart = GetLe32(h + 12);
    s.LoopEnd = GetLe32(h + 16);
    s.SampleRate = GetLe16(h + 20);
    s.LowFreq = GetLe32(h + 22);
    s.HighFreq = GetLe32(h + 26);
    s.RootFreq = GetLe32(h + 30);
    std::memcpy(s.Rates, h + 37, 6);
    s.Modes = h[55];
    return s;
}

// Stored values to 16-bit: 8-bit data are scaled up, unsigned data moved to signed.
std::vector<int16_t> DecodeGusData(const std::vector<uint8_t>& raw, bool sixteenBit, bool isUnsigned)
{
    // An odd last byte of 16-bit data is dropped: 7 bytes give 3 samples.
    std::vector<int16_t> out(sixteenBit ? raw.size() / 2 : raw.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (sixteenBit) {
            // The subtraction wraps modulo 65536, which moves the midpoint to zero: 0 becomes
            // -32768, 32768 becomes 0 and 65535 becomes 32767.
            uint16_t v = GetLe16(&raw[2 * i]);
            if (isUnsigned)
                v = static_cast<uint16_t>(v - 32768);
            out[i] = static_cast<int16_t>(v);
        } else {
            // Both forms end up in -128..127 before scaling, so the product always fits: unsigned
            // 255 gives 127 * 256 = 32512, unsigned 0 gives -32768.
            const int v = isUnsigned ? raw[i] - 128 : static_cast<int8_t>(raw[i]);
            out[i] = static_cast<int16_t>(v * 256);
        }
    }
    return out;
}

} // namespace

// Tries all 128 keys and compares distances in hertz, not in cents. Key 9 is 13.75 Hz, so 440000
// (440 Hz) finds key 69. Frequencies beyond the keyboard end at key 0 or 127.
uint8_t TGUSFile::FindKey(uint32_t frequency)
{
    const double hz = frequency / 1000.0;
    int best = 0;
    double bestDistance = INFINITY;
    for (int key = 0; key < 128; ++key) {
        const double distance = std::fabs(13.75 * std::pow(2.0, (key - 9) / 12.0) - hz);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = key;
        }
    }
    return static_cast<uint8_t>(best);
}

// The top two bits choose a factor and the low six bits divide it. Rate 65 has factor 8 and
// mantissa 1: 4096 * 8 / 1 * 0.00002241 is about 0.734 s, or -535 timecents. With factor 1,
// mantissas from 46 up fall under the 2 ms limit and give -12000.
int32_t TGUSFile::EnvRate(uint8_t rate)
{
    // Rate 63 and a zero rate mantissa (no finite time) both mean the shortest time.
    if (rate == 63 || (rate & 63) == 0)
        return -12000;
    static constexpr double factors[4] = {1, 8, 64, 512};
    const double t = 4096.0 * factors[rate >> 6] / (rate & 63) * 0.00002241;
    if (t <= 0.002)
        return -12000;
    return static_cast<int32_t>(std::nearbyint(1200.0 * std::log2(t)));
}

// Walks instruments, layers and samples in file order and fills presets, instruments and samples
// side by side. Besides the codes listed in the header it returns -2 when there are too many
// samples. On -2 and -3 what was read so far stays in the bank.
int TGUSFile::ReadFile(const std::string& filename, TSf2Riff& Sf2)
{
    Sf2_ = &Sf2;
    TotNumWavs_ = 0;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(filename, ec))
        return -4;
    Sf2.ISNG.clear(), Sf2.INAM.clear(), Sf2.IPRD.clear(), Sf2.ISFT.clear(), Sf2.ICOP.clear();
    Sf2.IROM.clear(), Sf2.ICRD.clear(), Sf2.ICMT.clear(), Sf2.IENG.clear(), Sf2.IKEY.clear();
    platform::InputStream fd(filename);
    if (!fd)
        return -1;
    // The size is needed later to limit each sample's data to what the file can hold.
    fd.seekg(0, std::ios::end);
    const uint64_t fileSize = static_cast<uint64_t>(fd.tellg());
    fd.seekg(0);
    auto read = [&](uint8_t* p, std::size_t n) { return static_cast<bool>(fd.read(reinterpret_cast<char*>(p), n)); };

    uint8_t header[FileHeaderSize];
    if (!read(header, sizeof header) || std::memcmp(header, "GF1PATCH", 8) != 0)
        return -4;
    // A count of zero is read as one instrument.
    const int count = std::max<int>(header[82], 1);
    Sf2.numPresets = count;
    Sf2.numInsts = count;
    Sf2.Presets.clear();
    // Sized once before the loop, so the reference to an instrument taken below stays valid while
    // its splits are added. INSTEX gets one entry more than there are instruments, which the loop
    // leaves untouched.
    Sf2.Presets.resize(static_cast<std::size_t>(count));
    Sf2.INSTEX.clear();
    Sf2.INSTEX.resize(static_cast<std::size_t>(count) + 1);
    Sf2.AllSamples.clear();

    int result = 0;
    // A break in the sample loop leaves only that loop; the tests of result in the two outer loop
    // conditions carry the stop outwards.
    for (int i = 0; i < count && result == 0; ++i) {
        uint8_t ih[InstrumentHeaderSize];
        if (!read(ih, sizeof ih)) {
            result = -3;
            break;
        }
        const int layers = ih[22];
        // One instrument without layers rejects the whole file, so instruments already read are
        // dropped too.
        if (layers == 0) {
            Sf2.Presets.clear();
            Sf2.INSTEX.clear();
            Sf2.AllSamples.clear();
            Sf2.numPresets = 0;
            Sf2.numInsts = 0;
            return -4;
        }
        std::string name = NameFromField(reinterpret_cast<const char*>(ih + 2), 16);
        if (name.empty())
            name = CutTo(FileStem(filename), 14);
        NameInstrument(Sf2.INSTEX[static_cast<std::size_t>(i)], i, name);
        RInstData& inst = Sf2.INSTEX[static_cast<std::size_t>(i)].InstDat;
        // Split 0 stays empty and the sample splits follow it, so an instrument with 3 samples
        // ends with numSplits 4.
        inst.SplitIGENs.assign(1, RInstGenList{});
        MakeInstrumentPreset(Sf2.Presets[static_cast<std::size_t>(i)], Sf2, 0, static_cast<uint8_t>(i), name, i);

        for (int l = 0; l < layers && result == 0; ++l) {
            uint8_t lh[LayerHeaderSize];
            if (!read(lh, sizeof lh)) {
                result = -3;
                break;
            }
            // Layers are not kept apart: the samples of every layer go into the same split list of
            // the instrument.
            for (int w = 0; w < lh[6]; ++w) {
                uint8_t sh[SampleHeaderSize];
                if (!read(sh, sizeof sh)) {
                    result = -3;
                    break;
                }
                if (TotNumWavs_ >= 32767) { // sample numbers must fit the sampleID generator
                    result = -2;
                    break;
                }
                const SampleHeader h = ParseSampleHeader(sh);
                const bool sixteenBit = h.Modes & Mode16Bit;
                const uint32_t divisor = sixteenBit ? 2 : 1;
                // Never more data than the file still holds.
                const uint64_t pos = static_cast<uint64_t>(fd.tellg());
                // pos cannot exceed fileSize after a successful header read, so the difference
                // does not wrap. The limit also keeps a huge DataSize from allocating more than
                // the file's own length.
                const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(h.DataSize, fileSize - pos));
                std::vector<uint8_t> raw(size);
                read(raw.data(), size);
                if (h.DataSize > size)
                    fd.clear();

                RSampleData s;
                s.Name = h.Name;
                s.NumSamples = size / divisor;
                // Loop points are turned from bytes into samples and held inside the data: in a
                // 16-bit sample, byte 200 becomes sample 100.
                s.Startloop = std::min(h.LoopStart / divisor, s.NumSamples);
                s.Endloop = std::min(h.LoopEnd / divisor, s.NumSamples);
                s.FileOfs = 0;
                s.SampleRate = h.SampleRate;
                s.Indx = static_cast<uint16_t>(TotNumWavs_);
                s.Correction = 0;
                s.SampleLink = NoSampleLink;
                s.SampleType = stMono;
                s.OriginalKey = FindKey(h.RootFreq);
                s.Wave.Publish(DecodeGusData(raw, sixteenBit, h.Modes & ModeUnsigned));
                Sf2.AllSamples.push_back(std::move(s));

                RInstGenList& split = inst.SplitIGENs.emplace_back();
                SetGen(split, gens::keyRange, PackRange(FindKey(h.LowFreq), FindKey(h.HighFreq)));
                // TotNumWavs_ equals the index of the sample just pushed, because it is raised
                // only once per sample, at the end of the pass.
                SetGen(split, gens::sampleID, static_cast<int16_t>(TotNumWavs_));
                if (h.Modes & ModeLooped)
                    SetGen(split, gens::sampleModes, 1);
                // Pairs each generator with its index in Rates; entries 2, 4 and 5 are not used.
                const std::pair<int, int> envelope[] = {
                    {gens::attackVolEnv, 0}, {gens::decayVolEnv, 1}, {gens::releaseVolEnv, 3}};
                for (auto [gen, rate] : envelope) {
                    const int32_t tc = EnvRate(h.Rates[rate]);
                    // The shortest time, -12000, is already the SoundFont default of these
                    // generators, so it is left out.
                    if (tc >= -11999)
                        SetGen(split, gen, ClampGenerator(gen, tc));
                }
                ++TotNumWavs_;
                // Cut data alone is no error: if this was the last sample the result stays 0,
                // otherwise the next header read fails with -3.
                if (size < h.DataSize)
                    LogLine("GUS patch " + filename + ": sample data cut short");
            }
        }
        inst.numSplits = static_cast<uint16_t>(inst.SplitIGENs.size());
    }
    // Also runs after -2 and -3, so a partly read bank is linked as well.
    LinkLayerInstruments(Sf2);
    return result;
}

int ReadGusBank(const std::string& fileName, TSf2Riff& bank)
{
    TGUSFile reader;
    return reader.ReadFile(fileName, bank);
}

} // namespace banks
