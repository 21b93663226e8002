// cv2-render: renders a MIDI file with one bank to an audio file, the way the program's "play to
// file" does with default options: every track plays the given bank, presets chosen by program
// (drum channels from bank 128, preset 0 of the bank when a program is missing).
#include "engine/Render.h"
#include "banks/Sf2Riff.h"
#include "song/MidiIO.h"
#include "song/SongHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

struct Args
{
    std::string bank, out, midi, format = "wav", device;
    int bits = 16, rate = 44100, interp = 0, workers = 0;
    bool speakers = false;
};

void Usage()
{
    std::fprintf(stderr,
                 "usage: cv2-render --bank BANK [--format wav|mp3|ogg|flac|ape|wma|m4a] [--bits 16|24|32]\n"
                 "                  [--rate R] [--interp 0|1] [--workers N] [--speakers [--device ALSA]]\n"
                 "                  [-o OUT] MIDIFILE\n");
}

bool ParseInt(const char* s, int& v)
{
    char* end = nullptr;
    const long x = std::strtol(s, &end, 10);
    if (!s[0] || *end) return false;
    v = int(x);
    return true;
}

bool Parse(int argc, char** argv, Args& a)
{
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (k == "--bank" && (v = next()))
            a.bank = v;
        else if (k == "-o" && (v = next()))
            a.out = v;
        else if (k == "--format" && (v = next()))
            a.format = v;
        else if (k == "--device" && (v = next()))
            a.device = v;
        else if (k == "--bits" && (v = next()) && ParseInt(v, a.bits))
            ;
        else if (k == "--rate" && (v = next()) && ParseInt(v, a.rate))
            ;
        else if (k == "--interp" && (v = next()) && ParseInt(v, a.interp))
            ;
        else if (k == "--workers" && (v = next()) && ParseInt(v, a.workers))
            ;
        else if (k == "--speakers")
            a.speakers = true;
        else if (!k.empty() && k[0] != '-' && a.midi.empty())
            a.midi = k;
        else
            return false;
    }
    if (a.bank.empty() || a.midi.empty() || (a.out.empty() && !a.speakers)) return false;
    if (a.bits != 16 && a.bits != 24 && a.bits != 32) return false;
    return a.rate >= 8000 && a.rate <= 192000 && a.workers >= 0 && a.workers <= 8;
}

int FileTypeOf(const std::string& f)
{
    static const char* names[] = {"wav", "mp3", "ogg", "flac", "ape", "wma", "m4a"};
    for (int i = 0; i < 7; ++i)
        if (f == names[i]) return i;
    return -1;
}

// The preset for bank:program in the one bank, preset 0 of that bank when it is missing.
banks::RPresetData* Lookup(banks::TSf2Riff& sf2, int bank, int program)
{
    banks::RPresetData* pd = nullptr;
    if (sf2.GetRPresetData(uint16_t(bank), uint16_t(program), false, false, pd, true) && pd) return pd;
    pd = nullptr;
    if (sf2.GetRPresetData(uint16_t(bank), 0, false, false, pd, true) && pd) return pd;
    return sf2.Presets.empty() ? nullptr : &sf2.Presets[0];
}

class ToolSongHost : public song::SongHost
{
  public:
    explicit ToolSongHost(std::shared_ptr<banks::TSf2Riff> bank) : bank_(std::move(bank)) {}
    void StatusText(std::string_view) override {}
    void Message(song::DlgKind, std::string_view text) override
    {
        std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    }
    void Find_Preset(int, std::shared_ptr<banks::TSf2Riff>& sf2, int ePreset, int eBank, bool, bool,
                     song::RPresetDataPtr& preset, bool) override
    {
        if (!sf2) sf2 = bank_;
        preset = Lookup(*sf2, eBank, ePreset);
    }
    std::shared_ptr<banks::TSf2Riff> DefaultSf2() override { return bank_; }

  private:
    std::shared_ptr<banks::TSf2Riff> bank_;
};

class ToolRenderHost : public engine::RenderHost
{
  public:
    void ErrorBox(std::string_view text) override { Print(text); }
    void InfoBox(std::string_view text) override { Print(text); }
    bool AskYesNo(std::string_view text, bool defaultYes) override
    {
        Print(text);
        return defaultYes;
    }
    void Log(std::string_view text) override
    {
        if (std::getenv("CORVALUNE_DEBUG")) std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
    }
    bool failed = false;

  private:
    void Print(std::string_view text)
    {
        failed = true;
        std::fprintf(stderr, "cv2-render: %.*s\n", int(text.size()), text.data());
    }
};

