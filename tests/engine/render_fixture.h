/*
 * Render turns a MIDI file into samples a test can compare: it makes a bank, registers a RunHost,
 * fills the song's tracks, starts the engine, waits, and reads the WAV back as floats on the
 * 16-bit scale. The song and its host are global state, so runs built on these helpers go one
 * after another, and the RunHost must outlive its run. Tests that act during a run call LoadSong,
 * StartRun and WaitRun themselves and finish with TRender::WaitAndFree. Onsets and Offsets turn
 * the samples into frame numbers.
 */
#pragma once
// Song runs on small songs and banks built in code: a bank whose preset plays a steady DC level
// (so note onsets and ends show as exact frames), the song read through the MIDI file object,
// every track assigned to the bank, and a finished render read back.
#include "banks/Sf2Riff.h"
#include "engine/Render.h"
#include "engine/WavWriter.h"
#include "song/MidiIO.h"
#include "song/SongHost.h"
#include "support/Sf2Builder.h"
#include "support/SmfBuilder.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace rendertest {

using testsupport::Gen;
using testsupport::Sf2Builder;
using testsupport::SmfBuilder;

// A bank with preset 0:0 and drums 128:0: a looped DC sample, instant attack and release.
inline std::shared_ptr<banks::TSf2Riff> DcBank(const std::filesystem::path& dir, int16_t level = 8000)
{
    Sf2Builder b;
    std::vector<int16_t> data(4000, level);
    const int sid = b.AddSample("dc", data, 500, 3500, 60);
    // Generator 54 set to 1 loops the sample; 38 and 34 are the release and attack of the volume
    // envelope in timecents, and -12000 is 2^-10 s, about 1 ms.
    const std::vector<testsupport::Sf2Gen> gens = {Gen(54, 1), Gen(38, -12000), Gen(34, -12000)};
    const int iid = b.AddInstrument("i", {testsupport::SampleZone(sid, gens)});
    b.AddPreset("p", 0, 0, {testsupport::InstZone(iid)});
    b.AddPreset("d", 128, 0, {testsupport::InstZone(iid)});
    const auto path = b.Write(dir / "dc.sf2");
    auto bank = banks::TSf2Riff::Create(path.string(), false, false);
    EXPECT_EQ(bank->FileType, banks::ftSf2);
    return bank;
}

// Answers both the song code and the engine, and keeps their messages for the test to check
// instead of showing them.
class RunHost : public song::BatchSongHost, public engine::BatchRenderHost
{
  public:
    explicit RunHost(std::shared_ptr<banks::TSf2Riff> bank) : bank_(std::move(bank))
    {
        song::SetSongHost(this);
    }
    // Clears the registration whichever host holds it, so an old host must be gone before the next
    // is made.
    ~RunHost() override { song::SetSongHost(nullptr); }
    void StatusText(std::string_view) override {}
    void Message(song::DlgKind, std::string_view text) override { boxes.emplace_back(text); }
    void Find_Preset(int, std::shared_ptr<banks::TSf2Riff>& sf2, int ePreset, int eBank, bool, bool,
                     song::RPresetDataPtr& preset, bool) override
    {
        // A bank the caller already has is kept. A preset missing from it falls back to preset 0
        // of bank 0.
        if (!sf2) sf2 = bank_;
        preset = nullptr;
        if (!sf2->GetRPresetData(uint16_t(eBank), uint16_t(ePreset), false, false, preset, true))
            sf2->GetRPresetData(0, 0, false, false, preset, true);
    }
    std::shared_ptr<banks::TSf2Riff> DefaultSf2() override { return bank_; }
    void ErrorBox(std::string_view text) override { boxes.emplace_back(text); }
    void InfoBox(std::string_view text) override { boxes.emplace_back(text); }
    void Log(std::string_view text) override { logs.emplace_back(text); }

    std::vector<std::string> boxes, logs;

  private:
    std::shared_ptr<banks::TSf2Riff> bank_;
};

