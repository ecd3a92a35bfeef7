#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (unit, interoperability and window).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFOLIMO_SANITIZE=ON
cmake --build build-test -j2
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The window's tests run without a display.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build-test --output-on-failure -j2
# The layout of .clang-format, and every production function short and simple enough to follow
# (.clang-tidy).
scripts/format.sh --check
scripts/tidy.sh build-test
