// Live play through VST instruments: the keyboard plays the focused track's instrument only, MIDI
// input reaches the instruments of its channel, and a driver reset tells the plug-ins the block
// length again.
#include "engine/live_fixture.h"
#include "synth_events.h"
#include "rack_fixture.h"

using engine::PlayModes;
using vsttest::ClearSynthEvents;
using vsttest::Fixture;
using vsttest::SynthEvents;

namespace {

// Leaves out deltaFrames, so the tests compare which messages arrive and in what order, not their
// place in the block.
std::vector<std::array<uint8_t, 3>> Messages(const std::vector<fixture::SeenEvent>& seen)
{
    std::vector<std::array<uint8_t, 3>> out;
    for (const auto& e : seen)
        out.push_back({e.data[0], e.data[1], e.data[2]});
    return out;
}

class LiveVst : public livetest::LiveTest
{
  protected:
    // Must stay above rack, whose initialiser uses it: members are built in the order they are
    // declared.
    std::filesystem::path rackDir = testsupport::FreshTempDir("live_vst");
    vsttest::Rack rack{rackDir, {Fixture("gain")}, {Fixture("synth")}};
};

using Msg = std::array<uint8_t, 3>;

} // namespace

TEST_F(LiveVst, KeyboardPlaysTheFocusedTracksInstrumentOnly)
{
    livetest::MakeTracks(bank_, {0, 7});
    playback::vst::TVstPlugIn* synth = rack.LoadInstrument(Fixture("synth"));
    ASSERT_TRUE(synth);
    // Both tracks share one instance and so one event log. If track 1 played too, its note would
    // appear there on channel 0.
    song::Tracks[1].VSTInstrument = song::Tracks[2].VSTInstrument = synth;
    livetest::Sources sources;
    sources.focused = 2;
    ClearSynthEvents();
    livetest::LiveRun run(*host_, PlayModes::PlayKeyboard, {}, nullptr, &sources, rack.render.get());
    engine::TRender& r = *run.r;
    r.PlayOneNote(-1, -1, 0, false, true, 100, 60);
    // Measured while the key is still down.
    const float level = run.Level(2);
    r.KeyOff(60);
    run.Blocks(2);
    // The low half of the status byte is the channel: 0x97 is a note-on and 0x87 a note-off on
    // channel 7, which is track 2's.
    EXPECT_EQ(Messages(SynthEvents()), (std::vector<Msg>{{0x97, 60, 100}, {0x87, 60, 0}}))
        << "the focused track's channel, once: track 1 does not play in keyboard mode";
    EXPECT_GT(level, 1000.0f) << "the instrument sounds, the bank does not";
    run.End();
}

TEST_F(LiveVst, MidiInputReachesTheInstrumentsOfItsChannelAndADriverResetResendsTheBlock)
{
    livetest::MakeTracks(bank_, {0, 1});
    playback::vst::TVstPlugIn* synth = rack.LoadInstrument(Fixture("synth"));
    ASSERT_TRUE(synth);
    song::Tracks[1].VSTInstrument = synth;
    // Applies to the note-off as well: 64 goes in and 66 comes out both times, otherwise the
    // sounding note would never be released.
    song::Tracks[1].Transpose = 2;
    song::Tracks[1].Data.clear(); // live input needs no notes in the track
    // The gain fixture logs its dispatcher calls; the driver reset is checked through that log
    // further down.
    ASSERT_TRUE(rack.AddEffect(1, Fixture("gain")));
    ClearSynthEvents();
    livetest::LiveRun run(*host_, PlayModes::LiveMidiInput, {}, nullptr, nullptr, rack.render.get());
    run.Send({0x90, 64, 90});
    run.Send({0x91, 50, 90}); // channel 1 plays the bank
    run.Send({0xB0, 7, 100});
    run.Send({0xE0, 0, 0x50});
    run.Blocks(2);
    run.Send({0x80, 64, 0});
    run.Blocks(2);
    const auto seen = Messages(SynthEvents());
    // Five messages were sent and the one for channel 1 must be absent. The test stops here on a
    // mismatch, because the next lines index the vector.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], (Msg{0x90, 66, 90})) << "transposed";
    EXPECT_EQ(seen[1], (Msg{0xB0, 7, 100}));
    // Of the pitch bend only the status byte is compared.
    EXPECT_EQ(seen[2][0], 0xE0);
    EXPECT_EQ(seen[3], (Msg{0x80, 66, 0}));

    // Drops the calls logged while loading and playing, so that what remains belongs to the reset.
    if (auto clear = vsttest::FixtureExport<void (*)()>("gain", "cvtest_log_clear")) clear();
    run.r->DriverReset();
    run.Blocks(1);
    auto log = vsttest::FixtureExport<fixture::LogFn>("gain", "cvtest_log");
    ASSERT_TRUE(log);
    int n = 0;
    const fixture::CallLogEntry* calls = log(&n);
    std::vector<std::pair<int32_t, intptr_t>> state;
    // The fixture logs other opcodes too. Only these two matter here, and their order is kept.
    for (int i = 0; i < n; ++i)
        if (calls[i].opcode == playback::vst::effMainsChanged || calls[i].opcode == playback::vst::effSetBlockSize)
            state.emplace_back(calls[i].opcode, calls[i].value);
    // Compares the whole list, so a repeated or missing switch fails as well as a wrong order.
    EXPECT_EQ(state, (std::vector<std::pair<int32_t, intptr_t>>{
                         {playback::vst::effMainsChanged, 0}, {playback::vst::effSetBlockSize, 256},
                         {playback::vst::effMainsChanged, 1}}))
        << "switched off for the block length, as plug-ins expect";
    run.End();
}
