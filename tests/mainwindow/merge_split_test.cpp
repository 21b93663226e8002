// Merging tracks into a new one and splitting a track by key ranges, with the main window's
// new-track and delete commands: the rows they make, and a real song that sounds as before after
// a track was split and merged back.
#include "render_support.h"
#include "sources_fixture.h"

#include "mainwindow/MergeSplit.h"
#include "mainwindow/TrackRows.h"
#include "song/MidiIO.h"

#include <cmath>
#include <cstring>
#include <memory>

using namespace srctest;
using song::NumMidiTracks;
using song::NumTracks;
using song::Tracks;

namespace {

std::vector<int> Notes(int t)
{
    std::vector<int> keys;
    for (const auto& e : Tracks[t].Data)
        if (e.Ctrl == song::evNoteOn) keys.push_back(e.Note);
    return keys;
}

} // namespace

TEST_F(SourcesFixture, SplitMakesATrackPerLineAndMergeTakesThemBack)
{
    mainwindow::SoundSongHost songHost;
    song::SetSongHost(&songHost);
    // The next test finds no host that is gone, however this one ends.
    std::unique_ptr<void, void (*)(void*)> uninstall(&songHost, [](void*) { song::SetSongHost(nullptr); });
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().TrackName(0, "Tempo").Tempo(0, 500000);
    smf.AddTrack()
        .TrackName(0, "Keys")
        .Program(0, 3, 25)
        .Controller(0, 3, 7, 90)
        .NoteOn(0, 3, 40, 100)
        .NoteOff(96, 3, 40)
        .NoteOn(0, 3, 60, 100)
        .NoteOff(96, 3, 60)
        .NoteOn(0, 3, 80, 100)
        .NoteOff(96, 3, 80);
    const fs::path midi = dir / "keys.mid";
    smf.Write(midi.string());
    ASSERT_EQ(mainwindow::LoadSongWithSounds(midi.string(), defaultFile), mainwindow::orOk);
    ASSERT_EQ(NumMidiTracks, 2);
    const int keysLayer = mainwindow::AddLayerTrack(2);
    ASSERT_GT(keysLayer, 0);

    // Three lines make three tracks, the last one without notes.
    int source = 2;
    const std::vector<int> made = mainwindow::SplitTrack(source, {"0-50", "", "70-127", "100-110"}, false);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(NumMidiTracks, 5);
    EXPECT_EQ(Tracks[source].TrName, "Keys");
    std::vector<std::vector<int>> parts;
    for (int t = 1; t <= NumMidiTracks; ++t)
        if (t != source && Tracks[t].MidiChnl == 3) parts.push_back(Notes(t));
    EXPECT_EQ(parts, (std::vector<std::vector<int>>{{40}, {80}, {}}));
    for (int t : made)
        EXPECT_EQ(Tracks[t].MidiChnl, 3);
    // The layer still plays the split track.
    for (int t = NumMidiTracks + 1; t <= NumTracks; ++t)
        if (Tracks[t].ParentTrack != 0) {
            EXPECT_EQ(Tracks[t].ParentTrack, source);
        }

    // Merging the two parts with notes: one track on their channel, notes and controllers once.
    std::vector<int> rows;
    for (int t = 1; t <= NumMidiTracks; ++t)
        if (t != source && !Notes(t).empty()) rows.push_back(t);
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<int> before = rows;
    const int merged = mainwindow::MergeTracks(rows);
    ASSERT_GT(merged, 0);
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i], before[i] + (before[i] >= merged ? 1 : 0));
    EXPECT_EQ(Notes(merged), (std::vector<int>{40, 80}));
    EXPECT_EQ(Tracks[merged].MidiChnl, 3);
    int volumes = 0;
    for (const auto& e : Tracks[merged].Data)
        volumes += e.Ctrl == song::evController && e.Note == 7 && e.Vel == 90;
    EXPECT_EQ(volumes, 1);
    EXPECT_EQ(Tracks[merged].UndoData.size(), 1u); // the merge is one edit of the new track
}

