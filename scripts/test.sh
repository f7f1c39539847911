#!/usr/bin/env bash
# Installs what is missing, builds and runs every test.
#   test.sh            plain build in build/
#   test.sh --sanitize AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   test.sh --tsan     ThreadSanitizer build in build-tsan/ (thread-heavy tests)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
export QT_QPA_PLATFORM=offscreen
# The plain CI build treats warnings as errors; locally a warning stays a warning.
werror=()
[ -n "${CI:-}" ] && werror=(-DHUMITRO_WERROR=ON)
case "${1:-}" in
  --sanitize)
    dir=$root/build-asan
    bash "$root/scripts/build.sh" "$dir" -DHUMITRO_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug -DHUMITRO_BUILD_BENCH=OFF
    export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    ctest --test-dir "$dir" --output-on-failure -j2 -LE nosan ;;
  --tsan)
    dir=$root/build-tsan
    HUMITRO_TARGET=tsan_tests bash "$root/scripts/build.sh" "$dir" -DHUMITRO_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug -DHUMITRO_BUILD_BENCH=OFF
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
    ctest --test-dir "$dir" --output-on-failure -j2 -L tsan ;;
  *)
    dir=$root/build
    bash "$root/scripts/build.sh" "$dir" "${werror[@]}"
    ctest --test-dir "$dir" --output-on-failure -j2 ;;
esac
