#!/usr/bin/python3
"""Compares a MIDI file with the copy our writer saved of it, read by an independent parser (mido).

usage: same_song.py ORIGINAL SAVED
       same_song.py --usable FILE
Prints one line per difference and exits 1 when there is any, 0 when the songs are the same.
With --usable it exits 0 when FILE is a song to compare, else 2 with the reason: files the parser
refuses, format 2 (the program joins its sequences into one song), and files whose bytes the
program reads differently by design (system common and real-time bytes inside a track, data bytes
running on after a meta event).

The copy may differ only where the program changes a song on purpose:
  - lyrics are written as text events; cue points and channel prefixes are not written;
  - a note-off that ends no sounding note may be gone (never moved to another key or time);
  - a program change 0 at tick 0 may be added on a channel that had none at that time;
  - a file above 1024 ticks per quarter is saved at 1024 (every delta scaled and rounded);
  - a format-0 file comes back as format 1 with a track per channel (tracks are compared merged).
Everything else must be equal: every channel event, system-exclusive data and meta event with its
bytes and time, and the length of each track (its end-of-track time).
"""
import collections
import sys

import mido

DROPPED_METAS = {'cue_marker', 'channel_prefix'}
# Messages a MIDI file cannot hold (system common and real-time bytes inside a track).
NOT_IN_FILES = {'quarter_frame', 'songpos', 'song_select', 'tune_request', 'clock', 'start',
                'continue', 'stop', 'active_sensing', 'reset'}


def track_events(track, scale):
    """(tick, message) pairs of a track and its end-of-track tick."""
    tick = 0
    out = []
    end = 0
    for msg in track:
        delta = msg.time
        if scale != 1.0 and delta:
            delta = round(delta * scale)  # halves to even, per delta
        tick += delta
        if msg.type == 'end_of_track':
            end = tick
            break
        out.append((tick, msg))
    return out, end


def normal(msg):
    """A comparable form of a message, or None when it is not compared."""
    t = msg.type
    if t in DROPPED_METAS or t in NOT_IN_FILES:
        return None
    if t == 'note_on' and msg.velocity == 0:
        return ('note_off', ('channel', msg.channel), ('note', msg.note), ('velocity', 0))
    if t == 'lyrics':
        t = 'text'
    if msg.is_meta:
        if t in ('text', 'copyright', 'track_name', 'instrument_name', 'marker'):
            text = msg.name if t in ('track_name', 'instrument_name') else msg.text
            return (t, text.encode('latin-1'))
        if t == 'sequencer_specific' or t == 'unknown_meta':
            return (t, bytes(msg.data))
        return (t,) + tuple(sorted((k, v) for k, v in vars(msg).items() if k not in ('type', 'time')))
    if t == 'sysex':
        return (t, bytes(msg.data))
    d = vars(msg)
    return (t,) + tuple(sorted((k, v) for k, v in d.items() if k not in ('type', 'time')))


def without_orphan_note_offs(events):
    sounding = collections.Counter()
    out = []
    for tick, n in events:
        if n[0] == 'note_on':
            sounding[(n[1], n[2])] += 1
        elif n[0] == 'note_off':
            key = (n[1], n[2])
            if sounding[key] == 0:
                continue  # ends nothing: may be dropped
            sounding[key] -= 1
        out.append((tick, n))
    return out


def song(path):
    m = mido.MidiFile(path)
    scale = 1024.0 / m.ticks_per_beat if m.ticks_per_beat > 1024 else 1.0
    merged = []
    ends = []
    for number, track in enumerate(m.tracks):
        events, end = track_events(track, scale)
        ends.append(end)
        for order, (tick, msg) in enumerate(events):
            n = normal(msg)
            if n is not None:
                merged.append((tick, number, order, n))
    merged.sort(key=lambda e: (e[0], e[1], e[2]))
    return m, [(tick, n) for tick, _, _, n in merged], ends


def channel_of(n):
    return dict(n[1:]).get('channel')


