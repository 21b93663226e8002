#!/usr/bin/env bash
# Off-line render of a song with VST plug-ins against the same song without them, on one core:
# a melody track on amsynth, the drums' channel on bus 1 through LSP comp-delay and a Dragonfly
# reverb, an LSP limiter on the main output. The song (3 minutes, five tracks) and its settings and
# arrangement are written to a temporary folder. Prints the real-time factor of each render
# (audio seconds per second of wall time, median of the runs) and their ratio.
#
#   bench/render_vst.sh [-b BIN_DIR] [-s SF2] [-r RUNS]
set -euo pipefail

BIN=${BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
SF2=/usr/share/sounds/sf2/TimGM6mb.sf2
RUNS=3
while getopts "b:s:r:" opt; do
  case $opt in
    b) BIN=$OPTARG ;;
    s) SF2=$OPTARG ;;
    r) RUNS=$OPTARG ;;
    *) exit 2 ;;
  esac
done
RENDER=$BIN/cv2-render
AMSYNTH=/usr/lib/vst/amsynth_vst.so
DELAY=/usr/lib/vst/lsp-plugins/comp-delay-stereo.so
LIMITER=/usr/lib/vst/lsp-plugins/limiter-stereo.so
REVERB=/usr/lib/lxvst/DragonflyRoomReverb-vst.so
[ -x "$RENDER" ] || { echo "no $RENDER (build cv2-render first)" >&2; exit 1; }
for f in "$SF2" "$AMSYNTH" "$DELAY" "$LIMITER" "$REVERB"; do
  [ -e "$f" ] || { echo "not installed: $f" >&2; exit 1; }
done

DIR=$(mktemp -d /dev/shm/cv_render_vst.XXXXXX)
trap 'rm -rf "$DIR"' EXIT

# The song: 90 bars at 120 bpm; melody (channel 0), bass (1), pad chords (2), arpeggio (3), drums (9).
python3 - "$DIR/song.mid" <<'EOF'
import struct, sys
def vlq(n):
    b = [n & 0x7F]; n >>= 7
    while n: b.insert(0, (n & 0x7F) | 0x80); n >>= 7
    return bytes(b)
def track(events):
    events.sort(key=lambda e: e[0])
    out, last = b'', 0
    for t, msg in events:
        out += vlq(t - last) + bytes(msg); last = t
    out += b'\x00\xff\x2f\x00'
    return b'MTrk' + struct.pack('>I', len(out)) + out
def notes(ch, program, pattern, length, vel):
    ev = [(0, [0xC0 | ch, program])]
    for t, key in pattern:
        ev += [(t, [0x90 | ch, key, vel]), (t + length, [0x80 | ch, key, 0])]
    return ev
bars, q = 90, 96
scale = [0, 2, 4, 5, 7, 9, 11, 12]
melody = [(b * 4 * q + i * q, 60 + scale[(b + i * 3) % 8]) for b in range(bars) for i in range(4)]
bass = [(b * 4 * q + i * 2 * q, 36 + scale[(b * 2 + i) % 5]) for b in range(bars) for i in range(2)]
pad = [(b * 4 * q, 48 + scale[(b + k * 2) % 8]) for b in range(bars) for k in range(3)]
arp = [(b * 4 * q + i * q // 2, 72 + scale[(i + b) % 8]) for b in range(bars) for i in range(8)]
drums = [(b * 4 * q + i * q // 2, 36 if i % 4 == 0 else 42 if i % 2 else 38) for b in range(bars) for i in range(8)]
tracks = [track([(0, [0xFF, 0x51, 3, 0x07, 0xA1, 0x20])]),
          track(notes(0, 0, melody, 80, 100)), track(notes(1, 33, bass, 180, 110)),
          track(notes(2, 89, pad, 380, 70)), track(notes(3, 11, arp, 40, 80)),
          track(notes(9, 0, drums, 40, 110))]
open(sys.argv[1], 'wb').write(b'MThd' + struct.pack('>IHHH', 6, 1, len(tracks), q) + b''.join(tracks))
EOF

cat >"$DIR/Corvalune.ini" <<EOF
[VST Effects]
$DELAY=;-CDs1;-1;-comp-delay;-LSP;-LSP
$REVERB=;-DrRm;-1;-Room;-Dragonfly;-Dragonfly
$LIMITER=;-LMs1;-1;-limiter;-LSP;-LSP
[VST Instruments]
$AMSYNTH=;-amsy;-1;-amsynth;-amsynth;-amsynth
EOF
buses="0,0,0,0,0,0,0,0,0,1$(printf ',0%.0s' $(seq 1 22))"
cat >"$DIR/vst.c2arr" <<EOF
[File]
Version=2015
[Arrangement]
Midi file=$DIR/song.mid
MidiChnl to VSTBus=$buses
Track 2 VSTi=$AMSYNTH>1>0>0>1
[VST Main Bus Effects]
limiter-stereo(1)=$LIMITER?1?0?1?0?0?0
[VST Bus1 Effects]
comp-delay-stereo(1)=$DELAY?1?0?1?0?0?0
DragonflyRoomReverb-vst(1)=$REVERB?1?0?1?0?0?0
EOF
printf '[File]\nVersion=2015\n[Arrangement]\nMidi file=%s\n' "$DIR/song.mid" >"$DIR/plain.c2arr"

# Median real-time factor of RUNS renders of one arrangement.
factor() {
  local arr=$1 out=() i
  for ((i = 0; i < RUNS; i++)); do
    local line
    line=$(taskset -c 0 "$RENDER" --bank "$SF2" --settings "$DIR/Corvalune.ini" -o "$DIR/out.wav" "$arr" 2>/dev/null)
    out+=("$(awk '{for (i = 1; i <= NF; i++) if ($i == "s" && $(i+1) == "of") a = $(i-1); else if ($i == "in") w = $(i+1); print a / w}' <<<"$line")")
  done
  printf '%s\n' "${out[@]}" | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'
}

plain=$(factor "$DIR/plain.c2arr")
vst=$(factor "$DIR/vst.c2arr")
echo "cores: $(nproc) (renders pinned to one)"
printf 'plain render: %6.1f x real time\n' "$plain"
printf 'VST render:   %6.1f x real time (target 5)\n' "$vst"
awk -v a="$plain" -v b="$vst" 'BEGIN {printf "VST render takes %.2f times as long as the plain one\n", a / b}'
