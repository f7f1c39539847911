#!/usr/bin/env bash
# The launcher's loop with fake programs: a crash is restarted, a quit is not,
# and the sixth crash in five minutes ends the loop. The system log is a fake
# logger on PATH that keeps its lines.
#   launch_test.sh LAUNCHER
set -euo pipefail
launcher=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/logger" <<'EOF'
#!/bin/sh
for a; do last=$a; done
echo "$last" >>"$LOGGED"
EOF
chmod +x "$work/bin/logger"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# name # what the fake program does on its Nth start ($n) # starts # launcher's status # log lines
cases=(
  "abort once#[ \$n -gt 1 ] || kill -ABRT \$\$#2#0#1"
  "killed twice#[ \$n -gt 2 ] || kill -KILL \$\$#3#0#2"
  "error exit#[ \$n -gt 1 ] || exit 3#2#0#1"
  "quit#exit 0#1#0#0"
  "SIGTERM#kill -TERM \$\$#1#143#0"
  "always aborts#kill -ABRT \$\$#6#134#6"
)
for c in "${cases[@]}"; do
  IFS='#' read -r name body starts status lines <<<"$c"
  dir=$work/${name// /_}
  mkdir "$dir"
  printf '#!/bin/sh\necho start >>"%s/starts"\nn=$(wc -l <"%s/starts")\n%s\nexit 0\n' "$dir" "$dir" "$body" >"$dir/program"
  chmod +x "$dir/program"
  : >"$dir/starts"
  : >"$dir/logged"
  rc=0
  PATH=$work/bin:$PATH LOGGED=$dir/logged HUMITRO_LAUNCH=loop HUMITRO_PROGRAM=$dir/program \
    HUMITRO_RESTART_DELAY=0 timeout 60 sh "$launcher" || rc=$?
  got="$(wc -l <"$dir/starts") $rc $(wc -l <"$dir/logged")"
  [ "$got" = "$starts $status $lines" ] || {
    fail "$name: starts, status, log lines: expected $starts $status $lines, got $got"
    cat "$dir/logged" >&2
  }
done

# What the log says: the cause and the count of each restart, then the stop.
logged=$work/always_aborts/logged
grep -qx '程序异常结束(信号 6)，0秒后第1次重启' "$logged" || fail "no first restart line: $(cat "$logged")"
grep -qx '程序异常结束(信号 6)，0秒后第5次重启' "$logged" || fail "no fifth restart line: $(cat "$logged")"
grep -qx '程序异常结束(信号 6)，5分钟内已重启5次，不再重启' "$logged" || fail "no stop line: $(cat "$logged")"
grep -qx '程序异常结束(退出码 3)，0秒后第1次重启' "$work/error_exit/logged" || fail "no exit code in the log"

[ "$failures" = 0 ] || exit 1
echo "launcher: crashes restarted, quits kept, the limit holds"
