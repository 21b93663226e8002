// Opens arbitrary text as an arrangement of a small song, and feeds it to the value readers.
#include "banks/Sf2Pool.h"
#include "mainwindow/ArrFormat.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SongDocument.h"
#include "playback/Automation.h"
#include "platform/IniFile.h"
#include "song/TrackTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Two tracks: tempo, and two notes on channel 0.
const uint8_t kSong[] = {
    'M', 'T',  'h', 'd', 0,   0,    0,  6,    0,    1,    0,    2,    0,    96,   'M',  'T',
    'r', 'k',  0,   0,   0,   11,   0,  0xFF, 0x51, 3,    7,    0xA1, 0x20, 0,    0xFF, 0x2F,
    0,   'M',  'T', 'r', 'k', 0,    0,  0,    20,   0,    0xC0, 5,    0,    0x90, 60,   100,
    96,  0x80, 60,  0,   0,   0x90, 64, 90,   96,   0x80, 64,   0,    0,    0xFF, 0x2F, 0,
};

struct Folder
{
    Folder()
    {
        char tmpl[] = "/tmp/fuzz_arrangement_XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        midi = dir + "/song.mid";
        arr = dir + "/song.c2arr";
        std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(kSong), sizeof kSong);
        // Moved-file searches stay inside the private folder.
        setenv("CV_MOUNT_POINTS", dir.c_str(), 1);
        song::ArrPath = dir + "/";
        banks::DefaultSf2File = midi; // any existing file: no bank is opened here
    }
    ~Folder() { std::filesystem::remove_all(dir); }
    std::string dir, midi, arr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    std::string text(reinterpret_cast<const char*>(data), size);

    // The readers of single values.
    auto ini = platform::MemIniFile::FromText(text);
    for (const auto& [key, value] : ini.ReadSectionPairs("Arrangement")) {
        song::TrackInfoRec t;
        t.ResetForOpen(1);
        try {
            mainwindow::ApplyExtras(value, 950, t);
        } catch (const mainwindow::ArrValueError&) {
        }
        mainwindow::ParseSf2Prog(value);
        mainwindow::ParseFlagList(value);
        mainwindow::GetFloatVal(value, ',');
        int bar = 0, beat = 0;
        mainwindow::ParseBarBeat(value, bar, beat);
    }

    // The whole open; the song's MIDI file is named when the text names none.
    std::ofstream(folder.arr, std::ios::binary | std::ios::trunc)
        << text << "\n[Arrangement]\nMidi file=" << folder.midi << "\n";
    mainwindow::SongFiles = {};
    mainwindow::SongFiles.MidiFileName = folder.arr;
    int result = mainwindow::OpenFile(true);
    if (result < 0 || result > mainwindow::orTuning || song::NumTracks < 0 ||
        song::NumTracks > song::MaxTracks)
        __builtin_trap();
    for (int r = 1; r <= song::NumTracks; ++r)
        if (song::Tracks[r].MidiChnl > 31 || song::Tracks[r].MidiChnl < -1) __builtin_trap();

    // The automation lanes read become what a run replays: gains and factors within their ranges.
    const mainwindow::ArrangementValues& v = mainwindow::Document().Values().values;
    for (const auto* lane : {&v.volAutoL, &v.volAutoR}) {
        playback::TAutoParArr points;
        for (const mainwindow::AutoPoint& p : *lane)
            points.push_back({uint32_t(std::max(p.When, 0)), p.IValue, p.SValue});
        for (int scale = 0; scale < 3; ++scale)
            for (const engine::AutomationPoint& p : playback::VolumeReplay(points, v.volAutoScale, scale))
                if (!(p.value >= 0 && p.value <= 4.0f)) __builtin_trap();
    }
    playback::TAutoParArr tempo;
    for (const mainwindow::AutoPoint& p : v.bpmAuto)
        tempo.push_back({uint32_t(std::max(p.When, 0)), p.IValue, p.SValue});
    for (const engine::AutomationPoint& p : playback::FactorReplay(tempo))
        if (!(p.value >= 0.1f && p.value <= 10.0f)) __builtin_trap();
    return 0;
}
