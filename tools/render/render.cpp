// cv2-render: renders a MIDI file or an arrangement to an audio file through the same set-up as
// the program's "Play to File" (shell/SongRun.h), so both write the same bytes. A MIDI file plays
// the given bank, or the program's GM bank when none is given (presets chosen by program, drum
// channels from bank 128), through the default effect chains of the settings; an arrangement plays
// the banks, VST instruments and effect chains it assigns, the given or GM bank standing in for
// tracks it leaves without one. VST plug-ins load only when the settings' plug-in lists name them.
#include "engine/Render.h"
#include "../ToolSupport.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "mainwindow/Assign.h"
#include "mainwindow/MixerValues.h"
#include "mainwindow/OpenFile.h"
#include "mainwindow/SoundSources.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "playback/vst/VstCatalogue.h"
#include "playback/vst/VstDefaults.h"
#include "playback/vst/VstHost.h"
#include "playback/vst/VstRack.h"
#include "shell/SongRun.h"
#include "shell/StartupRules.h"
#include "song/Common.h"
#include "song/MidiIO.h"
#include "song/SongHost.h"
#include "song/TrackTable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace {

struct Args
{
    std::string bank, out, midi, format = "wav", device, settings;
    int bits = 16, workers = -1;
    std::optional<int> rate, interp;
    bool speakers = false, separate = false, longNames = false;
};

const char* const kUsage =
    "usage: cv2-render [--bank BANK] [--format wav|mp3|ogg|flac|ape|wma|m4a] [--bits 16|24|32]\n"
    "                  [--separate [--long-names]] [--rate R] [--interp 0|1|2] [--workers N]\n"
    "                  [--speakers [--device ALSA]] [--settings Corvalune.ini] [-o OUT] FILE.mid|FILE.c2arr\n"
    "Renders a MIDI file or an arrangement to the file OUT, whatever the format (or plays it with\n"
    "--speakers), through the same set-up as the program's \"Play to File\", so both write the\n"
    "same bytes.\n"
    "From the arrangement: the MIDI file (or the MIDI data it holds), every track's bank and preset\n"
    "or VST instrument with its programs, the mixer values, the VST effect chains and buses, the\n"
    "equalisers and reverbs, the play range and its loops, the tempo factor, the master volumes and\n"
    "their automation lanes, the voice limit, the scale tuning and the other options it keeps.\n"
    "A MIDI file opens with its arrangement when the arrangement folder holds one, as in the program.\n"
    "From the settings file (the program's own unless --settings names one): the VST plug-in lists,\n"
    "the default effect chains of a MIDI file without an arrangement, the arrangement folder, the\n"
    "other options (sample rate, main volume, envelope scheme, metronome, overlapping notes,\n"
    "initial silence, fade-out), the default scale tuning, how tracks are split, the pan spread\n"
    "defaults, \"Use multi cores\" and channel numbering.\n"
    "Without --bank a MIDI file plays the system's General MIDI bank. --format, --bits, --separate\n"
    "and --long-names are the save dialog's choices; --rate, --workers and --interp (every track's\n"
    "pitch method) override what the files say.\n";

int Usage()
{
    std::fputs(kUsage, stderr);
    return 2;
}

void Say(const std::string& text)
{
    std::fprintf(stderr, "cv2-render: %s\n", text.c_str());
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
        int n = 0;
        if (k == "--bank" && (v = next()))
            a.bank = v;
        else if (k == "-o" && (v = next()))
            a.out = v;
        else if (k == "--format" && (v = next()))
            a.format = v;
        else if (k == "--device" && (v = next()))
            a.device = v;
        else if (k == "--settings" && (v = next()))
            a.settings = v;
        else if (k == "--bits" && (v = next()) && ParseInt(v, a.bits))
            ;
        else if (k == "--rate" && (v = next()) && ParseInt(v, n))
            a.rate = n;
        else if (k == "--interp" && (v = next()) && ParseInt(v, n))
            a.interp = n;
        else if (k == "--workers" && (v = next()) && ParseInt(v, a.workers))
            ;
        else if (k == "--speakers")
            a.speakers = true;
        else if (k == "--separate")
            a.separate = true;
        else if (k == "--long-names")
            a.longNames = true;
        else if (!k.empty() && k[0] != '-' && a.midi.empty())
            a.midi = k;
        else
            return false;
    }
    if (a.midi.empty() || (a.out.empty() && !a.speakers)) return false;
    if (a.bits != 16 && a.bits != 24 && a.bits != 32) return false;
    if (a.longNames && !a.separate) return false;
    if (a.rate && (*a.rate < 8000 || *a.rate > 192000)) return false;
    if (a.interp && (*a.interp < 0 || *a.interp > 2)) return false;
    return a.workers >= -1 && a.workers <= 8;
}

int FileTypeOf(const std::string& f)
{
    static const char* names[] = {"wav", "mp3", "ogg", "flac", "ape", "wma", "m4a"};
    for (int i = 0; i < 7; ++i)
        if (f == names[i]) return i;
    return -1;
}

