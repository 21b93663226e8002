// cv2-songinfo against an independent MIDI parser (python3 mido) on real songs.
#include "support/RunCommand.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

namespace {

using testsupport::RunCommand;

// Takes the first match in the text, wherever it is nested, and expects no space after the colon.
// The name goes into the pattern unescaped, so it must be a plain word. A missing field gives
// -999, which then fails the comparison.
double Number(const std::string& json, const std::string& name)
{
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\":(-?[0-9.]+)"))) return -999;
    return std::stod(m[1]);
}

// Works like Number but stops at a decimal point, so 12.7 would give 12. It is meant for
// whole-number fields.
long Field(const std::string& json, const std::string& name)
{
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + name + "\":(-?[0-9]+)"))) return -999;
    return std::stol(m[1]);
}

std::vector<std::filesystem::path> RealSongs()
{
    std::vector<std::filesystem::path> out;
    const std::filesystem::path dir = "/usr/share/planetblupi/music";
    if (std::filesystem::is_directory(dir))
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().extension() == ".mid") out.push_back(e.path());
    // Directory order is unspecified; sorting gives the same order on every run.
    std::sort(out.begin(), out.end());
    return out;
}

// The script stands in double quotes for the shell and so uses single quotes inside. The closing
// space lets the caller append the song path. Note-ons with velocity 0 are left out, because they
// are note-offs.
const char* Mido = "/usr/bin/python3 -c \"import sys, mido\n"
                   "m = mido.MidiFile(sys.argv[1])\n"
                   "n = sum(1 for t in m.tracks for e in t if e.type == 'note_on' and e.velocity > 0)\n"
                   "print(m.ticks_per_beat, n, m.length)\" ";

} // namespace

TEST(SongInfoToolSlow, AgreesWithMidoOnRealSongs)
{
    const auto tool = testsupport::BinDir() / "cv2-songinfo";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "cv2-songinfo not built";
    if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-mido not installed";
    const auto songs = RealSongs();
    if (songs.empty()) GTEST_SKIP() << "planetblupi-music-midi not installed";
    for (const auto& song : songs) {
        int status = -1;
        std::string json = RunCommand(tool.string() + " '" + song.string() + "'", &status);
        ASSERT_EQ(status, 0) << song;
        long tpb = 0, notes = 0;
        double seconds = 0;
        std::string oracle = RunCommand(std::string(Mido) + "'" + song.string() + "'");
        // Three values must be parsed; if mido fails, its output is shown instead.
        ASSERT_EQ(std::sscanf(oracle.c_str(), "%ld %ld %lf", &tpb, &notes, &seconds), 3) << oracle;
        // The reader scales finer divisions down to 1024, so 1920 in the file is reported as 1024.
        EXPECT_EQ(Field(json, "ppqn"), std::min(tpb, 1024L)) << song;
        EXPECT_EQ(Field(json, "total_notes"), notes) << song;
        // Half a percent is allowed: 1 second for a song of 200 seconds.
        EXPECT_NEAR(Number(json, "length_seconds"), seconds, seconds * 0.005) << song;
    }
}

TEST(SongInfoTool, ReportsUnreadableFiles)
{
    const auto tool = testsupport::BinDir() / "cv2-songinfo";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "cv2-songinfo not built";
    auto dir = testsupport::FreshTempDir("songinfo-bad");
    testsupport::WriteBytes(dir / "bad.mid", {'n', 'o', 'p', 'e'});
    int status = 0;
    // Error output is joined to the captured text, which must then be exactly one line.
    std::string err = RunCommand(tool.string() + " " + (dir / "bad.mid").string() + " 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    testsupport::SmfBuilder smf(1, 96);
    // The name tests both conversions: the quote must be escaped for JSON, and the Latin-1 byte E9
    // must come out as the UTF-8 pair C3 A9.
    smf.AddTrack().TrackName(0, "Quote\" and \xE9").NoteOn(0, 3, 60, 90).NoteOff(10, 3, 60);
    smf.Write(dir / "ok.mid");
    std::string json = RunCommand(tool.string() + " " + (dir / "ok.mid").string(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(json.find("\"name\":\"Quote\\\" and \xC3\xA9\""), std::string::npos) << json;
    // The song has a single track, so the first match is that track's value.
    EXPECT_EQ(Field(json, "channel"), 3);
    EXPECT_EQ(Field(json, "notes"), 1);
    // Track name, note-on and note-off make three; the added program change is the fourth.
    EXPECT_EQ(Field(json, "events"), 4); // with the program change the analysis adds

    // --write: the song read back from the written file, in the format asked for.
    for (const char* format : {"0", "1"}) {
        const auto out = dir / (std::string("out") + format + ".mid");
        RunCommand(tool.string() + " " + (dir / "ok.mid").string() + " --write " + out.string() + " --format " + format,
                   &status);
        EXPECT_EQ(status, 0);
        // The written song is read by a second run, so status and json now describe the output and
        // not the source.
        json = RunCommand(tool.string() + " " + out.string(), &status);
        EXPECT_EQ(Field(json, "format"), std::stol(format)) << json;
        EXPECT_EQ(Field(json, "total_notes"), 1) << json;
    }
    // The target directory does not exist, and a failed write must show in the exit status.
    RunCommand(tool.string() + " " + (dir / "ok.mid").string() + " --write " + (dir / "no/such/dir.mid").string() +
                   " 2>/dev/null",
               &status);
    EXPECT_NE(status, 0);
}
