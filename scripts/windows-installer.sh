#!/usr/bin/env bash
# Makes the Windows setup program ifzvk-VERSION-setup.exe with NSIS
# (packaging/windows/ifzvk.nsi) from the release's files, and checks it under
# Wine, in a 64-bit and in a 32-bit Windows made fresh for it: setup /S
# installs into Program Files, both handlers (and both WIC decoders, where
# the build made them) are then registered machine-wide, each of the
# bitness's handler makes the sample's thumbnails through COM from where it was
# installed, Apps & features has the entry, /SUSIEDIR= put the Susie module of
# the viewer's bitness into the viewer's folder; the uninstaller /S then leaves
# no file and no key of it. On the 64-bit Windows setup upgrades an earlier
# version (a setup made from the same files, altered, under another version
# number, that put the Susie module into the viewer's folder, which the
# upgrade brings up to date) while a program holds its 64-bit handler loaded,
# as Explorer does:
# the held DLL is left for the restart (PendingFileRenameOperations), setup
# exits with 3010, and Wine's restart puts the new DLL in place.
# scripts/release-windows.sh runs it.
# Where this machine cannot run 32-bit programs (NSIS setup programs are
# 32-bit) the setup program is made but not run, and the script says so.
#   scripts/windows-installer.sh FILES BUILDS OUT
#     FILES   the release's files (README.txt, LICENSE.txt, ifzvk.spi, ifzvk.sph, x64/, x86/)
#     BUILDS  holds the win32 and win64 builds (their tests and Wine prefixes)
#     OUT     receives the setup program
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
[ $# -eq 3 ] || { echo "usage: scripts/windows-installer.sh FILES BUILDS OUT" >&2; exit 1; }
files=$(cd "$1" && pwd)
builds=$(cd "$2" && pwd)
out=$(cd "$3" && pwd)
root=$(pwd)
version=$(zvk_version "$builds/win64")
setup=$out/ifzvk-$version-setup.exe
fail() { echo "setup: $*" >&2; exit 1; }

# The COM servers of each bitness that go in: the thumbnail handler, and the
# WIC decoder exactly when the build made it (one DLL for each bitness).
servers=(ifzvk-thumbnail.dll)
defines=()
if [ -f "$files/x64/ifzvk-wic.dll" ] || [ -f "$files/x86/ifzvk-wic.dll" ]; then
  [ -f "$files/x64/ifzvk-wic.dll" ] && [ -f "$files/x86/ifzvk-wic.dll" ] || fail "only one of x64/ and x86/ifzvk-wic.dll was made"
  servers+=(ifzvk-wic.dll)
  defines+=(-DWIC)
fi

rm -f "$setup"
makensis -V2 -WX -DVERSION="$version" -DFILES="$files" -DOUTFILE="$setup" "${defines[@]}" packaging/windows/ifzvk.nsi >&2 ||
  fail "makensis failed"
[ -f "$setup" ] || fail "makensis made no $setup"

if ! why=$(sh cmake/wine-prefixed.sh --probe-32); then
  echo "setup: $setup was NOT run: $why (the setup program is a 32-bit program)"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The earlier version that the 64-bit Windows upgrades: the same files, each
# module and handler a byte longer (so that which one is in place shows), made
# into a setup program under another version number.
older_version=0.99
cp -a "$files" "$work/older"
for altered in ifzvk.sph ifzvk.spi x64/ifzvk-thumbnail.dll x86/ifzvk-thumbnail.dll; do
  printf '\0' >>"$work/older/$altered"
done
makensis -V2 -WX -DVERSION="$older_version" -DFILES="$work/older" -DOUTFILE="$work/older-setup.exe" "${defines[@]}" \
  packaging/windows/ifzvk.nsi >&2 || fail "makensis failed on the earlier version"
# What keeps the 64-bit handler loaded through the upgrade, as Explorer's
# thumbnail process does: a program that loads it, says so with a file and
# keeps it until another file appears (two minutes at most).
cat >"$work/holder.c" <<'EOF'
#include <windows.h>
int wmain(int argc, wchar_t **argv) {
  if (argc != 4 || !LoadLibraryW(argv[1])) return 1;
  HANDLE held = CreateFileW(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (held == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(held);
  for (int i = 0; i < 1200 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
  return 0;
}
EOF
x86_64-w64-mingw32-gcc -municode -O2 -o "$work/holder.exe" "$work/holder.c" || fail "the holding program does not compile"
windows_path() { echo "Z:$1" | tr / '\\'; }

# A Windows of the given bitness that has never had the project's files: a
# Wine prefix made once per build and copied fresh for every run.
fresh_windows() {  # fresh_windows BITS PRESET -> the prefix's path
  local bits=$1 preset=$2 pristine="$builds/$2/setup-wine-prefix" prefix="$work/windows-$1"
  if [ ! -f "$pristine/.zvk-ready" ]; then
    rm -rf "$pristine"
    if [ "$bits" = 64 ]; then
      WINEARCH=win64 sh cmake/wine-prefixed.sh 64 "$pristine" cmd /c exit >/dev/null 2>&1 || true
    else
      WINEARCH=win32 sh cmake/wine-prefixed.sh 32 "$pristine" cmd /c exit >/dev/null 2>&1 || true
    fi
    WINEPREFIX=$pristine wineserver --wait 2>/dev/null || true
    [ -f "$pristine/.zvk-ready" ] || fail "no Wine prefix for a $bits-bit Windows (see $pristine.log)"
  fi
  cp -a "$pristine" "$prefix"
  echo "$prefix"
}

# Every file of the Windows but its temporary ones, and the registry keys
# and values that name the project's files or the document type.
files_of() { (cd "$1/drive_c" && find . -path '*/Temp' -prune -o ! -type d -print | LC_ALL=C sort); }
project_keys() {  # project_keys PREFIX: the registry's lines that name ifzvk, zorvik or .zvk
  WINEPREFIX=$1 wineserver --wait 2>/dev/null || true
  grep -ihE 'ifzvk|zorvik|\.zvk' "$1/system.reg" "$1/user.reg" || true
}
run_in() {  # run_in BITS PREFIX PROGRAM [ARGUMENT...]: the program, and everything it started, to the end
  local bits=$1 prefix=$2
  shift 2
  sh "$root/cmake/wine-prefixed.sh" "$bits" "$prefix" "$@"
  local status=$?
  WINEPREFIX=$prefix wineserver --wait 2>/dev/null || true
  return $status
}

uninstall_value() {  # uninstall_value PREFIX NAME: a string value of the uninstall entry
  WINEPREFIX=$1 wineserver --wait 2>/dev/null || true
  awk -v name="\"$2\"=" '
      /^\[/ { inside = ($0 ~ /^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\ifzvk\]/); next }
      inside && index($0, name) == 1 { value = substr($0, length(name) + 2); sub(/"$/, "", value); print value }' "$1/system.reg"
}

# The upgrade of the 64-bit Windows: the earlier version, then this one while
# a program holds x64\ifzvk-thumbnail.dll loaded, then the restart.
upgrade_in_use() {  # upgrade_in_use PREFIX
  local prefix=$1 folder="$1/drive_c/Program Files/ifzvk" status=0 pending holder
  (cd "$work" && run_in 32 "$prefix" older-setup.exe /S /SUSIEDIR='C:\viewer') >"$work/older-setup.log" 2>&1 ||
    fail "the earlier version's setup /S failed: $(tail -3 "$work/older-setup.log")"
  [ "$(uninstall_value "$prefix" DisplayVersion)" = "$older_version" ] ||
    fail "after the earlier version's setup, Apps & features shows \"$(uninstall_value "$prefix" DisplayVersion)\""
  sh "$root/cmake/wine-prefixed.sh" 64 "$prefix" "$work/holder.exe" 'C:\Program Files\ifzvk\x64\ifzvk-thumbnail.dll' \
    "$(windows_path "$work/held")" "$(windows_path "$work/release")" >/dev/null 2>&1 &
  holder=$!
  for _ in $(seq 300); do [ -f "$work/held" ] && break; sleep 0.1; done
  [ -f "$work/held" ] || fail "the holding program did not load the earlier x64\\ifzvk-thumbnail.dll"
  # Not through run_in, which would wait for the holding program too; and
  # through cmd, which sees the whole exit code (Wine's own is cut to a byte).
  printf '@"%%~dp0%s" /S\r\n@>"%%~dp0status" echo %%ERRORLEVEL%%\r\n' "$(basename "$setup")" >"$work/upgrade.cmd"
  (cd "$work" && sh "$root/cmake/wine-prefixed.sh" 32 "$prefix" cmd /c "$(windows_path "$work/upgrade.cmd")") \
    >"$work/setup-64.log" 2>&1 || true
  status=$(tr -d '\r\n ' <"$work/status" 2>/dev/null) || status="no exit code"
  pending=$(sh "$root/cmake/wine-prefixed.sh" 64 "$prefix" reg query \
              'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>&1 | tr -d '\r') || true
  touch "$work/release"
  wait "$holder" || true
  WINEPREFIX=$prefix wineserver --wait 2>/dev/null || true
  [ "$status" = 3010 ] || fail "setup /S over a handler in use exited with $status, not 3010 (a restart finishes the upgrade)"
  # The new DLL's name, then the held one's, "!" for one that is replaced.
  [[ "$pending" == *'\x64\ifzvk-thumbnail.dll.new\0!\??\C:\Program Files\ifzvk\x64\ifzvk-thumbnail.dll'* ]] ||
    fail "setup /S left nothing for the restart to put in place of the held handler: $pending"
  cmp -s "$folder/x64/ifzvk-thumbnail.dll" "$work/older/x64/ifzvk-thumbnail.dll" ||
    fail "the held x64\\ifzvk-thumbnail.dll is not the earlier one any more before the restart"
  local same
  for same in ifzvk.sph x86/ifzvk-thumbnail.dll x64/ifzvk-thumbnail.dll.new; do
    cmp -s "$folder/$same" "$files/${same%.new}" || fail "after the upgrade $same is not this version's"
  done
  [ "$(uninstall_value "$prefix" DisplayVersion)" = "$version" ] ||
    fail "after the upgrade Apps & features shows \"$(uninstall_value "$prefix" DisplayVersion)\", not $version"
  run_in 64 "$prefix" wineboot --restart >/dev/null 2>&1 || fail "Wine does not restart in $prefix"
  cmp -s "$folder/x64/ifzvk-thumbnail.dll" "$files/x64/ifzvk-thumbnail.dll" ||
    fail "after the restart x64\\ifzvk-thumbnail.dll is not this version's"
}

check_windows() {  # check_windows BITS PRESET
  local bits=$1 prefix folder message status
  prefix=$(fresh_windows "$1" "$2")
  # Whatever Wine brings up to date in a copied prefix it does at this start.
  run_in 32 "$prefix" cmd /c exit >/dev/null 2>&1 || fail "Wine does not start in $prefix"
  # A viewer's folder for the Susie component, its program of the Windows's
  # own bitness (Wine's notepad.exe as it stands in System32).
  mkdir "$prefix/drive_c/viewer"
  cp "$prefix/drive_c/windows/system32/notepad.exe" "$prefix/drive_c/viewer/viewer.exe"
  files_of "$prefix" >"$work/before-$bits"
  [ -z "$(project_keys "$prefix")" ] || fail "the fresh $bits-bit Windows already has keys of the project"
  cp "$setup" "$work/"
  # The setup program is a 32-bit program on either Windows.
  if [ "$bits" = 64 ]; then
    upgrade_in_use "$prefix"
  else
    (cd "$work" && run_in 32 "$prefix" "$(basename "$setup")" /S /SUSIEDIR='C:\viewer') >"$work/setup-$bits.log" 2>&1 ||
      fail "setup /S failed on the $bits-bit Windows: $(tail -3 "$work/setup-$bits.log")"
  fi
  folder="$prefix/drive_c/Program Files/ifzvk"
  # The Susie module of the viewer's bitness, and nothing else, beside it.
  local susie=ifzvk.spi
  [ "$bits" = 32 ] || susie=ifzvk.sph
  [ "$(ls "$prefix/drive_c/viewer" | paste -sd' ' -)" = "$susie viewer.exe" ] ||
    fail "/SUSIEDIR= left \"$(ls "$prefix/drive_c/viewer" | paste -sd' ' -)\" in the $bits-bit viewer's folder, not $susie beside viewer.exe"
  cmp -s "$prefix/drive_c/viewer/$susie" "$files/$susie" || fail "the viewer's $susie is not the release's"
  local expected="LICENSE.txt README.txt ifzvk.sph ifzvk.spi uninstall.exe"
  local arches=(x86)
  [ "$bits" = 32 ] || arches=(x64 x86)
  local arch server
  for arch in "${arches[@]}"; do
    for server in "${servers[@]}"; do expected="$expected $arch/$server"; done
  done
  expected=$(tr ' ' '\n' <<<"$expected" | LC_ALL=C sort | paste -sd' ' -)
  local installed
  installed=$(cd "$folder" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort | paste -sd' ' -) ||
    fail "setup /S installed nothing into Program Files\\ifzvk on the $bits-bit Windows"
  [ "$installed" = "$expected" ] || fail "setup /S installed \"$installed\", not \"$expected\" on the $bits-bit Windows"
  cmp -s "$folder/ifzvk.spi" "$files/ifzvk.spi" || fail "the installed ifzvk.spi is not the release's"

  # The registry: each server of each bitness registered in the machine's
  # classes of its own view, none for the user alone, and the uninstall entry.
  WINEPREFIX=$prefix wineserver --wait 2>/dev/null || true
  local registered
  registered=$(awk '
      BEGIN { installed = "@=\"C:\\\\Program Files\\\\ifzvk\\\\" }
      /^\[/ { key = $0; next }
      index($0, installed) == 1 && key ~ /InprocServer32\]/ {
        view = (key ~ /Wow6432Node/) ? "32-bit" : "64-bit"
        if (FILENAME ~ /user\.reg$/) view = "user"
        path = substr($0, length(installed) + 1); sub(/"$/, "", path); gsub(/\\\\/, "/", path)
        print view ":" path
      }' "$prefix/system.reg" "$prefix/user.reg" | LC_ALL=C sort | paste -sd' ' -)
  local wanted=""
  for server in "${servers[@]}"; do
    if [ "$bits" = 64 ]; then wanted="$wanted 64-bit:x64/$server 32-bit:x86/$server"
    else wanted="$wanted 64-bit:x86/$server"; fi  # a 32-bit Windows has one view
  done
  wanted=$(tr ' ' '\n' <<<"$wanted" | grep . | LC_ALL=C sort | paste -sd' ' -)
  [ "$registered" = "$wanted" ] || fail "after setup /S the $bits-bit Windows has the servers \"$registered\", not \"$wanted\""
  grep -q '^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\ifzvk\]' "$prefix/system.reg" ||
    fail "no uninstall entry in HKLM on the $bits-bit Windows"
  grep -q '"UninstallString"="\\"C:\\\\Program Files\\\\ifzvk\\\\uninstall.exe\\""' "$prefix/system.reg" ||
    fail "the uninstall entry does not name Program Files\\ifzvk\\uninstall.exe on the $bits-bit Windows"

  # Each installed server, with its build's test program beside it for the
  # moment, through COM as its regsvr32 test has it.
  local preset tests
  for arch in "${arches[@]}"; do
    preset=win32 server_bits=32
    [ "$arch" = x86 ] || preset=win64 server_bits=64
    for server in "${servers[@]}"; do
      tests=zvk_explorer_tests.exe
      [ "$server" = ifzvk-thumbnail.dll ] || tests=zvk_wic_tests.exe
      cp "$builds/$preset/bin/$tests" "$folder/$arch/"
      status=0
      message=$(cd "$work" && ZVK_AFTER_REGSVR32=registered \
                run_in "$server_bits" "$prefix" "$folder/$arch/$tests" --gtest_filter='AfterRegsvr32.*' 2>&1) || status=$?
      rm -f "$folder/$arch/$tests"
      if [ "$status" != 0 ] || ! grep -q '\[  PASSED  \] [1-9]' <<<"$message"; then
        fail "the installed $arch\\$server fails through COM on the $bits-bit Windows: $message"
      fi
    done
  done

  # The uninstaller, silently, as Apps & features starts it; it leaves no
  # file and no key of the project behind.
  (cd "$work" && run_in 32 "$prefix" "C:\\Program Files\\ifzvk\\uninstall.exe" /S) >"$work/uninstall-$bits.log" 2>&1 ||
    fail "the uninstaller /S failed on the $bits-bit Windows: $(tail -3 "$work/uninstall-$bits.log")"
  files_of "$prefix" >"$work/after-$bits"
  if ! message=$(diff "$work/before-$bits" "$work/after-$bits"); then
    fail "after the uninstaller the $bits-bit Windows's files differ from before setup: $message"
  fi
  message=$(project_keys "$prefix")
  [ -z "$message" ] || fail "after the uninstaller the $bits-bit Windows keeps keys of the project: $message"
}

check_windows 64 win64
check_windows 32 win32
what="the installed handlers make the sample's thumbnails through COM"
[ "${#servers[@]}" -eq 1 ] || what="$what, WIC decodes it through the installed decoders"
echo "setup: $setup (setup /S installs into Program Files and registers ${servers[*]} machine-wide on a 64-bit (x64 and x86) and on a 32-bit Windows, $what, /SUSIEDIR= copies the viewer's Susie module, an upgrade over a handler in use exits 3010 and the restart replaces it, the uninstaller /S leaves no file and no key)"
