#!/usr/bin/env bash
# Runs a test program as on the panel's desktop, on this machine only: a
# virtual X display of its own, a private session bus, and fcitx5 with the
# repository's pinyin profile (scripts/fcitx5) in a scratch folder; the
# program talks to them through the fcitx5 Qt plugin (QT_IM_MODULE=fcitx) on
# the xcb platform. A missing tool fails the test: scripts/setup.sh installs them.
#   pinyin_rig.sh SOURCE_DIR PROGRAM [ARGS...]
set -euo pipefail
src=$1
shift
for tool in Xvfb dbus-daemon dbus-send fcitx5 fcitx5-remote xdotool; do
  command -v "$tool" >/dev/null || { echo "pinyin_rig: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The first free display: the server writes its number once it listens.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "pinyin_rig: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" 2>"$work/bus.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.05; done
[ -s "$work/bus" ] || { echo "pinyin_rig: dbus-daemon did not start" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")

mkdir -p "$work/config" "$work/data"
cp -r "$src/scripts/fcitx5" "$work/config/fcitx5"
XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data \
  fcitx5 --disable=cloudpinyin,wayland,waylandim,notificationitem,kimpanel >"$work/fcitx5.log" 2>&1 &
pids+=($!)
# Ready once it owns its name on the bus. Asked of the bus itself: a call to
# fcitx5 before that would have the bus start another fcitx5 of its own
# (D-Bus activation), with the default settings, and ours would give way.
owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 200); do owned && break; sleep 0.05; done
owned || { cat "$work/fcitx5.log" >&2; echo "pinyin_rig: fcitx5 did not start" >&2; exit 1; }

rc=0
QT_QPA_PLATFORM=xcb QT_IM_MODULE=fcitx "$@" || rc=$?
[ "$rc" = 0 ] || { echo "pinyin_rig: fcitx5's log:" >&2; cat "$work/fcitx5.log" >&2; }
exit "$rc"
