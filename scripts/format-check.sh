#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what the repository's
# .clang-format (Debian's clang-format) makes of it. Fix: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
