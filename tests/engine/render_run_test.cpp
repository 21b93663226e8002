#include "render_fixture.h"

using namespace rendertest;

namespace {

std::filesystem::path WriteSong(const SmfBuilder& smf, const std::string& name)
{
    return smf.Write(testsupport::FreshTempDir("render_song_" + name) / (name + ".mid"));
}

// 96 ticks per quarter note; 120 bpm gives 22050 frames per beat at 44100 Hz.
constexpr int kBeat = 22050;

// A one-note song at 120 bpm on a DC bank, loaded with its host installed; dir takes the run's files.
struct OneNoteSong
{
    std::filesystem::path dir;
    std::shared_ptr<banks::TSf2Riff> bank;
    RunHost host;

    OneNoteSong(const std::string& name, int noteTicks)
        : dir(testsupport::FreshTempDir("render_" + name + "_out")), bank(DcBank(dir)), host(bank)
    {
        SmfBuilder smf(1, 96);
        smf.AddTrack().Tempo(0, 500000);
        smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(noteTicks, 0, 60);
        LoadSong(WriteSong(smf, name), bank);
    }
};

} // namespace

TEST(RenderRun, NotesStartAtTheirFramesAcrossTempoChanges)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000).Tempo(192, 250000);
    smf.AddTrack().NoteOn(96, 0, 60, 100).NoteOff(48, 0, 60).NoteOn(144, 0, 60, 100).NoteOff(48, 0, 60);
    const auto res = Render(WriteSong(smf, "tempo"), {}, "tempo");
    ASSERT_FALSE(res.refused);
    const auto on = Onsets(res.L);
    const auto off = Offsets(res.L);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_NEAR(double(on[0]), kBeat, 3);                 // tick 96
    EXPECT_NEAR(double(off[0]), kBeat * 1.5 + 150, 150);  // tick 144, then the short release
    EXPECT_NEAR(double(on[1]), kBeat * 2 + kBeat / 2, 3); // tick 288: one beat at half the time
    // The run ends once the output stays silent after the last note, well inside the tail.
    EXPECT_GT(res.frames, uint64_t(kBeat * 3));
    EXPECT_LT(res.frames, uint64_t(kBeat * 8)); // ended by silence: no five-second tail
    EXPECT_NE(res.frames % 2048, 0u);           // the partial last block is in the file
}

TEST(RenderRun, LoopCountPlaysTheRangeOneMoreTime)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(48, 0, 60).NoteOn(336, 0, 62, 100).NoteOff(48, 0, 62);
    const auto song = WriteSong(smf, "loops");
    for (int count : {0 /* no loop */, 2}) {
        engine::RenderOptions o;
        o.loop = count > 0;
        o.loopCount = count;
        o.playStopTick = 192; // two beats
        const auto res = Render(song, o, "loops" + std::to_string(count));
        const auto on = Onsets(res.L);
        if (count == 0) {
            // Without a loop the stop tick ends the run after the first note.
            ASSERT_EQ(on.size(), 1u);
            continue;
        }
        ASSERT_EQ(on.size(), 3u) << "a loop count of 2 plays the range three times";
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(double(on[std::size_t(i)]), double(i) * 2 * kBeat, 3);
    }
}

TEST(RenderRun, StopInsideLongNotesLetsThemEnd)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    // A long note over the stop tick, and a note that starts after it and must not sound.
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(384, 0, 60);
    smf.AddTrack().NoteOn(288, 1, 64, 100).NoteOff(48, 1, 64);
    engine::RenderOptions o;
    o.playStopTick = 192;
    const auto res = Render(WriteSong(smf, "longnotes"), o, "longnotes");
    ASSERT_FALSE(res.refused);
    const auto on = Onsets(res.L), off = Offsets(res.L);
    ASSERT_EQ(on.size(), 1u);
    ASSERT_GE(off.size(), 1u);
    EXPECT_NEAR(double(off[0]), 4.0 * kBeat + 150, 150); // ends at its own note-off, tick 384
    EXPECT_FLOAT_EQ(res.L[std::size_t(kBeat / 2)], res.L[std::size_t(3.2 * kBeat)]); // nothing joined it
}

TEST(RenderRun, BitDepthsWriteTheSameMusic)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    const auto song = WriteSong(smf, "depths");
    std::vector<RunResult> results;
    for (int depth : {0, 1, 2}) {
        engine::RenderOptions o;
        o.wavBitDepth = depth;
        results.push_back(Render(song, o, "depth" + std::to_string(depth)));
        ASSERT_FALSE(results.back().refused);
    }
    for (int d = 1; d < 3; ++d) {
        ASSERT_EQ(results[std::size_t(d)].frames, results[0].frames);
        for (std::size_t i = 0; i < results[0].L.size(); i += 97)
            EXPECT_NEAR(results[std::size_t(d)].L[i], results[0].L[i], 0.51)
                << "depth " << d << " frame " << i;
    }
}

