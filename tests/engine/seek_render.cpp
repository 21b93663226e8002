#include "render_fixture.h"

#include <cmath>

using namespace rendertest;

namespace {
// 96 ticks per quarter note in 4/4: a bar is 384 ticks. 120 bpm up to bar 10, then 150 bpm.
constexpr uint32_t kBar = 384;
constexpr uint32_t kTempoChangeTick = 9 * kBar;
constexpr uint32_t kSeekTick = 19 * kBar; // the start of bar 20
// 229.6875 frames per tick at 120 bpm, 183.75 at 150 bpm.
constexpr uint64_t kSeekFrame = 3456 * 2296875ull / 10000 + (kSeekTick - kTempoChangeTick) * 18375ull / 100;

std::filesystem::path SeekSong()
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().TimeSig(0, 4, 2).Tempo(0, 500000).Tempo(kTempoChangeTick, 400000);
    auto& t = smf.AddTrack();
    // Every beat a short note; in the middle of every bar new volume, pan and expression values,
    // so what is in force at bar 20 comes only from the events before it.
    for (uint32_t bar = 0; bar < 24; ++bar)
        for (uint32_t beat = 0; beat < 4; ++beat) {
            t.NoteOn(bar + beat == 0 ? 0 : 48, 0, 60, 100).NoteOff(48, 0, 60);
            if (beat == 1) {
                t.Controller(0, 0, 7, int(30 + bar * 4));
                t.Controller(0, 0, 10, int(20 + bar * 3));
                t.Controller(0, 0, 11, int(127 - bar * 2));
            }
        }
    return smf.Write(testsupport::FreshTempDir("seek_song") / "seek.mid");
}

bool NearBoundary(uint64_t frame, const std::vector<uint64_t>& boundaries, uint64_t margin)
{
    for (uint64_t b : boundaries)
        if (frame + margin >= b && frame <= b + margin) return true;
    return false;
}
} // namespace

TEST(SeekRender, StartAtBar20EqualsTheTailOfAFullRender)
{
    static_assert(kSeekFrame == 1499400);
    const auto song = SeekSong();
    const auto full = Render(song, {}, "seek_full");
    engine::RenderOptions o;
    o.playStartTick = kSeekTick;
    const auto part = Render(song, o, "seek_part");
    ASSERT_FALSE(full.refused);
    ASSERT_FALSE(part.refused);
    ASSERT_GT(full.frames, kSeekFrame);

    // Notes start where the full render has them, to the frame.
    const std::vector<float> tailL(full.L.begin() + long(kSeekFrame), full.L.end());
    const auto onFull = Onsets(tailL), onPart = Onsets(part.L);
    ASSERT_EQ(onPart.size(), 20u); // bars 20 to 24, four beats each
    ASSERT_GE(onFull.size(), onPart.size());
    for (std::size_t i = 0; i < onPart.size(); ++i)
        EXPECT_NEAR(double(onPart[i]), double(onFull[i]), 1) << "note " << i;

    // Volume, pan and expression in force at bar 20 are those of the straight play: the levels
    // agree to 1 LSB away from the note boundaries (2 frames either side).
    auto bounds = onPart;
    for (auto f : Offsets(part.L))
        bounds.push_back(f);
    const uint64_t n = std::min<uint64_t>(part.frames, full.frames - kSeekFrame);
    uint64_t compared = 0;
    for (uint64_t i = onPart[0]; i < n; ++i) {
        if (NearBoundary(i, bounds, 2)) continue;
        ASSERT_NEAR(part.L[i], full.L[kSeekFrame + i], 1) << "frame " << i;
        ASSERT_NEAR(part.R[i], full.R[kSeekFrame + i], 1) << "frame " << i;
        ++compared;
    }
    EXPECT_GT(compared, 100000u);
    // The pan of bar 19 (value 77) is in force: right louder than left.
    EXPECT_GT(std::abs(part.R[onPart[0] + 100]), std::abs(part.L[onPart[0] + 100]));
}

