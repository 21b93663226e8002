// Loading a 20 MB INI file and reading every key of it.
#include "platform/IniFile.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Adds whole sections until the target is reached, so the text can exceed it by part of a section.
std::string MakeIni(std::size_t targetBytes)
{
    std::string text;
    text.reserve(targetBytes + 4096);
    for (int s = 0; text.size() < targetBytes; ++s) {
        text += "[Track " + std::to_string(s) + "]\r\n";
        for (int k = 0; k < 200; ++k) {
            text += "Event" + std::to_string(k) + "=" + std::to_string(s * 1000 + k) + ",";
            // The filler varies from 40 to 159 characters. For s = 2 and k = 3 the line is
            // Event3=2003, followed by 151 letters D.
            text += std::string(static_cast<std::size_t>(40 + (k * 37) % 120), 'A' + k % 26) + "\r\n";
        }
    }
    return text;
}

void BM_IniLoadAndReadEveryKey(benchmark::State& state)
{
    const std::string text = MakeIni(20u << 20);
    std::size_t keys = 0;
    for (auto _ : state) {
        auto ini = platform::MemIniFile::FromText(text);
        // Restarts in each iteration, so the counter reports the keys of one pass.
        keys = 0;
        std::size_t bytes = 0;
        for (const std::string& section : ini.ReadSections())
            for (const std::string& key : ini.ReadSection(section)) {
                // Looks the value up again by section and key name, so the lookups are timed along
                // with the parsing. The summed lengths give the reads a used result.
                bytes += ini.ReadString(section, key, "").size();
                ++keys;
            }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_IniLoadAndReadEveryKey)->Unit(benchmark::kMillisecond);

} // namespace
