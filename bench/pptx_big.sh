#!/usr/bin/env bash
# Tags of a 200 MB PowerPoint package: generates with bench/pptx_make_big.py a valid OOXML zip
# of ~200 MiB (core properties with a tag list, large STORED random and DEFLATED text media
# entries), then measures:
#   read   `folimo-cli read` wall time (best and median of READ_RUNS, process start included), in
#          process one ReadMetadata call (bench_read_folder on a folder holding only this file, best
#          of 20 calls); goal: ReadMetadata under 5 ms
#   no writes during a read: `folimo-cli read` under `strace -f` must open nothing for writing
#          (O_WRONLY, O_RDWR, O_CREAT, creat) and create, rename or remove nothing, and
#          `find /tmp $HOME/.config -newer MARK` lists what changed meanwhile (other programs
#          on the machine may show up there; the strace check decides)
#   write  `folimo-cli write W.pptx --keywords x` on a fresh copy each run (backup copies off)
#          against `cp BIG.pptx C.pptx` on the same disk, best of RUNS each, plus `cp` followed
#          by `sync C.pptx` for reference (the write flushes its result before it returns);
#          goal: write at most 1.5 x the cp time. `unzip -tq` then checks the written file.
# Every run starts with a warm page cache and no dirty pages (`sync` before it).
#
# Usage: bench/pptx_big.sh [BUILD_DIR]   (default: build/ under the project)
# Environment: RUNS (write runs, default 3), READ_RUNS (default 5), SIZE (bytes, default 200 MiB).
# Needs ~700 MB free in $TMPDIR (default /tmp); everything is removed at the end.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/many_files_lib.sh
source "$ROOT/bench/many_files_lib.sh"
BUILD=$(cd "${1:-$ROOT/build}" && pwd)
RUNS=${RUNS:-3}
READ_RUNS=${READ_RUNS:-5}
SIZE=${SIZE:-$((200 * 1024 * 1024))}
CLI="$BUILD/folimo-cli"
READ="$BUILD/bench/bench_read_folder"
for f in "$CLI" "$READ"; do
    [[ -x "$f" ]] || { echo "missing $f: build with FOLIMO_BUILD_BENCH=ON first" >&2; exit 1; }
done
for t in unzip strace; do command -v "$t" >/dev/null || { echo "$t not found" >&2; exit 1; }; done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/folimo-bench-bigpptx.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/cfg" "$WORK/one"
printf '[Prompts]\nBackup=0\n' >"$WORK/cfg/config.ini"
BIG="$WORK/one/big.pptx"
W="$WORK/w.pptx"
C="$WORK/c.pptx"

echo "generating into $WORK ..." >&2
/usr/bin/python3 "$ROOT/bench/pptx_make_big.py" "$BIG" "$SIZE" >&2
unzip -tq "$BIG" >&2
cat "$BIG" >/dev/null
sync

# --- read -------------------------------------------------------------------------------
JSON=$("$CLI" read "$BIG")
grep -q '"keywords":"benchmark;big-package;media;folimo"' <<<"$JSON" ||
    { echo "read did not return the tags: $JSON" >&2; exit 1; }
READ_MS=()
for ((r = 0; r < READ_RUNS; r++)); do
    READ_MS+=("$(time_ms "$CLI" read "$BIG")")
done
SORTED=$(printf '%s\n' "${READ_MS[@]}" | sort -g)
READ_BEST=$(head -1 <<<"$SORTED")
READ_MEDIAN=$(sed -n "$(((${#READ_MS[@]} + 1) / 2))p" <<<"$SORTED")
TRUE_MS=()
for ((r = 0; r < READ_RUNS; r++)); do TRUE_MS+=("$(time_ms /bin/true)"); done
READ_KB=$(/usr/bin/time -f '%M' "$CLI" read "$BIG" 2>&1 >/dev/null | tail -1)
GETINF_US=$("$READ" "$WORK/one" 20 2>/dev/null | sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' |
    awk '{ printf "%.1f", $1 * 1e6 }')
echo "  read runs (ms): ${READ_MS[*]}; ReadMetadata ${GETINF_US} us" >&2

