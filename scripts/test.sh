#!/usr/bin/env bash
# Installs what is missing, then checks everything in four builds, the first
# two serving more than one purpose:
#  - gcc, optimised (scripts/release-build.sh, folder build): builds
#    everything and runs every test; then runs the README's examples of the
#    host program in the same folder and checks the host status each ends
#    with (scripts/check-readme-examples.sh; VELA_README_CHECK=0 leaves them
#    out); the benchmarks are built there too;
#  - clang with AddressSanitizer and UndefinedBehaviorSanitizer, the fuzz
#    targets' configuration (scripts/fuzz.sh) with the tests added (folder
#    build-clang): builds everything, the fuzz targets included, and runs
#    every test again, sanitized (VELA_CLANG_CHECK=0 leaves it out);
#  - clang with ThreadSanitizer (folder build-tsan-layer): the layer's
#    threads, handles and clocks alone, in a program whose threads end while
#    it exits, run many times; then the test programs that run threads
#    (test_app: the task pool, the flash tasks, the heartbeat and the
#    component scenarios; test_host: the host program), every test of them;
#  - the Windows DLL, cross-built and run under Wine (VELA_WINDOWS_CHECK=0
#    leaves it out).
# Compiles through ccache when the machine has it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# The folder the README's examples use.
scripts/release-build.sh . build all
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 600

if [ "${VELA_README_CHECK:-1}" != "0" ]; then
  scripts/check-readme-examples.sh
fi

if [ "${VELA_CLANG_CHECK:-1}" != "0" ]; then
  clang_build=${CLANG_BUILD_DIR:-build-clang}
  cmake -S . -B "$clang_build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
        -DVELA_SANITIZE=ON -DVELA_FUZZ=ON -DVELA_TESTS=ON -DVELA_BENCH=OFF "${launcher[@]}"
  cmake --build "$clang_build"
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  ctest --test-dir "$clang_build" --output-on-failure -j "$(nproc)" --timeout 600
fi

# Under ThreadSanitizer, where a data race fails the test that ran into it:
# the layer's threads ending while the process exits, in a program built
# from the layer's threads, handles and clocks alone
# (tests/tools/layer_threads_exit.cpp); then the test programs that run
# threads, test_app and test_host (with the host program they start), every
# test of them. Nothing else is built here.
tsan_build=build-tsan-layer
cmake -S . -B "$tsan_build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
      -DVELA_TSAN=ON -DVELA_TESTS=ON -DVELA_BENCH=OFF "${launcher[@]}"
cmake --build "$tsan_build" --target layer_threads_exit
ctest --test-dir "$tsan_build" --output-on-failure -R '^platform_threads_exit$'
cmake --build "$tsan_build" --target test_app test_host
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1}
ctest --test-dir "$tsan_build" --output-on-failure -j "$(nproc)" -L '^test_(app|host)$'

# The Windows DLL and host program, cross-built and run under Wine
# (scripts/smoke-windows.sh builds with scripts/build-windows.sh first).
if [ "${VELA_WINDOWS_CHECK:-1}" != "0" ]; then
  scripts/smoke-windows.sh
fi
