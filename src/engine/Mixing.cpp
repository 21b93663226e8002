// The block mixing chain: voices into the 32 channel buffers in sub-blocks up to the next event,
// then, for each full block, instruments, audio tracks, buses, channel files, effects, the main
// mix, the final gain with fade and metronome, and the hand-over to the sound card and the file.
#include "engine/Render.h"
#include "engine/FrameLoops.h"
#include "engine/Rounding.h"

#include "song/Common.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace engine {

namespace {

int32_t SaturateRound(float v)
{
    const double r = RoundHalfEven(double(v));
    return int32_t(std::clamp(r, -2147483648.0, 2147483647.0));
}

// A sample's level for the peak meters (the most negative sample counts as the largest).
int Magnitude(int32_t v)
{
    return v == INT32_MIN ? INT32_MAX : std::abs(v);
}

// Four samples at a time, for the loops the compiler would leave scalar.
typedef int32_t Four __attribute__((vector_size(16)));
typedef int16_t Four16 __attribute__((vector_size(8)));
typedef int16_t Eight __attribute__((vector_size(16)));

Four Magnitudes(Four v)
{
    typedef uint32_t Unsigned __attribute__((vector_size(16)));
    const Unsigned u = reinterpret_cast<Unsigned>(v); // negated without overflow
    const Four m = reinterpret_cast<Four>(v < 0 ? -u : u);
    return v == INT32_MIN ? Four{} + INT32_MAX : m;
}

Four Larger(Four a, Four b)
{
    return a > b ? a : b;
}

// Clamped to 16 bits.
Four16 To16(Four v)
{
    v = v < -32768 ? Four{} - 32768 : v;
    return __builtin_convertvector(v > 32767 ? Four{} + 32767 : v, Four16);
}

} // namespace

void TRender::PlayNotes_Complete(bool mayWait)
{
    while (!StopRequested.load(std::memory_order_relaxed) && EventDelay >= 1) {
        const uint32_t n = uint32_t(std::min<int64_t>(VSTBufferSize - VSTIx, EventDelay));
        bMax = VSTIx + n;
        EventDelay -= n;

        QueueSubBlock(VSTIx, bMax);

        VSTIx = bMax;
        if (VSTIx >= VSTBufferSize) {
            VSTIx = 0;
            FlushSpan();
            CompleteBlock(VSTBufferSize);
        }
    }
    if (!mayWait) FlushSpan();
}

// Voice end threshold: quiet voices end sooner under load when the card is listening.
float TRender::VoiceEndThreshold() const
{
    const int poly = polyphony.load(std::memory_order_relaxed);
    if (StoppedAtMark) return 0.01f;
    if (!waveOutLine && !testMode) return 0.001f;
    return poly < 20 ? 0.001f : poly <= 80 ? 0.01f : 0.05f;
}

void TRender::RenderSubBlock(uint32_t from, uint32_t to)
{
    QueueSubBlock(from, to);
    FlushSpan();
}

void TRender::QueueSubBlock(uint32_t from, uint32_t to)
{
    if (voices_->GuiCommandsPending()) {
        // the window's request comes after what is queued
        SettleVoices();
        voices_->DrainGuiCommands();
    }
    if (spanCount_ == kMaxSpanParts) FlushSpan();
    // the voice count it depends on changes only when a span is rendered
    if (spanCount_ == 0) voices_->MinWEnv = VoiceEndThreshold();
    voices_->FillModWheel(int(from), int(to));
    const int offsFrom = spanCount_ > 0 ? spanParts_[std::size_t(spanCount_ - 1)].offsTo : 0;
    spanParts_[std::size_t(spanCount_++)] = {int(from), int(to), offsFrom, voices_->QueuedEvents()};
}

void TRender::FlushSpan()
{
    if (spanCount_ == 0) return;
    const bool rendered = RenderLanes();
    voices_->QueuedEventsDone(spanParts_[std::size_t(spanCount_ - 1)].offsTo);
    spanCount_ = 0;
    if (!rendered) {
        // A worker did not answer: end the run rather than render on without it.
        workersFailed_ = true;
        StopRequested = true;
        return;
    }
    if (voices_->CleanUp()) voices_->CompactVoices();
    const int poly = voices_->VoicePolyphony() + (plugins_.vst ? plugins_.vst->HeldNotes() : 0);
    polyphony.store(poly, std::memory_order_relaxed);
    if (poly > MaxVoicesUsed.load(std::memory_order_relaxed))
        MaxVoicesUsed.store(poly, std::memory_order_relaxed);
}

