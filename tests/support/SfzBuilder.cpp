/*
 * Writes test samples and their instrument text into one folder, which the constructor creates.
 * Sample files reach the disk at once, while text lines gather in memory until Write, so the name
 * Sample returns can go straight into a later Line.
 */
#include "support/SfzBuilder.h"

#include <fstream>

namespace testsupport {

void WriteWav16(const std::filesystem::path& path, const std::vector<int16_t>& values, int channels,
                uint32_t rate)
{
    std::filesystem::create_directories(path.parent_path());
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto id = [&](const char* s) { b.insert(b.end(), s, s + 4); };
    const auto dataBytes = uint32_t(values.size() * 2);
    id("RIFF");
    // The 36 bytes are what follows this field ahead of the samples: 4 for the form type, 24 for
    // the format chunk, 8 for the data header. 100 values give 200 data bytes and a size of 236.
    u32(36 + dataBytes);
    id("WAVE");
    id("fmt ");
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(rate);
    u32(rate * uint32_t(channels) * 2);
    u16(uint16_t(channels * 2));
    u16(16);
    id("data");
    u32(dataBytes);
    for (int16_t v : values)
        u16(uint16_t(v));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

SfzBuilder::SfzBuilder(std::filesystem::path dir) : dir_(std::move(dir))
{
    std::filesystem::create_directories(dir_);
}

std::string SfzBuilder::Sample(const std::string& name, const std::vector<int16_t>& values, int channels,
                               uint32_t rate)
{
    WriteWav16(dir_ / name, values, channels, rate);
    return name;
}

SfzBuilder& SfzBuilder::Line(const std::string& text)
{
    text_ += text + "\n";
    return *this;
}

std::filesystem::path SfzBuilder::Write(const std::string& name) const
{
    const auto path = dir_ / name;
    // The text stays in the builder, so lines added later need another Write.
    std::ofstream(path) << text_;
    return path;
}

} // namespace testsupport
