// The sound-file index over a generated tree of 10,000 small SoundFonts in nested folders: a cold
// scan (every file opened), a scan with the cache (nothing opened), loading the cache, a lookup
// that finds nothing, and the manager's list build (cold and from its header cache). While the
// cold scan runs, a reader on another thread keeps asking the index, as the windows do; its
// longest wait is reported as reader_max_ms.
#include "banks/ManagerList.h"
#include "banks/SoundFileIndex.h"
#include "platform/IniFile.h"
#include "platform/MessageBus.h"
#include "support/Sf2Builder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kTop = 10, kSub = 10, kPerFolder = 100; // 10,000 files

// Both settings files lie inside root, so removing that one folder removes everything the
// benchmarks wrote.
struct Tree
{
    fs::path root;
    std::string cold;   // settings with the folder only
    std::string cached; // settings with the folder and the cache of all files
};

std::string Name(const char* prefix, int i)
{
    std::string s = prefix;
    s += std::to_string(i);
    return s;
}

// Builds the files on the first call and returns the same tree afterwards. The benchmarks call it
// before their timed loops, so the building is never measured.
const Tree& BenchTree()
{
    static Tree tree = [] {
        Tree t;
        // The process id keeps two runs at the same time out of each other's folder.
        t.root = fs::temp_directory_path() / Name("cv2-bench-sound-index-", static_cast<int>(::getpid()));
        // Runs on across all folders instead of restarting in each, so the presets vary over the
        // whole tree: file 130 gets the pairs {0, 2}, {8, 2} and {128, 2}.
        int n = 0;
        for (int a = 0; a < kTop; ++a)
            for (int b = 0; b < kSub; ++b)
                for (int f = 0; f < kPerFolder; ++f, ++n)
                    testsupport::WritePresetBank(t.root / Name("t", a) / Name("s", b) /
                                                     (Name("f", f) + ".sf2"),
                                                 {{0, n % 128}, {8, n % 128}, {128, n % 16}});
        t.cold = (t.root / "cold.ini").string();
        t.cached = (t.root / "cached.ini").string();
        for (const std::string& ini : {t.cold, t.cached})
            banks::WriteSoundFolder(ini, t.root.string(), banks::ffSubfolders);
        // One full scan fills the cache. It is saved through the settings of t.cached alone, which
        // leaves cold.ini with nothing but the folder; saving has to wait for WaitScanDone, or the
        // cache could lack files.
        banks::TSoundFileIndex index;
        index.SetSettingsFile(t.cached);
        index.StartScan();
        index.WaitScanDone();
        index.SaveKnowSf2FolderFiles();
        std::atexit([] { fs::remove_all(BenchTree().root); });
        return t;
    }();
    return tree;
}

// Makes one shared queue the current bus, so messages posted during a scan collect there. The scan
// benchmarks take them out after each pass, so they don't pile up from one pass to the next.
platform::QueueMessageBus& QuietBus()
{
    static platform::QueueMessageBus bus;
    platform::SetBus(&bus);
    return bus;
}

void BM_ColdScan(benchmark::State& state)
{
    const Tree& tree = BenchTree();
    QuietBus();
    // Written by the reader thread without a lock; reading it here is sound because each pass
    // joins that thread first. It keeps the longest wait over all passes.
    double readerMax = 0;
    for (auto _ : state) {
        banks::TSoundFileIndex index;
        index.SetSettingsFile(tree.cold);
        std::atomic<bool> done{false};
        std::thread reader([&] {
            while (!done) {
                // The clock spans both calls, so the figure is their combined wait; the sleep
                // below falls outside it.
                const auto t0 = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(index.IndexSize());
                benchmark::DoNotOptimize(index.Progress());
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
                readerMax = std::max(readerMax, ms);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        index.StartScan();
        index.WaitScanDone();
        // Must be set before the join, as the reader loops until it sees the flag.
        done = true;
        reader.join();
        // Guards the timing: a scan that missed files would look faster than it is. The expected
        // count is 10 * 10 * 100 = 10,000.
        if (index.IndexSize() != kTop * kSub * kPerFolder) state.SkipWithError("not every file was indexed");
        QuietBus().TakeAll();
    }
    state.counters["files"] = kTop * kSub * kPerFolder;
    state.counters["reader_max_ms"] = readerMax;
}
// Wall-clock time is the measure, since this thread spends the pass waiting for the scan.
BENCHMARK(BM_ColdScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ScanWithCache(benchmark::State& state)
{
    const Tree& tree = BenchTree();
    QuietBus();
    int opened = 0;
    for (auto _ : state) {
        state.PauseTiming();
        banks::TSoundFileIndex index;
        index.SetSettingsFile(tree.cached);
        // The cache has to be in place before StartScan for the scan to find its files known;
        // loading it is left out of the time and measured by BM_CacheLoad.
        index.LoadCache();
        state.ResumeTiming();
        index.StartScan();
        index.WaitScanDone();
        // Summed over all passes, so a single file opened in any of them makes the counter
        // nonzero.
        opened += index.Progress().FilesOpened;
        QuietBus().TakeAll();
    }
    state.counters["opened"] = opened;
}
BENCHMARK(BM_ScanWithCache)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_CacheLoad(benchmark::State& state)
{
    const Tree& tree = BenchTree();
    for (auto _ : state) {
        // A new index per pass makes every load start from empty.
        banks::TSoundFileIndex index;
        index.SetSettingsFile(tree.cached);
        index.LoadCache();
        benchmark::DoNotOptimize(index.IndexSize());
    }
}
BENCHMARK(BM_CacheLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LookupMiss(benchmark::State& state)
{
    banks::TSoundFileIndex index;
    index.SetSettingsFile(BenchTree().cached);
    index.LoadCache();
    // The generated files use banks 0, 8 and 128 only, so neither 77 nor 100 is a bank in the
    // index and the search finds no match. The index is loaded once, outside the timed loop.
    for (auto _ : state)
        benchmark::DoNotOptimize(index.FindDefBankPreset(77, 100, false));
}
BENCHMARK(BM_LookupMiss);

void BM_ManagerList(benchmark::State& state)
{
    const Tree& tree = BenchTree();
    banks::TSoundFileIndex index;
    index.SetSettingsFile(tree.cached);
    index.LoadCache();
    // Lives outside the loop so that headers read in one pass can serve the next; the cold variant
    // empties it before each build.
    banks::TPresetHeaderCache cache;
    const bool warm = state.range(0) == 1;
    size_t rows = 0;
    for (auto _ : state) {
        if (!warm) cache.Clear();
        banks::TListRequest request{{{tree.root.string(), banks::ffSubfolders}}, 5, true};
        // Reset in each pass because the rows arrive through a callback that adds up the batches;
        // the counter then shows one list, not the sum of all passes.
        rows = 0;
        banks::BuildManagerList(request, cache, index, {},
                                [&](std::vector<banks::TManagerRow> r) { rows += r.size(); });
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ManagerList)->Arg(0)->Arg(1)->ArgName("warm")->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
