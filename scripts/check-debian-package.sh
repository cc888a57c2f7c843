#!/usr/bin/env bash
# Installs the Debian package on a Debian 12 system that has never had any of
# the project's files: a minimal debootstrap root (made once and kept under
# ZVK_DEBIAN_CACHE, default /var/tmp/ifzvk-debian-package; every run works on
# a copy). Inside it (unshare + pivot_root, as root): apt-get installs the
# package and its dependencies, gdk-pixbuf-thumbnailer makes the sample's
# thumbnail, gdk-pixbuf's loader cache and Qt 5 and Qt 6 name the format,
# zvk-thumb renders the sample; then apt-get purge leaves no file of the
# package behind and the loader cache and MIME database without it.
# Slow (downloads Qt, KIO and their dependencies): not part of scripts/test.sh.
#   bash scripts/check-debian-package.sh [PACKAGE.deb]   (default: build/release/ifzvk_VERSION_amd64.deb)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
[ "$(id -u)" -eq 0 ] || { echo "check-debian-package: needs root (debootstrap, mounts)" >&2; exit 2; }
deb=${1:-build/release/ifzvk_$(zvk_version build/linux)_amd64.deb}
[ -f "$deb" ] || { echo "check-debian-package: no $deb (bash scripts/package-debian.sh makes it)" >&2; exit 2; }
cache=${ZVK_DEBIAN_CACHE:-/var/tmp/ifzvk-debian-package}
bash scripts/setup-debian.sh --native

# The archive this machine's apt already uses.
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" {print $2; exit}' /etc/apt/sources.list)
[ -n "$mirror" ] || { echo "check-debian-package: no Debian archive in this machine's apt sources" >&2; exit 2; }
if [ ! -f "$cache/base/.complete" ]; then
  rm -rf "$cache/base"; mkdir -p "$cache"
  echo "check-debian-package: making a minimal Debian 12 root (once)" >&2
  debootstrap --variant=minbase bookworm "$cache/base" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { echo "check-debian-package: debootstrap failed, see $cache/debootstrap.log" >&2; exit 2; }
  touch "$cache/base/.complete"
fi

run=$cache/run
rm -rf "$run"; mkdir -p "$run"
cp -a "$cache/base" "$run/root"
cp /etc/resolv.conf "$run/root/etc/resolv.conf" 2>/dev/null || true
mkdir "$run/root/check"
cp "$deb" examples/sample.zvk "$run/root/check/"

# Two small Qt programs, built here against Debian's Qt (the package brings
# the libraries they use into the root): the image formats each Qt offers.
for major in 5 6; do
  qtgui=Qt${major}Gui
  cat >"$run/formats.cpp" <<'CPP'
#include <QCoreApplication>
#include <QImageReader>
#include <cstdio>
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (const QByteArray& format : QImageReader::supportedImageFormats()) std::printf("%s\n", format.constData());
}
CPP
  g++ -std=c++17 -fPIC -o "$run/root/check/qt${major}-formats" "$run/formats.cpp" $(pkg-config --cflags --libs "$qtgui")
done

inside() {  # SCRIPT: runs it as root in the new system
  unshare --mount --propagation private --fork /bin/sh -c '
    set -e
    r=$1
    mount --bind "$r" "$r"
    mount -t proc proc "$r/proc"
    mount --rbind /sys "$r/sys"
    mount --rbind /dev "$r/dev"
    mount -t tmpfs shm "$r/dev/shm"
    mkdir -p "$r/.old-root"
    cd "$r"
    pivot_root . .old-root
    umount -l /.old-root
    rmdir /.old-root
    exec /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive /bin/bash -euo pipefail -c "cd /check && $2"
  ' check-root "$run/root" "$1"
}

deb_name=$(basename "$deb")
inside '
say() { echo "check-debian-package: $*"; }
fail() { echo "check-debian-package: FAILED: $*"; exit 1; }
find / -xdev \( -name "*zvk*" -o -name "*zorvik*" \) -not -path "/check/*" | grep . && fail "the new system already has such files"
apt-get update -q >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt-get update"; }
# The package and what it depends on; the thumbnailer program and the MIME
# database are what a desktop brings along with it.
apt-get install -y -q --no-install-recommends ./'"$deb_name"' >/tmp/apt.log 2>&1 || { cat /tmp/apt.log; fail "apt-get install ./'"$deb_name"'"; }
say "apt-get install ./'"$deb_name"': $(grep -c "^Setting up" /tmp/apt.log) packages set up, ifzvk among them: $(dpkg-query -W -f "\${Version}" ifzvk)"
apt-get install -y -q --no-install-recommends libgdk-pixbuf2.0-bin shared-mime-info >/tmp/apt2.log 2>&1 || { cat /tmp/apt2.log; fail "apt-get install libgdk-pixbuf2.0-bin shared-mime-info"; }
dpkg -L ifzvk | while read -r f; do [ -d "$f" ] || echo "$f"; done >/tmp/files
cache=/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders.cache
grep -q "libpixbufloader-zvk.so" $cache || fail "the loader cache does not list the loader"
grep -q "\"application/x-zorvik\"" $cache || fail "the loader cache does not name application/x-zorvik"
say "gdk-pixbuf loader cache: $(grep -A2 libpixbufloader-zvk.so $cache | sed -n 2p)"
grep -q "application/x-zorvik" /usr/share/mime/types || fail "the MIME database lacks application/x-zorvik"
say "MIME database: $(grep -c x-zorvik /usr/share/mime/globs2) glob, type $(grep x-zorvik /usr/share/mime/types)"
gdk-pixbuf-thumbnailer -s 128 sample.zvk thumb.png || fail "gdk-pixbuf-thumbnailer failed"
head -c 8 thumb.png | od -An -c | grep -q "P   N   G" || fail "gdk-pixbuf-thumbnailer wrote no PNG"
say "gdk-pixbuf-thumbnailer -s 128 sample.zvk: PNG of $(od -An -t u1 -j 16 -N 8 thumb.png | awk "{print \$3*256+\$4 \" x \" \$7*256+\$8}")"
zvk-thumb sample.zvk sample.bmp >/dev/null || fail "zvk-thumb failed"
say "zvk-thumb sample.zvk sample.bmp: BMP of $(od -An -t u4 -j 18 -N 8 sample.bmp | awk "{print \$1 \" x \" \$2}")"
for major in 5 6; do
  ./qt$major-formats | grep -qx zvk || fail "Qt $major does not name zvk: $(./qt$major-formats | paste -sd" " -)"
  say "Qt $major image formats: $(./qt$major-formats | paste -sd" " -)"
done
apt-get purge -y -q ifzvk >/tmp/purge.log 2>&1 || { cat /tmp/purge.log; fail "apt-get purge ifzvk"; }
left=$(while read -r f; do [ ! -e "$f" ] || echo "$f"; done </tmp/files)
[ -z "$left" ] || fail "purge left $left"
dpkg -s ifzvk >/dev/null 2>&1 && fail "dpkg still knows ifzvk"
grep -q zvk $cache && fail "the loader cache still lists the loader"
grep -q x-zorvik /usr/share/mime/types && fail "the MIME database still has application/x-zorvik"
left=$(find / -xdev \( -name "*zvk*" -o -name "*zorvik*" -o -name "ifzvk*" \) -not -path "/check/*" -not -path "/var/cache/apt/*" 2>/dev/null || true)
[ -z "$left" ] || fail "files of the package remain: $left"
say "apt-get purge ifzvk: none of its $(wc -l </tmp/files) files left, loader cache and MIME database without it"
'
echo "check-debian-package: $deb installs, works and purges cleanly on a fresh Debian 12"
