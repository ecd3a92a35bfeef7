#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the installed programs run and find
# their data: the German catalogue and the sample pool where the window looks for them, the
# desktop files valid, and the window loading the German catalogue from the prefix.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
# On macOS the window is an app bundle at the prefix, its data in the bundle's Resources folder.
if [ "$(uname -s)" = Darwin ]; then
  for f in Folimo.app/Contents/MacOS/Folimo Folimo.app/Contents/Info.plist bin/folimo-cli \
           Folimo.app/Contents/Resources/languages/folimo_de.qm Folimo.app/Contents/Resources/Example.dat; do
    [ -f "$prefix/$f" ] || { echo "missing after install: $f" >&2; exit 1; }
  done
  "$prefix/bin/folimo-cli" --version | grep -q '^folimo-cli '
  echo "installed and checked under $prefix"
  exit 0
fi
for f in bin/folimo bin/folimo-cli share/folimo/languages/folimo_de.qm share/folimo/Example.dat \
         share/applications/io.github.folimo.Folimo.desktop share/metainfo/io.github.folimo.Folimo.metainfo.xml \
         share/icons/hicolor/scalable/apps/io.github.folimo.Folimo.svg share/man/man1/folimo-cli.1; do
  [ -f "$prefix/$f" ] || { echo "missing after install: $f" >&2; exit 1; }
done
"$prefix/bin/folimo-cli" --version | grep -q '^folimo-cli '
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$prefix/share/metainfo/io.github.folimo.Folimo.metainfo.xml" >/dev/null
fi
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/io.github.folimo.Folimo.desktop"
fi
# The installed window, set to German, must load the catalogue and the sample pool from the
# prefix (nothing lies beside bin/folimo there). It runs offscreen and is ended once both were
# opened, or after 30 seconds; the files it opened (successful opens only, -z) tell. Where
# strace cannot trace (no ptrace in a container), this last check is skipped.
if ! strace -o /dev/null true 2>/dev/null; then
  echo "strace cannot trace here: the installed window's catalogue lookup was not checked"
  echo "installed and checked under $prefix"
  exit 0
fi
config=$(mktemp -d)
trap 'rm -rf "$prefix" "$config"' EXIT
# An empty root folder: the window's start-up sync is over at once, so no reading thread runs when
# the window is ended (strace can hang on a process ended while its threads stop for it). The
# KILL after TERM makes sure a hang of the tracer cannot outlast the check.
mkdir "$config/root"
printf '[Prompts]\nLanguage=de\n[Dateien]\nVerzeichnis=%s\n' "$config/root" >"$config/config.ini"
FOLIMO_CONFIG_DIR=$config QT_QPA_PLATFORM=offscreen timeout -k 5 30 \
  strace -f -z -e trace=openat -o "$config/opened" "$prefix/bin/folimo" >/dev/null 2>&1 &
window=$!
loaded() { grep -q "\"$prefix/$1\", O_RDONLY" "$config/opened" 2>/dev/null; }
for _ in $(seq 60); do
  if loaded share/folimo/languages/folimo_de.qm && loaded share/folimo/Example.dat; then break; fi
  sleep 0.5
done
kill "$window" 2>/dev/null || true
wait "$window" 2>/dev/null || true
for f in share/folimo/languages/folimo_de.qm share/folimo/Example.dat; do
  loaded "$f" || { echo "the installed window did not load $prefix/$f" >&2; exit 1; }
done
echo "installed and checked under $prefix"