namespace {
// A bank of two presets that play a looped sine (period 100 frames): 0:0 at full level, 0:1
// 12 dB quieter.
std::shared_ptr<banks::TSf2Riff> SineBank(const std::filesystem::path& dir)
{
    Sf2Builder b;
    std::vector<int16_t> data(4000);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = int16_t(std::lrint(8000 * std::sin(2 * M_PI * double(i) / 100)));
    const int sid = b.AddSample("sine", data, 500, 3500, 60);
    const int loud = b.AddInstrument("loud", {testsupport::SampleZone(sid, {Gen(54, 1)})});
    const int soft = b.AddInstrument("soft", {testsupport::SampleZone(sid, {Gen(54, 1), Gen(48, 120)})});
    b.AddPreset("loud", 0, 0, {testsupport::InstZone(loud)});
    b.AddPreset("soft", 0, 1, {testsupport::InstZone(soft)});
    return banks::TSf2Riff::Create(b.Write(dir / "sine.sf2").string(), false, false);
}

RunResult RenderSine(const std::filesystem::path& song, uint32_t startTick, const std::string& tag)
{
    const auto dir = testsupport::FreshTempDir("seek_sine_" + tag);
    auto bank = SineBank(dir);
    RunHost host(bank);
    LoadSong(song, bank);
    // The track holds two program entries; its program change selects the second.
    auto& tr = song::Tracks[2];
    song::TProgsRec soft = tr.Progs.at(0);
    soft.DefPreset = 1;
    bank->GetRPresetData(0, 1, false, false, soft.PPreset, true);
    tr.Progs.push_back(soft);
    tr.numProgs = 2;
    for (auto& e : tr.Data)
        if (e.Ctrl == song::evProgram) e.Pointr = 1;
    engine::RenderOptions o;
    o.playStartTick = startTick;
    o.outAudioFileName = (dir / "out.wav").string();
    engine::TRender* r = StartRun(o, host);
    WaitRun(r);
    const auto files = r->OutputFileNames();
    engine::TRender::WaitAndFree(r);
    if (files.empty()) return {};
    return ReadWav(files[0]);
}
} // namespace

TEST(SeekRender, ProgramAndPitchBendInForceAtTheTarget)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().TimeSig(0, 4, 2).Tempo(0, 500000);
    auto& t = smf.AddTrack();
    // Bar 1: a note with program 0 and no bend; then, between notes, the second program and a
    // bend of one semitone up; bars 3 and 4 have eight notes.
    t.NoteOn(0, 0, 60, 100).NoteOff(192, 0, 60);
    t.Program(96, 0, 1).PitchBend(0, 0, 4096); // signed: +4096 is a semitone up
    for (int k = 0; k < 8; ++k)
        t.NoteOn(k == 0 ? 480 : 48, 0, 60, 100).NoteOff(48, 0, 60);
    const auto song = smf.Write(testsupport::FreshTempDir("seek_sine_song") / "sine.mid");
    constexpr uint32_t kTarget = 2 * kBar; // the start of bar 3, after the program change and bend
    constexpr uint64_t kTargetFrame = kTarget * 2296875ull / 10000;
    const auto full = RenderSine(song, 0, "full");
    const auto part = RenderSine(song, kTarget, "part");
    ASSERT_GT(full.frames, kTargetFrame);
    ASSERT_GT(part.frames, 0u);

    // Sample by sample the same signal, to 1 LSB.
    const uint64_t n = std::min<uint64_t>(part.frames, full.frames - kTargetFrame);
    ASSERT_GT(n, uint64_t(2 * kBar * 229)); // the eight notes of bars 3 and 4
    for (uint64_t i = 0; i < n; ++i) {
        ASSERT_NEAR(part.L[i], full.L[kTargetFrame + i], 1) << "frame " << i;
        ASSERT_NEAR(part.R[i], full.R[kTargetFrame + i], 1) << "frame " << i;
    }
    // And it is the quieter program, bent: the first note of bar 1 is louder and slower.
    auto peak = [](const std::vector<float>& s, uint64_t from, uint64_t count) {
        float p = 0;
        for (uint64_t i = from; i < from + count; ++i)
            p = std::max(p, std::abs(s[i]));
        return p;
    };
    EXPECT_LT(peak(part.L, 2000, 5000), 0.7f * peak(full.L, 2000, 5000));
    auto rises = [](const std::vector<float>& s, uint64_t from, uint64_t count) {
        int r = 0;
        for (uint64_t i = from + 1; i < from + count; ++i)
            r += s[i - 1] < 0 && s[i] >= 0;
        return r;
    };
    // The bend is in force: the pitch is no longer the unbent 441 Hz (80 periods in 8000 frames).
    EXPECT_NEAR(rises(full.L, 1000, 8000), 80, 1);
    EXPECT_GE(std::abs(rises(part.L, 1000, 8000) - 80), 4);
}

