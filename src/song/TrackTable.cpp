#include "song/TrackTable.h"

#include "song/Markers.h"

namespace song {

void TrackInfoRec::ResetForOpen(int row)
{
    Zero();
    MidiChnl = -1;
    DefMidiChnl = -1;
    TrName = "Track " + std::to_string(row);
    OrigTrack = static_cast<uint16_t>(row);
    NewVol = 127;
    DefVol = 127;
    LPFIlterAmount = 255;
    PanSpreadAmountLeft = 100;
    PanSpreadAmountRight = 100;
    FineTune = 1.0f;
}

void ClearTrackTable()
{
    for (int r = Tracks.Low(); r <= Tracks.High(); ++r)
        Tracks[r].Zero();
    NumTracks = 0;
    NumMidiTracks = 0;
}

void ResetTracksForOpen()
{
    for (int r = Tracks.Low(); r <= Tracks.High(); ++r)
        Tracks[r].ResetForOpen(r);
    NumTracks = 0;
    NumMidiTracks = 0;
}

void ClearMarkerLists()
{
    lbMarkers.Clear();
    StartMarkers.Clear();
    StopMarkers.Clear();
}

} // namespace song
