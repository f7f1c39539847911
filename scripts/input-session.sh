# Free text as on the panel, for the demo and the screenshots (sourced):
#   input_session DIR LOGDIR
# starts, when installed, the pinyin input method fcitx5 and the on-screen
# keyboard onboard (shown and hidden by the text dialog over the session
# bus) on $DISPLAY, each with settings of its own in DIR (copied from
# scripts/fcitx5 and scripts/onboard), never the user's. Without a session
# bus it starts one and exports its address. A user's fcitx5 or onboard that
# already runs on the bus is used instead. Every process it starts goes into
# the caller's array pids; their output goes to LOGDIR.
input_session() {
  local dir=$1 logs=$2 src
  src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  { command -v fcitx5 || command -v onboard; } >/dev/null || return 0
  mkdir -p "$dir" "$logs"
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ] &&
    command -v dbus-daemon >/dev/null; then
    rm -f "$dir/bus"
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$dir/bus" 2>/dev/null &
    pids+=($!)
    for _ in $(seq 100); do [ -s "$dir/bus" ] && break; sleep 0.05; done
    DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/bus")
    export DBUS_SESSION_BUS_ADDRESS
  fi
  if command -v fcitx5 >/dev/null; then
    rm -rf "$dir/config/fcitx5"
    mkdir -p "$dir/config" "$dir/data"
    cp -r "$src/fcitx5" "$dir/config/fcitx5"
    # No cloud candidates: only this machine is talked to.
    XDG_CONFIG_HOME=$dir/config XDG_DATA_HOME=$dir/data \
      fcitx5 --disable=cloudpinyin,wayland,waylandim,notificationitem,kimpanel >"$logs/fcitx5.log" 2>&1 &
    pids+=($!)
    # The program starts once fcitx5 owns its name: a call to it before that
    # would have the bus start another fcitx5, with the user's settings.
    for _ in $(seq 100); do
      dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null | grep -q 'boolean true' && break
      sleep 0.05
    done
  fi
  if command -v onboard >/dev/null; then
    mkdir -p "$dir/onboard/glib-2.0/settings"
    cp -f "$src/onboard/keyfile" "$dir/onboard/glib-2.0/settings/keyfile"
    # Docked below the text dialog: on a 1024 x 600 screen it leaves the
    # dialog's 400 px free, elsewhere it is 260 px tall.
    local height
    height=$(xwininfo -root 2>/dev/null | sed -n 's/^ *Height: //p')
    if [ -n "$height" ] && [ "$height" -lt 660 ]; then
      sed -i "s/^dock-height=.*/dock-height=$((height - 400))/" "$dir/onboard/glib-2.0/settings/keyfile"
    fi
    XDG_CONFIG_HOME=$dir/onboard GSETTINGS_BACKEND=keyfile onboard >"$logs/onboard.log" 2>&1 &
    pids+=($!)
  fi
}
