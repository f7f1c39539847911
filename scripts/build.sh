#!/usr/bin/env bash
# Configures and builds into a build folder:
#   build.sh [DIR] [extra cmake args...]     (HUMITRO_TARGET: targets to build, space-separated)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}; shift || true
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
# shellcheck disable=SC2086 # the target list splits on purpose
cmake --build "$dir" -j"$(nproc)" ${HUMITRO_TARGET:+--target $HUMITRO_TARGET}
