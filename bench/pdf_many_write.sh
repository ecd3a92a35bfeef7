#!/usr/bin/env bash
# Writing tags into many small PDFs: selects the PDFs of ../shared/corpus/pdf that can be
# written (names containing "encrypted" are skipped, so are files that `folimo-cli read`
# reports as "encrypted":true and files whose trial write with folimo-cli fails, each group
# counted), copies them (cycling) to FILES files with distinct names in a temp folder, then:
#   Folimo    bench_write_folder: one process, ReadMetadata, set Keywords, ValidateInf, WriteInfo on
#             every file, backup copies off; WRITE_RUNS runs (default 3), each on fresh copies,
#             best kept
#   exiftool  `exiftool -overwrite_original -Keywords=alpha -Keywords=beta
#             -XMP-dc:Subject=alpha -XMP-dc:Subject=beta -r -ext pdf FOLDER` once on fresh copies
# The copies are just written, so every run reads from a warm page cache. After the Folimo run,
# `folimo-cli read` of every file must return the tags "alpha;beta".
# Goal: Folimo at least 20 times faster than exiftool.
#
# Usage: bench/pdf_many_write.sh [BUILD_DIR]   (default: build/ under the project)
# Environment: FILES (default 2000), WRITE_RUNS (default 3), CORPUS (default
# ../shared/corpus/pdf from the project root). The temp folder is removed at the end.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/many_files_lib.sh
source "$ROOT/bench/many_files_lib.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
FILES=${FILES:-2000}
WRITE_RUNS=${WRITE_RUNS:-3}
CORPUS=${CORPUS:-$ROOT/../shared/corpus/pdf}
CLI="$BUILD/folimo-cli"
WRITE="$BUILD/bench/bench_write_folder"
for f in "$CLI" "$WRITE"; do
    [[ -x "$f" ]] || { echo "missing $f: build with FOLIMO_BUILD_BENCH=ON first" >&2; exit 1; }
done
command -v exiftool >/dev/null || { echo "exiftool not found" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/folimo-bench-manypdfw.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/cfg" "$WORK/trial"
printf '[Prompts]\nBackup=0\n' >"$WORK/cfg/config.ini"

mapfile -t ALL < <(find "$CORPUS" -maxdepth 1 -name '*.pdf' -type f | sort)
((${#ALL[@]} > 0)) || { echo "no PDFs in $CORPUS" >&2; exit 1; }
SOURCES=()
SKIP_NAME=0 SKIP_ENC=0 SKIP_FAIL=0
for src in "${ALL[@]}"; do
    name=${src##*/}
    if [[ $name == *encrypted* ]]; then SKIP_NAME=$((SKIP_NAME + 1)); continue; fi
    if "$CLI" read --config "$WORK/cfg" "$src" 2>/dev/null | grep -q '"encrypted":true'; then
        SKIP_ENC=$((SKIP_ENC + 1)); continue
    fi
    cat "$src" >"$WORK/trial/$name"  # a writable copy: the corpus files are read-only
    if ! "$CLI" write --config "$WORK/cfg" "$WORK/trial/$name" --keywords 'alpha;beta' 2>>"$WORK/trial.err"; then
        SKIP_FAIL=$((SKIP_FAIL + 1)); continue
    fi
    SOURCES+=("$src")
done
NSRC=${#SOURCES[@]}
((NSRC > 0)) || { echo "no writable PDFs in $CORPUS" >&2; exit 1; }
echo "${#ALL[@]} PDFs: $NSRC used; skipped $SKIP_NAME by name, $SKIP_ENC encrypted, $SKIP_FAIL whose write fails:" >&2
sed 's/^/  /' "$WORK/trial.err" >&2

DIR="$WORK/pdfs"
FOLIMO_S=()
for ((r = 1; r <= WRITE_RUNS; r++)); do
    rm -rf "$DIR"
    make_copies "$DIR" "$FILES" "${SOURCES[@]}"
    OUT=$("$WRITE" "$DIR" 'alpha;beta' 2>"$WORK/write.err")
    echo "  Folimo run $r: $OUT; $(cut -d' ' -f1-3 /proc/loadavg)" >&2
    [[ $(field "$OUT" errors) == 0 ]] || { echo "write errors:" >&2; head "$WORK/write.err" >&2; }
    FOLIMO_S+=("$(field "$OUT" seconds)")
done
COUNT=$(field "$OUT" files)
ERRORS=$(field "$OUT" errors)
BYTES=$(du -sb "$DIR" | cut -f1)
# Every file must read back with the new tags.
TAGGED=$(find "$DIR" -name '*.pdf' -type f -print0 | xargs -0 "$CLI" read --config "$WORK/cfg" |
    grep -c '"keywords":"alpha;beta"' || true)

echo "exiftool (once, over all $COUNT files) ..." >&2
rm -rf "$DIR"
make_copies "$DIR" "$FILES" "${SOURCES[@]}"
t0=$EPOCHREALTIME
exiftool -overwrite_original -Keywords=alpha -Keywords=beta -XMP-dc:Subject=alpha -XMP-dc:Subject=beta \
    -r -ext pdf "$DIR" >"$WORK/exiftool.out" 2>&1 || true
t1=$EPOCHREALTIME
EXIF_S=$(elapsed_s "$t0" "$t1")
EXIF_SUMMARY=$(grep -E 'files? (updated|unchanged)|weren.t updated' "$WORK/exiftool.out" | tr -s ' ' | tr '\n' ';')
echo "  exiftool: $EXIF_S s; $EXIF_SUMMARY" >&2

BEST=$(min_of "${FOLIMO_S[@]}")
SPEEDUP=$(ratio "$EXIF_S" "$BEST")
echo
echo "Writing tags into $COUNT small PDFs ($NSRC originals, $BYTES bytes after the write), $(nproc) CPUs"
echo "originals skipped: $SKIP_NAME by name, $SKIP_ENC encrypted, $SKIP_FAIL failed trial write"
printf '%-40s %10s %10s %8s\n' "program" "seconds" "files/s" "errors"
printf '%-40s %10s %10s %8s\n' "Folimo in-process (best of $WRITE_RUNS)" "$BEST" "$(rate "$COUNT" "$BEST")" "$ERRORS"
printf '%-40s %10s %10s %8s\n' "exiftool -overwrite_original (1 run)" "$EXIF_S" "$(rate "$COUNT" "$EXIF_S")" "-"
echo
echo "files reading back \"alpha;beta\" after the Folimo write: $TAGGED of $COUNT"
echo "exiftool: $EXIF_SUMMARY"
echo "exiftool time / Folimo time: $SPEEDUP (goal >= 20): $(verdict "$SPEEDUP" '>=' 20)"
load_line
