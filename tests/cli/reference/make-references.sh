#!/usr/bin/env bash
# Makes the reference files beside this script again: the input clips cut from the example riff,
# and every render and state of ReferenceRenderTest.cpp, with the vorlane binary given.
#
#   bash tests/cli/reference/make-references.sh build/vorlane
#
# The IR files are loaded from /tmp/vorlane-reference/ir/, so that is the folder the saved states
# name; the test puts its own folder in its place (kMadeIn there). Keep the settings here and the
# table in the test the same.
set -euo pipefail

vorlane=$(realpath "${1:?usage: make-references.sh PATH/TO/vorlane}")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
ir=/tmp/vorlane-reference/ir

rm -rf /tmp/vorlane-reference
mkdir -p "$ir"
cp "$root"/examples/ir/*.wav "$ir/"

# 4096 frames from 2.09 s, where both takes hold a note and a new one starts on each side.
sox "$root/examples/guitar-dry.wav" "$here/input.wav" trim 92160s 4096s
sox "$here/input.wav" "$here/input-mono.wav" remix 1

common=(--format float64 --tail 2048)

demo=(
  --ir "1=$ir/closed-4x12-44k-16bit.wav" --ir "3=$ir/open-2x12-48k-24bit.wav"
  --set "Link 1&2=1" --set "Volume 3=0.3" --set "Delay 3=0.6" --set "HPF 3=0.25")
latency3_mix=(
  --ir "1=$ir/closed-4x12-44k-16bit.wav" --ir "2=$ir/combo-1x12-44k-24bit-stereo.wav"
  --ir "3=$ir/small-1x8-44k-float.wav" --ir "4=$ir/open-2x12-48k-24bit.wav"
  --set "Latency=3"
  --set "HPF 1=0.4" --set "PAN 1=0.1" --set "Phase 1=1"
  --set "LPF 2=0.3" --set "Channel 2=1" --set "Delay 2=1" --set "PAN 2=0.85"
  --set "Volume 3=0.8" --set "HPF 3=0.1" --set "LPF 3=0.6"
  --set "Delay 4=0.35" --set "Channel 4=1" --set "Volume 4=0.2"
  --set "Output=0.7")
latency1_solo=(
  --ir "1=$ir/closed-4x12-44k-16bit.wav" --ir "2=$ir/open-2x12-48k-24bit.wav"
  --ir "3=$ir/combo-1x12-44k-24bit-stereo.wav"
  --set "Latency=1" --set "Solo 2=1"
  --set "Channel 2=1" --set "Phase 2=1" --set "Delay 2=0.3" --set "LPF 2=0.5"
  --set "Output=0.9")
rate96k=(
  --rate 96000
  --ir "1=$ir/closed-4x12-44k-16bit.wav" --ir "2=$ir/small-1x8-44k-float.wav"
  --ir "3=$ir/combo-1x12-44k-24bit-stereo.wav" --ir "4=$ir/bass-4x10-48k-16bit-stereo.wav"
  --set "Latency=2"
  --set "Delay 1=0.5" --set "HPF 2=0.3" --set "PAN 3=0.2" --set "LPF 4=0.7" --set "Channel 4=1")
rate48k_mono=(
  --rate 48000
  --ir "1=$ir/open-2x12-48k-24bit.wav" --ir "2=$ir/bass-4x10-48k-16bit-stereo.wav"
  --ir "3=$ir/closed-4x12-44k-16bit.wav"
  --set "Delay 1=1" --set "Volume 1=0.9" --set "PAN 2=0" --set "PAN 3=1" --set "HPF 3=0.6")
six_slots=(
  --ir "1=$ir/closed-4x12-44k-16bit.wav" --ir "2=$ir/open-2x12-48k-24bit.wav"
  --ir "3=$ir/combo-1x12-44k-24bit-stereo.wav" --ir "4=$ir/bass-4x10-48k-16bit-stereo.wav"
  --ir "5=$ir/small-1x8-44k-float.wav" --ir "6=$ir/closed-4x12-44k-16bit.wav"
  --set "Volume 1=0.35" --set "Volume 2=0.6" --set "Volume 3=0.25" --set "Volume 4=0.7"
  --set "Volume 5=0.45" --set "Volume 6=0.55"
  --set "PAN 1=0.3" --set "PAN 2=0.7" --set "PAN 5=0.05" --set "PAN 6=0.95"
  --set "LPF 1=0.45" --set "HPF 4=0.2" --set "Channel 4=1" --set "Delay 5=0.8"
  --set "Phase 6=1" --set "Channel 6=1" --set "Delay 6=0.2")

# render NAME INPUT SETTINGS-ARRAY: NAME.wav and its raw state NAME.state, shown as NAME.show.txt.
render() {
  local name=$1 input=$2
  local -n settings=$3
  "$vorlane" render "$here/$input" "$here/$name.wav" "${settings[@]}" "${common[@]}" \
    --save-state "$here/$name.state"
  "$vorlane" state show "$here/$name.state" > "$here/$name.show.txt"
}

render demo input.wav demo
render latency3-mix input.wav latency3_mix
render latency1-solo input.wav latency1_solo
render rate96k input.wav rate96k
render rate48k-mono input-mono.wav rate48k_mono
render six-slots input.wav six_slots

# The demo's state once more as the property list hosts keep; the render itself is demo.wav again.
"$vorlane" render "$here/input.wav" /tmp/vorlane-reference/demo-again.wav "${demo[@]}" \
  "${common[@]}" --save-state "$here/demo.aupreset"
cmp "$here/demo.wav" /tmp/vorlane-reference/demo-again.wav
