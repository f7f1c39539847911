#!/usr/bin/env bash
# Screenshots of every page of the real program against the instrument
# simulator and the demo sampling system, on virtual 1024 x 768 and
# 1024 x 600 panels (the pictures of docs/operator.md and the README).
#   screenshots.sh [BUILD_DIR] [OUT_DIR] [SECONDS] [PASSWORD]
# BUILD_DIR defaults to build/, OUT_DIR to docs/images/; the demo sampling
# system measures for SECONDS (default 60) before the first picture, so the
# automatic page and the chart show results: the simulator in process mode
# with a fixed seed, so the chart shows a drifting outlet. PASSWORD is the
# build's first-start password. Everything talks only to 127.0.0.1.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mkdir -p "${2:-$root/docs/images}"
out=$(cd "${2:-$root/docs/images}" && pwd)
seconds=${3:-60}
password=${4:-$(sed -n 's/^HUMITRO_INITIAL_PASSWORD:[A-Z]*=//p' "$build/CMakeCache.txt")}
# shellcheck source=scripts/loopback-settings.sh
. "$root/scripts/loopback-settings.sh"
# shellcheck source=scripts/input-session.sh
. "$root/scripts/input-session.sh"

# A path is typed as letters, not pinyin, whatever the text dialog left on.
pinyin_off() { if command -v fcitx5-remote >/dev/null; then fcitx5-remote -c 2>/dev/null || true; fi; }
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-1}"; }
key() { click $(($1 + 43)) $(($2 + 33)) "${3:-1}"; } # a header key of 86 x 66 at x, y

type_password() { # top of the keypad's keys (under its title line)
  local i d x y
  for ((i = 0; i < ${#password}; i++)); do
    d=${password:i:1}
    case $d in 1|2|3) y=85 ;; 4|5|6) y=160 ;; *) y=235 ;; esac
    case $d in 1|4|7) x=20 ;; 2|5|8) x=110 ;; 3|6|9) x=200 ;; 0) x=290 ;; esac
    click $((300 + x + 35)) $(($1 + y + 30)) 0.2
  done
}

shoot() { # width height
  local w=$1 h=$2 n=71 dir pids=() app top foot
  while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export DISPLAY=:$n
  Xvfb "$DISPLAY" -screen 0 "${w}x${h}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done
  dir=$(mktemp -d)
  # The keyboard and pinyin of the text dialog, on a bus of this panel's own.
  local -x DBUS_SESSION_BUS_ADDRESS=
  input_session "$dir/input" "$dir"
  mkdir -p "$dir/core" "$dir/config" "$dir/log"
  cp "$build/bin/humitro" "$dir/"
  cp -r "$build/bin/core/." "$dir/core/"
  printf '[log4me]\r\npath=log\r\nlevel=info\r\n' >"$dir/config/log4me.ini"
  "$build/bin/humitro-sim" --no-stdin --scale 0.2 --process --seed 24 --noise 1 --weight 1320 >"$dir/sim.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$dir/sim.out" ] && break; sleep 0.05; done
  local port
  port=$(free_port)
  loopback_settings "$dir" "$(head -n1 "$dir/sim.out")" "$port" "$(free_port)"
  "$dir/humitro" &
  app=$!
  "$build/bin/humitro-plc" --host 127.0.0.1 --port "$port" --interval 0.5 --time 2 >"$dir/plc.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do xwininfo -name Humitro >/dev/null 2>&1 && break; sleep 0.05; done
  sleep "$seconds"
  import -window root "$out/auto-${w}x${h}.png"

  top=$([ "$h" = 600 ] && echo 150 || echo 250)
  top=$((top + 44)) # the password keypad's title line
  foot=$([ "$h" = 600 ] && echo 506 || echo 674) # the system icon's top
  click 218 50                                   # 手动: the password keypad
  type_password "$top"
  import -window root "$out/keypad-${w}x${h}.png"
  click $((300 + 390 + 35)) $((top + 235 + 30))  # 确定
  import -window root "$out/manual-${w}x${h}.png"
  click $((50 + 88)) $((250 + 83))               # 检测
  import -window root "$out/test-${w}x${h}.png"
  key 120 15                                     # 仪器维护
  import -window root "$out/maintain-${w}x${h}.png"
  key 25 15                                      # back to the menu
  click $((290 + 88)) $((250 + 83)) 2            # 分析
  import -window root "$out/analysis-${w}x${h}.png"
  # The lab check: the last six results of every grain as if the lab had
  # found each 0.45 % wetter (a few hundredths either way), then 化验比对,
  # the proposal, 应  用 and what is left.
  sqlite3 "$dir/data/data.db" "INSERT OR REPLACE INTO labpair (src, rid, tim, cod, nam, mois, raw, temp, lab,
    sample, entered, cal) SELECT 0, id, tim, cod, nam, mois, raw, temp, round(mois + 0.45 + (id % 5 - 2) * 0.02, 2),
    '', CAST(strftime('%s', 'now', 'localtime') AS INTEGER), cal FROM autodata a WHERE fault = 0 AND id IN
    (SELECT id FROM autodata b WHERE b.cod = a.cod ORDER BY id DESC LIMIT 6);"
  key 150 20 2                                   # 化验比对
  import -window root "$out/lab-before-${w}x${h}.png"
  click 355 $([ "$h" = 600 ] && echo 475 || echo 652) 2 # 应  用
  import -window root "$out/lab-after-${w}x${h}.png"
  key 150 20                                     # 控制图
  key 25 15
  click $((530 + 88)) $((250 + 83))              # 校准
  import -window root "$out/calibration-${w}x${h}.png"
  # 导入 of a calibration file from another panel: the preview, then 取  消.
  cat >"$dir/calibration.json" <<'JSON'
{"format": "humitro-calibration", "version": 1, "panel": "干燥塔1号", "grains": [
 {"code": 4, "name": "小麦", "coefficients": ["1.2", "0.0061", "-1.2E-7", "3.4E-11", "0"], "intercept": "0.35"},
 {"code": 1, "name": "稻谷", "coefficients": ["0.8", "0.0072", "0", "0", "0"], "intercept": "-0.2"},
 {"code": 3, "name": "大豆", "coefficients": ["1", "abc", "0", "0", "0"], "intercept": "0"},
 {"code": 9, "name": "高粱", "coefficients": ["1", "0.01", "0", "0", "0"], "intercept": "0"}]}
