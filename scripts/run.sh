#!/usr/bin/env bash
# Runs Humitro as on the panel, against this machine only: installs what is
# missing, builds, starts the instrument simulator on a pseudo-terminal,
# prepares the demo program folder demo/ (settings pointing at the simulator
# and at loopback ports) and starts the program. Without a display it runs on
# a virtual one (Xvfb :99, 1024 x 768). Everything stops when the program exits.
# HUMITRO_RUN_BUILD picks another build folder (default build/).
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
demo=$root/demo

bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$build"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

# A local port nobody listens on (the program's server and the heartbeat).
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
}

# The program folder: the program and its library (core/), settings, logs.
mkdir -p "$demo/config" "$demo/data" "$demo/log" "$demo/logs" "$demo/core"
cp -f "$build/bin/humitro" "$demo/humitro"
cp -rf "$build/bin/core/." "$demo/core/"
[ -f "$demo/config/log4me.ini" ] || printf '[log4me]\r\npath=logs\r\nlevel=info\r\n' >"$demo/config/log4me.ini"

# The instrument simulator at normal speed; its first line is the terminal's path.
simout=$(mktemp)
"$build/bin/humitro-sim" --no-stdin --raw 1286 --weight 1320 >"$simout" 2>"$demo/logs/humitro-sim.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$simout" ] && break; sleep 0.05; done
pty=$(head -n1 "$simout")
rm -f "$simout"
[ -n "$pty" ] || { echo "run: the simulator did not start (see demo/logs/humitro-sim.err)" >&2; exit 1; }

server_port=$(free_port)
heart_port=$(free_port)

# Settings the first start would write, set for this machine: no start-up
# delay, the simulator's terminal, loopback endpoints. The other databases
# are created by the program's first start.
kv_table() { # file table
  sqlite3 "$1" "CREATE TABLE IF NOT EXISTS [$2] ([id] INTEGER PRIMARY KEY,[nam] VARCHAR(20) NULL,[val] VARCHAR(200) NULL );
                CREATE INDEX IF NOT EXISTS index_$2 ON [$2]([id]);"
}
kv_set() { # file table id key value
  local v=${5//\'/\'\'}
  if [ "$(sqlite3 "$1" "SELECT count(*) FROM [$2] WHERE nam='$4';")" = 0 ]; then
    sqlite3 "$1" "INSERT INTO [$2] (id, nam, val) VALUES ($3, '$4', '$v');"
  else
    sqlite3 "$1" "UPDATE [$2] SET val='$v' WHERE nam='$4';"
  fi
}
cfg=$demo/config/config.db
if [ ! -f "$cfg" ]; then
  kv_table "$cfg" config
  i=1
  for kv in StartFreq=10500 StopFreq=12000 Step=50 Freq=0 Decay=1 ASK=1 Volume=0.52 Tare=1040; do
    kv_set "$cfg" config $i "${kv%%=*}" "${kv#*=}"; i=$((i + 1))
  done
fi
kv_set "$cfg" config 9 Delay 0
conn=$demo/config/conn.db
if [ ! -f "$conn" ]; then
  kv_table "$conn" conn
  i=1
  for kv in Ip=127.0.0.1 Port=1502 SerialPort=COM8 Baud=115200 Parity=N Data_bit=8 Stop_bit=1 AutoRun=false \
            Time1=20 Time2=30; do
    kv_set "$conn" conn $i "${kv%%=*}" "${kv#*=}"; i=$((i + 1))
  done
fi
kv_set "$conn" conn 3 SerialPort "$pty"
kv_set "$conn" conn 2 Port "$server_port"
kv_set "$conn" conn 15 HeartIp 127.0.0.1
kv_set "$conn" conn 16 HeartPort "$heart_port"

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
"$build/bin/humitro-plc" --host 127.0.0.1 --port "$server_port" --interval 5 --time 3 \
  >"$demo/logs/humitro-plc.out" 2>&1 &
pids+=($!)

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

echo "run: instrument simulator on $pty; sampling-system server port $server_port; heartbeat 127.0.0.1:$heart_port"
echo "run: demo sampling system (PLC) writes what it reads back to demo/logs/humitro-plc.out"
echo "run: program folder $demo (event log in demo/logs/); close the program with its quit icon or Ctrl+C"
"$demo/humitro" &
app=$!
trap 'kill -TERM $app 2>/dev/null || true' INT TERM
# A signal ends wait early: keep waiting until the program has shut down, so
# the simulator and the display go only after it.
while kill -0 "$app" 2>/dev/null; do wait "$app" || true; done
