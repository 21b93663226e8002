#pragma once
// Builds small SoundFont 2 files in code for tests: presets, instruments, zones (global zones
// are simply zones without an instrument / sample generator), generators, modulators, 16-bit
// samples with loops, an optional sm24 chunk, the version field, and escape hatches for broken
// files (raw pdta sub-chunks, foreign sub-chunks, chunk order, size overrides).
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct Sf2Gen
{
    uint16_t oper;
    uint16_t amount; // raw word: signed amounts are cast, ranges are lo | hi << 8
};

struct Sf2Mod
{
    uint16_t src = 0;
    uint16_t dest = 0;
    int16_t amount = 0;
    uint16_t amtSrc = 0;
    uint16_t trans = 0;
};

struct Sf2Zone
{
    std::vector<Sf2Gen> gens;
    std::vector<Sf2Mod> mods;
};

// Generator helpers.
Sf2Gen Gen(uint16_t oper, int amount);
Sf2Gen KeyRange(uint8_t lo, uint8_t hi);
Sf2Gen VelRange(uint8_t lo, uint8_t hi);
// A zone of an instrument playing sample id (sampleID is put last, as in real files).
Sf2Zone SampleZone(int sampleId, std::vector<Sf2Gen> gens = {}, std::vector<Sf2Mod> mods = {});
// A zone of a preset playing instrument id (instrument is put last).
Sf2Zone InstZone(int instId, std::vector<Sf2Gen> gens = {}, std::vector<Sf2Mod> mods = {});

struct Sf2SampleSpec
{
    std::string name;
    std::vector<int16_t> data;
    uint32_t loopStart = 0; // relative to the sample's start
    uint32_t loopEnd = 0;
    uint32_t rate = 44100;
    uint8_t key = 60;
    int8_t correction = 0;
    uint16_t link = 0;
    uint16_t type = 1;
    // Header overrides (absolute sample-word positions), for broken or ROM headers.
    std::optional<uint32_t> start, end, startLoop, endLoop;
};

class Sf2Builder
{
  public:
    Sf2Builder();

    static std::vector<int16_t> Sine(std::size_t frames, double period, int amplitude = 16000);
    static std::vector<int16_t> Saw(std::size_t frames, int period, int amplitude = 16000);

    Sf2Builder& Version(uint16_t major, uint16_t minor);
    Sf2Builder& Info(const std::string& id, const std::string& text);
    // Writes an sm24 chunk after smpl (its size smpl/2 unless overridden).
    Sf2Builder& Sm24(bool on, std::optional<uint32_t> sizeOverride = {});

    int AddSample(const Sf2SampleSpec& spec);
    int AddSample(const std::string& name, std::vector<int16_t> data, uint32_t loopStart = 0,
                  uint32_t loopEnd = 0, uint8_t key = 60, int8_t correction = 0);
    // A ROM sample header: no data in the file.
    int AddRomSample(const std::string& name, uint32_t start, uint32_t end);
    int AddInstrument(const std::string& name, std::vector<Sf2Zone> zones);
    int AddPreset(const std::string& name, uint16_t bank, uint16_t program, std::vector<Sf2Zone> zones);

    // Replaces the bytes of a pdta sub-chunk ("phdr", "igen", ...); an id that is not one of the
    // nine is appended as a foreign sub-chunk.
    Sf2Builder& RawPdta(const std::string& id, std::vector<uint8_t> bytes);
    // Sub-chunk order inside pdta (ids; defaults to the usual nine, then foreign ones).
    Sf2Builder& PdtaOrder(std::vector<std::string> ids);
    // Overrides the size field written for a pdta sub-chunk (its data stay as they are).
    Sf2Builder& PdtaSizeField(const std::string& id, uint32_t size);
    Sf2Builder& FormType(const std::string& form); // default "sfbk"

    std::vector<uint8_t> Build() const;
    // Writes the file; returns its path.
    std::filesystem::path Write(const std::filesystem::path& path) const;

    // The 16-bit values written for a sample (what a decoder must give back).
    const std::vector<int16_t>& SampleData(int id) const
    {
        return samples_[static_cast<std::size_t>(id)].data;
    }

  private:
    struct Named
    {
        std::string name;
        uint16_t bank = 0, program = 0;
        std::vector<Sf2Zone> zones;
    };
    std::map<std::string, std::vector<uint8_t>> BuildPdtaChunks(uint32_t& smplWords,
                                                                std::vector<uint8_t>& smpl) const;

    uint16_t major_ = 2, minor_ = 1;
    std::vector<std::pair<std::string, std::string>> info_;
    bool sm24_ = false;
    std::optional<uint32_t> sm24Size_;
    std::vector<Sf2SampleSpec> samples_;
    std::vector<Named> instruments_;
    std::vector<Named> presets_;
    std::map<std::string, std::vector<uint8_t>> raw_;
    std::vector<std::string> foreignOrder_;
    std::vector<std::string> order_;
    std::map<std::string, uint32_t> sizeFields_;
    std::string form_ = "sfbk";
};

// A small bank with one preset per bank:preset pair (named prefix + bank + "_" + preset), all
// playing one short sine sample; returns the path.
std::filesystem::path WritePresetBank(const std::filesystem::path& path,
                                      const std::vector<std::pair<int, int>>& pairs, const std::string& prefix = "N");

} // namespace testsupport
