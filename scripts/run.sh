#!/usr/bin/env bash
# Builds the program and starts it with the demo song. Without a default SoundFont of its own the
# program falls back to Debian's GM SoundFont (default-GM.sf2, FluidR3_GM.sf2 or TimGM6mb.sf2 in
# /usr/share/sounds/sf2), which scripts/deps.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
if ! ls /usr/share/sounds/sf2/{default-GM,FluidR3_GM,TimGM6mb}.sf2 >/dev/null 2>&1; then
  echo "no GM SoundFont in /usr/share/sounds/sf2: the program will ask for one" >&2
fi
demo="$PWD/data/demo.mid"
args=()
[ -f "$demo" ] && args+=("$demo")
exec build/bin/corvalune2 "${args[@]}" "$@"
