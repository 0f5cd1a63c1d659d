#!/usr/bin/env bash
# The main job: installs what is missing, builds the vorlane tool, and renders the example guitar
# clip (two takes, left and right) through a linked pair of slots sharing one cabinet, plus a
# second, quieter cabinet a little later in the middle. Writes examples/guitar-vorlane.wav, the
# settings as examples/guitar-vorlane.aupreset and their frequency response as
# examples/guitar-vorlane-response.png, and prints the render's summary.
# Safe to run again. VORLANE_BUILD_DIR chooses the build folder (default: build).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${VORLANE_BUILD_DIR:-build}"

# Only what the command and this job need; tools/test.sh installs the rest.
bash tools/install-deps.sh --main
# A build folder made here builds no tests (they need more packages); one configured with them
# keeps them.
tests=()
[ -f "$build/CMakeCache.txt" ] || tests=(-DVORLANE_TESTS=OFF)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${tests[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target vorlane >/dev/null

# Link 1&2 gives slot 2 slot 1's cabinet, takes the left input into slot 1 and the right into
# slot 2, and pans them apart; slot 3 adds the open-back cabinet from the left take.
settings=(
  --ir 1=examples/ir/closed-4x12-44k-16bit.wav
  --ir 3=examples/ir/open-2x12-48k-24bit.wav
  --set "Link 1&2=1"
  --set "Volume 3=0.3" --set "Delay 3=0.6" --set "HPF 3=0.25"
)
"$build/vorlane" render examples/guitar-dry.wav examples/guitar-vorlane.wav "${settings[@]}" \
  --save-state examples/guitar-vorlane.aupreset
# The same settings as a picture: each slot's response as heard and the mix's, at the clip's rate.
"$build/vorlane" plot examples/guitar-vorlane-response.png "${settings[@]}" \
  --rate "$(soxi -r examples/guitar-dry.wav)"