namespace {

// Requests a seek from the engine thread after a few blocks and records the peak of every block
// written to the card once the engine has taken the request.
class SeekingHost : public RunHost
{
  public:
    using RunHost::RunHost;
    void BlockLevels(int left, int right) override
    {
        engine::TRender* r = engine::RenderThread.load();
        if (!r) return;
        if (++blocks == 6) {
            r->GoToPos = kSeekTo;
            r->GoForward.store(true, std::memory_order_release);
            requested = true;
        } else if (requested && !r->GoForward.load(std::memory_order_acquire)) {
            afterSeek.push_back(std::max(left, right));
        }
    }
    static constexpr uint32_t kSeekTo = 96 * 9; // 4.5 s: after the long note, before the short one
    int blocks = 0;
    bool requested = false;
    std::vector<int> afterSeek;
};

} // namespace

TEST(SeekRenderThreads, ASeekWhilePlayingLeavesNothingOfTheOldPositionToBeHeard)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    // A note held for 4 s, a second of silence, a short note at 5 s.
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96 * 8, 0, 60).NoteOn(96 * 2, 0, 62, 100).NoteOff(48, 0, 62);
    const auto dir = testsupport::FreshTempDir("seek_playing");
    const auto song = smf.Write(dir / "s.mid");
    // "null" takes blocks at once; with no card ("hw:99") the stand-in device keeps half a second
    // queued, like a card.
    for (const char* device : {"null", "hw:99"}) {
        SCOPED_TRACE(device);
        auto bank = DcBank(dir);
        SeekingHost host(bank);
        LoadSong(song, bank);
        platform::QueueMessageBus bus;
        platform::SetBus(&bus);
        engine::RenderOptions o;
        o.alsaDevice = device;
        o.cutShort = true; // cut voices end at once, so what follows the seek is silent
        engine::TRender* r = StartRun(o, host, false, true);
        WaitRun(r);
        const uint64_t queued = r->LineFramesQueued(), played = r->LineFramesPlayed();
        const bool nullDevice = std::string(device) == "hw:99";
        engine::TRender::WaitAndFree(r);
        platform::SetBus(nullptr);

        ASSERT_TRUE(host.requested);
        // Half a second of silence, then the short note: no block carries the held note on.
        ASSERT_GE(host.afterSeek.size(), 12u);
        for (std::size_t i = 0; i < 9; ++i)
            EXPECT_EQ(host.afterSeek[i], 0) << "block " << i << " after the seek";
        EXPECT_GT(*std::max_element(host.afterSeek.begin(), host.afterSeek.end()), 1000);
        // What the card still held of the old position was dropped, not played. How much it held
        // depends on how far ahead of the card the renderer got: on a busy machine (or under a
        // sanitizer) that can be a few blocks rather than half a second.
        if (nullDevice) {
            EXPECT_GE(queued - played, 2048u);
        }
        int keysUp = 0;
        for (const auto& m : bus.TakeAll())
            keysUp += m.target == platform::WindowId::Keyboard && m.msg == engine::WM_KEYBOARDUPDATE &&
                      m.wParam == 1;
        EXPECT_GE(keysUp, 2) << "the seek and the end of play raise the keyboard's keys";
    }
}