namespace {

// Renders decode a real bank: kept out of the sanitizer run.
class MergeSplitRenderSlow : public SourcesFixture
{
};

std::vector<int16_t> RenderRange(uint32_t stopTick, const fs::path& out)
{
    engine::RenderOptions o;
    o.outAudioFileName = out.string();
    o.playStopTick = stopTick;
    mwtest::QuietRenderHost host;
    const auto files = mwtest::RenderToFile(o, host);
    EXPECT_TRUE(host.errors.empty());
    if (files.empty()) return {};
    const std::vector<uint8_t> bytes = mwtest::WavSamples(files[0]);
    std::vector<int16_t> s(bytes.size() / 2);
    std::memcpy(s.data(), bytes.data(), s.size() * 2);
    return s;
}

// The difference of two renders relative to the first one's level.
double RelativeDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    double diff = 0, level = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const double x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
        diff += (x - y) * (x - y);
        level += x * x;
    }
    return level > 0 ? std::sqrt(diff / level) : 1.0;
}

} // namespace

TEST_F(MergeSplitRenderSlow, ARealSongSplitAndMergedBackSoundsAsBefore)
{
    const std::string song = "/usr/share/planetblupi/music/music004.mid";
    const std::string tim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!fs::exists(song) || !fs::exists(tim))
        GTEST_SKIP() << "planetblupi-music-midi or timgm6mb not installed";
    mainwindow::SoundSongHost songHost;
    song::SetSongHost(&songHost);
    // The next test finds no host that is gone, however this one ends.
    std::unique_ptr<void, void (*)(void*)> uninstall(&songHost, [](void*) { song::SetSongHost(nullptr); });
    ASSERT_EQ(mainwindow::LoadSongWithSounds(song, tim), mainwindow::orOk);
    // Track 2 ("Track7", channel 6): thousands of notes over the whole keyboard.
    ASSERT_GE(NumMidiTracks, 3);
    const int channel = Tracks[2].MidiChnl;
    ASSERT_GT(Tracks[2].NumNotes, 1000);
    const uint32_t stop = song::MidiIO->GetWhenFromBarBeat(uint16_t(9), uint16_t(1));
    const std::vector<int16_t> original = RenderRange(stop, dir / "original.wav");
    ASSERT_GT(original.size(), 44100u * 2 * 4);

    // Two tracks of the same channel, the original deleted.
    int source = 2;
    ASSERT_EQ(mainwindow::SplitTrack(source, {"0-59", "60-127"}, false).size(), 2u);
    ASSERT_EQ(mainwindow::DeleteTracks({source}, source), source);
    std::vector<int> same;
    for (int t = 1; t <= NumMidiTracks; ++t)
        if (Tracks[t].MidiChnl == channel) same.push_back(t);
    ASSERT_EQ(same.size(), 2u);
    const std::vector<int16_t> split = RenderRange(stop, dir / "split.wav");
    EXPECT_LT(RelativeDifference(original, split), 0.01);

    // Merged back into one track, the two deleted.
    const int merged = mainwindow::MergeTracks(same);
    ASSERT_GT(merged, 0);
    const int above = int(std::count_if(same.begin(), same.end(), [merged](int r) { return r < merged; }));
    mainwindow::DeleteTracks(same, same.front());
    const int row = merged - above;
    EXPECT_EQ(Tracks[row].MidiChnl, channel);
    int onChannel = 0;
    for (int t = 1; t <= NumMidiTracks; ++t)
        onChannel += Tracks[t].MidiChnl == channel;
    EXPECT_EQ(onChannel, 1);
    const std::vector<int16_t> back = RenderRange(stop, dir / "merged.wav");
    EXPECT_LT(RelativeDifference(original, back), 0.01);
}
