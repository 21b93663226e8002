#!/usr/bin/env bash
# Builds the program and starts it with the demo song. Without a default SoundFont of its own the
# program falls back to Debian's GM SoundFont (default-GM.sf2, FluidR3_GM.sf2 or TimGM6mb.sf2 in
# /usr/share/sounds/sf2), which scripts/deps.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
found=
for bank in default-GM FluidR3_GM TimGM6mb; do
  [ -f "/usr/share/sounds/sf2/$bank.sf2" ] && found=1
done
[ -n "$found" ] || echo "no GM SoundFont in /usr/share/sounds/sf2: the program will ask for one" >&2
demo="$PWD/data/demo.mid"
args=()
[ -f "$demo" ] && args+=("$demo")
exec build/bin/corvalune2 "${args[@]}" "$@"
