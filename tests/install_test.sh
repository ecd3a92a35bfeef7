#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the installed programs run and find
# their data: the German catalogue and the sample pool where the window looks for them, the
# desktop files valid.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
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
echo "installed and checked under $prefix"
