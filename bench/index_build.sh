#!/usr/bin/env bash
# Building the search index over a folder tree of mixed documents. For each size in SIZES, a tree
# of that many documents of all ten kinds (PDF, DOCX, XLSX, PPTX, ODT, ODS, ODP, ODG, JPG, MP3:
# copies of the files of ../shared/corpus/{pdf,office,jpeg,mp3} that `folimo-cli read` reads
# without error) spread over nested subfolders, then on the same tree:
#   floor       bench_floor_tree: walk the tree, open every document, read its first and last
#               4 KiB, close it; one thread, no parsing
#   floor-no-walk  the same reads over a list made before timing (what the walk costs; no goal)
#   build       bench_index_build: BuildCatalog + Save in one process (no process start-up),
#               with the time of its phases measured one by one
#   cli         `folimo-cli index --config TMPCFG TREE`, process start-up included
#   exiftool    `exiftool -r -fast2 -j TREE`, output discarded, once (skipped when not installed)
# Each measurement follows a warm-up read of the whole tree; the programs and the command line
# each also run once untimed first and report their best of PASSES timed passes. Goals: the
# build takes at most 2 times the floor, and exiftool takes at least 30 times the build.
#
# Usage: bench/index_build.sh [BUILD_DIR]   (default: build/ under the project)
# Environment: SIZES (default "2000 20000"), PASSES (default 3), CORPUS (default
# ../shared/corpus from the project root). Needs about 140 KB of $TMPDIR (default /tmp) per
# document; the temp folders are removed at the end.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/many_files_lib.sh
source "$ROOT/bench/many_files_lib.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
SIZES=${SIZES:-"2000 20000"}
PASSES=${PASSES:-3}
CORPUS=${CORPUS:-$ROOT/../shared/corpus}
CLI="$BUILD/folimo-cli"
FLOOR="$BUILD/bench/bench_floor_tree"
BUILDER="$BUILD/bench/bench_index_build"
for f in "$CLI" "$FLOOR" "$BUILDER"; do
    [[ -x "$f" ]] || { echo "missing $f: build with FOLIMO_BUILD_BENCH=ON first" >&2; exit 1; }
