#!/bin/bash
# tools/host-screenshot.sh OUT.png
# The editor as a user sees it in a host: jalv.gtk3 (its window, menu bar and all) running the
# stereo plug-in with the demo's settings (two cabinets from examples/ir, slots 1 and 2 linked),
# on a private Xvfb display and a private JACK dummy server. Needs a build in build/ (the
# plug-in bundle and the command line) and the hosts tools/install-deps.sh installs.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=$(realpath -m "$1")
WORK=$(mktemp -d)
export JACK_DEFAULT_SERVER=vshot$$
cleanup() {
  for p in ${JALV_PID:-} ${JACK_PID:-} ${XVFB_PID:-}; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The demo's settings as an LV2 preset, with the IRs in a folder whose name says what it holds
# (the editor shows the end of it).
IRS="$WORK/home/maria/Music/Impulse responses/Guitar cabs"
mkdir -p "$IRS"
cp "$ROOT/examples/ir/closed-4x12-44k-16bit.wav" "$ROOT/examples/ir/open-2x12-48k-24bit.wav" "$IRS/"
"$ROOT/build/vorlane" render "$ROOT/examples/guitar-dry.wav" "$WORK/out.wav" \
  --ir 1="$IRS/closed-4x12-44k-16bit.wav" \
  --ir 3="$IRS/open-2x12-48k-24bit.wav" \
  --set "Link 1&2=1" --set "Volume 3=0.3" --set "Delay 3=0.6" --set "HPF 3=0.25" \
  --save-state "$WORK/demo.aupreset" > /dev/null
"$ROOT/build/vorlane" lv2-preset "$WORK/demo.aupreset" "$WORK/demo.preset.lv2" --name Demo > /dev/null

exec 3> "$WORK/display"
Xvfb -displayfd 3 -screen 0 1000x640x24 -nolisten tcp > "$WORK/xvfb.log" 2>&1 & XVFB_PID=$!
for i in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
exec 3>&-
export DISPLAY=:$(head -1 "$WORK/display")
for i in $(seq 150); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 44100 -p 256 > "$WORK/jackd.log" 2>&1 & JACK_PID=$!
jack_wait -w -t 10 > /dev/null 2>&1

LV2_PATH="$ROOT/build/lv2:$WORK" jalv.gtk3 --jack-name vorlane-shot \
  -p "file://$WORK/demo.preset.lv2/preset.ttl" urn:tessaly:vorlane:lv2:stereo \
  > "$WORK/jalv.log" 2>&1 & JALV_PID=$!
WIN=""
for i in $(seq 150); do
  WIN=$(xdotool search --name '^Vorlane' 2>/dev/null | head -1 || true)
  [ -n "$WIN" ] && break
  sleep 0.1
done
[ -n "$WIN" ] || { echo "jalv.gtk3 showed no window" >&2; cat "$WORK/jalv.log" >&2; exit 1; }
# The worker loads the preset's files and the UI shows them within a few idle calls.
sleep 3
xwd -id "$WIN" -silent | convert xwd:- "$OUT"
echo "$OUT"
