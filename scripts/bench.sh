#!/usr/bin/env bash
# Times GetPicture through the built module against a baseline measured in the
# same run and prints every table of bench/README.md, each under its heading
# and in its markdown: natively with Google Benchmark, the Windows module
# under Wine with a plain timing loop, one Explorer thumbnail through the
# thumbnail handler against one GetPicture, the peak heap of one file-mode
# request on a document with 128 MiB of filler (valgrind massif), the memory
# and time of one request per document, the Qt 5 and Qt 6 plug-ins, the
# Pillow plug-in, and what one preview costs in each host on documents of
# hundreds of megabytes.
#   scripts/bench.sh [--native-only] [--quick] [--preview-cost] [--thumb-jobs]
# --preview-cost prints only the last table. --thumb-jobs prints only
# zvk-thumb -j 1 against -j 2 over a folder of 1,000 documents (TMPDIR
# chooses the disk they are on).
# Build trees: build/bench, build/bench-win64 and, where 32-bit programs run,
# build/bench-win32 (ZVK_BENCH_BUILD_ROOT=DIR puts them under DIR instead of
# build/).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

native_only=0
quick=()
only_cost=0
only_jobs=0
for arg in "$@"; do
  case "$arg" in
    --native-only) native_only=1 ;;
    --quick) quick=(--quick) ;;
    --preview-cost) only_cost=1 ;;
    --thumb-jobs) only_jobs=1 native_only=1 ;;
    *) echo "usage: scripts/bench.sh [--native-only] [--quick] [--preview-cost] [--thumb-jobs]" >&2; exit 1 ;;
  esac
done

if [ "$native_only" = 1 ]; then bash scripts/setup-debian.sh --native; else bash scripts/setup-debian.sh; fi
root="$(realpath -m "${ZVK_BENCH_BUILD_ROOT:-build}")"
start=$(date +%s)

version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null | sed 's/^[0-9]*://; s/[-+~].*//; s/\.dfsg//'; }
echo "machine: $(nproc) cores,$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2)" \
  "at $(awk -F: '/^cpu MHz/ { printf "%.1f", $2 / 1000; exit }' /proc/cpuinfo) GHz, $(free -g | awk '/^Mem:/ { print $2 }') GiB RAM," \
  "Linux $(uname -r | cut -d- -f1), glibc $(version libc6), zlib $(version zlib1g-dev), TinyXML $(version libtinyxml-dev)," \
  "Google Benchmark $(version libbenchmark-dev), gcc $(version g++)$([ "$native_only" = 1 ] ||
  echo ", mingw-w64 gcc $(version g++-mingw-w64-i686), Wine $(version wine)")"
echo "commit: $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . 2>/dev/null || echo ' with uncommitted changes')"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

cmake -S . -B "$root/bench" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZVK_BUILD_TESTS=OFF -DZVK_BUILD_BENCH=ON >/dev/null
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# zvk-thumb over a folder of 1,000 copies of the sample under their own
# names, on one thread and on two, alternating, five runs each: the median
# times. Every run starts from an empty output folder, and writes PNG with
# each file flushed to the disk before it is renamed into place, as the tool
# always does.
thumb_jobs() {
  cmake --build "$root/bench" -j "$zvk_jobs" --target zvk-thumb >/dev/null
  local work runs=5 run threads
  work="$(mktemp -d)"
  trap "rm -rf '$work'" EXIT
  mkdir "$work/documents" "$work/out"
  for run in $(seq -w 1 1000); do cp examples/sample.zvk "$work/documents/$run.zvk"; done
  echo "documents and outputs on $(df --output=fstype "$work" | tail -1) ($work)"
  echo
  echo "| threads | runs (s) | median (s) | documents/s |"
  echo "|---:|---|---:|---:|"
  for run in $(seq "$runs"); do
    for threads in 1 2; do
      rm -rf "$work/out" && mkdir "$work/out"
      local begin end
      begin=$(date +%s.%N)
      "$root/bench/bin/zvk-thumb" --quiet -j "$threads" -r "$work/documents" "$work/out"
      end=$(date +%s.%N)
      [ "$(find "$work/out" -name '*.png' | wc -l)" = 1000 ] || { echo "zvk-thumb -j $threads did not write 1,000 pictures" >&2; exit 1; }
      awk -v t="$threads" -v a="$begin" -v b="$end" 'BEGIN { print t, b - a }' >>"$work/times"
    done
  done
  for threads in 1 2; do
    awk -v t="$threads" '$1 == t { print $2 }' "$work/times" | sort -n >"$work/sorted-$threads"
    local median
    median=$(sed -n "$(((runs + 1) / 2))p" "$work/sorted-$threads")
    echo "| -j $threads | $(awk -v t="$threads" '$1 == t { printf "%s%.2f", n++ ? ", " : "", $2 }' "$work/times") |" \
      "$(printf %.2f "$median") | $(awk -v m="$median" 'BEGIN { printf "%.0f", 1000 / m }') |"
    echo "$median" >"$work/median-$threads"
  done
  echo
  echo "-j 2 is $(awk -v a="$(cat "$work/median-1")" -v b="$(cat "$work/median-2")" 'BEGIN { printf "%.2f", a / b }') x as fast as -j 1"
}
if [ "$only_jobs" = 1 ]; then
  echo
  echo "### zvk-thumb -j 1 against -j 2 over 1,000 documents"
  echo
  thumb_jobs
  echo
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); $(($(date +%s) - start)) s"
  exit
fi

cmake --build "$root/bench" -j "$zvk_jobs" \
  --target zvk-bench zvk-bench-loop zvk-bench-memory zvk-qt5-bench zvk-qt6-bench zvk-python >/dev/null

