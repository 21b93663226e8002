/*
 * Appends rows to the global track table for channels played by live input and later takes them
 * off again. The caller notes both track counts before the first addition and hands them back:
 * AddTempMidiTrack looks for a channel only in the rows up to that count, and RemoveTempTracks
 * clears what lies above it. Temporary rows therefore stay in one block at the end of the table
 * until they are removed.
 */
#include "mainwindow/LiveTracks.h"

#include "banks/Overrides.h"
#include "banks/Sf2Pool.h"
#include "banks/Sf2Riff.h"
#include "song/Common.h"
#include "song/SongHost.h"
#include "song/TrackTable.h"

#include <algorithm>

namespace mainwindow {

using song::Tracks;

int LiveInputChannelCount(int port0, int port1)
{
    return port0 != -1 && port1 != -1 && port0 != port1 ? 32 : 16;
}

bool AddTempMidiTrack(int channel, int savedNumTracks)
{
    // Rows added earlier in the same session lie above savedNumTracks and are not looked at, so a
    // second call for one channel would add a second row.
    for (int t = 1; t <= std::min(savedNumTracks, song::NumTracks); ++t)
        if (Tracks[t].MidiChnl == channel) return false;
    if (song::NumTracks >= song::MaxTracks) {
        song::Info("The track table is full: channel " + std::to_string(channel) + " gets no track for MIDI input");
        return false;
    }
    const int row = ++song::NumTracks;
    ++song::NumMidiTracks;
    auto& tr = Tracks[row];
    tr.Zero();
    tr.TrName = "Track for Midi Chnl " + std::to_string(channel);
    tr.NumNotes = 1;
    tr.MidiOutPort = 0;
    tr.MidiChnl = tr.DefMidiChnl = int8_t(channel);
    tr.OrigTrack = uint16_t(row);
    // Channels 9 and 25 are the tenth channel of each block of 16 (25 = 16 + 9); they start in
    // bank 128, the percussion bank of SoundFont files.
    tr.DefBank = channel == 9 || channel == 25 ? 128 : 0;
    tr.DefPreset = 0;
    tr.altBank = tr.DefBank;
    tr.altPreset = tr.DefPreset;
    tr.NewVol = tr.DefVol = 127;
    tr.DefPlay = tr.Play = tr.Active = tr.DefActive = true;
    tr.FineTune = 1.0f;
    song::TrackDataRec program;
    program.When = 0;
    program.Chnl = int8_t(channel);
    program.Ctrl = song::evProgram;
    program.Note = tr.DefPreset;
    program.Vel = 0;
    tr.Data = {program};

    song::TProgsRec prog;
    std::string file;
    prog.Sf2Orig = banks::Sf2Overrides().GetSfOverride(file, row) && !file.empty() ? file : banks::DefaultSf2File;
    if (banks::Sf2Pool && !prog.Sf2Orig.empty()) prog.Sf2 = banks::Sf2Pool->GetSF(prog.Sf2Orig, false);
    if (!prog.Sf2 && banks::DefaultSf2 && prog.Sf2Orig == banks::DefaultSf2File) prog.Sf2 = banks::DefaultSf2;
    prog.DefBank = tr.DefBank;
    prog.DefPreset = tr.DefPreset;
    prog.ArrBank = tr.altBank;
    prog.ArrPreset = tr.altPreset;
    // Find_Preset works on this separate pointer, so a bank it leaves there is taken over only
    // when the two lookups above found none.
    std::shared_ptr<banks::TSf2Riff> bank = prog.Sf2;
    song::Host().Find_Preset(row, bank, tr.altPreset, tr.altBank, true, false, prog.PPreset, true);
    if (!prog.Sf2) prog.Sf2 = bank;
    tr.Progs = {prog};
    tr.numProgs = 1;
    song::ods("NT=%d MC=%d SF=%s %d:%d", row, channel, prog.Sf2Orig.c_str(), int(tr.altPreset), int(tr.altBank));
    song::Host().CreateTrackBar(row);
    return true;
}

void RemoveTempTracks(int savedMidiTracks, int savedNumTracks)
{
    // The loop runs to the current NumTracks, so the rows must be cleared before the counts are
    // lowered.
    for (int t = savedNumTracks + 1; t <= song::NumTracks; ++t)
        Tracks[t].ResetForOpen(t);
    song::NumMidiTracks = savedMidiTracks;
    song::NumTracks = savedNumTracks;
}

} // namespace mainwindow