// Nothing between the parts changes a channel's gains: one pass over the span steps them as the
// parts one by one would. Called once the channel's lanes are added up.
void TRender::ApplyChannelGain(int c, uint32_t from, uint32_t to)
{
    if (ChannelHasNoteData[std::size_t(c)] && PlayMode.load(std::memory_order_relaxed) != PlayModes::PlayKeyboard)
        voices_->ApplyChannelGain(c, chnlBufL[std::size_t(c)], chnlBufR[std::size_t(c)], int(from), int(to));
}

void TRender::SettleVoices()
{
    FlushSpan();
    voices_->ApplyQueuedEvents();
}

void TRender::CompleteBlock(uint32_t frames)
{
    if (plugins_.vst) {
        plugins_.vst->BeginBlock();
        plugins_.vst->AdvanceTime(frames);
        if (plugins_.vst->HasInstruments()) {
            plugins_.vst->ProcessInstruments(chnlBufL.data(), chnlBufR.data(), frames);
            VSTi_FrameStart += frames;
        }
    }
    if (HasAudioTracks) HandleAudioTracks(frames);
    uint32_t mergedIntoBus = 0;
    if (plugins_.vst && plugins_.vst->HasBusEffects()) {
        plugins_.vst->ProcessBusEffects(chnlBufL.data(), chnlBufR.data(), frames);
        mergedIntoBus = plugins_.vst->ChannelsMergedIntoBus();
    }
    if (toChannelFiles && waveOutFile) HandleChannelFiles(frames);
    if (waveOutLine.load(std::memory_order_relaxed)) HandleChannelVolumes(frames);

    // Channel effects, then the sum into channel 0's buffers (the main mix), then main effects.
    if (plugins_.effects) plugins_.effects->Process(1, chnlBufL[0], chnlBufR[0], frames);
    for (std::size_t c = 1; c < 32; ++c) {
        if (!ChannelHasNoteData[c] || (mergedIntoBus >> c & 1u)) continue; // heard through its bus
        if (plugins_.effects) plugins_.effects->Process(int(c) + 1, chnlBufL[c], chnlBufR[c], frames);
        // the channel is silent again once in the mix, for the next block (nothing reads it after this)
        AddAndClear(chnlBufL[0], chnlBufR[0], chnlBufL[c], chnlBufR[c], 0, frames);
        ClearFrames(c, frames, VSTBufferSize);
    }
    if (plugins_.effects) plugins_.effects->Process(0, chnlBufL[0], chnlBufR[0], frames);
    if (plugins_.vst && plugins_.vst->HasMainEffects())
        plugins_.vst->ProcessMainEffects(chnlBufL[0], chnlBufR[0], frames);

    HandleFinalOutput(frames);

    // the main mix, and the channels heard through their buses (the others were cleared as they went in)
    ClearFrames(0, 0, VSTBufferSize);
    for (std::size_t c = 1; c < 32; ++c)
        if (ChannelHasNoteData[c] && (mergedIntoBus >> c & 1u)) ClearFrames(c, 0, VSTBufferSize);

    const int l = maxLevelL.load(std::memory_order_relaxed), r = maxLevelR.load(std::memory_order_relaxed);
    if (l > MaxLevelL.load(std::memory_order_relaxed)) MaxLevelL.store(l, std::memory_order_relaxed);
    if (r > MaxLevelR.load(std::memory_order_relaxed)) MaxLevelR.store(r, std::memory_order_relaxed);
    if (LevelSkipCounter > 0) {
        --LevelSkipCounter;
    } else {
        if (!LiveMode) host_->BlockLevels(l, r);
        if (showVol_) showVol_->SetLevels(r, l); // right peak first
        if (testMode || waveOutFile) LevelSkipCounter = 5;
    }
}

void TRender::ClearFrames(std::size_t c, uint32_t from, uint32_t to)
{
    if (from >= to) return;
    std::memset(chnlBufL[c] + from, 0, (to - from) * sizeof(float));
    std::memset(chnlBufR[c] + from, 0, (to - from) * sizeof(float));
}

