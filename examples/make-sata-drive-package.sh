#!/usr/bin/env bash
# Writes a drive package into a folder: the component XML, TASK.xml and the
# firmware image of the built-in machine's SATA drives (model TOVRIN480SATA),
# flashed online. The SATA drive behind the host bus adapter takes it at once
# through ATA DOWNLOAD MICROCODE.
#
#   examples/make-sata-drive-package.sh OUTDIR [VERSION]
#
# VERSION is the firmware revision the image carries (default ZVT3; the
# drives run ZVT2).
#
# The image format and its file name: examples/package-image.sh.
set -euo pipefail
. "$(dirname "$0")/package-image.sh"

read_package_args ZVT3 "$@"

# DOWNLOAD MICROCODE moves whole 512-byte blocks: header (44 bytes), payload
# and CRC (4 bytes) make 128 blocks.
write_drive_package "$out" qk020480 TOVRIN480SATA SATA 480GB "$version" $((128 * 512 - 48))

echo "$out"
