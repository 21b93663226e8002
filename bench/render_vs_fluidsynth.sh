#!/usr/bin/env bash
# Whole-song renders: cv2-render against fluidsynth on the same songs, the same bank and the same
# voices, at 44100 Hz, both writing to /dev/shm, runs alternating. Prints per song the medians of
# wall and user CPU time, peak memory and the ratio ours/fluidsynth, then the median ratio. The
# machine may be shared: user CPU time is the fairer figure for one thread, and the core count and
# load average are printed.
#
#   bench/render_vs_fluidsynth.sh [-b BIN_DIR] [-B OLD_BIN_DIR] [-s SF2] [-r RUNS] [-i 0|1]
#                                 [-w WORKERS] [-d SECONDS] [-m SECONDS] [-c] [-a] [SONG.mid ...]
#
# -i 0 pairs our 3-point interpolation with fluidsynth's default (4-point); -i 1 pairs our
# band-limited interpolation with fluidsynth's 7-point one. -w N renders with N voice workers
# against fluidsynth with N cores (default 1 each); with N > 1 our one-worker time is measured too
# and the speed-up (one-worker wall time / N-worker wall time) is printed. -d S adds the dense song
# of bench/dense_song.py, S seconds long (0: none; default 20). -m S adds the modulated dense song
# of bench/modulated_song.py (chords with the sustain pedal, a pitch bend and a mod-wheel sweep per
# beat on every channel), S seconds long (0: none; default 20); -c adds the same notes with only
# the bends, only the wheel and neither. -B DIR also times that build's cv2-render (one thread, user
# CPU), for a before/after column. Both synthesisers run without reverb and chorus, in 2048-frame
# blocks. fluidsynth gets a polyphony of 4096 so that it renders the voices we render (its default
# of 256 drops most of the dense songs'); cv2-render prints the most voices it used.
#
# -a runs everything a report of the render speed needs, in one go (the songs given, or the
# default real songs, and both dense songs): one thread with each interpolation pair (the
# modulated song with its controller breakdown), the workers (N = cores, at most 8) on the
# modulated dense song and on a short one of 8 seconds (after the short song's one-worker time on
# each core), peak memory, whether 1, 2 and N workers give the same bytes, the underruns of a play
# to ALSA's null device with the workers, and bench/voices' modulated-voice table when it is built.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
BIN=${BIN:-$HERE/../build/bin}
OLD=
SF2=/usr/share/sounds/sf2/FluidR3_GM.sf2
RUNS=3
INTERP=0
WORKERS=1
DENSE=20
MODULATED=20
BREAKDOWN=0
ALL=0
while getopts "b:B:s:r:i:w:d:m:ca" opt; do
  case $opt in
    b) BIN=$OPTARG ;;
    B) OLD=$OPTARG ;;
    s) SF2=$OPTARG ;;
    r) RUNS=$OPTARG ;;
    i) INTERP=$OPTARG ;;
    w) WORKERS=$OPTARG ;;
    d) DENSE=$OPTARG ;;
    m) MODULATED=$OPTARG ;;
    c) BREAKDOWN=1 ;;
    a) ALL=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
