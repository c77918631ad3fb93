#!/usr/bin/env bash
# Builds TARGETs of the source tree SOURCE in the folder BUILD, optimised (with
# line tables), without the sanitizers or the tests: the one configuration the host
# program's runs (scripts/run-sample.sh) and the benchmarks (scripts/bench.sh)
# share, so that a folder built for one serves the other. Compiles through
# ccache when the machine has it. Quiet unless the build fails: then its log
# (BUILD/build.log) is printed and the script fails.
#
#   scripts/release-build.sh SOURCE BUILD TARGET...
set -euo pipefail
[ $# -ge 3 ] || { echo "usage: $0 SOURCE BUILD TARGET..." >&2; exit 2; }
source_dir=$1
build=$2
shift 2
mkdir -p "$build"
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if ! { cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_SANITIZE=OFF \
             -DVELA_TESTS=OFF -DVELA_BENCH=ON "${launcher[@]}" &&
       cmake --build "$build" --target "$@"; } > "$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "The build failed (log: $build/build.log)." >&2
  exit 1
fi
