#!/usr/bin/env bash
# Reading the tags of many audio files, and writing the tags of a big one.
#
# Reading: seven originals made here from a few seconds of sine tone by the encoders and taggers
# themselves, each with title, artist, album, year and a tag list in its comment:
#   MP3   lame; an ID3v1 block (id3v2 -1) and an ID3v2.3 tag (eyeD3), and a second one with an
#         ID3v2.4 tag holding a 300x300 JPEG cover as well
#   FLAC  flac, one of them with the cover as a PICTURE block (metaflac)
#   Ogg   oggenc (Vorbis) and opusenc (Opus)
#   M4A   ffmpeg (AAC, with the movie atom before the audio, as iTunes writes it: exiftool -fast2
#         does not read to the end of a file, so it finds no tags in an M4A file that keeps
#         them after the audio, which is how ffmpeg writes it by default)
# copied (cycling) to FILES files with distinct names in one temp folder, then, each after a
# warm-up read of the folder:
#   Folimo    `folimo-cli read FILE...`: one process reading every file's fields and printing
#             them as JSON lines (the command-line analogue of `exiftool -j`), output to a file,
#             process start-up included; one untimed run (which must read every file without
#             error), then best of PASSES
#   index     `folimo-cli index --config TMPCFG FOLDER`, a fresh configuration folder each run:
#             the same reads plus the index build, for comparison; best of PASSES
#   exiftool  `exiftool -fast2 -j -Title -Artist -Album -Year -RecordingTime -Date
#             -ContentCreateDate -Comment FOLDER` (the year is Year in ID3v1 and ID3v2.3,
#             RecordingTime in ID3v2.4, Date in Vorbis comments, ContentCreateDate in MP4), output
#             to a file, once (it is slow)
# Goal: exiftool time / Folimo read time at least 20.
#
# Writing: a 10 MB MP3 (ID3v2.3 and ID3v1) and a 10 MB FLAC, made of white noise so that they
# stay that big, each tagged by `folimo-cli tag add --config TMPCFG TAG FILE` (backup copies off,
# no index in TMPCFG; process start-up included) on a fresh copy, against copying the same file
# and flushing the copy to the disk (`cp FILE COPY && sync COPY`): Folimo writes the whole file
# anew beside the original and flushes it before renaming it over, so a copy made durable is the
# least such a write can cost. The two alternate for WRITE_ROUNDS rounds (the machine may be
# shared) and the medians count. After every write `folimo-cli read` must show the tag, and after
# the last one the decoded audio (ffmpeg's md5) must be what it was. Goal: Folimo time / cp +
# sync time at most 2.
#
# Usage: bench/audio_many_read.sh [BUILD_DIR]   (default: build-rel/ under the project when it
#        exists, else build/; a Release build holding folimo-cli, the only target it needs)
# Environment: FILES (default 5000), PASSES (default 3), WRITE_ROUNDS (default 7). Needs sox,
# lame, id3v2, eyeD3, flac, metaflac, oggenc, opusenc, ffmpeg and exiftool (scripts/setup-deps.sh
# installs them) and about 80 KB of $TMPDIR (default /tmp) per file plus 120 MB; the temp folder
# is removed at the end. Progress goes to stderr, the report to stdout.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/many_files_lib.sh
source "$ROOT/bench/many_files_lib.sh"

