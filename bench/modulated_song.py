#!/usr/bin/env python3
# Writes a dense 16-channel test song with the controllers real songs move: on every channel
# CHORDS chords a beat (default 2) of NOTES notes each (default 8), held by the sustain pedal until
# the next beat, and per beat a pitch bend and a modulation-wheel sweep (four steps up from 0, so
# the vibrato's depth keeps changing). 120 beats a minute, for the given seconds (default 20).
#
#   bench/modulated_song.py OUT.mid [SECONDS] [both|bend|wheel|none] [NOTES] [CHORDS]
#
# The controllers argument keeps only some of them: the same notes with pitch bends alone, the mod
# wheel alone, or neither (the pedal always plays). Pure standard library; the same arguments
# always give the same file.
import sys
from midi_song import channel_setup, write_song

class Rng:
    def __init__(self, seed):
        self.seed = seed
    def __call__(self, n):
        self.seed = (self.seed * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.seed >> 8) % n

def main():
    if len(sys.argv) < 2:
        sys.exit("usage: modulated_song.py OUT.mid [SECONDS] [both|bend|wheel|none] [NOTES] [CHORDS]")
    out = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
    kind = sys.argv[3] if len(sys.argv) > 3 else "both"
    notes = int(sys.argv[4]) if len(sys.argv) > 4 else 8
    chords = int(sys.argv[5]) if len(sys.argv) > 5 else 2
    if kind not in ("both", "bend", "wheel", "none"):
        sys.exit("the controllers are one of both, bend, wheel, none")
    bends = kind in ("both", "bend")
    wheel = kind in ("both", "wheel")
    ppqn, tempo = 480, 500000  # a beat is half a second
    rnd = Rng(4242)    # the notes
    bend = Rng(777)    # the bends: the notes stay the same whatever the controllers
    # (tick, order, bytes): at one tick pedal up, note-offs, controllers, pedal down, note-ons
    events = channel_setup()
    beats = int(seconds * 2)
    start = ppqn  # one beat of silence first
    for b in range(beats):
        t0 = start + b * ppqn
        for ch in range(16):
            events.append((t0, 0, bytes([0xB0 | ch, 64, 0])))
            events.append((t0 + 1, 3, bytes([0xB0 | ch, 64, 127])))
            if bends:
                v = 8192 + (bend(8193) - 4096)
                events.append((t0 + ppqn // 3 + ch, 2, bytes([0xE0 | ch, v & 0x7F, v >> 7])))
            if wheel:
                for s in range(4):
                    events.append((t0 + s * ppqn // 4 + ch, 2, bytes([0xB0 | ch, 1, s * 42])))
            for c in range(chords):
                on = t0 + c * ppqn // chords
                for k in range(notes):
                    key = 35 + rnd(47) if ch == 9 else 36 + rnd(60)
                    dur = 20 + rnd(100)
                    events.append((on, 4, bytes([0x90 | ch, key, 60 + rnd(50)])))
                    events.append((on + dur, 1, bytes([0x80 | ch, key, 0])))
    end = start + beats * ppqn
    for ch in range(16):
        events.append((end, 0, bytes([0xB0 | ch, 64, 0])))
    write_song(out, events, ppqn, tempo)

main()
