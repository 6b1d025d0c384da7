#!/bin/sh
# keyring-session.sh MODE COMMAND...: runs COMMAND on a D-Bus session bus of
# its own, with a home and runtime folder of its own, and one of:
#   unlocked    a real gnome-keyring, its login keyring unlocked
#   absent      no Secret Service at all (the bus starts no services)
#   dismissing  a mock Secret Service whose items are locked and whose
#               unlock prompts are dismissed
# COMMAND finds the mode in QUORREL_TEST_KEYRING. Every process it starts
# it stops by its id; every wait is bounded.
set -u
mode=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

if [ "$mode" = inside ]; then
  mode=$1
  shift
  service=""
  case "$mode" in
    unlocked)
      printf 'login-password' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
      service=$! ;;
    dismissing)
      /usr/bin/python3 -m dbusmock --session -t "$here/locked_secrets.py" >/dev/null 2>&1 &
      service=$! ;;
    absent) ;;
    *) echo "unknown mode $mode" >&2; exit 2 ;;
  esac
  if [ -n "$service" ]; then
    tries=0
    until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
          --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
      tries=$((tries + 1))
      if [ $tries -gt 100 ]; then
        echo "the Secret Service did not start" >&2
        kill "$service"
        exit 1
      fi
      sleep 0.1
    done
  fi
  QUORREL_TEST_KEYRING=$mode "$@"
  result=$?
  [ -n "$service" ] && kill "$service" && wait "$service"
  exit $result
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No service folders: nothing is started on demand behind the test's back.
cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
HOME=$work/home XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config \
XDG_RUNTIME_DIR=$work/run timeout 110 dbus-run-session --config-file="$work/bus.conf" -- "$0" inside "$mode" "$@"
