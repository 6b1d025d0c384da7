#!/bin/sh
# systemd-unit.sh BUILD_DIR: installs the engine's part of the build into a
# temporary prefix and checks its systemd user unit there: it names the
# installed program, and systemd-analyze verify finds nothing to say.
set -eu
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" --component engine > "$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }
unit="$work/prefix/lib/systemd/user/quorrel-engine.service"
[ -f "$unit" ] || fail "no unit at $unit"
grep -qx "ExecStart=$work/prefix/bin/quorrel-engine" "$unit" || fail "ExecStart: $(grep ExecStart "$unit")"
grep -qx "WantedBy=default.target" "$unit" || fail "not wanted by default.target"

# verify --user needs a runtime folder, not a running manager. Parse
# errors are warnings to it, so any output fails too.
mkdir -m 0700 "$work/run"
XDG_RUNTIME_DIR="$work/run" systemd-analyze verify --user --man=no "$unit" > "$work/verify.log" 2>&1 ||
  { cat "$work/verify.log"; fail "systemd-analyze verify"; }
[ ! -s "$work/verify.log" ] || { cat "$work/verify.log"; fail "systemd-analyze verify says something"; }
echo "unit checked"
