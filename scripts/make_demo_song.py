#!/usr/bin/python3
"""Writes data/demo.mid: the short song the program opens on its first run.

Four bars in C major at 100 BPM, format 1: a conductor track (tempo, time and key
signature), a piano melody on channel 1, a bass line on channel 2 and drums on channel 10.
"""
import sys
from pathlib import Path

import mido

PPQN = 480
BAR = 4 * PPQN


def notes_track(name, channel, program, notes, volume=100, pan=64):
    """notes: (start tick, key, length in ticks, velocity), any order."""
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("track_name", name=name, time=0))
    track.append(mido.Message("control_change", channel=channel, control=7, value=volume, time=0))
    track.append(mido.Message("control_change", channel=channel, control=10, value=pan, time=0))
    if program is not None:
        track.append(mido.Message("program_change", channel=channel, program=program, time=0))
    events = []
    for start, key, length, velocity in notes:
        events.append((start, 1, mido.Message("note_on", channel=channel, note=key, velocity=velocity)))
        events.append((start + length, 0, mido.Message("note_off", channel=channel, note=key, velocity=0)))
    events.sort(key=lambda e: (e[0], e[1]))  # note-offs before note-ons at the same tick
    now = 0
    for tick, _, msg in events:
        track.append(msg.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=0))
    return track


def conductor():
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("track_name", name="Corvalune2 demo", time=0))
    track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(100), time=0))
    track.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    track.append(mido.MetaMessage("key_signature", key="C", time=0))
    track.append(mido.MetaMessage("marker", text="Start of tune", time=0))
    track.append(mido.MetaMessage("end_of_track", time=4 * BAR))
    return track


def melody():
    q, e = PPQN, PPQN // 2
    line = [  # (key, length) per bar, one bar per chord: C, Am, F, G -> C
        [(64, q), (67, q), (72, q), (67, q)],
        [(69, q), (72, e), (71, e), (69, q), (64, q)],
        [(65, q), (69, q), (72, e), (74, e), (72, q)],
        [(71, q), (74, q), (72, 2 * q)],
    ]
    notes, t = [], 0
    for bar in line:
        for key, length in bar:
            notes.append((t, key, length - 20, 90))
            t += length
    return notes


def bass():
    roots = [36, 33, 41, 43]
    notes = []
    for bar, root in enumerate(roots):
        for beat in range(4):
            key = root if beat % 2 == 0 else root + 7
            notes.append((bar * BAR + beat * PPQN, key, PPQN - 40, 100))
    return notes


def drums():
    kick, snare, hat = 36, 38, 42
    notes = []
    for bar in range(4):
        for eighth in range(8):
            t = bar * BAR + eighth * PPQN // 2
            notes.append((t, hat, PPQN // 4, 70 if eighth % 2 else 90))
            if eighth in (0, 4):
                notes.append((t, kick, PPQN // 4, 110))
            if eighth in (2, 6):
                notes.append((t, snare, PPQN // 4, 100))
    notes.append((4 * BAR - PPQN, 49, PPQN, 100))  # crash on the last beat
    return notes


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "data" / "demo.mid"
    song = mido.MidiFile(type=1, ticks_per_beat=PPQN)
    song.tracks.append(conductor())
    song.tracks.append(notes_track("Piano", 0, 0, melody(), volume=100, pan=70))
    song.tracks.append(notes_track("Bass", 1, 33, bass(), volume=96, pan=58))
    song.tracks.append(notes_track("Drums", 9, None, drums(), volume=110))
    out.parent.mkdir(parents=True, exist_ok=True)
    song.save(out)
    print(f"{out}: {len(song.tracks)} tracks, {song.length:.1f} s")


if __name__ == "__main__":
    main()
