// Opening FluidR3_GM.sf2 and listing its presets, against fluidsynth starting on the same bank
// with an empty song in the same run. Sample data are decoded on demand, so opening reads only
// the preset, instrument and sample headers.
#include "banks/Sf2Riff.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const char* FluidBank = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// A format 0 MIDI file with one empty track.
std::string WriteEmptySong()
{
    const std::string path = "/tmp/bench_bank_open_" + std::to_string(::getpid()) + ".mid";
    const unsigned char smf[] = {'M', 'T', 'h', 'd', 0,   0, 0, 6, 0, 0, 0,    1,    0,
                                 96,  'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(smf, 1, sizeof smf, f);
        std::fclose(f);
    }
    return path;
}

// Runs a program with its arguments (no shell), output discarded; false when it failed.
bool RunQuietly(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_OpenFluidR3AndListPresets(benchmark::State& state)
{
    if (!std::filesystem::exists(FluidBank)) {
        state.SkipWithError("FluidR3_GM.sf2 is not installed");
        return;
    }
    for (auto _ : state) {
        banks::TSf2Riff bank(FluidBank, false, false, &banks::SilentNotices());
        std::vector<banks::TPresetNameItem> names;
        bank.GetPresetNames(names, false);
        benchmark::DoNotOptimize(names.data());
        if (names.size() != 189) state.SkipWithError("unexpected preset count");
    }
}
BENCHMARK(BM_OpenFluidR3AndListPresets)->Unit(benchmark::kMillisecond);

// fluidsynth loading the same bank and rendering an empty song as fast as it can.
void BM_FluidsynthStartOnFluidR3(benchmark::State& state)
{
    if (!std::filesystem::exists(FluidBank)) {
        state.SkipWithError("FluidR3_GM.sf2 is not installed");
        return;
    }
    const std::string song = WriteEmptySong();
    for (auto _ : state) {
        if (!RunQuietly({"fluidsynth", "-ni", "-F", "/dev/null", FluidBank, song})) {
            state.SkipWithError("fluidsynth did not run");
            break;
        }
    }
    std::remove(song.c_str());
}
BENCHMARK(BM_FluidsynthStartOnFluidR3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
