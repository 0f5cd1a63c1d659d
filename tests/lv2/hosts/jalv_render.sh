#!/bin/bash
# jalv_render.sh IN.wav OUT.wav PLUGIN_URI [jalv options: -c sym=val, -l STATE_DIR, ...]
# Runs jalv (console) headless on a private JACK server with the dummy driver, plays IN.wav into
# the plug-in's audio inputs with ecasound and records its two outputs to OUT.wav (32-bit float).
# The recording is late by exactly one JACK period (ecasound -> jalv -> ecasound is a loop in the
# graph), so OUT.wav is trimmed by one period to line up with what the plug-in was given; the
# plug-in's own latency stays in it (jalv does not compensate it).
# env: PERIOD (256), RATE (48000), LV2_PATH (where the plug-in is).
set -euo pipefail
IN=$(realpath "$1"); OUT=$(realpath -m "$2"); URI=$3; shift 3
PERIOD=${PERIOD:-256}; RATE=${RATE:-48000}
W=$(mktemp -d /tmp/vorlane_jalv.XXXXXX)
export JACK_DEFAULT_SERVER=vorlane$$
export JACK_NO_AUDIO_RESERVATION=1
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "${JALV_PID:-}" ] && { timeout 5 tail --pid="$JALV_PID" -f /dev/null || kill "$JALV_PID"; } 2>/dev/null || true
  [ -n "${JACK_PID:-}" ] && kill "$JACK_PID" 2>/dev/null && wait "$JACK_PID" 2>/dev/null || true
  [ -f "$W/jalv.log" ] && cp "$W/jalv.log" "$OUT.jalv.log"
  rm -rf "$W"
}
trap cleanup EXIT
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r "$RATE" -p "$PERIOD" > "$W/jackd.log" 2>&1 &
JACK_PID=$!
timeout 15 jack_wait -w -t 10 > /dev/null 2>&1 || { cat "$W/jackd.log" >&2; exit 1; }
mkfifo "$W/cmd"
stdbuf -oL jalv -n plug "$@" "$URI" < "$W/cmd" > "$W/jalv.log" 2>&1 &
JALV_PID=$!
exec 3> "$W/cmd"
for i in $(seq 150); do jack_lsp 2>/dev/null | grep -q '^plug:' && break; sleep 0.1; done
jack_lsp | grep -q '^plug:' || { cat "$W/jalv.log" >&2; exit 1; }
sleep 0.5   # the worker's loads after -l or -c
CH=$(soxi -c "$IN"); DUR=$(soxi -D "$IN")
T=$(awk -v d="$DUR" -v p="$PERIOD" -v r="$RATE" 'BEGIN { printf "%.3f", d + 2 * p / r + 0.2 }')
timeout 60 ecasound -q -z:nodb -f:f32_le,"$CH","$RATE" -a:p -i "$IN" -o jack,plug \
  -a:r -f:f32_le,2,"$RATE" -i jack,plug -o "$W/rec.wav" -t:"$T" > "$W/eca.log" 2>&1 \
  || { cat "$W/eca.log" >&2; exit 1; }
sox -V1 "$W/rec.wav" -e floating-point -b 32 "$OUT" trim "${PERIOD}s" "$(soxi -s "$IN")s"
