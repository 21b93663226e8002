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
    double runSeconds = 0;
    bool refused = false;
    int recordedTrack = 0;
    engine::WaveRecording::Result result;
};

Recorded RecordRun(RecordHost& host, int row, std::optional<int> stopAfterMs = {},
                   const std::string& input = "")
{
    engine::RenderOptions o;
    o.alsaDevice = "hw:99"; // no card: the stand-in wave-out paces like one
    o.recordTrack = row;
    o.alsaInputDevice = input.empty() ? testsupport::AlsaTestPcm::Name() : input;
    Recorded rec;
    const auto t0 = std::chrono::steady_clock::now();
    engine::TRender* r = StartRun(o, host, false, true);
    rec.refused = r->PlayMode.load() == engine::PlayModes::NotPlaying;
    if (stopAfterMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(*stopAfterMs));
        r->Stop();
    }
    WaitRun(r);
    rec.runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    rec.recordedTrack = r->RecordedTrack();
    rec.result = r->RecordingResult();
    engine::TRender::WaitAndFree(r);
    return rec;
}

// The take holds the input's first bytes, with sizes that say so, and the tools read it.
void ExpectTake(const std::filesystem::path& take, const std::vector<int16_t>& input, double seconds)
{
    const std::vector<uint8_t> b = Bytes(take);
    ASSERT_GE(b.size(), 44u);
    const uint32_t data = U32(b, 40);
    EXPECT_EQ(U32(b, 4), data + 36);
    EXPECT_EQ(data, b.size() - 44);
    EXPECT_EQ(data % 4, 0u);
    EXPECT_NEAR(double(data) / 4 / kRate, seconds, 0.5);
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
    EXPECT_GT(rec.runSeconds, 1.9);
    ExpectTake(take, s.input, rec.runSeconds);
    EXPECT_EQ(rec.result.dataBytes, std::filesystem::file_size(take) - 44);
    EXPECT_EQ(rec.result.lostFrames, 0u);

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
    const Recorded rec = RecordRun(host, AddAudioRow(take), 1300);
    ASSERT_FALSE(rec.refused);
    EXPECT_LT(rec.runSeconds, 3.0);
    ExpectTake(take, s.input, rec.runSeconds);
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