void TRender::HandleAudioTracks(uint32_t frames)
{
    for (auto& a : audioTracks_) {
        if (!a.active || !song::Tracks[a.track].Play) continue;
        float* L = chnlBufL[std::size_t(a.channel)];
        float* R = chnlBufR[std::size_t(a.channel)];
        const float gain = float(song::Tracks[a.track].NewVol) / 127.0f;
        const uint32_t fs = a.FrameBytes();
        auto s24 = [](const uint8_t* p) {
            const uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            int32_t v = int32_t(u / 256);
            if (v > 32767) v -= 65535;
            return float(v);
        };
        auto s16 = [](const uint8_t* p) {
            int16_t v;
            std::memcpy(&v, p, 2);
            return float(v);
        };
        auto f32 = [](const uint8_t* p) {
            float v;
            std::memcpy(&v, p, 4);
            return v * 32767.0f;
        };
        for (uint32_t i = 0; i < frames; ++i) {
            if (a.pos + fs > a.end) {
                a.active = false;
                break;
            }
            const uint8_t* p = a.pos;
            float l = 0, r = 0;
            switch (a.typ) {
            case 0:
                l = r = (float(p[0]) - 127.0f) * 256.0f;
                break;
            case 1:
                l = (float(p[0]) - 127.0f) * 256.0f;
                r = (float(p[1]) - 127.0f) * 256.0f;
                break;
            case 2:
                l = r = s16(p);
                break;
            case 3:
                l = s16(p);
                r = s16(p + 2);
                break;
            case 4:
                l = r = s24(p);
                break;
            case 5:
                l = s24(p);
                r = s24(p + 3);
                break;
            case 6:
                l = r = f32(p);
                break;
            default:
                l = f32(p);
                r = f32(p + 4);
                break;
            }
            L[i] += l * gain;
            R[i] += r * gain;
            a.pos += fs;
        }
    }
}

void TRender::HandleChannelFiles(uint32_t frames)
{
    const uint32_t fb = WavFrameBytes(WavBitDepth);
    for (std::size_t c = 0; c < 32; ++c) {
        auto& f = ChannelFile[c];
        if (!f.Writing || !f.WaveFileOutOK) continue;
        ConvertFrames(chnlBufL[c], chnlBufR[c], frames, WavBitDepth, f.Buffer.data() + std::size_t(wo) * fb);
        if (wo + frames >= VSTBufferSize) WriteFileBlock(f, VSTBufferSize);
    }
}

void TRender::WriteFileBlock(TChnlFile& f, uint32_t frames)
{
    const uint32_t bytes = frames * WavFrameBytes(WavBitDepth);
    bool ok;
    if (f.Encoder)
        ok = f.Encoder->WriteFrames(frames);
    else
        ok = f.WaveFileOutChannel.Write(f.Buffer.data(), bytes);
    if (!ok && !f.Encoder && f.WaveFileOutChannel.LimitReached()) {
        // The WAV sizes are 32-bit: keep what fits and end the run there.
        if (!limitReported_) {
            limitReported_ = true;
            Log("The output file reached the 4 GB limit of the WAV format; the render stops here");
        }
        StopRequested = true;
        return;
    }
    f.WaveDataSize += bytes;
    if (!ok && !outputFailed_) {
        // A full disk or a failing encoder ends the run; the file is removed at the end of play.
        outputFailed_ = true;
        StopRequested = true;
    }
}

