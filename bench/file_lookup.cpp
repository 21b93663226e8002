// The MIDI-to-arrangement lookup over 10,000 arrangements (one scan of the arrangement folder, then
// a lookup for every MIDI file), and the browser's file list of a 5,000-file folder with its
// "Arrangement" column. Targets: the lookup under 1 s, the column under 100 ms.
#include "shell/ArrLookup.h"
#include "shell/ui/Explorer.h"
#include "song/Common.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A tree under /tmp: songs/ with count MIDI files, arr/ with an arrangement for every other one
// (a realistic arrangement of a few kilobytes, some holding their MIDI data).
struct Tree
{
    fs::path root;
    explicit Tree(int count) : root(fs::temp_directory_path() / ("cv_bench_lookup_" + std::to_string(::getpid())))
    {
        fs::remove_all(root);
        fs::create_directories(root / "songs");
        for (int d = 0; d < 20; ++d)
            fs::create_directories(root / "arr" / std::to_string(d));
        const std::string body(3000, 'x');
        for (int i = 0; i < count; ++i) {
            const fs::path midi = root / "songs" / ("Song " + std::to_string(i) + ".mid");
            std::ofstream(midi) << "MThd";
            if (i % 2 == 1) continue;
            std::ofstream(root / "arr" / std::to_string(i % 20) / ("Song " + std::to_string(i) + ".c2arr"))
                << "[File]\nHas midi data=" << (i % 10 == 0 ? 1 : 0) << "\n[Arrangement]\nMidi file=" << midi.string()
                << "\n[Track 1]\nNotes=" << body << "\n";
        }
        song::ArrPath = (root / "arr").string() + "/";
    }
    ~Tree() { fs::remove_all(root); }
};

void BM_LookupOver10000Arrangements(benchmark::State& state)
{
    Tree tree(20000); // 10,000 arrangements
    std::vector<std::string> songs;
    for (const auto& e : fs::directory_iterator(tree.root / "songs"))
        songs.push_back(e.path().string());
    std::size_t found = 0;
    for (auto _ : state) {
        shell::FindArrFiles();
        found = 0;
        for (const std::string& s : songs)
            found += shell::FindArrFile(s).empty() ? 0 : 1;
    }
    state.counters["arrangements"] = double(shell::ArrLookup2.ArrFiles.size());
    state.counters["found"] = double(found);
}
BENCHMARK(BM_LookupOver10000Arrangements)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ColumnOf5000FileFolder(benchmark::State& state)
{
    Tree tree(5000);
    shell::FindArrFiles();
    shell::ui::ExplorerListModel model;
    model.SetFilter("*.mid;*.midi;*.rmi;*.kar;*.cvarr;*.c2arr");
    for (auto _ : state)
        model.SetFolder(QString::fromStdString((tree.root / "songs").string()));
    state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_ColumnOf5000FileFolder)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
