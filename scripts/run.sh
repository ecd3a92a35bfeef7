#!/usr/bin/env bash
# Installs what is missing, builds Folimo and starts its window. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ] && [ "$(uname -s)" != Darwin ]; then
  echo "No display found: Folimo's window needs a desktop session." >&2
  echo "To run it without one (nothing is shown), start it with QT_QPA_PLATFORM=offscreen," >&2
  echo "or under a virtual display: xvfb-run scripts/run.sh" >&2
  exit 1
fi
exec build/folimo "$@"
