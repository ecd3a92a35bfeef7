#!/usr/bin/env bash
# Reading the metadata of many small office packages: the DOCX, XLSX, PPTX, ODT, ODS, ODP and
# ODG files of ../shared/corpus/office that `folimo-cli read` reads without error, copied
# (cycling) to FILES files with distinct names in a temp folder; then ReadMetadata in one process
# (bench_read_folder, best of PASSES passes after a warm-up pass) against
# `exiftool -fast2 -j -r FOLDER` (once) on the same files. Goal: ReadMetadata at least 20 times faster.
#
# Usage: bench/office_many_read.sh [BUILD_DIR]   (default: build/ under the project)
# Environment: FILES (default 5000), PASSES (default 3), CORPUS (default ../shared/corpus/office
# from the project root). The temp folder is removed at the end.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/many_files_lib.sh
source "$ROOT/bench/many_files_lib.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
CORPUS=${CORPUS:-$ROOT/../shared/corpus/office}
mapfile -t ALL < <(find "$CORPUS" -maxdepth 1 -type f -regextype posix-extended \
    -iregex '.*\.(docx|xlsx|pptx|odt|ods|odp|odg)' | sort)
many_read "$BUILD" "office" "${FILES:-5000}" 20 "${ALL[@]}" -- -fast2 -j
