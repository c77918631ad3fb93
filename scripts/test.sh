#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Then runs the README's
# examples of the host program and checks the host status each ends with
# (scripts/check-readme-examples.sh; VELA_README_CHECK=0 leaves it out) and
# builds the benchmarks beside them; builds everything again with clang, the
# fuzz targets included, and runs the tests there too (VELA_CLANG_CHECK=0
# leaves it out); cross-builds the Windows DLL and runs it under Wine
# (VELA_WINDOWS_CHECK=0 leaves it out). Compiles through ccache when the
# machine has it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build-asan}
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Line tables only: the sanitizers' reports name files and lines.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
      -DVELA_SANITIZE=ON "${launcher[@]}"
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 600

if [ "${VELA_README_CHECK:-1}" != "0" ]; then
  scripts/check-readme-examples.sh
  # The benchmarks (scripts/bench.sh) build in the folder the examples built.
  scripts/release-build.sh . build inventory_bench host_bench
fi

if [ "${VELA_CLANG_CHECK:-1}" != "0" ]; then
  clang_build=${CLANG_BUILD_DIR:-build-clang}
  # The fuzz targets' configuration (scripts/fuzz.sh) with the tests added,
  # and the tests run once more: a test whose meaning depends on the compiler
  # fails here.
  cmake -S . -B "$clang_build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DVELA_SANITIZE=ON -DVELA_FUZZ=ON -DVELA_TESTS=ON -DVELA_BENCH=OFF "${launcher[@]}"
  cmake --build "$clang_build"
  ctest --test-dir "$clang_build" --output-on-failure -j "$(nproc)" --timeout 600
fi

# The Windows DLL and host program, cross-built and run under Wine
# (scripts/smoke-windows.sh builds with scripts/build-windows.sh first).
if [ "${VELA_WINDOWS_CHECK:-1}" != "0" ]; then
  scripts/smoke-windows.sh
fi
