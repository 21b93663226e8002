#pragma once
// The temporary tracks of live MIDI input: every channel the input ports play and no track of
// the song uses gets a track with the default sound while the mode is on; they are removed when
// it goes off, and the song's tracks are as they were.
namespace mainwindow {

// Channels the input plays: 32 when both ports are chosen and differ, else 16.
int LiveInputChannelCount(int port0, int port1);
// Adds the temporary track of a channel (0..31) unless one of the tracks up to savedNumTracks
// already plays it. True when a track was added; false also when the table is full.
bool AddTempMidiTrack(int channel, int savedNumTracks);
// Removes the rows above the saved counts and restores the counts.
void RemoveTempTracks(int savedMidiTracks, int savedNumTracks);

} // namespace mainwindow
