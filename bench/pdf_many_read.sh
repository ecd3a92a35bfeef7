#!/usr/bin/env bash
# Many small PDFs: copies the real-world PDFs of ../shared/corpus/pdf (cycling through them) to
# 20,000 files with distinct names in a temp folder, then measures on the same files:
#   ReadMetadata  bench_read_folder: ReadMetadata on every file, folimo::Error counted per file
#   floor   bench_pdf_floor_folder: open, read the first and last 4 KiB, close
#   floor-mmap  the same, but each file mapped whole and its first and last 4 KiB copied out of
#           the mapping (shows what mapping each file costs by itself; not a goal)
#   exiftool  `exiftool -fast2 -j -PDF:all -XMP:all -r FOLDER`, output discarded
# Each measurement follows a warm-up pass over all files, so every one reads from a warm page
# cache. The two programs report their best of 3 timed passes; exiftool is timed over
# EXIFTOOL_RUNS runs (default 1, it takes minutes), best kept.
#
# Usage: bench/pdf_many_read.sh [BUILD_DIR]   (default: build/ under the project)
# Environment: FILES (default 20000), PASSES (default 3), EXIFTOOL_RUNS (default 1),
#              CORPUS (default ../shared/corpus/pdf from the project root).
# Needs about 40 KB of $TMPDIR (default /tmp) per file; the folder is removed at the end.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
FILES=${FILES:-20000}
PASSES=${PASSES:-3}
EXIFTOOL_RUNS=${EXIFTOOL_RUNS:-1}
((EXIFTOOL_RUNS >= 1)) || EXIFTOOL_RUNS=1
CORPUS=${CORPUS:-$ROOT/../shared/corpus/pdf}
READ="$BUILD/bench/bench_read_folder"
FLOOR="$BUILD/bench/bench_pdf_floor_folder"
for f in "$READ" "$FLOOR"; do
    [[ -x "$f" ]] || { echo "missing $f: build with FOLIMO_BUILD_BENCH=ON first" >&2; exit 1; }
done
command -v exiftool >/dev/null || { echo "exiftool not found" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/folimo-bench-manypdf.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
DIR="$WORK/pdfs"
mkdir "$DIR"

# The copies: file i is a copy of source i mod (number of sources), named NNNNN_<source name>.
mapfile -t SOURCES < <(find "$CORPUS" -maxdepth 1 -name '*.pdf' -type f | sort)
NSRC=${#SOURCES[@]}
((NSRC > 0)) || { echo "no PDFs in $CORPUS" >&2; exit 1; }
echo "copying $NSRC PDFs to $FILES files in $DIR ..." >&2
# One tee per source writes all of its copies.
for ((k = 0; k < NSRC; k++)); do
    dests=()
    name=${SOURCES[k]##*/}
    for ((i = k; i < FILES; i += NSRC)); do
        printf -v num '%05d' "$i"
        dests+=("$DIR/${num}_$name")
    done
    if ((${#dests[@]} > 0)); then tee "${dests[@]}" <"${SOURCES[k]}" >/dev/null; fi
done
COUNT=$(find "$DIR" -name '*.pdf' -type f | wc -l)
BYTES=$(du -sb "$DIR" | cut -f1)
echo "$COUNT files, $BYTES bytes" >&2

warm() { find "$DIR" -name '*.pdf' -type f -exec cat {} + >/dev/null; }

# "label files=N seconds=S files_per_s=R errors=E" -> the value of one field.
field() { sed -n "s/.* $2=\([0-9.]*\).*/\1/p" <<<"$1"; }

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
echo "floor ..." >&2
warm
FLOOR_OUT=$("$FLOOR" "$DIR" "$PASSES" 2>/dev/null)
echo "  $FLOOR_OUT" >&2

echo "floor-mmap ..." >&2
warm
MMAP_OUT=$("$FLOOR" "$DIR" "$PASSES" --mmap 2>/dev/null)
echo "  $MMAP_OUT" >&2

echo "ReadMetadata ..." >&2
warm
READ_OUT=$("$READ" "$DIR" "$PASSES" 2>/dev/null)
echo "  $READ_OUT" >&2

echo "exiftool ($EXIFTOOL_RUNS run(s), each over all $COUNT files) ..." >&2
EXIF_S=""
for ((r = 0; r < EXIFTOOL_RUNS; r++)); do
    warm
    t0=$EPOCHREALTIME
    exiftool -fast2 -j -PDF:all -XMP:all -r -ext pdf "$DIR" >/dev/null 2>"$WORK/exiftool.err" || true
    t1=$EPOCHREALTIME
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    echo "  run $((r + 1)): $s s; $(grep -E 'files? read|could not be read' "$WORK/exiftool.err" | tr -s ' ' | tr '\n' ';')" >&2
    if [[ -z "$EXIF_S" ]] || awk -v a="$s" -v b="$EXIF_S" 'BEGIN { exit !(a < b) }'; then EXIF_S=$s; fi
done

FLOOR_S=$(field "$FLOOR_OUT" seconds)
READ_S=$(field "$READ_OUT" seconds)
MMAP_S=$(field "$MMAP_OUT" seconds)
rate() { awk -v n="$COUNT" -v s="$1" 'BEGIN { printf "%.0f", n / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "Reading the metadata of $COUNT small PDFs ($NSRC originals, $BYTES bytes), warm page cache, $(nproc) CPUs"
printf '%-34s %10s %12s %8s\n' "program" "seconds" "files/s" "errors"
printf '%-34s %10s %12s %8s\n' "floor (open, 4 KiB head+tail)" "$FLOOR_S" "$(rate "$FLOOR_S")" "$(field "$FLOOR_OUT" errors)"
printf '%-34s %10s %12s %8s\n' "floor-mmap (map whole, 4 KiB h+t)" "$MMAP_S" "$(rate "$MMAP_S")" "$(field "$MMAP_OUT" errors)"
printf '%-34s %10s %12s %8s\n' "ReadMetadata" "$READ_S" "$(rate "$READ_S")" "$(field "$READ_OUT" errors)"
printf '%-34s %10s %12s %8s\n' "exiftool -fast2 -PDF:all -XMP:all" "$EXIF_S" "$(rate "$EXIF_S")" "-"
echo
echo "load average before / after the measurements: $LOAD_BEFORE / $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ReadMetadata time / floor time:    $(ratio "$READ_S" "$FLOOR_S")  (goal: at most 2)"
echo "ReadMetadata time / floor-mmap time: $(ratio "$READ_S" "$MMAP_S")  (for reference)"
echo "exiftool time / ReadMetadata time:  $(ratio "$EXIF_S" "$READ_S")  (goal: at least 30)"
