#!/usr/bin/env bash
# Metadata of a 1 GB PDF: generates a PDF whose one image stream holds ~1 GiB of random bytes
# (catalog and information dictionary in a Flate-compressed object stream, cross-reference
# stream, XMP packet with dc:subject tags) and a ~1 MiB variant of the same layout, then
# measures `folimo-cli read` of each: wall time (best and median of 5 runs, process start
# included) and peak resident memory (max RSS over 5 runs under /usr/bin/time). For scale it
# also shows the same wall time of `/bin/true` (the cost of starting any process here) and the
# in-process time of one ReadMetadata call on the file (bench_read_folder, best of 200 calls).
#
# Usage: bench/pdf_big_read.sh [BUILD_DIR] [--check]
#   BUILD_DIR  holds folimo-cli and bench/bench_pdf_make_big (default: build/ under the project)
#   --check    also runs `qpdf --check` on both files (about a minute for the big one)
# Needs ~1.1 GB free in $TMPDIR (default /tmp); the files are removed at the end. The page cache
# is not dropped: the files were just written, so the reads run warm.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build"
CHECK=0
for a in "$@"; do
    case "$a" in
        --check) CHECK=1 ;;
        *) BUILD=$(cd "$a" && pwd) ;;
    esac
done
CLI="$BUILD/folimo-cli"
GEN="$BUILD/bench/bench_pdf_make_big"
READ="$BUILD/bench/bench_read_folder"
RUNS=5
for f in "$CLI" "$GEN" "$READ"; do
    [[ -x "$f" ]] || { echo "missing $f: build with FOLIMO_BUILD_BENCH=ON first" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/folimo-bench-bigpdf.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# Milliseconds of one run of the given command, process start and exit included.
one_run_ms() {
    local t0 t1
    t0=$EPOCHREALTIME
    "$@" >/dev/null
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) * 1000 }'
}

declare -A BEST MEDIAN RSS SIZE INPROC
measure() {  # name file
    local name=$1 file=$2 times=() i
    # The read must succeed and return the tags, or the figures mean nothing.
    local json
    json=$("$CLI" read "$file")
    if ! grep -q '"keywords":"[^"]*random-data' <<<"$json"; then
        echo "read of $file did not return the tags: $json" >&2
        exit 1
    fi
    "$CLI" read "$file" >/dev/null  # warm-up
    for ((i = 0; i < RUNS; i++)); do times+=("$(one_run_ms "$CLI" read "$file")"); done
    local sorted
    sorted=$(printf '%s\n' "${times[@]}" | sort -g)
    BEST[$name]=$(head -1 <<<"$sorted")
    MEDIAN[$name]=$(sed -n "$(((RUNS + 1) / 2))p" <<<"$sorted")
    local peak=0 kb
    for ((i = 0; i < RUNS; i++)); do
        kb=$(/usr/bin/time -f '%M' "$CLI" read "$file" 2>&1 >/dev/null | tail -1)
        ((kb > peak)) && peak=$kb
    done
    RSS[$name]=$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')
    SIZE[$name]=$(stat -c %s "$file")
    # The folder holds this one file: the best pass is the time of one ReadMetadata call.
    INPROC[$name]=$("$READ" "$(dirname "$file")" 200 2>/dev/null | sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' |
        awk '{ printf "%.1f", $1 * 1e6 }')
    echo "  $name: runs (ms) ${times[*]}; $json" >&2
}

check() {  # file
    if command -v pdfinfo >/dev/null; then
        pdfinfo "$1" | grep -E '^(Title|Keywords|Metadata Stream|Pages|File size):' | sed 's/^/    pdfinfo: /' >&2
    fi
    if ((CHECK)) && command -v qpdf >/dev/null; then
        local rc=0
        qpdf --check "$1" >"$WORK/qpdf.txt" 2>&1 || rc=$?
        echo "    qpdf --check: exit $rc, $(grep -c WARNING "$WORK/qpdf.txt") warnings," \
            "$(grep -q 'No syntax or stream encoding errors' "$WORK/qpdf.txt" && echo 'no errors' || echo 'ERRORS')" >&2
        ((rc == 0 || rc == 3)) || exit 1
    fi
}

echo "generating into $WORK ..." >&2
mkdir "$WORK/big" "$WORK/small"
"$GEN" "$WORK/big/big.pdf" $((1024 * 1024 * 1024)) >&2
check "$WORK/big/big.pdf"
"$GEN" "$WORK/small/small.pdf" $((1024 * 1024)) >&2
check "$WORK/small/small.pdf"

echo "measuring ($RUNS runs each, $(nproc) CPUs) ..." >&2
measure "1 GiB" "$WORK/big/big.pdf"
measure "1 MiB" "$WORK/small/small.pdf"
true_times=()
for ((i = 0; i < RUNS; i++)); do true_times+=("$(one_run_ms /bin/true)"); done
TRUE_BEST=$(printf '%s\n' "${true_times[@]}" | sort -g | head -1)

echo
echo "folimo-cli read of a big PDF (goal: < 20 ms wall, < 30 MB peak RSS)"
printf '%-8s %12s %10s %10s %11s %17s\n' "variant" "file bytes" "best ms" "median ms" "max RSS MB" "ReadMetadata in-proc us"
for n in "1 GiB" "1 MiB"; do
    printf '%-8s %12s %10s %10s %11s %17s\n' "$n" "${SIZE[$n]}" "${BEST[$n]}" "${MEDIAN[$n]}" "${RSS[$n]}" "${INPROC[$n]}"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "process start alone (/bin/true, best of $RUNS): $TRUE_BEST ms; machine: $(nproc) CPUs"
