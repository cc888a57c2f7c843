#!/usr/bin/env bash
# Checks a Debian package that scripts/package-debian.sh made (ifzvk or
# python3-pillow-zvk): exactly the files it should hold, its control fields
# (dependencies computed from the binaries, no maintainer scripts: triggers do
# that work) and no lintian error.
#   packaging/check-deb.sh PACKAGE.deb VERSION
set -euo pipefail
deb=${1:?usage: packaging/check-deb.sh PACKAGE.deb VERSION}
version=${2:?usage: packaging/check-deb.sh PACKAGE.deb VERSION}
fail() { echo "check-deb: $*" >&2; exit 1; }

package=$(dpkg-deb --field "$deb" Package)

# --- The files (folders aside), with the mode each must have, and the
# libraries each package's binaries need, found by dpkg-shlibdeps (or, for
# Python, dh_python3) with a lowest version.
case "$package" in
ifzvk)
  needs="libc6 libstdc++6 libgdk-pixbuf-2.0-0 libglib2.0-0 libqt5core5a libqt5gui5 libqt6core6 libqt6gui6
         libkf5kiogui5 libmagickcore-6.q16-6"
  expected="-rw-r--r-- ./usr/lib/ifzvk/ifzvk.so
-rw-r--r-- ./usr/lib/x86_64-linux-gnu/ImageMagick-6.9.11/config-Q16/magic.xml
-rw-r--r-- ./usr/lib/x86_64-linux-gnu/ImageMagick-6.9.11/modules-Q16/coders/zvk.la
-rw-r--r-- ./usr/lib/x86_64-linux-gnu/ImageMagick-6.9.11/modules-Q16/coders/zvk.so
-rw-r--r-- ./usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-zvk.so
-rw-r--r-- ./usr/lib/x86_64-linux-gnu/qt5/plugins/imageformats/libzvk.so
-rw-r--r-- ./usr/lib/x86_64-linux-gnu/qt5/plugins/kf5/thumbcreator/zvkthumbnail.so
-rw-r--r-- ./usr/lib/x86_64-linux-gnu/qt6/plugins/imageformats/libzvk.so
-rw-r--r-- ./usr/share/applications/ifzvk-viewer.desktop
-rw-r--r-- ./usr/share/doc/ifzvk/changelog.gz
-rw-r--r-- ./usr/share/doc/ifzvk/copyright
-rw-r--r-- ./usr/share/mime/packages/ifzvk.xml
-rw-r--r-- ./usr/share/thumbnailers/ifzvk.thumbnailer
-rwxr-xr-x ./usr/bin/zvk-thumb"
  ;;
python3-pillow-zvk)
  needs="libc6 libstdc++6 python3"
  expected="-rw-r--r-- ./usr/lib/python3/dist-packages/pillow_zvk/__init__.py
-rw-r--r-- ./usr/lib/python3/dist-packages/pillow_zvk/_zvk.cpython-311-x86_64-linux-gnu.so
-rw-r--r-- ./usr/share/doc/python3-pillow-zvk/changelog.gz
-rw-r--r-- ./usr/share/doc/python3-pillow-zvk/copyright"
  ;;
*) fail "$deb is no package of ifzvk: $package" ;;
esac
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | LC_ALL=C sort -k2)
expected=$(printf '%s\n' "$expected" | LC_ALL=C sort -k2)
[ "$files" = "$expected" ] || fail "the files differ from what they should be:
$(diff <(printf '%s\n' "$expected") <(printf '%s\n' "$files") | sed -n 's/^[<>]/&/p')"
dpkg-deb --contents "$deb" | awk '$2 != "root/root" {exit 1}' || fail "files not owned by root/root"

# --- Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version), not $version"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is $(field Architecture)"
for name in Maintainer Section Priority Installed-Size Description; do
  [ -n "$(field "$name")" ] || fail "no $name field"
done
# Each binary's libraries, found by dpkg-shlibdeps with a lowest version
# (packaging/debian/control names none of them).
depends=$(field Depends)
for needed in $needs; do
  [[ ", $depends," == *", $needed (>= "* ]] || fail "Depends lacks $needed (>= ...): $depends"
done
if [ "$package" = ifzvk ]; then
  [ "$(sed -n '/^Package: ifzvk$/,/^$/s/^Depends: *//p' "$(dirname "$0")/debian/control")" = '${shlibs:Depends}, ${misc:Depends}' ] ||
    fail "packaging/debian/control names ifzvk's dependencies by hand"
else
  # No GNOME, Qt or KDE library comes with the Python plug-in; Pillow does.
  [[ ", $depends," == *", python3-pil,"* ]] || fail "Depends lacks python3-pil: $depends"
  [[ "$depends" != *libqt* && "$depends" != *libkf5* && "$depends" != *gdk-pixbuf* ]] ||
    fail "the Python plug-in depends on a desktop's libraries: $depends"
fi
# The MIME database, the loader cache and the desktop database follow the
# package's files through shared-mime-info's, libgdk-pixbuf-2.0-0's and
# desktop-file-utils' triggers: no maintainer script of its own. The Python
# package has only the scripts dh_python3 writes, which compile its module
# after installing and remove the compiled files before removing it.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | LC_ALL=C sort | paste -sd' ' -)
if [ "$package" = ifzvk ]; then
  [ "$control" = "control md5sums" ] || fail "control area holds $control, not just control and md5sums"
else
  [ "$control" = "control md5sums postinst prerm" ] || fail "control area holds $control"
  scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./postinst ./prerm)
  grep -q py3compile <<<"$scripts" && grep -q py3clean <<<"$scripts" ||
    fail "the maintainer scripts are not dh_python3's"
fi

# --- lintian: no error.
if ! report=$(lintian --fail-on error --display-level '>=warning' "$deb" 2>&1); then
  fail "lintian reports errors:
$report"
fi
[ -z "$report" ] || printf '%s\n' "$report" | sed 's/^/check-deb: lintian: /'
echo "check-deb: $deb: $(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/' | wc -l) files, Depends computed, maintainer scripts as they should be, no lintian error"
