#!/usr/bin/env bash
# Builds the Debian package from the "plant" preset into build-plant/ and
# checks it: file list, lintian, and (with --check) a start of the unpacked
# program, offscreen, against the instrument simulator, to its first log lines
# and a clean stop. Installs what it needs, like the other scripts.
#   package.sh [--check]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
need=()
for p in dpkg-dev lintian file fakeroot; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

cd "$root"
cmake --preset plant >/dev/null
cmake --build build-plant -j"$(nproc)"
rm -f build-plant/humitro_*.deb
(cd build-plant && cpack -G DEB >/dev/null)
deb=$(ls build-plant/humitro_*.deb)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
echo "files:"
dpkg-deb --contents "$deb" | awk '{print $1, $6}'
echo "lintian:"
lintian --tag-display-limit 0 "$deb" | tee build-plant/lintian.txt
if grep -q '^E:' build-plant/lintian.txt; then
  echo "package: lintian reports errors" >&2
  exit 1
fi

[ "${1:-}" = --check ] || exit 0
bash "$root/scripts/package-check.sh" "$deb"
