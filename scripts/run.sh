#!/usr/bin/env bash
# Runs Humitro as on the panel, against this machine only: installs what is
# missing, builds, starts the instrument simulator on a pseudo-terminal (in
# process mode: a drifting dryer outlet, its lab values in demo/lab-values.csv),
# prepares the demo program folder demo/ (settings pointing at the simulator
# and at loopback ports) and starts the program. Without a display it runs on
# a virtual one (Xvfb :99, 1024 x 768). On a screen it also starts the pinyin
# input method fcitx5 and the on-screen keyboard onboard when installed.
# Everything stops when the program exits.
# HUMITRO_RUN_BUILD picks another build folder (default build/),
# HUMITRO_RUN_DEMO another program folder (default demo/).
# HUMITRO_RUN_TRAINING=1: no demo PLC, and the simulator (a fixed reading, no
# process mode) takes its commands (sample M, noise X, ...) from the pipe
# demo/sim.ctl, for practising a calibration.
# HUMITRO_RUN_BAUD=9600 (or another rate): the panel's serial line at that
# baud rate; the simulator answers as slowly as such a line would (default:
# the demo folder's own setting, 115200 on a first run).
# --mqtt: also starts a local mosquitto broker on loopback and points the demo
# panel's result publishing at it (see docs/mqtt.md); without it publishing is off.
set -euo pipefail
mqtt=0
for arg in "$@"; do
  case $arg in
    --mqtt) mqtt=1 ;;
    *) echo "usage: $0 [--mqtt]" >&2; exit 2 ;;
  esac
done
root=$(cd "$(dirname "$0")/.." && pwd)
build=${HUMITRO_RUN_BUILD:-$root/build}
demo=${HUMITRO_RUN_DEMO:-$root/demo}

bash "$root/scripts/setup.sh"
# Only what the demo runs: the program, its library, the simulator, the demo PLC.
HUMITRO_TARGET="humitro Actuator humitro-sim humitro-plc" bash "$root/scripts/build.sh" "$build"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM
# shellcheck source=scripts/loopback-settings.sh
. "$root/scripts/loopback-settings.sh"

# The program folder: the program and its library (core/), settings, logs.
mkdir -p "$demo/config" "$demo/data" "$demo/log" "$demo/logs" "$demo/core"
cp -f "$build/bin/humitro" "$demo/humitro"
cp -rf "$build/bin/core/." "$demo/core/"
[ -f "$demo/config/log4me.ini" ] || printf '[log4me]\r\npath=logs\r\nlevel=info\r\n' >"$demo/config/log4me.ini"

# The instrument simulator at normal speed; its first line is the terminal's path.
# In process mode at a dryer's outlet whose moisture drifts: the meter reads
# 0.5 % high with a little noise, and the "lab" value of every measurement
# goes to demo/lab-values.csv for practising the lab check.
simout=$(mktemp)
# The line as the panel is set: the simulator paces its answers at the baud
# rate and framing the program will open the port with, and takes 5 ms to
# think before each answer, like a small controller.
conn_value() { # key default
  local v=
  [ -f "$demo/config/conn.db" ] && v=$(sqlite3 "$demo/config/conn.db" "SELECT val FROM conn WHERE nam='$1';" 2>/dev/null)
  echo "${v:-$2}"
}
baud=${HUMITRO_RUN_BAUD:-$(conn_value Baud 115200)}
case $baud in '' | *[!0-9]*) echo "run: HUMITRO_RUN_BAUD must be a baud rate, such as 9600" >&2; exit 2 ;; esac
framing=$(conn_value Data_bit 8)$(conn_value Parity N)$(conn_value Stop_bit 1)
case $framing in [5-8][NEO][12]) ;; *) framing=8N1 ;; esac
training=${HUMITRO_RUN_TRAINING:-}
labfile=$demo/lab-values.csv
simopts=(--no-stdin --process --lab-file "$labfile" --noise 1 --bias 0.5) simctl=/dev/null
if [ -n "$training" ]; then
  simctl=$demo/sim.ctl
  rm -f "$simctl" && mkfifo "$simctl"
  exec 4<>"$simctl" # held open: one writer's end is not the simulator's
  simopts=(--noise 2 --raw 1286)
fi
"$build/bin/humitro-sim" "${simopts[@]}" --weight 1320 --baud "$baud" --framing "$framing" --answer-delay 5 <"$simctl" >"$simout" 2>"$demo/logs/humitro-sim.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$simout" ] && break; sleep 0.05; done
pty=$(head -n1 "$simout")
rm -f "$simout"
[ -n "$pty" ] || { echo "run: the simulator did not start (see demo/logs/humitro-sim.err)" >&2; exit 1; }

