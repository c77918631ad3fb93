#!/usr/bin/env bash
# Builds TARGETs of the source tree SOURCE in the folder BUILD, optimised,
# with line tables only (perf's call stacks and gdb's backtraces name files
# and lines) and without the sanitizers: the one configuration the
# host program's runs (scripts/run-sample.sh), the benchmarks
# (scripts/bench.sh) and the gcc run of the tests (scripts/test.sh) share, so
# that a folder built for one serves the others. The tests are configured
# but only the named targets are built ("all" builds everything). Links
# with lld when the machine has it; compiles through ccache when the machine
# has it. Quiet unless the build fails: then its log (BUILD/build.log) is
# printed and the script fails. A new folder takes its compilers from CC and
# CXX, as CMake does.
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
flags="-O2 -g1 -DNDEBUG"
if ! { cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
             -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags" -DVELA_SANITIZE=OFF \
             -DVELA_TESTS=ON -DVELA_BENCH=ON "${launcher[@]}" &&
       cmake --build "$build" --target "$@"; } > "$build/build.log" 2>&1; then
  cat "$build/build.log" >&2
  echo "The build failed (log: $build/build.log)." >&2
  exit 1
fi
