#pragma once
// What a song run reads from the windows and asks of them. The engine never touches a widget:
// the windows fill RenderOptions before creating the engine, install a RenderHost for texts,
// boxes and calls on the GUI thread, and the engine posts its display messages on the message
// bus. Parts that later issues fill in (VST instruments and effects, reverb and equaliser, the
// metronome click, MIDI-out ports) are reached through the small interfaces below; a run that
// needs one that is not installed says so in the log.
#include "engine/SpreadWork.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct EventRec;

// One point of an automation lane as a song run replays it: a master volume gain (with the slider
// position the panel shows for it) or a tempo factor, from a tick on.
struct AutomationPoint
{
    uint32_t When = 0;
    float value = 0;
    int32_t position = 0;
};

// Snapshot of the options and panel controls a song run reads.
struct RenderOptions
{
    // Options window.
    uint32_t sampleRate = 44100;
    double initialSilenceBeats = 0;
    bool metronomeInEmptyBars = false;
    bool metronomeFirstOnly = false;
    int overlappingNotes = 0;
    bool cutShort = false;
    int cutShortMs = 0;
    int outputVolume = 0;         // slider position: gain 1.122462048^position
    int metronomeVolumeIndex = 5; // MetroVol = index / 10
    bool metronomeToFile = false;
    bool midiFadeOut = false;
    uint32_t midiFadeOutSamples = 0;
    uint32_t fadeStartTick = 0;
    int maxPolyphony = 10000;
    bool metronome = false; // the synth panel's metronome is on
    // Settings window.
    bool useMultiCores = false;
    int workersOverride = 0; // a fixed worker count for benchmarks (0 = from the option)
    int audioOutputPort = -1;
    std::string alsaDevice; // an ALSA device name in place of the port number
    bool channelNumbersFromOne = false;
    int defBankCC = 0;
    bool useAudigyHolds = false;
    bool velToLpfConcave = false;
    // Live play (keyboards and MIDI input).
    int midiInputPort0 = -1; // channels 0..15; -1 none
    int midiInputPort1 = -1; // channels 16..31
    bool useAsio = false;
    int asioDriverIndex = -1;
    int asioOutputPair = 0;           // the driver's outputs 2k and 2k + 1
    uint32_t liveBufferFrames = 3072; // wave-out blocks of live play
    uint32_t liveBufferCount = 4;
    // Output file.
    int audioFileType = 0; // AudioFileType
    int wavBitDepth = 0;   // WavBitDepth
    bool separateChannelFiles = false;
    bool longChannelFileNames = false;
    bool fileVolume = false;      // panel volume also sets the file's loudness
    std::string outAudioFileName; // name chosen by the user
    bool exactOutputName = false; // write outAudioFileName as it stands (no extension added or changed)
    int destFolder = 0;           // playlist mode: 0 MIDI folder, 1 arrangement folder, 2 audio folder
    std::string arrPath;
    std::string audioFolder;
    int bitRateItem = 2;
    int vbrPreset = 0;
    // Synth panel.
    bool loop = false;
    int loopCount = 0;
    bool contAfterLoop = false;
    bool startLoopFrom = false;
    uint32_t playStartTick = 0;
    uint32_t playStopTick = 0;
    double speedFactor = 1.0;
    float masterVolL = 1, masterVolR = 1;
    bool previewPlaying = false;
    // Automation lanes replayed by the run (empty: none), in increasing When.
    std::vector<AutomationPoint> volAutoL, volAutoR, bpmAuto;
    std::array<int, 12> scaleTuning{}; // cents per pitch class (C .. B)
    // Recording: the audio track armed for it (0 none) and the input device (an ALSA name, else
    // the device number, -1 the default device).
    int recordTrack = 0;
    int audioInputPort = -1;
    std::string alsaInputDevice;
};

