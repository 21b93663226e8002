// Audio tracks of a song run: each track's WAV file is mapped into memory for the run and its
// samples are read straight from the mapping.
#include "engine/Render.h"

#include "platform/MappedFile.h"
#include "song/Common.h"

namespace engine {

void TRender::OpenAudioTracks()
{
    HasAudioTracks = false;
    audioTracks_.clear();
    for (int t = 1; t <= song::NumTracks; ++t) {
        auto& tr = song::Tracks[t];
        if (!tr.AudioData) continue;
        auto& a = *tr.AudioData;
        if (tr.MidiChnl < 0 || tr.MidiChnl > 31) continue;
        // Read-only: a file named by an arrangement is never created or written here.
        auto map = std::make_shared<platform::MappedFile>();
        if (!map->Open(a.FileName) || map->Size() <= a.HeaderSize) {
            const std::string text = "Could not open audio track " + a.FileName;
            if (PlayingFromList)
                Log(text);
            else
                Report(true, text);
            a.Active = false;
            continue;
        }
        ChannelHasNoteData[std::size_t(tr.MidiChnl)] = true;
        const uint8_t* start = map->Data() + a.HeaderSize;
        const uint64_t want = uint64_t(a.NumSmpls) * (a.Bits / 8) * a.Chnls;
        const uint64_t have = map->Size() - a.HeaderSize;
        // A header that promises more than the file holds is clamped to what exists.
        const uint8_t* end = start + std::min(want, have);
        a.MemFile = map;
        a.data = start;
        a.dataStop = end;
        a.Active = true;
        mappings_.push_back(map);
        audioTracks_.push_back({t, tr.MidiChnl, start, end, a.typ, true});
        HasAudioTracks = true;
    }
}

} // namespace engine
