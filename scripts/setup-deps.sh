#!/usr/bin/env bash
# Installs every package that building, testing and the interoperability checks need.
# Debian 12 (apt-get); on macOS it prints the Homebrew line instead.
set -euo pipefail

DEBIAN_PACKAGES=(
  cmake ninja-build g++ pkg-config
  zlib1g-dev libzip-dev libpugixml-dev libexiv2-dev libtag1-dev libsqlite3-dev libsimpleini-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libcli11-dev nettle-dev clang-format clang-tidy
  qt6-base-dev qt6-l10n-tools qt6-tools-dev-tools qt6-translations-l10n libqt6svg6 adwaita-icon-theme gettext xvfb xauth appstream desktop-file-utils help2man
  libimage-exiftool-perl libarchive-zip-perl qpdf poppler-utils unzip exiv2 python3-mutagen imagemagick strace time
  libreoffice-writer-nogui
  eyed3 id3v2 lame sox flac vorbis-tools opus-tools ffmpeg
)

if [ "$(uname -s)" = Darwin ]; then
  echo "On macOS run:"
  echo "  brew install cmake ninja pkg-config zlib libzip pugixml exiv2 taglib nettle imagemagick sqlite simpleini googletest google-benchmark nlohmann-json cli11 qt gettext exiftool qpdf poppler mutagen eye-d3 id3v2 lame sox flac vorbis-tools opus-tools ffmpeg"
  exit 0
fi

if ! command -v apt-get >/dev/null 2>&1; then
  echo "setup-deps.sh: no apt-get here; install these packages by hand: ${DEBIAN_PACKAGES[*]}" >&2
  exit 1
fi

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# --fuzz adds the toolchain of the libFuzzer targets (CMake option FOLIMO_FUZZ).
EXTRA=()
for arg in "$@"; do
  case "$arg" in
    --fuzz) EXTRA+=(clang libclang-rt-14-dev) ;;
    *) echo "setup-deps.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
for p in "${EXTRA[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
