#!/usr/bin/env bash
# Writes a drive package into a folder: the component XML, TASK.xml and the
# firmware image of the built-in machine's NVMe drive (model Nevra16), flashed
# online. The operating system's NVMe driver turns the component's WRITE
# BUFFER commands into the drive's Firmware Image Download and Firmware
# Commit; the drive runs the image from the next reset (a reboot).
#
#   examples/make-nvme-drive-package.sh OUTDIR [VERSION]
#
# VERSION is the firmware revision the image carries (default VDV10132; the
# drive runs VDV10131). NVMe revisions are the eight characters of the
# drive's identify data.
#
# The image format and its file name: examples/package-image.sh.
set -euo pipefail
. "$(dirname "$0")/package-image.sh"

read_package_args VDV10132 "$@"

# Firmware Image Download moves whole dwords: header (44 bytes), payload and
# CRC (4 bytes) make 4,144 bytes.
write_drive_package "$out" qk0nv160 Nevra16 NVMe 1.6TB "$version" 4096

echo "$out"