// Message numbers the run posts.
enum : uint32_t {
    WM_PLAYENDED = 1046,
    WM_PLAYPOSITION = 1047,
    WM_TEMPOCHANGE = 1048,
    WM_PROGRAMCHANGE = 1049,
    WM_CONTROLLERCHANGE = 1051,
    // An automation point took effect: WParam 0 left volume, 1 right volume (LParam the slider
    // position), 2 tempo factor (LParam its single-precision bit pattern).
    WM_AUTOMATIONPOINT = 1090,
};

// What the engine asks of the windows. Abstract: the transport and the live engine answer in the
// program; BatchRenderHost answers a run without windows (boxes through the song model's host,
// calls run at once).
class RenderHost
{
  public:
    virtual ~RenderHost() = default;
    // Message boxes; in playlist mode the engine logs instead of calling these.
    virtual void ErrorBox(std::string_view text) = 0;
    virtual void InfoBox(std::string_view text) = 0;
    virtual bool AskYesNo(std::string_view text, bool defaultYes) = 0;
    // The Info log.
    virtual void Log(std::string_view text) = 0;
    virtual void StatusText(int panel, std::string_view text) = 0;
    // The status text set just before shows now.
    virtual void ProcessMessages() = 0;
    // Runs fn on the GUI thread and waits for it.
    virtual void Synchronize(const std::function<void()>& fn) = 0;
    // Runs fn on the GUI thread later, without waiting for it: the end of a song run, so that the
    // engine never waits for a GUI thread that may be busy.
    virtual void Post(std::function<void()> fn) = 0;
    // The main window's done-playing routine (after the engine has ended).
    virtual void DonePlaying() = 0;
    // Peaks of a finished block for the level display (song runs only).
    virtual void BlockLevels(int left, int right) = 0;
    // The preset name of a track and the catalogue name of its VST instrument, for long
    // channel-file names (shell::SongRunHost answers both for the program and cv2-render).
    virtual std::string CurrentPresetName(int track) = 0;
    virtual std::string CurrentVstiName(int track) = 0;
    // The application is closing.
    virtual bool Terminating() = 0;
};

class BatchRenderHost : public RenderHost
{
  public:
    void ErrorBox(std::string_view text) override;
    void InfoBox(std::string_view text) override;
    bool AskYesNo(std::string_view text, bool defaultYes) override;
    void Log(std::string_view text) override;
    void StatusText(int panel, std::string_view text) override;
    void ProcessMessages() override {}
    void Synchronize(const std::function<void()>& fn) override { fn(); }
    void Post(std::function<void()> fn) override { fn(); }
    void DonePlaying() override {}
    void BlockLevels(int, int) override {}
    std::string CurrentPresetName(int) override { return {}; }
    std::string CurrentVstiName(int) override { return {}; }
    bool Terminating() override { return false; }
};

RenderHost& DefaultRenderHost();

// What a run tells its VST part when it sets up.
struct VstRunSetup
{
    uint32_t sampleRate = 44100;
    uint32_t blockFrames = 2048;
    bool toLine = false;
    bool toFile = false;
    bool mixedOutput = true; // a mixed output exists (not only one file per channel or bus)
    bool preview = false; // a preview plays no instruments
    bool keyboardMode = false;
    bool live = false; // keyboard mode or MIDI input
    int focusedTrack = 0; // keyboard mode: the one track whose instrument plays
    std::array<bool, 32> channelHasNoteData{};
    // The volume a track plays at now (127 = unity); read on the engine thread once per block.
    std::function<uint16_t(int track)> trackVolume;
    // A plug-in call of a file run did not return in time (called from another thread): the run
    // is given up.
    std::function<void(const std::string& plugIn)> plugInHung;
};