TEST(RenderRun, ChannelFilesAreNamedAndHoldTheirChannel)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(96, 0, 60);
    smf.AddTrack().NoteOn(192, 3, 60, 100).NoteOff(96, 3, 60);
    engine::RenderOptions o;
    o.separateChannelFiles = true;
    o.channelNumbersFromOne = true;
    const auto dir = testsupport::FreshTempDir("render_chfiles_out");
    o.outAudioFileName = (dir / "song.wav").string();
    const auto res = Render(WriteSong(smf, "chfiles"), o, "chfiles");
    ASSERT_FALSE(res.refused);
    ASSERT_EQ(res.files.size(), 2u);
    EXPECT_EQ(res.files[0], (dir / "song[CHL01].wav").string());
    EXPECT_EQ(res.files[1], (dir / "song[CHL04].wav").string());
    const auto a = ReadWav(res.files[0]), b = ReadWav(res.files[1]);
    EXPECT_EQ(a.frames, b.frames);
    const auto onA = Onsets(a.L), onB = Onsets(b.L);
    ASSERT_EQ(onA.size(), 1u);
    ASSERT_EQ(onB.size(), 1u);
    EXPECT_NEAR(double(onA[0]), 0, 3);
    EXPECT_NEAR(double(onB[0]), 2.0 * kBeat, 3);
}

TEST(RenderRun, RefusedRunsLeaveTheSongAsItWas)
{
    // Only controllers: nothing to play. The initial silence must not stay applied.
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().Controller(10, 0, 7, 100).Controller(96, 0, 7, 90);
    engine::RenderOptions o;
    o.initialSilenceBeats = 2;
    RunHost* host = nullptr;
    const auto res = Render(WriteSong(smf, "nothing"), o, "nothing", &host);
    EXPECT_TRUE(res.refused);
    EXPECT_EQ(engine::RenderThread.load(), nullptr);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->boxes, std::vector<std::string>{"Nothing to play!"});
    EXPECT_EQ(song::Tracks[2].Data[0].When, 10);
    EXPECT_TRUE(std::filesystem::is_empty(testsupport::FreshTempDir("render_nothing_check")));
}

TEST(RenderRun, UnwritableOutputIsReportedAndLeavesNoFile)
{
    OneNoteSong run("unwritable", 96);
    auto& host = run.host;
    engine::RenderOptions o;
    o.outAudioFileName = (run.dir / "missing-folder" / "out.wav").string();
    o.alsaDevice = "null";
    const std::string expected =
        "Cannot create output wave file: " + o.outAudioFileName + "\r\nNo such file or directory";
    // To the file alone: the run does not start and does not fall back to the speakers.
    engine::TRender* r = StartRun(o, host);
    WaitRun(r);
    EXPECT_FALSE(r->waveOutLine.load());
    engine::TRender::WaitAndFree(r);
    EXPECT_EQ(host.boxes, std::vector<std::string>{expected});
    EXPECT_FALSE(std::filesystem::exists(run.dir / "missing-folder"));

    // To both: the speakers go on.
    host.boxes.clear();
    r = StartRun(o, host, true, true);
    EXPECT_FALSE(r->waveOutFile.load());
    EXPECT_TRUE(r->waveOutLine.load());
    r->Stop();
    WaitRun(r);
    engine::TRender::WaitAndFree(r);
    EXPECT_EQ(host.boxes, std::vector<std::string>{expected});
}

// A batch song stopped before its end leaves no file, so the next batch renders it again; one that
// ran to its end stays.
TEST(RenderRun, BatchSongsCutShortLeaveNoFile)
{
    for (bool stop : {true, false}) {
        OneNoteSong run(stop ? "batch_cut" : "batch_whole", stop ? 96 * 800 : 96);
        engine::RenderOptions o;
        o.destFolder = 2;
        o.audioFolder = run.dir.string();
        engine::TRender* r =
            engine::TRender::Create(engine::PlayModes::PlayMidiFile, true, false, true, o, &run.host);
        if (stop) r->Stop();
        WaitRun(r);
        const auto files = r->OutputFileNames();
        engine::TRender::WaitAndFree(r);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(std::filesystem::path(files[0]).parent_path(), run.dir);
        EXPECT_EQ(std::filesystem::exists(files[0]), !stop) << files[0];
        EXPECT_TRUE(run.host.boxes.empty());
    }
}

