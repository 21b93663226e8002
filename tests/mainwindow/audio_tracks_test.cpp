// Audio tracks: which WAV files a track takes (files made with sox and ffmpeg), the rate question,
// new tracks and recording targets, and arming one track at a time.
#include "mainwindow/AudioTracks.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SongDocument.h"
#include "support/RunCommand.h"
#include "support/test_paths.h"

#include "song/MidiIO.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace mainwindow;
using song::NumMidiTracks;
using song::NumTracks;
using song::Tracks;

namespace {

class TestAudioHost : public BatchAudioTracksHost
{
  public:
    TestAudioHost() { SetAudioTracksHost(this); }
    ~TestAudioHost() override { SetAudioTracksHost(nullptr); }
    void ErrorBox(std::string_view text) override { boxes.emplace_back(text); }
    bool Confirm(std::string_view text, bool) override
    {
        questions.emplace_back(text);
        return answer;
    }
    uint32_t OutputRate() override { return rate; }
    void SetOutputRate(uint32_t r) override { rate = r; }
    bool OpenInput(int track) override
    {
        calls.push_back("open " + std::to_string(track));
        return inputWorks;
    }
    void CloseInput() override { calls.emplace_back("close"); }

    std::vector<std::string> boxes, questions, calls;
    bool answer = false, inputWorks = true;
    uint32_t rate = 44100;
};

// Two MIDI rows (channels 0 and 1) and nothing armed.
void FreshTable()
{
    song::ResetTracksForOpen();
    NumMidiTracks = NumTracks = 2;
    for (int t = 1; t <= 2; ++t) {
        Tracks[t].MidiChnl = int8_t(t - 1);
        Tracks[t].TrName = "midi" + std::to_string(t);
    }
    ArmedTrack = 0;
    FollowArmedTrack();
}

std::string Sox(const std::filesystem::path& dir, const std::string& name, const std::string& args)
{
    const std::string path = (dir / name).string();
    int status = 0;
    testsupport::RunCommand("sox -n " + args + " '" + path + "' synth 0.5 sine 440 2>&1", &status);
    EXPECT_EQ(status, 0) << name;
    return path;
}

} // namespace

TEST(AudioTracks, WavFilesTheEngineCanPlayAreTaken)
{
    TestAudioHost host;
    FreshTable();
    const auto dir = testsupport::FreshTempDir("audio-formats");
    struct Case
    {
        std::string file;
        bool ok;
        int bits, chnls, typ;
    };
    std::vector<Case> cases = {
        {Sox(dir, "u8.wav", "-r 44100 -c 1 -b 8"), true, 8, 1, 0},
        {Sox(dir, "s16.wav", "-r 44100 -c 2 -b 16"), true, 16, 2, 3},
        {Sox(dir, "s24ext.wav", "-r 44100 -c 2 -b 24"), true, 24, 2, 5}, // sox writes it extensible
        {Sox(dir, "s32.wav", "-r 44100 -c 2 -b 32"), false, 0, 0, 0},    // 32-bit integers: no
        {Sox(dir, "f32.wav", "-r 44100 -c 1 -e floating-point -b 32"), true, 32, 1, 6},
        {Sox(dir, "three.wav", "-r 44100 -c 3 -b 16"), false, 0, 0, 0},
    };
    // ffmpeg puts a LIST chunk before the data.
    const std::string list = (dir / "list.wav").string();
    testsupport::RunCommand("ffmpeg -v error -y -f lavfi -i sine=d=0.5 -ac 2 '" + list + "'");
    cases.push_back({list, true, 16, 2, 3});
    const std::string text = (dir / "text.wav").string();
    std::ofstream(text) << "RIFF but not a wave";
    cases.push_back({text, false, 0, 0, 0});

    for (const Case& c : cases) {
        song::AudioTrackRec rec;
        ASSERT_EQ(ReadAudioTrackRec(c.file, rec), c.ok) << c.file;
        if (!c.ok) continue;
        EXPECT_EQ(rec.Bits, c.bits) << c.file;
        EXPECT_EQ(rec.Chnls, c.chnls) << c.file;
        EXPECT_EQ(rec.typ, c.typ) << c.file;
        EXPECT_EQ(rec.SampleRate, 44100u);
        EXPECT_EQ(rec.NumSmpls, 22050u) << c.file;
        // The data offset is where ffprobe's reader finds the samples: after every chunk before them.
        EXPECT_EQ(rec.HeaderSize + uint64_t(rec.NumSmpls) * c.bits / 8 * c.chnls,
                  std::filesystem::file_size(c.file))
            << c.file;
    }

    // A file cut short plays what it holds.
    const std::string cut = (dir / "cut.wav").string();
    std::filesystem::copy_file(cases[1].file, cut);
    std::filesystem::resize_file(cut, 44 + 4000 * 4 + 2);
    song::AudioTrackRec rec;
    ASSERT_TRUE(ReadAudioTrackRec(cut, rec));
    EXPECT_EQ(rec.NumSmpls, 4000u);

    // An unusable file is refused with the message, and the row keeps what it had.
    NumTracks = 3;
    Tracks[3].MidiChnl = 16;
    EXPECT_FALSE(LoadAudioTrackFile(3, cases[3].file, false, false));
    EXPECT_EQ(host.boxes, std::vector<std::string>{std::string(kUnusableAudioFileText)});
    EXPECT_FALSE(Tracks[3].AudioData);
    host.boxes.clear();
    EXPECT_FALSE(LoadAudioTrackFile(3, cases[3].file, true, false));
    EXPECT_TRUE(host.boxes.empty());
}

