#!/usr/bin/env bash
# The search index against its yardsticks, on a tree made by ../shared/bench/make-corpus.sh (the
# same generator for every figure). In each of ROUNDS rounds, one after the other (interleaved,
# so that a busy moment of the shared machine touches every row alike), warm cache:
#   floor        ../shared/bench/floor.c headtail: open every document, read its first and last
#                4 KiB, close it (one thread, no parsing)
#   walk         floor.c walk: a stat per file
#   build        `folimo-cli index` into an empty configuration folder (first build)
#   sync         `folimo-cli index` again, nothing changed
#   sync-1pct    `folimo-cli index` after 1% of the documents changed (their modification time
#                moved on, so each is read again)
# and once: `exiftool -r -fast2 -j` with the fields the index needs (Keywords, Subject,
# XPKeywords, Comment, CreateDate, ModifyDate), and the peak memory of a first build. Prints the
# medians and the goals: build <= 3x floor, exiftool >= 60x build, sync <= 2x walk, sync-1pct <=
# 3x sync + 1% of build, build peak memory < 64 MB.
#
# Usage: bench/index_sync.sh TREE [BUILD_DIR]   (BUILD_DIR default build/, a Release build)
# Environment: ROUNDS (default 5), SKIP_EXIFTOOL=1 to leave exiftool out.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/many_files_lib.sh
source "$ROOT/bench/many_files_lib.sh"
TREE=$(cd "$1" && pwd)
BUILD=$(cd "${2:-$ROOT/build}" && pwd)
ROUNDS=${ROUNDS:-5}
CLI="$BUILD/folimo-cli"
[[ -x "$CLI" ]] || { echo "missing $CLI" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/folimo-bench-sync.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cc -O2 -o "$WORK/floor" "$ROOT/../shared/bench/floor.c"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds_of() {  # seconds of one run of the command, output discarded
    local t0 t1
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    t1=$EPOCHREALTIME
    elapsed_s "$t0" "$t1"
}

mapfile -t DOCS < <(find "$TREE" -type f | sort)
N=${#DOCS[@]}
CHANGE=$((N / 100))
echo "tree $TREE: $N files, $(du -sh "$TREE" | cut -f1); $ROUNDS rounds" >&2
"$WORK/floor" whole "$TREE" 2>/dev/null  # warm the cache
"$CLI" index --config "$WORK/warm" "$TREE" >/dev/null 2>&1 || true  # and the program

floor=() walk=() build=() sync=() sync1=()
for ((r = 0; r < ROUNDS; r++)); do
    floor+=("$(seconds_of "$WORK/floor" headtail "$TREE")")
    walk+=("$(seconds_of "$WORK/floor" walk "$TREE")")
    rm -rf "$WORK/cfg"
    build+=("$(seconds_of "$CLI" index --config "$WORK/cfg" "$TREE")")
    sync+=("$(seconds_of "$CLI" index --config "$WORK/cfg" "$TREE")")
    # 1% of the documents, a different 1% each round, get a new modification time.
    for ((i = r; i < N; i += 100)); do touch -m -d "@$((1700000000 + r * 100 + i % 97))" "${DOCS[$i]}"; done
    sync1+=("$(seconds_of "$CLI" index --config "$WORK/cfg" "$TREE")")
    echo "round $r: floor ${floor[-1]} walk ${walk[-1]} build ${build[-1]} sync ${sync[-1]} sync-1pct ${sync1[-1]}" >&2
done
out=$("$CLI" index --config "$WORK/cfg" "$TREE" 2>/dev/null || true)
entered=$(sed -n 's/^Index for \([0-9]*\) files.*/\1/p' <<<"$out")
rm -rf "$WORK/mem"
mem=$(/usr/bin/time -f '%M' "$CLI" index --config "$WORK/mem" "$TREE" 2>&1 >/dev/null | tail -1)

F=$(median "${floor[@]}") W=$(median "${walk[@]}") B=$(median "${build[@]}") S=$(median "${sync[@]}") S1=$(median "${sync1[@]}")
echo "documents $N, entered $entered (the others could not be read)"
echo "floor (head+tail 4 KiB)   $F s"
echo "walk (stat per file)      $W s"
echo "first build               $B s   = $(ratio "$B" "$F") x floor   (goal <= 3: $(verdict "$(ratio "$B" "$F")" '<=' 3))"
echo "sync, nothing changed     $S s   = $(ratio "$S" "$W") x walk    (goal <= 2: $(verdict "$(ratio "$S" "$W")" '<=' 2))"
limit=$(awk -v s="$S" -v b="$B" 'BEGIN { printf "%.3f", 3 * s + b / 100 }')
echo "sync, 1% changed ($CHANGE)    $S1 s   limit 3 x sync + 1% of build = $limit s   ($(verdict "$S1" '<=' "$limit"))"
echo "first build peak memory   $((mem / 1024)) MB   (goal < 64: $(verdict "$((mem / 1024))" '<' 64))"
if [[ "${SKIP_EXIFTOOL:-0}" != 1 ]] && command -v exiftool >/dev/null; then
    E=$(seconds_of exiftool -r -fast2 -j -Keywords -Subject -XPKeywords -Comment -CreateDate -ModifyDate "$TREE")
    echo "exiftool -r -fast2 -j     $E s   = $(ratio "$E" "$B") x first build   (goal >= 60: $(verdict "$(ratio "$E" "$B")" '>=' 60))"
fi
