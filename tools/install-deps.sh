#!/usr/bin/env bash
# Installs the Debian packages that are missing: with --main only what building the vorlane
# command and running the main job (tools/demo.sh) need; without it also what the tests, the
# hosts they drive, fuzzing, benchmarking and the example tools need. Safe to run again: it does
# nothing when all are there.
set -euo pipefail

# The command line: the processor, its editor's images and fonts, WAV files, presets, plots; sox
# for the demo's clip rate.
packages=(
  build-essential cmake pkg-config
  libfftw3-dev libpng-dev zlib1g-dev libfreetype-dev libfontconfig-dev fonts-liberation2
  libsndfile1-dev libplist-dev libcairo2-dev
  sox
  # Audition's loudness matching (EBU R128).
  libebur128-dev
)
if [ "${1:-}" != "--main" ]; then
  packages+=(
  libgtest-dev libgmock-dev libbenchmark-dev
  # The engine benchmark compares with an established convolver.
  libzita-convolver-dev
  clang-14 libclang-rt-14-dev
  # The command-line tests trace which files a render opens.
  strace
  # The LV2 plug-ins, their validation and the hosts their tests run them in.
  lv2-dev liblilv-dev lilv-utils sordi jalv jackd2 ecasound ardour python3
  # The editor as an LV2 UI draws with Xlib; its test runs it in jalv.gtk3 on a virtual X server.
  libx11-dev xvfb xdotool x11-utils x11-apps imagemagick
  # Its file buttons open the desktop's dialog through the portal (D-Bus), else zenity; the tests
  # run a fake portal (python3-dbus, python3-gi) on a private dbus-daemon, and the real one with
  # its GTK back end under jalv.gtk3.
  libdbus-1-dev zenity dbus-daemon dbus-bin python3-dbus python3-gi
  xdg-desktop-portal xdg-desktop-portal-gtk
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages; install them with:" >&2
  echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
