#include "mainwindow/TrackRows.h"

#include "song/TrackTable.h"

#include <string>

namespace mainwindow {

using song::NumMidiTracks;
using song::NumTracks;
using song::Tracks;

int FindFreeMidiChannel(int mode)
{
    const int first = mode == 2 ? 16 : 0;
    for (int ch = first; ch <= 31; ++ch) {
        bool used = false;
        for (int t = 1; t <= NumTracks && !used; ++t)
            used = Tracks[t].MidiChnl == ch;
        if (!used) return ch;
    }
    return -1;
}

void CreateLayerTrack(int newTrack, int parent, int chnl)
{
    if (newTrack < 1 || newTrack > song::MaxTracks || parent < 1 || parent > song::MaxTracks ||
        newTrack == parent)
        return;
    song::TrackInfoRec layer = Tracks[parent];
    layer.Data.clear();
    layer.UndoData.clear();
    layer.AudioData.reset();
    layer.TrName = "Layer for track " + std::to_string(parent);
    layer.FineTune = 1.0f;
    layer.OrigTrack = static_cast<uint16_t>(newTrack);
    for (song::TProgsRec& p : layer.Progs) {
        p.Sf2.reset();
        p.PPreset = nullptr;
    }
    layer.ParentTrack = static_cast<uint16_t>(parent);
    layer.MidiChnl = layer.DefMidiChnl = static_cast<int8_t>(chnl);
    layer.MidiOutPort = 0;
    layer.VSTInstrument = nullptr;
    layer.DefPlay = layer.Play = layer.Active = layer.DefActive = true;
    layer.Selected = false;
    if (layer.currProg >= layer.Progs.size()) layer.currProg = 0;
    layer.numProgs = static_cast<uint16_t>(layer.Progs.size());
    Tracks[newTrack] = std::move(layer);
}

int AddEmptyMidiTrack()
{
    if (NumTracks >= song::MaxTracks) return 0;
    ++NumTracks;
    ++NumMidiTracks;
    int n = NumMidiTracks;
    for (int t = NumMidiTracks - 1; t >= 1; --t)
        if (Tracks[t].NumNotes > 0) {
            n = t + 1;
            break;
        }
    for (int r = NumTracks; r > n; --r) {
        Tracks[r] = std::move(Tracks[r - 1]);
        Tracks[r].OrigTrack = static_cast<uint16_t>(r);
    }
    song::TrackInfoRec& t = Tracks[n];
    t.Zero();
    t.MidiChnl = -1;
    int ch = FindFreeMidiChannel(0);
    t.OrigTrack = static_cast<uint16_t>(n);
    t.MidiChnl = t.DefMidiChnl = static_cast<int8_t>(ch);
    t.Play = t.Active = t.DefPlay = t.DefActive = t.HasProgChange = true;
    t.NewVol = t.DefVol = 127;
    t.FineTune = 1.0f;
    t.LPFIlterAmount = 255;
    t.PanSpreadAmountLeft = t.PanSpreadAmountRight = 100;
    return n;
}

} // namespace mainwindow
