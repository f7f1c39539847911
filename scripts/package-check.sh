#!/usr/bin/env bash
# Checks a built package (package.sh --check calls it):
#   package-check.sh DEB
# 1. the files a panel needs are in it, and its dependencies name the plugins
#    and the font, and it recommends the on-screen keyboard and the pinyin
#    input method; 2. the unpacked program answers --version and --help
#    without a display, and its --version finds libmosquitto (opened only
#    when publishing starts, so a start alone would not prove it); 3. the
#    unpacked program, laid out as installed (its humitro.install pointed at
#    a scratch folder), starts offscreen against the unpacked simulator with
#    settings that point only at this machine, writes its first log lines,
#    serves the sampling system, and stops cleanly on SIGTERM; 4. the crash
#    restart: the systemd user unit's settings, the launcher that the
#    autostart entry and the menu start, and the unpacked program under the
#    launcher's loop: aborted, it is started again within
#    10 s; stopped by SIGTERM, it stays stopped.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fail() { echo "package-check: $*" >&2; exit 1; }

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in ./opt/humitro/humitro ./opt/humitro/core/libActuator.so ./opt/humitro/humitro-sim \
         ./opt/humitro/humitro-plc ./opt/humitro/humitro.install ./usr/bin/humitro \
         ./usr/share/applications/humitro.desktop ./usr/share/icons/hicolor/scalable/apps/humitro.svg \
         ./usr/share/doc/humitro/copyright ./opt/humitro/humitro-launch \
         ./usr/lib/systemd/user/humitro.service; do
  grep -qx -- "$f" <<<"$contents" || fail "missing $f"
done
depends=$(dpkg-deb --field "$deb" Depends)
for d in fonts-noto-cjk qt6-qpa-plugins libqt6widgets6 libqt6dbus6 libmodbus5 libsqlite3-0 libsodium23 libarchive13 libmosquitto1; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
# Whole package names: fcitx5-frontend-qt6 alone does not stand for fcitx5.
recommends=$(dpkg-deb --field "$deb" Recommends)
recommended=$(tr ',|' '\n\n' <<<"$recommends" | sed 's/^ *//; s/[ (].*//')
for r in onboard fcitx5 fcitx5-chinese-addons fcitx5-frontend-qt6; do
  grep -qx -- "$r" <<<"$recommended" || fail "Recommends lacks $r: $recommends"
done
echo "package-check: contents, dependencies and recommendations ok"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$work/root"
opt=$work/root/opt/humitro
unit=$work/root/usr/lib/systemd/user/humitro.service
for line in ExecStart=/opt/humitro/humitro Restart=on-failure StartLimitIntervalSec=300 StartLimitBurst=6; do
  grep -qx -- "$line" "$unit" || fail "the user unit lacks $line"
done
# A crashed program is back within 10 s: the unit's delay plus a start.
restart_sec=$(sed -n 's/^RestartSec=//p' "$unit")
{ [ -n "$restart_sec" ] && [ "$restart_sec" -le 8 ]; } || fail "the user unit restarts after '$restart_sec' s"
grep -qx 'launcher=/opt/humitro/humitro-launch' "$opt/humitro.install" || fail "humitro.install names another launcher"
grep -qx 'Exec=/opt/humitro/humitro-launch' "$work/root/usr/share/applications/humitro.desktop" ||
  fail "the menu entry does not start the launcher"
[ -x "$opt/humitro-launch" ] || fail "the launcher is not executable"
echo "package-check: user unit, launcher and autostart line ok"
version=$(env -u DISPLAY "$opt/humitro" --version) || fail "--version: $version"
grep -q '^humitro [0-9]' <<<"$version" || fail "--version: $version"
grep -q '^libmosquitto [0-9]' <<<"$version" || fail "--version does not name libmosquitto: $version"
env -u DISPLAY "$opt/humitro" --help | grep -q -- '--version' || fail "--help"
echo "package-check: --version and --help answer without a display; libmosquitto loads"

# As installed: the writable folder is the one humitro.install names.
folder=$work/var
mkdir -p "$folder/config" "$folder/logs"
printf 'folder=%s\nlauncher=/opt/humitro/humitro-launch\n' "$folder" >"$opt/humitro.install"
printf '[log4me]\r\npath=logs\r\nlevel=info\r\n' >"$folder/config/log4me.ini"

simout=$work/sim.out
"$opt/humitro-sim" --no-stdin >"$simout" 2>"$work/sim.err" &
pids+=($!)
for _ in $(seq 100); do [ -s "$simout" ] && break; sleep 0.05; done
pty=$(head -n1 "$simout")
[ -n "$pty" ] || fail "the simulator did not start"
# shellcheck source=scripts/loopback-settings.sh
. "$root/scripts/loopback-settings.sh"
server_port=$(free_port)
loopback_settings "$folder" "$pty" "$server_port" "$(free_port)"

# Through the launcher's loop, as where the session has no user manager.
(ulimit -c 0; QT_QPA_PLATFORM=offscreen HUMITRO_LAUNCH=loop HUMITRO_PROGRAM="$opt/humitro" \
  exec sh "$opt/humitro-launch") >"$work/out.txt" 2>&1 &
launcher=$!
pids+=("$launcher")
log() { cat "$folder"/logs/*.log 2>/dev/null | iconv -f GBK -t UTF-8; }
served() { # N: the log tells of N server starts
  for _ in $(seq 200); do [ "$(log | grep -c '扦捡系统连接成功')" -ge "$1" ] && return; sleep 0.1; done
  log; cat "$work/out.txt"; fail "no server start $1 in the log"
}
program() { pgrep -P "$launcher" -x humitro; }
served 1
(exec 3<>"/dev/tcp/127.0.0.1/$server_port") || fail "the sampling-system port does not answer"
first=$(program) || fail "no program under the launcher"
kill -ABRT "$first"
served 2
second=$(program) || fail "the launcher did not start the program again"
[ "$second" != "$first" ] || fail "the aborted program still runs"
echo "package-check: the launcher started the aborted program again"
kill -TERM "$second"
rc=0
wait "$launcher" || rc=$?
[ "$rc" = 0 ] || fail "the program under the launcher ended with $rc on SIGTERM"
log | grep -q '日志系统停止' || fail "no clean stop in the log"
[ -f "$folder/config/grain.db" ] || fail "the first start made no grain.db in the installed folder"
[ ! -e "$opt/config" ] || fail "the program wrote into its own folder"
echo "package-check: first log lines:"
log | head -n 5
echo "package-check: the unpacked program started, served and stopped cleanly"
