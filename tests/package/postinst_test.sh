#!/usr/bin/env bash
# The package's configure step against a scratch root: a fresh tree, an
# upgrade of the earlier layout, and links a group member planted, each aimed
# at a decoy inside the scratch root.
#   postinst_test.sh POSTINST
set -euo pipefail
postinst=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
me=$(id -un)
grp=$(id -gn)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

configure() { # ROOT -> the script's status; its stderr in ROOT.err
  HUMITRO_ROOT=$1 HUMITRO_GROUP=$grp HUMITRO_OWNER=$me sh "$postinst" configure 2>"$1.err"
}
modes() { # what each path is: mode, owner, group and the text of a file
  for p in "$@"; do
    if [ -L "$p" ]; then echo "$p -> $(readlink "$p")"
    elif [ -f "$p" ]; then echo "$(stat -c '%a %U:%G' "$p") $p $(cat "$p")"
    else echo "$(stat -c '%a %U:%G' "$p") $p"; fi
  done
}
expect() { # WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$1: expected
$2
got
$3"
}

# A fresh tree: the top folder the group enters but cannot change, the four
# folders 2770, the ini 0660.
r=$work/fresh
mkdir -p "$r/var/lib"
configure "$r" || fail "fresh: configure failed: $(cat "$r.err")"
v=$r/var/lib/humitro
expect fresh "$(printf '%s\n' "750 $me:$grp $v" "2770 $me:$grp $v/config" "2770 $me:$grp $v/data" \
  "2770 $me:$grp $v/log" "2770 $me:$grp $v/logs")" "$(modes "$v" "$v/config" "$v/data" "$v/log" "$v/logs")"
expect "fresh ini" "660 $me:$grp" "$(stat -c '%a %U:%G' "$v/config/log4me.ini")"
expect "fresh ini text" "$(printf '[log4me]\r\npath=logs\r\nlevel=info\r')" "$(cat "$v/config/log4me.ini")"

# An upgrade of the earlier layout (folders 2775, files 664): the files are
# kept, their modes narrowed; a link and a second hard link in a shared folder
# are not followed onto the decoys.
r=$work/upgrade
v=$r/var/lib/humitro
mkdir -p "$v/config" "$v/data/2026" "$v/log" "$v/logs" "$r/decoy"
chmod 2775 "$v" "$v/config" "$v/data" "$v/data/2026" "$v/log" "$v/logs"
printf '[log4me]\r\npath=logs\r\nlevel=error\r\n' >"$v/config/log4me.ini"
echo grain >"$v/config/grain.db"
echo sample >"$v/data/2026/20260101.csv"
echo line >"$v/logs/20260101.log"
echo decoy >"$r/decoy/linked"
echo decoy >"$r/decoy/hard"
chmod 664 "$v/config/log4me.ini" "$v/config/grain.db" "$v/data/2026/20260101.csv" "$v/logs/20260101.log"
chmod 644 "$r/decoy/linked" "$r/decoy/hard"
ln -s "$r/decoy/linked" "$v/data/link.csv"
ln "$r/decoy/hard" "$v/logs/hard.log"
decoys=$(modes "$r/decoy" "$r/decoy/linked" "$r/decoy/hard")
configure "$r" || fail "upgrade: configure failed: $(cat "$r.err")"
expect upgrade "$(printf '%s\n' "750 $me:$grp $v" "2770 $me:$grp $v/config" "2770 $me:$grp $v/data" \
  "2770 $me:$grp $v/data/2026" "2770 $me:$grp $v/logs" \
  "660 $me:$grp $v/config/log4me.ini $(printf '[log4me]\r\npath=logs\r\nlevel=error\r')" \
  "660 $me:$grp $v/config/grain.db grain" "660 $me:$grp $v/data/2026/20260101.csv sample" \
  "660 $me:$grp $v/logs/20260101.log line" "$v/data/link.csv -> $r/decoy/linked")" \
  "$(modes "$v" "$v/config" "$v/data" "$v/data/2026" "$v/logs" "$v/config/log4me.ini" "$v/config/grain.db" \
    "$v/data/2026/20260101.csv" "$v/logs/20260101.log" "$v/data/link.csv")"
expect "upgrade decoys" "$decoys" "$(modes "$r/decoy" "$r/decoy/linked" "$r/decoy/hard")"
configure "$r" || fail "upgrade: a second configure failed: $(cat "$r.err")"

# Links planted where a folder or the ini should be: the configure stops with
# a message naming the link, and the decoys keep their text and modes.
#   case | what is planted
cases=(
  "config-link|config -> decoy folder, which holds log4me.ini -> decoy file"
  "ini-link|config/log4me.ini -> decoy file"
  "logs-link|logs -> decoy folder"
)
for c in "${cases[@]}"; do
  name=${c%%|*}
  r=$work/$name
  v=$r/var/lib/humitro
  mkdir -p "$v/config" "$v/data" "$v/log" "$v/logs" "$r/decoy/folder"
  chmod 2775 "$v" "$v/config" "$v/data" "$v/log" "$v/logs"
  chmod 755 "$r/decoy/folder"
  echo 'decoy text' >"$r/decoy/file"
  echo 'kept' >"$r/decoy/folder/kept"
  chmod 644 "$r/decoy/file" "$r/decoy/folder/kept"
  case $name in
    config-link)
      rmdir "$v/config"; ln -s "$r/decoy/folder" "$v/config"
      ln -s "$r/decoy/file" "$r/decoy/folder/log4me.ini"; planted=$v/config ;;
    ini-link) ln -s "$r/decoy/file" "$v/config/log4me.ini"; planted=$v/config/log4me.ini ;;
    logs-link) rmdir "$v/logs"; ln -s "$r/decoy/folder" "$v/logs"; planted=$v/logs ;;
  esac
  decoys=$(modes "$r/decoy/folder" "$r/decoy/folder/kept" "$r/decoy/file")
  rc=0
  configure "$r" || rc=$?
  [ "$rc" != 0 ] || fail "$name: configure succeeded"
  grep -qF "humitro: $planted is a symbolic link" "$r.err" || fail "$name: no message on the link: $(cat "$r.err")"
  expect "$name decoys" "$decoys" "$(modes "$r/decoy/folder" "$r/decoy/folder/kept" "$r/decoy/file")"
  [ -L "$planted" ] || fail "$name: the link was replaced"
done

[ "$failures" = 0 ] || exit 1
echo "postinst: fresh tree, upgrade and planted links as expected"
