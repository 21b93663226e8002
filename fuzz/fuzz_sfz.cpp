// Reads arbitrary text as an SFZ instrument beside a few sample files, then decodes its samples.
#include "banks/SfzReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A folder holding the instrument's samples: a 16-bit WAV and a stereo 8-bit WAV.
std::string SampleFolder()
{
    // The process ID keeps the folders of parallel runs apart.
    const std::string dir = "/tmp/fuzz_sfz_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir + "/Sub");
    auto wav = [](const std::string& path, uint16_t channels, uint16_t bits) {
        const uint32_t dataBytes = 64;
        // Mono 16-bit and stereo 8-bit both give 2 bytes a frame, so each file holds 64 / 2 = 32
        // frames.
        const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
        const uint32_t rate = 8000;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return;
        // Writes the value's own bytes, which is the order WAV expects on a little-endian machine.
        auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
        auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
        std::fwrite("RIFF", 1, 4, f);
        // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus 64 of
        // data makes 100.
        u32(36 + dataBytes);
        std::fwrite("WAVEfmt ", 1, 8, f);
        u32(16);
        u16(1);
        u16(channels);
        u32(rate);
        u32(rate * align);
        u16(align);
        u16(bits);
        std::fwrite("data", 1, 4, f);
        u32(dataBytes);
        // fputc keeps the low byte, so the values wrap: i = 37 gives 259, stored as 3.
        for (uint32_t i = 0; i < dataBytes; ++i)
            std::fputc(static_cast<int>(i * 7), f);
        std::fclose(f);
    };
    wav(dir + "/a.wav", 1, 16);
    wav(dir + "/Sub/B.wav", 2, 8);
    return dir;
}

// The folder for this process's runs, removed when the process ends.
struct Folder
{
    const std::string dir = SampleFolder();
    ~Folder() { std::filesystem::remove_all(dir); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first run and shared by later ones, so the sample files are written once per
    // process.
    static const Folder samples;
    const std::string& folder = samples.dir;
    banks::TSf2Riff bank;
    bank.SetNotices(&banks::SilentNotices());
    // The text is parsed from memory and inst.sfz is not written; the name gives the reader a path
    // inside the sample folder.
    bank.FileName = folder + "/inst.sfz";
    banks::ReadSfzText(std::string_view(reinterpret_cast<const char*>(data), size), bank.FileName, bank);
    bank.FileType = banks::ftSfz;
    banks::RPresetDataPtr pd = nullptr;
    bank.GetRPresetData(0, 0, true, true, pd, false);
    for (const auto& split : bank.INSTEX[0].InstDat.SplitIGENs) {
        int16_t id = 0;
        // The cast through uint16_t reads the ID as unsigned: -1 becomes 65535 and traps unless
        // the bank holds more samples than that.
        if (banks::GetSplitGen(split, banks::gens::sampleID, id) &&
            static_cast<size_t>(static_cast<uint16_t>(id)) >= bank.AllSamples.size())
            __builtin_trap();
    }
    return 0;
}
