#!/usr/bin/env bash
# Writes a drive package into a folder: the component XML, TASK.xml and the
# firmware image of the built-in machine's SAS drives (model TOVRIN600SAS),
# flashed online. On the built-in machine the drives behind the array
# controller take it as deferred updates the controller applies at the next
# reboot.
#
#   examples/make-sas-drive-package.sh OUTDIR [VERSION]
#
# VERSION is the firmware revision the image carries (default ZVS5; the
# drives run ZVS4).
#
# The image format and its file name: examples/package-image.sh.
set -euo pipefail
. "$(dirname "$0")/package-image.sh"

read_package_args ZVS5 "$@"

write_drive_package "$out" qk020600 TOVRIN600SAS SAS 600GB "$version" 65536

echo "$out"
