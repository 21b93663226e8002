// A song read and saved without edits reads back as the same song, checked by an independent
// parser (python3 mido, tests/song/same_song.py) on real songs: the same events, system-exclusive
// and meta data byte for byte, and the same length of every track.
#include "FakeSongHost.h"
#include "support/RunCommand.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace song;
using namespace songtest;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> MidiFilesIn(const fs::path& dir)
{
    std::vector<fs::path> out;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".mid") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The command line of the oracle with its arguments, each quoted for the shell.
std::string Oracle(std::initializer_list<std::string> args)
{
    std::string cmd = "/usr/bin/python3 '";
    cmd.append((testsupport::SourceDir() / "tests/song/same_song.py").string()).append("'");
    for (const std::string& a : args)
        cmd.append(" '").append(a).append("'");
    return cmd;
}

} // namespace

TEST(WriterRoundTripSlow, RealSongsSavedWithoutEditsReadBackTheSame)
{
    if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-mido not installed";
    std::vector<fs::path> songs = MidiFilesIn("/usr/share/planetblupi/music");
    for (const fs::path& f : MidiFilesIn(testsupport::SharedDataDir() / "midi-edge-cases"))
        songs.push_back(f);
    if (songs.empty()) GTEST_SKIP() << "no real songs (planetblupi-music-midi, shared data)";
    const fs::path dir = testsupport::FreshTempDir("writer-roundtrip");
    FakeSongHost host;
    int compared = 0;
    for (const fs::path& original : songs) {
        int status = -1;
        testsupport::RunCommand(Oracle({"--usable", original.string()}), &status);
        if (status != 0) continue; // not a song to compare (format 2, bytes no MIDI file may hold)
        // The plain "Save" of a song opened from a copy: the copy is rewritten in place.
        const fs::path copy = dir / original.filename();
        fs::copy_file(original, copy, fs::copy_options::overwrite_existing);
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write); // the shared data is read-only
        FreshSong();
        ASSERT_TRUE(MidiIO->ReadFile(copy.string(), true)) << original;
        MidiIO->AnalyzeTracks(0);
        std::string name = copy.string();
        ASSERT_TRUE(MidiIO->SaveFile(name, false, false)) << original;
        const std::string differences =
            testsupport::RunCommand(Oracle({original.string(), copy.string()}), &status);
        EXPECT_EQ(status, 0) << original << ":\n" << differences;
        ++compared;
    }
    EXPECT_GE(compared, 10);
}