class ToolRenderHost : public engine::BatchRenderHost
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
    std::string CurrentPresetName(int track) override { return shell::RunPresetName(track); }
    std::string CurrentVstiName(int track) override { return shell::RunVstiName(track); }
    bool failed = false;

  private:
    void Print(std::string_view text)
    {
        failed = true;
        std::fprintf(stderr, "cv2-render: %.*s\n", int(text.size()), text.data());
    }
};

// A bank an arrangement names that is not there: the loader asks the folder history, which is
// where the tool notes it (the default bank then plays those tracks).
class ToolAssignHost : public mainwindow::BatchAssignHost
{
  public:
    std::string SearchForFile(const std::string& file) override
    {
        missing.insert(file);
        return file;
    }
    std::set<std::string> missing;
};

// The program's settings file, as the program would choose it (only read here).
std::string ProgramSettingsFile()
{
    if (auto chosen = platform::Registry().ReadString("HKCU\\Software\\Corvalune", "Config file");
        chosen && platform::FileExists(*chosen))
        return *chosen;
    return platform::AppPath() + "Corvalune.ini";
}

// The open as the tool runs it: a MIDI file without arrangement gets the settings' default chains,
// plug-ins that are not listed are named.
class ToolOpenHost : public mainwindow::BatchOpenHost
{
  public:
    explicit ToolOpenHost(std::string settings) : settings_(std::move(settings)) {}
    void ReadVSTEffects(const platform::MemIniFile* arr, bool noMessages) override
    {
        if (!arr && playback::vst::VstRack) {
            playback::vst::VstRack->buses.ClearAllBuses();
            playback::vst::ReadVSTDefaults(playback::vst::VstRack->buses, settings_, true);
            return;
        }
        mainwindow::RackReadVSTEffects(arr, noMessages, settings_);
    }
    void ReportMissingPlugIns(bool) override
    {
        for (const std::string& file : playback::vst::TakeMissingPlugIns())
            Say("VST plug-in " + file + " is not in the plug-in list; not loaded");
    }

    // The song's values as the program's windows take them, and the settings the open reads.
    void ApplyArrangementValues(const mainwindow::ArrangementValues& values) override { song = values; }
    std::string SettingsFile() override { return platform::FileExists(settings_) ? settings_ : std::string(); }
    mainwindow::ArrangementValues song;

  private:
    std::string settings_;
};

bool IsArrangement(const std::string& file)
{
    const std::string ext = song::LowCaseFileExt(file);
    return ext == ".c2arr" || ext == ".cvarr";
}

// Why a song file cannot be rendered; warnings (a truncated MIDI file) are said and pass.
bool SongFileUsable(const std::string& file)
{
    if (IsArrangement(file)) {
        if (const std::string why = tools::InputProblem(file); !why.empty()) {
            Say(file + ": " + why);
            return false;
        }
        return true;
    }
    const tools::MidiCheck check = tools::CheckMidiFile(file);
    if (!check.problem.empty())
        Say(file + ": " + check.problem + (check.fatal ? "" : "; rendering what it holds"));
    return !check.fatal;
}