void TRender::HandleFinalOutput(uint32_t frames)
{
    int peakL = 0, peakR = 0;
    if (const float g = gainRequest_.exchange(-1.0f, std::memory_order_relaxed); g >= 0 && !MidiFadeOutNow.Use)
        OutputGain = g;
    if (const int m = metronomeRequest_.exchange(0, std::memory_order_relaxed); m == 1 && MetronomePos == -2)
        MetronomePos = -1;
    else if (m == 2)
        MetronomePos = -2;
    const float masterL = MasterVolL.load(std::memory_order_relaxed);
    const float masterR = MasterVolR.load(std::memory_order_relaxed);
    float gL = OutputGain * masterL, gR = OutputGain * masterR;
    const bool metroAllowed = (waveOutLine || MetronomeToFile) && !LiveMode && plugins_.metronome.wave;
    const float metroVol = MetroVol.load(std::memory_order_relaxed);
    const float* mainL = chnlBufL[0];
    const float* mainR = chnlBufR[0];
    const bool toFile = waveOutFile && !toChannelFiles && ChannelFile[0].WaveFileOutOK;
    // Live play through the low-latency driver leaves the block in the first line buffer.
    const bool toLine = waveOutLine.load() && (waveOut_.IsOpen() || (UseASIO && !lineBuffers_.empty()));
    int16_t* line = toLine ? lineBuffers_.data() + std::size_t(nextBuf) * VSTBufferSize * 2 : nullptr;
    // File samples go through a float scratch pair, then one conversion per block.
    float* fl = toFile ? fileScratch_.data() : nullptr;
    float* fr = toFile ? fileScratch_.data() + VSTBufferSize : nullptr;

    // Without a fade or a click in the block the gains hold: the frames go through plain loops.
    const bool steady = !(MidiFadeOutNow.Use && OutputGain > 0) && !(metroAllowed && MetronomePos >= 0);
    if (steady) SteadyFrames(frames, mainL, mainR, gL, gR, line, fl, fr, peakL, peakR);
    for (uint32_t i = 0; !steady && i < frames; ++i) {
        if (MidiFadeOutNow.Use && OutputGain > 0) {
            if (MidiFadeOutNow.Ctr > 0) --MidiFadeOutNow.Ctr;
            if (MidiFadeOutNow.Ctr == 0) {
                if (MidiFadeOutNow.Ix < 1499 && !MidiFadeOutNow.Vols.empty()) {
                    ++MidiFadeOutNow.Ix;
                    OutputGain = MidiFadeOutNow.Vols[MidiFadeOutNow.Ix];
                }
                MidiFadeOutNow.Ctr = MidiFadeOutNow.Ctr0;
                gL = OutputGain * masterL;
                gR = OutputGain * masterR;
            }
        }
        float L = mainL[i] * gL, R = mainR[i] * gR;
        float click = 0;
        bool sounded = false;
        if (metroAllowed && i >= MetroSoundBufIx && MetronomePos >= 0) {
            click = plugins_.metronome.wave[MetronomePos] * metroVol;
            sounded = true;
            if (++MetronomePos >= plugins_.metronome.length) MetronomePos = -1;
            L += click;
            R += click;
        }
        const int32_t li = SaturateRound(L), ri = SaturateRound(R);
        peakL = std::max(peakL, Magnitude(li));
        peakR = std::max(peakR, Magnitude(ri));
        quietFrames_ = std::abs(int64_t(li)) + std::abs(int64_t(ri)) >= 2 ? 0 : quietFrames_ + 1;
        if (line) {
            line[2 * i] = int16_t(std::clamp(li, -32768, 32767));
            line[2 * i + 1] = int16_t(std::clamp(ri, -32768, 32767));
        }
        if (fl) {
            const float fg = NoVolumeCtrl ? OutputGain : gL;
            const float fgr = NoVolumeCtrl ? OutputGain : gR;
            const float fc = sounded && MetronomeToFile ? click : 0.0f;
            fl[i] = mainL[i] * fg + fc;
            fr[i] = mainR[i] * fgr + fc;
        }
        CountTickFrame();
    }
    maxLevelL.store(peakL, std::memory_order_relaxed);
    maxLevelR.store(peakR, std::memory_order_relaxed);
    MetroSoundBufIx = 0;

    if (toFile) {
        auto& f = ChannelFile[0];
        const uint32_t fb = WavFrameBytes(WavBitDepth);
        ConvertFrames(fl, fr, frames, WavBitDepth, f.Buffer.data() + std::size_t(wo) * fb);
    }
    if (waveOutFile) {
        wo += frames;
        framesToFile_ += frames;
        if (wo >= VSTBufferSize) {
            if (toFile) WriteFileBlock(ChannelFile[0], VSTBufferSize);
            wo = 0;
        }
    }
    if (line && !UseASIO) WriteLineBlock(frames);
}

