#!/usr/bin/env bash
# Refreshes languages/folimo.de.po, the German catalogue, from the sources and keeps every German
# text already in it.
#
#   scripts/update-translations.sh
#
# The texts are those marked with tr(), QT_TR_NOOP and QT_TRANSLATE_NOOP in ui/, the only folder
# with Qt; the texts that organizer/ and index/ hand to the window are marked in
# ui/translatable_texts.cpp. lupdate reads and writes only Qt's .ts files, so the catalogue makes
# a round trip through a temporary one:
#   1. lconvert turns the PO into a .ts (translations and Qt contexts kept);
#   2. lupdate scans ui/ into that .ts: new texts come in untranslated, texts no longer in the
#      sources are dropped;
#   3. lconvert -of po writes the PO again, and the PO header (project, translator, language),
#      which does not survive the .ts, is put back from the old file.
# Then give every new entry its German msgstr and build: the test translation_test (label ui)
# fails while any text lacks a German translation, and lists them.
#
# Source locations are left out of the catalogue, so that editing a source file changes the
# catalogue only where a text changes. -I names the project root because the sources include
# their headers as "ui/...": lupdate needs them to see that TForm1 lives in folimo::ui and to
# give its texts the context folimo::ui::MainWindow, the one the program translates with.
#
# Tools: lupdate and lconvert of Qt 6 (Debian: qt6-l10n-tools), found through
# `qtpaths6 --query QT_HOST_BINS` (or qtpaths), else in PATH; LUPDATE and LCONVERT override.
# msgfmt (gettext), when present, checks the result.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
PO="$ROOT/languages/folimo.de.po"

qt_tool() {
  local name=$1 bins=""
  for qtpaths in qtpaths6 qtpaths; do
    if command -v "$qtpaths" >/dev/null 2>&1; then
      bins=$("$qtpaths" --query QT_HOST_BINS 2>/dev/null || true)
      [ -n "$bins" ] && break
    fi
  done
  if [ -n "$bins" ] && [ -x "$bins/$name" ]; then
    echo "$bins/$name"
  elif command -v "$name" >/dev/null 2>&1; then
    command -v "$name"
  else
    echo "update-translations.sh: $name not found; install qt6-l10n-tools" >&2
    exit 1
  fi
}
LUPDATE=${LUPDATE:-$(qt_tool lupdate)}
LCONVERT=${LCONVERT:-$(qt_tool lconvert)}

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# refresh LANGUAGE [lupdate options]: languages/folimo.LANGUAGE.po from the sources.
refresh() {
  local language=$1
  shift
  local po="$ROOT/languages/folimo.$language.po" ts="$WORK/folimo_$language.ts"
  if [ -f "$po" ]; then
    "$LCONVERT" -i "$po" -o "$ts"
  fi
  "$LUPDATE" -locations none -no-obsolete -source-language en -target-language "$language" "$@" \
    -I "$ROOT" "$ROOT/ui" -ts "$ts"
  "$LCONVERT" -i "$ts" -of po -o "$WORK/new.po"

  mkdir -p "$(dirname "$po")"
  if [ -f "$po" ]; then
    # The header is the first entry, up to the first empty line.
    { sed '/^$/q' "$po"; sed '1,/^$/d' "$WORK/new.po"; } >"$WORK/merged.po"
    mv "$WORK/merged.po" "$po"
  else
    mv "$WORK/new.po" "$po"
  fi

  if command -v msgfmt >/dev/null 2>&1; then
    msgfmt --check --statistics -o /dev/null "$po"
  fi
}

refresh de
# English needs only the texts with a number, for their singular and plural ("1 file", "2 files").
refresh en -pluralonly
