#pragma once
// Helpers of the DLS and GIGA tests: opening a bank the way the bank constructor does for these
// formats, reading the WAV files gigextract writes, and a small RIFF writer for DLS fixtures.
#include "banks/Sf2Riff.h"

#include <libgig/gig.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace gigtest {

// Runs a reader into a fresh bank and settles it as the constructor would (resolution for DLS).
inline std::shared_ptr<banks::TSf2Riff> OpenWith(banks::TBankReader reader, const std::string& path,
                                                 uint8_t fileType, int* result = nullptr)
{
    auto bank = std::make_shared<banks::TSf2Riff>();
    bank->FileName = path;
    const int rc = reader(path, *bank);
    if (result) *result = rc;
    bank->FileType = rc == 0 ? fileType : static_cast<uint8_t>(banks::ftUnreadable);
    if (rc == 0 && fileType == banks::ftDls) bank->BuildPresets();
    if (rc == 0 && fileType == banks::ftGiga) bank->SampleFPos = 0;
    return bank;
}

inline const banks::RInstData& InstOf(const banks::TSf2Riff& bank, const banks::RPresetData& p)
{
    return bank.INSTEX.at(static_cast<std::size_t>(p.Layers.at(1).InstIndex)).InstDat;
}

inline bool Gen(const banks::RInstGenList& split, int gen, int16_t& v)
{
    if (!split.Gens[static_cast<std::size_t>(gen)].IsSet) return false;
    v = split.Gens[static_cast<std::size_t>(gen)].Amount;
    return true;
}

// A split's generator amount, or fallback when it is not set.
inline int16_t GenOr(const banks::RInstGenList& split, int gen, int16_t fallback = -9999)
{
    int16_t v = fallback;
    Gen(split, gen, v);
    return v;
}

// The sample values of a PCM WAV file as 16-bit (24-bit data: the upper 16 bits).
inline std::vector<int16_t> ReadWav16(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out;
    int bits = 16;
    for (std::size_t pos = 12; pos + 8 <= d.size();) {
        uint32_t size;
        std::memcpy(&size, &d[pos + 4], 4);
        if (std::memcmp(&d[pos], "fmt ", 4) == 0) bits = d[pos + 8 + 14] | (d[pos + 8 + 15] << 8);
        if (std::memcmp(&d[pos], "data", 4) == 0) {
            const int width = bits / 8;
            for (std::size_t i = pos + 8; i + width <= pos + 8 + size && i + width <= d.size(); i += width)
                out.push_back(static_cast<int16_t>(d[i + width - 2] | (d[i + width - 1] << 8)));
            break;
        }
        pos += 8 + size + (size & 1);
    }
    return out;
}

// A dimension of a region of a file being made.
inline void AddDim(gig::Region* r, gig::dimension_t type, uint8_t bits, uint8_t zones)
{
    gig::dimension_def_t d{};
    d.dimension = type;
    d.bits = bits;
    d.zones = zones;
    r->AddDimension(&d);
}

// A 16-bit mono sample of 44100 Hz with room for `frames` frames.
inline gig::Sample* AddMonoSample(gig::File& f, const char* name, unsigned frames)
{
    gig::Sample* s = f.AddSample();
    s->pInfo->Name = name;
    s->Channels = 1;
    s->SamplesPerSecond = 44100;
    s->BitDepth = 16;
    s->FrameSize = 2;
    s->Resize(frames);
    return s;
}

// A GIGA bank of one instrument (program 3, "Dims") whose one region plays a mono sample of
// `frames` frames of a steady level. Version 3: key switch from key 24, mod wheel, velocity, layer
// and release trigger; version 2: velocity and mod wheel.
inline std::filesystem::path MakeDimensionsGig(const std::filesystem::path& path, bool version2,
                                               unsigned frames = 100)
{
    gig::File f;
    if (version2) *f.pVersion = gig::File::VERSION_2;
    f.pInfo->Name = "Views";
    gig::Sample* mono = AddMonoSample(f, "Mono", frames);
    gig::Instrument* inst = f.AddInstrument();
    inst->pInfo->Name = "Dims";
    inst->MIDIProgram = 3;
    inst->DimensionKeyRange.low = 24;
    inst->DimensionKeyRange.high = 25;
    gig::Region* r = inst->AddRegion();
    r->SetSample(mono);
    if (!version2) {
        AddDim(r, gig::dimension_keyboard, 1, 2);
        AddDim(r, gig::dimension_modwheel, 1, 2);
        AddDim(r, gig::dimension_velocity, 1, 2);
        AddDim(r, gig::dimension_layer, 1, 2);
        AddDim(r, gig::dimension_releasetrigger, 1, 2);
    } else {
        AddDim(r, gig::dimension_velocity, 1, 2);
        AddDim(r, gig::dimension_modwheel, 1, 2);
    }
    for (uint k = 0; k < r->DimensionRegions; ++k)
        r->pDimensionRegions[k]->pSample = mono;
    f.Save(path.string());
    std::vector<int16_t> data(frames, 1000);
    mono->Write(data.data(), data.size());
    return path;
}

// Builds RIFF chunks and lists in memory.
class Riff
{
  public:
    static std::vector<uint8_t> Chunk(const char* id, const std::vector<uint8_t>& body)
    {
        std::vector<uint8_t> out(id, id + 4);
        Put32(out, static_cast<uint32_t>(body.size()));
        out.insert(out.end(), body.begin(), body.end());
        if (body.size() & 1) out.push_back(0);
        return out;
    }
    static std::vector<uint8_t> List(const char* type, const std::vector<std::vector<uint8_t>>& parts,
                                     const char* head = "LIST")
    {
        std::vector<uint8_t> body(type, type + 4);
        for (const auto& p : parts)
            body.insert(body.end(), p.begin(), p.end());
        return Chunk(head, body);
    }
    static void Put16(std::vector<uint8_t>& v, uint16_t x)
    {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    }
    static void Put32(std::vector<uint8_t>& v, uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
    static std::vector<uint8_t> Text(const std::string& s)
    {
        std::vector<uint8_t> v(s.begin(), s.end());
        v.push_back(0);
        return v;
    }
};

inline std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace gigtest