// Reads the song and gives every channel track the bank (program 0, drums on bank 128).
inline void LoadSong(const std::filesystem::path& midi, const std::shared_ptr<banks::TSf2Riff>& bank)
{
    // A failed read leaves only this function; the caller goes on, with the test marked as failed.
    ASSERT_TRUE(song::MidiIO->ReadFile(midi.string(), true));
    for (int t = 1; t <= song::NumTracks; ++t) {
        auto& tr = song::Tracks[t];
        tr.Progs.clear();
        tr.Active = tr.Play = !tr.Data.empty();
        tr.NewVol = tr.DefVol = 127;
        // Counts the note-ons only where the track has no count yet.
        if (tr.NumNotes == 0)
            for (const auto& e : tr.Data)
                tr.NumNotes += e.Ctrl == song::evNoteOn ? 1 : 0;
        if (tr.MidiChnl < 0) continue;
        song::TProgsRec p;
        p.Sf2 = bank;
        p.Sf2Orig = bank->FileName;
        // MIDI channel 10 is index 9 here and gets the drum preset on bank 128.
        p.DefBank = tr.MidiChnl == 9 ? 128 : 0;
        bank->GetRPresetData(p.DefBank, 0, false, false, p.PPreset, true);
        tr.Progs.push_back(p);
        tr.numProgs = 1;
        // Progs has a single entry, so program changes in the song all get 0, whatever program
        // they name.
        for (auto& e : tr.Data)
            if (e.Ctrl == song::evProgram) e.Pointr = 0;
    }
}

struct RunResult
{
    std::vector<float> L, R; // samples as written (16-bit values, or float x 32767)
    uint64_t frames = 0;
    bool refused = false;
    std::vector<std::string> files;
};

// Runs the engine to the end and waits for it.
inline engine::TRender* StartRun(const engine::RenderOptions& o, RunHost& host, bool toFile = true,
                                 bool toLine = false)
{
    // Returns without waiting for the end. The caller keeps the run until it passes it to
    // TRender::WaitAndFree.
    return engine::TRender::Create(engine::PlayModes::PlayMidiFile, toFile, toLine, false, o, &host);
}

