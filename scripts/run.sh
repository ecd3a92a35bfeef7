#!/usr/bin/env bash
# Installs what is missing, builds Folimo and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j2
# The window is not there yet: the command-line program stands in for it.
if [ "$#" -eq 0 ]; then set -- --help; fi
exec build/folimo-cli "$@"
