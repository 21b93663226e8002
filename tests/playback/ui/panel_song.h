#pragma once
// A small song in the song model for the panel tests: bars of 4/4 at 120 bpm (PPQN 96, every beat
// half a second, 22050 samples), one note on every beat, with optional markers.
#include "song/Markers.h"
#include "song/MidiIO.h"
#include "song/TrackTable.h"
#include "support/SmfBuilder.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

inline void LoadPanelSong(int bars, const std::vector<std::pair<std::string, int32_t>>& markers = {})
{
    testsupport::SmfBuilder smf(1, 96);
    smf.AddTrack().Tempo(0, 500000);
    auto& t = smf.AddTrack();
    for (int beat = 0; beat < 4 * bars; ++beat)
        t.NoteOn(beat == 0 ? 0 : 1, 0, 60, 90).NoteOff(95, 0, 60);
    song::ResetTracksForOpen();
    song::MidiIO = std::make_shared<song::TMidiIO>();
    const testsupport::Bytes b = smf.Build();
    song::MidiIO->ReadFromMemory("panel.mid", b.data(), b.size(), true);
    song::MidiIO->AnalyzeTracks(0);
    song::FirstTempo = 500000;
    song::StartMarkerLists();
    for (const auto& [name, tick] : markers) {
        song::StartMarkers.Add(name, tick);
        song::StopMarkers.Add(name, tick);
    }
    song::PlayStartTick = 0;
    song::PlayStopTick = 0;
}
