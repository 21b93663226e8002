#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the program need.
# Idempotent: packages already present are skipped without touching apt.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ clang ccache pkg-config libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  qt6-base-dev libqt6test6 libgl-dev
  # platform: audio, MIDI, JACK, network
  libasound2-dev libasound2-plugins alsa-utils libjack-jackd2-dev jackd2 librtmidi-dev libcurl4-openssl-dev
  # error report: CAB archives and stack symbols
  libgcab-dev libdw-dev
  # encoders and decoders loaded at run time
  libmp3lame0 libmp3lame-dev libogg-dev libvorbis-dev libvorbisfile3 libflac-dev libflac12
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libsfark0 libsfark-dev
  # test tools, oracles and data
  xvfb xauth python3 python3-mido python3-numpy fluidsynth sox ffmpeg flac vorbis-tools
  timgm6mb-soundfont fluid-soundfont-gm freepats gigtools libgig-dev planetblupi-music-midi midicsv xclip
  musescore-general-soundfont-small sfarkxtc
  # update check and error report against local TLS and FTPS servers; CAB listings
  openssl python3-openssl python3-pyftpdlib gcab cabextract
  # VST 2 plug-ins the host and the folder scan are tested with
  lsp-plugins-vst dragonfly-reverb-vst dpf-plugins-vst amsynth zynaddsubfx-vst
  # plug-in editors on a virtual X display: Xlib for our editor fixture, OpenGL through Mesa's
  # software renderer for the editors that draw with it
  libx11-dev libgl1-mesa-dri libglx-mesa0
  # a window manager on that display, for where framed windows come back after a restart
  openbox
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
