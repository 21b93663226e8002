#!/usr/bin/env bash
# Renders the program under Xvfb and saves a picture of its screen as a PNG.
#   scripts/screenshot.sh [out.png] [build dir]
# The program runs in a private home folder with the demo song; CV_SCREENSHOT makes it save the
# picture and quit. Extra settings lines can be given in CV_SCREENSHOT_INI (e.g. "[Options]\nCurrent page=1");
# CV_SCREENSHOT_PAGE=n shows the main window's page n (0..3) before the picture is taken.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-screenshot.png}")
build=${2:-build}
program="$build/bin/corvalune2"
[ -x "$program" ] || { echo "build the program first: $program is missing" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (apt-get install xvfb)" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config/Corvalune" "$home/run"
chmod 700 "$home/run"
# A window that fills the virtual screen (there is no window manager to maximise it).
printf '[Options]\nWindow state=0\nWindow coords=0,0,1280,800\n%b\n' "${CV_SCREENSHOT_INI:-}" \
  > "$home/.config/Corvalune/Corvalune.ini"

env -u XDG_CONFIG_HOME HOME="$home" XDG_RUNTIME_DIR="$home/run" QT_QPA_PLATFORM=xcb \
  CV_NO_MESSAGES=1 CV_SCREENSHOT="$out" ${CV_SCREENSHOT_PAGE:+CV_SCREENSHOT_PAGE="$CV_SCREENSHOT_PAGE"} CV_SCREENSHOT_DELAY="${CV_SCREENSHOT_DELAY:-1500}" \
  xvfb-run -a -s "-screen 0 1280x800x24" "$program" "$PWD/data/demo.mid"
[ -s "$out" ] || { echo "no picture was written" >&2; exit 1; }
echo "$out"