TEST(AudioTracks, AnotherRateAsksToChangeTheOutputRate)
{
    TestAudioHost host;
    FreshTable();
    const auto dir = testsupport::FreshTempDir("audio-rate");
    const std::string file = Sox(dir, "r48.wav", "-r 48000 -c 2 -b 16");
    const int before = NumTracks;
    host.answer = false;
    EXPECT_EQ(NewAudioTrack(file, 16), 0);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0],
              "The audio file has a sample rate (48000) different from the current arrangement "
              "rate (44100).\nDo you want to change the arrangement rate?");
    EXPECT_EQ(NumTracks, before); // No: the table is as it was, without a further box
    EXPECT_TRUE(host.boxes.empty());
    EXPECT_FALSE(Tracks[before + 1].AudioData);
    EXPECT_EQ(host.rate, 44100u);

    host.answer = true;
    const int row = NewAudioTrack(file, 16);
    ASSERT_EQ(row, before + 1);
    EXPECT_EQ(host.rate, 48000u);
    EXPECT_EQ(Tracks[row].AudioData->SampleRate, 48000u);
    EXPECT_EQ(Tracks[row].TrName, "r48.wav");
    EXPECT_EQ(ArmedTrack, 0); // an existing file is not armed
}

TEST(AudioTracks, ANewNameIsAnArmedRecordingTarget)
{
    TestAudioHost host;
    FreshTable();
    const auto dir = testsupport::FreshTempDir("audio-new");
    const int row = NewAudioTrack((dir / "take").string(), 17);
    ASSERT_EQ(row, 3);
    const song::TrackInfoRec& t = Tracks[row];
    ASSERT_TRUE(t.AudioData);
    EXPECT_EQ(t.AudioData->FileName, (dir / "take.wav").string());
    EXPECT_EQ(t.AudioData->NumSmpls, 0u);
    EXPECT_EQ(t.AudioData->Chnls, 2);
    EXPECT_EQ(t.AudioData->Bits, 16);
    EXPECT_EQ(t.AudioData->SampleRate, 44100u);
    EXPECT_EQ(t.MidiChnl, 17);
    EXPECT_EQ(t.DefMidiChnl, 17);
    EXPECT_TRUE(t.Play && t.Active && t.DefPlay && t.DefActive);
    EXPECT_EQ(t.NewVol, 127);
    EXPECT_EQ(t.OrigTrack, row);
    EXPECT_EQ(ArmedTrack, row);
    EXPECT_EQ(host.calls, std::vector<std::string>{"open 3"});
    EXPECT_FALSE(std::filesystem::exists(dir / "take.wav")); // nothing is written before a run records
    // "take.WAV" keeps its extension; "take.mp3" gets ".wav".
    EXPECT_EQ(AudioFileName("a/take.WAV"), "a/take.WAV");
    EXPECT_EQ(AudioFileName("a/take.mp3"), "a/take.mp3.wav");

    // A full table takes no further row.
    NumTracks = song::MaxTracks;
    EXPECT_EQ(NewAudioTrack((dir / "more").string(), 18), 0);
    EXPECT_EQ(host.boxes, std::vector<std::string>{std::string(kAudioTableFullText)});
    EXPECT_EQ(NumTracks, song::MaxTracks);
}

