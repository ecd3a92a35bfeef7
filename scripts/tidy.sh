#!/usr/bin/env bash
# Runs the checks of .clang-tidy (function size and cognitive complexity) over the production
# sources — every .cpp outside tests/, bench/ and fuzz/ — using the compile commands of a build
# folder (default: build). Exits non-zero when a function needs splitting.
#
#   scripts/tidy.sh [build-folder]
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${1:-$ROOT/build}
cd "$ROOT"
if [ ! -f "$BUILD/compile_commands.json" ]; then
  echo "tidy.sh: no $BUILD/compile_commands.json; configure a build there first (cmake -S . -B $BUILD -G Ninja)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files '*.cpp' | grep -vE '^(tests|bench|fuzz)/')
run-clang-tidy -quiet -p "$BUILD" -j "$(nproc)" "${files[@]/#/$ROOT/}"
