#!/usr/bin/env bash
# Wall time of whole-song renders: cv2-render against fluidsynth on the same songs and bank, at
# 44100 Hz, both writing to /dev/shm, runs alternating. Prints the ratio ours/fluidsynth per song
# and the median.
#
#   bench/render_vs_fluidsynth.sh [-b BIN_DIR] [-s SF2] [-r RUNS] [-i 0|1] [-w WORKERS] [SONG.mid ...]
#
# -i 0 pairs our 3-point interpolation with fluidsynth's default (4-point); -i 1 pairs our
# band-limited interpolation with fluidsynth's 7-point one. -w N renders with N voice workers
# against fluidsynth with N cores (default 1 each). Both run without reverb and chorus, in
# 2048-frame blocks. fluidsynth keeps its default 256 voices: cv2-render prints the most voices
# it used, which stays below that on these songs, so neither side steals voices (a much larger
# fluidsynth polyphony only slows it down: it walks every voice slot per block).
set -euo pipefail

BIN=${BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
SF2=/usr/share/sounds/sf2/TimGM6mb.sf2
RUNS=3
INTERP=0
WORKERS=1
while getopts "b:s:r:i:w:" opt; do
  case $opt in
    b) BIN=$OPTARG ;;
    s) SF2=$OPTARG ;;
    r) RUNS=$OPTARG ;;
    i) INTERP=$OPTARG ;;
    w) WORKERS=$OPTARG ;;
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

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc -l; }
median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }

ours() {
  "$RENDER" --bank "$SF2" --rate 44100 --interp "$INTERP" --workers "$WORKERS" -o "$OUT/ours.wav" "$1" >/dev/null
}
theirs() {
  fluidsynth -q -n -i -R 0 -C 0 -r 44100 -z 2048 -o synth.cpu-cores="$WORKERS" \
    -O s16 -T wav -f "$FSCMD" -F "$OUT/fs.wav" "$SF2" "$1" >/dev/null 2>&1
}

echo "bank $(basename "$SF2"), $RUNS runs each, interpolation pair $INTERP, workers $WORKERS"
printf "%-14s %10s %10s %8s\n" song ours_s fluid_s ratio
RATIOS=()
for song in "${SONGS[@]}"; do
  ours "$song"; theirs "$song" # warm the caches
  T_OURS=(); T_FS=()
  for ((r = 0; r < RUNS; r++)); do
    t0=$(now); ours "$song"; t1=$(now); theirs "$song"; t2=$(now)
    T_OURS+=("$(elapsed "$t0" "$t1")"); T_FS+=("$(elapsed "$t1" "$t2")")
  done
  mo=$(printf "%s\n" "${T_OURS[@]}" | median)
  mf=$(printf "%s\n" "${T_FS[@]}" | median)
  ratio=$(echo "$mo / $mf" | bc -l)
  RATIOS+=("$ratio")
  printf "%-14s %10.3f %10.3f %8.3f\n" "$(basename "$song")" "$mo" "$mf" "$ratio"
done
printf "median ratio (ours/fluidsynth): %.3f\n" "$(printf "%s\n" "${RATIOS[@]}" | median)"
