#!/usr/bin/env bash
# Whole-song renders: cv2-render against fluidsynth on the same songs, the same bank and the same
# voices, at 44100 Hz, both writing to /dev/shm, runs alternating. Prints per song the medians of
# wall and user CPU time and the ratio ours/fluidsynth, then the median ratio. The machine may be
# shared: user CPU time is the fairer figure for one thread, and the load average is printed.
#
#   bench/render_vs_fluidsynth.sh [-b BIN_DIR] [-s SF2] [-r RUNS] [-i 0|1] [-w WORKERS]
#                                 [-d SECONDS] [SONG.mid ...]
#
# -i 0 pairs our 3-point interpolation with fluidsynth's default (4-point); -i 1 pairs our
# band-limited interpolation with fluidsynth's 7-point one. -w N renders with N voice workers
# against fluidsynth with N cores (default 1 each); with N > 1 our one-worker time is measured too
# and the speed-up (one-worker wall time / N-worker wall time) is printed. -d S adds the dense
# song of bench/dense_song.py, S seconds long (0: none; default 20). Both run without reverb and
# chorus, in 2048-frame blocks. fluidsynth gets a polyphony of 4096 so that it renders the voices
# we render (its default of 256 drops most of the dense song's); cv2-render prints the most voices
# it used.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${BIN:-$HERE/../build/bin}
SF2=/usr/share/sounds/sf2/FluidR3_GM.sf2
RUNS=3
INTERP=0
WORKERS=1
DENSE=20
while getopts "b:s:r:i:w:d:" opt; do
  case $opt in
    b) BIN=$OPTARG ;;
    s) SF2=$OPTARG ;;
    r) RUNS=$OPTARG ;;
    i) INTERP=$OPTARG ;;
    w) WORKERS=$OPTARG ;;
    d) DENSE=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
SONGS=("$@")
if [ ${#SONGS[@]} -eq 0 ]; then
  SONGS=(/usr/share/planetblupi/music/music001.mid /usr/share/planetblupi/music/music004.mid
         /usr/share/planetblupi/music/music008.mid)
fi
RENDER=$BIN/cv2-render
command -v fluidsynth >/dev/null || { echo "fluidsynth is not installed" >&2; exit 1; }
[ -x "$RENDER" ] || { echo "no $RENDER (build cv2-render first)" >&2; exit 1; }

OUT=$(mktemp -d /dev/shm/cvbench.XXXXXX)
trap 'rm -rf "$OUT"' EXIT
FSCMD=$OUT/interp.txt
if [ "$INTERP" = 1 ]; then echo "interp 7" >"$FSCMD"; else echo "interp 4" >"$FSCMD"; fi
if [ "$DENSE" != 0 ]; then
  # two notes per channel and chord: below fluidsynth's 4096 voices with FluidR3's stereo pairs
  python3 "$HERE/dense_song.py" "$OUT/dense.mid" "$DENSE" 2
  SONGS+=("$OUT/dense.mid")
fi

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
# Runs a command and appends "wall user" (seconds) to the file $1.
timed() {
  local file=$1; shift
  local TIMEFORMAT='%R %U'
  { time "$@" >/dev/null 2>&1; } 2>>"$file"
}

ours() { # workers song
  "$RENDER" --bank "$SF2" --rate 44100 --interp "$INTERP" --workers "$1" -o "$OUT/ours.wav" "$2"
}
theirs() { # cores song
  fluidsynth -q -n -i -R 0 -C 0 -r 44100 -z 2048 -o synth.polyphony=4096 -o synth.cpu-cores="$1" \
    -O s16 -T wav -f "$FSCMD" -F "$OUT/fs.wav" "$SF2" "$2"
}
col() { awk -v c="$2" '{print $c}' "$1" | median; }

echo "bank $(basename "$SF2"), $RUNS runs each, interpolation pair $INTERP, workers $WORKERS," \
  "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-14s %7s %9s %9s %9s %7s %7s" song voices ours_wall ours_user fs_wall fs_user ratio
[ "$WORKERS" -gt 1 ] && printf " %9s %8s" one_wall speed-up
printf "\n"
RATIOS=()
for song in "${SONGS[@]}"; do
  voices=$(ours "$WORKERS" "$song" | sed -n 's/.*at most \([0-9]*\) voices.*/\1/p')
  theirs "$WORKERS" "$song" >/dev/null 2>&1 # warm the caches
  rm -f "$OUT"/t_*
  for ((r = 0; r < RUNS; r++)); do
    timed "$OUT/t_ours" ours "$WORKERS" "$song"
    timed "$OUT/t_fs" theirs "$WORKERS" "$song"
    [ "$WORKERS" -gt 1 ] && timed "$OUT/t_one" ours 1 "$song"
  done
  ow=$(col "$OUT/t_ours" 1); ou=$(col "$OUT/t_ours" 2)
  fw=$(col "$OUT/t_fs" 1); fu=$(col "$OUT/t_fs" 2)
  # One thread: user CPU time; with workers: wall time.
  if [ "$WORKERS" -gt 1 ]; then ratio=$(echo "$ow / $fw" | bc -l); else ratio=$(echo "$ou / $fu" | bc -l); fi
  RATIOS+=("$ratio")
  printf "%-14s %7s %9.2f %9.2f %9.2f %7.2f %7.3f" "$(basename "$song")" "$voices" "$ow" "$ou" "$fw" "$fu" "$ratio"
  if [ "$WORKERS" -gt 1 ]; then
    one=$(col "$OUT/t_one" 1)
    printf " %9.2f %8.2f" "$one" "$(echo "$one / $ow" | bc -l)"
  fi
  printf "\n"
done
printf "median ratio (ours/fluidsynth, %s): %.3f; load average now %s\n" \
  "$([ "$WORKERS" -gt 1 ] && echo wall || echo user CPU)" \
  "$(printf "%s\n" "${RATIOS[@]}" | median)" "$(cut -d' ' -f1-3 /proc/loadavg)"