server_port=$(free_port)
heart_port=$(free_port)

# Settings the first start would write, set for this machine: no start-up
# delay, the simulator's terminal, loopback endpoints.
loopback_settings "$demo" "$pty" "$server_port" "$heart_port"
kv_set "$demo/config/conn.db" conn 4 Baud "$baud"

# The plant broker of the demo: a mosquitto of its own on a loopback port
# (never the system service), and the panel's publishing pointed at it.
mq=$demo/config/mqtt.db
kv_table "$mq" mqtt
i=1
for kv in Host= Port=1883 Tls=0 CaFile= User= Password= Topic=humitro/demo Panel=demo; do
  [ "$(sqlite3 "$mq" "SELECT count(*) FROM mqtt WHERE nam='${kv%%=*}';")" = 0 ] && kv_set "$mq" mqtt $i "${kv%%=*}" "${kv#*=}"
  i=$((i + 1))
done
chmod 600 "$mq"
if [ "$mqtt" = 1 ]; then
  mqtt_port=$(free_port)
  mkdir -p "$demo/mqtt"
  {
    echo "listener $mqtt_port 127.0.0.1"
    echo "allow_anonymous true"
    echo "log_dest file $demo/logs/mosquitto.log"
    [ "$(id -u)" = 0 ] && echo "user root"
  } >"$demo/mqtt/mosquitto.conf"
  /usr/sbin/mosquitto -c "$demo/mqtt/mosquitto.conf" &
  pids+=($!)
  kv_set "$mq" mqtt 1 Host 127.0.0.1
  kv_set "$mq" mqtt 2 Port "$mqtt_port"
  topic=$(sqlite3 "$mq" "SELECT val FROM mqtt WHERE nam='Topic';")
  echo "run: MQTT broker on 127.0.0.1:$mqtt_port; watch the results with:"
  echo "       mosquitto_sub -h 127.0.0.1 -p $mqtt_port -t '$topic/#' -v"
else
  kv_set "$mq" mqtt 1 Host ""
fi

# The demo sampling system: cycles through the grain categories and orders a
# measurement every few seconds against the program's server; it retries
# until the program's server is up and stops with the program.
if [ -z "$training" ]; then
  "$build/bin/humitro-plc" --host 127.0.0.1 --port "$server_port" --interval 5 --time 3 \
    >"$demo/logs/humitro-plc.out" 2>&1 &
  pids+=($!)
fi

if [ -z "${DISPLAY:-}" ]; then
  n=99
  while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export DISPLAY=:$n
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done
  echo "run: no display; Humitro runs on the virtual display $DISPLAY (1024 x 768)."
  echo "run: to see it:  DISPLAY=$DISPLAY import -window root humitro.png"
fi

# Free text as on the panel, when the program is on a screen: fcitx5 and
# onboard when installed, with settings of the demo's own in demo/input/.
case ${QT_QPA_PLATFORM:-xcb} in
  offscreen* | minimal*) ;;
  *)
    # shellcheck source=scripts/input-session.sh
    . "$root/scripts/input-session.sh"
    input_session "$demo/input" "$demo/logs"
    if command -v fcitx5 >/dev/null; then
      echo "run: pinyin input method fcitx5 (its settings in $demo/input/config/fcitx5)"
    fi
    if command -v onboard >/dev/null; then
      echo "run: on-screen keyboard onboard, shown while a text dialog is open"
    fi
    ;;
esac

echo "run: instrument simulator on $pty; sampling-system server port $server_port; heartbeat 127.0.0.1:$heart_port"
echo "run: commands from 127.0.0.1 only (the server listens on every interface, as on a panel)"
[ -z "$training" ] && echo "run: demo sampling system (PLC) writes what it reads back to $demo/logs/humitro-plc.out"
[ -z "$training" ] && echo "run: the lab value of each measurement (time,grain code,moisture) goes to $labfile"
echo "run: program folder $demo (event log in $demo/logs/); close the program with its quit icon or Ctrl+C"
# The README does not publish it: the demo's own build says it.
initial=$(sed -n 's/^HUMITRO_INITIAL_PASSWORD:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
[ -n "$initial" ] && echo "run: manual-mode password of a first start in this build: $initial (change it on the system page)"
"$demo/humitro" &
app=$!
trap 'kill -TERM $app 2>/dev/null || true' INT TERM
# A signal ends wait early: keep waiting until the program has shut down, so
# the simulator and the display go only after it.
while kill -0 "$app" 2>/dev/null; do wait "$app" || true; done
