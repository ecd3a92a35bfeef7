#!/usr/bin/env bash
# Builds the libFuzzer targets under ASan and UBSan and runs each for SECONDS (default 900),
# JOBS targets at a time (default 2, one per core), seeded from ../shared/corpus and the
# project's own files. Every input that crashes, leaks, hangs (over 10 s) or aborts a target is
# saved under $OUT/<target>/ and makes the script fail; the summary lists per target the runs
# made, the coverage reached and the findings.
#
# Usage: scripts/fuzz.sh [TARGET...]    (default: every target)
# Environment: SECONDS_PER_TARGET (900), JOBS (2), OUT (build-fuzz/runs), CORPUS (../shared/corpus)
# Needs clang: scripts/setup-deps.sh --fuzz. Reproduce a finding: build-fuzz/fuzz/fuzz_<t> <file>
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build-fuzz
PER=${SECONDS_PER_TARGET:-900}
JOBS=${JOBS:-2}
OUT=${OUT:-$BUILD/runs}
CORPUS=${CORPUS:-$ROOT/../shared/corpus}
ALL=(pdf_reader pdf_writer xmp_packet package audio picture pool index_tables config_ini)
TARGETS=("${@:-${ALL[@]}}")

command -v clang++ >/dev/null || { echo "clang++ not found: run scripts/setup-deps.sh --fuzz" >&2; exit 1; }
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFOLIMO_FUZZ=ON -DFOLIMO_SANITIZE=ON -DFOLIMO_BUILD_TESTS=OFF -DFOLIMO_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$BUILD" -j2 --target "${TARGETS[@]/#/fuzz_}"

# Seeds: copies of real files, each with the leading byte a target expects where it has one.
SEEDS=$OUT/seeds
rm -rf "$SEEDS"
mkdir -p "$SEEDS"
seed_copy() {  # seed_copy TARGET PREFIX_BYTE_OR_EMPTY FILE...
    local target=$1 prefix=$2 f
    shift 2
    mkdir -p "$SEEDS/$target"
    for f in "$@"; do
        [[ -f $f ]] || continue
        if [[ -n $prefix ]]; then
            { printf "\\x$prefix"; cat "$f"; } >"$SEEDS/$target/$(basename "$f")"
        else
            cp "$f" "$SEEDS/$target/"
        fi
    done
}
small() { find "$@" -maxdepth 1 -type f -size -256k; }
mapfile -t PDFS < <(small "$CORPUS/pdf" -name '*.pdf')
seed_copy pdf_reader "" "${PDFS[@]}"
seed_copy pdf_writer "" "${PDFS[@]}"
# XMP packets as they stand in the PDFs that carry one uncompressed.
mkdir -p "$SEEDS/xmp_packet"
for f in "${PDFS[@]}"; do
    python3 - "$f" "$SEEDS/xmp_packet/$(basename "$f").xmp" <<'PY'
import re, sys
data = open(sys.argv[1], 'rb').read()
m = re.search(rb'<\?xpacket begin.*?<\?xpacket end[^>]*>', data, re.S)
if m:
    open(sys.argv[2], 'wb').write(m.group(0))
PY
done
seed_copy package 00 $(small "$CORPUS/office" -iregex '.*\.\(docx\|xlsx\|pptx\)')
seed_copy package 01 $(small "$CORPUS/office" -iregex '.*\.\(odt\|ods\|odp\|odg\)')
seed_copy audio "" $(small "$CORPUS/mp3" -name '*.mp3')
seed_copy picture "" $(small "$CORPUS/jpeg" -iname '*.jpg')
seed_copy pool "" "$ROOT/data/Example.dat"
# The defects found earlier, as small files of their own (tests/data/README.md).
DATA=$ROOT/tests/data
seed_copy pdf_reader "" "$DATA"/pdf/*.pdf "$DATA"/pdf/encrypted/*.pdf
seed_copy pdf_writer "" "$DATA"/pdf/*.pdf "$DATA"/pdf/encrypted/*.pdf
seed_copy package 00 "$DATA"/package/*.docx
seed_copy package 01 "$DATA"/package/*.odt
seed_copy picture "" "$DATA"/jpeg/*.jpg "$DATA"/picture/*
seed_copy audio "" "$DATA"/mp3/*.mp3 "$DATA"/audio/*
mkdir -p "$SEEDS/config_ini"
printf '[Prompts]\nLanguage=de\nSeparator=0\nBackup=1\nBackups=3\n[Form]\nWidth=1000\nHeight=700\n[Dateien]\nVerzeichnis=/home/user\n[Default]\nBackupPath=/tmp/b\n[Catalog]\nExists=1\n' \
    >"$SEEDS/config_ini/config.ini"
# Index files of a small real index: each as on disk (first byte 0-3) and inflated (128-131).
if [[ -x $ROOT/build/folimo-cli || -x $ROOT/build-rel/folimo-cli ]]; then
    CLI=$( [[ -x $ROOT/build-rel/folimo-cli ]] && echo "$ROOT/build-rel/folimo-cli" || echo "$ROOT/build/folimo-cli")
    CFG=$(mktemp -d)
    cp "$ROOT/data/Example.dat" "$CFG/keywords.dat"
    "$CLI" index --config "$CFG" "$CORPUS/mp3" >/dev/null 2>&1 || true
    i=0
    for t in TDoks TGroups TTags TMatch; do
        if [[ -f $CFG/$t.dat ]]; then
            seed_copy index_tables "0$i" "$CFG/$t.dat"
            python3 -c "import sys,zlib; d=open(sys.argv[1],'rb').read(); sys.stdout.buffer.write(bytes([128+$i])+zlib.decompressobj(-15).decompress(d))" \
                "$CFG/$t.dat" >"$SEEDS/index_tables/$t.raw"
        fi
        i=$((i + 1))
    done
    rm -rf "$CFG"
fi
mkdir -p "$SEEDS/index_tables"

run_target() {
    local t=$1 dir=$OUT/$1
    rm -rf "$dir"
    mkdir -p "$dir/corpus" "$dir/findings"
    local rc=0
    ( cd "$dir" && TMPDIR=/dev/shm "$BUILD/fuzz/fuzz_$t" -max_total_time="$PER" -timeout=10 \
        -rss_limit_mb=2048 -max_len=262144 -print_final_stats=1 \
        -artifact_prefix="$dir/findings/" "$dir/corpus" "$SEEDS/$t" >"$dir/log" 2>&1 ) || rc=$?
    echo "$rc" >"$dir/status"
}
trap 'kill $(jobs -p) 2>/dev/null' INT TERM
running=0
for t in "${TARGETS[@]}"; do
    run_target "$t" &
    running=$((running + 1))
    if ((running >= JOBS)); then wait -n || true; running=$((running - 1)); fi
done
wait

status=0
printf '| target | seconds | runs | runs/s | coverage (edges) | corpus | findings | exit |\n|---|---|---|---|---|---|---|---|\n'
for t in "${TARGETS[@]}"; do
    log=$OUT/$t/log
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
    units=$(find "$OUT/$t/corpus" -type f | wc -l)
    found=$(find "$OUT/$t/findings" -type f | wc -l)
    rc=$(cat "$OUT/$t/status" 2>/dev/null || echo missing)
    # A run that ended early or never started (exit status not 0, nothing run) fails as a finding does.
    if ((found != 0)) || [[ $rc != 0 ]] || ((runs == 0)); then status=1; fi
    printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$t" "$PER" "$runs" "$rate" "$cov" "$units" "$found" "$rc"
done
exit $status
