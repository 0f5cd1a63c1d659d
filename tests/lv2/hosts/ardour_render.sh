#!/bin/bash
# ardour_render.sh IN.wav OUT.wav PLUGIN_SETUP [RESAVED_OUT.wav]
# Renders IN.wav through one LV2 plug-in inside an Ardour 7 session, headless (ardour7-lua, the
# "None (Dummy)" backend, 48 kHz):
#  1. ardour_mk_session.lua: a new session with one track (IN.wav's channels in, 2 out to the
#     master), the plug-in pre-fader; PLUGIN_SETUP = URI[|PRESET_LABEL][|sym=val,...]
#  2. ardour_add_region.py: IN.wav at 0 on the track (luasession has no import) and the
#     session range
#  3. ardour_export.lua: load, export the master bus as 32-bit float WAV at an engine buffer of
#     2048 (Ardour 7.3's exporter corrupts memory at 1024 and below); retried up to 3 times
#  4. with RESAVED_OUT.wav: ardour_resave.lua reopens and saves the session, which is exported
#     again into RESAVED_OUT.wav
# env: LV2_PATH (where the plug-in and its presets are).
set -euo pipefail
HERE=$(dirname "$(realpath "$0")")
IN=$(realpath "$1"); OUT=$(realpath -m "$2"); PLUGIN=$3; RESAVED=${4:+$(realpath -m "$4")}
W=$(mktemp -d /tmp/vorlane_ardour.XXXXXX)
trap 'rm -rf "$W"' EXIT
export XDG_CONFIG_HOME=$W/xdg   # Ardour's config of its own, with our float WAV export preset
mkdir -p "$XDG_CONFIG_HOME/ardour7/export"
cp "$HERE"/ardour-export/test_float.format "$HERE"/ardour-export/test_float.preset \
  "$XDG_CONFIG_HOME/ardour7/export/"
CH=$(soxi -c "$IN")
# ardour7-lua may crash while closing after the session was saved: the save is what counts.
timeout 120 ardour7-lua "$HERE/ardour_mk_session.lua" "$W/s" s "$CH" "$PLUGIN" > "$W/mk.log" 2>&1 \
  || grep -q '^saved ' "$W/mk.log" || { cat "$W/mk.log" >&2; exit 1; }
[ -f "$W/s/s.ardour" ] || { cat "$W/mk.log" >&2; exit 1; }
python3 "$HERE/ardour_add_region.py" "$W/s" s T1 "$IN" > /dev/null

export_to() {
  for try in 1 2 3; do
    rm -f "$W/out/render.wav"
    if timeout 120 ardour7-lua "$HERE/ardour_export.lua" "$W/s" s "$W/out" render 2048 \
         > "$W/export.log" 2>&1 && [ -f "$W/out/render.wav" ]; then
      cp "$W/out/render.wav" "$1"
      return 0
    fi
    echo "ardour export try $try failed, retrying" >&2
  done
  cat "$W/export.log" >&2
  return 1
}
export_to "$OUT"
grep -E "^route|^plugin|^  " "$W/mk.log" "$W/export.log" | sed 's/^[^:]*://' >&2 || true
if [ -n "$RESAVED" ]; then
  timeout 120 ardour7-lua "$HERE/ardour_resave.lua" "$W/s" s > "$W/resave.log" 2>&1 \
    || grep -q '^saved' "$W/resave.log" || { cat "$W/resave.log" >&2; exit 1; }
  export_to "$RESAVED"
fi