done
HAVE_EXIFTOOL=1
command -v exiftool >/dev/null || { HAVE_EXIFTOOL=0; echo "exiftool not found: its row is left out" >&2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/folimo-bench-index.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# The sources: every document of the ten kinds that reads without error.
mapfile -t ALL < <(corpus_documents "$CORPUS")
readable_sources "$CLI" "${ALL[@]}"
SOURCES=("${READABLE[@]}")
NSRC=${#SOURCES[@]}
((NSRC > 0)) || { echo "no corpus file reads without error" >&2; exit 1; }
echo "${#ALL[@]} corpus documents: $NSRC read without error ($(kinds_of "${SOURCES[@]}")); left out: ${UNREADABLE[*]:-none}" >&2

# Best of PASSES timed runs of `folimo-cli index`, after one untimed run: prints "seconds
# documents-entered inner-seconds" (the inner seconds are those the command reports itself).
cli_index() {
    local tree=$1 cfg=$2 best="" t0 t1 s out n inner
    "$CLI" index --config "$cfg" "$tree" >/dev/null 2>&1 || true
    for ((p = 0; p < PASSES; p++)); do
        t0=$EPOCHREALTIME
        out=$("$CLI" index --config "$cfg" "$tree" 2>/dev/null) || true
        t1=$EPOCHREALTIME
        s=$(elapsed_s "$t0" "$t1")
        if [[ -z "$best" ]] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then
            best=$s
            n=$(sed -n 's/^Index for \([0-9]*\) files built in \([0-9.]*\) seconds\.$/\1/p' <<<"$out")
            inner=$(sed -n 's/^Index for \([0-9]*\) files built in \([0-9.]*\) seconds\.$/\2/p' <<<"$out")
        fi
    done
    echo "$best ${n:-0} ${inner:-0}"
}

SUMMARY=()
for size in $SIZES; do
    tree="$WORK/tree-$size"
    echo "== $size documents: making the tree in $tree ..." >&2
    make_tree "$tree" "$size" "${SOURCES[@]}"
    count=$(find "$tree" -type f | wc -l)
    bytes=$(du -sb "$tree" | cut -f1)
    folders=$(find "$tree" -type d | wc -l)
    load_before=$(cut -d' ' -f1-3 /proc/loadavg)

    echo "floor ..." >&2
    warm "$tree"
    floor_out=$("$FLOOR" "$tree" "$PASSES" 2>/dev/null)
    echo "  $floor_out" >&2
    warm "$tree"
    nowalk_out=$("$FLOOR" "$tree" "$PASSES" --no-walk 2>/dev/null)
    echo "  $nowalk_out" >&2

    echo "index build in one process ..." >&2
    warm "$tree"
    build_out=$("$BUILDER" "$tree" "$WORK/saved-$size" "$PASSES" 2>/dev/null)
    mapfile -t build_lines <<<"$build_out"
    printf '  %s\n' "${build_lines[@]}" >&2

    echo "folimo-cli index ..." >&2
    warm "$tree"
    read -r cli_s cli_n cli_inner < <(cli_index "$tree" "$WORK/config-$size")
    echo "  $cli_s s, $cli_n documents entered (the command reports $cli_inner s for its build)" >&2

    exif_s=""
    if ((HAVE_EXIFTOOL)); then
        echo "exiftool -r -fast2 -j (once) ..." >&2
        warm "$tree"
        t0=$EPOCHREALTIME
        exiftool -r -fast2 -j "$tree" >/dev/null 2>"$WORK/exiftool.err" || true
        t1=$EPOCHREALTIME
        exif_s=$(elapsed_s "$t0" "$t1")
        echo "  $exif_s s; $(grep -E 'files? read|could not be read|directories scanned' "$WORK/exiftool.err" | tr -s ' ' | tr '\n' ';')" >&2
    fi

    floor_s=$(field "$floor_out" seconds)
    nowalk_s=$(field "$nowalk_out" seconds)
    build_s=$(field "${build_lines[0]}" seconds)
    phase() { sed -n "s/^phase $1 seconds=\([0-9.]*\).*/\1/p" <<<"$build_out"; }
    echo
    echo "Indexing a tree of $count documents ($NSRC originals, $bytes bytes, $folders folders), warm page cache, $(nproc) CPUs"
    printf '%-52s %10s %10s %8s\n' "program" "seconds" "files/s" "errors"
    printf '%-52s %10s %10s %8s\n' "floor: walk + open + 4 KiB head/tail (best of $PASSES)" "$floor_s" "$(rate "$count" "$floor_s")" "$(field "$floor_out" errors)"
    printf '%-52s %10s %10s %8s\n' "  the same reads without the walk (no goal)" "$nowalk_s" "$(rate "$count" "$nowalk_s")" "$(field "$nowalk_out" errors)"
    printf '%-52s %10s %10s %8s\n' "index build in-process: BuildCatalog + Save (best of $PASSES)" "$build_s" "$(rate "$count" "$build_s")" "$(field "${build_lines[0]}" errors)"
    printf '%-52s %10s %10s %8s\n' "folimo-cli index, start-up included (best of $PASSES)" "$cli_s" "$(rate "$count" "$cli_s")" "$((count - cli_n))"
    [[ -n "$exif_s" ]] && printf '%-52s %10s %10s %8s\n' "exiftool -r -fast2 -j (1 run)" "$exif_s" "$(rate "$count" "$exif_s")" "-"
    echo "phases of the in-process build, each measured on its own (best of $PASSES):"
    printf '  %-50s %10s\n' "BuildCatalog (read on worker threads + enter)" "$(phase build)" \
        "Save of the four tables" "$(phase save)" \
        "collect: walk + sort (CollectDocuments)" "$(phase collect)" \
        "read: ReadMetadata of every document, one thread" "$(phase read)" \
        "enter: IndexTags of every record, one batch" "$(phase enter)"
    echo "the read phase by kind of document (one thread):"
    grep '^read ' <<<"$build_out" | awk '{ split($3, n, "="); split($4, s, "="); split($5, u, "=")
        printf "  %-6s %6s files %10s s %10s us/file\n", $2, n[2], s[2], u[2] }'
    echo "  slowest originals to read: $(sed -n 's/^slow \(.*\) us=\(.*\)/\1 \2 us,/p' <<<"$build_out" | tr '\n' ' ')"
    echo "  $(grep '^rows' <<<"$build_out")"
    echo "load average before / after: $load_before / $(cut -d' ' -f1-3 /proc/loadavg)"
    r_build=$(ratio "$build_s" "$floor_s")
    r_cli=$(ratio "$cli_s" "$floor_s")
    echo "floor rate / build rate, in-process: $r_build (goal <= 2): $(verdict "$r_build" '<=' 2)"
    echo "floor rate / build rate, folimo-cli: $r_cli (goal <= 2): $(verdict "$r_cli" '<=' 2)"
    line="$count docs: build/floor in-process $r_build ($(verdict "$r_build" '<=' 2)), cli $r_cli ($(verdict "$r_cli" '<=' 2))"
    if [[ -n "$exif_s" ]]; then
        x_build=$(ratio "$exif_s" "$build_s")
        x_cli=$(ratio "$exif_s" "$cli_s")
        echo "exiftool time / build time, in-process: $x_build (goal >= 30): $(verdict "$x_build" '>=' 30)"
        echo "exiftool time / build time, folimo-cli: $x_cli (goal >= 30): $(verdict "$x_cli" '>=' 30)"
        line+="; exiftool/build in-process $x_build ($(verdict "$x_build" '>=' 30)), cli $x_cli ($(verdict "$x_cli" '>=' 30))"
    fi
    SUMMARY+=("$line")
    echo
    rm -rf "$tree"
done
echo "Summary:"
printf '  %s\n' "${SUMMARY[@]}"
load_line