if (($# >= 1)); then
    BUILD_ARG=$1
elif [[ -d "$ROOT/build-rel" ]]; then
    BUILD_ARG=$ROOT/build-rel
else
    BUILD_ARG=$ROOT/build
fi
BUILD=$(cd "$BUILD_ARG" && pwd)
FILES=${FILES:-5000}
PASSES=${PASSES:-3}
WRITE_ROUNDS=${WRITE_ROUNDS:-7}
[[ $FILES =~ ^[1-9][0-9]*$ ]] || { echo "FILES must be a positive number" >&2; exit 2; }
[[ $PASSES =~ ^[1-9][0-9]*$ ]] || { echo "PASSES must be a positive number" >&2; exit 2; }
[[ $WRITE_ROUNDS =~ ^[1-9][0-9]*$ ]] || { echo "WRITE_ROUNDS must be a positive number" >&2; exit 2; }
CLI="$BUILD/folimo-cli"
TAG=folimobench
READ_GOAL=20
WRITE_GOAL=2

[[ -x "$CLI" ]] || { echo "missing $CLI: build the folimo-cli target of a Release build first" >&2; exit 1; }
for program in sox lame id3v2 eyeD3 flac metaflac oggenc opusenc ffmpeg exiftool; do
    command -v "$program" >/dev/null || { echo "$program not found: scripts/setup-deps.sh installs it" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time not found (Debian: apt-get install time)" >&2; exit 1; }
require_release_build "$BUILD"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/folimo-bench-audio.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 130' INT TERM
mkdir -p "$WORK/cfg"
printf '[Prompts]\nBackup=0\n' >"$WORK/cfg/config.ini"

# timed OUT COMMAND...: runs the command with its output into OUT under /usr/bin/time and sets
# T_S (wall seconds, measured around /usr/bin/time as timed_rss does) and T_KB (peak resident
# memory). The command must succeed.
timed() {
    local out=$1 t0 t1
    shift
    t0=$EPOCHREALTIME
    /usr/bin/time -o "$WORK/rss" -f '%M' "$@" >"$out" 2>"$WORK/timed.err" || {
        echo "failed: $*" >&2
        tail -5 "$WORK/timed.err" >&2
        exit 1
    }
    t1=$EPOCHREALTIME
    T_S=$(elapsed_s "$t0" "$t1")
    T_KB=$(tail -1 "$WORK/rss")
}

mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
quietly() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }; }

# ---------------------------------------------------------------------------------------------
# The originals.
echo "making the originals ..." >&2
SRC="$WORK/originals"
mkdir -p "$SRC"
quietly sox -n -r 44100 -b 16 -c 2 "$WORK/tone.wav" synth 4 sine 440 vol 0.5
quietly ffmpeg -v error -f lavfi -i testsrc=size=300x300 -frames:v 1 "$WORK/cover.jpg"
FIELDS=(-t "Autumn Leaves" -a "The Quartet" -A "Live at the Club")
quietly lame --silent -b 128 "$WORK/tone.wav" "$SRC/song-v23.mp3"
quietly id3v2 -1 -t "Autumn Leaves" -a "The Quartet" -A "Live at the Club" -y 1999 -c "Jazz;Live" "$SRC/song-v23.mp3"
quietly eyeD3 --v2 --to-v2.3 "${FIELDS[@]}" --recording-date 1999 -c "Jazz;Live" "$SRC/song-v23.mp3"
cp "$SRC/song-v23.mp3" "$SRC/song-v24-cover.mp3"
quietly eyeD3 --v2 --to-v2.4 --add-image "$WORK/cover.jpg:FRONT_COVER" "$SRC/song-v24-cover.mp3"
quietly flac -s --tag=TITLE="Autumn Leaves" --tag=ARTIST="The Quartet" --tag=ALBUM="Live at the Club" --tag=DATE=1999 \
    --tag=COMMENT="Jazz;Live" "$WORK/tone.wav" -o "$SRC/song.flac"
cp "$SRC/song.flac" "$SRC/song-cover.flac"
quietly metaflac --import-picture-from="$WORK/cover.jpg" "$SRC/song-cover.flac"
quietly oggenc -Q -t "Autumn Leaves" -a "The Quartet" -l "Live at the Club" -d 1999 -c COMMENT="Jazz;Live" \
    "$WORK/tone.wav" -o "$SRC/song.ogg"
quietly opusenc --quiet --title "Autumn Leaves" --artist "The Quartet" --album "Live at the Club" --date 1999 \
    --comment COMMENT="Jazz;Live" "$WORK/tone.wav" "$SRC/song.opus"
quietly ffmpeg -v error -i "$WORK/tone.wav" -c:a aac -b:a 128k -movflags +faststart -metadata title="Autumn Leaves" \
    -metadata artist="The Quartet" -metadata album="Live at the Club" -metadata date=1999 -metadata comment="Jazz;Live" \
    "$SRC/song.m4a"
mapfile -t ORIGINALS < <(find "$SRC" -type f | sort)
# Every original must read with its tags: a file the program cannot read would measure its error
# path, not its work.
for f in "${ORIGINALS[@]}"; do
    line=$("$CLI" read "$f" 2>&1) || { echo "folimo-cli cannot read $f: $line" >&2; exit 1; }
    grep -q '"keywords":"Jazz;Live"' <<<"$line" || { echo "folimo-cli reads no tags from $f: $line" >&2; exit 1; }
done

DIR="$WORK/files"
echo "copying to $FILES files in $DIR ..." >&2
make_copies "$DIR" "$FILES" "${ORIGINALS[@]}"
COUNT=$(find "$DIR" -type f | wc -l)
BYTES=$(du -sb "$DIR" | cut -f1)
KINDS=$(kinds_of "$DIR"/*)
START_DIR=$PWD

# ---------------------------------------------------------------------------------------------
# Reading.
echo "folimo-cli read of all $COUNT files, one untimed run then best of $PASSES ..." >&2
cd "$DIR"
warm .
timed "$WORK/read.out" "$CLI" read -- *
READ_LINES=$(wc -l <"$WORK/read.out")
READ_TAGGED=$(grep -c '"keywords":"Jazz;Live"' "$WORK/read.out" || true)
((READ_LINES == COUNT && READ_TAGGED == COUNT)) || {
    echo "FAILED: folimo-cli read printed $READ_LINES lines for $COUNT files, $READ_TAGGED with the tags" >&2
    exit 1
}
READ_S=() READ_KB=()
for ((p = 1; p <= PASSES; p++)); do
    timed "$WORK/read.out" "$CLI" read -- *
    READ_S+=("$T_S")
    READ_KB+=("$T_KB")
    echo "  run $p: $T_S s, peak $T_KB KB" >&2
done
cd "$START_DIR"
READ_BEST=$(min_of "${READ_S[@]}")

echo "folimo-cli index, best of $PASSES ..." >&2
INDEX_S=() INDEX_KB=()
for ((p = 1; p <= PASSES; p++)); do
    warm "$DIR"
    timed "$WORK/index.out" "$CLI" index --config "$WORK/cfg-index-$p" "$DIR"
    INDEX_S+=("$T_S")
    INDEX_KB+=("$T_KB")
    echo "  run $p: $T_S s, peak $T_KB KB; $(head -1 "$WORK/index.out")" >&2
done
INDEX_BEST=$(min_of "${INDEX_S[@]}")

EXIF_ARGS=(-fast2 -j -Title -Artist -Album -Year -RecordingTime -Date -ContentCreateDate -Comment)
echo "exiftool ${EXIF_ARGS[*]}, once ..." >&2
warm "$DIR"
timed "$WORK/exif.out" exiftool "${EXIF_ARGS[@]}" "$DIR"
EXIF_S=$T_S
EXIF_KB=$T_KB
EXIF_TAGGED=$(grep -c '"Comment": "Jazz;Live"' "$WORK/exif.out" || true)
echo "  $EXIF_S s, peak $EXIF_KB KB; $EXIF_TAGGED files with the comment" >&2
((EXIF_TAGGED == COUNT)) || { echo "FAILED: exiftool shows the comment of $EXIF_TAGGED of $COUNT files" >&2; exit 1; }

# ---------------------------------------------------------------------------------------------
# Writing.
echo "making the 10 MB MP3 and FLAC ..." >&2
BIG="$WORK/big"
mkdir -p "$BIG"
quietly sox -n -r 44100 -b 16 -c 2 "$WORK/noise.wav" synth 262 whitenoise vol 0.5
quietly lame --silent -b 320 "$WORK/noise.wav" "$BIG/big.mp3"
quietly id3v2 -1 -t "Autumn Leaves" -a "The Quartet" -c "Jazz;Live" "$BIG/big.mp3"
quietly eyeD3 --v2 --to-v2.3 "${FIELDS[@]}" -c "Jazz;Live" "$BIG/big.mp3"
quietly sox "$WORK/noise.wav" "$WORK/noise110.wav" trim 0 110
quietly flac -s --tag=TITLE="Autumn Leaves" --tag=COMMENT="Jazz;Live" "$WORK/noise110.wav" -o "$BIG/big.flac"
rm -f "$WORK/noise.wav" "$WORK/noise110.wav"

# The middle one of the numbers given as arguments (the lower middle one of an even count).
median_of() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A W_SIZE W_FOLIMO W_FOLIMO_KB W_CP
for big in "$BIG/big.mp3" "$BIG/big.flac"; do
    name=${big##*/}
    W_SIZE[$name]=$(stat -c %s "$big")
    audio_before=$(ffmpeg -v error -i "$big" -map 0:a -f md5 -)
    copy="$WORK/tag-$name"
    folimo_s=() folimo_kb=() cp_s=()
    echo "$name (${W_SIZE[$name]} bytes): folimo-cli tag add on a fresh copy, then cp + sync, $WRITE_ROUNDS rounds ..." >&2
    for ((r = 1; r <= WRITE_ROUNDS; r++)); do
        cp "$big" "$copy"
        # No dirty pages of the copying left for the program's own flushes to wait for.
        sync
        timed "$WORK/tag.out" "$CLI" tag add --config "$WORK/cfg" "$TAG" "$copy"
        grep -q "$TAG" <<<"$("$CLI" read "$copy")" || { echo "FAILED: $copy does not show the tag" >&2; exit 1; }
        folimo_s+=("$T_S")
        folimo_kb+=("$T_KB")
        read -r _ _ s <<<"$(cp_reference "$big" "$WORK/cp-$name")"
        cp_s+=("$s")
        echo "  round $r: folimo-cli $T_S s (peak $T_KB KB), cp + sync $s s" >&2
    done
    [[ $(ffmpeg -v error -i "$copy" -map 0:a -f md5 -) == "$audio_before" ]] || {
        echo "FAILED: the audio of $name changed" >&2
        exit 1
    }
    W_FOLIMO[$name]=$(median_of "${folimo_s[@]}")
    W_FOLIMO_KB[$name]=$(printf '%s\n' "${folimo_kb[@]}" | sort -g | tail -1)
    W_CP[$name]=$(median_of "${cp_s[@]}")
    rm -f "$copy"
done

# What starting the program costs by itself, part of every figure of folimo-cli above.
STARTS=()
for ((p = 0; p < 5; p++)); do STARTS+=("$(time_ms "$CLI" --version)"); done
START_MS=$(min_of "${STARTS[@]}")

# ---------------------------------------------------------------------------------------------
# The report.
R_READ=$(ratio "$EXIF_S" "$READ_BEST")
R_INDEX=$(ratio "$EXIF_S" "$INDEX_BEST")
row() { printf '| %s | %s | %s | %s | %s |\n' "$@"; }
echo
echo "Reading the tags of $COUNT audio files ($KINDS; ${#ORIGINALS[@]} originals, $BYTES bytes), warm page cache," \
    "$(nproc) CPUs, $("$CLI" --version), exiftool $(exiftool -ver)"
echo "Starting folimo-cli costs $START_MS ms by itself (\`--version\`, best of 5)."
echo
row "Measurement" "Files" "Seconds" "Files/s" "Peak RSS (MB)"
row "---" "---:" "---:" "---:" "---:"
row "\`folimo-cli read\` of every file, one process, start-up included (best of $PASSES)" \
    "$COUNT" "$READ_BEST" "$(rate "$COUNT" "$READ_BEST")" "$(mb "$(printf '%s\n' "${READ_KB[@]}" | sort -g | tail -1)")"
row "\`folimo-cli index\`, fresh configuration folder (best of $PASSES)" \
    "$COUNT" "$INDEX_BEST" "$(rate "$COUNT" "$INDEX_BEST")" "$(mb "$(printf '%s\n' "${INDEX_KB[@]}" | sort -g | tail -1)")"
row "\`exiftool ${EXIF_ARGS[*]}\` (1 run)" "$COUNT" "$EXIF_S" "$(rate "$COUNT" "$EXIF_S")" "$(mb "$EXIF_KB")"
echo
echo "Writing the tags of one big file, a fresh copy each round, interleaved with the copy (medians of $WRITE_ROUNDS rounds):"
echo
printf '| %s | %s | %s | %s | %s | %s |\n' "File" "Bytes" "\`folimo-cli tag add\` (s)" "\`cp\` + \`sync\` (s)" \
    "Ratio" "Peak RSS of folimo-cli (MB)" "---" "---:" "---:" "---:" "---:" "---:"
for name in big.mp3 big.flac; do
    printf '| %s | %s | %s | %s | %s | %s |\n' "$name" "${W_SIZE[$name]}" "${W_FOLIMO[$name]}" "${W_CP[$name]}" \
        "$(ratio "${W_FOLIMO[$name]}" "${W_CP[$name]}")" "$(mb "${W_FOLIMO_KB[$name]}")"
done
echo
printf '| %s | %s | %s | %s |\n' "Ratio" "Value" "Goal" "Verdict" "---" "---:" "---" "---" \
    "exiftool time / \`folimo-cli read\` time" "$R_READ" "at least $READ_GOAL" "$(verdict "$R_READ" '>=' "$READ_GOAL")" \
    "exiftool time / \`folimo-cli index\` time (for comparison)" "$R_INDEX" "-" "-"
for name in big.mp3 big.flac; do
    r=$(ratio "${W_FOLIMO[$name]}" "${W_CP[$name]}")
    printf '| %s | %s | %s | %s |\n' "\`folimo-cli tag add\` time / \`cp\` + \`sync\` time, $name" "$r" \
        "at most $WRITE_GOAL" "$(verdict "$r" '<=' "$WRITE_GOAL")"
done
echo
echo "Command: FILES=$FILES PASSES=$PASSES WRITE_ROUNDS=$WRITE_ROUNDS bench/audio_many_read.sh ${BUILD#"$ROOT"/}"
load_line
