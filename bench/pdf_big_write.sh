#!/usr/bin/env bash
# Writing tags into a 1 GB PDF: generates with bench_pdf_make_big a PDF whose one image stream
# holds ~1 GiB of random bytes (catalog and information dictionary in an object stream,
# cross-reference stream, XMP packet), then measures, best of RUNS (default 3):
#   write  `folimo-cli write W.pdf --keywords 'a;b;c'` on a fresh copy of the file each run
#          (backup copies off through a temp config folder): wall time and peak RSS
#   cp     `cp BIG.pdf C.pdf` on the same disk (the copy is removed after each run)
#   cp+sync  the same copy followed by `sync C.pdf`, for reference: the write flushes its
#          result to the disk before it returns, cp does not
# All runs start from a warm page cache and with no dirty pages (`sync` before each). Afterwards
# the written file goes through `qpdf --check` and `folimo-cli read` once.
# Goals: peak RSS of the write under 50 MB; write time at most 1.5 x the cp time.
#
# Usage: bench/pdf_big_write.sh [BUILD_DIR]   (default: build/ under the project)
# Environment: RUNS (default 3), SIZE (bytes of the image stream, default 1 GiB).
# Needs ~3.3 GB free in $TMPDIR (default /tmp); everything is removed at the end.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/many_files_lib.sh
source "$ROOT/bench/many_files_lib.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RUNS=${RUNS:-3}
SIZE=${SIZE:-$((1024 * 1024 * 1024))}
CLI="$BUILD/folimo-cli"
GEN="$BUILD/bench/bench_pdf_make_big"
for f in "$CLI" "$GEN"; do
    [[ -x "$f" ]] || { echo "missing $f: build with FOLIMO_BUILD_BENCH=ON first" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/folimo-bench-bigpdfw.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/cfg"
printf '[Prompts]\nBackup=0\n' >"$WORK/cfg/config.ini"
BIG="$WORK/big.pdf"
W="$WORK/w.pdf"
C="$WORK/c.pdf"

echo "generating into $WORK ..." >&2
"$GEN" "$BIG" "$SIZE" >&2
cat "$BIG" >/dev/null

W_S=() W_KB=() CP_S=() CP_KB=() CPS_S=()
for ((r = 1; r <= RUNS; r++)); do
    cp "$BIG" "$W"
    sync
    res=$(timed_rss "$CLI" write --config "$WORK/cfg" "$W" --keywords 'a;b;c')
    read -r s kb <<<"$res"
    W_S+=("$s") W_KB+=("$kb")
    read -r s kb s_sync <<<"$(cp_reference "$BIG" "$C")"
    CP_S+=("$s") CP_KB+=("$kb")
    CPS_S+=("$s_sync")
    echo "  run $r: write ${W_S[-1]} s ${W_KB[-1]} KB; cp ${CP_S[-1]} s; cp+sync ${CPS_S[-1]} s; $(cut -d' ' -f1-3 /proc/loadavg)" >&2
    ((r == RUNS)) || rm -f "$W"
done

echo "checking the written file ..." >&2
JSON=$("$CLI" read "$W")
KW_OK=$(grep -q '"keywords":"a;b;c"' <<<"$JSON" && echo yes || echo NO)
QPDF="not run (qpdf missing)"
if command -v qpdf >/dev/null; then
    rc=0
    qpdf --check "$W" >"$WORK/qpdf.txt" 2>&1 || rc=$?
    QPDF="exit $rc, $(grep -c WARNING "$WORK/qpdf.txt" || true) warnings, $(grep -q 'No syntax or stream encoding errors' "$WORK/qpdf.txt" && echo 'no errors' || echo 'ERRORS')"
fi

BEST_W=$(min_of "${W_S[@]}")
PEAK_KB=$(printf '%s\n' "${W_KB[@]}" | sort -g | tail -1)
PEAK_MB=$(awk -v k="$PEAK_KB" 'BEGIN { printf "%.1f", k / 1024 }')
BEST_CP=$(min_of "${CP_S[@]}")
BEST_CPS=$(min_of "${CPS_S[@]}")
echo
echo "folimo-cli write into a PDF of $(stat -c %s "$BIG") bytes, best of $RUNS, $(nproc) CPUs"
printf '%-22s %10s %12s\n' "command" "best s" "max RSS MB"
printf '%-22s %10s %12s\n' "folimo-cli write" "$BEST_W" "$PEAK_MB"
printf '%-22s %10s %12s\n' "cp" "$BEST_CP" "$(awk -v k="$(printf '%s\n' "${CP_KB[@]}" | sort -g | tail -1)" 'BEGIN { printf "%.1f", k / 1024 }')"
printf '%-22s %10s %12s\n' "cp + sync (reference)" "$BEST_CPS" "-"
echo
echo "written file: $(stat -c %s "$W") bytes; read back keywords a;b;c: $KW_OK; qpdf --check: $QPDF"
echo "peak RSS $PEAK_MB MB (goal < 50 MB): $(verdict "$PEAK_MB" '<' 50)"
echo "write / cp time: $(ratio "$BEST_W" "$BEST_CP") (goal <= 1.5): $(verdict "$(ratio "$BEST_W" "$BEST_CP")" '<=' 1.5)"
echo "write / (cp + sync) time: $(ratio "$BEST_W" "$BEST_CPS") (reference)"
load_line
