#!/usr/bin/env bash
# Start-up to visible window: Humitro (Delay 0, instrument simulator attached)
# beside the smallest Qt Widgets program, on a virtual 1024 x 768 display.
# The two start in turn, so a busy machine slows both alike. Prints the median
# of RUNS starts and the peak memory (max RSS, /usr/bin/time -v) of each, and
# the two ratios humitro / minimal (targets: 1.5 at most).
# Usage: startup.sh [BUILD_DIR] [RUNS]   (defaults: build/, 15)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${2:-15}
for tool in Xvfb xwininfo sqlite3 /usr/bin/time "$build/bin/bench_map_wait"; do
  command -v "$tool" >/dev/null || { echo "startup: $tool is missing (bash scripts/setup.sh)" >&2; exit 1; }
done

# free_port, loopback_settings
# shellcheck source=scripts/loopback-settings.sh
. "$root/scripts/loopback-settings.sh"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

n=60
while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done

"$build/bin/humitro-sim" --no-stdin >"$work/sim.out" 2>/dev/null &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
pty=$(head -n1 "$work/sim.out")

# The program folder, first-started once so the timed starts find their databases.
app=$work/humitro
mkdir -p "$app/core" "$app/config"
cp "$build/bin/humitro" "$app/"
cp -r "$build/bin/core/." "$app/core/"
printf '[log4me]\r\npath=log\r\nlevel=info\r\n' >"$app/config/log4me.ini"
loopback_settings "$app" "$pty" "$(free_port)" "$(free_port)"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One start: ms until the X server maps the window named $2 (told by
# bench_map_wait, which blocks on the server's events: polling with xwininfo
# cost each start tens of milliseconds of the machine's two cores and hid half
# the difference), and the peak RSS in kB.
measure() { # program title
  local t0 t1 pid
  coproc WAITER { exec "$build/bin/bench_map_wait" "$2"; }
  local waiter=$WAITER_PID out=${WAITER[0]}
  read -r _ <&"$out" # listening
  t0=$(now_ms)
  /usr/bin/time -v -o "$work/time.txt" "$1" >/dev/null 2>"$work/err.txt" &
  pid=$!
  if ! read -r -t 20 t1 <&"$out"; then
    kill "$waiter" 2>/dev/null || true
    echo "startup: $1 showed no window:" >&2; cat "$work/err.txt" "$work/time.txt" >&2; exit 1
  fi
  wait "$waiter" 2>/dev/null || true
  sleep 0.5 # let it settle, so the peak includes the first paint and the first timers
  for child in $(ps --ppid "$pid" -o pid=); do kill -TERM "$child" 2>/dev/null || true; done
  wait "$pid" || true
  echo "$((t1 - t0)) $(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : int((a[NR / 2] + a[NR / 2 + 1]) / 2)}'; }

measure "$app/humitro" Humitro >/dev/null # first start: creates the other databases
echo "startup: $runs starts each on $DISPLAY (1024x768), simulator on $pty"
: >"$work/h.ms"; : >"$work/h.kb"; : >"$work/m.ms"; : >"$work/m.kb"
for _ in $(seq "$runs"); do
  read -r ms kb < <(measure "$app/humitro" Humitro)
  echo "$ms" >>"$work/h.ms"; echo "$kb" >>"$work/h.kb"
  read -r ms kb < <(measure "$build/bin/bench_minimal_qt" HumitroMinimal)
  echo "$ms" >>"$work/m.ms"; echo "$kb" >>"$work/m.kb"
done

report() { # label file-stem
  printf '%-34s start to visible window: median %5d ms (min %d, max %d); peak RSS median %6d kB\n' "$1" \
    "$(median <"$work/$2.ms")" "$(sort -n "$work/$2.ms" | head -1)" "$(sort -n "$work/$2.ms" | tail -1)" \
    "$(median <"$work/$2.kb")"
}
report "humitro (Delay 0, simulator)" h
report "minimal Qt Widgets program" m
awk -v hm="$(median <"$work/h.ms")" -v mm="$(median <"$work/m.ms")" \
    -v hk="$(median <"$work/h.kb")" -v mk="$(median <"$work/m.kb")" \
    'BEGIN { printf "ratio humitro / minimal: start %.2f, peak memory %.2f (targets: 1.50 at most)\n", hm / mm, hk / mk }'
