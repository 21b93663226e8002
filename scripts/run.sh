#!/usr/bin/env bash
# Builds the program and starts it on Debian's GM SoundFont with the demo song.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
demo="$PWD/data/demo.mid"
args=()
[ -f "$demo" ] && args+=("$demo")
exec build/bin/corvalune2 "${args[@]}" "$@"
