// Chains and instruments edited on the GUI side while a song renders on the engine thread:
// effects added, moved, switched, bypassed, dropped and deleted, programs changed, instruments
// reassigned and notes let go. The run ends normally and nothing is freed under the engine.
#include "rack_fixture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace playback::vst;
using testsupport::SmfBuilder;
using vsttest::Fixture;
using vsttest::Rack;

namespace {

// The engine's calls on the GUI thread run when the test's loop pumps them, as in the program:
// those it waits for (Synchronize) and those it only posts (the end of play among them).
class GuiHost : public rendertest::RunHost
{
  public:
    using RunHost::RunHost;
    void Synchronize(const std::function<void()>& fn) override
    {
        std::unique_lock lock(m_);
        pending_ = &fn;
        cv_.wait(lock, [this] { return pending_ == nullptr; });
    }
    void Post(std::function<void()> fn) override
    {
        std::lock_guard lock(m_);
        posted_.push_back(std::move(fn));
    }
    void DonePlaying() override { done = true; }
    void Pump()
    {
        std::vector<std::function<void()>> posted;
        {
            std::lock_guard lock(m_);
            posted.swap(posted_);
            if (pending_) {
                (*pending_)();
                pending_ = nullptr;
                cv_.notify_all();
            }
        }
        for (auto& fn : posted)
            fn();
    }
    bool done = false; // GUI thread only: set by the posted end of play

  private:
    std::mutex m_;
    std::condition_variable cv_;
    const std::function<void()>* pending_ = nullptr;
    std::vector<std::function<void()>> posted_;
};

} // namespace

TEST(RenderVstThreads, EditsDuringAPlay)
{
    const auto dir = testsupport::FreshTempDir("vst_threads");
    Rack rack(dir, {Fixture("gain"), Fixture("noreplace")}, {Fixture("synth")});
    TVstPlugIn* synth = rack.LoadInstrument(Fixture("synth"));
    TVstPlugIn* synth2 = rack.LoadInstrument(Fixture("synth"));
    ASSERT_TRUE(synth && synth2);

    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    for (int ch : {0, 1, 2}) {
        auto& t = smf.AddTrack();
        for (int beat = 0; beat < 400; ++beat)
            t.NoteOn(beat == 0 ? 0 : 48, ch, 48 + beat % 24, 100).NoteOff(48, ch, 48 + beat % 24);
    }
    const auto songDir = testsupport::FreshTempDir("vst_threads_song");
    auto bank = rendertest::DcBank(songDir);
    GuiHost host(bank);
    rendertest::LoadSong(smf.Write(songDir / "song.mid"), bank);
    song::Tracks[2].VSTInstrument = synth;
    rack.buses->MidiChnlToVSTBus = {1, 1, 2};
    rack.AddEffect(1, Fixture("gain"));
    rack.AddEffect(0, Fixture("noreplace"));

    engine::RenderOptions o;
    o.outAudioFileName = (songDir / "out.wav").string();
    engine::RenderPlugins plugins;
    plugins.vst = rack.render.get();
    engine::TRender* r =
        engine::TRender::Create(engine::PlayModes::PlayMidiFile, true, false, false, o, &host, plugins);
    ASSERT_NE(r->PlayMode.load(), engine::PlayModes::NotPlaying);

    int round = 0;
    while (!host.done) {
        host.Pump();
        if (engine::RenderThread.load() != r) continue;
        TVstBuses& b = *rack.buses;
        b.CurrentBus = 1 + round % 2;
        if (TVstPlugIn* p = rack.AddEffect(b.CurrentBus, Fixture("gain"))) p->SetProgram(round % 3);
        b.MoveEffect(0, false);
        b.SetEffectActive(0, round % 3 != 0);
        b.SetBypassAll(round % 5 == 0);
        b.MidiChnlToVSTBus[1] = uint16_t(round % 3);
        b.NewVSTEffects();
        if (round % 4 == 3) b.DropAllEffects();
        if (round % 7 == 6) {
            // The catalogue forgets the gain: its instances leave every chain and the host.
            rack.catalogue->RemoveEffects({rack.catalogue->FindRow(VstKind::Effects, Fixture("gain"))});
            rack.catalogue->LoadVstLists();
            platform::MemIniFile ini(rack.SettingsFile());
            ini.WriteString("VST Effects", Fixture("gain"), vsttest::CatalogueValue("Test"));
            ini.UpdateFile();
            rack.catalogue->LoadVstLists();
        }
        song::Tracks[3].VSTInstrument = round % 2 ? synth2 : nullptr;
        rack.render->RebuildInstruments();
        rack.render->RequestTrackNotesOff(2);
        synth->SetProgram(round % 4);
        rack.buses->RemoveVSTNotUsed();
        rack.render->Collect();
        ++round;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool failed = r->OutputFailed();
    engine::TRender::WaitAndFree(r);
    EXPECT_FALSE(failed);
    EXPECT_GT(round, 3);
    rack.render->Collect();
    EXPECT_FALSE(rack.render->Running());
    EXPECT_EQ(rack.render->RetiredCount(), 0u) << "nothing waits once the run has ended";
}
