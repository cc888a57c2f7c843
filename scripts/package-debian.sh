#!/usr/bin/env bash
# Makes the Debian packages ifzvk_VERSION_amd64.deb and
# python3-pillow-zvk_VERSION_amd64.deb with debhelper from the linux preset's
# build: everything the Linux side offers, under /usr (in ifzvk the module,
# zvk-thumb, the file type, the thumbnailer and viewer entries, the gdk-pixbuf
# loader, the Qt 5 and Qt 6 image plug-ins, KDE's thumbnail plug-in and the
# ImageMagick coder; in python3-pillow-zvk the Pillow plug-in). The package's dependencies are computed from its binaries; the
# MIME database, gdk-pixbuf's loader cache and the desktop database are
# brought up to date by the triggers of the packages that own them. Before it
# reports the package it checks it (packaging/check-deb.sh: files, control
# fields, lintian).
#   scripts/package-debian.sh [--build DIR] [--out DIR] [--no-build]
#     --build DIR  the linux preset's build tree (default: build/linux)
#     --out DIR    receives the package (default: build/release)
#     --no-build   package DIR as it is built (the test suite's way); by
#                  default the script configures and builds it first
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

build=build/linux
out=build/release
compile=yes
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --out) out=${2:?--out needs a folder}; shift 2 ;;
    --no-build) compile=no; shift ;;
    *) echo "usage: scripts/package-debian.sh [--build DIR] [--out DIR] [--no-build]" >&2; exit 1 ;;
  esac
done

# What goes into the package, by target and the file each builds.
targets=(ifzvk zvk-thumb pixbufloader-zvk zvk-qt5 zvk-qt6 zvkthumbnail zvk-magick zvk-python)
if [ "$compile" = yes ]; then
  bash scripts/setup-debian.sh --native
  cmake --preset linux -B "$build" >/dev/null
  cmake --build "$build" -j "$zvk_jobs" --target "${targets[@]}"
fi
for built in bin/ifzvk.so bin/zvk-thumb bin/libpixbufloader-zvk.so qt5/imageformats/libzvk.so \
              qt6/imageformats/libzvk.so kde-plugins/kf5/thumbcreator/zvkthumbnail.so imagemagick/zvk.so \
              python/pillow_zvk/__init__.py; do
  [ -f "$build/$built" ] || { echo "package-debian: $build has no $built (scripts/setup-debian.sh --native installs what it needs)" >&2; exit 1; }
done
build=$(cd "$build" && pwd)
version=$(zvk_version "$build")
mkdir -p "$out"
out=$(cd "$out" && pwd)
debs=("$out/ifzvk_${version}_amd64.deb" "$out/python3-pillow-zvk_${version}_amd64.deb")

work=$(mktemp -d)
# The staged install rewrites the build's install manifest, which the build's
# uninstall target reads: it gets the one of the last real install back.
manifest=$build/install_manifest.txt
[ ! -f "$manifest" ] || cp -p "$manifest" "$work/manifest"
restore() {
  if [ -f "$work/manifest" ]; then cp -p "$work/manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$work"
}
trap restore EXIT

cp -r packaging/debian "$work/debian"
# The changelog gives the package its version; its date is that of the
# commit packaged where there is one.
when=$(git log -1 --format=%cD 2>/dev/null || date -R)
maintainer=$(sed -n 's/^Maintainer: //p' packaging/debian/control)
printf 'ifzvk (%s) unstable; urgency=medium\n\n  * Version %s of ifzvk.\n\n -- %s  %s\n' \
  "$version" "$version" "$maintainer" "$when" >"$work/debian/changelog"

rm -f "${debs[@]}"
(cd "$work" && ZVK_BUILD="$build" ZVK_OUT="$out" debian/rules binary) >"$work/dh.log" 2>&1 ||
  { cat "$work/dh.log" >&2; echo "package-debian: debhelper failed" >&2; exit 1; }
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || { cat "$work/dh.log" >&2; echo "package-debian: debhelper made no $deb" >&2; exit 1; }
  bash packaging/check-deb.sh "$deb" "$version"
  echo "package-debian: $deb"
done