def unusable(path):
    """Why a file is no song to compare, or None."""
    try:
        m = mido.MidiFile(path)
    except Exception as e:  # noqa: BLE001 - any parse error makes the file unusable
        return 'not read by mido: %s' % e
    if m.type == 2:
        return 'format 2'
    if any(msg.type in NOT_IN_FILES for t in m.tracks for msg in t):
        return 'system messages inside a track'
    with open(path, 'rb') as f:
        data = f.read()
    if running_status_after_meta(data):
        return 'data bytes after a meta event'
    return None


def running_status_after_meta(data):
    """True when data bytes without a status byte follow a meta event in some track."""
    def varlen(i, end):
        n = 0
        while i < end:
            b = data[i]
            i += 1
            n = (n << 7) | (b & 0x7F)
            if not b & 0x80:
                break
        return n, i

    pos = 14
    while pos + 8 <= len(data) and data[pos:pos + 4] == b'MTrk':
        end = min(pos + 8 + int.from_bytes(data[pos + 4:pos + 8], 'big'), len(data))
        i = pos + 8
        running = 0
        while i < end:
            _, i = varlen(i, end)
            if i >= end:
                break
            status = data[i]
            if status & 0x80:
                i += 1
            elif running == 0xFF:
                return True
            else:
                status = running
            if status == 0xFF:
                i += 1
                n, i = varlen(i, end)
                i += n
                running = 0xFF
            elif status in (0xF0, 0xF7):
                n, i = varlen(i, end)
                i += n
                running = 0xFF
            elif status >= 0x80:
                i += 1 if status & 0xF0 in (0xC0, 0xD0) else 2
                running = status
            else:
                break
        pos = pos + 8 + int.from_bytes(data[pos + 4:pos + 8], 'big')
    return False


def main():
    if sys.argv[1] == '--usable':
        why = unusable(sys.argv[2])
        if why:
            print(why)
            return 2
        return 0
    original, a_events, a_ends = song(sys.argv[1])
    saved, b_events, b_ends = song(sys.argv[2])
    problems = []
    if saved.ticks_per_beat != min(original.ticks_per_beat, 1024):
        problems.append('ticks per beat %d, was %d' % (saved.ticks_per_beat, original.ticks_per_beat))
    a_events = without_orphan_note_offs(a_events)
    b_events = without_orphan_note_offs(b_events)
    # A program change 0 at tick 0 the program added to a channel without one there.
    had = {channel_of(n) for tick, n in a_events if n[0] == 'program_change' and tick == 0}
    b_events = [(tick, n) for tick, n in b_events
                if not (n[0] == 'program_change' and tick == 0 and dict(n[1:])['program'] == 0
                        and channel_of(n) not in had)]
    a_count = collections.Counter(a_events)
    b_count = collections.Counter(b_events)
    for e in sorted(a_count - b_count, key=repr)[:10]:
        problems.append('lost %r' % (e,))
    for e in sorted(b_count - a_count, key=repr)[:10]:
        problems.append('added %r' % (e,))
    # The notes of a key keep their order within a tick (an off and an on at one tick).
    def note_order(events):
        seq = collections.defaultdict(list)
        for tick, n in events:
            if n[0] in ('note_on', 'note_off'):
                seq[(n[1], n[2], tick)].append(n[0])
        return seq
    a_order, b_order = note_order(a_events), note_order(b_events)
    for key in sorted(a_order):
        if a_order[key] != b_order.get(key):
            problems.append('note order at %r: %r became %r' % (key, a_order[key], b_order.get(key)))
            break
    if original.type == 1 and len(a_ends) == len(b_ends):
        for number, (a, b) in enumerate(zip(a_ends, b_ends)):
            if a != b:
                problems.append('track %d ends at %d, was %d' % (number + 1, b, a))
    elif max(a_ends, default=0) != max(b_ends, default=0):
        problems.append('song ends at %d, was %d' % (max(b_ends, default=0), max(a_ends, default=0)))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