// The reason an arrangement could not be loaded, when it is its MIDI file.
std::string ArrangementMidiProblem(const std::string& arr)
{
    const std::string midi = platform::MemIniFile(arr).ReadString("Arrangement", "Midi file", "");
    if (midi.empty()) return {};
    const tools::MidiCheck check = tools::CheckMidiFile(midi);
    return check.fatal ? "its MIDI file " + midi + ": " + check.problem : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    if (tools::HelpAsked(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    Args a;
    if (!Parse(argc, argv, a)) return Usage();
    const int fileType = FileTypeOf(a.format);
    if (fileType < 0) {
        Say("unknown format \"" + a.format + "\"");
        return 2;
    }
    if (!SongFileUsable(a.midi)) return 1;
    if (a.bank.empty()) {
        a.bank = shell::FindBuiltInGmFile(platform::ExePath(), platform::SystemGmBanks());
        if (a.bank.empty()) {
            Say("no bank given and no General MIDI bank found (give one with --bank)");
            return 1;
        }
    } else if (const std::string why = tools::InputProblem(a.bank); !why.empty()) {
        Say(a.bank + ": " + why);
        return 1;
    }
    if (!a.out.empty())
        if (const std::string why = tools::OutputProblem(a.out); !why.empty()) {
            Say("cannot create " + a.out + ": " + why);
            return 1;
        }
    banks::Sf2Pool = std::make_unique<banks::TSf2Pool>();
    mainwindow::SoundSongHost songHost;
    song::SetSongHost(&songHost);
    ToolAssignHost assignHost;
    mainwindow::SetAssignHost(&assignHost);
    // The plug-ins the settings list, and the chains and instruments that play them.
    const std::string settings = a.settings.empty() ? ProgramSettingsFile() : a.settings;
    playback::vst::TVstHost vstHost;
    playback::vst::TVstCatalogue catalogue(vstHost, settings);
    if (platform::FileExists(settings)) catalogue.LoadVstLists();
    playback::vst::TVstRack rack(vstHost, &catalogue);
    // Plug-ins made while the song opens start at the settings' rate (the program's too).
    shell::OtherOptionsValues settingsOptions;
    if (platform::FileExists(settings))
        shell::ReadOtherOptions(platform::MemIniFile(settings), shell::OptionsFile::Settings, settingsOptions);
    const int openRate = a.rate.value_or(shell::SamplesPerSec(settingsOptions.sampleRate));
    rack.buses.hooks.sampleRate = [openRate] { return float(openRate); };
    rack.buses.hooks.arrangementFile = [] { return mainwindow::SongFiles.ArrFilename; };
    playback::vst::VstRack = &rack;
    playback::vst::VstCatalogue = &catalogue;
    // A MIDI file opens with its arrangement from the program's arrangement folder, as it does there.
    if (platform::FileExists(settings)) {
        // (the tool makes no folder: without the documents' one it looks in the settings' folder)
        std::string documents = platform::DocumentsPath();
        if (!documents.empty() && documents.back() != '/') documents += '/';
        if (!platform::DirectoryExists(documents + "Corvalune/")) documents.clear();
        song::ArrPath = shell::ResolveArrPath(platform::MemIniFile(settings), platform::AppPath(), documents);
    }
    ToolOpenHost openHost(settings);
    mainwindow::SetOpenHost(&openHost);
    struct Uninstall
    {
        ~Uninstall()
        {
            playback::vst::VstRack = nullptr;
            playback::vst::VstCatalogue = nullptr;
            mainwindow::SetOpenHost(nullptr);
            mainwindow::SetAssignHost(nullptr);
            song::SetSongHost(nullptr);
        }
    } uninstall;
    const int loaded = mainwindow::LoadSongWithSounds(a.midi, a.bank);
    if (loaded == mainwindow::orNoDefaultSf2) {
        Say(a.bank + ": not a sound bank");
        return 1;
    }
    if (loaded != mainwindow::orOk || song::NumTracks == 0) {
        std::string why = IsArrangement(a.midi) ? ArrangementMidiProblem(a.midi) : std::string();
        if (why.empty() && song::MidiIO) why = song::MidiIO->ReadError;
        if (why.empty()) why = "no song could be read from it";
        Say(a.midi + ": " + why);
        return 1;
    }
    for (const std::string& bank : assignHost.missing)
        Say(a.midi + ": bank " + bank + " not found; the default bank plays its tracks");
    // What the program does once a song is open, then the run as "Play to File" sets it up.
    mainwindow::SetDefVolAndPan();
    if (a.interp)
        for (int t = 1; t <= song::NumTracks; ++t)
            song::Tracks[t].PerfectPitch = uint8_t(*a.interp);
    shell::SongRunValues values = shell::ReadSongRunValues(
        settings, openHost.song, {platform::AppPath(), platform::ExePath(), platform::ShareDir()});
    if (a.rate) values.other.sampleRate = std::to_string(*a.rate);
    values.output.file = a.out;
    values.output.audioFileType = fileType;
    values.output.wavBitDepth = a.bits == 16 ? 0 : a.bits == 24 ? 1 : 2;
    values.output.separateChannelFiles = a.separate;
    values.output.longChannelFileNames = a.longNames;
    engine::RenderOptions o = shell::SongRunOptions(values);
    o.exactOutputName = true; // the file asked for, whatever the format
    if (a.workers >= 0) {
        o.workersOverride = a.workers;
        o.useMultiCores = a.workers > 1;
    }
    o.alsaDevice = a.device;
    const uint32_t rate = o.sampleRate;
    ToolRenderHost host;
    const bool toFile = !a.out.empty();
    const auto t0 = std::chrono::steady_clock::now();
    engine::RenderPlugins plugins;
    plugins.vst = &rack.render;
    engine::TRender* r = engine::TRender::Create(engine::PlayModes::PlayMidiFile, toFile, a.speakers, false,
                                                 o, &host, plugins);
    if (toFile && !r->waveOutFile.load())
        r->Stop(); // the file could not be created: do not fall back to the speakers here
    while (engine::RenderThread.load() == r)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const bool refused = r->PlayMode.load() == engine::PlayModes::NotPlaying;
    const bool outputFailed = r->OutputFailed() || (toFile && r->OutputFileNames().empty());
    const uint64_t frames = toFile ? r->FramesWritten() : r->FramesRendered();
    const int workers = r->WorkerCount();
    const uint64_t underruns = r->LineUnderruns();
    const auto names = r->OutputFileNames();
    const bool givenUp = r->GivenUp();
    engine::TRender::WaitAndFree(r);
    if (givenUp) {
        // A plug-in never came back: its thread cannot be ended, so neither can the program's
        // usual way out.
        Say("rendering failed");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (refused || outputFailed || host.failed) {
        Say("rendering failed");
        return 1;
    }
    std::printf("%llu frames, %.3f s of audio rendered in %.3f s (%d worker%s, at most %d voices)",
                (unsigned long long)frames, double(frames) / rate, secs, workers, workers == 1 ? "" : "s",
                engine::MaxVoicesUsed.load());
    if (a.speakers) std::printf(", %llu underruns", (unsigned long long)underruns);
    for (const auto& n : names)
        std::printf(" -> %s", n.c_str());
    std::printf("\n");
    return 0;
}