// The end of a song is heard: what is still queued for the card plays before the card closes.
TEST(RenderRun, SpeakersPlayTheQueuedEndOfTheSong)
{
    OneNoteSong run("speakers_end", 48);
    auto& host = run.host;
    engine::RenderOptions o;
    o.alsaDevice = "hw:99"; // no such card: the paced null device
    engine::TRender* r = StartRun(o, host, false, true);
    ASSERT_TRUE(r->waveOutLine.load());
    WaitRun(r);
    EXPECT_GT(r->LineFramesQueued(), 0u);
    EXPECT_EQ(r->LineFramesPlayed(), r->LineFramesQueued());
    engine::TRender::WaitAndFree(r);
}

TEST(RenderRun, AudioTracksPlayFromTheMappedFile)
{
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    smf.AddTrack().NoteOn(96, 0, 60, 100).NoteOff(48, 0, 60);
    const auto song = WriteSong(smf, "audio");
    const auto dir = testsupport::FreshTempDir("render_audio_out");
    // 24-bit stereo: left FF FF FF reads 0, right 00 00 80 reads -32767; 3000 frames end inside
    // the second block. The header claims more frames than the file holds.
    testsupport::Bytes wav(44, 0);
    for (int i = 0; i < 3000; ++i)
        wav.insert(wav.end(), {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80});
    testsupport::WriteBytes(dir / "track.wav", wav);
    auto bank = DcBank(dir);
    RunHost host(bank);
    LoadSong(song, bank);
    const int row = ++song::NumTracks;
    auto& tr = song::Tracks[row];
    tr = song::TrackInfoRec{};
    tr.MidiChnl = 5;
    tr.Play = tr.Active = true;
    tr.NewVol = 127;
    tr.AudioData = std::make_shared<song::AudioTrackRec>();
    tr.AudioData->FileName = (dir / "track.wav").string();
    tr.AudioData->HeaderSize = 44;
    tr.AudioData->NumSmpls = 100000;
    tr.AudioData->Bits = 24;
    tr.AudioData->Chnls = 2;
    tr.AudioData->typ = 5;
    engine::RenderOptions o;
    o.outAudioFileName = (dir / "out.wav").string();
    engine::TRender* r = StartRun(o, host);
    WaitRun(r);
    engine::TRender::WaitAndFree(r);
    song::NumTracks = row - 1;
    const auto res = ReadWav(dir / "out.wav");
    ASSERT_GT(res.frames, 3001u);
    EXPECT_EQ(res.L[0], 0.0f);
    EXPECT_EQ(res.R[0], -32767.0f);
    EXPECT_EQ(res.R[2999], -32767.0f);
    EXPECT_EQ(res.R[3000], 0.0f);        // the track stops at its last frame, inside the block
    EXPECT_EQ(Onsets(res.L).size(), 1u); // and the note on channel 0 still sounds
}

TEST(RenderRun, WorkerCountFollowsTheProcessors)
{
    struct Case
    {
        bool option;
        unsigned processors;
        int workers;
    } cases[] = {{false, 16, 1}, {true, 1, 2}, {true, 4, 4}, {true, 16, 8}, {true, 0, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(engine::WorkerCountFor(c.option, c.processors), c.workers) << c.processors;
}

namespace {

// The DC bank with half a second of release.
std::shared_ptr<banks::TSf2Riff> SlowReleaseBank(const std::filesystem::path& dir)
{
    Sf2Builder b;
    const int sid = b.AddSample("dc", std::vector<int16_t>(4000, 8000), 500, 3500, 60);
    const int iid = b.AddInstrument("i", {testsupport::SampleZone(sid, {Gen(54, 1), Gen(38, -1200)})});
    b.AddPreset("p", 0, 0, {testsupport::InstZone(iid)});
    return banks::TSf2Riff::Create(b.Write(dir / "slow.sf2").string(), false, false);
}

} // namespace

TEST(RenderRun, TheSongEndsAtTheSameTimeAtEveryOutputRate)
{
    // The note ends at 0.95 s and its release at 1.45 s, just before the beat at 1.5 s; a marker at
    // 4 s keeps beats coming, so the run ends by silence after the note.
    SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000).Text(384, 0x06, "later");
    smf.AddTrack().NoteOn(0, 0, 60, 100).NoteOff(182, 0, 60);
    const auto song = WriteSong(smf, "rates");
    std::vector<double> seconds;
    for (uint32_t rate : {22050u, 44100u, 48000u}) {
        engine::RenderOptions o;
        o.sampleRate = rate;
        const auto res = Render(song, o, "rates" + std::to_string(rate), nullptr, SlowReleaseBank);
        ASSERT_FALSE(res.refused);
        ASSERT_GT(res.frames, 0u);
        seconds.push_back(double(res.frames) / rate);
    }
    for (double s : seconds)
        EXPECT_NEAR(s, seconds[0], 2048.0 / 48000)
            << "22050: " << seconds[0] << " s, 44100: " << seconds[1] << " s, 48000: " << seconds[2] << " s";
}
