#!/bin/bash
# xvfb_jalv_ui.sh OUTDIR PLUGIN_URI BEFORE.png AFTER.png
# The plug-in's own UI in jalv.gtk3 (suil embeds the X11 UI) on a private Xvfb display and a
# private `jackd -d dummy` at $RATE Hz (default 44100). Waits for the window, retrying the start once (jalv.gtk3
# has been seen to fail at start-up), then waits (up to 15 s) until the editor's rectangle
# equals BEFORE.png, runs the xdotool lines of $UI_ACTIONS (coordinates in the window, which
# sits at 0,0 with no window manager; jalv's menu bar is the top 25 px; $WIN in a line names
# jalv's window, as in `windowfocus $WIN`; a line "focus-window TITLE" instead waits up to 15 s
# for a visible window of that title, such as a dialog the UI opened, and gives it the
# keyboard), waits until the rectangle equals AFTER.png, and saves the plug-in's state through File > Save into
# OUTDIR/state/. Leaves OUTDIR/editor_before.png and editor_after.png, the last captures.
# UI_PORTAL=1 runs the desktop portal (xdg-desktop-portal with its GTK back end) for jalv.
# Exit 0 when every step was reached; stops only the processes it started.
set -euo pipefail
OUT=$(realpath -m "$1"); URI=$2; BEFORE=$3; AFTER=$4
mkdir -p "$OUT"
export JACK_DEFAULT_SERVER=vui$$
NAME=$(lv2info "$URI" | sed -n 's/^\s*Name:\s*//p' | head -1)
cleanup() {
  for p in ${JALV_PID:-} ${PORTAL_PID:-} ${PORTAL_GTK_PID:-} ${BUS_PID:-} ${JACK_PID:-} ${XVFB_PID:-}; do
    kill "$p" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap cleanup EXIT
# A display number nobody uses: Xvfb picks it and writes it to the pipe.
exec 3> "$OUT/display"
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp > "$OUT/xvfb.log" 2>&1 & XVFB_PID=$!
for i in $(seq 100); do [ -s "$OUT/display" ] && break; sleep 0.1; done
exec 3>&-
export DISPLAY=:$(head -1 "$OUT/display")
jackd -n "$JACK_DEFAULT_SERVER" --no-realtime -d dummy -r "${RATE:-44100}" -p 256 > "$OUT/jackd.log" 2>&1 & JACK_PID=$!
jack_wait -w -t 10 > /dev/null 2>&1
for i in $(seq 150); do xdpyinfo > /dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo > /dev/null 2>&1 || { echo "Xvfb $DISPLAY did not come up" >&2; cat "$OUT/xvfb.log" >&2; exit 1; }
# With UI_PORTAL=1: a session bus of its own holding the desktop portal with its GTK back end on
# this display, where the UI's file dialog finds them.
if [ -n "${UI_PORTAL:-}" ]; then
  cat > "$OUT/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=$OUT/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy>
</busconfig>
EOF
  dbus-daemon --config-file="$OUT/bus.conf" --nofork --nopidfile > "$OUT/bus.log" 2>&1 & BUS_PID=$!
  for i in $(seq 100); do [ -S "$OUT/bus" ] && break; sleep 0.1; done
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$OUT/bus
  XDG_CURRENT_DESKTOP=GNOME /usr/libexec/xdg-desktop-portal-gtk > "$OUT/portal-gtk.log" 2>&1 & PORTAL_GTK_PID=$!
  XDG_CURRENT_DESKTOP=GNOME /usr/libexec/xdg-desktop-portal > "$OUT/portal.log" 2>&1 & PORTAL_PID=$!
  for i in $(seq 100); do
    dbus-send --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.portal.Desktop 2>/dev/null |
      grep -q 'boolean true' && break
    sleep 0.1
  done
fi
WIN=""
for attempt in 1 2; do
  jalv.gtk3 --jack-name vuiplug ${JALV_ARGS:-} "$URI" > "$OUT/jalv.log" 2>&1 & JALV_PID=$!
  for i in $(seq 150); do WIN=$(xdotool search --name "^${NAME}\$" 2>/dev/null | head -1 || true); [ -n "$WIN" ] && break; sleep 0.1; done
  [ -n "$WIN" ] && break
  kill "$JALV_PID" 2>/dev/null || true; wait "$JALV_PID" 2>/dev/null || true
done
[ -n "$WIN" ] || { echo "no window named '$NAME'" >&2; cat "$OUT/jalv.log" >&2; exit 1; }

# Captures the editor's rectangle until it equals the reference; false after 15 s.
capture_until() {
  local ref=$1 png=$2
  for i in $(seq 30); do
    xwd -root -silent | convert xwd:- -crop 850x520+0+25 +repage -alpha off "$png"
    local diff
    diff=$(compare -metric AE -alpha off "$png" "$ref" null: 2>&1 || true)
    [ "$diff" = 0 ] && return 0
    sleep 0.5
  done
  echo "the editor did not come to equal $ref: $diff pixels differ" >&2
  return 1
}
capture_until "$BEFORE" "$OUT/editor_before.png"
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
if [ -n "${UI_ACTIONS:-}" ]; then
  while IFS= read -r a; do
    case "$a" in
      "") ;;
      "focus-window "*) focus_window "${a#focus-window }" ;;
      *) eval "xdotool $a" ;;
    esac
    sleep 0.3
  done <<< "$UI_ACTIONS"
fi
capture_until "$AFTER" "$OUT/editor_after.png"

# File > Save (menu clicks: keys do not reach GTK while the embedded UI has the focus).
rm -rf "$OUT/state"
xdotool mousemove 19 12 click 1; sleep 0.7; xdotool mousemove 40 38 click 1
# The dialog is found by name before it is mapped, when it cannot take the focus yet.
D=""
for i in $(seq 100); do
  D=$(xdotool search --onlyvisible --name '^Save State$' 2>/dev/null | head -1 || true)
  [ -n "$D" ] && xdotool windowfocus --sync "$D" 2>/dev/null && break
  D=""; sleep 0.1
done
[ -n "$D" ] || { echo "no Save State dialog took the focus" >&2; exit 1; }
xdotool type --delay 20 "$OUT/state"; sleep 0.3; xdotool key Return
for i in $(seq 50); do [ -f "$OUT/state/state.ttl" ] && break; sleep 0.1; done
[ -f "$OUT/state/state.ttl" ] || { echo "no state saved" >&2; exit 1; }
