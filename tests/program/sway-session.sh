#!/bin/sh
# sway-session.sh COMMAND...: runs COMMAND as a client of a headless sway of
# its own, GTK on Wayland alone and every GTK critical fatal, with SWAYSOCK
# set for swaymsg. sway refuses root, so under root it runs as nobody in a
# private folder, and the clients, root, reach it all the same. Exits 77,
# with the reason, when sway cannot start here. The compositor is stopped
# by its id; every wait is bounded.
set -u
skip() {
  echo "SKIPPED: no sway session for this test: $*" >&2
  exit 77
}
for tool in sway swaymsg setpriv; do
  command -v $tool >/dev/null 2>&1 || skip "$tool is not installed"
done
work=$(mktemp -d)
chmod 700 "$work"
sway=""
cleanup() {
  if [ -n "$sway" ]; then
    kill "$sway" 2>/dev/null
    wait "$sway" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
as=""
if [ "$(id -u)" = 0 ]; then
  chown 65534:65534 "$work" || skip "cannot give a folder to nobody"
  as="setpriv --reuid=65534 --regid=65534 --clear-groups"
fi
# sway's own default only marks an activated window urgent; a desktop that
# honours the request focuses it, which is what is checked.
printf 'focus_on_window_activation focus\nxwayland disable\n' >"$work/config"
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work" XDG_RUNTIME_DIR="$work" \
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
  $as sway -c "$work/config" >"$work/sway.log" 2>&1 &
sway=$!
tries=0
display=""
ipc=""
while [ -z "$display" ] || [ -z "$ipc" ]; do
  tries=$((tries + 1))
  if [ $tries -gt 100 ] || ! kill -0 "$sway" 2>/dev/null; then
    cat "$work/sway.log" >&2
    skip "sway did not start"
  fi
  sleep 0.1
  for socket in "$work"/wayland-*; do [ -S "$socket" ] && display=$socket; done
  for socket in "$work"/sway-ipc.*.sock; do [ -S "$socket" ] && ipc=$socket; done
done
# An absolute WAYLAND_DISPLAY: the program tests give each copy a runtime
# folder of its own.
env -u DISPLAY WAYLAND_DISPLAY="$display" SWAYSOCK="$ipc" GDK_BACKEND=wayland G_DEBUG=fatal-criticals "$@"
status=$?
if [ $status -ne 0 ]; then
  echo "sway's log:" >&2
  cat "$work/sway.log" >&2
fi
exit $status