# What one preview costs in each host, each run a fresh process of the host's
# program: natively, and the Windows servers under Wine in both bitnesses
# (the 32-bit ones where this machine runs 32-bit programs).
preview_cost() {
  local wine=() bits
  if [ "$native_only" = 0 ]; then
    for bits in 32 64; do
      [ "$bits" = 64 ] || sh cmake/wine-prefixed.sh --probe-32 >/dev/null || continue
      local toolchain=cmake/mingw-x86_64.cmake
      [ "$bits" = 32 ] && toolchain=cmake/mingw-i686.cmake
      cmake -S . -B "$root/bench-win$bits" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DZVK_BUILD_TESTS=OFF -DZVK_BUILD_BENCH=ON >/dev/null
      cmake --build "$root/bench-win$bits" -j "$zvk_jobs" --target zvk-bench-explorer >/dev/null
      wine+=(--wine$bits "$root/bench-win$bits/bin")
    done
  fi
  echo
  echo "### What one preview costs in each host"
  echo
  # A host that gives another picture than the sample's is marked in its table.
  "$root/bench/bin/zvk-bench-memory" --preview-cost "${wine[@]}" ${quick:+--runs 3} ||
    echo "(not every host gave the sample's picture of every document)"
}
if [ "$only_cost" = 1 ]; then
  preview_cost
  echo
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); $(($(date +%s) - start)) s"
  exit
fi

echo
echo '### Native (`ifzvk.so`, Google Benchmark)'
echo
"$root/bench/bin/zvk-bench" "${quick[@]}"

if [ "$native_only" = 0 ]; then
  wine_version="$( (/usr/lib/wine/wine64 --version 2>/dev/null || wine64 --version) | sed 's/^wine-\([0-9.]*\).*/\1/')"
  # The 32-bit module where this machine runs 32-bit programs, else the 64-bit one.
  if why=$(sh cmake/wine-prefixed.sh --probe-32); then
    bits=32 toolchain=cmake/mingw-i686.cmake module=ifzvk.spi
  else
    echo "($why: the 64-bit module instead)"
    bits=64 toolchain=cmake/mingw-x86_64.cmake module=ifzvk.sph
  fi
  cmake -S . -B "$root/bench-win$bits" --toolchain "$toolchain" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZVK_BUILD_TESTS=OFF -DZVK_BUILD_BENCH=ON >/dev/null
  cmake --build "$root/bench-win$bits" -j "$zvk_jobs" --target zvk-bench-loop >/dev/null
  echo
  echo "### Windows module (\`$module\`, $bits-bit) under Wine $wine_version"
  echo
  sh cmake/wine-prefixed.sh "$bits" "$root/bench-win$bits/wine-prefix" "$root/bench-win$bits/bin/zvk-bench-loop.exe" \
    "${quick[@]}" | tr -d '\r'

  # The Explorer thumbnail handler against the module, both 64-bit (Explorer is on 64-bit Windows).
  cmake -S . -B "$root/bench-win64" --toolchain cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZVK_BUILD_TESTS=OFF -DZVK_BUILD_BENCH=ON >/dev/null
  cmake --build "$root/bench-win64" -j "$zvk_jobs" --target zvk-bench-explorer >/dev/null
  echo
  echo "### One Explorer thumbnail against one \`GetPicture\` (64-bit, under Wine $wine_version)"
  echo
  sh cmake/wine-prefixed.sh 64 "$root/bench-win64/wine-prefix" "$root/bench-win64/bin/zvk-bench-explorer.exe" \
    "${quick[@]}" | tr -d '\r'
fi

echo
echo "### Peak heap of one file-mode request"
echo
if command -v valgrind >/dev/null; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  "$root/bench/bin/zvk-bench-loop" --write-peak-document "$work/peak.zvk" >"$work/sizes"
  # The module's temporary XML file lands in the current directory: the work folder.
  (cd "$work" && valgrind --quiet --tool=massif --peak-inaccuracy=0 --massif-out-file="$work/massif.out" \
    "$root/bench/bin/zvk-bench-loop" --one-call "$work/peak.zvk")
  peak="$(sed -n 's/^mem_heap_B=//p' "$work/massif.out" | sort -n | tail -1)"
  mib() { awk -v b="$1" 'BEGIN { printf "%.2f MiB", b / 1048576 }'; }
  size() { awk -v k="$1" '$0 ~ "^" k " " { print $NF }' "$work/sizes"; }
  echo "| block | bytes |"
  echo "|---|---:|"
  for k in document "bin copy" image bitmap sum; do
    echo "| $k | $(mib "$(size "$k")") |"
  done
  echo "| measured peak (whole process, module tables and C++ runtime included) | $(mib "$peak") |"
else
  echo "valgrind is not installed: no peak heap figure" >&2
fi

# One request per document in a fresh process, through the module and each
# viewer's plug-in.
for host in module gdk-pixbuf qt5 qt6; do
  echo
  echo "### Memory and time of one request, per document: $host"
  echo
  "$root/bench/bin/zvk-bench-memory" --host "$host"
done

# The Qt plug-ins on the sample, against the bare decoding and the host tool.
for major in 5 6; do
  echo
  echo "### Qt $major plug-in (\`zvk-qt$major-bench\`)"
  echo
  "$root/bench/bin/zvk-qt$major-bench" "$root/bench/qt$major" examples/sample.zvk "$root/bench/bin/zvk-thumb" \
    ${quick:+20}
done

# The Pillow plug-in against PNG through Pillow, and on 8 threads against one.
echo
echo '### Pillow plug-in (`zvk-bench-pillow.py`)'
echo
PYTHONPATH="$root/bench/python" /usr/bin/python3 bench/zvk-bench-pillow.py ${quick:+--smoke} examples/sample.zvk

preview_cost

echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg); $(($(date +%s) - start)) s"
