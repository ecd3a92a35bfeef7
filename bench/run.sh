#!/usr/bin/env bash
# The end-to-end measurement: what a user waits for when indexing a folder tree and when tagging
# many files, against the cost of merely touching the files and against exiftool, side by side on
# the same files in one run.
#
# Makes a tree of N documents of all ten kinds (PDF, DOCX, XLSX, PPTX, ODT, ODS, ODP, ODG, JPG,
# MP3) spread over nested subfolders: copies of the files of ../shared/corpus/{pdf,office,jpeg,mp3}
# that `folimo-cli read` reads without error. Then, each after a warm-up read of the whole tree:
#   floor     bench_floor_tree: walk the tree, open every document, read its first and last 4 KiB,
#             close it; one thread, no parsing; its own best of PASSES passes (in process, after
#             an untimed pass), the least any index build can do
#   index     `folimo-cli index --config TMPCFG TREE`, a fresh configuration folder each run,
#             process start-up included; one untimed run, then best of PASSES
#   exiftool  `exiftool -r -fast2 -j TREE`, output discarded, once (it is slow)
# and tagging: TAG_FILES of the tree's PDF and JPEG documents, copied fresh for every run, get one
# more tag from one invocation of each tool:
#   Folimo    `folimo-cli tag add --config TMPCFG TAG FILE...` (backup copies off, no index in
#             TMPCFG), best of PASSES
#   exiftool  `exiftool -overwrite_original` adding the same tag where Folimo puts it (PDF: the
#             Info Keywords, XMP dc:subject, and XMP pdf:Keywords where the file has it; JPEG:
#             the EXIF UserComment, old text + ";TAG"), once
# and, as the cost of writing every file at all, `cp` of the same files into a new folder followed
# by one `sync`, best of PASSES.
# Only PDF and JPEG: exiftool writes no OOXML, OpenDocument or ID3 tags, so those are the kinds
# both can tag. An untimed trial on one copy of every PDF and JPEG original keeps those that both
# tools tag correctly. After every tagging run `folimo-cli read` of every file must show the tag,
# or the script fails.
# Every timed command runs under /usr/bin/time for its peak resident memory. Goals: index at most
# 2 x the floor's time; exiftool at least 30 x the index's time; exiftool tagging at least 20 x
# Folimo's time; Folimo's tagging at most 3 x copying the same files with `cp` plus one `sync`.
# Prints the machine, the versions, a Markdown table ready to paste into
# docs/performance.md and the command line that reproduces the run.
#
# Usage: bench/run.sh N [BUILD_DIR]
#   N          documents in the tree (2500 for the published figures: 1,000 of them taggable)
#   BUILD_DIR  a Release build (CMAKE_BUILD_TYPE=Release) made with FOLIMO_BUILD_BENCH=ON, holding
#              folimo-cli and bench/bench_floor_tree (default: build-rel/ under the project when
#              it exists, else build/)
# Environment: PASSES (default 3), TAG_FILES (default 1000, capped by the PDF and JPEG documents
# the tree holds), CORPUS (default ../shared/corpus from the project root). Needs exiftool
# (scripts/setup-deps.sh installs it) and about 140 KB of $TMPDIR (default /tmp) per document;
# the temp folders are removed at the end. Progress goes to stderr, the report to stdout.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/many_files_lib.sh
source "$ROOT/bench/many_files_lib.sh"

