#!/usr/bin/env python3
# Writes a dense 16-channel test song for the render benchmark: every 50 ms a chord of NOTES notes
# (default 4) on each channel, held 100..400 ms, for the given seconds (default 60). With the
# release tails of a General MIDI bank it reaches thousands of voices at once.
#
#   bench/dense_song.py OUT.mid [SECONDS] [NOTES]
#
# Pure standard library; the same arguments always give the same file.
import struct, sys

def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))

NOTES = int(sys.argv[3]) if len(sys.argv) > 3 else 4
def main():
    out = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    ppqn, tempo = 480, 500000             # 960 ticks per second
    tps = ppqn * 1000000 / tempo
    programs = [0, 48, 49, 52, 19, 89, 61, 73, 24, 0, 32, 40, 42, 56, 88, 91]
    seed = 12345
    def rnd(n):
        nonlocal seed
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        return (seed >> 8) % n
    events = []  # (tick, order, bytes)
    for ch, prog in enumerate(programs):
        if ch != 9:
            events.append((0, 0, bytes([0xC0 | ch, prog])))
        events.append((0, 0, bytes([0xB0 | ch, 7, 100])))
        events.append((0, 0, bytes([0xB0 | ch, 10, (ch * 37) % 128])))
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
    events.sort(key=lambda e: (e[0], e[1]))
    data = bytearray(b"\x00\xFF\x51\x03" + struct.pack(">I", tempo)[1:])
    last = 0
    for tick, _, ev in events:
        data += vlq(tick - last) + ev
        last = tick
    data += b"\x00\xFF\x2F\x00"
    with open(out, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ppqn))
        f.write(b"MTrk" + struct.pack(">I", len(data)) + data)

main()
