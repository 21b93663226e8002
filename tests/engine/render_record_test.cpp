// A song run that records an armed audio track from the input: the file holds the input's first
// bytes for as long as the run lasted, and every way the run can refuse or fail leaves a valid file
// or the old one untouched.
#include "render_fixture.h"

#include "support/AlsaTestPcm.h"
#include "support/RunCommand.h"

#include <cstring>
#include <fstream>
#include <optional>

using namespace rendertest;

namespace {

constexpr uint32_t kRate = 44100;

class RecordHost : public RunHost
{
  public:
    using RunHost::RunHost;
    bool AskYesNo(std::string_view text, bool defaultYes) override
    {
        questions.emplace_back(text);
        return answer.value_or(defaultYes);
    }
    std::vector<std::string> questions;
    std::optional<bool> answer;
};

struct RecordSetup
{
    std::filesystem::path dir;
    std::vector<int16_t> input;
    std::unique_ptr<testsupport::AlsaTestPcm> pcm;
    std::shared_ptr<banks::TSf2Riff> bank;
    int audioRow = 0;

    // Ten seconds of input and a bank.
    explicit RecordSetup(const std::string& name)
    {
        dir = testsupport::FreshTempDir(name);
        input.resize(std::size_t(kRate) * 10 * 2);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = int16_t((i * 977) & 0xFFFF);
        const auto raw = dir / "input.raw";
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(input.data()), std::streamsize(input.size() * 2));
        pcm = std::make_unique<testsupport::AlsaTestPcm>(dir, raw);
        bank = DcBank(dir);
    }
};

// Adds an audio row that records into `take`.
int AddAudioRow(const std::filesystem::path& take)
{
    const int row = ++song::NumTracks;
    auto& tr = song::Tracks[row];
    tr = song::TrackInfoRec();
    tr.TrName = take.filename().string();
    tr.MidiChnl = tr.DefMidiChnl = 16;
    tr.Play = tr.Active = true;
    tr.NewVol = tr.DefVol = 127;
    tr.OrigTrack = uint16_t(row);
    auto a = std::make_shared<song::AudioTrackRec>();
    a->FileName = take.string();
    a->HeaderSize = 22;
    a->SampleRate = kRate;
    a->Bits = 16;
    a->Chnls = 2;
    a->typ = 3;
    tr.AudioData = a;
    return row;
}

// A song of `beats` quarter notes at four beats a second.
std::filesystem::path SongFile(const std::filesystem::path& dir, int beats)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 250000);
    auto& t = smf.AddTrack();
    for (int b = 0; b < beats; ++b)
        t.NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    return smf.Write(dir / "s.mid");
}

std::vector<uint8_t> Bytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Recorded
{
    bool refused = false;
    int recordedTrack = 0;
    uint64_t lineFrames = 0;      // frames the run handed to the (paced) output
    uint64_t bytesBeforeStop = 0; // what the recording held when the test stopped the run
    engine::WaveRecording::Result result;
};

// Plays the song to the stand-in output while recording row `row`; with `stopAfterBytes`, stops the
// run once the recording holds that many bytes.
Recorded RecordRun(RecordHost& host, int row, std::optional<uint64_t> stopAfterBytes = {},
                   const std::string& input = "")
{
    engine::RenderOptions o;
    o.alsaDevice = "hw:99"; // no card: the stand-in wave-out paces like one
    o.recordTrack = row;
    o.alsaInputDevice = input.empty() ? testsupport::AlsaTestPcm::Name() : input;
    Recorded rec;
    engine::TRender* r = StartRun(o, host, false, true);
    rec.refused = r->PlayMode.load() == engine::PlayModes::NotPlaying;
    if (stopAfterBytes && !rec.refused) {
        // A deadline only against a hang: the recording grows as the input is read.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (r->TotBytesRecorded() < *stopAfterBytes && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rec.bytesBeforeStop = r->TotBytesRecorded();
        r->Stop();
    }
    WaitRun(r);
    rec.recordedTrack = r->RecordedTrack();
    rec.lineFrames = r->LineFramesQueued();
    rec.result = r->RecordingResult();
    engine::TRender::WaitAndFree(r);
    return rec;
}

