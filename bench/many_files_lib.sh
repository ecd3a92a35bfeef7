# shellcheck shell=bash
# Shell functions shared by the benchmark scripts (sourced, not run):
# copies of corpus files in a temp folder, timing and the table figures.

# Seconds between two $EPOCHREALTIME readings.
elapsed_s() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

# Milliseconds (two decimals) of one run of the command, output discarded, process start included.
time_ms() {
    local t0 t1
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", (b - a) * 1000 }'
}

# "seconds kilobytes" of one run of the command: wall seconds (measured around /usr/bin/time, so
# every command timed this way carries the same small extra) and its peak resident memory. The
# command must succeed.
timed_rss() {
    local out t0 t1
    t0=$EPOCHREALTIME
    out=$(/usr/bin/time -f '%M' "$@" 2>&1 >/dev/null) || { echo "failed: $* : $out" >&2; return 1; }
    t1=$EPOCHREALTIME
    echo "$(elapsed_s "$t0" "$t1") $(tail -1 <<<"$out")"
}

# The smallest of the numbers given as arguments.
min_of() { printf '%s\n' "$@" | sort -g | head -1; }

# "label files=N seconds=S files_per_s=R errors=E" -> the value of one field.
field() { sed -n "s/.* $2=\([0-9.]*\).*/\1/p" <<<"$1"; }

# N / S with no decimals, and A / B with two.
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# "met" when the comparison holds, else "MISSED". Usage: verdict VALUE '>=' GOAL
verdict() { awk -v v="$1" -v g="$3" -v op="$2" 'BEGIN {
    ok = (op == ">=") ? v >= g : (op == "<=") ? v <= g : (op == "<") ? v < g : v > g
    print ok ? "met" : "MISSED" }'; }

