#!/usr/bin/env bash
# Reading the tags of many pictures: the .jpg files of ../shared/corpus/jpeg that `folimo-cli read`
# reads without error, and PNG, TIFF and WebP pictures made here by ImageMagick from a few of them
# (each format once plain and once tagged by exiftool in XMP, IPTC where the format has it, and the
# Windows keywords tag), copied (cycling) to FILES files with distinct names in a temp folder; then
# ReadMetadata in one process (bench_read_folder, best of PASSES passes after a warm-up pass)
# against `exiftool -fast2 -j -XMP-dc:Subject -IPTC:Keywords -XPKeywords -UserComment -r FOLDER`
# (once) on the same files. Goal: ReadMetadata at least 10 times faster.
#
# Usage: bench/picture_many_read.sh [BUILD_DIR]   (default: build/ under the project)
# Environment: FILES (default 5000), PASSES (default 3), CORPUS (default ../shared/corpus/jpeg
# from the project root). The temp folders are removed at the end.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/many_files_lib.sh
source "$ROOT/bench/many_files_lib.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
CORPUS=${CORPUS:-$ROOT/../shared/corpus/jpeg}
command -v convert >/dev/null || { echo "ImageMagick's convert not found (scripts/setup-deps.sh installs it)" >&2; exit 1; }

MADE=$(mktemp -d "${TMPDIR:-/tmp}/folimo-bench-pictures.XXXXXX")
trap 'rm -rf "$MADE"' EXIT
mapfile -t JPEGS < <(find "$CORPUS" -maxdepth 1 -type f -name '*.jpg' | sort)
# Three photos of the corpus as the other formats, at the sizes such files commonly have.
n=0
for src in "${JPEGS[@]}"; do
    ((n < 3)) || break
    base=$(basename "$src" .jpg)
    convert "$src" -resize '800x800>' "$MADE/$base.png" 2>/dev/null || continue
    convert "$src" -resize '800x800>' -compress lzw "$MADE/$base.tif" 2>/dev/null || continue
    convert "$src" -resize '800x800>' -quality 85 "$MADE/$base.webp" 2>/dev/null || continue
    for ext in png tif webp; do
        cp "$MADE/$base.$ext" "$MADE/${base}_tagged.$ext"
        iptc=(-IPTC:Keywords=Vacation -IPTC:Keywords=Beach)
        [[ $ext == webp ]] && iptc=()
        exiftool -q -overwrite_original -XMP-dc:Subject=Vacation -XMP-dc:Subject=Beach "${iptc[@]}" \
            -XPKeywords='Vacation;Beach' "$MADE/${base}_tagged.$ext" >/dev/null 2>&1 || true
    done
    n=$((n + 1))
done
mapfile -t MADE_FILES < <(find "$MADE" -maxdepth 1 -type f | sort)
echo "made: $(kinds_of "${MADE_FILES[@]}")" >&2
# In a subshell: many_read sets its own clean-up trap.
(many_read "$BUILD" "picture" "${FILES:-5000}" 10 "${JPEGS[@]}" "${MADE_FILES[@]}" -- \
    -fast2 -j -XMP-dc:Subject -IPTC:Keywords -XPKeywords -UserComment)
