// The end of a song run: the song's data back as it was, the output files completed, devices
// closed and the run's buffers freed.
#include "engine/Render.h"

#include "song/Common.h"
#include "song/MidiIO.h"

namespace engine {

void TRender::CloseOutputFiles()
{
    const uint32_t fb = WavFrameBytes(WavBitDepth);
    // A batch song stopped before its end leaves no file, so the next batch renders it again
    // instead of taking the piece for a finished one.
    const bool cutShort = PlayingFromList && !lineRunsOut_ && !limitReported_;
    bool reported = false;
    for (std::size_t c = 0; c < ChannelFile.size(); ++c) {
        auto& f = ChannelFile[c];
        if (!f.WaveFileOutOK) {
            f.Reset();
            continue;
        }
        const bool used = toChannelFiles ? f.Writing : c == 0;
        bool ok = !outputFailed_ && Playing && !cutShort;
        if (cutShort) Log("Stopped before the end, not kept: " + f.FileName);
        if (used && ok && wo > 0) {
            const uint32_t bytes = wo * fb;
            if (f.Encoder)
                ok = f.Encoder->WriteFrames(wo);
            else
                ok =
                    f.WaveFileOutChannel.Write(f.Buffer.data(), bytes) || f.WaveFileOutChannel.LimitReached();
            f.WaveDataSize += bytes;
        }
        if (f.Encoder) {
            ok = ok && f.Encoder->Done();
            if (!ok) f.Encoder->Abort();
        } else if (ok) {
            ok = f.WaveFileOutChannel.Finish();
        } else {
            f.WaveFileOutChannel.Abandon();
        }
        // A file that failed is named once with its reason ("no space left on device"); the
        // other files of a failed run go without a message of their own.
        const std::string why = f.Encoder ? f.Encoder->ErrorText() : f.WaveFileOutChannel.ErrorText();
        const bool runFailed = Playing && !cutShort;
        if (!ok && (!why.empty() || (runFailed && !reported))) {
            Report(true, "Could not write the output file " + f.FileName + (why.empty() ? "" : ": " + why));
            reported = true;
        }
        if (!ok && runFailed) outputFailed_ = true;
        f.WaveFileOutOK = false;
        f.Encoder.reset();
        f.Buffer.clear();
        f.Buffer.shrink_to_fit();
    }
    wo = 0;
    if (AudioFileType != FileWav) UnloadEncoderLibraries();
}

void TRender::FinishMidiFile()
{
    // The song's times are put back on every path, a refused or failed run included.
    if (!shiftUndone_) {
        ShiftTrackTimes(-int64_t(list_.initialSilence));
        shiftUndone_ = true;
    }
    StopDisplayThreads(); // a run that ended outside the dispatch loop
    // What was captured is kept on every path, the program's close included.
    FinishRecording();
    if (LyricsDisplay* lyrics = Lyrics()) lyrics->Clear();
    if (host_->Terminating() || !Playing) {
        CloseOutputFiles();
        if (plugins_.vst) plugins_.vst->EndRun();
        return;
    }
    if (voices_)
        for (int s = 0; s <= voices_->LastNote(); ++s)
            if (auto* v = voices_->Voice(s)) voices_->ReleaseVoice(*v, false);
    if (plugins_.vst) {
        plugins_.vst->PurgeTails();
        plugins_.vst->EndRun();
    }
    StopRequested = true;
    if (plugins_.midiOut) {
        for (int t = 1; t <= song::NumTracks; ++t) {
            const auto& tr = song::Tracks[t];
            if (tr.MidiOutPort > 0 && plugins_.midiOut->IsOpen(tr.MidiOutPort) && tr.MidiChnl >= 0)
                for (uint8_t cc : {120, 121, 122, 123})
                    plugins_.midiOut->Send(tr.MidiOutPort, uint8_t(0xB0 + (tr.MidiChnl & 15)), cc, 0);
        }
        plugins_.midiOut->CloseAll();
    }
    PlaybackPaused = false;

    if (waveOut_.IsOpen()) {
        lineFramesPlayed_ = waveOut_.FramesPlayed();
        NoteLineUnderruns();
        waveOut_.Reset();
        waveOut_.Close();
    }
    CloseOutputFiles();
    lineBuffers_.clear();

    song::MidiIO->BarSize = uint16_t(BeatsPerBar0);
    song::FirstTempo = Tempo0;
    SetTempo(Tempo0);

    for (auto& e : list_.events)
        if (e.WTR && voices_) voices_->FreeVoiceList(e.WTR);
    list_.events.clear();
    list_.events.shrink_to_fit();
    Playing = false;

    for (int t = 1; t <= song::NumTracks; ++t) {
        auto& tr = song::Tracks[t];
        tr.VSTIEventsIx = -1;
        if (tr.MidiChnl >= 0 && !tr.AudioData && !tr.VSTInstrument &&
            std::size_t(t) < list_.savedCurrProg.size())
            tr.currProg = list_.savedCurrProg[std::size_t(t)];
    }
    audioTracks_.clear();
    mappings_.clear();
    if (plugins_.effects) plugins_.effects->Free();
    Presets.fill(nullptr);
    StopWorkers();
    MidiFadeOutNow.Vols.clear();
    PlaybackEnded = false;
}

} // namespace engine
