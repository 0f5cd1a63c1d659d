#!/bin/bash
# xvfb_jalv_generic.sh OUTDIR PLUGIN_URI IR.wav
# jalv.gtk3's generic UI (-g) on a private Xvfb display and a private `jackd -d dummy`: presses
# one of the file properties' choosers (the window sits at 0,0 with no window manager, on a screen
# tall enough for all of it), types IR.wav's path into GTK's dialog, then saves the plug-in's state
# through File > Save into OUTDIR/state/. Leaves OUTDIR/generic.png, the screen before the press.
# Exit 0 when every step was reached; stops only the processes it started.
set -euo pipefail
OUT=$(realpath -m "$1"); URI=$2; IR=$(realpath "$3")
mkdir -p "$OUT"
export JACK_DEFAULT_SERVER=vgen$$
NAME=$(lv2info "$URI" | sed -n 's/^\s*Name:\s*//p' | head -1)
cleanup() {
  for p in ${JALV_PID:-} ${JACK_PID:-} ${XVFB_PID:-}; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
exec 3> "$OUT/display"
Xvfb -displayfd 3 -screen 0 1280x4000x24 -nolisten tcp > "$OUT/xvfb.log" 2>&1 & XVFB_PID=$!
for i in $(seq 100); do [ -s "$OUT/display" ] && break; sleep 0.1; done
exec 3>&-
export DISPLAY=:$(head -1 "$OUT/display")
# jalv needs a running JACK server: without one it ends at start-up.
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 44100 -p 256 > "$OUT/jackd.log" 2>&1 & JACK_PID=$!
jack_wait -w -t 10 > /dev/null 2>&1
for i in $(seq 150); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
WIN=""
for attempt in 1 2; do
  jalv.gtk3 -g --jack-name vgenplug "$URI" > "$OUT/jalv.log" 2>&1 & JALV_PID=$!
  for i in $(seq 150); do WIN=$(xdotool search --onlyvisible --name "^${NAME}\$" 2>/dev/null | head -1 || true); [ -n "$WIN" ] && break; sleep 0.1; done
  [ -n "$WIN" ] && break
  kill "$JALV_PID" 2>/dev/null || true; wait "$JALV_PID" 2>/dev/null || true
done
[ -n "$WIN" ] || { echo "no window named '$NAME'" >&2; cat "$OUT/jalv.log" >&2; exit 1; }
sleep 1
xwd -root -silent | convert xwd:- "$OUT/generic.png"

# Waits for a visible window titled $1 to take the focus; false after 15 s.
focus_window() {
  local w
  for i in $(seq 150); do
    w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && xdotool windowfocus --sync "$w" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no window '$1' took the focus" >&2
  return 1
}
# A file chooser's button: jalv places the file properties' rows where its sort puts them, so
# the script finds a button by its folder icon in the column where the buttons end, and presses
# the best match; the test reads which slot received the file.
convert "$OUT/generic.png" -crop 40x4000+590+0 +repage "$OUT/strip.png"
AT=$(compare -metric AE -subimage-search "$OUT/strip.png" "$(dirname "$(realpath "$0")")/gtk_file_button_icon.png" null: 2>&1 | sed -n 's/.*@ *\([0-9]*\),\([0-9]*\).*/\1 \2/p')
[ -n "$AT" ] || { echo "no file chooser button on the screen" >&2; exit 1; }
read -r IX IY <<< "$AT"
xdotool mousemove $((590 + IX + 12)) $((IY + 12)) click 1
focus_window "Open File"
sleep 0.5
xdotool key ctrl+l; sleep 0.3
xdotool type --delay 20 "$IR"; sleep 0.3; xdotool key Return
# The plug-in loads it; jalv's next cycles carry the patch:Set.
sleep 2

rm -rf "$OUT/state"
xdotool mousemove 19 12 click 1; sleep 0.7; xdotool mousemove 40 38 click 1
focus_window "Save State"
xdotool type --delay 20 "$OUT/state"; sleep 0.3; xdotool key Return
for i in $(seq 50); do [ -f "$OUT/state/state.ttl" ] && break; sleep 0.1; done
[ -f "$OUT/state/state.ttl" ] || { echo "no state saved" >&2; exit 1; }