# make_copies DIR COUNT SOURCE...: COUNT files in DIR, file i a copy of source i mod (number of
# sources), named NNNNN_<source name>. One tee per source writes all of its copies.
make_copies() {
    local dir=$1 count=$2
    shift 2
    local sources=("$@") nsrc=$# k i num dests name
    mkdir -p "$dir"
    for ((k = 0; k < nsrc; k++)); do
        dests=()
        name=${sources[k]##*/}
        for ((i = k; i < count; i += nsrc)); do
            printf -v num '%05d' "$i"
            dests+=("$dir/${num}_$name")
        done
        if ((${#dests[@]} > 0)); then tee "${dests[@]}" <"${sources[k]}" >/dev/null; fi
    done
}

# corpus_documents CORPUS: the documents of the ten indexed kinds (PDF, DOCX, XLSX, PPTX, ODT,
# ODS, ODP, ODG, JPG, MP3) in CORPUS/{pdf,office,jpeg,mp3}, sorted, one a line.
corpus_documents() {
    local d
    for d in pdf office jpeg mp3; do
        [[ -d "$1/$d" ]] || continue
        find "$1/$d" -maxdepth 1 -type f -regextype posix-extended \
            -iregex '.*\.(pdf|docx|xlsx|pptx|odt|ods|odp|odg|jpg|mp3)'
    done | sort
}

# readable_sources CLI FILE...: sets READABLE to the files that `CLI read` reads without error and
# UNREADABLE to the names of the others. A copy of a file the program cannot read would measure
# its error path, not its work, so the trees and folders are made of the readable ones only.
readable_sources() {
    local cli=$1 src json
    shift
    READABLE=()
    UNREADABLE=()
    for src in "$@"; do
        if json=$("$cli" read "$src" 2>&1) && ! grep -q '"error"' <<<"$json"; then
            READABLE+=("$src")
        else
            UNREADABLE+=("${src##*/}")
        fi
    done
}

# kinds_of FILE...: "N ext, N ext, ..." counted by extension in lower case.
kinds_of() {
    local out
    out=$(printf '%s\n' "${@##*.}" | tr '[:upper:]' '[:lower:]' | sort | uniq -c | awk '{ printf "%s %s, ", $1, $2 }')
    echo "${out%, }"
}

# The folders of a generated tree, up to four levels deep, the root itself among them.
TREE_FOLDERS=(. 2019 2019/invoices 2019/invoices/q1 2019/invoices/q2 2020 2020/letters 2020/photos/holiday
    2021/projects/alpha/docs 2021/projects/alpha/slides 2021/projects/beta music music/albums/rock
    music/albums/jazz scans scans/tax/2018 archive/old/reports/final)

# make_tree DIR COUNT SOURCE...: COUNT documents under DIR, document i a copy of source i mod
# (number of sources), named NNNNN_<source name>, in the folder of TREE_FOLDERS picked by a hash of
# i, so that every folder gets every kind. One tee per source writes all of its copies; the copies
# are writable even where the sources are not.
make_tree() {
    local dir=$1 count=$2
    shift 2
    local sources=("$@") nsrc=$# nf=${#TREE_FOLDERS[@]} k i num dests name f
    for f in "${TREE_FOLDERS[@]}"; do mkdir -p "$dir/$f"; done
    for ((k = 0; k < nsrc; k++)); do
        dests=()
        name=${sources[k]##*/}
        for ((i = k; i < count; i += nsrc)); do
            printf -v num '%05d' "$i"
            dests+=("$dir/${TREE_FOLDERS[((i * 2654435761) >> 7) % nf]}/${num}_$name")
        done
        if ((${#dests[@]} > 0)); then tee "${dests[@]}" <"${sources[k]}" >/dev/null; fi
    done
}

# Reads every file of the folder once, so that the measurements start from a warm page cache.
warm() { find "$1" -type f -exec cat {} + >/dev/null; }

# The load line printed with every result.
load_line() { echo "uptime: $(uptime)"; }

# many_read BUILD_DIR LABEL FILES GOAL SOURCE... -- EXIFTOOL_ARGUMENT...
# The body of the "read many small files" scripts. Keeps the sources that `folimo-cli read` reads
# without error, copies them (cycling) to FILES files in a temp folder, then measures on the
# same files, each after a warm-up read of the whole folder:
#   ReadMetadata    bench_read_folder: best of PASSES (default 3) timed passes after a warm-up pass
#   exiftool  `exiftool EXIFTOOL_ARGUMENT... -r FOLDER`, output discarded, once
# and prints the table with exiftool time / ReadMetadata time against GOAL. BUILD_DIR holds folimo-cli
# and bench/bench_read_folder.
many_read() {
    local build=$1 label=$2 files=$3 goal=$4
    shift 4
    local all=() exif=()
    while (($# > 0)) && [[ $1 != -- ]]; do all+=("$1"); shift; done
    (($# > 0)) && shift
    exif=("$@")
    local cli="$build/folimo-cli" read="$build/bench/bench_read_folder" passes=${PASSES:-3}
    for f in "$cli" "$read"; do
        [[ -x "$f" ]] || { echo "missing $f: build with FOLIMO_BUILD_BENCH=ON first" >&2; return 1; }
    done
    command -v exiftool >/dev/null || { echo "exiftool not found" >&2; return 1; }
    ((${#all[@]} > 0)) || { echo "no $label source files" >&2; return 1; }

    local work
    work=$(mktemp -d "${TMPDIR:-/tmp}/folimo-bench-many.XXXXXX")
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" EXIT
    local sources=() failed=() src json
    for src in "${all[@]}"; do
        if json=$("$cli" read "$src" 2>&1) && ! grep -q '"error"' <<<"$json"; then
            sources+=("$src")
        else
            failed+=("${src##*/}")
        fi
    done
    local nsrc=${#sources[@]}
    ((nsrc > 0)) || { echo "no $label file reads without error" >&2; return 1; }
    echo "${#all[@]} $label files: $nsrc read without error; left out: ${failed[*]:-none}" >&2

    local dir="$work/files"
    echo "copying to $files files in $dir ..." >&2
    make_copies "$dir" "$files" "${sources[@]}"
    local count bytes
    count=$(find "$dir" -type f | wc -l)
    bytes=$(du -sb "$dir" | cut -f1)

    echo "ReadMetadata ..." >&2
    warm "$dir"
    local out
    out=$("$read" "$dir" "$passes" 2>/dev/null)
    echo "  $out; $(cut -d' ' -f1-3 /proc/loadavg)" >&2

    echo "exiftool ${exif[*]} -r (once, over all $count files) ..." >&2
    warm "$dir"
    local t0 t1 exif_s
    t0=$EPOCHREALTIME
    exiftool "${exif[@]}" -r "$dir" >/dev/null 2>"$work/exiftool.err" || true
    t1=$EPOCHREALTIME
    exif_s=$(elapsed_s "$t0" "$t1")
    echo "  $exif_s s; $(grep -E 'files? read|could not be read' "$work/exiftool.err" | tr -s ' ' | tr '\n' ';')" >&2

    local read_s speedup
    read_s=$(field "$out" seconds)
    speedup=$(ratio "$exif_s" "$read_s")
    echo
    echo "Reading the metadata of $count $label files ($nsrc originals, $bytes bytes), warm page cache, $(nproc) CPUs"
    printf '%-44s %10s %10s %8s\n' "program" "seconds" "files/s" "errors"
    printf '%-44s %10s %10s %8s\n' "ReadMetadata in-process (best of $passes)" "$read_s" "$(rate "$count" "$read_s")" "$(field "$out" errors)"
    printf '%-44s %10s %10s %8s\n' "exiftool ${exif[*]} (1 run)" "$exif_s" "$(rate "$count" "$exif_s")" "-"
    echo
    echo "exiftool time / ReadMetadata time: $speedup (goal >= $goal): $(verdict "$speedup" '>=' "$goal")"
    load_line
}

# The reference copies of a big file for the write benchmarks: prints "cp-seconds cp-peak-KB
# cp+sync-seconds". The copy goes to DST and is removed again.
cp_reference() {
    local src=$1 dst=$2 res s kb t0 t1
    sync
    res=$(timed_rss cp "$src" "$dst")
    read -r s kb <<<"$res"
    rm -f "$dst"
    sync
    t0=$EPOCHREALTIME
    cp "$src" "$dst" && sync "$dst"
    t1=$EPOCHREALTIME
    rm -f "$dst"
    echo "$s $kb $(elapsed_s "$t0" "$t1")"
}

# Stops the script unless BUILD (the argument) is a plain Release build: figures of a Debug or
# sanitizer build say nothing about the program users get.
require_release_build() {
    local build=$1 type
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null | head -1)
    [[ $type == Release ]] || {
        echo "$build is a '${type:-unknown}' build: configure one with -DCMAKE_BUILD_TYPE=Release" >&2
        exit 1
    }
    if grep -q '^FOLIMO_SANITIZE:[A-Z]*=ON' "$build/CMakeCache.txt" 2>/dev/null; then
        echo "$build is built with sanitizers: use a plain Release build" >&2
        exit 1
    fi
}
