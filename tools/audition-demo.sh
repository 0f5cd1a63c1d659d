#!/usr/bin/env bash
# The README's shoot-out and aligned pair: the example clip through every example IR in a row
# (docs/shootout/shootout.csv; the audio goes to a temporary folder), and a close and a far
# microphone on one cabinet before and after `vorlane align` (docs/plots/pair-before.png,
# docs/plots/pair-after.png). The far microphone is made by sox from the closed 4x12: 40 samples
# later, darker, over a quiet bleed of the room (sox -R: the same noise on every run).
# Safe to run again. VORLANE_BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VORLANE_BUILD_DIR:-build}"
vorlane="$build/vorlane"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

bash tools/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target vorlane >/dev/null

mkdir -p docs/shootout docs/plots
# Named one by one, so the list has the same order on every machine.
"$vorlane" audition examples/guitar-dry.wav "$tmp/shootout.wav" \
  examples/ir/closed-4x12-44k-16bit.wav examples/ir/open-2x12-48k-24bit.wav \
  examples/ir/combo-1x12-44k-24bit-stereo.wav examples/ir/small-1x8-44k-float.wav \
  examples/ir/bass-4x10-48k-16bit-stereo.wav \
  --match-loudness --csv docs/shootout/shootout.csv

near=examples/ir/closed-4x12-44k-16bit.wav
sox -R -n -r 44100 -b 24 -c 1 "$tmp/bleed.wav" synth 2048s whitenoise gain -40
sox -R "$near" -b 24 -c 1 "$tmp/late.wav" delay 40s lowpass 6000 gain -2
sox -R -m "$tmp/bleed.wav" "$tmp/late.wav" "$tmp/far.wav"
"$vorlane" plot docs/plots/pair-before.png --ir 1="$near" --ir 2="$tmp/far.wav" --size 900x520
"$vorlane" align "$near" "$tmp/far.wav" --save-state "$tmp/aligned.state"
"$vorlane" plot docs/plots/pair-after.png --state "$tmp/aligned.state" --size 900x520
