#!/usr/bin/env bash
# Checks a built package (package.sh --check calls it):
#   package-check.sh DEB
# 1. the files a panel needs are in it, and its dependencies name the plugins
#    and the font; 2. the unpacked program answers --version and --help
#    without a display; 3. the unpacked program, laid out as installed (its
#    humitro.install pointed at a scratch folder), starts offscreen against the
#    unpacked simulator with settings that point only at this machine, writes
#    its first log lines, serves the sampling system, and stops cleanly on
#    SIGTERM.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fail() { echo "package-check: $*" >&2; exit 1; }

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in ./opt/humitro/humitro ./opt/humitro/core/libActuator.so ./opt/humitro/humitro-sim \
         ./opt/humitro/humitro-plc ./opt/humitro/humitro.install ./usr/bin/humitro \
         ./usr/share/applications/humitro.desktop ./usr/share/icons/hicolor/scalable/apps/humitro.svg \
         ./usr/share/doc/humitro/copyright; do
  grep -qx -- "$f" <<<"$contents" || fail "missing $f"
done
depends=$(dpkg-deb --field "$deb" Depends)
for d in fonts-noto-cjk qt6-qpa-plugins libqt6widgets6 libmodbus5 libsqlite3-0 libsodium23 libmosquitto1; do
  grep -q "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done
echo "package-check: contents and dependencies ok"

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
env -u DISPLAY "$opt/humitro" --version | grep -q '^humitro [0-9]' || fail "--version"
env -u DISPLAY "$opt/humitro" --help | grep -q -- '--version' || fail "--help"
echo "package-check: --version and --help answer without a display"

# As installed: the writable folder is the one humitro.install names.
folder=$work/var
mkdir -p "$folder/config" "$folder/logs"
printf 'folder=%s\nlauncher=/usr/bin/humitro\n' "$folder" >"$opt/humitro.install"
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

QT_QPA_PLATFORM=offscreen "$opt/humitro" >"$work/out.txt" 2>&1 &
app=$!
pids+=($app)
log() { cat "$folder"/logs/*.log 2>/dev/null | iconv -f GBK -t UTF-8; }
for _ in $(seq 200); do log | grep -q '扦捡系统连接成功' && break; sleep 0.1; done
log | grep -q '扦捡系统连接成功' || { log; cat "$work/out.txt"; fail "no server start in the log"; }
(exec 3<>"/dev/tcp/127.0.0.1/$server_port") || fail "the sampling-system port does not answer"
kill -TERM "$app"
rc=0
wait "$app" || rc=$?
[ "$rc" = 0 ] || fail "the program ended with $rc on SIGTERM"
log | grep -q '日志系统停止' || fail "no clean stop in the log"
[ -f "$folder/config/grain.db" ] || fail "the first start made no grain.db in the installed folder"
[ ! -e "$opt/config" ] || fail "the program wrote into its own folder"
echo "package-check: first log lines:"
log | head -n 5
echo "package-check: the unpacked program started, served and stopped cleanly"
