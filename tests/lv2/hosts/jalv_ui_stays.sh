#!/bin/bash
# jalv_ui_stays.sh OUTDIR PLUGIN_URI
# jalv.gtk3 showing the plug-in's own UI, connected to the X server through $JALV_DISPLAY (another
# way to the server of $DISPLAY, where this script looks on), with a private `jackd -d dummy`:
# waits up to 30 s for jalv's window, lets the UI come up, runs the xdotool lines of $UI_ACTIONS
# (window coordinates: no window manager, the window sits at 0,0, jalv's menu bar is the top
# 25 px), and exits 0 when jalv is still running 2 s later; else prints how it ended. Stops only
# the processes it started.
set -euo pipefail
OUT=$(realpath -m "$1"); URI=$2
mkdir -p "$OUT"
export JACK_DEFAULT_SERVER=vstay$$
NAME=$(lv2info "$URI" | sed -n 's/^\s*Name:\s*//p' | head -1)
cleanup() {
  for p in ${JALV_PID:-} ${JACK_PID:-}; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r 44100 -p 256 > "$OUT/jackd.log" 2>&1 & JACK_PID=$!
jack_wait -w -t 10 > /dev/null 2>&1
DISPLAY=$JALV_DISPLAY jalv.gtk3 --jack-name vstayplug "$URI" > "$OUT/jalv.log" 2>&1 & JALV_PID=$!
ended() {
  wait "$JALV_PID" && status=0 || status=$?
  JALV_PID=""
  echo "jalv.gtk3 ended (status $status) $1:" >&2
  grep -v ' = ' "$OUT/jalv.log" >&2 || true
  exit 1
}
WIN=""
for i in $(seq 300); do
  kill -0 "$JALV_PID" 2>/dev/null || ended "before its window showed"
  WIN=$(xdotool search --onlyvisible --name "^${NAME}\$" 2>/dev/null | head -1 || true)
  [ -n "$WIN" ] && break
  sleep 0.1
done
[ -n "$WIN" ] || { echo "no window named '$NAME'" >&2; exit 1; }
sleep 2
kill -0 "$JALV_PID" 2>/dev/null || ended "once its window showed"
if [ -n "${UI_ACTIONS:-}" ]; then
  while IFS= read -r a; do [ -n "$a" ] && eval "xdotool $a"; sleep 0.3; done <<< "$UI_ACTIONS"
fi
sleep 2
kill -0 "$JALV_PID" 2>/dev/null || ended "after the actions"
echo "jalv.gtk3 still running"
