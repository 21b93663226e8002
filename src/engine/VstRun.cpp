// The run's VST part: what the set-up tells it, and the note-offs of the instruments at the end of
// a song with the tail they render.
#include "engine/Render.h"

#include "engine/LivePlay.h"

#include "song/Common.h"

#include <cmath>

namespace engine {

void TRender::BeginVstRun()
{
    if (!plugins_.vst) return;
    VstRunSetup s;
    s.sampleRate = opt_.sampleRate;
    s.blockFrames = VSTBufferSize;
    s.toLine = waveOutLine;
    s.toFile = waveOutFile;
    s.mixedOutput = waveOutLine || !waveOutFile || !opt_.separateChannelFiles;
    s.preview = opt_.previewPlaying;
    s.keyboardMode = PlayMode.load() == PlayModes::PlayKeyboard;
    s.live = LiveMode;
    if (s.keyboardMode && plugins_.liveSources) s.focusedTrack = plugins_.liveSources->FocusedTrack();
    s.channelHasNoteData = ChannelHasNoteData;
    VoiceEngine* voices = voices_.get();
    s.trackVolume = [voices](int track) -> uint16_t {
        return track >= 0 && track < kMaxTracks
                   ? voices->Tracks[std::size_t(track)].NewVol.load(std::memory_order_relaxed)
                   : uint16_t(127);
    };
    s.plugInHung = [this](const std::string& plugIn) { PlugInHung(plugIn); };
    plugins_.vst->BeginRun(s);
    liveVst_ = LiveMode && plugins_.vst->HasInstruments();
}

// Every held key of the instruments gets its note-off. With renderTail, a song that ended by
// itself then renders on until the instruments are quiet (two quiet blocks) or for 5 s at most;
// a stop by the user ends that tail.
void TRender::NotesOffVSTInstruments(bool renderTail)
{
    if (!plugins_.vst || !plugins_.vst->HasInstruments() || host_->Terminating()) return;
    song::ods("NotesOffVSTInstruments");
    plugins_.vst->AllNotesOff();
    if (!renderTail || (!waveOutLine && !waveOutFile) || tailStop_.load() || StopRequested.load()) return;
    if (VSTIx > 0) {
        EventDelay = VSTBufferSize - VSTIx;
        PlayNotes_Complete();
    }
    const int maxBlocks = int(std::nearbyint(double(opt_.sampleRate) * 5.0 / double(VSTBufferSize)));
    int blocks = 0, quiet = 0;
    while (blocks < maxBlocks && !tailStop_.load() && !StopRequested.load()) {
        EventDelay = VSTBufferSize;
        PlayNotes_Complete();
        ++blocks;
        if (maxLevelL.load() + maxLevelR.load() < 2 && ++quiet >= 2) break;
    }
    song::ods(">>> done: NotesOffVSTInstruments %d", blocks);
}

} // namespace engine
