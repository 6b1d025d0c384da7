#!/bin/sh
# wayland-session.sh COMMAND...: runs COMMAND as a client of a weston of its
# own, GTK on Wayland alone (no X11 display to fall back on) and every GTK
# critical fatal. Run inside Xvfb: weston's X11 back end gives the seat
# (keyboard and pointer) that its headless one lacks and GTK expects. The
# compositor is stopped by its id; every wait is bounded.
set -u
work=$(mktemp -d)
chmod 700 "$work"
weston=""
cleanup() {
  if [ -n "$weston" ]; then
    kill "$weston" 2>/dev/null
    wait "$weston" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
XDG_RUNTIME_DIR=$work weston --backend=x11-backend.so --use-pixman --socket=wayland-quorrel --idle-time=0 \
  --log="$work/weston.log" &
weston=$!
tries=0
until [ -S "$work/wayland-quorrel" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ]; then
    echo "weston did not start:" >&2
    cat "$work/weston.log" >&2
    exit 1
  fi
  sleep 0.1
done
# An absolute WAYLAND_DISPLAY: the program tests give each copy a runtime
# folder of its own.
env -u DISPLAY XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY="$work/wayland-quorrel" GDK_BACKEND=wayland \
  G_DEBUG=fatal-criticals "$@"
