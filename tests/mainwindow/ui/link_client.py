#!/usr/bin/env python3
"""Another program talking to the running Corvalune2 over its instance socket.

Usage: link_client.py SOCKET SONG
Sends each message other programs may send and a set of hostile frames, one connection each,
and prints one line per frame: its name and the answer (an integer) or "refused" when the
program closed the connection without answering.
"""
import socket
import struct
import sys
import time


def frame(msg, wparam=0, lparam=0, text=b""):
    return struct.pack("<IiiI", msg, wparam, lparam, len(text)) + text


def send(path, data, pause_after=None, close_early=False):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(10)
    try:
        s.connect(path)
    except OSError as e:
        return "unreachable:" + type(e).__name__
    try:
        s.sendall(data)
        if pause_after is not None:
            time.sleep(pause_after)
        if close_early:
            s.close()
            return "closed"
        reply = b""
        while len(reply) < 4:
            chunk = s.recv(4 - len(reply))
            if not chunk:
                break
            reply += chunk
    except OSError:
        reply = b""
    finally:
        s.close()
    if len(reply) == 4:
        return str(struct.unpack("<i", reply)[0])
    return "refused"


def main():
    path, song = sys.argv[1], sys.argv[2].encode("utf-8")
    cases = [
        ("query", frame(1043)),
        ("startplay_file", frame(1042, 1)),
        ("atom", frame(1053, 1, 0, song)),
        ("pending_page9", frame(1040, 999, 9)),
        ("showlevels", frame(1056, 5, 5)),
        # Hostile frames.
        ("startplay_7", frame(1042, 7)),
        ("startfile_from_outside", frame(1041)),
        ("unknown", frame(9999)),
        ("pending_negative_track", frame(1040, -1, 0)),
        ("query_with_text", frame(1043, 0, 0, b"x")),
        ("bad_utf8", frame(1053, 1, 0, b"/tmp/\xff\xfe.mid")),
        ("nul_in_text", frame(1053, 1, 0, b"/tmp/a\x00b.mid")),
        ("huge_length", struct.pack("<IiiI", 1053, 1, 0, 0x7FFFFFFF)),
        ("trailing_bytes", frame(1043) + b"junk"),
        ("too_many_chars", frame(1053, 1, 0, b"a" * 1001)),
        ("lying_length", struct.pack("<IiiI", 1053, 1, 0, 100) + b"short"),
    ]
    for name, data in cases:
        print(name, send(path, data), flush=True)
    print("short_header", send(path, b"\x13\x04\x00", close_early=True), flush=True)
    print("query_again", send(path, frame(1043)), flush=True)


if __name__ == "__main__":
    main()