REAL=("$@")
if [ ${#REAL[@]} -eq 0 ]; then
  REAL=(/usr/share/planetblupi/music/music001.mid /usr/share/planetblupi/music/music004.mid
        /usr/share/planetblupi/music/music008.mid)
fi
RENDER=$BIN/cv2-render
command -v fluidsynth >/dev/null || { echo "fluidsynth is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed" >&2; exit 1; }
[ -x "$RENDER" ] || { echo "no $RENDER (build cv2-render first)" >&2; exit 1; }
[ -z "$OLD" ] || [ -x "$OLD/cv2-render" ] || { echo "no $OLD/cv2-render" >&2; exit 1; }

OUT=$(mktemp -d /dev/shm/cvbench.XXXXXX)
trap 'rm -rf "$OUT"' EXIT
echo "interp 4" >"$OUT/interp0.txt"
echo "interp 7" >"$OUT/interp1.txt"
DENSE_SONG=
MOD_SONGS=()
if [ "$DENSE" != 0 ]; then
  # two notes per channel and chord: below fluidsynth's 4096 voices with FluidR3's stereo pairs
  python3 "$HERE/dense_song.py" "$OUT/dense.mid" "$DENSE" 2
  DENSE_SONG=$OUT/dense.mid
fi
if [ "$MODULATED" != 0 ]; then
  python3 "$HERE/modulated_song.py" "$OUT/modulated.mid" "$MODULATED" both
  MOD_SONGS=("$OUT/modulated.mid")
  if [ "$BREAKDOWN" = 1 ] || [ "$ALL" = 1 ]; then
    for kind in none bend wheel; do
      python3 "$HERE/modulated_song.py" "$OUT/modulated-$kind.mid" "$MODULATED" "$kind"
      MOD_SONGS+=("$OUT/modulated-$kind.mid")
    done
  fi
fi

median() { sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
load() { cut -d' ' -f1-3 /proc/loadavg; }
# Runs a command and appends "wall user peak-KB" to the file $1.
timed() {
  local file=$1; shift
  /usr/bin/time -f '%e %U %M' -a -o "$file" "$@" >/dev/null 2>&1
}
# The command lines, into CMD.
ours() { # bin workers interp song
  CMD=("$1" --bank "$SF2" --rate 44100 --interp "$3" --workers "$2" -o "$OUT/ours.wav" "$4")
}
theirs() { # cores interp song
  CMD=(fluidsynth -q -n -i -R 0 -C 0 -r 44100 -z 2048 -o synth.polyphony=4096 -o synth.cpu-cores="$1"
       -O s16 -T wav -f "$OUT/interp$2.txt" -F "$OUT/fs.wav" "$SF2" "$3")
}
col() { awk -v c="$2" '{print $c}' "$1" | median; }

# One table: every song with our N workers against fluidsynth with N cores, interpolation pair i.
table() { # interp workers songs...
  local interp=$1 workers=$2; shift 2
  local ratios=()
  echo
  echo "== interpolation pair $interp (ours $([ "$interp" = 1 ] && echo band-limited || echo 3-point)" \
    "against fluidsynth interp $([ "$interp" = 1 ] && echo 7 || echo 4)), $workers worker(s)," \
    "$RUNS runs each, $(nproc) cores, load average $(load)"
  printf "%-22s %6s %8s %8s %7s %8s %8s %7s %7s" song voices our_wall our_user our_MB fs_wall fs_user fs_MB ratio
  [ "$workers" -gt 1 ] && printf " %8s %8s" one_wall speed-up
  [ -n "$OLD" ] && [ "$workers" = 1 ] && printf " %8s %7s" old_user new/old
  printf "\n"
  for song in "$@"; do
    local voices
    ours "$RENDER" "$workers" "$interp" "$song"
    voices=$("${CMD[@]}" | sed -n 's/.*at most \([0-9]*\) voices.*/\1/p')
    theirs "$workers" "$interp" "$song"
    "${CMD[@]}" >/dev/null 2>&1 # warm the caches
    rm -f "$OUT"/t_*
    for ((r = 0; r < RUNS; r++)); do
      ours "$RENDER" "$workers" "$interp" "$song"
      timed "$OUT/t_ours" "${CMD[@]}"
      theirs "$workers" "$interp" "$song"
      timed "$OUT/t_fs" "${CMD[@]}"
      if [ "$workers" -gt 1 ]; then
        ours "$RENDER" 1 "$interp" "$song"
        timed "$OUT/t_one" "${CMD[@]}"
      fi
      if [ -n "$OLD" ] && [ "$workers" = 1 ]; then
        ours "$OLD/cv2-render" 1 "$interp" "$song"
        timed "$OUT/t_old" "${CMD[@]}"
      fi
    done
    local ow ou om fw fu fm ratio
    ow=$(col "$OUT/t_ours" 1); ou=$(col "$OUT/t_ours" 2); om=$(col "$OUT/t_ours" 3)
    fw=$(col "$OUT/t_fs" 1); fu=$(col "$OUT/t_fs" 2); fm=$(col "$OUT/t_fs" 3)
    # One thread: user CPU time; with workers: wall time.
    if [ "$workers" -gt 1 ]; then ratio=$(echo "$ow / $fw" | bc -l); else ratio=$(echo "$ou / $fu" | bc -l); fi
    ratios+=("$ratio")
    printf "%-22s %6s %8.2f %8.2f %7.0f %8.2f %8.2f %7.0f %7.3f" "$(basename "$song")" "$voices" "$ow" "$ou" \
      "$(echo "$om / 1024" | bc -l)" "$fw" "$fu" "$(echo "$fm / 1024" | bc -l)" "$ratio"
    if [ "$workers" -gt 1 ]; then
      local one
      one=$(col "$OUT/t_one" 1)
      printf " %8.2f %8.2f" "$one" "$(echo "$one / $ow" | bc -l)"
    fi
    if [ -n "$OLD" ] && [ "$workers" = 1 ]; then
      local old
      old=$(col "$OUT/t_old" 2)
      printf " %8.2f %7.3f" "$old" "$(echo "$ou / $old" | bc -l)"
    fi
    printf "\n"
  done
  printf "median ratio (ours/fluidsynth, %s): %.3f; load average now %s\n" \
    "$([ "$workers" -gt 1 ] && echo wall || echo user CPU)" "$(printf "%s\n" "${ratios[@]}" | median)" "$(load)"
}

# A play to ALSA's null device (which takes blocks at the real-time pace) with the workers.
speakers() { # workers song
  echo
  echo "== play to the speakers (ALSA null device), $1 workers, load average $(load)"
  "$RENDER" --bank "$SF2" --rate 44100 --workers "$1" --speakers --device null "$2" 2>&1 | tail -1
}

# The same song with 1, 2 and N workers must give the same bytes.
same_bytes() { # N song
  echo
  echo "== bytes with 1, 2 and $1 workers ($(basename "$2"), both interpolations)"
  local interp w sums
  for interp in 0 1; do
    sums=()
    for w in 1 2 "$1"; do
      ours "$RENDER" "$w" "$interp" "$2"
      "${CMD[@]}" >/dev/null 2>&1
      sums+=("$(md5sum <"$OUT/ours.wav" | cut -c1-12)")
    done
    if [ "$(printf "%s\n" "${sums[@]}" | sort -u | wc -l)" = 1 ]; then
      echo "interpolation $interp: the same (md5 ${sums[0]}...)"
    else
      echo "interpolation $interp: DIFFERENT: ${sums[*]}"
    fi
  done
}

# One worker pinned to each core in turn: on a virtual machine some cores may run slower than the
# others (and which ones may change), which bounds what N workers can gain over one. The N workers
# run on all of those cores, so their speed-up is read against the cores' mean as well as against
# the fastest core.
core_speeds() { # song
  echo
  echo "== one worker on each core in turn ($(basename "$1")), wall s, load average $(load)"
  local c line="" times=()
  for c in $(seq 0 $(($(nproc) - 1))); do
    ours "$RENDER" 1 0 "$1"
    /usr/bin/time -f %e -o "$OUT/core.time" taskset -c "$c" "${CMD[@]}" >/dev/null 2>&1
    line+="core $c $(cat "$OUT/core.time")  "
    times+=("$(cat "$OUT/core.time")")
  done
  echo "$line"
  printf "%s\n" "${times[@]}" | awk '{s += $1; if (NR == 1 || $1 < m) m = $1} END {printf "mean %.2f s, fastest %.2f s\n", s / NR, m}'
}

voices_table() {
  local bench=$BIN/bench_voices
  [ -x "$bench" ] || { echo; echo "(bench_voices is not built: no ns per voice per frame)"; return; }
  echo
  echo "== bench/voices, ns per voice per frame (fastest of 5), 64 voices in 256-frame sub-blocks," \
    "load average $(load)"
  echo "path: 0 per-sample reference, 1 block baseline, 2 block AVX2, 3 block with 512-bit vectors;" \
    "modulation: 0 none, 1 vibrato" \
    "(mod wheel), 2 pitch bend before every sub-block, 3 both"
  "$bench" --benchmark_filter=BM_ModulatedVoices --benchmark_min_time=0.2 --benchmark_repetitions=5 \
    --benchmark_format=csv 2>/dev/null |
    awk -F, 'NR > 1 && $1 !~ /_(mean|median|stddev|cv)"?$/ {gsub(/"/, "", $1); v = $NF * 1e9
             if (!($1 in m) || v < m[$1]) m[$1] = v} END {for (k in m) printf "%-56s %7.2f\n", k, m[k]}' | sort
}

if [ "$ALL" = 1 ]; then
  CORES=$(nproc)
  N=$((CORES < 8 ? CORES : 8))
  SHORT=$OUT/short.mid
  python3 "$HERE/modulated_song.py" "$SHORT" 8 both
  ONE_THREAD=("${REAL[@]}")
  [ -n "$DENSE_SONG" ] && ONE_THREAD+=("$DENSE_SONG")
  echo "render benchmark: $(nproc) cores, bank $(basename "$SF2"), $RUNS alternating runs each," \
    "load average $(load)"
  table 0 1 "${ONE_THREAD[@]}" "${MOD_SONGS[@]}"
  table 1 1 "${ONE_THREAD[@]}" "${MOD_SONGS[@]:0:1}"
  [ "$N" -gt 1 ] && core_speeds "$SHORT"
  [ "$N" -gt 1 ] && table 0 "$N" "${MOD_SONGS[@]:0:1}" "$SHORT"
  [ "$N" -gt 1 ] && [ ${#MOD_SONGS[@]} -gt 0 ] && same_bytes "$N" "${MOD_SONGS[0]}"
  [ "$N" -gt 1 ] && [ ${#MOD_SONGS[@]} -gt 0 ] && speakers "$N" "${MOD_SONGS[0]}"
  voices_table
  echo
  echo "done; load average now $(load)"
  exit 0
fi

SONGS=("${REAL[@]}")
[ -n "$DENSE_SONG" ] && SONGS+=("$DENSE_SONG")
SONGS+=("${MOD_SONGS[@]}")
table "$INTERP" "$WORKERS" "${SONGS[@]}"
