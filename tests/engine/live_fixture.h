#pragma once
// Live runs on banks built in code: a track table made by hand (one track per channel asked
// for), the engine started in a live mode with an output host of the test's own, and blocks
// rendered one by one on the test's thread as a low-latency driver would.
#include "render_fixture.h"

#include "engine/LivePlay.h"
#include "song/TrackTable.h"

#include <atomic>
#include <mutex>

namespace livetest {

using rendertest::Gen;
using rendertest::Sf2Builder;

// A bank of steady levels: preset 0:0 plays +level, 0:5 plays -level, drums 128:0 +level; a GIGA
// copy of 0:0 is made by the tests that need one.
inline std::shared_ptr<banks::TSf2Riff> LevelBank(const std::filesystem::path& dir, int16_t level = 8000)
{
    Sf2Builder b;
    const std::vector<testsupport::Sf2Gen> gens = {Gen(54, 1), Gen(38, -12000), Gen(34, -12000)};
    const int up = b.AddSample("up", std::vector<int16_t>(4000, level), 500, 3500, 60);
    const int down = b.AddSample("down", std::vector<int16_t>(4000, int16_t(-level)), 500, 3500, 60);
    const int iu = b.AddInstrument("up", {testsupport::SampleZone(up, gens)});
    const int id = b.AddInstrument("down", {testsupport::SampleZone(down, gens)});
    b.AddPreset("up", 0, 0, {testsupport::InstZone(iu)});
    b.AddPreset("down", 0, 5, {testsupport::InstZone(id)});
    b.AddPreset("drums", 128, 0, {testsupport::InstZone(iu)});
    auto bank = banks::TSf2Riff::Create(b.Write(dir / "level.sf2").string(), false, false);
    EXPECT_EQ(bank->FileType, banks::ftSf2);
    return bank;
}

// The low-latency driver as the engine sees it: the test's thread renders the blocks.
class TestAsio final : public engine::IRenderAsio
{
  public:
    bool OpenForLive(int driverIndex, int outputPair, double wantedRate) override
    {
        opened = driverIndex;
        pair = outputPair;
        wanted = wantedRate;
        return !failOpen;
    }
    uint32_t BufferSize() const override { return bufferSize; }
    double SampleRate() const override { return rate; }
    bool Activate() override { return active = true; }
    void Deactivate() override { active = false; }
    void Close() override { closed = true; }

    uint32_t bufferSize = 256;
    double rate = 44100;
    bool failOpen = false;
    int opened = -2, pair = -1;
    double wanted = 0;
    std::atomic<bool> active{false}, closed{false};
};

class Sources final : public engine::ILiveSources
{
  public:
    int FocusedTrack() override { return focused; }
    banks::RPresetData* PreviewPreset() override { return preview ? preview : ILiveSources::PreviewPreset(); }
    int focused = 1;
    banks::RPresetData* preview = nullptr;
};

// The host answers presets from the bank and records what the windows were told.
class LiveHost : public rendertest::RunHost
{
  public:
    using RunHost::RunHost;
    void Show_Preset(int track, int num) override
    {
        std::lock_guard lock(mutex);
        shown.emplace_back(track, num);
    }
    std::vector<std::pair<int, int>> Shown()
    {
        std::lock_guard lock(mutex);
        return shown;
    }
    void DonePlaying() override { ++donePlaying; }
    std::mutex mutex;
    std::vector<std::pair<int, int>> shown;
    std::atomic<int> donePlaying{0};
};

// One track per channel given, each with the bank's program 0 (drums on 9 and 25).
inline void MakeTracks(const std::shared_ptr<banks::TSf2Riff>& bank, std::initializer_list<int> channels)
{
    song::ResetTracksForOpen();
    int t = 0;
    for (int ch : channels) {
        auto& tr = song::Tracks[++t];
        tr.TrName = "ch " + std::to_string(ch);
        tr.MidiChnl = tr.DefMidiChnl = int8_t(ch);
        tr.Play = tr.Active = tr.DefPlay = tr.DefActive = true;
        tr.NewVol = tr.DefVol = 127;
        tr.FineTune = 1.0f;
        tr.NumNotes = 1;
        song::TProgsRec p;
        p.Sf2 = bank;
        p.Sf2Orig = bank->FileName;
        p.DefBank = engine::DefaultLiveBank(ch);
        bank->GetRPresetData(p.DefBank, 0, true, false, p.PPreset, true);
        tr.Progs = {p};
        tr.numProgs = 1;
        tr.altBank = p.DefBank;
    }
    song::NumTracks = song::NumMidiTracks = t;
}

// A level bank and a host that answers from it, for each test of a live suite.
class LiveTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir_ = testsupport::FreshTempDir("live");
        bank_ = LevelBank(dir_);
        host_ = std::make_unique<LiveHost>(bank_);
    }
    void TearDown() override
    {
        host_.reset();
        song::ResetTracksForOpen();
    }
    std::filesystem::path dir_;
    std::shared_ptr<banks::TSf2Riff> bank_;
    std::unique_ptr<LiveHost> host_;
};

// A live run with the test as its driver.
class LiveRun
{
  public:
    LiveRun(LiveHost& host, engine::PlayModes mode, engine::RenderOptions o = {}, TestAsio* asio = nullptr,
            Sources* sources = nullptr, engine::IRenderVst* vst = nullptr)
        : asio_(asio ? asio : &ownAsio_)
    {
        o.useAsio = true;
        o.asioDriverIndex = 0;
        engine::RenderPlugins plugins;
        plugins.asio = asio_;
        plugins.vst = vst;
        plugins.liveSources = sources ? sources : &ownSources_;
        r = engine::TRender::Create(mode, false, true, false, o, &host, plugins);
        // Deadlines here only catch a hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!asio_->active.load() && engine::RenderThread.load() == r && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LiveRun() { End(); }
    // Renders blocks of the driver's size; the left channel of each frame.
    std::vector<float> Blocks(int count)
    {
        std::vector<float> left;
        for (int b = 0; b < count; ++b) {
            r->PlayLiveBlock(asio_->bufferSize);
            const int16_t* s = r->StereoBuffer();
            for (uint32_t i = 0; i < asio_->bufferSize; ++i)
                left.push_back(s ? float(s[2 * i]) : 0.0f);
        }
        return left;
    }
    float Level(int blocks = 1)
    {
        const auto l = Blocks(blocks);
        return l.empty() ? 0 : l.back();
    }
    void Send(std::initializer_list<uint8_t> bytes, int port = 0)
    {
        const std::vector<uint8_t> b(bytes);
        r->MidiInProc(port, b.data(), b.size());
    }
    // Ends the run and waits for it.
    void End()
    {
        if (!r) return;
        r->Stop();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (engine::RenderThread.load() == r && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(engine::RenderThread.load(), nullptr);
        engine::TRender::WaitAndFree(r);
        r = nullptr;
    }
    // Waits until the control thread has answered a program change (it sends the preset).
    void SettleProgramChange(int blocks = 50)
    {
        for (int i = 0; i < blocks; ++i) {
            Blocks(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    engine::TRender* r = nullptr;

  private:
    TestAsio ownAsio_;
    Sources ownSources_;
    TestAsio* asio_;
};

} // namespace livetest
