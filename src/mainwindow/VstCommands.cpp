/*
 * Commands that reroute tracks or change their VST instruments. After their checks they change the
 * track or channel table, then let a running rack rebuild, and report to Document() last, so the
 * report goes out when tables and rack already agree. The bus belongs to the MIDI channel and not
 * to the track, so tracks on one channel share one bus.
 */
#include "mainwindow/VstCommands.h"

#include "mainwindow/Assign.h"
#include "mainwindow/SongDocument.h"
#include "playback/vst/VstRack.h"
#include "song/TrackTable.h"

namespace mainwindow {

namespace {

using song::NumTracks;
using song::Tracks;

bool HasChannel(int track)
{
    return track >= 1 && track <= NumTracks && Tracks[track].MidiChnl >= 0 && Tracks[track].MidiChnl < 32;
}

// Makes no check of its own: callers test HasChannel first, because the channel indexes the table
// directly.
uint16_t& BusOf(int track)
{
    return playback::vst::BusRouting.MidiChnlToVSTBus[size_t(Tracks[track].MidiChnl)];
}

// A running engine takes up new instruments and chains at its next block.
void TellEngine()
{
    if (playback::vst::TVstRack* rack = playback::vst::VstRack) {
        rack->render.RebuildInstruments();
        rack->buses.NewVSTEffects();
    }
}

} // namespace

bool AssignTracksToBus(int bus, const std::vector<int>& selected)
{
    if (playback::vst::VstRack &&
        playback::vst::VstRack->buses.NotAllowedNow("Cannot change bus assignment now!"))
        return false;
    for (int t : selected) {
        if (!HasChannel(t) || BusOf(t) == bus) continue;
        for (int j = 1; j <= NumTracks; ++j) {
            const bool sameChannel = Tracks[j].MidiChnl == Tracks[t].MidiChnl;
            const bool sameInstrument =
                Tracks[t].VSTInstrument && Tracks[j].VSTInstrument == Tracks[t].VSTInstrument;
            // With bus 2, track 3 on channel 4 and track 7 on channel 9 playing the same
            // instrument, entries 4 and 9 both become 2, which also moves the other tracks of
            // channel 9.
            if ((sameChannel || sameInstrument) && HasChannel(j)) BusOf(j) = uint16_t(bus);
        }
    }
    TellEngine();
    Document().TrackChanged(kAllTracks, TrackValue::Bus);
    return true;
}

void RemoveVSTbus(int track)
{
    if (!HasChannel(track)) return;
    BusOf(track) = 0;
    TellEngine();
    Document().TrackChanged(track, TrackValue::Bus);
}

void RemoveVSTIfromTrack(int track)
{
    if (track < 1 || track > NumTracks || !Tracks[track].VSTInstrument) return;
    AssignHostInstance().CloseVstEditor(track);
    TellEngine();
    Document().TrackChanged(track, TrackValue::SoundSource);
}

void AssignInstrumentFromMenu(int row, int tag, int focusedTrack, bool assignToAll)
{
    playback::vst::TVstRack* rack = playback::vst::VstRack;
    if (!rack || row < 0 || focusedTrack < 1 || focusedTrack > NumTracks) return;
    rack->instruments.AssignVSTInstr(row, playback::vst::AssignSender::MenuItem, tag);
    // The copy has to follow AssignVSTInstr, since it spreads what the focused track holds after
    // that call.
    if (assignToAll && Tracks[focusedTrack].VSTInstrument)
        for (int t = 1; t <= NumTracks; ++t)
            if (t != focusedTrack && Tracks[t].MidiChnl == Tracks[focusedTrack].MidiChnl) {
                Tracks[t].VSTInstrument = Tracks[focusedTrack].VSTInstrument;
                Tracks[t].VSTIInstance = Tracks[focusedTrack].VSTIInstance;
            }
    Show_Preset(focusedTrack, -1);
    TellEngine();
    Document().TrackChanged(kAllTracks, TrackValue::SoundSource);
}

} // namespace mainwindow