// VST instruments and effect buses of a run.
//
// Threads: BeginRun, EndRun, RebuildInstruments and the track requests run on the GUI thread;
// everything else on the engine thread, which calls PrepareRun before its first block, BeginBlock
// before each block it completes and FinishRun after its last.
class IRenderVst
{
  public:
    virtual ~IRenderVst() = default;
    // The instruments of the song's tracks and the effect routing of the run.
    virtual void BeginRun(const VstRunSetup& setup) = 0;
    // Engine thread, before the first block: the plug-ins a file run plays are made; false with
    // the reason when one cannot be.
    virtual bool PrepareRun(std::string& why) = 0;
    // Engine thread, after the last block: the plug-ins PrepareRun made are let go.
    virtual void FinishRun() = 0;
    // The run ended (the engine thread renders no more): the instruments are switched off and on.
    virtual void EndRun() = 0;
    // The effect bus a channel plays through in this run (0 none), for per-bus files.
    virtual int ChannelBus(int channel) const = 0;
    // Takes up changed chains and instrument assignments.
    virtual void BeginBlock() noexcept = 0;
    virtual bool HasInstruments() const = 0;
    virtual bool HasBusEffects() const = 0;
    virtual bool HasMainEffects() const = 0;
    // An entry for the instrument of its track, delta frames into the next block.
    virtual void QueueEvent(const EventRec& entry, int8_t transpose, uint32_t deltaFrames) = 0;
    // One block: instruments add their output into the channel buffers.
    virtual void ProcessInstruments(float* const* chnlL, float* const* chnlR, uint32_t frames) = 0;
    virtual void ProcessBusEffects(float* const* chnlL, float* const* chnlR, uint32_t frames) = 0;
    // Channels whose signal reached the main mix through a bus (in the buffers of the bus's
    // lowest channel): bit c set leaves channel c out of the sum.
    virtual uint32_t ChannelsMergedIntoBus() const = 0;
    virtual void ProcessMainEffects(float* mainL, float* mainR, uint32_t frames) = 0;
    virtual void AdvanceTime(uint32_t frames) = 0;
    // Sustain off and note-offs for the held keys of every instrument, sent with the next block.
    virtual void AllNotesOff() = 0;
    // Keys held on all instruments (counted with the voices' polyphony).
    virtual int HeldNotes() const = 0;
    // GUI thread: the held keys of one track's instrument get note-offs with the next block.
    virtual void RequestTrackNotesOff(int track) = 0;
    virtual void PurgeTails() = 0;
    // The low-latency driver was opened again: the block length goes to the plug-ins again.
    virtual void BlockSizeChanged(uint32_t /*frames*/) {}
};

// Reverb and equaliser of the main output (index 0) and the channels (c + 1).
class IRenderEffects
{
  public:
    virtual ~IRenderEffects() = default;
    // The effects of every output; `spread` shares the outputs out among the play's threads.
    virtual void Create(uint32_t sampleRate, uint32_t blockFrames, const SpreadWork& spread) = 0;
    virtual void Process(int index, float* left, float* right, uint32_t frames) = 0;
    virtual void Free() = 0;
};

// The metronome click.
struct MetronomeSound
{
    const float* wave = nullptr;
    int32_t length = 0;
};

// External MIDI-out ports.
class IRenderMidiOut
{
  public:
    virtual ~IRenderMidiOut() = default;
    virtual bool Open(int port) = 0;
    virtual bool IsOpen(int port) const = 0;
    virtual void Send(int port, uint8_t status, uint8_t d1, uint8_t d2) = 0;
    virtual void CloseAll() = 0;
};

class IRenderAsio;
class ILiveSources;

// Installed by the windows; nullptr where a part is not present.
struct RenderPlugins
{
    IRenderVst* vst = nullptr;
    IRenderEffects* effects = nullptr;
    IRenderMidiOut* midiOut = nullptr;
    MetronomeSound metronome;
    IRenderAsio* asio = nullptr;         // live play through the low-latency driver (LivePlay.h)
    ILiveSources* liveSources = nullptr; // the windows' answers for live play (LivePlay.h)
};

} // namespace engine