// The take holds the input's first bytes, every frame the input delivered, with sizes that say so,
// and the tools read it.
void ExpectTake(const std::filesystem::path& take, const std::vector<int16_t>& input, const Recorded& rec)
{
    const std::vector<uint8_t> b = Bytes(take);
    ASSERT_GE(b.size(), 44u);
    const uint32_t data = U32(b, 40);
    EXPECT_EQ(U32(b, 4), data + 36);
    EXPECT_EQ(data, b.size() - 44);
    EXPECT_EQ(data % 4, 0u);
    EXPECT_EQ(rec.result.dataBytes, data);
    EXPECT_EQ(rec.result.lostFrames, 0u);
    EXPECT_EQ(data / 4, rec.result.capturedFrames);
    EXPECT_GT(data, 0u);
    ASSERT_LE(data / 2, input.size());
    EXPECT_EQ(std::memcmp(b.data() + 44, input.data(), data), 0);
    int status = 0;
    const std::string probe = testsupport::RunCommand(
        "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 '" +
            take.string() + "'",
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(probe, "pcm_s16le,44100,2\n");
    EXPECT_EQ(testsupport::RunCommand("sox --i -c '" + take.string() + "'", &status), "2\n");
    EXPECT_EQ(status, 0);
}

} // namespace

TEST(RenderRecordThreads, PlayToSpeakersRecordsTheArmedTrack)
{
    RecordSetup s("record-run");
    const auto take = s.dir / "take.wav";
    RecordHost host(s.bank);
    LoadSong(SongFile(s.dir, 8), s.bank); // two seconds
    const int row = AddAudioRow(take);
    const Recorded rec = RecordRun(host, row);
    ASSERT_FALSE(rec.refused) << (host.boxes.empty() ? "" : host.boxes[0]);
    EXPECT_TRUE(host.boxes.empty()) << host.boxes[0];
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(rec.recordedTrack, row);
    EXPECT_GE(rec.lineFrames, 2 * kRate) << "the whole song played";
    ExpectTake(take, s.input, rec);
    // The input and the output run on the same clock from the same start, so the take spans about
    // the song; half of it leaves room for a capture thread held up on a loaded machine, and still
    // tells a recording that ended early from one that ran with the song.
    EXPECT_GE(uint64_t(rec.result.dataBytes / 4), rec.lineFrames / 2);

    // A second take over it asks first; No leaves the first take as it is and plays nothing.
    const std::vector<uint8_t> first = Bytes(take);
    host.answer = false;
    const Recorded again = RecordRun(host, row);
    EXPECT_TRUE(again.refused);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_NE(host.questions[0].find("already holds audio"), std::string::npos);
    EXPECT_EQ(Bytes(take), first);
}

TEST(RenderRecordThreads, StopInTheMiddleKeepsWhatWasRecorded)
{
    RecordSetup s("record-stop");
    const auto take = s.dir / "take.wav";
    RecordHost host(s.bank);
    LoadSong(SongFile(s.dir, 40), s.bank); // ten seconds
    const Recorded rec = RecordRun(host, AddAudioRow(take), kRate * 4); // stopped after a second's take
    ASSERT_FALSE(rec.refused);
    EXPECT_GE(rec.bytesBeforeStop, kRate * 4);
    EXPECT_LT(rec.lineFrames, 10 * kRate) << "the stop ended the song early";
    ExpectTake(take, s.input, rec);
    EXPECT_GE(rec.result.dataBytes, rec.bytesBeforeStop);
}

TEST(RenderRecordThreads, FailuresLeaveTheOldFileOrRefuseTheRun)
{
    RecordSetup s("record-fail");
    RecordHost host(s.bank);
    LoadSong(SongFile(s.dir, 2), s.bank);

    // No input: the old take stays as it was, the song plays without recording.
    const auto take = s.dir / "old.wav";
    std::ofstream(take, std::ios::binary) << "not audio, but the user's file";
    const std::vector<uint8_t> old = Bytes(take);
    host.answer = true;
    const int row = AddAudioRow(take);
    const Recorded noInput = RecordRun(host, row, {}, "hw:99");
    EXPECT_FALSE(noInput.refused);
    EXPECT_EQ(noInput.recordedTrack, 0);
    EXPECT_EQ(host.boxes, std::vector<std::string>{"Could not open audio input"});
    EXPECT_EQ(Bytes(take), old);

    // A folder that does not exist: the run is refused with the reason.
    host.boxes.clear();
    song::Tracks[row].AudioData->FileName = (s.dir / "no such folder" / "take.wav").string();
    const Recorded noFolder = RecordRun(host, row);
    EXPECT_TRUE(noFolder.refused);
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].rfind("Could not create the recording file ", 0), 0u) << host.boxes[0];
}
