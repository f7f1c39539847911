#!/usr/bin/env bash
# Configures and builds into a build folder:
#   build.sh [DIR] [extra cmake args...]     (HUMITRO_TARGET picks one target)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}; shift || true
cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" ${HUMITRO_TARGET:+--target "$HUMITRO_TARGET"}