# --- no file written during a read -------------------------------------------------------
touch "$WORK/mark"
sleep 0.01
strace -f -e trace=open,openat,openat2,creat,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,truncate,ftruncate,link,linkat,symlink,symlinkat \
    -o "$WORK/strace.txt" "$CLI" read "$BIG" >/dev/null
"$CLI" read "$BIG" >/dev/null  # once more without strace, for the find check
STRACE_BAD=$(grep -E 'O_WRONLY|O_RDWR|O_CREAT|creat\(|rename|unlink|mkdir|truncate|link\(|linkat' "$WORK/strace.txt" |
    grep -v ' = -1 ' || true)
mkdir -p "$HOME/.config"
CHANGED=$(find /tmp "$HOME/.config" -newer "$WORK/mark" ! -path "$WORK/strace.txt" ! -path "$WORK" 2>/dev/null || true)
if [[ -z "$STRACE_BAD" ]]; then NOWRITE="yes (strace: no write-mode open, create, rename or remove)"; else NOWRITE="NO"; fi
echo "  strace lines with writes: ${STRACE_BAD:-none}" >&2
echo "  find -newer MARK: ${CHANGED:-nothing}" >&2

# --- write ---------------------------------------------------------------------------------
W_S=() W_KB=() CP_S=() CPS_S=()
for ((r = 1; r <= RUNS; r++)); do
    cp "$BIG" "$W"
    sync
    res=$(timed_rss "$CLI" write --config "$WORK/cfg" "$W" --keywords x)
    read -r s kb <<<"$res"
    W_S+=("$s") W_KB+=("$kb")
    read -r s kb s_sync <<<"$(cp_reference "$BIG" "$C")"
    CP_S+=("$s")
    CPS_S+=("$s_sync")
    echo "  write run $r: write ${W_S[-1]} s ${W_KB[-1]} KB; cp ${CP_S[-1]} s; cp+sync ${CPS_S[-1]} s" >&2
    ((r == RUNS)) || rm -f "$W"
done
UNZIP=$(unzip -tq "$W" 2>&1 | tail -1)
KW_OK=$("$CLI" read "$W" | grep -q '"keywords":"x"' && echo yes || echo NO)
BEST_W=$(min_of "${W_S[@]}")
BEST_CP=$(min_of "${CP_S[@]}")
BEST_CPS=$(min_of "${CPS_S[@]}")
PEAK_MB=$(awk -v k="$(printf '%s\n' "${W_KB[@]}" | sort -g | tail -1)" 'BEGIN { printf "%.1f", k / 1024 }')

echo
echo "A PowerPoint package of $(stat -c %s "$BIG") bytes, $(nproc) CPUs"
printf '%-34s %12s\n' "measurement" "value"
printf '%-34s %12s\n' "folimo-cli read best ms" "$READ_BEST"
printf '%-34s %12s\n' "folimo-cli read median ms" "$READ_MEDIAN"
printf '%-34s %12s\n' "/bin/true best ms (process start)" "$(min_of "${TRUE_MS[@]}")"
printf '%-34s %12s\n' "folimo-cli read max RSS MB" "$(awk -v k="$READ_KB" 'BEGIN { printf "%.1f", k / 1024 }')"
printf '%-34s %12s\n' "ReadMetadata in-process us (best of 20)" "$GETINF_US"
printf '%-34s %12s\n' "folimo-cli write best s" "$BEST_W"
printf '%-34s %12s\n' "folimo-cli write max RSS MB" "$PEAK_MB"
printf '%-34s %12s\n' "cp best s" "$BEST_CP"
printf '%-34s %12s\n' "cp + sync best s (reference)" "$BEST_CPS"
echo
echo "ReadMetadata $GETINF_US us (goal < 5000 us): $(verdict "$GETINF_US" '<' 5000)"
echo "no file written during a read: $NOWRITE; changed under /tmp and ~/.config meanwhile: $(wc -w <<<"$CHANGED") paths"
echo "write / cp time: $(ratio "$BEST_W" "$BEST_CP") (goal <= 1.5): $(verdict "$(ratio "$BEST_W" "$BEST_CP")" '<=' 1.5)"
echo "write / (cp + sync) time: $(ratio "$BEST_W" "$BEST_CPS") (reference)"
echo "written file: unzip -tq: $UNZIP; reads back keywords x: $KW_OK"
load_line
