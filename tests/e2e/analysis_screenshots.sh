#!/usr/bin/env bash
# Screenshots of the analysis page after the demo sampling system has run a
# while, on virtual 1024 x 768 and 1024 x 600 panels. The simulator runs in
# process mode with a fixed seed: each grain's outlet moisture drifts slowly,
# read with a little noise; targets near each grain's level (± 0.5) are set
# before the start.
# Usage: analysis_screenshots.sh BUILD_DIR OUT_DIR [SECONDS] [PASSWORD]
# (the password defaults to the build's first-start password)
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
seconds=${3:-150}
password=${4:-$(sed -n 's/^HUMITRO_INITIAL_PASSWORD:[A-Z]*=//p' "$build/CMakeCache.txt")}

type_password() { # top of the keypad's keys
  local i d x y
  for ((i = 0; i < ${#password}; i++)); do
    d=${password:i:1}
    case $d in 1|2|3) y=85 ;; 4|5|6) y=160 ;; *) y=235 ;; esac
    case $d in 1|4|7) x=20 ;; 2|5|8) x=110 ;; 3|6|9) x=200 ;; 0) x=290 ;; esac
    xdotool mousemove $((300 + x + 35)) $(($1 + y + 30)) click 1
    sleep 0.2
  done
}

# free_port, kv_table, kv_set, loopback_settings
# shellcheck source=scripts/loopback-settings.sh
. "$(dirname "$0")/../../scripts/loopback-settings.sh"

shoot() { # width height
  local w=$1 h=$2 n=61 dir pids=()
  while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export DISPLAY=:$n
  Xvfb "$DISPLAY" -screen 0 "${w}x${h}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done
  dir=$(mktemp -d)
  mkdir -p "$dir/core" "$dir/config" "$dir/log"
  cp "$build/bin/humitro" "$dir/"
  cp -r "$build/bin/core/." "$dir/core/"
  printf '[log4me]\r\npath=log\r\nlevel=info\r\n' >"$dir/config/log4me.ini"

  "$build/bin/humitro-sim" --no-stdin --scale 0.3 --process --seed 24 --noise 1 >"$dir/sim.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$dir/sim.out" ] && break; sleep 0.05; done
  local port
  port=$(free_port)
  loopback_settings "$dir" "$(head -n1 "$dir/sim.out")" "$port" "$(free_port)"
  kv_table "$dir/config/config.db" analyse
  local i=1 kv
  for kv in KeepDays=90 Tolerance=0.5 Target1=14.2 Target2=15 Target3=13.2 Target4=13.7; do
    kv_set "$dir/config/config.db" analyse $i "${kv%%=*}" "${kv#*=}"; i=$((i + 1))
  done
  "$dir/humitro" &
  local app=$!
  "$build/bin/humitro-plc" --host 127.0.0.1 --port "$port" --interval 1 --time 2 >"$dir/plc.out" 2>&1 &
  pids+=($!)
  sleep "$seconds"
  # 手动 with the password, then 分析.
  xdotool mousemove 218 50 click 1
  sleep 1
  local top=$([ "$h" = 600 ] && echo 150 || echo 250)
  top=$((top + 44)) # the keypad's keys stand under its title line
  type_password "$top"
  xdotool mousemove $((300 + 390 + 35)) $((top + 235 + 30)) click 1
  sleep 1
  xdotool mousemove $((290 + 88)) $((250 + 83)) click 1
  sleep 2
  import -window root "$out/analysis-${w}x${h}.png"
  kill -TERM $app; wait $app || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}

shoot 1024 768
shoot 1024 600
echo "screenshots in $out"
