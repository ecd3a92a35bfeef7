#!/usr/bin/env bash
# Lays out every C++ file of the project by .clang-format (clang-format of Debian 12, version
# 14). With --check it changes nothing and lists the files that are not laid out so.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