// Every track plays the bank: one program entry per program change (the first one at the start),
// the drum channels on bank 128.
void AssignDefaultSounds(const std::shared_ptr<banks::TSf2Riff>& bank, const std::string& bankFile,
                         int interp)
{
    for (int t = 1; t <= song::NumTracks; ++t) {
        auto& tr = song::Tracks[t];
        tr.Progs.clear();
        tr.PerfectPitch = uint8_t(interp);
        tr.Active = tr.Play = !tr.Data.empty();
        // Mixer values of a song opened without an arrangement.
        if (tr.NewVol == 0 && tr.DefVol == 0) tr.NewVol = tr.DefVol = 127;
        if (tr.NumNotes == 0)
            for (const auto& e : tr.Data)
                tr.NumNotes += e.Ctrl == song::evNoteOn ? 1 : 0;
        if (tr.MidiChnl < 0) continue;
        const bool drums = tr.MidiChnl == 9 || tr.MidiChnl == 25;
        auto add = [&](int32_t when, int bankNo, int program) {
            song::TProgsRec p;
            p.When = when;
            p.Sf2 = bank;
            p.Sf2Orig = bankFile;
            p.DefBank = p.ArrBank = uint8_t(std::min(bankNo, 255));
            p.DefPreset = p.ArrPreset = uint8_t(program);
            p.PPreset = Lookup(*bank, bankNo, program);
            tr.Progs.push_back(p);
            return uint16_t(tr.Progs.size() - 1);
        };
        int32_t firstNote = INT32_MAX;
        for (const auto& e : tr.Data)
            if (e.Ctrl == song::evNoteOn) {
                firstNote = e.When;
                break;
            }
        int bankSel = drums ? 128 : 0;
        bool first = true;
        for (auto& e : tr.Data) {
            if (e.Ctrl == song::evController && e.Note == 0 && !drums) bankSel = e.Vel;
            if (e.Ctrl != song::evProgram) continue;
            if (first && e.When <= firstNote) {
                e.Pointr = add(0, bankSel, e.Note);
            } else {
                if (first) add(0, bankSel, 0);
                e.Pointr = add(e.When, bankSel, e.Note);
            }
            first = false;
        }
        if (tr.Progs.empty()) add(0, bankSel, 0);
        tr.numProgs = uint16_t(tr.Progs.size());
        tr.currProg = 0;
        tr.DefBank = tr.Progs[0].DefBank;
        tr.DefPreset = tr.Progs[0].DefPreset;
    }
}

} // namespace

int main(int argc, char** argv)
{
    Args a;
    if (!Parse(argc, argv, a)) {
        Usage();
        return 2;
    }
    const int fileType = FileTypeOf(a.format);
    if (fileType < 0) {
        std::fprintf(stderr, "cv2-render: unknown format \"%s\"\n", a.format.c_str());
        return 2;
    }
    auto bank = banks::TSf2Riff::Create(a.bank, false, false);
    if (!bank || bank->FileType == banks::ftUnreadable || bank->Presets.empty()) {
        std::fprintf(stderr, "cv2-render: cannot read the bank %s\n", a.bank.c_str());
        return 1;
    }
    ToolSongHost songHost(bank);
    song::SetSongHost(&songHost);
    if (!song::MidiIO->ReadFile(a.midi, true) || song::NumTracks == 0) {
        std::fprintf(stderr, "cv2-render: cannot read the MIDI file %s\n", a.midi.c_str());
        return 1;
    }
    AssignDefaultSounds(bank, a.bank, a.interp);

    engine::RenderOptions o;
    o.sampleRate = uint32_t(a.rate);
    o.audioFileType = fileType;
    o.wavBitDepth = a.bits == 16 ? 0 : a.bits == 24 ? 1 : 2;
    o.outAudioFileName = a.out;
    o.workersOverride = a.workers;
    o.useMultiCores = a.workers > 1;
    o.alsaDevice = a.device;
    ToolRenderHost host;
    const bool toFile = !a.out.empty();
    const auto t0 = std::chrono::steady_clock::now();
    engine::TRender* r =
        engine::TRender::Create(engine::PlayModes::PlayMidiFile, toFile, a.speakers, false, o, &host);
    if (toFile && !r->waveOutFile.load())
        r->Stop(); // the file could not be created: do not fall back to the speakers here
    while (engine::RenderThread.load() == r)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool refused = r->PlayMode.load() == engine::PlayModes::NotPlaying;
    const bool outputFailed = r->OutputFailed() || (toFile && r->OutputFileNames().empty());
    const uint64_t frames = toFile ? r->FramesWritten() : r->FramesRendered();
    const int workers = r->WorkerCount();
    const auto names = r->OutputFileNames();
    engine::TRender::WaitAndFree(r);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    song::SetSongHost(nullptr);
    if (refused || outputFailed || host.failed) {
        std::fprintf(stderr, "cv2-render: rendering failed\n");
        return 1;
    }
    std::printf("%llu frames, %.3f s of audio rendered in %.3f s (%d worker%s, at most %d voices)",
                (unsigned long long)frames, double(frames) / a.rate, secs, workers, workers == 1 ? "" : "s",
                engine::MaxVoicesUsed.load());
    for (const auto& n : names)
        std::printf(" -> %s", n.c_str());
    std::printf("\n");
    return 0;
}