// HandleFinalOutput's frames when the gains hold and no click sounds: the same samples for the card
// and the file, peaks, quiet count and tick clock, in short runs of loops without per-frame tests
// (the compiler turns them into vector code).
void TRender::SteadyFrames(uint32_t frames, const float* mainL, const float* mainR, float gL, float gR,
                           int16_t* line, float* fl, float* fr, int& peakL, int& peakR)
{
    constexpr uint32_t kRun = 64;
    int32_t li[kRun], ri[kRun];
    int64_t lastAudible = -1;
    int pl = peakL, pr = peakR;
    Four peaksL{}, peaksR{};
    for (uint32_t i0 = 0; i0 < frames; i0 += kRun) {
        const uint32_t n = std::min(kRun, frames - i0);
        RoundClampedRow(mainL + i0, gL, -2147483648.0, 2147483647.0, li, n);
        RoundClampedRow(mainR + i0, gR, -2147483648.0, 2147483647.0, ri, n);
        uint32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            Four l, r;
            std::memcpy(&l, li + j, sizeof l);
            std::memcpy(&r, ri + j, sizeof r);
            peaksL = Larger(peaksL, Magnitudes(l));
            peaksR = Larger(peaksR, Magnitudes(r));
        }
        for (; j < n; ++j) {
            pl = std::max(pl, Magnitude(li[j]));
            pr = std::max(pr, Magnitude(ri[j]));
        }
        for (uint32_t k = n; k-- > 0;)
            if (std::abs(int64_t(li[k])) + std::abs(int64_t(ri[k])) >= 2) {
                lastAudible = i0 + k;
                break;
            }
        if (!line) continue;
        int16_t* to = line + 2 * i0;
        for (j = 0; j + 4 <= n; j += 4) {
            Four l, r;
            std::memcpy(&l, li + j, sizeof l);
            std::memcpy(&r, ri + j, sizeof r);
            const Eight lr = __builtin_shufflevector(To16(l), To16(r), 0, 4, 1, 5, 2, 6, 3, 7);
            std::memcpy(to + 2 * j, &lr, sizeof lr);
        }
        for (; j < n; ++j) {
            to[2 * j] = int16_t(std::clamp(li[j], -32768, 32767));
            to[2 * j + 1] = int16_t(std::clamp(ri[j], -32768, 32767));
        }
    }
    for (int k = 0; k < 4; ++k) {
        pl = std::max(pl, peaksL[k]);
        pr = std::max(pr, peaksR[k]);
    }
    peakL = pl;
    peakR = pr;
    quietFrames_ = lastAudible >= 0 ? uint64_t(frames - 1 - lastAudible) : quietFrames_ + frames;
    if (fl) {
        const float fg = NoVolumeCtrl ? OutputGain : gL;
        const float fgr = NoVolumeCtrl ? OutputGain : gR;
        for (uint32_t i = 0; i < frames; ++i) {
            fl[i] = mainL[i] * fg + 0.0f; // as with a silent click: -0 comes out as +0
            fr[i] = mainR[i] * fgr + 0.0f;
        }
    }
    CountTickFrames(frames);
}

void TRender::WriteLineBlock(uint32_t frames)
{
    const int16_t* block = lineBuffers_.data() + std::size_t(nextBuf) * VSTBufferSize * 2;
    waveOut_.Write(nextBuf, block, frames);
    framesToLine_ += frames;
    nextBuf = (nextBuf + 1) % (OutputBufferCount + 1);
    // Wait until the buffer we fill next is free again: this paces the run in real time. The
    // workers sleep meanwhile rather than spin; the next sub-block wakes them.
    if (!waveOut_.IsDone(nextBuf)) neededWorkers_.store(1, std::memory_order_relaxed);
    waveOut_.WaitDone(nextBuf);
}

// Kept for the caller and logged: a run that did not keep up with the card is worth knowing of.
void TRender::NoteLineUnderruns()
{
    if (!waveOut_.IsOpen()) return;
    lineUnderruns_ = waveOut_.Underruns();
    if (lineUnderruns_ > 0)
        Log("The sound card ran dry " + std::to_string(lineUnderruns_) +
            " times: the rendering did not keep up");
}

void TRender::ResetLineOutput()
{
    if (!waveOut_.IsOpen()) return;
    // What the card still holds belongs to the old position: dropped, and the ring starts over.
    waveOut_.Reset();
    nextBuf = 0;
}

void TRender::LetLineRunOut()
{
    if (!waveOut_.IsOpen()) return;
    // Bounded, so a card left paused cannot hold the end of the run forever.
    const double queuedSeconds = double(OutputBufferCount + 1) * VSTBufferSize / opt_.sampleRate;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(int64_t(queuedSeconds * 2000) + 1000);
    for (uint32_t slot = 0; slot <= OutputBufferCount; ++slot)
        while (!waveOut_.IsDone(slot) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace engine
