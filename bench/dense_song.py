#!/usr/bin/env python3
# Writes a dense 16-channel test song for the render benchmark: every 50 ms a chord of NOTES notes
# (default 4) on each channel, held 100..400 ms, for the given seconds (default 60). With the
# release tails of a General MIDI bank it reaches thousands of voices at once.
#
#   bench/dense_song.py OUT.mid [SECONDS] [NOTES]
#
# Pure standard library; the same arguments always give the same file.
import sys
from midi_song import channel_setup, write_song

NOTES = int(sys.argv[3]) if len(sys.argv) > 3 else 4
def main():
    out = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    ppqn, tempo = 480, 500000             # 960 ticks per second
    tps = ppqn * 1000000 / tempo
    seed = 12345
    def rnd(n):
        nonlocal seed
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        return (seed >> 8) % n
    events = channel_setup()  # (tick, order, bytes)
    step = 0.05
    t = 0.0
    while t < seconds:
        for ch in range(16):
            for k in range(NOTES):
                key = 35 + rnd(47) if ch == 9 else 36 + rnd(60)
                vel = 60 + rnd(50)
                dur = 0.1 + rnd(300) / 1000.0
                on = int(round((t + 0.5) * tps))
                off = int(round((t + 0.5 + dur) * tps))
                events.append((on, 2, bytes([0x90 | ch, key, vel])))
                events.append((off, 1, bytes([0x80 | ch, key, 0])))
        t += step
    write_song(out, events, ppqn, tempo)

main()
