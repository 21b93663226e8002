/*
 * Lays out on disk and in the program's globals what opening a song needs, then drives the open
 * and keeps what came of it. Before a test body runs, the fixture makes the song and arrangement
 * folders, writes a MIDI file, points the globals at them and installs its own host. A test writes
 * arrangement text, scripts the host's answers, calls Open and then looks at the host's records
 * and the track table. The globals outlive a test, so setup resets them and teardown detaches the
 * host.
 */
#pragma once
// A song folder, an arrangement folder and a host that records what the open asks of the windows.
#include "answering_host.h"
#include "banks/Sf2Pool.h"
#include "mainwindow/OpenFile.h"
#include "song/Common.h"
#include "song/TrackTable.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace arrtest {

namespace fs = std::filesystem;

class RecordingHost : public mwtest::AnsweringHost<mainwindow::BatchOpenHost>
{
  public:
    void ErrorBox(std::string_view text) override { errors.emplace_back(text); }
    // While chosenFile is unset the search comes back without a file; a test sets it before Open
    // to supply one.
    std::optional<std::string> LookForMidiFile(const std::string& name, const std::string&) override
    {
        lookedFor.push_back(name);
        return chosenFile;
    }
    std::string SettingsFile() override { return settingsFile; }
    void ApplyArrangementValues(const mainwindow::ArrangementValues& v) override { values = v; }
    void SaveArrOnDemand() override { ++saveOnDemand; }
    void OpenFinished(int selectedTrack) override { finishedWith = selectedTrack; }

    std::vector<std::string> errors, lookedFor;
    std::optional<std::string> chosenFile;
    std::string settingsFile;
    mainwindow::ArrangementValues values;
    int saveOnDemand = 0;
    int finishedWith = -1;
};

// A short 16-bit mono WAV.
inline void WriteWav(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out << "RIFF";
    // The size counts what follows this field: 36 bytes of headers and 8 of samples, 44 in a file
    // of 52.
    u32(36 + 8);
    out << "WAVEfmt ";
    u32(16);
    u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
    out << "data";
    u32(8);
    u32(0), u32(0);
}

// Three MIDI tracks: a tempo track, a piano on channel 0 and drums on channel 9.
inline testsupport::SmfBuilder ThreeTrackSong()
{
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000).TimeSig(0, 4, 2);
    smf.AddTrack()
        .TrackName(0, "Piano")
        .Program(0, 0, 0)
        .Controller(0, 0, 7, 100)
        .NoteOn(0, 0, 60, 100)
        .NoteOff(96, 0, 60)
        .NoteOn(0, 0, 64, 90)
        .NoteOff(96, 0, 64);
    // Times are deltas: the drum sounds from tick 384 to 432, after the piano's two notes have
    // ended at 192.
    smf.AddTrack().TrackName(0, "Drums").NoteOn(384, 9, 36, 100).NoteOff(48, 9, 36);
    return smf;
}

class OpenFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = testsupport::FreshTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir / "songs");
        fs::create_directories(dir / "arr");
        song::ArrPath = (dir / "arr").string() + "/";
        host.settingsFile = (dir / "Corvalune.ini").string();
        // The global points into this fixture, so TearDown must clear it before the fixture is
        // destroyed.
        mainwindow::SetOpenHost(&host);
        mainwindow::SongFiles = {};
        mainwindow::ReadTrackSoundsHook = nullptr;
        banks::DefaultSf2File = "/usr/share/sounds/sf2/TimGM6mb.sf2";
        song::ProgramVersion = "2.0.1.5";
        midi = (dir / "songs" / "song.mid").string();
        ThreeTrackSong().Write(midi);
    }
    void TearDown() override
    {
        mainwindow::SetOpenHost(nullptr);
        unsetenv("CV_MOUNT_POINTS");
        song::ArrPath.clear();
    }

    std::string WriteArr(const std::string& name, const std::string& text)
    {
        fs::path p = dir / "arr" / name;
        // The temporary stream closes at the end of this statement, so the text is written out
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    // A file that cannot be opened reads as an empty string.
    static std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int Open(const std::string& name, bool noMessages = true)
    {
        mainwindow::SongFiles.MidiFileName = name;
        return mainwindow::OpenFile(noMessages);
    }
    // The row whose OrigTrack is n.
    static song::TrackInfoRec& ByOrig(int n)
    {
        for (int r = 1; r <= song::NumTracks; ++r)
            if (song::Tracks[r].OrigTrack == n) return song::Tracks[r];
        // The failure is not fatal and a reference must be returned, so the test goes on with row
        // 1.
        ADD_FAILURE() << "no track " << n;
        return song::Tracks[1];
    }

    fs::path dir;
    std::string midi;
    RecordingHost host;
};

} // namespace arrtest
