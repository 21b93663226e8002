# What the benchmark's song generators share: the channels' programs, volumes and pans at the
# start, and writing a one-track Standard MIDI File from (tick, order, bytes) events.
import struct

PROGRAMS = [0, 48, 49, 52, 19, 89, 61, 73, 24, 0, 32, 40, 42, 56, 88, 91]

def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))

def channel_setup():
    """Program, volume and pan of the 16 channels at tick 0 (channel 10 keeps its drum kit)."""
    events = []
    for ch, prog in enumerate(PROGRAMS):
        if ch != 9:
            events.append((0, 0, bytes([0xC0 | ch, prog])))
        events.append((0, 0, bytes([0xB0 | ch, 7, 100])))
        events.append((0, 0, bytes([0xB0 | ch, 10, (ch * 37) % 128])))
    return events

def write_song(out, events, ppqn, tempo):
    """Events at one tick are written in the order of their second field."""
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
