// Live play through the panel's host and the JACK driver on a private server: the chosen output
// pair, a server at 48 kHz, a period change while playing, and the server going away and back.
#include "asio_fixture.h"
#include "engine/live_fixture.h"
#include "jack_capture.h"

#include "engine/Render.h"
#include "playback/LiveAsio.h"
#include "support/JackServer.h"
#include "support/RunCommand.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace asiotest;

namespace {

// The tone's period in frames: the median distance of rising zero crossings, which a cycle the
// capture missed on a loaded machine does not move.
double PeriodFrames(const std::vector<float>& s, std::size_t from, std::size_t to)
{
    std::vector<double> periods;
    double last = -1;
    for (std::size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = double(i - 1) + s[i - 1] / (s[i - 1] - s[i]);
            if (last >= 0) periods.push_back(at - last);
            last = at;
        }
    if (periods.empty()) return 0;
    std::nth_element(periods.begin(), periods.begin() + std::ptrdiff_t(periods.size() / 2), periods.end());
    return periods[periods.size() / 2];
}

class LiveJack : public ::testing::Test
{
  protected:
    void Start(int rate, int period = 256, int outputs = 4)
    {
        testsupport::JackServerOptions options;
        options.sampleRate = rate;
        options.periodFrames = period;
        options.playbackPorts = outputs;
        if (const std::string why = jack_.Start("cvlivejack", options); !why.empty()) GTEST_SKIP() << why;
        drivers_ = std::make_unique<FakeDrivers>(0, FakeConfig{}, "live_jack");
        WriteAsioDriverEntry(drivers_->Registry(), kJackAsioName, kJackAsioClsid, JackLibraryPath());
        host_ = std::make_unique<TASIOHost>(&drivers_->Registry());
        ApplyPanelAsioSettings(*host_);
        host_->ErrorBox = [this](const std::string& text, const std::string&) { boxes_.push_back(text); };
        live_ = std::make_unique<LiveAsioOutput>(*host_);
        dir_ = testsupport::FreshTempDir("live_jack");
        bank_ = rendertest::SineBank(dir_, 100.0); // 441 Hz at key 60 and 44100 Hz
        runHost_ = std::make_unique<livetest::LiveHost>(bank_);
        livetest::MakeTracks(bank_, {0});
    }
    void TearDown() override
    {
        StopEngine();
        live_.reset();
        host_.reset();
        drivers_.reset();
        runHost_.reset();
        song::ResetTracksForOpen();
        jack_.Stop();
    }
    engine::TRender* StartEngine(int pair)
    {
        engine::RenderOptions o;
        o.useAsio = true;
        o.asioDriverIndex = 0;
        o.asioOutputPair = pair;
        engine::RenderPlugins plugins;
        plugins.asio = live_.get();
        engine_ = engine::TRender::Create(engine::PlayModes::LiveMidiInput, false, true, false, o,
                                          runHost_.get(), plugins);
        return engine_;
    }
    // Hands the host's notices over as the GUI thread would, until the engine has ended or the
    // time is up.
    bool WaitForEnd(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (engine::RenderThread.load() && std::chrono::steady_clock::now() < until)
            drivers_->DeliverNotices(*host_, std::chrono::milliseconds(5));
        return engine::RenderThread.load() == nullptr;
    }
    void StopEngine()
    {
        if (!engine_) return;
        engine_->Stop();
        EXPECT_TRUE(WaitForEnd());
        engine::TRender::WaitAndFree(engine_);
        engine_ = nullptr;
    }
    void Note(uint8_t status, uint8_t key, uint8_t velocity)
    {
        const uint8_t m[3] = {status, key, velocity};
        engine_->MidiInProc(0, m, 3);
    }

    testsupport::JackServer jack_;
    std::unique_ptr<FakeDrivers> drivers_;
    std::unique_ptr<TASIOHost> host_;
    std::unique_ptr<LiveAsioOutput> live_;
    std::filesystem::path dir_;
    std::shared_ptr<banks::TSf2Riff> bank_;
    std::unique_ptr<livetest::LiveHost> runHost_;
    engine::TRender* engine_ = nullptr;
    std::vector<std::string> boxes_;
};

} // namespace