JSON
  click 937 $([ "$h" = 600 ] && echo 554 || echo 685) 2 # 导入: the file dialog
  pinyin_off
  xdotool type --delay 20 "$dir/calibration.json"
  xdotool key Return
  sleep 2
  import -window root "$out/calibration-import-${w}x${h}.png"
  xdotool key Escape                             # 取  消
  sleep 1
  key 120 15                                     # 调整截距
  import -window root "$out/intercept-${w}x${h}.png"
  if command -v fcitx5 >/dev/null && command -v onboard >/dev/null; then
    local add dialog
    add=$([ "$h" = 600 ] && echo 505 || echo 595)
    dialog=$([ "$h" = 600 ] && echo 150 || echo 50)
    click 812 "$add" 2                           # 新增: the text dialog, the keyboard up
    xdotool type --delay 150 dongxiaomai         # as the keyboard's keys send them
    sleep 2
    import -window root "$out/input-${w}x${h}.png"
    xdotool key Escape                           # the pinyin away, then 取 消
    sleep 0.5
    click $((300 + 150)) $((dialog + 202)) 2
  fi
  key 25 15
  key 215 15                                     # 重量校准
  import -window root "$out/weight-${w}x${h}.png"
  key 25 15
  key 25 15
  click $((770 + 88)) $((250 + 83))              # 设置
  import -window root "$out/setting-${w}x${h}.png"
  key 25 15
  click $((906 + 16)) $((foot + 16))             # the system icon, password again
  type_password "$top"
  click $((300 + 390 + 35)) $((top + 235 + 30))
  import -window root "$out/system-${w}x${h}.png"
  # 恢复 of a backup taken from the command line while wheat had another
  # calibration: the preview lists wheat old -> new, then 取  消.
  sqlite3 "$dir/config/grain.db" "UPDATE grain SET coef1='1.2', coef2='0.0061', coef3='-1.2E-7', intercept='0.35' WHERE cod=4;"
  "$dir/humitro" --backup "$dir/panel.tar" >/dev/null 2>&1
  sqlite3 "$dir/config/grain.db" "UPDATE grain SET coef1='0', coef2='0.01', coef3='0', intercept='0' WHERE cod=4;"
  if [ "$h" = 600 ]; then click 935 410 2; else click 265 675 2; fi # 恢复: the file dialog
  pinyin_off
  xdotool type --delay 20 "$dir/panel.tar"
  xdotool key Return
  sleep 3
  import -window root "$out/restore-${w}x${h}.png"
  xdotool key Escape                             # 取  消
  sleep 1
  kill -TERM "$app"; wait "$app" || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$dir"
}

shoot 1024 768
shoot 1024 600
echo "screenshots in $out"
