#!/usr/bin/env bash
# Installs what is missing, builds, and runs the host program over the
# built-in simulated machine and the sample package.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_TESTS=OFF >/dev/null
cmake --build "$build"
set +e
"$build/vela_host" "$@"
status=$?
set -e
echo "host program exited with $status"