TEST_F(LiveJack, ChosenPairAtTheServersRatePlaysInTune)
{
    Start(48000);
    if (IsSkipped()) return;
    engine::TRender* r = StartEngine(1);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->UseASIO);
    EXPECT_EQ(r->SampleRate(), 48000u);
    EXPECT_EQ(host_->OutputChannelOffset, 2);
    JackCapture capture(4);
    ASSERT_TRUE(capture.Ok());
    ASSERT_EQ(capture.ConnectFrom("Corvalune2.*:out_"), 4);
    Note(0x90, 60, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    capture.Arm();
    const std::size_t frames = capture.Take(48000);
    ASSERT_GE(frames, 48000u);
    EXPECT_TRUE(capture.Silent(0, frames));
    EXPECT_TRUE(capture.Silent(1, frames));
    EXPECT_FALSE(capture.Silent(2, frames));
    EXPECT_FALSE(capture.Silent(3, frames));
    // A 441 Hz tone, whatever rate the server runs at.
    EXPECT_NEAR(PeriodFrames(capture.Port(2), 0, 48000), 48000.0 / 441, 0.2);
    StopEngine();
    EXPECT_FALSE(host_->HasDriver()) << "the driver is closed at the end of live play";
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(LiveJack, PeriodChangesWhilePlaying)
{
    Start(44100, 256, 2);
    if (IsSkipped()) return;
    engine::TRender* r = StartEngine(0);
    ASSERT_NE(r, nullptr);
    JackCapture capture(2);
    ASSERT_EQ(capture.ConnectFrom("Corvalune2.*:out_"), 2);
    Note(0x90, 60, 100);
    for (const char* size : {"1024", "64"}) {
        // On a crowded machine the server may drop the request; then the size it reports is still
        // the old one, and the request is sent again. A size taken without a notice is a fault.
        int delivered = 0;
        for (int attempt = 0; attempt < 3 && delivered == 0; ++attempt) {
            int status = -1;
            testsupport::RunCommand(std::string("jack_bufsize ") + size + " >/dev/null 2>&1", &status);
            ASSERT_EQ(status, 0);
            delivered = drivers_->DeliverNotices(*host_, std::chrono::seconds(5));
            if (delivered == 0) {
                const std::string now = testsupport::RunCommand("jack_bufsize 2>/dev/null");
                ASSERT_NE(now.substr(0, now.find('\n')), size)
                    << "the server took the period but no notice came";
            }
        }
        ASSERT_GT(delivered, 0) << size;
        EXPECT_EQ(host_->BufferSize(), uint32_t(std::stoi(size)));
        ASSERT_NE(engine::RenderThread.load(), nullptr) << "live play goes on";
        // A new period may need the connections again (the client was opened anew).
        capture.ConnectFrom("Corvalune2.*:out_");
        capture.Arm();
        const std::size_t frames = capture.Take(8192);
        ASSERT_GE(frames, 8192u);
        EXPECT_NEAR(PeriodFrames(capture.Port(0), 1024, 8192), 100.0, 0.2) << size;
    }
    Note(0x80, 60, 0);
    StopEngine();
}

TEST_F(LiveJack, ServerGoneEndsLivePlayAndARestartPlaysAgain)
{
    Start(44100, 256, 2);
    if (IsSkipped()) return;
    ASSERT_NE(StartEngine(0), nullptr);
    Note(0x90, 60, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    jack_.Kill();
    EXPECT_TRUE(WaitForEnd()) << "no hang";
    // The engine may end before the driver's notice reaches the GUI side.
    if (boxes_.empty()) drivers_->DeliverNotices(*host_, std::chrono::seconds(30));
    EXPECT_EQ(boxes_, std::vector<std::string>{"ASIO Driver Failed!"});
    EXPECT_EQ(runHost_->donePlaying.load(), 1);
    engine::TRender::WaitAndFree(engine_);
    engine_ = nullptr;
    drivers_->others.clear();

    // Switching on again before the server is back fails the same way and ends at once.
    ASSERT_NE(StartEngine(0), nullptr);
    EXPECT_TRUE(WaitForEnd());
    // What came after the end: the driver's box and the end of play (posted once the engine has
    // ended). The deadline only catches a hang.
    const auto playEnded = [this] {
        for (const auto& m : drivers_->others)
            if (m.target == platform::WindowId::MainForm && m.msg == engine::WM_PLAYENDED) return true;
        return false;
    };
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         (boxes_.size() < 2 || !playEnded()) && std::chrono::steady_clock::now() < until;)
        drivers_->DeliverNotices(*host_, std::chrono::milliseconds(100));
    EXPECT_EQ(boxes_.size(), 2u);
    EXPECT_TRUE(playEnded());
    engine::TRender::WaitAndFree(engine_);
    engine_ = nullptr;

    ASSERT_EQ(jack_.Restart(), "");
    engine::TRender* r = StartEngine(0);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->Playing.load());
    JackCapture capture(2);
    ASSERT_EQ(capture.ConnectFrom("Corvalune2.*:out_"), 2);
    Note(0x90, 60, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    capture.Arm();
    const std::size_t frames = capture.Take(4096);
    EXPECT_FALSE(capture.Silent(0, frames));
    StopEngine();
}
