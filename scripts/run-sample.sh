#!/usr/bin/env bash
# Installs what is missing, builds, writes the sample package and runs the
# host program over it and the built-in simulated machine. Arguments are the
# component's command line (for example /s, /d, /help). Exits 1 when the
# host status is 0 (fatal error), otherwise 0; the status itself is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
mkdir -p "$build"
# The build speaks only when it fails.
if ! { cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELA_TESTS=OFF -DVELA_BENCH=OFF &&
       cmake --build "$build"; } >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    echo "The build failed (log: $build/build.log)." >&2
    exit 2
fi

sample="$build/sample"
rm -rf "$sample/sandbox"
examples/make-sample-package.sh "$sample/package" >/dev/null
echo "Sample package: $sample/package"

set +e
VELA_PACKAGE="$sample/package" VELA_SIM_SANDBOX="$sample/sandbox" "$build/vela_host" "$@"
status=$?
set -e
echo "The host program exited with $status."
if [ "$status" -eq 0 ]; then
    exit 1
fi
