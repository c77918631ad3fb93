#!/usr/bin/env bash
# Installs what is missing, builds, writes the sample package and runs the
# host program over it and the built-in simulated machine. Arguments are the
# component's command line (for example /s, /d, /help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_TESTS=OFF >/dev/null
cmake --build "$build"

sample="$build/sample"
rm -rf "$sample/sandbox"
examples/make-sample-package.sh "$sample/package" >/dev/null
echo "Sample package: $sample/package"

set +e
VELA_PACKAGE="$sample/package" VELA_SIM_SANDBOX="$sample/sandbox" "$build/vela_host" "$@"
status=$?
set -e
echo "The host program exited with $status."
