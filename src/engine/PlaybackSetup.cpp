// Everything a song run prepares before its first block: synthesiser state, output files, audio
// tracks, the play list and the wave-out device.
#include "engine/Render.h"

#include "banks/Sf2Riff.h"
#include "engine/ChannelLevels.h"
#include "platform/FileAccess.h"
#include "platform/Prefault.h"
#include "song/Analysis.h"
#include "song/Common.h"
#include "song/MidiIO.h"
#include "song/SongHost.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

namespace engine {

namespace {

using song::Tracks;

} // namespace

void TRender::CannotPlay()
{
    Playing = false;
    PlayMode = PlayModes::NotPlaying;
    if (!shiftUndone_) {
        // The song must not stay shifted by the initial silence when the run is refused.
        ShiftTrackTimes(-int64_t(list_.initialSilence));
        shiftUndone_ = true;
    }
    StopWorkers();
    FinishRecording();
    CloseOutputFiles();
    waveOut_.Close();
    if (plugins_.vst) plugins_.vst->EndRun();
}

bool TRender::PrepareMidiFile()
{
    host_->StatusText(0, "Preparing data for playback ...");
    host_->ProcessMessages();
    LiveMode = false;

    // Play range.
    PlayStartTick = opt_.previewPlaying ? 0 : opt_.playStartTick;
    PlayStopTick = opt_.previewPlaying ? 0 : opt_.playStopTick;
    if (PlayStartTick > 0 && PlayStopTick > 0 && PlayStartTick >= PlayStopTick) {
        if (!PlayingFromList &&
            !host_->AskYesNo("You have selected a bad combination of Start and Stop markers.\r\n"
                             "Do you want to change the Stop marker to \"End\"?",
                             true)) {
            CannotPlay();
            return false;
        }
        PlayStopTick = 0;
    }
    // A song that would play for more than a day (a delta of years) is refused, not rendered for
    // hours into a file that fills the disk.
    if (const double seconds = song::SongLengthSeconds(opt_.speedFactor > 0 ? opt_.speedFactor : 1.0);
        seconds > song::MaxSongSeconds) {
        Report(true, song::Fmt("This song lasts %.0f hours. Songs longer than %.0f hours are not played.",
                               seconds / 3600, song::MaxSongSeconds / 3600));
        CannotPlay();
        return false;
    }

    AudioFileType = opt_.audioFileType;
    WavBitDepth = std::clamp(opt_.wavBitDepth, 0, 2);
    if (IsLossyFileType(AudioFileType)) WavBitDepth = WavBits16;
    if ((AudioFileType == FileFlac || AudioFileType == FileApe) && WavBitDepth == WavBitsFloat) {
        Log("Float output is written as 24-bit for this file type");
        WavBitDepth = WavBits24;
    }

    InitSynthState();

    StopRequested = false;
    Playing = true;
    CreateVSTBuffers(true);
    BeginVstRun();
    toChannelFiles = false;

    bool singleOpen = false;
    const bool toFile = waveOutFile;
    if (waveOutFile) singleOpen = OpenOutputFiles();
    if (toFile && !toChannelFiles && !waveOutLine && !singleOpen) {
        // The failure was reported: a play to the file alone does not start.
        CannotPlay();
        return false;
    }

    if (!PrepareRecording()) {
        CannotPlay();
        return false;
    }
    OpenAudioTracks();
    if (waveOutLine && plugins_.midiOut)
        for (int t = 1; t <= song::NumTracks; ++t) {
            auto& tr = Tracks[t];
            if (tr.MidiOutPort > 0 && !plugins_.midiOut->IsOpen(tr.MidiOutPort) &&
                !plugins_.midiOut->Open(tr.MidiOutPort)) {
                if (!PlayingFromList) host_->ErrorBox("Could not open MIDI Port");
                tr.MidiOutPort = 0;
            }
        }

    // The play list.
    PlayListOptions po;
    po.initialSilenceBeats = opt_.initialSilenceBeats;
    po.metronomeInEmptyBars = opt_.metronomeInEmptyBars;
    po.metronomeFirstOnly = opt_.metronomeFirstOnly;
    po.overlappingNotes = opt_.overlappingNotes;
    po.midiFadeOut = opt_.midiFadeOut;
    po.midiFadeOutSamples = opt_.midiFadeOutSamples;
    po.fadeStartTick = opt_.fadeStartTick;
    po.defBankCC = DefBankCC;
    po.sampleRate = opt_.sampleRate;
    po.outputGain = OutputGain;
    po.samplesPerTickFactor = samplesPerTickFactor;
    po.samplesPerTick = samplesPerTick;
    PreloadNote preload = [this](EventRec& e, banks::RPresetData* preset, int8_t transpose, float fineTune) {
        NoteOnEvent ne;
        ne.Note = e.Note;
        ne.Vel = e.Vel;
        ne.Track = e.Track;
        ne.aChnl = e.aChnl;
        ne.Pointr = uint32_t(e.Pointr);
        WNoteWaveRec* wtr = nullptr;
        voices_->StartNote(ne, preset, true, true, fineTune, transpose, wtr);
        if (wtr) voices_->FreeVoiceList(wtr);
        e.Transpose = ne.Transpose;
    };
    shiftUndone_ = false;
    // The walk only notes the samples the song needs; the workers decode them side by side below.
    voices_->SetDeferSampleLoads(true);
    const bool built = BuildPlayList(po, *song::MidiIO, preload, list_);
    voices_->SetDeferSampleLoads(false);
    FinishSetupOnWorkers();
    LoadNotedSamples();
    initialSilence = list_.initialSilence;
    if (!built) {
        Report(false, "Nothing to play!");
        CannotPlay();
        return false;
    }
    if (LyricsDisplay* lyrics = Lyrics()) {
        lyrics->Clear();
        lyrics->Prepare(list_.lyrics);
    }
    for (int c = 0; c < 32; ++c) {
        if (list_.ChannelHasNoteData[std::size_t(c)]) ChannelHasNoteData[std::size_t(c)] = true;
        if (list_.Presets[std::size_t(c)]) Presets[std::size_t(c)] = list_.Presets[std::size_t(c)];
    }
    // The list ends with the presets of the last program changes; play starts from the first ones.
    for (int t = 1; t <= song::NumTracks; ++t) {
        auto& tr = Tracks[t];
        if (HasChannel(tr.MidiChnl) && !tr.VSTInstrument && !tr.AudioData && !tr.Progs.empty())
            Presets[std::size_t(tr.MidiChnl)] = StartFindPreset(t, 0);
    }
    for (int c = 0; c < 32; ++c)
        voices_->SetChannelPreset(c, Presets[std::size_t(c)]);
    // The walk above chose zones to decode their samples; the song starts as the banks were read.
    voices_->ZoneState().Clear();
    MidiFadeOutNow = list_.MidiFadeOutNow;
    LastBarWhen = list_.LastBarWhen;
    LastEvent = list_.LastEvent;
    NextEvent = 0;
    if (opt_.previewPlaying && list_.firstNoteTick > 0) PlayStartTick = uint32_t(list_.firstNoteTick);
    if (list_.events.size() > 0 && plugins_.vst == nullptr)
        for (int t = 1; t <= song::NumTracks; ++t)
            if (Tracks[t].VSTInstrument && Tracks[t].Active) {
                Log("VST instruments are not available in this run; their tracks stay silent");
                break;
            }

    if (waveOutLine && !OpenWaveOut()) {
        CannotPlay();
        return false;
    }
    // The recording file is made last, when nothing can refuse the run any more.
    if (!OpenRecording()) {
        CannotPlay();
        return false;
    }
    if (waveOutLine) host_->StatusText(0, "Buffering... ");

    polyphony = 0;
    BeatsPerBar0 = song::MidiIO->BarSize;
    ExecLoop = opt_.loop;
    NumLoops = opt_.loopCount;
    MetronomeToFile = opt_.metronomeToFile;
    host_->StatusText(0, "Preparing data for playback ... Done");
    host_->ProcessMessages();
    return true;
}

void TRender::InitSynthState()
{
    Playing = true;
    Tempo0 = song::FirstTempo.load() > 0 ? song::FirstTempo.load() : 500000;
    VSTBufferSize = kSongBlock;
    OutputBufferCount = 10;
    MetroVol = float(opt_.metronomeVolumeIndex) / 10.0f;
    NoVolumeCtrl = !opt_.fileVolume;
    OutputGain = float(std::pow(kVolumeStepBase, double(opt_.outputVolume)));
    MetronomePos = opt_.metronome ? -1 : -2;
    if (opt_.metronome && !plugins_.metronome.wave)
        Log("No metronome sound is installed; the click stays silent");

    // the workers start first: the tables' big grids are theirs to fill, side by side
    StartWorkers();
    InitTables(opt_.sampleRate, OnWorkers()); // the filter grid too, where the rate is new
    voices_ = std::make_unique<VoiceEngine>(opt_.sampleRate);
    voices_->StopRequested = &StopRequested;
    voices_->Options.OverlapChoice = opt_.overlappingNotes;
    voices_->Options.NoteCutShort = opt_.cutShort;
    voices_->Options.CutShortSamples =
        uint32_t(std::nearbyint(double(opt_.cutShortMs) * opt_.sampleRate / 1000.0));
    voices_->Options.UsePresetData = true;
    voices_->Options.MaxPolyphony = uint16_t(std::clamp(opt_.maxPolyphony, 1, 10000));
    voices_->Options.UseAudigyHolds = opt_.useAudigyHolds;
    voices_->Options.VelToLPFcConcave = opt_.velToLpfConcave;
    DefBankCC = opt_.defBankCC;
    voices_->DefBankCC = DefBankCC;

    const int32_t ppqn = song::MidiIO && song::MidiIO->PPQN > 0 ? song::MidiIO->PPQN : 96;
    samplesPerTickFactor = float(double(opt_.sampleRate) * (0.000001 / ppqn));
    samplesPerTick = float(Tempo0) * samplesPerTickFactor;
    samplesPerTickW = samplesPerTickWCtr = uint32_t(std::max(1.0, std::nearbyint(double(samplesPerTick))));
    VSTi_FrameStart = 0;

    ChannelHasNoteData.fill(false);
    ChannelLevels.Clear();
    for (auto& f : ChannelFile)
        f.Reset();

    bool anyTuning = false;
    for (int c : opt_.scaleTuning)
        anyTuning = anyTuning || c != 0;
    for (int t = 1; t <= song::NumTracks; ++t) {
        auto& tr = Tracks[t];
        tr.NotesPlaying = 0;
        tr.MaxNotesPlaying = 0;
        tr.VSTIEventsIx = -1;
        if (tr.ParentTrack != 0 && tr.Active && HasChannel(tr.MidiChnl) && tr.ParentTrack <= song::NumTracks)
            tr.Data = Tracks[tr.ParentTrack].Data;
        if (HasChannel(tr.MidiChnl))
            for (const auto& e : tr.Data)
                if (e.Ctrl == song::evNoteOn) {
                    ChannelHasNoteData[std::size_t(tr.MidiChnl)] = true;
                    break;
                }
        auto& vp = voices_->Tracks[std::size_t(t)];
        vp.NewVol = tr.NewVol;
        vp.NewPan = tr.NewPan;
        vp.PanSpreadType = tr.PanSpreadType;
        vp.PanSpreadAmountLeft = tr.PanSpreadAmountLeft;
        vp.LPFIlterAmount = tr.LPFIlterAmount;
        vp.VelDyn = tr.VelDyn;
        vp.PerfectPitch = tr.PerfectPitch;
        vp.HasTuningScale = anyTuning;
        for (int key = 0; key < 128; ++key)
            vp.TuningScale[std::size_t(key)] = float(opt_.scaleTuning[std::size_t(key % 12)]);
    }

    voices_->ResetControllers(-1);
    for (int t = 1; t <= song::NumTracks; ++t) {
        auto& tr = Tracks[t];
        const int ch = tr.MidiChnl;
        if (!HasChannel(ch)) continue;
        if (!tr.PanSpreadNoPan)
            voices_->SetChannelPan(t, ch, true, uint8_t(std::clamp(tr.DefPan + 64, 0, 127)));
        const float dv = float(tr.DefVol);
        voices_->SetController(voices_->CVolume, ch, true, 0, dv * dv / 16129.0f,
                               uint8_t(std::min<int>(tr.DefVol, 127)));
        voices_->VolumeTrack(t);
        if (!tr.VSTInstrument && !tr.AudioData)
            Presets[std::size_t(ch)] = tr.Progs.empty() ? nullptr : tr.Progs[0].PPreset;
    }

    polyphony = 0;
    MaxVoicesUsed = 0;
    maxLevelL = maxLevelR = 0;
    MaxLevelL = MaxLevelR = 0;
    EventDelay = 0;
    ChannelHasNoteData[0] = true;
    NextEvent = 0;
}

namespace {

// Maps and writes the buffers of the given channels of one lane (each channel's left and right
// rows of `block` floats, channel after channel), a run of neighbouring channels at a time. They
// are zeros already (calloc); the writing is what makes the pages real, in runs too short for the
// one request, and on virtual machines whose host backs a page only when it is first written.
void MapLaneBuffers(float* lane, std::size_t block, uint32_t channels)
{
    for (int c = 0; c < 32;) {
        if (!(channels >> c & 1u)) {
            ++c;
            continue;
        }
        int end = c + 1;
        while (end < 32 && (channels >> end & 1u))
            ++end;
        float* run = lane + std::size_t(c) * 2 * block;
        const std::size_t bytes = std::size_t(end - c) * 2 * block * sizeof(float);
        platform::PrefaultForWriting(run, bytes);
        std::memset(run, 0, bytes);
        c = end;
    }
}

} // namespace

void TRender::CreateVSTBuffers(bool full)
{
    if (plugins_.effects) plugins_.effects->Create(opt_.sampleRate, VSTBufferSize, OnWorkers());
    if (!full) return;
    const std::size_t block = VSTBufferSize;
    // Without workers, lanes 1 and up are rendered one after the other into lane 1's buffers.
    const std::size_t lanes = workerCount_ > 1 ? std::size_t(kVoiceLanes) : 2;
    const std::size_t floats = lanes * 32 * 2 * block + 16;
    FinishSetupOnWorkers(); // the buffers replaced may still be being mapped
    chnlMem_.reset(static_cast<float*>(std::calloc(floats, sizeof(float))));
    if (!chnlMem_) throw std::bad_alloc();
    // every lane's buffers start on a cache line of their own
    float* base = chnlMem_.get();
    base += (64 - reinterpret_cast<uintptr_t>(base) % 64) % 64 / sizeof(float);
    // The buffers a play writes are mapped now: a page first touched inside a job stalls its
    // thread there, and threads touching new pages at the same time stall each other for
    // milliseconds. Those of channels the tracks give no notes are left to the system (they read
    // as zeros): a song of one port never uses half of them. Live play may use any channel.
    uint32_t channels = ~0u;
    if (!LiveMode) {
        channels = 1u; // lane 0's buffers are the channels' own
        for (int c = 0; c < 32; ++c)
            if (ChannelHasNoteData[std::size_t(c)]) channels |= 1u << c;
    }
    // The workers map them while the engine thread opens the files and walks the song.
    StartOnWorkers([base, block, lanes, channels](int t, int threads) {
        for (std::size_t l = std::size_t(t); l < lanes; l += std::size_t(threads))
            MapLaneBuffers(base + l * 32 * 2 * block, block, l == 0 ? ~0u : channels);
    });
    fileScratch_.assign(2 * block, 0.0f);
    for (std::size_t l = 0; l < std::size_t(kVoiceLanes); ++l)
        for (std::size_t c = 0; c < 32; ++c) {
            laneOut_[l].L[c] = base + ((std::min(l, lanes - 1) * 32 + c) * 2) * block;
            laneOut_[l].R[c] = laneOut_[l].L[c] + block;
        }
    for (std::size_t c = 0; c < 32; ++c) {
        chnlBufL[c] = laneOut_[0].L[c];
        chnlBufR[c] = laneOut_[0].R[c];
    }
    VSTIx = 0;
}

bool TRender::OpenOutputFiles()
{
    std::string name = PlayingFromList        ? PlaylistOutputName(song::MidiIO->Filename, opt_.destFolder,
                                                                   opt_.arrPath, opt_.audioFolder)
                       : opt_.exactOutputName ? opt_.outAudioFileName
                                              : WithWavExtension(opt_.outAudioFileName);
    // What an earlier run that was killed left half written there goes now.
    platform::CleanStalePartials(platform::FolderOfFile(name));
    ChannelHasNoteData[0] = true;
    if (!opt_.separateChannelFiles) {
        toChannelFiles = false;
        return CreateFile(0, name);
    }
    std::vector<ChannelFileTrack> tracks;
    for (int t = 1; t <= song::NumTracks; ++t) {
        const auto& tr = Tracks[t];
        ChannelFileTrack ct;
        ct.channel = tr.MidiChnl;
        ct.hasEvents = !tr.Data.empty();
        ct.active = tr.Active;
        ct.play = tr.Play;
        ct.numNotes = tr.NumNotes;
        ct.hasVsti = bool(tr.VSTInstrument);
        ct.bus = plugins_.vst && HasChannel(tr.MidiChnl) ? plugins_.vst->ChannelBus(tr.MidiChnl) : 0;
        ct.vstiChannel = tr.MidiChnl;
        // An instrument shared by several tracks sounds on the channel of its first one.
        for (int u = 1; u < t && tr.VSTInstrument; ++u)
            if (Tracks[u].VSTInstrument == tr.VSTInstrument && Tracks[u].Active && !Tracks[u].Data.empty() &&
                HasChannel(Tracks[u].MidiChnl)) {
                ct.vstiChannel = Tracks[u].MidiChnl;
                break;
            }
        if (tr.VSTInstrument) ct.vstiName = host_->CurrentVstiName(t);
        if (!tr.Progs.empty())
            ct.bankFile = tr.Progs[0].Sf2Orig.empty() && tr.Progs[0].Sf2 ? tr.Progs[0].Sf2->FileName
                                                                         : tr.Progs[0].Sf2Orig;
        ct.presetName = host_->CurrentPresetName(t);
        tracks.push_back(ct);
        if (HasChannel(tr.MidiChnl))
            for (auto& e : Tracks[t].Data)
                if (e.Ctrl == song::evNoteOn) e.KeyIsDown = false;
    }
    std::array<bool, 32> writing{};
    std::array<std::array<bool, 32>, 32> others{};
    std::array<bool, 32> hasNotes{};
    const auto plan = PlanChannelFiles(tracks, {opt_.channelNumbersFromOne, opt_.longChannelFileNames}, name,
                                       writing, others, hasNotes);
    for (int c = 0; c < 32; ++c) {
        ChannelFile[std::size_t(c)].Writing = writing[std::size_t(c)];
        ChannelFile[std::size_t(c)].OtherChnls = others[std::size_t(c)];
        if (hasNotes[std::size_t(c)]) ChannelHasNoteData[std::size_t(c)] = true;
    }
    toChannelFiles = true;
    for (const auto& p : plan)
        if (!CreateFile(p.channel, p.name)) break;
    return false;
}

bool TRender::CreateFile(int channel, const std::string& fileName)
{
    auto& f = ChannelFile[std::size_t(channel)];
    f.FileName = fileName.empty() ? "Chnl " + std::to_string(channel) + ".wav" : fileName;
    f.WaveDataSize = 0;
    const uint32_t frameBytes = WavFrameBytes(WavBitDepth);
    SizeOfFileBuffer = VSTBufferSize * frameBytes;
    // The failure names the file and the reason; only a play to both goes on, to the speakers.
    auto fail = [&](const std::string& text, std::string why) {
        // The reason stands on a line of its own, as a sentence.
        if (!why.empty()) why[0] = char(std::toupper(static_cast<unsigned char>(why[0])));
        Report(true, text + f.FileName + "\r\n" + (why.empty() ? std::string("Unknown reason.") : why));
        waveOutFile = false;
        f.WaveFileOutOK = false;
        return false;
    };
    f.Buffer.assign(SizeOfFileBuffer, 0);
    if (AudioFileType == FileWav) {
        if (!f.WaveFileOutChannel.Open(f.FileName, WavBitDepth, opt_.sampleRate))
            return fail("Cannot create output wave file: ", f.WaveFileOutChannel.ErrorText());
    } else {
        f.Encoder = MakeWriter(AudioFileKind(AudioFileType));
        WriterSettings ws;
        ws.FileName = f.FileName;
        ws.SamplesPerSec = opt_.sampleRate;
        ws.BitsPerSample = WavBitDepth == WavBits24 ? 24 : 16;
        ws.Bitrate = uint32_t(BitRateFromItem(opt_.bitRateItem));
        ws.VbrPreset = opt_.vbrPreset;
        ws.StereoBuffer = f.Buffer.data();
        ws.KeepName = opt_.exactOutputName && !toChannelFiles;
        if (!f.Encoder || !f.Encoder->Prepare(ws)) {
            const std::string why = f.Encoder ? f.Encoder->ErrorText() : std::string();
            f.Encoder.reset();
            return fail("Cannot create output file: ", why);
        }
        f.FileName = f.Encoder->FileName();
    }
    f.WaveFileOutOK = true;
    outputNames_.push_back(f.FileName);
    return true;
}

bool TRender::OpenWaveOut()
{
    platform::WaveOut::Format fmt{opt_.sampleRate, 2, 16};
    int err;
    if (!opt_.alsaDevice.empty())
        err = waveOut_.Open(opt_.alsaDevice, fmt, VSTBufferSize, OutputBufferCount + 1);
    else
        err = waveOut_.Open(opt_.audioOutputPort < -1 ? -1 : opt_.audioOutputPort, fmt, VSTBufferSize,
                            OutputBufferCount + 1);
    if (err == platform::WaveOut::kDeviceAllocated) {
        Report(true, "Device already allocated");
        return false;
    }
    if (err != 0) {
        Report(true, "Could not open wave out device (Error " + std::to_string(err) + ")");
        return false;
    }
    lineBuffers_.assign(std::size_t(OutputBufferCount + 1) * VSTBufferSize * 2, 0);
    nextBuf = 0;
    return true;
}

} // namespace engine