usage() { echo "usage: bench/run.sh N [BUILD_DIR]   (N documents in the tree, e.g. 2000)" >&2; exit 2; }
(($# >= 1 && $# <= 2)) || usage
[[ $1 =~ ^[1-9][0-9]*$ ]] || usage
N=$1
if (($# == 2)); then
    BUILD_ARG=$2
elif [[ -d "$ROOT/build-rel" ]]; then
    BUILD_ARG=$ROOT/build-rel
else
    BUILD_ARG=$ROOT/build
fi
BUILD=$(cd "$BUILD_ARG" && pwd)
PASSES=${PASSES:-3}
TAG_FILES=${TAG_FILES:-1000}
CORPUS=${CORPUS:-$ROOT/../shared/corpus}
[[ $PASSES =~ ^[1-9][0-9]*$ ]] || { echo "PASSES must be a positive number" >&2; exit 2; }
[[ $TAG_FILES =~ ^[1-9][0-9]*$ ]] || { echo "TAG_FILES must be a positive number" >&2; exit 2; }
CLI="$BUILD/folimo-cli"
FLOOR="$BUILD/bench/bench_floor_tree"
# A plain word: it goes into exiftool's Perl expressions unquoted.
TAG=folimobench

for f in "$CLI" "$FLOOR"; do
    [[ -x "$f" ]] || { echo "missing $f: build the Release tree with FOLIMO_BUILD_BENCH=ON first" >&2; exit 1; }
done
command -v exiftool >/dev/null || {
    echo "exiftool not found: scripts/setup-deps.sh installs it (Debian: libimage-exiftool-perl)" >&2
    exit 1
}
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time not found (Debian: apt-get install time)" >&2; exit 1; }
[[ -d "$CORPUS" ]] || { echo "no corpus at $CORPUS" >&2; exit 1; }

# Figures of a Debug or sanitizer build say nothing about the program users get.
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt" 2>/dev/null | head -1; }
BUILD_TYPE=$(cache_value CMAKE_BUILD_TYPE)
[[ $BUILD_TYPE == Release ]] || {
    echo "$BUILD is a '${BUILD_TYPE:-unknown}' build: configure one with -DCMAKE_BUILD_TYPE=Release" >&2
    exit 1
}
[[ $(cache_value FOLIMO_SANITIZE) != ON ]] || { echo "$BUILD is built with sanitizers: use a plain Release build" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/folimo-bench-run.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM
TREE="$WORK/tree"
START_DIR=$PWD

# measure STDOUT STDERR COMMAND...: runs the command under /usr/bin/time and sets M_S (wall
# seconds, measured around /usr/bin/time as timed_rss does), M_KB (peak resident memory) and M_RC
# (exit status). A failing command is not fatal here: the caller decides what its status means.
measure() {
    local out=$1 err=$2 t0 t1
    shift 2
    t0=$EPOCHREALTIME
    M_RC=0
    /usr/bin/time -o "$WORK/rss" -f '%M' "$@" >"$out" 2>"$err" || M_RC=$?
    t1=$EPOCHREALTIME
    M_S=$(elapsed_s "$t0" "$t1")
    M_KB=$(tail -1 "$WORK/rss")
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
max_of() { printf '%s\n' "$@" | sort -g | tail -1; }

# tag_missing TAG FILE...: the files on which `folimo-cli read` does not show TAG among the
# keywords, one a line (a file missing from its output counts too). The keywords are split as the
# program splits stored text: at ';' when there is one, else at ',', else at blanks.
tag_missing() {
    local tag=$1
    shift
    printf '%s\n' "$@" >"$WORK/expected"
    "$CLI" read "$@" >"$WORK/listed" 2>/dev/null || true
    awk -v tag="$tag" '
        NR == FNR { expected[$0] = 1; next }
        {
            path = ""
            if (match($0, /^\{"path":"([^"\\]|\\.)*"/)) path = substr($0, 10, RLENGTH - 10)
            ok = 0
            if (match($0, /"keywords":"([^"\\]|\\.)*"/)) {
                kw = substr($0, RSTART + 12, RLENGTH - 13)
                d = index(kw, ";") ? ";" : index(kw, ",") ? "," : " "
                n = split(kw, parts, d)
                for (i = 1; i <= n; i++) {
                    t = parts[i]
                    gsub(/^[ \t]+|[ \t]+$/, "", t)
                    if (t == tag) ok = 1
                }
            }
            if (path in expected) { seen[path] = 1; if (!ok) print path }
        }
        END { for (p in expected) if (!(p in seen)) print p }
    ' "$WORK/expected" "$WORK/listed"
}

check_tagged() {
    local who=$1
    shift
    local missing
    missing=$(tag_missing "$TAG" "$@")
    if [[ -n "$missing" ]]; then
        echo "FAILED: after tagging with $who, $(wc -l <<<"$missing") of $# files do not show the tag '$TAG':" >&2
        head -10 <<<"$missing" >&2
        exit 1
    fi
}

# exiftool_tag PDF... -- JPG...: one exiftool process adding TAG to all of them (an -execute
# group per kind, so that no PDF arguments touch a JPEG and back).
exiftool_tag_args() {
    local pdfs=() jpgs=()
    while (($# > 0)) && [[ $1 != -- ]]; do pdfs+=("$1"); shift; done
    (($# > 0)) && shift
    jpgs=("$@")
    EXIF_ARGS=()
    if ((${#pdfs[@]} > 0)); then
        EXIF_ARGS+=(-overwrite_original -q -q "-PDF:Keywords+=$TAG" "-XMP-dc:Subject+=$TAG"
            "-XMP-pdf:Keywords<\${XMP-pdf:Keywords};$TAG" "${pdfs[@]}")
    fi
    if ((${#jpgs[@]} > 0)); then
        ((${#pdfs[@]} > 0)) && EXIF_ARGS+=(-execute)
        # The plain assignment is the value for a photo without a comment: the copy below it
        # wins where a UserComment exists and is skipped where it does not.
        EXIF_ARGS+=(-overwrite_original -q -q "-EXIF:UserComment=$TAG"
            "-EXIF:UserComment<\${EXIF:UserComment;s/^\\s+|\\s+\$//g;\$_ = length(\$_) ? \"\$_;$TAG\" : \"$TAG\"}"
            "${jpgs[@]}")
    fi
}

is_pdf() { [[ ${1,,} == *.pdf ]]; }
is_jpg() { [[ ${1,,} == *.jpg ]]; }

# ---------------------------------------------------------------------------------------------
# The machine and the versions, read before anything runs.
CPU=$(sed -n 's/^model name[[:space:]]*:[[:space:]]*//p' /proc/cpuinfo | head -1)
CPUS_ALL=$(grep -c '^processor' /proc/cpuinfo)
CPUS=$(nproc)
RAM=$(awk '/^MemTotal:/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
KERNEL=$(uname -sr)
FSTYPE=$(df -PT "$WORK" | awk 'NR == 2 { print $2 }')
# shellcheck disable=SC1091
OS=$(. /etc/os-release 2>/dev/null && echo "${PRETTY_NAME:-unknown}" || echo unknown)
FOLIMO_VERSION=$("$CLI" --version)
EXIF_VERSION=$(exiftool -ver)
CXX_PATH=$(cache_value CMAKE_CXX_COMPILER)
CXX_ID=$(sed -n 's/^set(CMAKE_CXX_COMPILER_ID "\(.*\)")/\1/p' "$BUILD"/CMakeFiles/*/CMakeCXXCompiler.cmake 2>/dev/null | head -1)
CXX_VER=$(sed -n 's/^set(CMAKE_CXX_COMPILER_VERSION "\(.*\)")/\1/p' "$BUILD"/CMakeFiles/*/CMakeCXXCompiler.cmake 2>/dev/null | head -1)
CXX_FLAGS=$(cache_value CMAKE_CXX_FLAGS_RELEASE)
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
COMMAND="PASSES=$PASSES TAG_FILES=$TAG_FILES bench/run.sh $N ${BUILD#"$ROOT"/}"

# ---------------------------------------------------------------------------------------------
# The sources and the tree.
mapfile -t ALL < <(corpus_documents "$CORPUS")
((${#ALL[@]} > 0)) || { echo "no documents under $CORPUS" >&2; exit 1; }
echo "checking which of the ${#ALL[@]} corpus documents folimo-cli reads ..." >&2
readable_sources "$CLI" "${ALL[@]}"
((${#READABLE[@]} > 0)) || { echo "no corpus document reads without error" >&2; exit 1; }
# Kinds in turn (the first of every kind, then the second of every kind, ...), so that a tree
# smaller than the corpus still holds every kind; a bigger one holds each original N / sources
# times either way.
mapfile -t SOURCES < <(printf '%s\n' "${READABLE[@]}" | awk '{
    ext = tolower($0); sub(/.*\./, "", ext); printf "%d\t%s\t%s\n", ++rank[ext], ext, $0 }' |
    sort -t$'\t' -k1,1n -k2,2 | cut -f3)
NSRC=${#SOURCES[@]}
echo "$NSRC read without error ($(kinds_of "${SOURCES[@]}")); left out: ${UNREADABLE[*]:-none}" >&2

echo "making the tree of $N documents in $TREE ..." >&2
make_tree "$TREE" "$N" "${SOURCES[@]}"
COUNT=$(find "$TREE" -type f | wc -l)
BYTES=$(du -sb "$TREE" | cut -f1)
FOLDERS=$(find "$TREE" -type d | wc -l)
mapfile -t TREE_FILES < <(find "$TREE" -type f | sort)
TREE_KINDS=$(kinds_of "${TREE_FILES[@]}")

# What starting the program costs by itself, to read the index row against the floor's (the
# floor is timed inside its process).
STARTS=()
for ((p = 0; p < 5; p++)); do STARTS+=("$(time_ms "$CLI" --version)"); done
START_MS=$(min_of "${STARTS[@]}")

# ---------------------------------------------------------------------------------------------
# Reading the tree.
echo "floor: bench_floor_tree, best of $PASSES ..." >&2
warm "$TREE"
measure "$WORK/floor.out" "$WORK/floor.err" "$FLOOR" "$TREE" "$PASSES"
((M_RC == 0)) || { echo "bench_floor_tree failed:" >&2; cat "$WORK/floor.err" >&2; exit 1; }
FLOOR_LINE=$(head -1 "$WORK/floor.out")
FLOOR_S=$(field "$FLOOR_LINE" seconds)
FLOOR_ERR=$(field "$FLOOR_LINE" errors)
FLOOR_FILES=$(field "$FLOOR_LINE" files)
FLOOR_KB=$M_KB
FLOOR_PROC_S=$M_S
echo "  $FLOOR_LINE; the process ran $M_S s for all its passes, peak $M_KB KB" >&2

echo "folimo-cli index, one untimed run then best of $PASSES ..." >&2
warm "$TREE"
measure "$WORK/index.out" "$WORK/index.err" "$CLI" index --config "$WORK/cfg-index-0" "$TREE"
INDEX_S=() INDEX_KB=()
INDEX_INNER="" INDEX_ENTERED="" INDEX_RC=0
for ((p = 1; p <= PASSES; p++)); do
    measure "$WORK/index.out" "$WORK/index.err" "$CLI" index --config "$WORK/cfg-index-$p" "$TREE"
    INDEX_S+=("$M_S")
    INDEX_KB+=("$M_KB")
    ((M_RC == 0)) || INDEX_RC=$M_RC
    summary=$(sed -n 's/^Index for \([0-9]*\) files built in \([0-9.]*\) seconds\.$/\1 \2/p' "$WORK/index.out")
    read -r entered inner <<<"${summary:-0 0}"
    if [[ $M_S == "$(min_of "${INDEX_S[@]}")" ]]; then INDEX_INNER=$inner; INDEX_ENTERED=$entered; fi
    echo "  run $p: $M_S s, peak $M_KB KB, exit $M_RC, $entered documents entered (it reports $inner s for its build)" >&2
done
INDEX_BEST=$(min_of "${INDEX_S[@]}")
INDEX_PEAK=$(max_of "${INDEX_KB[@]}")
INDEX_ERR=$((COUNT - INDEX_ENTERED))
# The tree holds only documents that read; an index that left any out did less than the floor's
# work, and its time would flatter it.
if ((INDEX_RC != 0 || INDEX_ERR != 0)); then
    echo "FAILED: folimo-cli index exited with $INDEX_RC and entered $INDEX_ENTERED of $COUNT documents:" >&2
    tail -5 "$WORK/index.err" >&2
    exit 1
fi

echo "exiftool -r -fast2 -j, once ..." >&2
warm "$TREE"
measure /dev/null "$WORK/exif-read.err" exiftool -r -fast2 -j "$TREE"
EXREAD_S=$M_S
EXREAD_KB=$M_KB
EXREAD_NOTE=$(grep -E 'files? read|could not be read' "$WORK/exif-read.err" | tr -s ' ' | sed 's/^ //' | paste -sd';' - || true)
echo "  $M_S s, peak $M_KB KB, exit $M_RC; ${EXREAD_NOTE:-no summary}" >&2

# ---------------------------------------------------------------------------------------------
# Tagging.
mkdir -p "$WORK/cfg-tag"
printf '[Prompts]\nBackup=0\n' >"$WORK/cfg-tag/config.ini"

# The trial: one writable copy of every readable PDF and JPEG original for each tool; the
# originals both tag correctly make the tagging set.
CANDIDATES=()
for src in "${SOURCES[@]}"; do if is_pdf "$src" || is_jpg "$src"; then CANDIDATES+=("$src"); fi; done
((${#CANDIDATES[@]} > 0)) || { echo "no readable PDF or JPEG in the corpus" >&2; exit 1; }
echo "trial tagging of the ${#CANDIDATES[@]} readable PDF and JPEG originals with both tools ..." >&2
for tool in folimo exif; do
    mkdir -p "$WORK/trial-$tool"
    for src in "${CANDIDATES[@]}"; do cat "$src" >"$WORK/trial-$tool/${src##*/}"; done
done
mapfile -t TRIAL_F < <(find "$WORK/trial-folimo" -type f | sort)
"$CLI" tag add --config "$WORK/cfg-tag" "$TAG" "${TRIAL_F[@]}" >/dev/null 2>"$WORK/trial-folimo.err" || true
mapfile -t TRIAL_PDF < <(find "$WORK/trial-exif" -type f -iname '*.pdf' | sort)
mapfile -t TRIAL_JPG < <(find "$WORK/trial-exif" -type f -iname '*.jpg' | sort)
exiftool_tag_args "${TRIAL_PDF[@]}" -- "${TRIAL_JPG[@]}"
exiftool "${EXIF_ARGS[@]}" >/dev/null 2>"$WORK/trial-exif.err" || true
declare -A BAD_FOLIMO=() BAD_EXIF=()
while IFS= read -r line; do [[ -n $line ]] && BAD_FOLIMO[${line##*/}]=1; done < <(tag_missing "$TAG" "${TRIAL_F[@]}")
while IFS= read -r line; do
    [[ -n $line ]] && BAD_EXIF[${line##*/}]=1
done < <(tag_missing "$TAG" "${TRIAL_PDF[@]}" "${TRIAL_JPG[@]}")
declare -A WRITABLE=()
LEFT_FOLIMO=() LEFT_EXIF=() LEFT_BOTH=()
for src in "${CANDIDATES[@]}"; do
    name=${src##*/}
    if [[ -n ${BAD_FOLIMO[$name]:-} && -n ${BAD_EXIF[$name]:-} ]]; then LEFT_BOTH+=("$name")
    elif [[ -n ${BAD_FOLIMO[$name]:-} ]]; then LEFT_FOLIMO+=("$name")
    elif [[ -n ${BAD_EXIF[$name]:-} ]]; then LEFT_EXIF+=("$name")
    else WRITABLE[$name]=1
    fi
done
LEFT_NOTE="$((${#CANDIDATES[@]} - ${#WRITABLE[@]})) of the ${#CANDIDATES[@]} readable PDF and JPEG originals"
LEFT_NOTE+=" (${#LEFT_BOTH[@]} neither tool tags, ${#LEFT_FOLIMO[@]} only exiftool tags, ${#LEFT_EXIF[@]} only Folimo tags)"
echo "  ${#WRITABLE[@]} of ${#CANDIDATES[@]} tagged correctly by both" >&2
echo "  neither tool tags: ${LEFT_BOTH[*]:-none}" >&2
echo "  exiftool does not tag: ${LEFT_EXIF[*]:-none}" >&2
echo "  folimo-cli does not tag: ${LEFT_FOLIMO[*]:-none}" >&2
for name in "${LEFT_FOLIMO[@]}"; do grep -F "/$name: " "$WORK/trial-folimo.err" | sed 's/^/    /' >&2 || true; done

# The set: the tree's documents made from those originals, in name order (the numbers mix the
# kinds), at most TAG_FILES of them.
TAGSET=()
for f in "${TREE_FILES[@]}"; do
    name=${f##*/}
    [[ -n ${WRITABLE[${name#*_}]:-} ]] && TAGSET+=("$f")
done
AVAILABLE=${#TAGSET[@]}
((AVAILABLE > 0)) || { echo "the tree holds no PDF or JPEG that both tools can tag: make N larger" >&2; exit 1; }
mapfile -t TAGSET < <(for f in "${TAGSET[@]}"; do printf '%s\t%s\n' "${f##*/}" "$f"; done | sort | head -"$TAG_FILES" | cut -f2)
NTAG=${#TAGSET[@]}
TAG_KINDS=$(kinds_of "${TAGSET[@]}")
CAP_NOTE=""
((NTAG < TAG_FILES)) && CAP_NOTE=" (TAG_FILES=$TAG_FILES asked; the tree holds only $AVAILABLE)"
echo "tagging set: $NTAG files ($TAG_KINDS)$CAP_NOTE" >&2

# fresh_copies DIR: the tagging set copied into DIR; sets NAMES to their names (the commands run
# inside DIR, which keeps the command line short for big sets).
fresh_copies() {
    rm -rf "$1"
    mkdir -p "$1"
    cp -- "${TAGSET[@]}" "$1/"
    NAMES=()
    local f
    for f in "${TAGSET[@]}"; do NAMES+=("${f##*/}"); done
}

TAGF_S=() TAGF_KB=()
for ((p = 1; p <= PASSES; p++)); do
    echo "folimo-cli tag add, run $p of $PASSES on fresh copies ..." >&2
    dir="$WORK/tag-folimo"
    fresh_copies "$dir"
    # No dirty pages of the copying left for the program's own flushes to wait for.
    sync
    cd "$dir"
    measure "$WORK/tag-folimo.out" "$WORK/tag-folimo.err" "$CLI" tag add --config "$WORK/cfg-tag" "$TAG" "${NAMES[@]}"
    cd "$START_DIR"
    ((M_RC == 0)) || { echo "FAILED: folimo-cli tag add exited with $M_RC:" >&2; head -10 "$WORK/tag-folimo.err" >&2; exit 1; }
    check_tagged folimo-cli "${NAMES[@]/#/$dir/}"
    TAGF_S+=("$M_S")
    TAGF_KB+=("$M_KB")
    echo "  $M_S s, peak $M_KB KB; $(cat "$WORK/tag-folimo.out"); every file shows the tag" >&2
done
TAGF_BEST=$(min_of "${TAGF_S[@]}")
TAGF_PEAK=$(max_of "${TAGF_KB[@]}")

# What merely copying the tagging set costs, made durable the way one flush of everything does:
# the yardstick for a write of every file.
COPY_S=()
for ((p = 1; p <= PASSES; p++)); do
    echo "cp of the tagging set + one sync, run $p of $PASSES ..." >&2
    rm -rf "$WORK/copy"
    mkdir -p "$WORK/copy"
    sync
    measure "$WORK/copy.out" "$WORK/copy.err" sh -c 'dir=$1; shift; cp -- "$@" "$dir/" && sync' sh "$WORK/copy" "${TAGSET[@]}"
    ((M_RC == 0)) || { echo "FAILED: cp + sync exited with $M_RC:" >&2; head -5 "$WORK/copy.err" >&2; exit 1; }
    COPY_S+=("$M_S")
    echo "  $M_S s" >&2
done
COPY_BEST=$(min_of "${COPY_S[@]}")
rm -rf "$WORK/copy"

echo "exiftool -overwrite_original, once on fresh copies ..." >&2
dir="$WORK/tag-exif"
fresh_copies "$dir"
sync
PDF_NAMES=() JPG_NAMES=()
for f in "${NAMES[@]}"; do if is_pdf "$f"; then PDF_NAMES+=("$f"); else JPG_NAMES+=("$f"); fi; done
exiftool_tag_args "${PDF_NAMES[@]}" -- "${JPG_NAMES[@]}"
cd "$dir"
measure "$WORK/tag-exif.out" "$WORK/tag-exif.err" exiftool "${EXIF_ARGS[@]}"
cd "$START_DIR"
((M_RC == 0)) || { echo "FAILED: exiftool exited with $M_RC:" >&2; head -10 "$WORK/tag-exif.err" >&2; exit 1; }
check_tagged exiftool "${NAMES[@]/#/$dir/}"
TAGX_S=$M_S
TAGX_KB=$M_KB
echo "  $M_S s, peak $M_KB KB; every file shows the tag" >&2
LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)

# ---------------------------------------------------------------------------------------------
# The report.
R_FLOOR=$(ratio "$INDEX_BEST" "$FLOOR_S")
R_EXREAD=$(ratio "$EXREAD_S" "$INDEX_BEST")
R_TAG=$(ratio "$TAGX_S" "$TAGF_BEST")
R_COPY=$(ratio "$TAGF_BEST" "$COPY_BEST")
row() { printf '| %s | %s | %s | %s | %s |\n' "$@"; }

echo
echo "Machine: $CPU, $CPUS CPUs usable of $CPUS_ALL, $RAM RAM, $KERNEL, $OS; \$TMPDIR on $FSTYPE"
echo "Versions: $FOLIMO_VERSION ($BUILD_TYPE build, ${CXX_ID:-compiler} ${CXX_VER:-?} at ${CXX_PATH:-?}, flags '${CXX_FLAGS}'), exiftool $EXIF_VERSION"
echo "Command: \`$COMMAND\` (from the project root)"
echo "Load average before / after: $LOAD_BEFORE / $LOAD_AFTER"
echo
echo "Tree: $COUNT documents ($TREE_KINDS) from $NSRC originals, $BYTES bytes, $FOLDERS folders;" \
    "warm page cache before every measurement. Starting folimo-cli costs $START_MS ms by itself" \
    "(\`--version\`, best of 5)."
echo "Tagging set: $NTAG of the tree's files ($TAG_KINDS)$CAP_NOTE, copied fresh for every run. Only PDF" \
    "and JPEG: exiftool cannot write the tags of OOXML, OpenDocument or MP3 (ID3) files, so these" \
    "are the kinds both tools tag. A trial on one copy of each original left out $LEFT_NOTE;" \
    "the names are on stderr. Folimo flushes every written file to the disk before it goes on;" \
    "exiftool does not."
echo
row "Measurement" "Files" "Seconds" "Files/s" "Peak RSS (MB)"
row "---" "---:" "---:" "---:" "---:"
row "Floor: walk + open + read first/last 4 KiB (\`bench_floor_tree\`, in process, best of $PASSES)" \
    "$FLOOR_FILES" "$FLOOR_S" "$(rate "$FLOOR_FILES" "$FLOOR_S")" "$(mb "$FLOOR_KB")"
row "\`folimo-cli index\`, fresh configuration folder, start-up included (best of $PASSES)" \
    "$COUNT" "$INDEX_BEST" "$(rate "$COUNT" "$INDEX_BEST")" "$(mb "$INDEX_PEAK")"
row "\`exiftool -r -fast2 -j\` over the tree (1 run)" \
    "$COUNT" "$EXREAD_S" "$(rate "$COUNT" "$EXREAD_S")" "$(mb "$EXREAD_KB")"
row "\`folimo-cli tag add\`, one invocation, PDF + JPEG (best of $PASSES)" \
    "$NTAG" "$TAGF_BEST" "$(rate "$NTAG" "$TAGF_BEST")" "$(mb "$TAGF_PEAK")"
row "\`exiftool -overwrite_original\` adding the same tag, one invocation (1 run)" \
    "$NTAG" "$TAGX_S" "$(rate "$NTAG" "$TAGX_S")" "$(mb "$TAGX_KB")"
row "\`cp\` of the same files into a new folder + one \`sync\` (best of $PASSES)" \
    "$NTAG" "$COPY_BEST" "$(rate "$NTAG" "$COPY_BEST")" "-"
echo
printf '| %s | %s | %s | %s |\n' "Ratio" "Value" "Goal" "Verdict" "---" "---:" "---" "---" \
    "\`folimo-cli index\` time / floor time" "$R_FLOOR" "at most 2" "$(verdict "$R_FLOOR" '<=' 2)" \
    "exiftool read time / \`folimo-cli index\` time" "$R_EXREAD" "at least 30" "$(verdict "$R_EXREAD" '>=' 30)" \
    "exiftool tagging time / Folimo tagging time" "$R_TAG" "at least 20" "$(verdict "$R_TAG" '>=' 20)" \
    "Folimo tagging time / (\`cp\` + \`sync\`) time" "$R_COPY" "at most 3" "$(verdict "$R_COPY" '<=' 3)"
echo
echo "Notes: the floor's figure is its best pass inside its process (the process ran $FLOOR_PROC_S s" \
    "for a listing walk, an untimed pass and $PASSES timed ones); \`folimo-cli index\` reported" \
    "${INDEX_INNER:-?} s for its own build in its best run, entered $INDEX_ENTERED of $COUNT documents" \
    "($INDEX_ERR not entered, floor errors $FLOOR_ERR); exiftool read: ${EXREAD_NOTE:-no summary}."
load_line
