#!/usr/bin/env bash
# Installs what is missing, builds, writes the sample package and runs the
# host program over it and the built-in simulated machine. Arguments are the
# component's command line (for example /s, /d, /help). Exits 1 when the
# host status is 0 (fatal error), otherwise 0; the status itself is printed.
#
#   scripts/run-sample.sh [--package NAME] [ARGUMENT...]
#
# NAME picks the package (default "sample"): "sample" the array controller's
# firmware, "sas-drive" the SAS drives' firmware, "sata-drive" the SATA
# drives' firmware, "sep" the enclosure processor's firmware, "nvme-drive"
# the NVMe drive's firmware.
#
# Builds only the programs a run needs (the host program, the component and
# vela-machine) in BUILD_DIR (default build; scripts/release-build.sh),
# through ccache when the machine has it.
set -euo pipefail
cd "$(dirname "$0")/.."
package=sample
if [ $# -ge 1 ]; then
    case $1 in
    --package=*) package=${1#--package=}; shift ;;
    --package)
        [ $# -ge 2 ] || { echo "--package needs a name" >&2; exit 2; }
        package=$2; shift 2 ;;
    esac
fi
case $package in
sample) generator=examples/make-sample-package.sh ;;
sas-drive) generator=examples/make-sas-drive-package.sh ;;
sata-drive) generator=examples/make-sata-drive-package.sh ;;
sep) generator=examples/make-sep-package.sh ;;
nvme-drive) generator=examples/make-nvme-drive-package.sh ;;
*) echo "Unknown package \"$package\" (sample, sas-drive, sata-drive, sep, nvme-drive)." >&2; exit 2 ;;
esac
scripts/install-deps.sh
build=${BUILD_DIR:-build}
# The build speaks only when it fails.
scripts/release-build.sh . "$build" vela_host vela_component vela_machine || exit 2

sample="$build/sample"
rm -rf "$sample/sandbox"
"$generator" "$sample/package" >/dev/null
echo "Package ($package): $sample/package"

set +e
VELA_PACKAGE="$sample/package" VELA_SIM_SANDBOX="$sample/sandbox" "$build/vela_host" "$@"
status=$?
set -e
echo "The host program exited with $status."
if [ "$status" -eq 0 ]; then
    exit 1
fi
