#!/usr/bin/env bash
# Screenshots of the program on virtual 1024 x 768 and 1024 x 600 panels: the
# automatic page, the manual menu (after the password on the keypad) and the
# calibration page. Usage: screenshots.sh BUILD_DIR OUT_DIR [PASSWORD]
# PASSWORD is the build's first-start password (HUMITRO_INITIAL_PASSWORD).
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
password=${3:-480271}

type_password() { # keypad top
  local i d x y
  for ((i = 0; i < ${#password}; i++)); do
    d=${password:i:1}
    case $d in
      1|2|3) y=85 ;; 4|5|6) y=160 ;; *) y=235 ;;
    esac
    case $d in
      1|4|7) x=20 ;; 2|5|8) x=110 ;; 3|6|9) x=200 ;; 0) x=290 ;;
    esac
    xdotool mousemove $((300 + x + 35)) $(($1 + y + 30)) click 1
    sleep 0.2
  done
}

shoot() { # width height
  local w=$1 h=$2 n=51 dir
  while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export DISPLAY=:$n
  Xvfb "$DISPLAY" -screen 0 "${w}x${h}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
  local xvfb=$!
  for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.05; done
  dir=$(mktemp -d)
  mkdir -p "$dir/core" "$dir/config" "$dir/log"
  cp "$build/bin/humitro" "$dir/"
  cp -r "$build/bin/core/." "$dir/core/"
  printf '[log4me]\r\npath=log\r\nlevel=info\r\n' >"$dir/config/log4me.ini"
  sqlite3 "$dir/config/config.db" "CREATE TABLE [config] ([id] INTEGER PRIMARY KEY,[nam] VARCHAR(20) NULL,[val] VARCHAR(200) NULL );
    INSERT INTO config VALUES (1,'StartFreq','10500'),(2,'StopFreq','12000'),(3,'Step','50'),(4,'Freq','0'),
    (5,'Decay','1'),(6,'ASK','1'),(7,'Volume','0.52'),(8,'Tare','1040'),(9,'Delay','0');"
  "$dir/humitro" &
  local app=$!
  for _ in $(seq 200); do xwininfo -name Humitro >/dev/null 2>&1 && break; sleep 0.05; done
  sleep 2
  import -window root "$out/auto-${w}x${h}.png"
  # 手动, then the password on the keypad (keys 71 x 61; rows y 85/160/235, columns x 20/110/200/290/390).
  xdotool mousemove 218 50 click 1
  sleep 1
  local top=$([ "$h" = 600 ] && echo 150 || echo 250)
  type_password "$top"
  import -window root "$out/keypad-${w}x${h}.png"
  xdotool mousemove $((300 + 390 + 35)) $((top + 235 + 30)) click 1
  sleep 1
  import -window root "$out/manual-${w}x${h}.png"
  # 校准 (calibration page)
  xdotool mousemove $((530 + 88)) $((250 + 83)) click 1
  sleep 1
  import -window root "$out/calibration-${w}x${h}.png"
  # back, 检测 (test page), back, 分析 (analysis page), back, system icon + password
  xdotool mousemove 68 48 click 1; sleep 0.5
  xdotool mousemove $((50 + 88)) $((250 + 83)) click 1; sleep 1
  import -window root "$out/test-${w}x${h}.png"
  xdotool mousemove 68 48 click 1; sleep 0.5
  xdotool mousemove $((290 + 88)) $((250 + 83)) click 1; sleep 1
  import -window root "$out/analysis-${w}x${h}.png"
  xdotool mousemove 68 48 click 1; sleep 0.5
  local foot=$([ "$h" = 600 ] && echo 470 || echo 674)
  xdotool mousemove $((906 + 16)) $((foot + 16)) click 1; sleep 1
  type_password "$top"
  xdotool mousemove $((300 + 390 + 35)) $((top + 235 + 30)) click 1; sleep 1
  import -window root "$out/system-${w}x${h}.png"
  kill -TERM $app; wait $app || true
  kill $xvfb; wait $xvfb 2>/dev/null || true
  rm -rf "$dir"
}

shoot 1024 768
shoot 1024 600
echo "screenshots in $out"