TEST(AudioTracks, OneTrackIsArmedAtATimeAndFollowsItsRow)
{
    TestAudioHost host;
    FreshTable();
    const auto dir = testsupport::FreshTempDir("audio-arm");
    const std::string existing = Sox(dir, "a.wav", "-r 44100 -c 2 -b 16");
    const int a = NewAudioTrack(existing, 16);
    const int b = NewAudioTrack(Sox(dir, "b.wav", "-r 44100 -c 2 -b 16"), 17);
    ASSERT_EQ(a, 3);
    ASSERT_EQ(b, 4);
    EXPECT_EQ(ArmForRecording(1), 0); // a MIDI track is never armed
    EXPECT_EQ(ArmForRecording(a), a);
    EXPECT_EQ(ArmForRecording(b), b); // the first is disarmed before the second opens the input
    EXPECT_EQ(host.calls, (std::vector<std::string>{"open 3", "close", "open 4"}));
    EXPECT_EQ(ArmForRecording(b), 0); // arming the armed track again disarms it
    EXPECT_EQ(host.calls.back(), "close");

    // An input that does not open says so; the track stays armed for a run to try again.
    host.inputWorks = false;
    EXPECT_EQ(ArmForRecording(a), a);
    EXPECT_EQ(host.boxes, std::vector<std::string>{std::string(kNoAudioInputText)});

    // A row inserted before it: the armed track is still the same file.
    for (int t = NumTracks; t >= 1; --t)
        Tracks[t + 1] = Tracks[t];
    Tracks[1] = song::TrackInfoRec();
    ++NumTracks;
    FollowArmedTrack();
    EXPECT_EQ(ArmedTrack, a + 1);
    // Its row deleted: disarmed.
    Tracks[a + 1] = Tracks[NumTracks];
    Tracks[NumTracks--] = song::TrackInfoRec();
    Tracks[a + 1].AudioData = std::make_shared<song::AudioTrackRec>(*Tracks[a + 1].AudioData);
    FollowArmedTrack();
    EXPECT_EQ(ArmedTrack, 0);
    EXPECT_EQ(host.calls.back(), "close");
}

TEST(AudioTracks, TheArrangementKeepsNamingAFileItCannotPlay)
{
    TestAudioHost host;
    FreshTable();
    const auto dir = testsupport::FreshTempDir("audio-arr");
    NumTracks = 3;
    Tracks[3].MidiChnl = 16;
    const std::string bad = Sox(dir, "s32.wav", "-r 44100 -c 2 -b 32");
    EXPECT_FALSE(Host().LoadAudioTrackFile(3, bad, true));
    ASSERT_TRUE(Tracks[3].AudioData);
    EXPECT_EQ(Tracks[3].AudioData->FileName, bad);
    EXPECT_EQ(Tracks[3].AudioData->NumSmpls, 0u);
    // A missing file is a recording target.
    EXPECT_TRUE(Host().LoadAudioTrackFile(3, (dir / "later.wav").string(), true));
    EXPECT_EQ(Tracks[3].AudioData->FileName, (dir / "later.wav").string());
    EXPECT_TRUE(host.boxes.empty());
}