// The run has ended once RenderThread no longer points to it; the object is still there for its
// results to be read. After 60 seconds this returns without reporting a failure.
inline void WaitRun(engine::TRender* r)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (engine::RenderThread.load() == r && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

inline uint32_t U32(const std::vector<uint8_t>& b, std::size_t o)
{
    // Little-endian; o + 3 must lie inside b. The top byte is widened first, because a byte of 128
    // or more shifted by 24 would not fit an int.
    return b[o] | b[o + 1] << 8 | b[o + 2] << 16 | uint32_t(b[o + 3]) << 24;
}

// Reads a WAV file the engine wrote; checks its sizes against its length.
inline RunResult ReadWav(const std::filesystem::path& path)
{
    RunResult r;
    const auto b = testsupport::ReadBytes(path);
    if (b.size() < 44) {
        ADD_FAILURE() << "short file " << path;
        return r;
    }
    const uint16_t tag = uint16_t(b[20] | b[21] << 8);
    const uint16_t bits = uint16_t(b[34] | b[35] << 8);
    // Format tag 3 is float, whose header is two bytes longer. The data size is the four bytes
    // just before the samples, at 40 or 42.
    const std::size_t dataAt = tag == 3 ? 46 : 44;
    const uint32_t dataBytes = U32(b, dataAt - 4);
    EXPECT_EQ(dataBytes, b.size() - dataAt);
    EXPECT_EQ(U32(b, 4), b.size() - 8);
    // Bytes per stereo frame: 4 for 16 bits, 6 for 24, 8 for 32.
    const uint32_t fb = bits / 8 * 2;
    r.frames = dataBytes / fb;
    for (uint64_t i = 0; i < r.frames; ++i) {
        const uint8_t* p = b.data() + dataAt + i * fb;
        for (int c = 0; c < 2; ++c) {
            float v;
            if (bits == 16) {
                int16_t s;
                std::memcpy(&s, p + 2 * c, 2);
                v = s;
            } else if (bits == 24) {
                // The three bytes go to the top of the word, so that shifting back by 8 extends
                // the sign: 00 00 80 gives -8388608, and divided by 256 that is -32768, the 16-bit
                // scale.
                int32_t s = int32_t(uint32_t(p[3 * c]) << 8 | uint32_t(p[3 * c + 1]) << 16 |
                                    uint32_t(p[3 * c + 2]) << 24) >>
                            8;
                v = float(s) / 256.0f;
            } else {
                std::memcpy(&v, p + 4 * c, 4);
                v *= 32767.0f;
            }
            (c == 0 ? r.L : r.R).push_back(v);
        }
    }
    return r;
}

// A bank whose preset 0:0 plays a looped sine of the given period (in frames at 44100 Hz) at key 60.
inline std::shared_ptr<banks::TSf2Riff> SineBank(const std::filesystem::path& dir, double period)
{
    Sf2Builder b;
    const int periods = 400;
    // The loop runs from period 8 to period 392, a whole number of periods, so its ends join in
    // phase. A period of 100 gives 40000 samples looped from 800 to 39200.
    auto data = Sf2Builder::Sine(std::size_t(period * periods), period);
    const int sid =
        b.AddSample("sine", std::move(data), uint32_t(period * 8), uint32_t(period * (periods - 8)), 60);
    const std::vector<testsupport::Sf2Gen> gens = {Gen(54, 1), Gen(38, -12000), Gen(34, -12000)};
    const int iid = b.AddInstrument("i", {testsupport::SampleZone(sid, gens)});
    b.AddPreset("p", 0, 0, {testsupport::InstZone(iid)});
    b.AddPreset("d", 128, 0, {testsupport::InstZone(iid)});
    auto bank = banks::TSf2Riff::Create(b.Write(dir / "sine.sf2").string(), false, false);
    EXPECT_EQ(bank->FileType, banks::ftSf2);
    return bank;
}

using BankMaker = std::shared_ptr<banks::TSf2Riff> (*)(const std::filesystem::path& dir);

// Renders a song file to a WAV with the given options (the DC bank unless another is made).
inline RunResult Render(const std::filesystem::path& midi, engine::RenderOptions o, const std::string& tag,
                        RunHost** hostOut = nullptr, BankMaker makeBank = nullptr)
{
    const auto dir = testsupport::FreshTempDir("render_" + tag);
    auto bank = makeBank ? makeBank(dir) : DcBank(dir);
    // Static, so the pointer given through hostOut stays valid after the return, until the next
    // Render.
    static std::unique_ptr<RunHost> host;
    // The old host goes first: assigning over it would destroy it after the new one had
    // registered, and its destructor would leave no song host set.
    host.reset();
    host = std::make_unique<RunHost>(bank);
    LoadSong(midi, bank);
    if (o.outAudioFileName.empty()) o.outAudioFileName = (dir / "out.wav").string();
    engine::TRender* r = StartRun(o, *host);
    WaitRun(r);
    RunResult res;
    // Read before WaitAndFree, after which r must not be used. A refused run is known by its mode
    // being NotPlaying at the end.
    res.refused = r->PlayMode.load() == engine::PlayModes::NotPlaying;
    res.files = r->OutputFileNames();
    const uint64_t written = r->FramesWritten();
    engine::TRender::WaitAndFree(r);
    if (hostOut) *hostOut = host.get();
    // With a file per channel only the names are returned; L and R stay empty.
    if (!res.refused && !res.files.empty() && !o.separateChannelFiles) {
        auto read = ReadWav(res.files[0]);
        read.files = res.files;
        EXPECT_EQ(read.frames, written);
        return read;
    }
    return res;
}

// Frames where the signal turns on (from below to above a threshold).
inline std::vector<uint64_t> Onsets(const std::vector<float>& s, float threshold = 100)
{
    std::vector<uint64_t> on;
    // Starts as off, so a signal already on at frame 0 counts as an onset there.
    bool above = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool a = std::abs(s[i]) > threshold;
        if (a && !above) on.push_back(i);
        above = a;
    }
    return on;
}

// The first frames back at or below the threshold: 0, 500, 500, 0 has its onset at 1 and its
// offset at 3. A signal still on at the end adds none.
inline std::vector<uint64_t> Offsets(const std::vector<float>& s, float threshold = 100)
{
    std::vector<uint64_t> off;
    bool above = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool a = std::abs(s[i]) > threshold;
        if (!a && above) off.push_back(i);
        above = a;
    }
    return off;
}

} // namespace rendertest
